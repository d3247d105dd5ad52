/*
 * Reads a card's geometry from the core's text and paints it, scaled and centred, into a widget.
 * make() renders the text, fromWire() parses it and fromRecord() turns it into Qt types, with
 * failures on the way becoming one of three kinds. When painting, fittedArea() picks the rectangle
 * and draw() fills it, placing each path with cardPath() and sizing strokes with scale(). Both use
 * the same view box, so lines and shapes grow together.
 */
#include "Velmora/Artefacts/ScanCard.h"

#include "Velmora/Style/MarkShape.h"
#include "Velmora/Style/PathText.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmora::app {

ScanCard::Failure ScanCard::Failure::unexpected(std::int32_t status)
{
    return Failure(Kind::unexpected, status, "velmora-core returned status " + std::to_string(status) + ".");
}

ScanCard::Failure ScanCard::Failure::badArguments()
{
    return Failure(Kind::badArguments, 2, "velmora-core rejected the identity material.");
}

ScanCard::Failure ScanCard::Failure::malformed()
{
    return Failure(Kind::malformed, 0, "The card geometry did not parse.");
}

namespace {

QStringList qtTexts(const std::vector<std::string>& texts)
{
    QStringList out;
    out.reserve(static_cast<qsizetype>(texts.size()));
    for (const std::string& text : texts) {
        out << QString::fromStdString(text);
    }
    return out;
}

std::vector<std::string> stdTexts(const QStringList& texts)
{
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(texts.size()));
    for (const QString& text : texts) {
        out.push_back(text.toStdString());
    }
    return out;
}

} // namespace

// The view points into the byte array without copying it. Only a Malformed error is translated;
// other exceptions pass through as they are.
ScanCard ScanCard::fromWire(const QByteArray& json)
{
    try {
        return fromRecord(velmora::ScanCardRecord::fromWire(std::string_view(json.constData(), json.size())));
    } catch (const velmora::ScanCardRecord::Malformed&) {
        throw Failure::malformed();
    }
}

// Mirror of record(). A new field has to be added to both, or it is lost on the way there and
// back.
ScanCard ScanCard::fromRecord(const velmora::ScanCardRecord& record)
{
    ScanCard card;
    card.tracePath = QString::fromStdString(record.tracePath);
    card.anchorPaths = qtTexts(record.anchorPaths);
    card.cornerPaths = qtTexts(record.cornerPaths);
    card.checkPaths = qtTexts(record.checkPaths);
    card.viewBox.assign(record.viewBox.begin(), record.viewBox.end());
    return card;
}

velmora::ScanCardRecord ScanCard::record() const
{
    velmora::ScanCardRecord out;
    out.tracePath = tracePath.toStdString();
    out.anchorPaths = stdTexts(anchorPaths);
    out.cornerPaths = stdTexts(cornerPaths);
    out.checkPaths = stdTexts(checkPaths);
    out.viewBox.assign(viewBox.begin(), viewBox.end());
    return out;
}

// Rejected material gets its own kind, and other rendering failures keep the status they came
// with. Text that renders but does not parse surfaces as malformed, from fromWire.
ScanCard ScanCard::make(const Bytes& material, VelmoraMark::RenderEntry entry)
{
    QByteArray text;
    try {
        text = VelmoraMark::renderText(material, entry);
    } catch (const VelmoraMark::Failure& failure) {
        if (failure.kind() == VelmoraMark::Failure::Kind::badArguments) {
            throw Failure::badArguments();
        }
        throw Failure::unexpected(failure.status());
    }
    return fromWire(text);
}

namespace {

struct Box {
    double minX = 0, minY = 0, w = 1, h = 1;
    bool usable = true;
};

// Without exactly four numbers the card gets a unit box at the origin. With four, a zero or
// negative width or height marks the box unusable, and cardPath then returns an empty path.
Box boxOf(const ScanCard& card)
{
    Box box;
    if (card.viewBox.size() == 4) {
        box.minX = static_cast<double>(card.viewBox[0]);
        box.minY = static_cast<double>(card.viewBox[1]);
        box.w = static_cast<double>(card.viewBox[2]);
        box.h = static_cast<double>(card.viewBox[3]);
        box.usable = box.w > 0 && box.h > 0;
    }
    return box;
}

} // namespace

QPainterPath cardPath(const QString& d, const ScanCard& card, const QSizeF& size, bool closed)
{
    const std::vector<QPointF> points = pathPoints(d);
    // A single point makes no line, so nothing is drawn for it.
    if (points.size() < 2) {
        return {};
    }
    const Box box = boxOf(card);
    if (!box.usable) {
        return {};
    }
    // One factor for both directions keeps the proportions, and the offsets centre the result. For
    // a view box of 0 0 100 50 in an area of 400 by 400, s is 4, ox 0 and oy 100, so the point
    // (50, 25) lands at (200, 200), the middle.
    const double s = std::min(size.height() / box.h, size.width() / box.w);
    const double ox = (size.width() - s * box.w) / 2 - s * box.minX;
    const double oy = (size.height() - s * box.h) / 2 - s * box.minY;
    std::vector<QPointF> placed;
    placed.reserve(points.size());
    for (const QPointF& p : points) {
        placed.emplace_back(ox + s * p.x(), oy + s * p.y());
    }
    QPainterPath path = polylinePath(placed, closed);
    path.setFillRule(Qt::WindingFill);
    return path;
}

ScanCardView::ScanCardView(ScanCard card, Tint ink, Tint field, QWidget* parent)
    : QWidget(parent), m_card(std::move(card)), m_ink(ink), m_field(field)
{
    setObjectName(QStringLiteral("scanCardView"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The palette members only satisfy the other constructor; once m_fixed is set, paintEvent no
// longer looks at them.
ScanCardView::ScanCardView(ScanCard card, const QColor& ink, const QColor& field, QWidget* parent)
    : ScanCardView(std::move(card), PaletteMember::ink, PaletteMember::paper, parent)
{
    m_fixed = std::make_pair(ink, field);
}

// Width over height, so 300 by 200 gives 1.5. A height below 2 counts as 1, which rules out
// dividing by zero. The width is not adjusted, so callers have to handle a result that is not
// positive.
double ScanCardView::proportion(const ScanCard& card)
{
    if (card.viewBox.size() != 4) {
        return 1.0;
    }
    const double w = static_cast<double>(card.viewBox[2]);
    const double h = card.viewBox[3] < 2 ? 1.0 : static_cast<double>(card.viewBox[3]);
    return w / h;
}

double ScanCardView::scale(const ScanCard& card, const QSizeF& area)
{
    const Box box = card.viewBox.size() == 4 ? boxOf(card) : Box{};
    return std::min(area.height() / box.h, area.width() / box.w);
}

QRectF ScanCardView::fittedArea(const ScanCard& card, const QRectF& bounds)
{
    const double ratio = proportion(card);
    // A proportion that is not a positive number leaves the offered area
    // as it is, so the field colour still shows.
    if (!(ratio > 0) || !std::isfinite(ratio) || bounds.isEmpty()) {
        return bounds;
    }
    // Tries the full width first and falls back to the full height. With ratio 2 in 400 by 100,
    // the height would be 200, so it becomes 100 by 200 wide, and the area starts 100 from the
    // left.
    double w = bounds.width();
    double h = w / ratio;
    if (h > bounds.height()) {
        h = bounds.height();
        w = h * ratio;
    }
    return QRectF(bounds.left() + (bounds.width() - w) / 2, bounds.top() + (bounds.height() - h) / 2, w, h);
}

// Moves the origin to the area's corner, since cardPath places its points from (0, 0). Later parts
// cover earlier ones: field, trace, filled anchors and checks, then corners.
void ScanCardView::draw(QPainter& painter, const ScanCard& card, const QRectF& area, const QColor& ink,
                        const QColor& field)
{
    painter.save();
    painter.translate(area.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = area.size();
    painter.fillRect(QRectF(QPointF(0, 0), size), field);
    const double s = scale(card, size);

    auto strokePen = [&](double units) {
        // Widths are given in view box units and never fall below 1.2, so a small card keeps
        // visible lines: 12 units at scale 0.05 would be 0.6 and are drawn at 1.2.
        QPen pen(ink, std::max(units * s, 1.2), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        return pen;
    };
    painter.setBrush(Qt::NoBrush);
    painter.setPen(strokePen(12));
    painter.drawPath(cardPath(card.tracePath, card, size, false));

    // Anchors and checks are filled without a pen, because a stroke would make them larger than
    // their geometry.
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    for (const QString& d : card.anchorPaths) {
        painter.drawPath(cardPath(d, card, size, true));
    }
    for (const QString& d : card.checkPaths) {
        painter.drawPath(cardPath(d, card, size, true));
    }
    // Back to strokes for the corners, which are open lines; a brush left on would fill them.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(strokePen(10));
    for (const QString& d : card.cornerPaths) {
        painter.drawPath(cardPath(d, card, size, false));
    }
    painter.restore();
}

// Falls back to a square under the same test with which fittedArea keeps the whole area. A width
// of 360 at ratio 1.5 gives 240.
int ScanCardView::heightForWidth(int width) const
{
    const double ratio = proportion(m_card);
    if (!(ratio > 0) || !std::isfinite(ratio)) {
        return width;
    }
    return static_cast<int>(std::lround(width / ratio));
}

QSize ScanCardView::sizeHint() const
{
    return {360, heightForWidth(360)};
}

void ScanCardView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF area = fittedArea(m_card, QRectF(rect()));
    if (m_fixed) {
        draw(painter, m_card, area, m_fixed->first, m_fixed->second);
    } else {
        // Looked up at each paint, so a card without fixed colours follows a change of appearance.
        draw(painter, m_card, area, Palette::colourFor(this, m_ink), Palette::colourFor(this, m_field));
    }
}

} // namespace velmora::app
