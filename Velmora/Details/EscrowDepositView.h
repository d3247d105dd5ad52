#pragma once

#include "Velmora/Details/EscrowModel.h"
#include "VelmoraVault/Vault/VaultItem.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace velmora::app {

class Screen;

// The review of one waiting check: what it is and why it was asked, whether
// the relying party's signature holds, who is involved, which asked details
// this computer holds and would send (and how far each is backed), and the
// two decisions: send, or decline and send nothing. The lines are worked out
// each time the sheet comes into view.
class EscrowDepositView : public QWidget {
    Q_OBJECT
public:
    EscrowDepositView(EscrowModel& model, EscrowModel::Grant grant, std::vector<VaultItem> items,
                      std::function<void()> dismiss, QWidget* parent = nullptr);

    const std::vector<EscrowModel::Line>& lines() const { return m_lines; }
    // What the person is told to do about a check whose signature fails.
    static QString forgedAdvice();
    void send();
    void decline();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void scheduleRebuild();
    QWidget* lineRow(const EscrowModel::Line& line);

    EscrowModel& m_model;
    EscrowModel::Grant m_grant;
    std::vector<VaultItem> m_items;
    std::function<void()> m_dismiss;
    std::vector<EscrowModel::Line> m_lines;
    Screen* m_screen = nullptr;
    QWidget* m_body = nullptr;
    bool m_rebuildPending = false;
    // The model's failure line is shown once an answer started here: a read
    // of the list that failed behind this sheet is the list's to tell.
    bool m_acted = false;
};

} // namespace velmora::app
