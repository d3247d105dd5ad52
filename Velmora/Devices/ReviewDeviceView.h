#pragma once

#include "VelmoraVault/Portable/DevicesWords.h"
#include "VelmoraVault/Portable/PortableValues.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace velmora::app {

class DevicesModel;

// The device a pairing code names, as it describes itself: whose device it
// is, what adding it means, whether it may only answer, and the button that
// admits it. Only the person's own device is ever admitted; any other
// answer ends the review with nothing sent. Main thread only.
class ReviewDeviceView : public QWidget {
    Q_OBJECT
public:
    // `added` runs once the device was admitted, `stop` ends the review.
    // The model must outlive the view.
    ReviewDeviceView(DevicesModel& model, JoinReview review, std::function<void()> added, std::function<void()> stop,
                     QWidget* parent = nullptr);

    const JoinReview& review() const { return m_review; }
    const std::optional<DevicesWords::Whose>& whose() const { return m_whose; }
    bool onlyAnswer() const { return m_onlyAnswer; }

private:
    void redraw();
    void answer(DevicesWords::Whose whose);
    void admit();
    // The platform of this computer's entry, a Mac when it has none.
    DeviceWords::Platform here() const;

    DevicesModel* m_model;
    JoinReview m_review;
    std::function<void()> m_added;
    std::function<void()> m_stop;
    std::optional<DevicesWords::Whose> m_whose;
    bool m_onlyAnswer = false;
    QWidget* m_content = nullptr;
};

} // namespace velmora::app
