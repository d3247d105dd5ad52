#pragma once

// What the pairing screens share: swapping the content of a step, and the
// background follow that asks the portable identity every 2 seconds while a
// code or an admission is under way.

#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QWidget;

namespace velmora {
class Sleeper;
}

namespace velmora::app {

// Puts `fresh` where `shown` stands in its parent's layout (at the end of
// `owner`'s layout while nothing is shown), lets the old content go once the
// events under way are delivered, and makes `fresh` the one shown.
void swapIn(QWidget* owner, QWidget*& shown, QWidget* fresh);

// The size the join words are shown at, as large as the ledes.
inline constexpr qreal joinWordsSize = 26;

// The waits of the pairing follows: the real clock, shared by every screen.
std::shared_ptr<Sleeper> realSleeper();

// One follow of the portable identity on a thread of its own, so that its
// blocking calls and waits never hold up the window. Starting a follow stops
// the one before; the owner's destruction stops the last. A follow hands its
// answers to the main thread with deliver(), which drops every answer that
// arrives once its follow was stopped: an answer about an old code never
// reaches a screen that shows a new one.
class PairingFollow {
public:
    // What runs on the follow's thread.
    using Work = std::function<void(std::stop_token)>;

    PairingFollow() = default;
    ~PairingFollow();
    PairingFollow(const PairingFollow&) = delete;
    PairingFollow& operator=(const PairingFollow&) = delete;

    // Whatever `work` reaches (the identity, the sleeper) must outlive it.
    void start(Work work);
    void stop();
    // The last follow started has not returned yet.
    bool running() const;

    // Runs `apply` on the main thread unless the follow of `stop` was
    // stopped by then or `guard`'s object is gone. Safe from any thread; the
    // guard must have been made on the main thread.
    static void deliver(const QPointer<QObject>& guard, std::stop_token stop, std::function<void()> apply);

private:
    std::shared_ptr<std::stop_source> m_stop;
    std::shared_ptr<std::atomic<bool>> m_running;
};

} // namespace velmora::app
