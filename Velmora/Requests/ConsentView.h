#pragma once

#include "Velmora/Requests/ConsentWords.h"
#include "VelmoraVault/Requests/DealtWith.h"
#include "VelmoraVault/Requests/RequestRecords.h"
#include "VelmoraVault/Support/Date.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QDialog;
class QTimer;
class QVBoxLayout;

namespace velmora {
struct VaultItem;
}

namespace velmora::app {

class RequestsModel;
class Screen;

// What the consent sheet reads from its surroundings; empty texts mean this
// computer's own zone and locale.
struct ConsentSetup {
    const Clock* clock = &SystemClock::shared();
    // The zone deadlines are told in, and the locale amounts are.
    std::string zone;
    std::string locale;
    // The marks dealt with; the shared list when none.
    Requests::DealtWith* dealtWith = nullptr;
};

// The sheet on which the person answers one incoming ask: who asks and how
// far that is established, what would be sent for each question, the few
// answers that may change, and send, decline or report. An ask with a
// confirmation claim gets the confirmation or the payment layout instead.
// Nothing leaves the computer before a send, yes or decline button is
// pressed; the sheet closes itself after a reply the directory took.
class ConsentView : public QWidget {
    Q_OBJECT
public:
    using Setup = ConsentSetup;

    ConsentView(RequestsModel& model, Requests::Ask ask, std::vector<VaultItem> items, std::function<void()> dismiss,
                ConsentSetup setup = ConsentSetup(), QWidget* parent = nullptr);
    ~ConsentView() override;

    const ClaimAnswers& answers() const { return m_answers; }
    Date now() const { return m_now; }
    // The report sheet while it is open.
    QDialog* reportDialog() const { return m_reportDialog; }

private:
    void rebuild();
    void scheduleRebuild();
    void tick();
    void setAnswerAt(std::size_t position, const Canonical::ClaimAnswer& answer);

    void addHeader(QVBoxLayout* body);
    void addStanding(QVBoxLayout* body, bool withTrace);
    void addOrdinary(QVBoxLayout* body);
    void addConfirmation(QVBoxLayout* body, const Requests::Claim& claim, bool paying);
    QWidget* answerRow(std::size_t position, bool documentQuestion);
    QWidget* documentRow(std::size_t position);
    QWidget* legalNameRow(std::size_t position);
    void addError(QVBoxLayout* body);

    void send(std::vector<Canonical::ClaimAnswer> answers);
    void decline();
    void openReport();

    std::optional<QString> shownError() const;

    RequestsModel& m_model;
    Requests::Ask m_ask;
    std::unique_ptr<std::vector<VaultItem>> m_items;
    std::function<void()> m_dismiss;
    Setup m_setup;

    ClaimAnswers m_answers;
    ClaimAnswers m_truth;
    std::set<std::string> m_showingText;
    std::optional<Requests::NoticeTrace> m_askerTrace;
    Date m_now;
    bool m_rebuildPending = false;
    // The model's failure line is shown only once an act started here: a
    // read that failed behind this sheet is the inbox's to tell.
    bool m_acted = false;

    Screen* m_screen = nullptr;
    QWidget* m_body = nullptr;
    QTimer* m_ticker = nullptr;
    QPointer<QDialog> m_reportDialog;
};

} // namespace velmora::app
