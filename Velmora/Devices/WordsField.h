#pragma once

#include <QPlainTextEdit>

namespace velmora::app {

// Where the person types seven words: several lines that grow downwards, in
// the light serif, no autocorrection, kept out of input history.
class WordsField : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit WordsField(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void recolour();
};

} // namespace velmora::app
