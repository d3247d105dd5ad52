#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace velmora::app {

class FilePanels;
class WordsField;

// Collects what recovering with a kit would need, the kit file and its seven
// words, and says that recovering comes later: nothing is opened, tested,
// sent or stored.
class RecoverView : public QWidget {
    Q_OBJECT
public:
    explicit RecoverView(FilePanels& panels, QWidget* parent = nullptr);

    const std::optional<QString>& chosen() const { return m_chosen; }
    // The typing field once a file is chosen; none before.
    WordsField* field() const { return m_field; }

signals:
    void closeRequested();

private:
    void redraw();
    void choose();

    FilePanels* m_panels;
    std::optional<QString> m_chosen;
    QWidget* m_content = nullptr;
    WordsField* m_field = nullptr;
    class Screen* m_screen;
};

} // namespace velmora::app
