#pragma once

#include "Velmora/Scanner/ScanSeams.h"
#include "VelmoraVault/Documents/Check/DocumentCheck.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <optional>
#include <stop_token>

namespace velmora {
class HTTPSession;
class KnownMarks;
class Sleeper;
namespace Requests {
class PendingChecks;
}
} // namespace velmora

namespace velmora::app {

// Did this mark sign this page? The check behind the scanner's document
// panel and the check screen: looking up the published records, asking the
// signer and following the answer, and reporting a forgery. Main thread
// only; each field notifies only when its value really changes. The network,
// key and confirmation work runs on a worker and its outcome is applied here.
class DocumentCheckModel : public DocumentCheck {
    Q_OBJECT
public:
    explicit DocumentCheckModel(DocumentCheckInputs inputs, QObject* parent = nullptr);
    ~DocumentCheckModel() override;

    // Where the check stands, with the verdict when there is one.
    const velmora::DocumentCheckState& checkState() const { return m_checkState; }
    const std::optional<QString>& verdictRequestID() const { return m_verdictRequestID; }
    const std::optional<QString>& reportOutcome() const { return m_reportOutcome; }
    bool reporting() const { return m_reporting; }
    // The page's lines: those handed in, or those the look-up read when it
    // was handed none.
    const std::vector<OCRLine>& page() const { return m_page; }
    // The page's lines that hold a letter or a number.
    std::size_t readableLineCount() const;
    // The subject, a colon and the first code read.
    QString id() const;

    void setCheckState(velmora::DocumentCheckState state);
    void setVerdictRequestID(std::optional<QString> id);
    void setReportOutcome(std::optional<QString> outcome);
    void setReporting(bool reporting);

    // What the work goes through; the shared ones when left unset. Each must
    // outlive the model's work.
    void setSession(HTTPSession* session) { m_session = session; }
    void setClock(const Clock* clock) { m_clock = clock; }
    void setSleeper(Sleeper* sleeper) { m_sleeper = sleeper; }
    void setPendingChecks(Requests::PendingChecks* store) { m_pending = store; }
    void setKnownMarks(const KnownMarks* known) { m_known = known; }
    void setTextRecogniser(const TextRecogniser* recogniser) { m_recogniser = recogniser; }

    void start() override { lookUp(); }
    void askSigner() override { ask(); }

    // Looks the published records up; ends in a verdict, confirm or failed.
    QFuture<void> lookUp();
    // Asks the signer; ends in asking or failed.
    QFuture<void> ask();
    // Follows an asking state until it settles or the token is stopped; in
    // an unchecked state whose answer was read, checks that answer again on
    // the same schedule until a check finishes; nothing in any other state.
    // A stopped follow changes nothing.
    QFuture<void> follow(std::stop_token stop);
    // Reads the answer that came again, at once, as the follow of its
    // request does; never a new ask. Only in an unchecked state.
    void readAnswerAgain();
    // Reports the signer of the answer shown, and blocks them when asked.
    QFuture<void> report(bool alsoBlock);

signals:
    void checkStateChanged();
    void verdictRequestIDChanged();
    void reportOutcomeChanged();
    void reportingChanged();

private:
    velmora::DocumentCheck::Context context() const;
    void apply(const velmora::DocumentCheck::Opened& opened);

    velmora::DocumentCheckState m_checkState;
    std::vector<OCRLine> m_page;
    // The answer read whose check could not finish, while unchecked.
    std::optional<Requests::Outgoing::Result> m_held;
    std::optional<QString> m_verdictRequestID;
    std::optional<QString> m_reportOutcome;
    bool m_reporting = false;
    HTTPSession* m_session = nullptr;
    const Clock* m_clock = nullptr;
    Sleeper* m_sleeper = nullptr;
    Requests::PendingChecks* m_pending = nullptr;
    const KnownMarks* m_known = nullptr;
    const TextRecogniser* m_recogniser = nullptr;
    // Ends every follow still running when the model goes.
    std::stop_source m_ending;
};

// The scanner's view of a check state.
DocumentCheckState scannerState(const velmora::DocumentCheckState& state);

} // namespace velmora::app
