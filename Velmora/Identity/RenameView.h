#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;

namespace velmora::app {

class GoButton;
class IdentityModel;
class Screen;

// The title of the rename sheet's button for the text typed: removal when
// nothing but spaces and tabs was typed.
QString renameButtonTitle(const QString& text);

// The sheet in which the person sets, changes or removes the public name
// beside their mark. The identity model checks, signs and sends the name;
// the sheet shows its answer and closes after a success.
class RenameView : public QWidget {
    Q_OBJECT
public:
    RenameView(IdentityModel& model, std::function<void()> dismiss, QWidget* parent = nullptr);

    QString text() const;
    const std::optional<QString>& problem() const { return m_problem; }
    bool busy() const { return m_busy; }
    // "nameField", "saveButton".
    QLineEdit* field() const { return m_field; }
    GoButton* saveButton() const { return m_save; }

    void save();

signals:
    void busyChanged();

private:
    void rebuild();

    IdentityModel* m_model;
    std::function<void()> m_dismiss;
    std::optional<QString> m_problem;
    bool m_busy = false;
    Screen* m_screen = nullptr;
    QLineEdit* m_field = nullptr;
    GoButton* m_save = nullptr;
    QWidget* m_now = nullptr;
    QWidget* m_said = nullptr;
    QWidget* m_saidSlot = nullptr;
};

} // namespace velmora::app
