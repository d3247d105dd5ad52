// The details and official-check screens, driven offscreen by object name,
// and the words they are built from.
#include "Velmora/Details/DetailsWords.h"
#include "Velmora/Details/EscrowDepositView.h"
#include "Velmora/Details/EscrowModel.h"
#include "Velmora/Details/EscrowView.h"
#include "Velmora/Details/ItemsModel.h"
#include "Velmora/Details/ItemsView.h"
#include "Velmora/Details/tests/AnsweringGate.h"
#include "Velmora/Notify/tests/SheetGrab.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/Palette.h"
#include "Velmora/Style/TextBlocks.h"
#include "VelmoraVault/Asks/ClaimWords.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Platform/KeyStore.h"
#include "VelmoraVault/Vault/ItemStore.h"
#include "tests/support/identity/IdentityWorld.h"

#include <QLineEdit>
#include <QTest>

#include <filesystem>

#include <gtest/gtest.h>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

using Canonical::ClaimTier;
using DetailsWords::Chip;
using Tone = StateChip::Tone;

// The fixed clock handed to the wording functions, so their results don't depend on the day the
// tests run. The fixture dates lie on both sides of it: 2026-01-31 is past, 2031-04-30 is ahead.
const Date kNow{1797768000}; // 2026-12-20T12:00:00Z

// The parsed result is dereferenced without a check, so text has to be a date the formatter reads,
// written like 2031-04-30.
Date day(const char* text) { return *ClaimAnswering::dayFormatter().date(text); }

// Builds a field with a fresh random id, so two fields made with the same arguments still differ
// by id. The default value "x" serves tests that look at names and provenance alone.
Field field(const std::string& key, const std::string& label, Provenance provenance,
            FieldValue value = FieldValue::text("x"))
{
    Field out;
    out.id = Uuid::random();
    out.key = key;
    out.label = label;
    out.value = std::move(value);
    out.provenance = std::move(provenance);
    return out;
}

Provenance typed() { return Provenance{Provenance::SelfEntered{}}; }
// Uses kNow as its date, so two calls give equal values. tierDetail is expected to show the
// "Utopia" given here.
Provenance chip() { return Provenance{Provenance::ChipVerified{"Utopia", kNow, "P"}}; }

// Issuer and expiry are left unset unless given. An empty issuer string is a separate case from no
// issuer, and the subtitle test covers both.
VaultItem item(ItemKind kind, std::string title, std::optional<std::string> issuer = std::nullopt,
               std::optional<Date> expires = std::nullopt, std::vector<Field> fields = {})
{
    VaultItem out;
    out.id = Uuid::random();
    out.kind = kind;
    out.title = std::move(title);
    out.issuer = std::move(issuer);
    out.expiresOn = expires;
    out.fields = std::move(fields);
    return out;
}

// Tests vary the id, the state and the asked fields; the rest is constant. The processor locator
// is the one that shows up in the review, where its first eight digits become "4f2a 9c1e" on the
// send button.
EscrowModel::Grant grant(const std::string& id, const std::string& state, std::vector<std::string> fields = {})
{
    EscrowModel::Grant out(QString::fromStdString(id), QString::fromStdString(state));
    out.subject_locator = "0123456789abcdef";
    out.relying_locator = "7be0d2c4a1f35e69";
    out.processor_locator = "4f2a9c1e55aa77bb";
    out.task = "background_check";
    out.basis = "Consent given at onboarding.";
    out.reason = "Pre-employment screening.";
    out.fields = std::move(fields);
    // Carries milliseconds, which is the form expiryText turns into local words.
    out.expires_at = "2026-12-24T12:00:00.000Z";
    return out;
}

// Looks through the whole tree under root and returns the first match. A missing widget is
// reported by name but null is still returned, so use this for widgets that must be there and call
// findChild directly to check that one is absent.
template <typename T>
T* find(QWidget& root, const char* name)
{
    T* found = root.findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Returns the matches in object tree order, which the tests rely on when they pick one by index.
// No match is not a failure here, so callers check the size first. The pointers are good until the
// screen rebuilds, so fetch them again after a change.
template <typename T>
std::vector<T*> all(QWidget& root, const char* name)
{
    const QList<T*> found = root.findChildren<T*>(QLatin1String(name));
    return {found.begin(), found.end()};
}

// Runs the event loop for 30 ms so that work a screen has put off, such as a scheduled rebuild, is
// done before widgets are looked up. Work of unknown length is awaited with qWaitFor and a
// condition instead.
void settle() { QTest::qWait(30); }

// Each screen as the person sees it, light and dark.
void grabBoth(QWidget& view, const QString& name) { EXPECT_TRUE(test::grabSheet(view, name)); }

TEST(DetailsWords, RowsSayKindIssuerAndExpiry)
{
    const VaultItem passport = item(ItemKind::passport, "Passport", "Issuing office", day("2031-04-30"));
    EXPECT_EQ(DetailsWords::rowSubtitle(passport, kNow),
              QString::fromUtf8("Passport \u00b7 Issuing office \u00b7 until 2031-04-30"));
    EXPECT_EQ(DetailsWords::rowChip(passport, kNow), std::nullopt);

    // The empty issuer must drop out together with its separator, leaving one dot between kind and
    // date. The date lies before kNow, so "until" turns into "expired" and the row gets a chip.
    const VaultItem lapsed = item(ItemKind::insurance, "Cover", "", day("2026-01-31"));
    EXPECT_EQ(DetailsWords::rowSubtitle(lapsed, kNow), QString::fromUtf8("Insurance \u00b7 expired 2026-01-31"));
    EXPECT_EQ(DetailsWords::rowChip(lapsed, kNow), (Chip{QStringLiteral("expired"), Tone::no}));

    // A secret says so even when expired; a note is no secret.
    const VaultItem card = item(ItemKind::paymentCard, "Card", std::nullopt, day("2026-01-31"));
    // The card has the same past date as the cover above, so it would read "expired" if the secret
    // kinds were not decided first.
    EXPECT_EQ(DetailsWords::rowChip(card, kNow), (Chip{QStringLiteral("Never shared"), Tone::quiet}));
    EXPECT_EQ(DetailsWords::rowChip(item(ItemKind::secureNote, "Note"), kNow), std::nullopt);
    // With neither issuer nor expiry the subtitle is the kind alone, with no trailing separator.
    EXPECT_EQ(DetailsWords::rowSubtitle(item(ItemKind::secureNote, "Note"), kNow), QStringLiteral("Secure note"));

    // Expiring this very moment is not yet expired.
    const VaultItem now = item(ItemKind::visa, "Visa", std::nullopt, kNow);
    EXPECT_TRUE(DetailsWords::rowSubtitle(now, kNow).endsWith(QStringLiteral("until 2026-12-20")));
    EXPECT_EQ(DetailsWords::rowChip(now, kNow), std::nullopt);
}

TEST(DetailsWords, TallyCountsWeakestFirstAndNewFieldsNeedAKey)
{
    // The chip field stands first on purpose: the tally must order by tier and not by input. One
    // chip field and three typed ones give the typed entry first, with a count of 3.
    const std::vector<Field> fields = {field("a", "A", chip()), field("b", "B", typed()), field("c", "C", typed()),
                                       field("d", "D", typed())};
    const auto entries = DetailsWords::tally(fields);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (DetailsWords::TallyEntry{QStringLiteral("3 YOU TYPED IT"), PaletteMember::inkQuiet}));
    EXPECT_EQ(entries[1],
              (DetailsWords::TallyEntry{QStringLiteral("1 READ FROM THE PASSPORT CHIP"), PaletteMember::positive}));
    // No fields give no entries; showing the "empty" chip is left to the widget.
    EXPECT_TRUE(DetailsWords::tally({}).empty());

    // Pairs of typed name and expected key. The ends are trimmed, letters go to lower case, and a
    // space or hyphen becomes an underscore, while a dot stays: "\tE-mail\t" gives e_mail and
    // "a.b" is unchanged.
    const std::pair<const char*, const char*> names[] = {
        {"  Phone  ", "phone"}, {"Work phone", "work_phone"}, {"\tE-mail\t", "e_mail"}, {"a.b", "a.b"}};
    for (const auto& [typedName, key] : names) {
        const auto made = DetailsWords::newField(QString::fromUtf8(typedName));
        ASSERT_TRUE(made.has_value()) << typedName;
        EXPECT_EQ(made->key, key);
        // A new field starts with empty text and counts as typed by the person.
        EXPECT_EQ(made->value, FieldValue::text(""));
        EXPECT_EQ(made->provenance, typed());
    }
    // The label is trimmed like the key but keeps the capitals as typed.
    EXPECT_EQ(DetailsWords::newField(QStringLiteral("  Phone  "))->label, "Phone");
    // A name of nothing but white space makes no key, so no field comes back.
    for (const char* blank : {"", "   ", "\t"}) EXPECT_FALSE(DetailsWords::newField(QString::fromUtf8(blank))) << blank;

    // A peer is shown by its locator in groups of four digits, a chip by the name stored with it,
    // and a typed field has nothing further to show.
    EXPECT_EQ(DetailsWords::tierDetail(Provenance{Provenance::PeerAttested{"4f2a9c1e55aa77bb", kNow}}),
              QStringLiteral("4f2a 9c1e 55aa 77bb"));
    EXPECT_EQ(DetailsWords::tierDetail(chip()), QStringLiteral("Utopia"));
    EXPECT_EQ(DetailsWords::tierDetail(typed()), std::nullopt);
}

TEST(DetailsWords, OfficialChecksListAndStanding)
{
    using Grants = std::vector<EscrowGrants::Grant>;
    // The state must match "asked" exactly. Of the three grants in the next check, "refused" and
    // the capitalised "Asked" don't count, which leaves one and the singular sentence.
    EXPECT_EQ(DetailsWords::waitingSentence(Grants{grant("a", "granted")}), QStringLiteral("Nothing waiting on you."));
    EXPECT_EQ(DetailsWords::waitingSentence(Grants{grant("a", "asked"), grant("b", "refused"), grant("c", "Asked")}),
              QStringLiteral("1 check is waiting on you."));
    EXPECT_EQ(DetailsWords::waitingSentence(Grants{grant("a", "asked"), grant("b", "asked"), grant("c", "asked")}),
              QStringLiteral("3 checks are waiting on you."));

    // The columns are state, chip tone, colour of the checked-by line, whether the row has a note,
    // and whether it can be taken back. An unknown state such as "Asked" is treated like a refused
    // one: quiet, no note, nothing to take back.
    const std::tuple<const char*, Tone, PaletteMember, bool, bool> states[] = {
        {"asked", Tone::ink, PaletteMember::caution, true, false},
        {"granted", Tone::warn, PaletteMember::caution, true, true},
        {"reported", Tone::warn, PaletteMember::caution, true, true},
        {"refused", Tone::quiet, PaletteMember::inkSoft, false, false},
        {"Asked", Tone::quiet, PaletteMember::inkSoft, false, false},
    };
    for (const auto& [state, tone, colour, note, takeBack] : states) {
        const EscrowModel::Grant g = grant("a", state);
        EXPECT_EQ(DetailsWords::stateTone(g), tone) << state;
        EXPECT_EQ(DetailsWords::checkedByColour(g), colour) << state;
        EXPECT_EQ(DetailsWords::rowNote(g).has_value(), note) << state;
        EXPECT_EQ(DetailsWords::canTakeBack(g), takeBack) << state;
    }

    // No result yet reads "Checking", which is kept apart from a check that ended without an
    // answer. Likewise a check that could not be made has a neutral tone, while a signature that
    // doesn't match has the tone for no.
    EXPECT_EQ(DetailsWords::signatureChip(std::nullopt), (Chip{QStringLiteral("Checking"), Tone::quiet}));
    EXPECT_EQ(DetailsWords::signatureChip(Requests::AskerCheck::verified("x")), (Chip{QStringLiteral("Signed"), Tone::yes}));
    EXPECT_EQ(DetailsWords::signatureChip(Requests::AskerCheck::forged("x")),
              (Chip{QStringLiteral("Signature doesn't match"), Tone::no}));
    EXPECT_EQ(DetailsWords::signatureChip(Requests::AskerCheck::couldNotCheck("x")),
              (Chip{QStringLiteral("Couldn't check"), Tone::ink}));
    EXPECT_EQ(DetailsWords::signatureChip(Requests::AskerCheck::unsignedAsk()), (Chip{QStringLiteral("Not signed"), Tone::ink}));

    // Only a stamp with a fraction of a second is put into local words.
    EXPECT_EQ(DetailsWords::expiryText("2026-12-24T12:00:00Z"), QStringLiteral("2026-12-24T12:00:00Z"));
    EXPECT_EQ(DetailsWords::expiryText("next week"), QStringLiteral("next week"));
    const QString local = DetailsWords::expiryText("2026-12-24T12:00:00.000Z");
    // The local wording depends on the machine's language and time zone, so the test asks just
    // that the text changed and names the year. Noon UTC on 24 December falls in 2026 in every
    // time zone.
    EXPECT_NE(local, QStringLiteral("2026-12-24T12:00:00.000Z"));
    EXPECT_TRUE(local.contains(QStringLiteral("2026"))) << local.toStdString();
}

TEST(DetailsWords, ReviewCountsChipsSummaryAndSend)
{
    using Line = EscrowGrants::Line;
    // Both kinds of answered line have the same tier, so any difference in the summary comes from
    // the evidenced flag.
    const auto answered = [](bool evidenced) { return Line{"k", std::string("v"), ClaimTier::selfAsserted, evidenced}; };
    // A line without a value stands for a detail that is not saved here.
    const Line missing{"m", std::nullopt, std::nullopt, false};
    const QString p = QStringLiteral("4f2a 9c1e");
    const QString nothing = QStringLiteral(
        "Nothing saved on this phone answers any of this. There is nothing to send, and declining says so.");

    // Two lines without a value: the chip for shared details is left out at zero, and Send is off
    // because there is nothing to send.
    DetailsWords::Review r = DetailsWords::review({missing, missing}, p, false);
    EXPECT_EQ(r.chips, (std::vector<Chip>{{QStringLiteral("2 not saved here"), Tone::quiet}}));
    EXPECT_EQ(r.summary, nothing);
    EXPECT_EQ(r.sendTitle, QStringLiteral("Send 0 details to 4f2a 9c1e"));
    EXPECT_FALSE(r.sendEnabled);

    // An empty request gets the same summary, but no chip, since there is nothing to count.
    r = DetailsWords::review({}, p, false);
    EXPECT_TRUE(r.chips.empty());
    EXPECT_EQ(r.summary, nothing);

    // One line, answered and evidenced, takes the singular in the chip and on the button. Answered
    // equals the total, so the summary opens with "All 1" and not "1 of 1".
    r = DetailsWords::review({answered(true)}, p, false);
    EXPECT_EQ(r.chips, (std::vector<Chip>{{QStringLiteral("1 shares the detail itself"), Tone::warn}}));
    EXPECT_EQ(r.sendTitle, QStringLiteral("Send 1 detail to 4f2a 9c1e"));
    EXPECT_TRUE(r.sendEnabled);
    EXPECT_EQ(r.summary, QStringLiteral("All 1 of these share the detail itself. That is what an official check is: the "
                                        "authority needs the details, not a yes or no. Every one of them travels with "
                                        "the issuing authority's signature, so what they receive is checkable, not just "
                                        "readable."));
    // The same line with the last argument true: that flag turns Send off even though there is a
    // detail to send.
    EXPECT_FALSE(DetailsWords::review({answered(true)}, p, true).sendEnabled);

    // Three lines, two answered, one of those evidenced. The summary counts answered against the
    // total, "2 of 3", and then the signed ones among the answered, "1 of them".
    r = DetailsWords::review({answered(true), answered(false), missing}, p, false);
    EXPECT_EQ(r.chips, (std::vector<Chip>{{QStringLiteral("2 share the detail itself"), Tone::warn},
                                          {QStringLiteral("1 not saved here"), Tone::quiet}}));
    EXPECT_EQ(r.summary, QStringLiteral("2 of 3 share the detail itself. The rest are not saved here and will be left "
                                        "out. 1 of them travel with the issuing authority's signature; the rest are "
                                        "your word."));
    EXPECT_EQ(r.sendTitle, QStringLiteral("Send 2 details to 4f2a 9c1e"));

    // With no evidenced line the signature sentence changes to its "None of them" form. The check
    // covers the end of the summary alone, as the opening is tested above.
    r = DetailsWords::review({answered(false), answered(false)}, p, false);
    EXPECT_TRUE(r.summary.endsWith(
        QStringLiteral(" None of them carries a signature from anybody but you. A passport read from its chip would.")));
}

// The surroundings of a screen test. Declare it before the model, so that the shared key store and
// gate are in place when the model first needs them and this object goes away after it. A new one
// per test also starts with an empty list of prompts.
struct Screens {
    Screens()
    {
        KeyStore::setShared(store);
        PresenceGate::setShared(gate);
    }
    velmora::test::IdentityWorld world;
    std::shared_ptr<test::AnsweringGate> gate = std::make_shared<test::AnsweringGate>();
    // Built from gate, so it has to be declared after it: members are initialised in the order
    // they are declared.
    std::shared_ptr<MemoryKeyStore> store = std::make_shared<MemoryKeyStore>(gate);
};

TEST(DetailsScreens, MyDetailsLockedListedAndDone)
{
    Screens s;
    ItemsModel model;
    int dismissed = 0;
    ItemsView view(model, [&] { ++dismissed; });
    view.resize(600, 760);
    view.show();
    // Looked up without settle(), so the lock screen has to be built by the time show() returns.
    EXPECT_EQ(find<Heading>(view, "itemsHeading")->text(), QStringLiteral("Locked."));
    EXPECT_TRUE(find<GoButton>(view, "unlockButton")->isEnabled());
    grabBoth(view, QStringLiteral("details-locked"));

    // Unlocking from here asks once and opens on an empty store.
    QTest::mouseClick(find<GoButton>(view, "unlockButton"), Qt::LeftButton);
    // Unlocking finishes later, through the event loop. Waiting for unlocked and not busy together
    // makes sure the items have been dealt with before the list is checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.unlocked() && !model.busy(); }, 10000));
    settle();
    EXPECT_EQ(s.gate->prompts(), std::vector<std::string>{"Open my details"});
    EXPECT_EQ(find<Heading>(view, "itemsHeading")->text(), QStringLiteral("Nothing yet."));

    // Unlocked by another screen: straight to the list, signed documents left out.
    const std::vector<Field> fields = {field("legal_name", "Full name", typed()), field("b", "", typed()),
                                       field("c", "C", typed()), field("d", "D", chip())};
    model.setItems({item(ItemKind::passport, "My passport", "Issuing office", day("2031-04-30"), fields),
                    item(ItemKind::signedDocument, "Lease"),
                    item(ItemKind::password, "Bank", std::nullopt, day("2020-01-01"))});
    model.setUnlocked(true);
    settle();
    EXPECT_EQ(find<Heading>(view, "itemsHeading")->text(), QStringLiteral("My details."));
    const auto rows = all<QWidget>(view, "itemRow");
    ASSERT_EQ(rows.size(), 2u);
    // Found by type, as the first Row inside the named row widget.
    const Row* first = rows[0]->findChild<Row*>();
    EXPECT_EQ(first->whatText()->text(), QStringLiteral("My passport"));
    EXPECT_EQ(first->whyText()->text(), QString::fromUtf8("Passport \u00b7 Issuing office \u00b7 until 2031-04-30"));
    const auto entries = rows[0]->findChildren<KitText*>(QStringLiteral("tallyEntry"));
    // QList has a signed size, hence 2 here and 2u for the vectors that all() returns.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]->shownText(), QStringLiteral("3 YOU TYPED IT"));
    EXPECT_EQ(entries[1]->shownText(), QStringLiteral("1 READ FROM THE PASSPORT CHIP"));
    // The bank password expired in 2020, yet its chip names the secret and not the expiry. It has
    // no fields either, so its tally is the empty chip.
    EXPECT_EQ(rows[1]->findChild<StateChip*>(QStringLiteral("itemRowChip"))->text(), QStringLiteral("Never shared"));
    EXPECT_NE(rows[1]->findChild<StateChip*>(QStringLiteral("tallyEmpty")), nullptr);
    grabBoth(view, QStringLiteral("details-list"));

    // Only signed documents: nothing yet.
    model.setItems({item(ItemKind::signedDocument, "Lease")});
    settle();
    // The model is still unlocked and holds one item, so the heading has to go by the items
    // listed, not by the size of the model's list.
    EXPECT_EQ(find<Heading>(view, "itemsHeading")->text(), QStringLiteral("Nothing yet."));
    EXPECT_NE(view.findChild<GoButton*>(QStringLiteral("addSomething")), nullptr);

    // Done locks for every screen.
    QTest::mouseClick(find<TinyButton>(view, "itemsDone"), Qt::LeftButton);
    EXPECT_EQ(dismissed, 1);
    // Locking also empties the model's items, so another screen on the same model has no details
    // left to show.
    EXPECT_FALSE(model.unlocked());
    EXPECT_TRUE(model.items().empty());
}

TEST(DetailsScreens, MyDetailsSayOnlyWhatWasAskedThere)
{
    Screens s;
    ItemsModel model;
    // Another sheet's unlock, declined at the confirmation, as opening the
    // documents you signed does.
    s.gate->answerWith(PresenceAnswer::cancel);
    // This unlock goes straight to the model, before the view exists, with a reason that is not
    // the view's own.
    model.unlock(IdentityKey::authContext("See the documents you signed", 120));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.busy(); }, 10000));
    // Makes the later check mean something: the model does hold an error, so its absence from the
    // screen is the view's choice.
    ASSERT_TRUE(model.error().has_value());

    ItemsView view(model, [] {});
    view.resize(600, 760);
    view.show();
    settle();
    EXPECT_EQ(find<Heading>(view, "itemsHeading")->text(), QStringLiteral("Locked."));
    EXPECT_EQ(view.findChild<Said*>(QStringLiteral("itemsError")), nullptr);

    // Declined here, it is said here.
    QTest::mouseClick(find<GoButton>(view, "unlockButton"), Qt::LeftButton);
    // The gate has now been asked twice, once by the other sheet and once from here. Waiting for
    // the second prompt keeps the first, finished unlock from satisfying the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.gate->prompts().size() == 2 && !model.busy(); }, 10000));
    settle();
    EXPECT_NE(view.findChild<Said*>(QStringLiteral("itemsError")), nullptr);
    EXPECT_EQ(s.gate->prompts().back(), "Open my details");
}

TEST(DetailsScreens, MyDetailsThatOpenedButDidNotReadSayWhyAndOfferToTryAgain)
{
    Screens s;
    ItemsModel model;
    // One detail saved; without its index the list is read from the file.
    model.unlock(IdentityKey::authContext("Open my details", 120));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.unlocked() && !model.busy(); }, 10000));
    // Adding needs the store open, so the detail is saved between unlock and lock, and the view
    // then starts out locked.
    model.add(ItemKind::visa, "");
    std::filesystem::remove(model.store()->indexFile());
    model.lock();

    ItemsView view(model, [] {});
    view.resize(600, 760);
    view.show();
    // The person confirms and the store opens, then the key store fails
    // while the detail is being read.
    s.store->failNext(KeyStore::Operation::agree, Keychain::interactionNotAllowed);
    QTest::mouseClick(find<GoButton>(view, "unlockButton"), Qt::LeftButton);
    // The preparation made the first unlock, the click the second. The wait can't ask for
    // unlocked() because this attempt ends locked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.unlocksAsked() == 2 && !model.busy(); }, 10000));
    settle();
    EXPECT_FALSE(model.unlocked());
    EXPECT_EQ(find<Heading>(view, "itemsHeading")->text(), QStringLiteral("Couldn't open your details."));
    EXPECT_NE(view.findChild<Said*>(QStringLiteral("itemsError")), nullptr) << "the reason stands under it";
    // The try-again button takes the place of the unlock button.
    EXPECT_EQ(view.findChild<GoButton*>(QStringLiteral("unlockButton")), nullptr);
    grabBoth(view, QStringLiteral("details-not-read"));

    // Trying again reads the detail.
    QTest::mouseClick(find<TinyButton>(view, "itemsTryAgain"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.unlocked() && !model.busy(); }, 10000));
    settle();
    EXPECT_EQ(find<Heading>(view, "itemsHeading")->text(), QStringLiteral("My details."));
    EXPECT_EQ(view.findChild<Said*>(QStringLiteral("itemsError")), nullptr);
    EXPECT_EQ(all<QWidget>(view, "itemRow").size(), 1u);
}

TEST(DetailsScreens, ItemDetailEditsAWorkingCopy)
{
    Screens s;
    // Left locked for the whole test: editing touches the view's working copy and needs no open
    // store.
    ItemsModel model;
    int dismissed = 0;
    // The order matters, as later checks go by index: 0 name, 1 a date without a label, 2 a
    // number, 3 the field read from the chip.
    const VaultItem passport =
        item(ItemKind::passport, "My passport", std::nullopt, std::nullopt,
             {field("legal_name", "Full name", typed()), field("born", "", typed(), FieldValue::date(day("1990-05-01"))),
              field("count", "Count", typed(), FieldValue::number(3)), field("nationality", "Nationality", chip())});
    ItemDetailView view(model, passport, [&] { ++dismissed; });
    view.resize(600, 760);
    view.show();
    settle();
    const auto labels = all<KitText>(view, "fieldLabel");
    ASSERT_EQ(labels.size(), 4u);
    // A field with an empty label falls back to its key, shown in capitals.
    EXPECT_EQ(labels[1]->shownText(), QStringLiteral("BORN"));
    const auto values = all<QLineEdit>(view, "fieldValue");
    // Four fields but three editors: the chip field is shown as plain text and can't be typed
    // over, which the fieldValueShown count confirms.
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[1]->text(), QStringLiteral("1990-05-01"));
    EXPECT_EQ(values[2]->text(), QStringLiteral("3"));
    EXPECT_EQ(all<KitText>(view, "fieldValueShown").size(), 1u);
    grabBoth(view, QStringLiteral("details-item"));

    // Typing replaces the value with text; a blank name adds nothing.
    QTest::keyClicks(values[1], QStringLiteral("!"));
    // The cursor stands after the preset text, so the "!" lands at the end. The result is no
    // longer a date, and it reaches the working copy at once, without Done.
    EXPECT_EQ(view.item().fields[1].value, FieldValue::text("1990-05-01!"));
    QLineEdit* name = find<QLineEdit>(view, "newFieldName");
    QTest::keyClicks(name, QStringLiteral("   "));
    QTest::mouseClick(find<TinyButton>(view, "addField"), Qt::LeftButton);
    EXPECT_EQ(view.item().fields.size(), 4u);
    // The refused name stays in the line so the person can correct it; after a successful add it
    // is cleared.
    EXPECT_EQ(view.newName(), QStringLiteral("   "));
    name->clear();
    QTest::keyClicks(name, QStringLiteral("  Phone  "));
    QTest::mouseClick(find<TinyButton>(view, "addField"), Qt::LeftButton);
    settle();
    ASSERT_EQ(view.item().fields.size(), 5u);
    EXPECT_EQ(view.item().fields[4].key, "phone");
    EXPECT_EQ(view.item().fields[4].label, "Phone");
    EXPECT_EQ(view.newName(), QString());

    // A field read from a document can still be removed.
    QTest::mouseClick(all<TinyButton>(view, "removeField")[3], Qt::LeftButton);
    settle();
    EXPECT_EQ(view.item().fields.size(), 4u);
    EXPECT_EQ(view.item().fields[3].key, "phone");
    // Done on a locked model stores nothing and closes.
    QTest::mouseClick(find<TinyButton>(view, "detailDone"), Qt::LeftButton);
    EXPECT_EQ(dismissed, 1);
}

TEST(DetailsScreens, AnItemSheetClosesAfterTheListThatOpenedItIsGone)
{
    // The sheet belongs to the window, not to the list: the list may go while
    // the sheet stays, and the sheet's Done must not reach into it.
    Screens s;
    ItemsModel model;
    QWidget window;
    window.resize(600, 760);
    // Made on the heap with the window as parent, so that it can be deleted ahead of the window.
    auto* view = new ItemsView(model, [] {}, &window);
    window.show();
    view->open(item(ItemKind::passport, "My passport"));
    // A QPointer turns null when the dialog is destroyed, which is how the last check sees that
    // the sheet is really gone and not just hidden.
    QPointer<QDialog> sheet = view->openedDialog();
    ASSERT_NE(sheet, nullptr);
    settle();
    delete view;
    QTest::mouseClick(find<TinyButton>(*sheet, "detailDone"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); }, 5000));
}

TEST(DetailsScreens, AddSomethingOffersEveryKindButSignedDocuments)
{
    Screens s;
    ItemsModel model;
    std::optional<VaultItem> created;
    AddItemView view(model, [&](const VaultItem& made) { created = made; }, [] {});
    view.resize(600, 760);
    view.show();
    settle();
    EXPECT_EQ(all<KitText>(view, "kindName").size(), 16u);
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("kind_signedDocument")), nullptr);
    QTest::mouseClick(find<QWidget>(view, "kind_birthCertificate"), Qt::LeftButton);
    settle();
    // The view starts on passport, so this shows that the click changed the choice.
    EXPECT_EQ(view.kind(), ItemKind::birthCertificate);
    grabBoth(view, QStringLiteral("details-add"));
    QTest::mouseClick(find<GoButton>(view, "addIt"), Qt::LeftButton);
    // The callback must get the item even though the model was not unlocked here. No title was
    // typed, so the item takes the name of its kind, and it comes with two fields to fill in.
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->title, "Birth certificate");
    EXPECT_EQ(created->fields.size(), 2u);
}

TEST(DetailsScreens, OfficialChecksListAndReview)
{
    Screens s;
    // No identity: every load the screens start fails and leaves the list.
    EscrowModel model(*Url::parse("http://127.0.0.1:1/"), QStringLiteral("0123456789abcdef"),
                      [](const QString&) { return QtFuture::makeReadyFuture(std::vector<Bytes>()); });
    int dismissed = 0;
    {
        // Lives in its own block so that it is destroyed before the second view uses the same
        // model. It has no list to fall back on, so the failed load takes over the heading.
        EscrowView unread(model, {}, [&] { ++dismissed; });
        unread.resize(600, 760);
        unread.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.busy(); }, 10000));
        settle();
        EXPECT_EQ(find<Heading>(unread, "escrowHeading")->text(), QStringLiteral("Couldn't open your official checks."));
        EXPECT_NE(unread.findChild<TinyButton*>(QStringLiteral("escrowTryAgain")), nullptr);
    }

    // Three grants are "asked" and go to the waiting rows. The granted one and the unknown "Asked"
    // go to the other list, in that order.
    model.setGrants({grant("g1", "asked", {"field:legal_name", "field:date_of_birth"}), grant("g2", "asked"),
                     grant("g3", "asked"), grant("g4", "granted"), grant("g5", "Asked")});
    model.setLastOutcome(QStringLiteral("Declined. Nothing was sent, and it is on record that you said no."));
    EscrowView view(model, {}, [&] { ++dismissed; });
    view.resize(600, 760);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.busy(); }, 10000));
    settle();
    EXPECT_EQ(find<Heading>(view, "escrowHeading")->text(), QStringLiteral("3 checks are waiting on you."));
    EXPECT_EQ(all<QWidget>(view, "waitingRow").size(), 3u);
    const auto closed = all<Row>(view, "checkRow");
    ASSERT_EQ(closed.size(), 2u);
    // Row 0 is the granted check and can be taken back. Row 1 has the unknown state, so it offers
    // neither that nor a date.
    EXPECT_NE(closed[0]->findChild<TinyButton*>(QStringLiteral("takeBack")), nullptr);
    EXPECT_EQ(closed[1]->findChild<TinyButton*>(QStringLiteral("takeBack")), nullptr);
    EXPECT_EQ(closed[1]->findChild<QWidget*>(QStringLiteral("until")), nullptr);
    EXPECT_EQ(all<StateChip>(view, "signatureChip")[0]->text(), QStringLiteral("Checking"));
    // The failed load's sentence stands above the last outcome.
    ASSERT_NE(view.findChild<Said*>(QStringLiteral("escrowError")), nullptr);
    EXPECT_NE(view.findChild<Note*>(QStringLiteral("escrowOutcome")), nullptr);
    grabBoth(view, QStringLiteral("checks-list"));

    // The review of a check asking for two details this Mac does not hold.
    QTest::mouseClick(all<QWidget>(view, "waitingRow")[0], Qt::LeftButton);
    ASSERT_NE(view.reviewDialog(), nullptr);
    EXPECT_EQ(view.opened()->id, "g1");
    auto* review = view.reviewDialog()->findChild<EscrowDepositView*>();
    ASSERT_NE(review, nullptr);
    // The lines arrive after the dialog opens, one for each of the two fields g1 asks for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return review->lines().size() == 2; }, 5000));
    settle();
    EXPECT_EQ(find<Heading>(*review, "reviewHeading")->text(), QStringLiteral("A background check."));
    const auto chips = all<StateChip>(*review, "shareChip");
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_EQ(chips[0]->text(), QStringLiteral("2 not saved here"));
    EXPECT_EQ(all<QWidget>(*review, "notSavedWhy").size(), 2u);
    GoButton* send = find<GoButton>(*review, "sendButton");
    EXPECT_EQ(send->titleText()->text(), QStringLiteral("Send 0 details to 4f2a 9c1e"));
    EXPECT_FALSE(send->isEnabled());
    // With nothing to send, declining must still be possible.
    EXPECT_TRUE(find<GoButton>(*review, "declineButton")->isEnabled());
    grabBoth(*review, QStringLiteral("checks-review"));
    QTest::mouseClick(find<TinyButton>(*review, "reviewClose"), Qt::LeftButton);
    // The opened check is cleared some time after the click, once the dialog has closed, so it is
    // awaited.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.opened().has_value(); }, 5000));

    QTest::mouseClick(find<TinyButton>(view, "escrowDone"), Qt::LeftButton);
    // Both views share this counter, so 1 also shows that neither the first view nor closing the
    // review dismissed anything.
    EXPECT_EQ(dismissed, 1);
}

} } // namespace
} // namespace velmora::app
