#pragma once

#include "VelmoraVault/Directory/ReportReason.h"

#include <QFuture>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace velmora::app {

class ChoiceButton;
class GoButton;
class KitSwitch;
class KitText;

// What the sheet shows for a reason.
QString reportReasonLabel(ReportReason reason);
// The note under the block switch. With the switch off it is the presenter's
// sentence, or nothing: only a presenter that declines something when the
// person reports can say that it does.
std::optional<QString> blockNote(bool block, const std::optional<QString>& offNote);
bool reportEnabled(const std::optional<ReportReason>& reason, bool busy);

// Reports the mark behind something received: one reason from the
// presenter's list and whether to block the mark too. Sends nothing itself;
// the presenter's `report` does, and `done` follows a report that went
// through, even when the sheet was closed meanwhile.
class ReportSheet : public QWidget {
    Q_OBJECT
public:
    using Report = std::function<QFuture<bool>(ReportReason reason, bool block)>;

    ReportSheet(std::vector<ReportReason> reasons, std::optional<QString> offNote, Report report,
                std::function<void()> done, std::function<void()> close, QWidget* parent = nullptr);

    // The presenter's state, passed again whenever it changes.
    void setBusy(bool busy);
    void setError(const std::optional<QString>& error);

    const std::optional<ReportReason>& reason() const { return m_reason; }
    bool block() const;

private:
    void choose(ReportReason reason);
    void press();
    void refresh();

    std::vector<ReportReason> m_reasons;
    std::optional<QString> m_offNote;
    Report m_report;
    std::function<void()> m_done;
    std::optional<ReportReason> m_reason;
    bool m_busy = false;
    std::optional<QString> m_error;

    QVBoxLayout* m_stack = nullptr;
    std::vector<ChoiceButton*> m_choices;
    KitSwitch* m_switch = nullptr;
    KitText* m_note = nullptr;
    QWidget* m_said = nullptr;
    GoButton* m_go = nullptr;
};

} // namespace velmora::app
