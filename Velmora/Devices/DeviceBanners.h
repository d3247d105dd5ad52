#pragma once

// The two banners that put a pending decision about the device list in front
// of the person: a change the directory holds back for a while, and a device
// that asked to replace what it signs with. The devices screen and the
// standing block place them; both act through the shared devices model.

#include "VelmoraVault/Portable/DevicesWords.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace velmora::app {

class CallWatch;
class DevicesModel;
class Details;
class GoButton;
class KitText;
class Lede;
class TinyButton;
class Why;

// True when the typed text, without blanks and tabs at either end and
// lower-cased, is exactly "let it happen".
bool confirmsLetItHappen(const QString& typed);

// What a hold banner shows, decided from the change, the listing, the clock
// reading of one drawing and the banner's own state.
struct HoldBannerState {
    enum class Shows { unproven, closed, open };
    // The row of answers under the change.
    enum class Answer { none, itWasMe, letItHappen, typeToConfirm };

    Shows shows = Shows::open;
    // The one line of the unproven and closed banners.
    std::string line;
    std::string headline;
    std::string sentence;
    std::vector<DevicesWords::Line> details;
    bool offersCancel = false;
    bool cancelEnabled = false;
    Answer answer = Answer::none;
    // Under the typing field: the confirming "Let it happen".
    bool confirmShown = false;

    bool operator==(const HoldBannerState&) const = default;
};

struct HoldBannerInput {
    Date now;
    std::string zone;
    bool busy = false;
    bool onCall = false;
    bool closedHere = false;
    bool lettingHappen = false;
    QString typed;
};

// A change is risky when the recovery kit asked for it or it removes this
// computer.
bool isRisky(const WaitingChange& change);

HoldBannerState holdBannerState(const WaitingChange& change, const std::optional<DeviceListing>& listing,
                                const HoldBannerInput& input);

struct RotationBannerState {
    std::string headline;
    std::string sentence;
    std::vector<DevicesWords::Line> details;
    bool buttonsEnabled = false;
    bool operator==(const RotationBannerState&) const = default;
};

RotationBannerState rotationBannerState(const RotationRequest& request, Date now, const std::string& zone,
                                        bool busy);

// A change held back for a waiting period: what it does, when it happens,
// and the answers the person may give. Closing it ("It was me", or "Let it
// happen" confirmed by typing) only closes it on this computer; a banner
// built afresh is open again.
class HoldBanner : public QWidget {
    Q_OBJECT
public:
    // `model` and `watch` must outlive the banner; without a watch the
    // shared one is read.
    HoldBanner(DevicesModel& model, WaitingChange change, CallWatch* watch = nullptr, QWidget* parent = nullptr);

    const WaitingChange& change() const { return m_change; }
    bool closedHere() const { return m_closedHere; }
    bool lettingHappen() const { return m_lettingHappen; }
    // What is shown now.
    const HoldBannerState& state() const { return m_state; }

private:
    void refresh();
    void cancel();

    DevicesModel* m_model;
    WaitingChange m_change;
    CallWatch* m_watch;
    bool m_closedHere = false;
    bool m_lettingHappen = false;
    HoldBannerState m_state;

    QVBoxLayout* m_stack;
    Why* m_line;
    QWidget* m_open;
    QVBoxLayout* m_openStack;
    Lede* m_lede = nullptr;
    Details* m_details;
    QWidget* m_detailsHolder;
    GoButton* m_cancel;
    TinyButton* m_itWasMe;
    TinyButton* m_letItHappen;
    QWidget* m_confirmBlock;
    QLineEdit* m_field;
    TinyButton* m_confirm;
};

// A device that asked to replace what it signs with: confirm it, or remove
// the device.
class RotationBanner : public QWidget {
    Q_OBJECT
public:
    // `model` must outlive the banner.
    RotationBanner(DevicesModel& model, RotationRequest request, QWidget* parent = nullptr);

    const RotationRequest& request() const { return m_request; }
    const RotationBannerState& state() const { return m_state; }

    // The model's sentence after a confirmation the identity accepted.
    static std::string confirmedSentence(const RotationRequest& request);

private:
    void refresh();
    void confirm();
    void removeDevice();

    DevicesModel* m_model;
    RotationRequest m_request;
    RotationBannerState m_state;
    Details* m_details;
    QWidget* m_detailsHolder;
    GoButton* m_yes;
    GoButton* m_remove;
};

} // namespace velmora::app
