// An object held by letGoSoon when the application ends, before the next turn
// of its event loop: the application ends, the object with it. Its child has
// an event pending, posted after the hold, so the child asks Qt to remove that event as it goes;
// were the object let go inside Qt's own clearing of pending events, that
// would wait for ever on the lock the clearing holds. ctest's time limit
// fails the hang; the program fails when the object outlives the application.
#include "Velmora/Frame/AfterWork.h"

#include <QCoreApplication>
#include <QEvent>

#include <cstdio>
#include <memory>

namespace {

bool gone = false;

class Held final : public QObject {
public:
    Held() : m_child(new QObject(this)) {}
    ~Held() override { gone = true; }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    // An event for the child, behind every event already pending.
    void stir() { QCoreApplication::postEvent(m_child, new QEvent(QEvent::User)); }

private:
    QObject* m_child;
};

} // namespace

int main(int argc, char** argv)
{
    {
        QCoreApplication app(argc, argv);
        auto held = std::make_shared<Held>();
        Held& it = *held;
        velmora::app::letGoSoon(std::move(held));
        it.stir();
    }
    if (!gone) {
        std::fputs("The held object outlived the application.\n", stderr);
        return 1;
    }
    return 0;
}
