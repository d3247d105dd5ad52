/*
 * Turns camera frames, user actions and background results into events for a state machine, and
 * carries out the commands the machine answers with. Frames reach the main thread through a
 * one-slot inbox, and takeFrame feeds them to dispatch, which swaps in the new state, signals what
 * changed and then executes the commands. Stills, card location, decoding and page reading run on
 * workers that never touch the state, since their results come back as queued calls ending in
 * dispatch. A shared counter follows all that work, and serial numbers keep a card and a page
 * photo from different captures apart.
 */
#include "Velmora/Scanner/ScannerModel.h"

#include "Velmora/Frame/WorkPool.h"
#include "Velmora/Scanner/FrameImage.h"
#include "VelmoraVault/Scanner/ScanHeld.h"
#include "VelmoraVault/Platform/Defaults.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <cmath>
#include <mutex>

namespace velmora::app {

namespace M = ScannerMachine;

// The latest frame handed in by the source and not yet taken on the main
// thread: a newer frame replaces it, so frames never queue up.
struct ScannerModel::Inbox {
    std::mutex lock;
    bool alive = true;
    // True while a takeFrame call is queued. If three frames arrive before the main thread runs,
    // one call is posted, the pending count rises by one, and takeFrame finds only the third
    // frame.
    bool posted = false;
    std::optional<ScanFrame> frame;
};

// A null `defaults` falls back to the standard store and an empty `reader` to one that yields no
// lines, so neither needs checking later.
ScannerModel::ScannerModel(std::unique_ptr<FrameSource> source, std::shared_ptr<Defaults> defaults,
                           PageReading reader, QObject* parent)
    : QObject(parent),
      m_source(std::move(source)),
      m_defaults(defaults ? std::move(defaults) : Defaults::standard()),
      m_reader(reader ? std::move(reader) : PageReading(pageWithoutLines)),
      m_inbox(std::make_shared<Inbox>()),
      m_reducer(std::make_shared<ScanImaging::Reducer>()),
      m_pending(std::make_shared<std::atomic<int>>(0))
{
    // One thread per pool keeps jobs in the order they were started, and means the shared reducer
    // is used by one locate job at a time.
    m_frames.setMaxThreadCount(1);
    m_decodes.setMaxThreadCount(1);
    std::weak_ptr<Inbox> weakInbox = m_inbox;
    auto pending = m_pending;
    // Written to be called from the source's own thread: it touches only the inbox and the
    // counter, both under or behind the lock, and leaves the rest to takeFrame on the model's
    // thread.
    m_source->setFrameHandler([this, weakInbox, pending](ScanFrame frame) {
        const auto inbox = weakInbox.lock();
        if (!inbox) return;
        std::lock_guard<std::mutex> hold(inbox->lock);
        if (!inbox->alive) return;
        inbox->frame = std::move(frame);
        if (inbox->posted) return;
        inbox->posted = true;
        ++*pending;
        // Posted under the lock: the destructor cannot finish in between.
        QMetaObject::invokeMethod(this, [this] { takeFrame(); }, Qt::QueuedConnection);
    });
    // Unlike the frame handler, these two reach the unlocked state directly, so the source has to
    // call them on the model's thread.
    m_source->setCamerasHandler([this] { camerasReplaced(); });
    m_source->setFailureHandler([this] { dispatch(M::CameraFailed{}); });
}

ScannerModel::~ScannerModel()
{
    {
        // Taking the lock waits out a frame handler already past its check; later ones see `alive`
        // false and post nothing to the dying object.
        std::lock_guard<std::mutex> hold(m_inbox->lock);
        m_inbox->alive = false;
    }
    m_source->setFrameHandler(nullptr);
    m_source->setCamerasHandler(nullptr);
    m_source->setFailureHandler(nullptr);
    m_source->stop();
    // Jobs in these two pools use `this`, so they must end before the members go. Page readings
    // run elsewhere and are not waited for; they hold only copies and a guarded pointer.
    m_frames.waitForDone();
    m_decodes.waitForDone();
}

void ScannerModel::start()
{
    dispatch(M::Start{m_source->authorization()});
}

void ScannerModel::stop()
{
    // Stops the source without sending an event, so the machine's state, including a held still,
    // stays as it was.
    if (m_source->running()) m_source->stop();
}

void ScannerModel::select(const std::string& cameraID)
{
    dispatch(M::Select{cameraID});
}

void ScannerModel::reset()
{
    dispatch(M::Reset{});
}

void ScannerModel::capture(const std::string& trigger)
{
    dispatch(M::Capture{trigger, m_source->now()});
}

void ScannerModel::wake()
{
    dispatch(M::Tick{m_source->now()});
}

bool ScannerModel::busy() const
{
    // The count rises before work is handed over and falls on the main thread when its result is
    // delivered, so a finished job whose result is still queued counts as busy.
    return m_pending->load() > 0;
}

QImage ScannerModel::heldImage() const
{
    if (!m_state.held) return {};
    const M::Bitmap& image = m_state.held->image;
    return sharedImage(image.bytes, image.width, image.height, image.rowBytes(), QImage::Format_RGBX8888);
}

QImage ScannerModel::latestFrame() const
{
    // Blue, green, red, alpha bytes are one 0xAARRGGBB word on this
    // little-endian machine; the fourth byte is not drawn.
    const ScanFrame& f = m_latestFrame;
    return sharedImage(f.bgra, f.width, f.height, f.rowBytes, QImage::Format_RGB32);
}

void ScannerModel::keepPagePhoto(std::int64_t serial, PageImage photo)
{
    // The machine takes no reading older than the one it holds.
    if (serial < m_pagePhotoSerial) return;
    // A photo with the same serial replaces the kept one; with serial 5 kept, 4 is dropped while 5
    // and 6 are taken.
    m_pagePhotoSerial = serial;
    m_pagePhoto = std::move(photo);
}

void ScannerModel::keepCard(const M::Decoded& done)
{
    if (done.serial < m_cardSerial) return;
    m_cardSerial = done.serial;
    // Cleared before the status is looked at, so a newer decode that found nothing also removes
    // the card of the one before.
    m_card.reset();
    if (done.result.status != 0) return;
    if (const auto box = ScanHeld::cardRect(done.result.cropX, done.result.cropY, done.result.cropWidth,
                                            done.result.cropHeight, done.stillWidth, done.stillHeight))
        m_card = ScannedCard{box->x, box->y, box->width, box->height, M::locatorText(done.result.locator)};
}

std::optional<ScannedCard> ScannerModel::pageCard() const
{
    const std::optional<PageImage> photo = pagePhoto();
    // The card's box is measured in the whole still, so it is given only for a photo that was not
    // cut out of a larger one. The serials differ while only one of search and page reading has
    // been delivered, and then there is no card yet.
    if (!photo || photo->cutFrom || m_cardSerial != m_pagePhotoSerial) return std::nullopt;
    return m_card;
}

std::optional<PageImage> ScannerModel::pagePhoto() const
{
    // The photo is kept just before its reading is dispatched. Comparing serials means that a
    // reading the machine did not take up leaves no photo showing beside another page's lines.
    if (!m_state.page || m_state.pageSerial != m_pagePhotoSerial ||
        !ScanImaging::Bitmap{m_pagePhoto.width, m_pagePhoto.height, m_pagePhoto.bgra}.valid())
        return std::nullopt;
    return m_pagePhoto;
}

void ScannerModel::dispatch(const M::Event& event)
{
    // `next` is local, so a command that dispatches again, as configuring does, runs a whole
    // nested step without disturbing this list; the remaining commands follow after it.
    M::Step next = M::step(m_state, event);
    const State before = std::exchange(m_state, std::move(next.state));
    publish(before);
    for (const M::Command& command : next.commands) execute(command);
}

void ScannerModel::publish(const State& b)
{
    // The new state is already complete here, so a slot for one signal can read the other fields
    // too, and it runs before any of the step's commands.
    const State& s = m_state;
    if (s.phase != b.phase) emit phaseChanged();
    if (s.proposal != b.proposal) emit proposalChanged();
    if (s.reading != b.reading) emit readingChanged();
    if (s.steadyFor != b.steadyFor) emit steadyForChanged();
    if (s.permissionDenied != b.permissionDenied) emit permissionDeniedChanged();
    if (s.cameraTrouble != b.cameraTrouble) emit cameraTroubleChanged();
    if (s.lastFrame != b.lastFrame) emit lastFrameChanged();
    if (s.held != b.held) emit heldChanged();
    if (s.page != b.page) emit pageChanged();
    if (s.readingPage != b.readingPage) emit readingPageChanged();
    if (s.configured != b.configured) emit configuredChanged();
    if (s.cameraName != b.cameraName) emit cameraNameChanged();
    if (s.captureSerial != b.captureSerial) emit captureSerialChanged();
    if (s.pageSerial != b.pageSerial) emit pageSerialChanged();
    if (s.burst != b.burst) emit burstChanged();
    if (s.said != b.said) emit saidChanged();
    if (s.cameras != b.cameras) emit camerasChanged();
    if (s.selectedCameraID != b.selectedCameraID) emit selectedCameraIDChanged();
}

void ScannerModel::post(std::function<void()> deliver)
{
    // The caller must have raised the pending count once for each call, because delivery lowers
    // it. The call is bound to this object, so Qt discards it if the model is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, deliver = std::move(deliver)] {
            --*m_pending;
            deliver();
        },
        Qt::QueuedConnection);
}

void ScannerModel::execute(const M::Command& command)
{
    if (std::holds_alternative<M::RequestAccess>(command)) {
        // The answer may come after the model is gone, so the callback holds a guarded pointer
        // instead of `this`.
        QPointer<ScannerModel> self(this);
        m_source->requestAccess([self](bool granted) {
            if (self) self->dispatch(M::AccessAnswer{granted});
        });
    } else if (const auto* c = std::get_if<M::Configure>(&command)) {
        configure(*c);
    } else if (std::holds_alternative<M::StartCamera>(command)) {
        if (!m_source->running()) m_source->start();
    } else if (const auto* c = std::get_if<M::SwitchCamera>(&command)) {
        switchCamera(c->id);
    } else if (const auto* c = std::get_if<M::StoreCamera>(&command)) {
        // Stored under the key that configure reads back when it chooses a camera.
        m_defaults->set(cameraKey, c->id);
    } else if (const auto* c = std::get_if<M::TakeStill>(&command)) {
        // A current frame exists only while takeFrame is dispatching, so a still asked for at
        // another moment is skipped. The job gets its own copy because the pointer leads to a
        // local there.
        if (!m_currentFrame) return;
        m_framesBusy = true;
        ++*m_pending;
        m_frames.start([this, frame = *m_currentFrame, request = c->request] {
            M::StillTaken taken{frame.time, request, ScanImaging::stillCopy(frame)};
            post([this, taken = std::move(taken)] {
                m_framesBusy = false;
                dispatch(taken);
            });
        });
    } else if (std::holds_alternative<M::Locate>(command)) {
        if (!m_currentFrame) return;
        m_framesBusy = true;
        ++*m_pending;
        m_frames.start([this, frame = *m_currentFrame, reducer = m_reducer] {
            M::Located located{frame.time, frame.width, frame.height, ScanImaging::locate(*reducer, frame)};
            post([this, located] {
                m_framesBusy = false;
                dispatch(located);
            });
        });
    } else if (const auto* c = std::get_if<M::Decode>(&command)) {
        decode(*c);
    } else if (const auto* c = std::get_if<M::WakeAt>(&command)) {
        const double seconds = std::max(0.0, c->time - m_source->now());
        // Rounded up with a millisecond added, so the conversion to whole milliseconds never
        // shortens the wait: 0.0123 s becomes 14 ms, and a time already past becomes 1 ms.
        QTimer::singleShot(static_cast<int>(std::ceil(seconds * 1000.0)) + 1, this, [this] { wake(); });
    }
}

void ScannerModel::takeFrame()
{
    ScanFrame frame;
    {
        std::lock_guard<std::mutex> hold(m_inbox->lock);
        // Cleared under the same lock that takes the frame, so the next frame to arrive queues a
        // new call.
        m_inbox->posted = false;
        --*m_pending;
        if (!m_inbox->frame) return;
        frame = std::move(*m_inbox->frame);
        m_inbox->frame.reset();
    }
    // Kept and announced before the busy check, so the live picture goes on moving while a still
    // or a locate job runs.
    m_latestFrame = frame;
    emit frameChanged();
    // While the frames worker is busy, frames are dropped rather than queued.
    if (m_framesBusy) return;
    m_currentFrame = &frame;
    dispatch(M::Frame{frame.time, frame.bgra != nullptr});
    m_currentFrame = nullptr;
}

void ScannerModel::configure(const M::Configure& command)
{
    const std::vector<FrameSource::Camera> cameras = m_source->cameras();
    M::Configured configured;
    // The machine is told of every camera, even the one passed over below.
    for (const auto& c : cameras) configured.cameras.push_back(M::Camera{c.id, c.name});
    // A camera that just failed to open is tried again only when it is the
    // only one left.
    std::vector<FrameSource::Camera> candidates;
    for (const auto& c : cameras) {
        if (c.id != command.passOver) candidates.push_back(c);
    }
    // With cameras A and B and A passed over, only B is a candidate; with A alone the list would
    // be empty, so A is tried again.
    if (candidates.empty()) candidates = cameras;
    const auto chosen = M::chooseCamera(candidates, m_defaults->string(cameraKey), m_source->defaultCamera());
    if (!chosen) {
        configured.outcome = M::Configured::Outcome::noCamera;
    } else {
        configured.camera = *chosen;
        switch (m_source->open(chosen->id)) {
        case FrameSource::Opening::noInput: configured.outcome = M::Configured::Outcome::noInput; break;
        case FrameSource::Opening::refused: configured.outcome = M::Configured::Outcome::inputRefused; break;
        case FrameSource::Opening::opened: {
            configured.outcome = M::Configured::Outcome::opened;
            std::tie(configured.frameWidth, configured.frameHeight) = m_source->frameSize();
            break;
        }
        }
    }
    dispatch(configured);
}

void ScannerModel::camerasReplaced()
{
    M::CamerasChanged changed;
    for (const auto& c : m_source->cameras()) changed.cameras.push_back(M::Camera{c.id, c.name});
    dispatch(changed);
}

void ScannerModel::switchCamera(const std::string& id)
{
    const std::vector<FrameSource::Camera> cameras = m_source->cameras();
    const auto it = std::find_if(cameras.begin(), cameras.end(), [&](const auto& c) { return c.id == id; });
    // An id no longer in the list, or a camera without input, leaves the outcome at its initial
    // value, and the event is still dispatched so the machine gets an answer.
    M::Switched switched;
    if (it != cameras.end()) {
        switched.camera = M::Camera{it->id, it->name};
        switch (m_source->open(id)) {
        case FrameSource::Opening::noInput: break;
        case FrameSource::Opening::refused: switched.outcome = M::Switched::Outcome::inputRefused; break;
        case FrameSource::Opening::opened: {
            switched.outcome = M::Switched::Outcome::opened;
            std::tie(switched.frameWidth, switched.frameHeight) = m_source->frameSize();
            break;
        }
        }
    }
    dispatch(switched);
}

void ScannerModel::decode(const M::Decode& given)
{
    ++*m_pending;
    QPointer<ScannerModel> self(this);
    // Copied because the job outlives the step whose command list holds the original.
    M::Decode command = given;
    if (m_searchBudget) command.budgetMillis = *m_searchBudget;
    m_decodes.start([this, self, command, reader = m_reader, codeLineReader = m_codeLineReader, pending = m_pending] {
        // The card's box in the still, once the search found one.
        std::optional<ScanRect> card;
        auto emitEvent = [this, &card](M::Event event) {
            if (const auto* done = std::get_if<M::Decoded>(&event); done && done->result.status == 0)
                card = ScanHeld::cardRect(done->result.cropX, done->result.cropY, done->result.cropWidth,
                                          done->result.cropHeight, done->stillWidth, done->stillHeight);
            ++*m_pending;
            post([this, event = std::move(event)]() mutable {
                if (auto* done = std::get_if<M::Decoded>(&event)) {
                    // Stamped on delivery, so the time is when the machine receives the result and
                    // not when the worker finished.
                    done->now = m_source->now();
                    // Must come before dispatch, so slots run by the new state already find the
                    // card for this serial.
                    keepCard(*done);
                }
                dispatch(event);
            });
        };
        auto startReading = [self, reader, codeLineReader, pending](std::int64_t serial, M::Bitmap photo,
                                                                   std::optional<ScanRect> card) {
            ++*pending;
            // This job may outlive the model, so it captures copies, the shared counter and a
            // guarded pointer that is tested only back on the main thread.
            pageWorker().start([self, reader, codeLineReader, pending, serial, photo = std::move(photo), card] {
                // The page is read, and its lines later shown, as the sheet
                // alone: not the desk it lay on.
                const PageImage page = pageOnly(photo);
                M::PageRead read{serial, {}};
                if (card && codeLineReader) {
                    // The line under the card is cut from the still the card
                    // was found on, where its box stands.
                    read.lines = codeLineReader(photo, *card);
                    read.codeLineOnly = holdsCodeUnderCard(read.lines, *card);
                }
                // The whole sheet is read only when the line under the card was not looked for or
                // did not hold a code.
                if (!read.codeLineOnly) read.lines = reader(M::Bitmap{page.width, page.height, page.bgra});
                QMetaObject::invokeMethod(
                    qApp,
                    [self, pending, read = std::move(read), page] {
                        --*pending;
                        if (!self) return;
                        self->keepPagePhoto(read.serial, page);
                        self->dispatch(read);
                    },
                    Qt::QueuedConnection);
            });
        };
        // With a reader of the code line the page waits for the search, which
        // says where the card, and so the line, stands; else it is read
        // beside the search.
        std::optional<std::pair<std::int64_t, M::Bitmap>> waiting;
        auto readPage = [&](std::int64_t serial, M::Bitmap page) {
            if (codeLineReader) waiting.emplace(serial, std::move(page));
            else startReading(serial, std::move(page), std::nullopt);
        };
        // Runs to its end on this thread, calling both callbacks on the way, so `card` and
        // `waiting` are settled when it returns.
        M::runDecode(command, emitEvent, readPage);
        if (waiting) startReading(waiting->first, std::move(waiting->second), card);
        // Gives back the count taken for the decode itself. A page reading has raised its own
        // count by now, so busy() does not drop in between.
        post([] {});
    });
}

} // namespace velmora::app
