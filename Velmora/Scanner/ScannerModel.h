#pragma once

#include "VelmoraVault/Documents/DocumentVerdict.h"
#include "VelmoraVault/Scanner/FrameSource.h"
#include "VelmoraVault/Scanner/PageReader.h"
#include "VelmoraVault/Scanner/ScannerMachine.h"

#include <QImage>
#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace velmora {
class Defaults;
}

namespace velmora::app {

// The one object behind a scan screen. It runs a frame source, feeds every
// frame, still, search result and page reading through the scanner's state
// machine on the main thread, and carries out the machine's commands: frames
// are copied and located on a serial frames worker, stills are imaged and
// searched on a serial decode worker, pages are read on one page worker
// shared by every model. Each observable value has its own signal, sent only
// when the value changes.
class ScannerModel : public QObject {
    Q_OBJECT
public:
    using State = ScannerMachine::State;

    // The settings key of the camera the person chose last.
    static constexpr const char* cameraKey = "velmora.mac.camera";

    explicit ScannerModel(std::unique_ptr<FrameSource> source, std::shared_ptr<Defaults> defaults = nullptr,
                          PageReading reader = pageWithoutLines, QObject* parent = nullptr);
    ~ScannerModel() override;

    // Asks for the camera, configures it once and starts it.
    void start();
    // Stops the camera without waiting; nothing when it is not running.
    void stop();
    void select(const std::string& cameraID);
    // Back to a clean live picture.
    void reset();
    // Takes the next frame as a still and decodes it ("tap" or "auto").
    void capture(const std::string& trigger);
    // Lets timed rules run at the source's current time; the model's own
    // timer calls it, and a script that moves its clock may too.
    void wake();
    // Every search of a still gets this many milliseconds instead of the
    // scanner's own budget: a test whose search must not run out of time
    // however busy the machine is.
    void useSearchBudget(std::uint32_t millis) { m_searchBudget = millis; }
    // Where a card was found, the line under it is read first with this
    // reader, and the page is left unread when that line holds a document
    // code: the check reads the page against the record it judges it
    // with. Without one, or when the line holds no code, the page is read
    // whole as before. Set before the first capture.
    void readCodeLinesWith(CodeLineReading reader) { m_codeLineReader = std::move(reader); }

    const State& state() const { return m_state; }
    // The held still as an image (null without one).
    QImage heldImage() const;
    // The latest frame from the source (null before the first, or when it
    // came without pixels).
    QImage latestFrame() const;
    FrameSource& source() { return *m_source; }
    // Work sent to a worker or posted to the main thread and not yet back.
    bool busy() const;
    // The page photograph the state's page lines were read from (the sheet
    // alone, with the photograph it was cut out of), kept so that a check
    // can read it again; none while there are no lines.
    std::optional<PageImage> pagePhoto() const;
    // The card the search found and read on the very still `pagePhoto` was
    // made from, its box normalised to that still: the photograph is the
    // still scaled whole, so the box stands where it does on the
    // photograph. None when the search read no card there, or when the
    // page photograph was cut out of the still (its fractions are of
    // another image).
    std::optional<ScannedCard> pageCard() const;

signals:
    void phaseChanged();
    void proposalChanged();
    void readingChanged();
    void steadyForChanged();
    void permissionDeniedChanged();
    void cameraTroubleChanged();
    void lastFrameChanged();
    void heldChanged();
    void pageChanged();
    void readingPageChanged();
    void configuredChanged();
    void cameraNameChanged();
    void captureSerialChanged();
    void pageSerialChanged();
    void burstChanged();
    void saidChanged();
    void camerasChanged();
    void selectedCameraIDChanged();
    // A new frame arrived for the preview.
    void frameChanged();

private:
    struct Inbox;

    void dispatch(const ScannerMachine::Event& event);
    void publish(const State& before);
    void execute(const ScannerMachine::Command& command);
    void takeFrame();
    void configure(const ScannerMachine::Configure& command);
    // The source's list of cameras changed.
    void camerasReplaced();
    void switchCamera(const std::string& id);
    void decode(const ScannerMachine::Decode& command);
    // Keeps the photograph of a page read, the latest one only.
    void keepPagePhoto(std::int64_t serial, PageImage photo);
    // Keeps the card a search read on its still, the latest search only.
    void keepCard(const ScannerMachine::Decoded& done);
    // Runs `deliver` on the main thread, counting it as work under way until then.
    void post(std::function<void()> deliver);

    std::unique_ptr<FrameSource> m_source;
    std::shared_ptr<Defaults> m_defaults;
    PageReading m_reader;
    CodeLineReading m_codeLineReader;
    State m_state;
    PageImage m_pagePhoto;
    std::int64_t m_pagePhotoSerial = -1;
    std::optional<ScannedCard> m_card;
    std::int64_t m_cardSerial = -1;
    std::shared_ptr<Inbox> m_inbox;
    std::shared_ptr<ScanImaging::Reducer> m_reducer;
    ScanFrame m_latestFrame;
    const ScanFrame* m_currentFrame = nullptr;
    bool m_framesBusy = false;
    std::shared_ptr<std::atomic<int>> m_pending;
    std::optional<std::uint32_t> m_searchBudget;
    QThreadPool m_frames;
    QThreadPool m_decodes;
};

} // namespace velmora::app
