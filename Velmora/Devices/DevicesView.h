#pragma once

#include "Velmora/Style/Buttons.h"
#include "VelmoraVault/Portable/PortableValues.h"

#include <QPointer>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QVBoxLayout;

namespace velmora::app {

class CallWatch;
class DevicesModel;
class FilePanels;
class MacSheet;
class Screen;

// The state word on a device's row, and its tone.
struct DeviceChip {
    std::string text;
    StateChip::Tone tone = StateChip::Tone::quiet;
    bool operator==(const DeviceChip&) const = default;
};

// The first rule that fits the device at `now` decides: what keeps it from
// answering, what it waits for, a short stay on the list, a browser left
// unused, a weaker way of signing, and last whether it ever checked in.
DeviceChip deviceChip(const DeviceSummary& device, Date now);

// The recovery kit's row: the day it was made, and a warning tone when the
// kit is older than the list or was used.
DeviceChip kitChip(const DeviceListing& listing, std::string_view zone);

// "1 device." or the count and " devices.".
std::string deviceCountHeading(std::size_t count);

// The title of a device's row: "this Mac" for this computer, else its name.
std::string rowTitle(const DeviceSummary& device);

// The recently-added lede, for a device other than this computer added less
// than three days before `now`, while no change is waiting.
struct RecentLede {
    std::string headline;
    std::string sentence;
    std::string warning;
    bool operator==(const RecentLede&) const = default;
};
std::optional<RecentLede> recentLede(const DeviceListing& listing, Date now, std::string_view zone);

// "My devices": what needs attention first, a row per device and one for the
// recovery kit, the actions, the outcome of the last one, the history and the
// way to end the mark. Every device action runs through the model; the
// detail, adding, kit and ending sheets open over it. Main thread only.
class DevicesView : public QWidget {
    Q_OBJECT
public:
    // Makes the content of the adding-a-device sheet.
    using SheetMaker = std::function<QWidget*()>;

    // Everything given must outlive the screen; without a watch the shared
    // one is read.
    DevicesView(DevicesModel& model, FilePanels& panels, CallWatch* watch = nullptr, QWidget* parent = nullptr);

    // What "Add a device" opens over this screen. The button also emits
    // addDeviceRequested(), and without a maker does nothing else.
    void setAddDeviceSheet(SheetMaker maker) { m_addDevice = std::move(maker); }

    DevicesModel& model() const { return *m_model; }
    Screen* screen() const { return m_screen; }
    // The device whose detail sheet is showing.
    const std::optional<DeviceSummary>& opened() const { return m_opened; }
    bool adding() const { return m_adding; }
    bool kit() const { return m_kit; }
    bool ending() const { return m_ending; }
    // The sheet open over this screen; none while none is.
    MacSheet* sheet() const { return m_sheet; }

    void open(const DeviceSummary& device);
    void openAdding();
    void openKit();
    void openEnding();

signals:
    void closeRequested();
    void addDeviceRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void redraw();
    void redrawBanners();
    void present(QWidget* content, std::function<void()> closed);
    void checkChange();

    DevicesModel* m_model;
    FilePanels* m_panels;
    CallWatch* m_watch;
    SheetMaker m_addDevice;
    std::optional<DeviceSummary> m_opened;
    bool m_adding = false;
    bool m_kit = false;
    bool m_ending = false;
    bool m_shownOnce = false;
    QPointer<MacSheet> m_sheet;

    Screen* m_screen;
    QWidget* m_page;
    QVBoxLayout* m_pageStack;
    QWidget* m_banners;
    QVBoxLayout* m_bannerStack;
    QWidget* m_sections;
    QVBoxLayout* m_sectionStack;
    // What the banners were built from: a banner keeps its own state while
    // the change it shows stays the same.
    struct BannerKey {
        bool listed = false;
        std::optional<RotationRequest> rotation;
        std::optional<WaitingChange> waiting;
        bool unproven = false;
        bool operator==(const BannerKey&) const = default;
    };
    std::optional<BannerKey> m_bannerKey;
};

} // namespace velmora::app
