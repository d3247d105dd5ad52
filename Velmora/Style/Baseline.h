#pragma once

#include <QtCore/qnamespace.h>
#include <vector>

class QHBoxLayout;
class QVBoxLayout;
class QWidget;

namespace velmora::app {

// A widget that stands on a text baseline says how far below its top the
// first one lies.
class HasBaseline {
public:
    virtual qreal firstBaseline() const = 0;

protected:
    ~HasBaseline() = default;
};

// The first text baseline of a widget, from its top: its own when it has
// one; otherwise its bottom edge, so that a picture stands on the line.
qreal firstBaselineOf(const QWidget* widget);

// Adds widgets to a horizontal row so that their first baselines lie on one
// line: each is lowered by how far its baseline lies above the lowest one.
// Spacing and flexible space go into the row itself, between the additions.
class BaselineRow {
public:
    explicit BaselineRow(QHBoxLayout* row) : m_row(row) {}

    void addWidget(QWidget* widget, int stretch = 0, Qt::Alignment alignment = {});
    // The common baseline, from the row's top.
    qreal baseline() const { return m_line; }

private:
    struct Item {
        QVBoxLayout* box;
        qreal baseline;
    };
    QHBoxLayout* m_row;
    std::vector<Item> m_items;
    qreal m_line = 0;
};

} // namespace velmora::app
