#pragma once

#include "Velmora/Artefacts/ScanCard.h"

#include <QColor>
#include <QWidget>

namespace velmora::app {

class LocatorText;
class Screen;
class TinyButton;

// This Mac's screen as a card a phone can read: the scan card large, light
// on a dark field whatever the desktop's appearance, the mark number under
// it and one instruction.
class PresentView : public QWidget {
    Q_OBJECT
public:
    // Fixed for the process, whatever the appearance.
    static QColor cardInk() { return QColor(143, 227, 208); }
    static QColor cardField() { return QColor(6, 8, 7); }

    PresentView(ScanCard card, QString locator, QWidget* parent = nullptr);

    Screen* screen() const { return m_screen; }
    ScanCardView* cardView() const { return m_card; }
    LocatorText* locatorText() const { return m_locator; }
    TinyButton* closeButton() const { return m_close; }

signals:
    // "Close" was pressed.
    void closeRequested();

private:
    Screen* m_screen;
    ScanCardView* m_card;
    LocatorText* m_locator;
    TinyButton* m_close;
};

} // namespace velmora::app
