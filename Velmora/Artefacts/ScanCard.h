#pragma once

#include "Velmora/Artefacts/VelmoraMark.h"
#include "Velmora/Style/Palette.h"
#include "VelmoraVault/HolderMark/ScanCardRecord.h"

#include <QPainterPath>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <utility>
#include <vector>

namespace velmora::app {

// The scan card's geometry as the engine lays it out, in card units.
struct ScanCard {
    QString tracePath;
    QStringList anchorPaths;
    QStringList cornerPaths;
    QStringList checkPaths;
    std::vector<qint64> viewBox; // min x, min y, width, height

    bool operator==(const ScanCard&) const = default;

    class Failure : public velmora::Error {
    public:
        enum class Kind { unexpected, badArguments, malformed };
        static Failure unexpected(std::int32_t status);
        static Failure badArguments();
        static Failure malformed();
        Kind kind() const { return m_kind; }
        std::int32_t status() const { return m_status; }

    private:
        Failure(Kind kind, std::int32_t status, std::string sentence)
            : velmora::Error(std::move(sentence)), m_kind(kind), m_status(status)
        {
        }
        Kind m_kind;
        std::int32_t m_status;
    };

    // The card for identity material (the mark's DER public key); throws
    // Failure.
    static ScanCard make(const Bytes& material, VelmoraMark::RenderEntry entry = &velmora_scan_card);

    // The engine's JSON, read by the one card reader the artefacts share;
    // throws Failure::malformed.
    static ScanCard fromWire(const QByteArray& json);

    // The same geometry as the artefact writers take it, and back.
    static ScanCard fromRecord(const velmora::ScanCardRecord& record);
    velmora::ScanCardRecord record() const;
};

// One card path placed in a rectangle of the given size: the view box is
// scaled by one factor and centred. Empty with fewer than two points, or
// with a four-entry view box whose width or height is not above 0; a view
// box of any other length counts as (0, 0, 1, 1).
QPainterPath cardPath(const QString& d, const ScanCard& card, const QSizeF& size, bool closed);

// Draws a scan card in `ink` on `field`, keeping the view box's proportions.
class ScanCardView : public QWidget {
    Q_OBJECT
public:
    ScanCardView(ScanCard card, Tint ink, Tint field, QWidget* parent = nullptr);
    // Fixed colours that do not follow the appearance (print: black on white).
    ScanCardView(ScanCard card, const QColor& ink, const QColor& field, QWidget* parent = nullptr);

    // Width over height: vbW / vbH (vbH taken as 1 when under 2); 1 when the
    // view box does not have four entries.
    static double proportion(const ScanCard& card);
    // The scale used for an area of this size.
    static double scale(const ScanCard& card, const QSizeF& area);
    // The rectangle the card takes inside `bounds`.
    static QRectF fittedArea(const ScanCard& card, const QRectF& bounds);
    // Draws the card into `area` (field, trace, anchors, checks, corners).
    static void draw(QPainter& painter, const ScanCard& card, const QRectF& area, const QColor& ink,
                     const QColor& field);

    const ScanCard& card() const { return m_card; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ScanCard m_card;
    Tint m_ink;
    Tint m_field;
    std::optional<std::pair<QColor, QColor>> m_fixed;
};

} // namespace velmora::app
