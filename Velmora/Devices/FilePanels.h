#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace velmora::app {

// The save and open panels a screen hangs on itself. Each answers once, with
// the chosen file's path, or none when the person cancels. Tests answer
// them in advance.
class FilePanels {
public:
    using Done = std::function<void(std::optional<QString>)>;
    virtual ~FilePanels() = default;
    // Where to save a file, offered under `name`.
    virtual void save(QWidget* parent, const QString& name, Done done) = 0;
    // One existing file of any kind.
    virtual void open(QWidget* parent, Done done) = 0;
    // The desktop's file dialogs.
    static FilePanels& system();
};

} // namespace velmora::app
