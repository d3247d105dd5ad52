#pragma once

// What the scan screen hands to neighbouring screens that are not part of the
// scanner: the request composer, the document-code reader and the document
// check. Each is a seam the screen is given; left empty, each is the real one:
// the request editor, the page's document-code reader and the document check
// model. The document check is always shown on its own screen and the typed
// code on its own sheet, whoever made the check.

#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Documents/DocumentVerdict.h"
#include "VelmoraVault/Documents/OCRLine.h"
#include "VelmoraVault/Documents/PageReader.h"
#include "VelmoraVault/Scanner/ScanGeometry.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::app {

class DocumentCheckModel;

// Where a document check stands, as the scan screen reads it.
struct DocumentCheckState {
    // unchecked: the signer answered; reading or checking the answer is
    // still open.
    enum class Kind { asking, verdict, closed, failed, lookingUp, confirm, sending, unchecked };
    Kind kind = Kind::lookingUp;
    // asking and unchecked: the request sent to the signer.
    QString requestID;
    // failed and unchecked: the sentence to show.
    QString sentence;
    bool operator==(const DocumentCheckState&) const = default;
};

// What a document check is made from.
struct DocumentCheckInputs {
    Url base;
    // The asker's own locator; none when this computer has no mark ready.
    std::optional<std::string> me;
    std::string subject;
    std::vector<std::string> codes;
    std::vector<OCRLine> page;
    // The photograph the page was read from, when it is still held.
    std::optional<PageImage> photo;
    // The line under the card as read for its code, where it was read from
    // `photo` itself (not a page cut out of a desk photograph): the check
    // takes the stamp's runs it read as printed without reading them again.
    std::vector<OCRLine> lineUnderCard = {};
    // The card the scanner found and read on `photo` itself (not on a still
    // a page was cut out of): the check takes its reading instead of
    // decoding the card again where it stands where the stamp's card is.
    std::optional<ScannedCard> scannedCard = std::nullopt;
};

// The check whether the read mark signed the photographed page. Main thread
// only; `stateChanged` is sent once per real change.
class DocumentCheck : public QObject {
    Q_OBJECT
public:
    explicit DocumentCheck(DocumentCheckInputs inputs, QObject* parent = nullptr);

    const DocumentCheckInputs& inputs() const { return m_inputs; }
    const std::string& subject() const { return m_inputs.subject; }
    // The document code under check: the first of the codes, or empty.
    const QString& code() const { return m_code; }
    const DocumentCheckState& state() const { return m_state; }

    // Looks the document up and moves the state on.
    virtual void start() = 0;
    // Asks the signer whether they signed the page.
    virtual void askSigner() = 0;

signals:
    void stateChanged();
    void codeChanged();

protected:
    void setState(const DocumentCheckState& state);
    void setCode(const QString& code);

private:
    DocumentCheckInputs m_inputs;
    QString m_code;
    DocumentCheckState m_state;
};

// The request composer's inputs.
struct AskRequest {
    Url base;
    std::string subject;
    std::optional<std::string> subjectLabel;
    std::optional<std::string> me;
    // Puts this computer's mark on the directory; empty without an identity.
    std::function<QFuture<void>()> registerMark;
};

struct ScanSeams {
    // The candidate document codes of a page, best first, given the card's
    // box in the held still.
    using CodeReader =
        std::function<std::vector<std::string>(const std::vector<OCRLine>&, const std::optional<ScanRect>&)>;
    // A new check, not started; none when checks cannot be made.
    using CheckMaker = std::function<std::unique_ptr<DocumentCheckModel>(const DocumentCheckInputs&)>;
    // The request composer's sheet content. It may have a `closeRequested()`
    // signal, which closes its sheet.
    using AskSheet = std::function<QWidget*(const AskRequest&)>;

    CodeReader codes;
    CheckMaker makeCheck;
    AskSheet askSheet;

    // Every seam left empty takes its default.
    ScanSeams withDefaults() const;
};

} // namespace velmora::app
