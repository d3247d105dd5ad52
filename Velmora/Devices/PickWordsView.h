#pragma once

#include "Velmora/Devices/PairingSteps.h"
#include "VelmoraVault/Portable/PortableValues.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace velmora::app {

class DevicesModel;

// The rows of words this computer offers once a device of a mark claimed its
// pairing code: the person taps the row the other device shows, or says
// none matches, and the portable identity accepts or declines the claim.
// Also shows which mark this computer is about to join. Main thread only.
class PickWordsView : public QWidget {
    Q_OBJECT
public:
    // `next` gets the stage the choice ended in. The model must outlive the
    // view, its identity every choice started.
    PickWordsView(DevicesModel& model, std::string locator, std::string path, std::int64_t width,
                  std::vector<std::vector<std::string>> rows, std::function<void(const JoinStage&)> next,
                  QWidget* parent = nullptr);

    // Passes the row at `index` unchanged, or none for "None of these
    // match"; false when an earlier choice still runs.
    bool choose(std::optional<std::size_t> index);

private:
    void refreshRows();

    DevicesModel* m_model;
    std::vector<std::vector<std::string>> m_rows;
    std::function<void(const JoinStage&)> m_next;
    WordChoice m_choice;
    std::vector<QWidget*> m_rowButtons;
};

} // namespace velmora::app
