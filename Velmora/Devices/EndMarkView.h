#pragma once

#include "VelmoraVault/Portable/DevicesWords.h"

#include <QString>
#include <QWidget>

#include <vector>

class QLineEdit;

namespace velmora::app {

class DevicesModel;
class GoButton;
class Outcome;
class Screen;

// True when the typed text, without blanks and tabs at either end and
// lower-cased, is exactly "end my mark".
bool confirmsEndMyMark(const QString& typed);

// What ending does, folded under the sheet's lede.
std::vector<DevicesWords::Line> endMarkLines();

// Ends the mark on every device, once the person has typed "end my mark";
// then says it has ended. Ending cannot be undone. Main thread only.
class EndMarkView : public QWidget {
    Q_OBJECT
public:
    // `model` must outlive the sheet.
    explicit EndMarkView(DevicesModel& model, QWidget* parent = nullptr);

    bool ended() const { return m_ended; }
    QLineEdit* field() const { return m_field; }
    Screen* screen() const { return m_screen; }

signals:
    void closeRequested();

private:
    void refresh();
    void end();

    DevicesModel* m_model;
    bool m_ended = false;
    Screen* m_screen;
    QWidget* m_asking;
    QWidget* m_done;
    QLineEdit* m_field;
    GoButton* m_end;
    Outcome* m_outcome;
};

} // namespace velmora::app
