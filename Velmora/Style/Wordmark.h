#pragma once

#include "Velmora/Style/Baseline.h"
#include "Velmora/Style/MarkShape.h"
#include "Velmora/Style/Palette.h"

#include <QWidget>
#include <optional>

namespace velmora::app {

// The product's logotype in markInk, sized from one number: 677 k wide and
// 203.48 k high with its baseline 148.98 k below its top, k = size x scale
// / 200.
class Wordmark : public QWidget, public HasBaseline {
    Q_OBJECT
public:
    explicit Wordmark(qreal size, qreal scale = 1.0, QWidget* parent = nullptr);

    static QSizeF frameFor(qreal size, qreal scale = 1.0);
    static qreal baselineFor(qreal size, qreal scale = 1.0);
    // The logotype's outline filling a frame of the given size.
    static QPainterPath artwork(const QSizeF& frame);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    qreal firstBaseline() const override { return baselineFor(m_size, m_scale); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_size;
    qreal m_scale;
};

// A mark above the wordmark, with an optional quiet caption, in fixed
// proportions of one size.
class Lockup : public QWidget {
    Q_OBJECT
public:
    struct Metrics {
        qreal markWidth;
        qreal markHeight;
        qreal gap;
        qreal lineWidth;
    };
    // c = size x scale; the mark is 6.61 c wide and as high as its aspect
    // makes it; the gap is max(0.12 c, 0.3821 c - mark height); the line is
    // never thinner than 1 point.
    static Metrics metrics(qreal size, qreal scale, double aspect);

    Lockup(NoticeTrace mark, qreal size, std::optional<QString> caption, qreal scale = 1.0,
           QWidget* parent = nullptr);
    const Metrics& layoutMetrics() const { return m_metrics; }

private:
    Metrics m_metrics;
};

} // namespace velmora::app
