#pragma once

#include "Velmora/Details/EscrowModel.h"
#include "VelmoraVault/Vault/VaultItem.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QDialog;

namespace velmora::app {

class Screen;

// "Official checks": every check asked about this mark, whatever its state,
// with what was asked, who asked and whether their signature holds, who
// checks it and until when. A waiting check opens for review; one whose
// details went to the authority can be taken back. Each appearance loads the
// list again.
class EscrowView : public QWidget {
    Q_OBJECT
public:
    EscrowView(EscrowModel& model, std::vector<VaultItem> items, std::function<void()> dismiss,
               QWidget* parent = nullptr);
    ~EscrowView() override;

    // The review sheet while it shows, and the check it shows.
    QDialog* reviewDialog() const { return m_reviewDialog; }
    const std::optional<EscrowModel::Grant>& opened() const { return m_opened; }
    // Opens the review of a waiting check, as pressing its row does.
    void open(const EscrowModel::Grant& grant);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void scheduleRebuild();
    QWidget* row(const EscrowModel::Grant& grant);

    EscrowModel& m_model;
    QPointer<EscrowModel> m_watched;
    std::vector<VaultItem> m_items;
    std::function<void()> m_dismiss;
    std::optional<EscrowModel::Grant> m_opened;
    Screen* m_screen = nullptr;
    QWidget* m_body = nullptr;
    bool m_rebuildPending = false;
    QPointer<QDialog> m_reviewDialog;
};

} // namespace velmora::app
