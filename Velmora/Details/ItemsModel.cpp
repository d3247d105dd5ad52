#include "Velmora/Details/ItemsModel.h"

#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Frame/WorkPool.h"
#include "VelmoraVault/Directory/FailureWords.h"
#include "VelmoraVault/Documents/SignedDocument.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Vault/ItemStore.h"
#include "VelmoraVault/Platform/Keychain.h"
#include "VelmoraVault/Platform/PresenceGate.h"
#include "VelmoraVault/Vault/VaultCrypto.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <map>

namespace velmora::app {

namespace {

// Every item the store lists, newest first; items with the same time keep
// the index's order.
struct ReadAll {
    std::vector<VaultItem> items;
    // Details listed that did not read, and item files the store could not
    // list at all; signed documents are the document screens' to count.
    int unreadableDetails = 0;
};

ReadAll readAll(const ItemStore& store)
{
    ReadAll out;
    const ItemStore::Listing listing = store.listing();
    out.unreadableDetails = static_cast<int>(listing.unopenedItems);
    for (const ItemStore::Summary& summary : listing.summaries) {
        try {
            out.items.push_back(store.item(summary.id));
        } catch (const VaultCrypto::Failure& failure) {
            // Declining the confirmation is not damage: the whole read stops.
            if (failure.kind() == VaultCrypto::Failure::Case::denied) throw;
            if (summary.kind != ItemKind::signedDocument) ++out.unreadableDetails;
        } catch (const std::exception&) {
            // One damaged item costs only itself; the others stay listed.
            if (summary.kind != ItemKind::signedDocument) ++out.unreadableDetails;
        }
    }
    std::stable_sort(out.items.begin(), out.items.end(), [](const VaultItem& a, const VaultItem& b) {
        return a.updatedAt.secondsSince1970 > b.updatedAt.secondsSince1970;
    });
    return out;
}

// Here the key lookup itself asks nobody, and a store whose index cannot be
// opened reads as empty: without a question first, a declined or unanswered
// confirmation would show an empty list instead of locked details. The
// person is asked once under the caller's context, which then covers the
// reads that follow within its reuse window.
void confirmOpening(const std::shared_ptr<AuthContext>& context)
{
    const std::string reason = context ? context->localizedReason() : std::string("Open my details");
    const std::optional<PlatformError> refused =
        PresenceGate::shared()->confirm(VaultCrypto::kWrappingKeyFlags, reason, context.get());
    if (!refused) return;
    if (refused->code == Keychain::userCanceled) throw VaultCrypto::Failure::denied();
    throw VaultCrypto::Failure::keychain(static_cast<std::int32_t>(refused->code));
}

// What an unlock found on its worker.
struct Opened {
    std::shared_ptr<ItemStore> store;
    std::shared_ptr<AuthContext> context;
    std::optional<ReadAll> read;
    std::optional<QString> failure;
    // The person declined the confirmation the read asked for.
    bool declined = false;
};

bool isDecline(const std::exception& error)
{
    const auto* crypto = dynamic_cast<const VaultCrypto::Failure*>(&error);
    return crypto && crypto->kind() == VaultCrypto::Failure::Case::denied;
}

// A failure with no sentence of its own, worded as the generic line the
// failure line shows as "That did not go through." with `what` below it.
QString generic(const char* what)
{
    return QStringLiteral("The operation couldn't be completed. (%1)").arg(QLatin1String(what));
}

} // namespace

ItemsModel::ItemsModel(QObject* parent) : QObject(parent) {}

std::vector<VaultItem> ItemsModel::detailItems() const
{
    std::vector<VaultItem> out;
    std::copy_if(m_items.begin(), m_items.end(), std::back_inserter(out),
                 [](const VaultItem& item) { return item.kind != ItemKind::signedDocument; });
    return out;
}

std::vector<VaultItem> signedDocuments(const std::vector<VaultItem>& items)
{
    std::vector<VaultItem> out;
    std::copy_if(items.begin(), items.end(), std::back_inserter(out),
                 [](const VaultItem& item) { return item.kind == ItemKind::signedDocument; });
    return out;
}

std::optional<VaultItem> ItemsModel::itemFor(const SignedDocument& document) const
{
    return document.keptIn(m_items);
}

void ItemsModel::setItems(std::vector<VaultItem> items)
{
    m_items = std::move(items);
    emit itemsChanged();
}

void ItemsModel::setUnlocked(bool unlocked)
{
    if (m_unlocked == unlocked) return;
    m_unlocked = unlocked;
    emit unlockedChanged();
}

void ItemsModel::setError(std::optional<QString> error)
{
    if (m_error == error) return;
    m_error = std::move(error);
    emit errorChanged();
}

void ItemsModel::forgetFailure()
{
    setError(std::nullopt);
    if (m_itemsRead == ListRead::failed) setItemsRead(ListRead::notYet);
}

void ItemsModel::setItemsRead(ListRead read)
{
    if (m_itemsRead == read) return;
    m_itemsRead = read;
    emit itemsReadChanged();
}

void ItemsModel::setBusy(bool busy)
{
    if (m_busy == busy) return;
    m_busy = busy;
    emit busyChanged();
}

void ItemsModel::setStore(std::shared_ptr<ItemStore> store)
{
    m_store = std::move(store);
    emit storeChanged();
}

QFuture<void> ItemsModel::unlock(const std::shared_ptr<AuthContext>& context)
{
    ++m_unlocksAsked;
    setBusy(true);
    return afterWork(this, QtConcurrent::run(workPool(), [context] {
               Opened opened;
               try {
                   // What this model saves is sealed to this computer alone.
                   std::shared_ptr<ItemStore> store =
                       ItemStore::openForThisDevice([] { return std::vector<Bytes>(); }, context);
                   confirmOpening(context);
                   opened.store = std::move(store);
                   opened.context = context;
               } catch (const std::exception& error) {
                   opened.failure = failureText(error);
                   return opened;
               }
               try {
                   opened.read = readAll(*opened.store);
               } catch (const std::exception& error) {
                   opened.failure = failureText(error);
                   opened.declined = isDecline(error);
               }
               return opened;
           }),
            [this](Opened opened) {
            if (opened.store) {
                m_context = opened.context;
                setStore(opened.store);
            }
            if (opened.read) {
                m_unreadableDetails = opened.read->unreadableDetails;
                setItems(std::move(opened.read->items));
                setUnlocked(true);
                setItemsRead(ListRead::read);
                setError(std::nullopt);
            } else {
                // Opened but not read: the details are not locked, and not
                // known either. A declined confirmation leaves them locked.
                setItemsRead(opened.store && !opened.declined ? ListRead::failed : ListRead::notYet);
                setError(opened.failure);
                setUnlocked(false);
            }
            setBusy(false);
        });
}

void ItemsModel::reload()
{
    if (!m_store) return;
    ReadAll read = readAll(*m_store);
    m_unreadableDetails = read.unreadableDetails;
    setItems(std::move(read.items));
}

void ItemsModel::lock()
{
    m_unreadableDetails = 0;
    setItems({});
    m_context.reset();
    setStore(nullptr);
    setUnlocked(false);
    setItemsRead(ListRead::notYet);
}

std::shared_ptr<AuthContext> ItemsModel::covering(const std::shared_ptr<AuthContext>& act) const
{
    const std::shared_ptr<PresenceGate> gate = PresenceGate::shared();
    if (act && gate->covered(VaultCrypto::kWrappingKeyFlags, act.get())) return act;
    if (m_context && gate->covered(VaultCrypto::kWrappingKeyFlags, m_context.get())) return m_context;
    return nullptr;
}

QFuture<bool> ItemsModel::confirmStore(std::shared_ptr<AuthContext> act)
{
    auto confirmed = std::make_shared<bool>(false);
    QFuture<void> done = whenConfirmed(std::move(act), [confirmed] { *confirmed = true; });
    if (done.isFinished()) return QtFuture::makeReadyFuture(*confirmed);
    return afterWork(this, std::move(done), [confirmed] { return *confirmed; });
}

QFuture<void> ItemsModel::whenConfirmed(std::shared_ptr<AuthContext> act, std::function<void()> work)
{
    if (!m_store) return QtFuture::makeReadyFuture();
    if (const std::shared_ptr<AuthContext> usable = covering(act)) {
        m_context = usable;
        m_store->useContext(usable);
        work();
        return QtFuture::makeReadyFuture();
    }
    // Nothing covers: the person is asked again, under this act's
    // confirmation if it has not ended, else for their details themselves
    // (an earlier act's reason would name something else).
    std::shared_ptr<AuthContext> asked =
        act && act->isValid() ? act : IdentityKey::authContext("Open my details", 120);
    const std::shared_ptr<ItemStore> store = m_store;
    auto confirm = QtConcurrent::run(workPool(), [asked]() -> std::optional<QString> {
        try {
            confirmOpening(asked);
            return std::nullopt;
        } catch (const std::exception& error) {
            // The details are open and stay so: only this change is not made.
            if (isDecline(error)) return QStringLiteral("Confirmation was declined, so nothing changed.");
            return failureText(error);
        }
    });
    return afterWork(this, std::move(confirm),
                     [this, store, asked, work = std::move(work)](std::optional<QString> failure) {
                         if (failure) {
                             setError(std::move(failure));
                             return;
                         }
                         // Locked, or opened again, while the person answered.
                         if (m_store != store) return;
                         m_context = asked;
                         m_store->useContext(asked);
                         work();
                     });
}

QFuture<void> ItemsModel::save(const VaultItem& item, std::shared_ptr<AuthContext> act)
{
    return whenConfirmed(std::move(act), [this, item] { saveNow(item); });
}

void ItemsModel::saveNow(const VaultItem& item)
{
    if (!m_store) return;
    VaultItem copy = item;
    copy.updatedAt = SystemClock::shared().now();
    try {
        m_store->save(copy);
        reload();
        setError(std::nullopt);
    } catch (const std::exception& error) {
        setError(failureText(error));
    }
}

VaultItem ItemsModel::add(ItemKind kind, const std::string& title)
{
    VaultItem item;
    item.id = Uuid::random();
    item.kind = kind;
    item.title = title.empty() ? std::string(displayName(kind)) : title;
    item.createdAt = SystemClock::shared().now();
    item.updatedAt = SystemClock::shared().now();
    for (const auto& [key, label] : starterFields(kind)) {
        Field field;
        field.id = Uuid::random();
        field.key = key;
        field.label = label;
        field.value = FieldValue::text("");
        item.fields.push_back(std::move(field));
    }
    save(item);
    return item;
}

QFuture<void> ItemsModel::deleteItem(const VaultItem& item)
{
    return whenConfirmed(nullptr, [this, item] { deleteNow(item); });
}

void ItemsModel::deleteNow(const VaultItem& item)
{
    if (!m_store) return;
    try {
        m_store->deleteItem(item.id);
        reload();
        setError(std::nullopt);
    } catch (const std::exception& error) {
        setError(failureText(error));
    }
}

const std::vector<ItemsModel::StarterField>& ItemsModel::starterFields(ItemKind kind)
{
    static const std::vector<StarterField> identity = {{"legal_name", "Full name"},
                                                       {"date_of_birth", "Date of birth"},
                                                       {"document_number", "Document number"},
                                                       {"nationality", "Nationality"},
                                                       {"expires_on", "Expires"}};
    // A licence has a licence number and no nationality.
    static const std::vector<StarterField> licence = {{"legal_name", "Full name"},
                                                      {"date_of_birth", "Date of birth"},
                                                      {"document_number", "License number"},
                                                      {"expires_on", "Expires"}};
    static const std::vector<StarterField> birth = {{"legal_name", "Full name"}, {"date_of_birth", "Date of birth"}};
    static const std::vector<StarterField> issued = {{"issuing_authority", "Issued by"}, {"expires_on", "Expires"}};
    static const std::vector<StarterField> certification = {
        {"credential_kind", "What it certifies"}, {"issuing_authority", "Issued by"}, {"expires_on", "Expires"}};
    static const std::vector<StarterField> none;
    switch (kind) {
    case ItemKind::passport:
    case ItemKind::nationalID:
    case ItemKind::residencePermit:
    case ItemKind::visa: return identity;
    case ItemKind::driversLicence: return licence;
    case ItemKind::birthCertificate: return birth;
    case ItemKind::schoolID:
    case ItemKind::membership:
    case ItemKind::backgroundCheck:
    case ItemKind::insurance: return issued;
    case ItemKind::professionalCertification: return certification;
    default: return none;
    }
}

QString ItemsModel::failureText(const std::exception& error)
{
    // The failures' own texts are case names for logs; the person reads what
    // went wrong, as the detail under "That did not go through.".
    if (const auto* crypto = dynamic_cast<const VaultCrypto::Failure*>(&error)) {
        using Case = VaultCrypto::Failure::Case;
        switch (crypto->kind()) {
        case Case::enclaveUnavailable: return QStringLiteral("This device has no secure hardware for a mark.");
        case Case::denied: return QStringLiteral("Confirmation was declined, so your details stayed locked.");
        case Case::notFound: return generic("The key that opens your details is not on this Mac.");
        case Case::keychain: return generic("The key that opens your details could not be read.");
        case Case::underlying: return generic("The key that opens your details could not be used.");
        case Case::corrupt:
        case Case::invalidParameter: return generic("A detail is damaged, or was not locked with this Mac's key.");
        }
    }
    if (const auto* store = dynamic_cast<const ItemStore::Failure*>(&error)) {
        using Case = ItemStore::Failure::Case;
        switch (store->kind()) {
        case Case::notFound: return generic("A detail's file is missing.");
        case Case::corrupt: return generic("A detail's file is damaged.");
        case Case::noRecipients: return generic("A detail has no key that this Mac can open it with.");
        }
    }
    return QString::fromStdString(FailureWords::sentence(error));
}

} // namespace velmora::app
