#pragma once

#include "Velmora/Documents/DocumentVerdictView.h"
#include "VelmoraVault/Documents/Check/DocumentCheck.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <stop_token>

class QDialog;
class QVBoxLayout;

namespace velmora::app {

class DocumentCheckModel;
class Screen;
class TinyButton;

// What the check screen shows for a state, free of any widget.
namespace CheckScreen {

// "Done" with a verdict, "Close" otherwise.
QString trailingTitle(const velmora::DocumentCheckState& state);
// The heading of a state without a verdict.
QString heading(const velmora::DocumentCheckState& state);
// The sentence under the heading of a failed or unchecked state.
QString why(const velmora::DocumentCheckState& state);
// The signer's mark number in fours, " · document " and the code's first
// eight characters in fours.
QString subjectLine(const std::string& subject, const QString& code);
// What was already read of the page.
QString readNote(std::size_t readableLines);
// A verdict that the page was not signed or was changed, from the signer's
// own answer, can be reported.
bool offersReport(const velmora::DocumentCheckState& state, const std::optional<QString>& verdictRequestID);

} // namespace CheckScreen

// The screen of one document check: where the model stands, from looking up
// the record through asking the signer to the verdict, with the report of a
// forgery when the signer's own answer produced the verdict. While the check
// is asking, the screen follows the answer; the follow ends whenever the
// state changes and when the screen goes. "Close"/"Done" send
// `closeRequested()`.
class DocumentCheckView : public QWidget {
    Q_OBJECT
public:
    explicit DocumentCheckView(DocumentCheckModel& model, DocumentVerdictView::Opener open = {},
                               QWidget* parent = nullptr);
    ~DocumentCheckView() override;

    // Whether the report sheet is shown.
    bool reporting() const { return m_reportDialog != nullptr; }
    QDialog* reportDialog() const { return m_reportDialog; }
    void openReport();

signals:
    void closeRequested();

private:
    void stateChanged();
    void rebuild();
    void refreshReport();
    void follow();

    QPointer<DocumentCheckModel> m_model;
    DocumentVerdictView::Opener m_open;
    Screen* m_screen = nullptr;
    TinyButton* m_trailing = nullptr;
    QWidget* m_body = nullptr;
    QWidget* m_reportArea = nullptr;
    QPointer<QDialog> m_reportDialog;
    std::stop_source m_follow;
};

} // namespace velmora::app
