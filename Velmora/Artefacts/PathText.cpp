#include "Velmora/Artefacts/PathText.h"

#include <QStringList>

#include <cmath>

namespace velmora::app {

namespace {
double number(QStringView text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    // Infinities and NaN would poison every scale computed from the points.
    return ok && std::isfinite(value) ? value : 0.0;
}
} // namespace

std::vector<QPointF> pathPoints(const QString& path)
{
    const QStringList pieces = path.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::vector<QPointF> points;
    qsizetype i = 0;
    while (i < pieces.size()) {
        const QString& piece = pieces[i];
        if (piece.startsWith(QLatin1Char('M')) || piece.startsWith(QLatin1Char('L'))) {
            const double x = number(QStringView(piece).mid(1));
            const double y = i + 1 < pieces.size() ? number(pieces[i + 1]) : 0.0;
            points.emplace_back(x, y);
            i += 2;
        } else {
            ++i;
        }
    }
    return points;
}

} // namespace velmora::app
