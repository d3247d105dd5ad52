#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace velmora::app {

class Why;

namespace TypeCode {

inline const QString problemSentence = QStringLiteral("A document code is sixteen characters: 0 to 9 and a to f.");

// The sixteen lower-case digits of a typed code: hexadecimal digits in any
// case with only spaces and hyphens between them. None for anything else.
std::optional<QString> accepted(const QString& typed);

} // namespace TypeCode

// The small sheet in which the person types the document code printed under
// somebody's mark when the camera did not read it. An accepted code closes
// the sheet (`closeRequested()`) and then goes to `go`; a rejected one stays
// with the one sentence that says what a code is.
class TypeCodeView : public QWidget {
    Q_OBJECT
public:
    explicit TypeCodeView(std::function<void(const QString&)> go, QWidget* parent = nullptr);

    const std::optional<QString>& problem() const { return m_problem; }
    QLineEdit* field() const { return m_field; }
    void check();

signals:
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(const QString&)> m_go;
    std::optional<QString> m_problem;
    QLineEdit* m_field = nullptr;
    Why* m_problemText = nullptr;
    bool m_gone = false;
};

} // namespace velmora::app
