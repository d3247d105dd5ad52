#include "Velmora/Frame/AfterWork.h"

#include <QCoreApplication>
#include <QTimer>

#include <vector>

namespace velmora::app {

namespace {

// The owner's child that, as the owner goes, asks the owner's work to stop
// and closes its hand-backs. One per owner, made when first needed.
class OwnerGoing final : public QObject {
public:
    explicit OwnerGoing(QObject* owner) : QObject(owner), m_box(std::make_shared<HandBack::Box>())
    {
        m_box->owner = owner;
    }
    ~OwnerGoing() override
    {
        m_stop.request_stop();
        std::lock_guard guard(m_box->lock);
        m_box->owner = nullptr;
    }
    OwnerGoing(const OwnerGoing&) = delete;
    OwnerGoing& operator=(const OwnerGoing&) = delete;

    std::stop_token token() const { return m_stop.get_token(); }
    const std::shared_ptr<HandBack::Box>& box() const { return m_box; }

    static OwnerGoing& of(QObject* owner)
    {
        for (QObject* child : owner->children()) {
            if (auto* going = dynamic_cast<OwnerGoing*>(child)) return *going;
        }
        return *new OwnerGoing(owner);
    }

private:
    std::stop_source m_stop;
    std::shared_ptr<HandBack::Box> m_box;
};

// The holds letGoSoon keeps until the next turn of the event loop, all on
// the application's thread.
std::vector<std::shared_ptr<QObject>>& heldUntilSoon()
{
    static std::vector<std::shared_ptr<QObject>> held;
    return held;
}

void letGoOfHolds()
{
    std::vector<std::shared_ptr<QObject>> going;
    going.swap(heldUntilSoon());
    qRemovePostRoutine(&letGoOfHolds);
}

} // namespace

void letGoSoon(std::shared_ptr<QObject> held)
{
    if (!held) return;
    std::vector<std::shared_ptr<QObject>>& holds = heldUntilSoon();
    if (holds.empty()) {
        // The timer's call holds nothing, so Qt may drop it with its pending
        // events at the end; the post routine runs before that.
        qAddPostRoutine(&letGoOfHolds);
        QTimer::singleShot(0, &letGoOfHolds);
    }
    holds.push_back(std::move(held));
}

std::stop_token stopWithOwner(QObject* owner) { return OwnerGoing::of(owner).token(); }

HandBack::HandBack(QObject* owner) : m_box(OwnerGoing::of(owner).box()) {}

} // namespace velmora::app
