#pragma once

// What the pairing screens' tests share: finding, reading and pressing parts
// of a screen by object name, and a sleeper that records each wait with what
// had been asked before it, and optionally moves a clock on.

#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Style/TextBlocks.h"
#include "VelmoraVault/Directory/Sleeper.h"
#include "VelmoraVault/Support/Date.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::app::test {

// The widget named `name` as the screen stands now (content replaced a moment
// ago is gone).
template <class T = QWidget> T* current(QWidget* root, const char* name)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return root->findChild<T*>(QString::fromLatin1(name));
}

inline QString headline(QWidget* root, const char* name = "lede")
{
    auto* lede = current<Lede>(root, name);
    return lede ? lede->heading()->text() : QString();
}

inline QString sentence(QWidget* root, const char* name = "lede")
{
    auto* lede = current<Lede>(root, name);
    return lede && lede->sentence() ? lede->sentence()->text() : QString();
}

inline bool enabled(QWidget* root, const char* name)
{
    auto* button = current<QAbstractButton>(root, name);
    return button && button->isEnabled();
}

inline void click(QWidget* root, const char* name)
{
    auto* button = current<QAbstractButton>(root, name);
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isEnabled()) << name;
    button->click();
}

// The failure shown under the screen, empty when none.
inline QString problemOf(QWidget* root)
{
    auto* said = current<Said>(root, "outcomeProblem");
    return said ? said->headline()->text() : QString();
}

class PacedSleeper final : public Sleeper {
public:
    // `asked` tells how many calls the follow had made when a wait began;
    // `clock`, when given, moves on by each wait.
    explicit PacedSleeper(std::function<int()> asked = {}, FixedClock* clock = nullptr)
        : m_asked(std::move(asked)), m_clock(clock)
    {
    }

    struct Wait {
        double seconds;
        int askedBefore;
        bool operator==(const Wait&) const = default;
    };

    bool sleep(double seconds, std::stop_token stop) override
    {
        if (stop.stop_requested()) return false;
        {
            std::lock_guard guard(m_lock);
            m_waits.push_back({seconds, m_asked ? m_asked() : 0});
        }
        // A short real pause lets the other side act between two asks.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        if (m_clock && seconds > 0) {
            std::lock_guard guard(m_lock);
            m_clock->advance(seconds);
        }
        return !stop.stop_requested();
    }

    std::vector<Wait> waits() const
    {
        std::lock_guard guard(m_lock);
        return m_waits;
    }

private:
    std::function<int()> m_asked;
    FixedClock* m_clock;
    mutable std::mutex m_lock;
    std::vector<Wait> m_waits;
};

} // namespace velmora::app::test
