#pragma once

#include <QPlainTextEdit>

namespace velmora::app {

// Where the person types seven words: several lines that grow downwards, in
// the light serif, no autocorrection, kept out of input history. The field is
// as tall as its lines wrapped at its width (two at the least), so every
// word typed stays in sight and nothing scrolls.
class WordsField : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit WordsField(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // A scroll area asks for room for its scroll bars; this field has none.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void recolour();
};

} // namespace velmora::app
