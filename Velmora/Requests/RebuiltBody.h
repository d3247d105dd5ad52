#pragma once

#include <QString>

#include <functional>

class QObject;
class QVBoxLayout;
class QWidget;

namespace velmora::app {

// A screen that redraws its body from its model. A rebuild asked for while
// one is already due runs once, on the next turn of the event loop, so that
// a press that changes the model never deletes its own button while the
// press is being handled.
class DeferredRebuild {
public:
    DeferredRebuild(QObject* owner, std::function<void()> rebuild);
    void schedule();
    // Called at the start of every rebuild, scheduled or not.
    void started() { m_pending = false; }

private:
    QObject* m_owner;
    std::function<void()> m_rebuild;
    bool m_pending = false;
};

// Takes the old body out of its layout at once (it is deleted on the next
// turn) and makes a fresh one, named, holding a column with no margins and
// no spacing, which is returned.
QVBoxLayout* freshBody(QWidget*& body, const QString& name);

} // namespace velmora::app
