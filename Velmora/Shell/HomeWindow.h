#pragma once

#include <QMainWindow>

namespace velmora::app {

class Screen;

// The one main window. For now it shows the example mark, its scan card and
// what the start-up checks found; the identity and its screens join it as
// they are built.
class HomeWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit HomeWindow(QWidget* parent = nullptr);
    Screen* screen() const { return m_screen; }

    static constexpr int defaultWidth = 980;
    static constexpr int defaultHeight = 820;

private:
    Screen* m_screen;
};

} // namespace velmora::app
