#include "Velmora/Documents/SignDocumentModel.h"

#include "Velmora/Documents/DocumentControls.h"
#include "Velmora/Documents/DocumentVault.h"
#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Frame/WorkPool.h"
#include "VelmoraHome/Identity/IdentityWords.h"
#include "VelmoraVault/HolderMark/ScanCardRecord.h"
#include "VelmoraVault/Notices/NoticeStores.h"
#include "VelmoraVault/Directory/FailureWords.h"
#include "VelmoraVault/Directory/OwnRosterEntry.h"
#include "VelmoraVault/Directory/FinishingWork.h"
#include "VelmoraVault/Documents/PublishedStore.h"
#include "VelmoraVault/Documents/SignedPage.h"
#include "VelmoraVault/Documents/SigningFiles.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Platform/PresenceGate.h"
#include "VelmoraVault/Push/PushTypes.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Vault/ItemStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <condition_variable>
#include <mutex>

namespace velmora::app {

namespace {

// The sentence of a signing that failed before anything was signed.
QString notSignedText(const std::exception& failure)
{
    using Case = IdentityKey::Failure::Case;
    const auto* key = dynamic_cast<const IdentityKey::Failure*>(&failure);
    if (key && key->kind() == Case::denied) return QStringLiteral("Confirmation was declined, so nothing was signed.");
    // The key store's status number and the file system's own text are
    // nothing the person can act on; this program's failures keep theirs.
    const std::string why = key && key->kind() == Case::keychain ? IdentityWords::failureText(failure)
                                                                 : FailureWords::sentence(failure);
    return QStringLiteral("Nothing was signed: ") + QString::fromStdString(why);
}

// The stamp's own sentence for a PDF it could not draw.
QString notDrawnText() { return QString::fromUtf8(SignedPage::Failure().what()); }

// Stamps and writes the signed page, setting `file`; the sentence that says
// why there is none when that fails at any step.
std::optional<QString> makeSignedPage(const std::optional<Bytes>& pdf, const SignedDocument& document,
                                      const std::optional<std::filesystem::path>& font, std::optional<QString>& file)
{
    if (!pdf) return notDrawnText();
    const std::optional<ScanCardRecord> card = SignedPage::ownScanCard();
    if (!card) return QStringLiteral("The signed page could not be made: your mark could not be read on this Mac.");
    Bytes stamped;
    try {
        stamped = SignedPage::render(*pdf, document, *card, {font});
    } catch (const std::exception&) {
        return notDrawnText();
    }
    try {
        file = QString::fromStdString(SignedPage::write(stamped, document).string());
    } catch (const std::exception&) {
        return QStringLiteral("The signed page could not be saved on this Mac.");
    }
    return std::nullopt;
}

} // namespace

std::optional<std::filesystem::path> stampFontFile()
{
    QStringList folders;
#ifdef VELMORA_FONT_DIR
    folders << QStringLiteral(VELMORA_FONT_DIR);
#endif
    if (QCoreApplication::instance())
        folders << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("fonts"));
    for (const QString& folder : folders) {
        const QString file = QDir(folder).filePath(QStringLiteral("spline-sans-mono-latin-400-normal.woff"));
        if (QFileInfo::exists(file)) return std::filesystem::path(file.toStdString());
    }
    return std::nullopt;
}

// Between the worker that sent a signing to the directory and the main thread
// that keeps it here. From the moment the directory may hold the signing, the
// worker holds its Finishing, so that the end of the program neither cuts
// its request nor ends before this computer has kept what the directory
// holds: the worker waits for the main thread's keeping, and does it itself
// once the main thread will take no further step (the application ending).
struct SignDocumentModel::Keeping {
    std::mutex lock;
    std::condition_variable changed;
    // The main thread has recorded the document as published, remembered its
    // title and listed it.
    bool listed = false;
    // The main thread has kept the record, or said why it could not.
    bool kept = false;
    // The main thread takes no further step: the worker keeps what is left.
    bool leftToWorker = false;

    // Main thread.
    void setListed()
    {
        const std::lock_guard guard(lock);
        listed = true;
    }
    void setKept()
    {
        {
            const std::lock_guard guard(lock);
            kept = true;
        }
        changed.notify_all();
    }
    void leaveToWorker()
    {
        {
            const std::lock_guard guard(lock);
            leftToWorker = true;
        }
        changed.notify_all();
    }
    // Whether the main thread's steps still run: none does once the worker
    // has been left to keep.
    bool mainThreadKeeps()
    {
        const std::lock_guard guard(lock);
        return !leftToWorker;
    }
};

// What one signing carries from step to step.
struct SignDocumentModel::Signing {
    DocumentDraft draft;
    std::shared_ptr<AuthContext> context;
    std::optional<SignedDocument> document;
    std::optional<QString> failure;
    std::optional<bool> published;
    std::optional<QString> publishProblem;
    std::optional<Bytes> pdf;
    std::optional<QString> signedPage;
    std::optional<QString> signedPageProblem;
    std::optional<QString> recordFile;
    // Told of the document once it is signed (the index of signed documents).
    std::function<void(const SignedDocument&)> recordSigned;
    std::shared_ptr<Keeping> keeping = std::make_shared<Keeping>();
    QPromise<void> done;
};


SignDocumentModel::SignDocumentModel(const QUrl& source, const Url& base, const QString& locator, QObject* parent)
    : QObject(parent), m_id(QUuid::createUuid()), m_source(source), m_base(base), m_locator(locator)
{
    // A signing still under way as the application ends holds the model no
    // longer: it goes with the application, its work with it.
    // A signing the directory may already hold is kept by its worker, before
    // the program ends: no step of this thread runs any more.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            if (m_keeping) m_keeping->leaveToWorker();
            letGoSoon(std::move(m_heldWhileSigning));
        });
}

SignDocumentModel::~SignDocumentModel()
{
    if (m_keeping) m_keeping->leaveToWorker();
}

void SignDocumentModel::setStage(Stage stage)
{
    // Every stage write is told, even an equal one.
    m_stage = std::move(stage);
    emit stageChanged();
}

void SignDocumentModel::setAudience(DocumentAudience audience)
{
    if (m_audience == audience) return;
    m_audience = audience;
    emit audienceChanged();
}

void SignDocumentModel::setPublished(std::optional<bool> published)
{
    if (m_published == published) return;
    m_published = published;
    emit publishedChanged();
}

void SignDocumentModel::setPublishProblem(std::optional<QString> problem)
{
    if (m_publishProblem == problem) return;
    m_publishProblem = std::move(problem);
    emit publishProblemChanged();
}

void SignDocumentModel::setBusy(bool busy)
{
    if (m_busy == busy) return;
    m_busy = busy;
    emit busyChanged();
}

void SignDocumentModel::setError(std::optional<QString> error)
{
    if (m_error == error) return;
    m_error = std::move(error);
    emit errorChanged();
}

void SignDocumentModel::setNotKept(std::optional<QString> notKept)
{
    if (m_notKept == notKept) return;
    m_notKept = std::move(notKept);
    emit notKeptChanged();
}

void SignDocumentModel::setPdfBytes(std::optional<Bytes> bytes)
{
    if (m_pdfBytes == bytes) return;
    m_pdfBytes = std::move(bytes);
    emit pdfBytesChanged();
}

void SignDocumentModel::setSignedPage(std::optional<QString> file)
{
    if (m_signedPage == file) return;
    m_signedPage = std::move(file);
    emit signedPageChanged();
}

void SignDocumentModel::setSignedPageProblem(std::optional<QString> problem)
{
    if (m_signedPageProblem == problem) return;
    m_signedPageProblem = std::move(problem);
    emit signedPageProblemChanged();
}

QFuture<void> SignDocumentModel::load()
{
    struct Outcome {
        std::optional<ReadDraft> read;
        QString refusal;
    };
    const std::filesystem::path file = m_source.toLocalFile().toStdString();
    return afterWork(this, QtConcurrent::run(workPool(), [file] {
               Outcome outcome;
               try {
                   outcome.read = readDraft(file);
               } catch (const std::exception& failure) {
                   outcome.refusal = displayText(readingRefusal(failure));
               }
               return outcome;
           }),
            [this](Outcome outcome) {
            Stage stage;
            if (outcome.read) {
                setPdfBytes(std::move(outcome.read->pdf));
                stage.kind = Stage::Kind::ready;
                stage.draft = std::move(outcome.read->draft);
            } else {
                stage.kind = Stage::Kind::refused;
                stage.refusal = outcome.refusal;
            }
            setStage(std::move(stage));
        });
}

QFuture<void> SignDocumentModel::sign(const DocumentDraft& draft, DocumentVault& vault)
{
    if (m_busy) return QtFuture::makeReadyFuture();
    setBusy(true);
    auto signing = std::make_shared<Signing>();
    signing->draft = draft;
    signing->pdf = m_pdfBytes;
    const Url base = m_base;
    const std::string locator = m_locator.toStdString();
    const bool publish = m_audience == DocumentAudience::anyoneHoldingThePage;
    // A signing under way keeps its model alive until it ends, its sheet
    // closed or not. The model holds itself: what a step hands back never
    // holds it, so the model never goes with a step's hand-back, inside its
    // own watcher. Every step's hand-back runs however its work ended, and
    // the last lets go of the hold.
    m_heldWhileSigning = weak_from_this().lock();
    QPointer<DocumentVault> vaultGuard(&vault);
    signing->recordSigned = m_recordSigned;
    signing->done.start();
    QFuture<void> done = signing->done.future();
    const std::shared_ptr<Keeping> keeping = signing->keeping;
    m_keeping = keeping;
    // The worker hands the signing over as soon as it is signed and sent, and
    // may then go on waiting until it is kept; work that never ran hands over
    // a cancelled future as its promise goes.
    auto handOver = std::make_shared<QPromise<void>>();
    handOver->start();
    QFuture<void> handedOver = handOver->future();

    QFuture<void> work = QtConcurrent::run(workPool(), [signing, keeping, handOver, base, locator, publish] {
        // Held from just before the directory may hold the signing until this
        // computer has kept it.
        std::optional<VelmoraHTTP::Finishing> finishing;
        try {
            const IdentityKey key = IdentityKey::load();
            const Bytes der = key.publicKeyDER();
            const std::string entryID = ownRosterEntryID(base, locator, der);
            const std::string prompt = "Sign " + signing->draft.title;
            signing->context = IdentityKey::authContext(prompt, 60);
            const std::string signedAt = timeString(SystemClock::shared().now());
            signing->document = SignedDocument::sign(
                signing->draft, locator, entryID, "biometry_current_set", signedAt,
                [&](const Bytes& statement) { return key.sign(statement, prompt, signing->context); });
            if (publish) {
                try {
                    const std::string at = iso8601UTC(SystemClock::shared().now());
                    const std::optional<Bytes> statement = DocumentPublishing::publishStatement(*signing->document, at);
                    if (!statement) throw DocumentPublishing::Failure::unreadable();
                    const Bytes signature = key.sign(
                        *statement, "Let anyone holding " + signing->document->title + " check it", signing->context);
                    // Refused once the program is ending: nothing is sent then.
                    finishing.emplace();
                    DocumentPublishing::publish(*signing->document, at, signature, base);
                    signing->published = true;
                } catch (const std::exception& failure) {
                    signing->published = false;
                    signing->publishProblem = displayText(DocumentPublishing::failureText(failure));
                }
            }
        } catch (const std::exception& failure) {
            signing->document.reset();
            signing->failure = notSignedText(failure);
        }
        handOver->finish();
        if (!finishing || !signing->document) return;
        std::unique_lock guard(keeping->lock);
        keeping->changed.wait(guard, [&keeping] { return keeping->kept || keeping->leftToWorker; });
        if (keeping->kept) return;
        const bool listed = keeping->listed;
        guard.unlock();
        keepAtEnd(*signing, listed);
    });
    afterWork(this, handedOver, [this, signing, keeping, vaultGuard](const QFuture<void>&) {
        // Work that never ran (the pool cleared as the application ends)
        // signed nothing.
        if (!signing->document || !vaultGuard) {
            keeping->leaveToWorker();
            setError(signing->failure.value_or(QStringLiteral("Nothing was signed.")));
            ended(signing);
            return;
        }
        signed_(signing, *vaultGuard);
    });
    return done;
}

void SignDocumentModel::keepAtEnd(const Signing& signing, bool listed)
{
    // The main thread is past its last step, so the stores it alone writes
    // are written here.
    const SignedDocument& document = *signing.document;
    if (!listed) {
        if (signing.published.value_or(false)) PublishedStore().setPublished(document, true);
        DocumentTitles().remember(document.code, document.title, NotifyPrefs());
        if (signing.recordSigned) signing.recordSigned(document);
    }
    // No one can be asked now: the record goes among the person's details
    // only under the confirmation given for this signing.
    if (!signing.context
        || !PresenceGate::shared()->covered(VaultCrypto::kWrappingKeyFlags, signing.context.get()))
        return;
    try {
        const std::shared_ptr<ItemStore> store =
            ItemStore::openForThisDevice([] { return std::vector<Bytes>(); }, signing.context);
        VaultItem item = document.vaultItem(Uuid::random(), SystemClock::shared().now());
        if (signing.pdf) {
            try {
                const AttachmentRef ref = store->addAttachment(*signing.pdf, document.code + ".pdf", "application/pdf");
                item.fields.push_back(Field{Uuid::random(), "pdf", "The PDF as signed", FieldValue::attachment(ref),
                                            Provenance{Provenance::SelfEntered{}}, false});
            } catch (const std::exception&) {
            }
        }
        store->save(item);
    } catch (const std::exception&) {
        // Nothing more can be done with no one to tell: the directory holds
        // it, and the person shared nothing yet.
    }
}

void SignDocumentModel::ended(const std::shared_ptr<Signing>& signing)
{
    setBusy(false);
    signing->done.finish();
    // The model may go with its hold: not inside the callback that ends it.
    letGoSoon(std::move(m_heldWhileSigning));
}

void SignDocumentModel::signed_(std::shared_ptr<Signing> signing, DocumentVault& vault)
{
    const SignedDocument& document = *signing->document;
    if (signing->published) {
        setPublished(signing->published);
        setPublishProblem(signing->publishProblem);
        if (*signing->published) PublishedStore().setPublished(document, true);
    }
    // Remembered for notices only when the person allows titles in them.
    DocumentTitles().remember(document.code, document.title, NotifyPrefs());
    if (signing->recordSigned) signing->recordSigned(document);
    signing->keeping->setListed();

    if (vault.unlocked()) {
        keep(signing, vault);
        return;
    }
    QPointer<DocumentVault> guard(&vault);
    // The details may go while they open (the home window closed, the mark
    // changed): their opening then ends cancelled, and they stayed locked.
    afterWork(this, vault.unlock(signing->context), [this, signing, guard](const QFuture<void>& opened) {
        if (guard && !opened.isCanceled()) {
            keep(signing, *guard);
            return;
        }
        setNotKept(QStringLiteral("your details stayed locked"));
        finish(signing);
    });
}

void SignDocumentModel::keep(const std::shared_ptr<Signing>& signing, DocumentVault& vault)
{
    if (!vault.unlocked()) {
        setNotKept(vault.error().value_or(QStringLiteral("your details stayed locked")));
        finish(signing);
        return;
    }
    // The details may have been opened under a confirmation that has run out
    // or been ended since: the record is kept under the one the person gave
    // for this signing, or they are asked again.
    QPointer<DocumentVault> guard(&vault);
    afterWork(this, vault.confirmStore(signing->context), [this, signing, guard](const QFuture<bool>& answer) {
        // A confirmation cut short, or details gone meanwhile, kept nothing.
        const bool confirmed = !answer.isCanceled() && answer.resultCount() > 0 && answer.result();
        if (guard && confirmed) {
            keepNow(signing, *guard);
            return;
        }
        setNotKept(guard ? guard->error().value_or(QStringLiteral("your details stayed locked"))
                         : QStringLiteral("your details stayed locked"));
        finish(signing);
    });
}

void SignDocumentModel::keepNow(const std::shared_ptr<Signing>& signing, DocumentVault& vault)
{
    // Kept once: by its worker when this thread was left behind.
    if (!signing->keeping->mainThreadKeeps()) return;
    const SignedDocument& document = *signing->document;
    try {
        VaultItem item = document.vaultItem(Uuid::random(), SystemClock::shared().now());
        const std::shared_ptr<ItemStore> store = vault.store();
        if (signing->pdf && store) {
            try {
                const AttachmentRef ref = store->addAttachment(*signing->pdf, document.code + ".pdf", "application/pdf");
                item.fields.push_back(Field{Uuid::random(), "pdf", "The PDF as signed", FieldValue::attachment(ref),
                                            Provenance{Provenance::SelfEntered{}}, false});
            } catch (const std::exception& failure) {
                vault.setError(vault.failureText(failure));
            }
        }
        vault.save(std::move(item));
        setNotKept(vault.error());
    } catch (const std::exception& failure) {
        setNotKept(vault.failureText(failure));
    }
    finish(signing);
}

void SignDocumentModel::finish(const std::shared_ptr<Signing>& signing)
{
    signing->keeping->setKept();
    const std::optional<std::filesystem::path> font = stampFontFile();
    afterWork(this, QtConcurrent::run(workPool(), [signing, font] {
        const SignedDocument& document = *signing->document;
        signing->signedPageProblem = makeSignedPage(signing->pdf, document, font, signing->signedPage);
        try {
            signing->recordFile = QString::fromStdString(recordFileURL(document).string());
        } catch (const std::exception&) {
        }
    }),
            [this, signing](const QFuture<void>&) {
        // The document is signed whether or not its page could be made.
        if (signing->signedPage) setSignedPage(signing->signedPage);
        setSignedPageProblem(signing->signedPageProblem);
        Stage stage;
        stage.kind = Stage::Kind::signed_;
        stage.document = signing->document;
        stage.recordFile = signing->recordFile;
        setStage(std::move(stage));
        setError(std::nullopt);
        ended(signing);
    });
}

} // namespace velmora::app
