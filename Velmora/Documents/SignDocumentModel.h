#pragma once

#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Documents/DocumentDraft.h"
#include "VelmoraVault/Documents/DocumentPublishing.h"
#include "VelmoraVault/Documents/SignedDocument.h"
#include "VelmoraVault/Support/Bytes.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace velmora::app {

class DocumentVault;

// One PDF being signed: the file is read away from the main thread and
// refused when it cannot be signed; signing asks the person to confirm once,
// signs the document's words with the mark, publishes the record when anyone
// holding the page may check it, keeps the record and the PDF among the
// person's details, and makes the stamped signed page and a record file to
// share. Every outcome is a sentence the sheet shows unchanged. Main thread
// only; a signing under way finishes even when the sheet closes.
class SignDocumentModel : public QObject, public std::enable_shared_from_this<SignDocumentModel> {
    Q_OBJECT
public:
    // Where the signing stands.
    struct Stage {
        enum class Kind { ready, refused, signed_, reading };
        Kind kind = Kind::reading;
        // ready: what will be signed.
        std::optional<DocumentDraft> draft;
        // refused: why.
        QString refusal;
        // signed_: the record, and its file for sharing when it was written.
        std::optional<SignedDocument> document;
        std::optional<QString> recordFile;
    };

    SignDocumentModel(const QUrl& source, const Url& base, const QString& locator, QObject* parent = nullptr);
    ~SignDocumentModel() override;

    const QUuid& id() const { return m_id; }
    const QUrl& source() const { return m_source; }
    const Url& base() const { return m_base; }
    const QString& locator() const { return m_locator; }

    const Stage& stage() const { return m_stage; }
    DocumentAudience audience() const { return m_audience; }
    const std::optional<bool>& published() const { return m_published; }
    const std::optional<QString>& publishProblem() const { return m_publishProblem; }
    bool busy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QString>& notKept() const { return m_notKept; }
    const std::optional<Bytes>& pdfBytes() const { return m_pdfBytes; }
    const std::optional<QString>& signedPage() const { return m_signedPage; }
    // Why no signed page could be made, as a sentence; absent while there is
    // one or before signing ends.
    const std::optional<QString>& signedPageProblem() const { return m_signedPageProblem; }

    // Who may check the signed page; only its value when publishing comes
    // counts.
    void setAudience(DocumentAudience audience);

    // Reads the file; ends at ready or refused. Never fails.
    QFuture<void> load();
    // Signs the draft of the ready stage; ends at signed, or stays ready with
    // `error` set. Never fails.
    QFuture<void> sign(const DocumentDraft& draft, DocumentVault& vault);

    // Told of every signed document after it is published, so that other
    // screens can name it by its code (the index of signed documents).
    void setRecordSigned(std::function<void(const SignedDocument&)> record) { m_recordSigned = std::move(record); }

signals:
    void stageChanged();
    void audienceChanged();
    void publishedChanged();
    void publishProblemChanged();
    void busyChanged();
    void errorChanged();
    void notKeptChanged();
    void pdfBytesChanged();
    void signedPageChanged();
    void signedPageProblemChanged();

private:
    struct Signing;
    struct Keeping;

    void setStage(Stage stage);
    void setPublished(std::optional<bool> published);
    void setPublishProblem(std::optional<QString> problem);
    void setBusy(bool busy);
    void setError(std::optional<QString> error);
    void setNotKept(std::optional<QString> notKept);
    void setPdfBytes(std::optional<Bytes> bytes);
    void setSignedPage(std::optional<QString> file);
    void setSignedPageProblem(std::optional<QString> problem);

    void signed_(std::shared_ptr<Signing> signing, DocumentVault& vault);
    void keep(const std::shared_ptr<Signing>& signing, DocumentVault& vault);
    void keepNow(const std::shared_ptr<Signing>& signing, DocumentVault& vault);
    void finish(const std::shared_ptr<Signing>& signing);
    // What keeping is left when the application ends before the main thread
    // kept a signing the directory may hold, done on its worker.
    static void keepAtEnd(const Signing& signing, bool listed);
    // The end of every signing, however it ended: no longer busy, its future
    // finished, the model's hold on itself let go.
    void ended(const std::shared_ptr<Signing>& signing);

    QUuid m_id;
    QUrl m_source;
    Url m_base;
    QString m_locator;
    Stage m_stage;
    DocumentAudience m_audience = DocumentAudience::anyoneHoldingThePage;
    std::optional<bool> m_published;
    std::optional<QString> m_publishProblem;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<QString> m_notKept;
    std::optional<Bytes> m_pdfBytes;
    std::optional<QString> m_signedPage;
    std::optional<QString> m_signedPageProblem;
    std::function<void(const SignedDocument&)> m_recordSigned;
    // The model's hold on itself while a signing is under way.
    std::shared_ptr<SignDocumentModel> m_heldWhileSigning;
    // The latest signing's hand-over between its worker and this thread.
    std::shared_ptr<Keeping> m_keeping;
};

// The brand monospace file the stamp is set in, from the application's font
// folders; none when it is not there (the stamp then uses a sans face).
std::optional<std::filesystem::path> stampFontFile();

} // namespace velmora::app
