#pragma once

#include "Velmora/Requests/AskerStanding.h"
#include "Velmora/Requests/RebuiltBody.h"
#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Requests/RequestRecords.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDialog;
class QVBoxLayout;

namespace velmora {
struct VaultItem;
}

namespace velmora::app {

class DocumentAnswerModel;
class ItemsModel;
class RequestsModel;
class Screen;

// The inbox's words, kept apart from the widgets.
QString waitingHeading(std::size_t count);
QString waitingTabName(std::size_t count);
ChipWords questionCountChip(const Requests::Ask& ask);
ChipWords disclosureChip(const Requests::Ask& ask);
// An internet date-time with a fraction of a second, as the abbreviated date
// and the short time in the locale and zone (empty: this computer's); any
// other text as it came.
QString inboxTimeText(const std::string& text, const std::string& locale = {}, const std::string& zone = {});
// The code of the document sheet for an ask that fits it; none sends the ask
// to the full consent screen.
std::optional<std::string> documentSheetCode(const Requests::Ask& ask);

// "Requests for you": the asks waiting for this mark and the agreements it
// made by answering, in two tabs. It holds no lists of its own: it shows the
// requests model, asks it to load, and opens an ask in the consent sheet or,
// for a document-only ask, in the small document answer sheet.
class InboxView : public QWidget {
    Q_OBJECT
public:
    // `vault` and `base` are needed for the document answer sheet; without
    // them every ask opens the consent sheet.
    InboxView(RequestsModel& model, std::vector<VaultItem> items, ItemsModel* vault, std::optional<Url> base,
              std::function<void()> dismiss, QWidget* parent = nullptr);
    ~InboxView() override;

    bool showingBindings() const { return m_showingBindings; }
    // The sheets opened from here while they show.
    QDialog* consentDialog() const { return m_consentDialog; }
    QDialog* answerDialog() const { return m_answerDialog; }
    DocumentAnswerModel* answering() const { return m_answering.get(); }

    void showTab(bool bindings);
    void open(const Requests::Ask& ask);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void rebuildScreen();
    void rebuild();
    void addTabs(QVBoxLayout* body);
    void addWaiting(QVBoxLayout* body);
    void addAnswered(QVBoxLayout* body);
    void openConsent(const Requests::Ask& ask);
    void openAnswerSheet();
    void closeAnswerSheet();

    RequestsModel& m_model;
    // The same model, watched: the home may replace it while this sheet shows.
    QPointer<RequestsModel> m_requests;
    std::unique_ptr<std::vector<VaultItem>> m_items;
    QPointer<ItemsModel> m_vault;
    std::optional<Url> m_base;
    std::function<void()> m_dismiss;

    bool m_showingBindings = false;
    bool m_loadedOnShow = false;
    DeferredRebuild m_rebuild{this, [this] { rebuild(); }};
    std::unique_ptr<DocumentAnswerModel> m_answering;
    QPointer<QDialog> m_consentDialog;
    QPointer<QDialog> m_answerDialog;
    Screen* m_screen = nullptr;
    QWidget* m_body = nullptr;
};

} // namespace velmora::app
