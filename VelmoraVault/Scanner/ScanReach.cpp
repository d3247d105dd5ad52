/*
 * Turns a detected box into advice for the person, a choice of lens and a verdict on whether the
 * frame is ready to use. `read` maps the box into the frame with frameRect, measures it, settles
 * the lens, and only then picks the word, because the word depends on the lens chosen. What must
 * survive between frames travels in the Latch: the caller passes the one from the last Reading
 * into the next call.
 */
#include "VelmoraVault/Scanner/ScanReach.h"

#include <algorithm>
#include <cmath>

namespace velmora::ScanReach {

std::optional<Lens> lensFromRawValue(int raw)
{
    // Searching the list instead of casting means that only values present in allLenses are
    // accepted.
    for (const Lens lens : allLenses) {
        if (rawValue(lens) == raw) return lens;
    }
    return std::nullopt;
}

std::string_view rawValue(Word word)
{
    switch (word) {
    case Word::nothing: return "nothing";
    case Word::tooFar: return "tooFar";
    case Word::closer: return "closer";
    case Word::holdStill: return "holdStill";
    case Word::edge: return "edge";
    case Word::centre: return "centre";
    case Word::moveBack: return "moveBack";
    case Word::tooClose: return "tooClose";
    }
    return "nothing";
}

std::optional<Word> wordFromRawValue(std::string_view raw)
{
    // Comparing through rawValue keeps each spelling in one place; the match is exact, including
    // case.
    for (const Word word : allWords) {
        if (rawValue(word) == raw) return word;
    }
    return std::nullopt;
}

Thresholds Thresholds::forFrameWidth(double frameWidth)
{
    // Pixel limits grow in proportion to the frame: at half the reference width a limit of 100
    // becomes 50.
    const double scale = frameWidth / referenceFrameWidth;
    const Thresholds s = standard;
    return Thresholds{s.holdPixelsWide * scale, s.holdPixelsTele * scale, s.minPixelsWide * scale,
                      s.minPixelsTele * scale};
}

// Converts a rectangle normalised to the image into one normalised to the frame, with the whole
// image fitted inside and centred. For an image of aspect 2 in a square frame, k is 0.5, so y 0
// maps to 0.25 and y 1 to 0.75. Both heights must be non-zero.
ScanRect frameRect(ScanRect rect, ScanSize imageSize, ScanSize frameSize)
{
    const double a = imageSize.width / imageSize.height;
    const double b = frameSize.width / frameSize.height;
    if (std::fabs(a - b) < 0.000001) return rect;
    if (b < a) {
        // The image is wider than the frame: it fills the frame's width and
        // leaves bands above and below.
        const double k = b / a;
        rect.y = (1.0 - k) * 0.5 + k * rect.y;
        rect.height = k * rect.height;
    } else {
        const double k = a / b;
        rect.x = (1.0 - k) * 0.5 + k * rect.x;
        rect.width = k * rect.width;
    }
    return rect;
}

namespace {

// The box doubled about the frame's centre, as it would appear through the
// lens of twice the magnification, stays inside the frame with a margin.
bool centred(const ScanRect& r)
{
    const double low = centreMargin;
    const double high = 1.0 - centreMargin;
    return (r.minX() - 0.5) * 2.0 + 0.5 >= low && (r.minY() - 0.5) * 2.0 + 0.5 >= low &&
           (r.maxX() - 0.5) * 2.0 + 0.5 <= high && (r.maxY() - 0.5) * 2.0 + 0.5 <= high;
}

} // namespace

Reading read(const std::optional<ScanRect>& box, ScanSize imageSize, ScanSize frameSize, Lens lens,
             bool teleAvailable, std::optional<double> lensPosition, const Latch& latch,
             const Thresholds& thresholds)
{
    if (!box) {
        // A frame without a box hands the latch back unchanged, so a brief loss of detection does
        // not release it.
        return Reading{Word::nothing, lens, 0.0, 0.0, false, false, latch};
    }

    const ScanRect r = frameRect(*box, imageSize, frameSize);
    const double minX = r.minX(), minY = r.minY(), maxX = r.maxX(), maxY = r.maxY();

    const double widthPixels = frameSize.width * r.width;
    const double heightPixels = frameSize.height * r.height;
    const bool horizontal = heightPixels <= widthPixels;
    double cardPixels = 0.0;
    double span = 0.0;
    if (horizontal) {
        cardPixels = widthPixels / boxPerCard;
        span = cardPixels / frameSize.width;
    } else {
        cardPixels = heightPixels / boxPerCard;
        span = cardPixels / frameSize.height;
    }
    // Kept apart because `span` is rescaled when the lens changes, while the fit and outgrow tests
    // need the value seen through the current lens.
    const double measuredSpan = span;

    const double low = edgeMargin;
    const double high = 1.0 - edgeMargin;
    const bool anyEdge = minX <= low || minY <= low || maxX >= high || maxY >= high;
    const bool longEdge = horizontal ? (minX <= low || maxX >= high) : (minY <= low || maxY >= high);
    const bool isCentred = centred(r);
    const bool fitsTele = 2.0 * measuredSpan <= teleFitSpan;

    // Without both lens positions a set latch is never released by movement.
    const bool moved = latch.lensPosition && lensPosition && *lensPosition >= *latch.lensPosition + releaseMove;
    const bool holding = latch.outgrew && !moved;

    Lens chosen = lens;
    // The latch lapses unless a branch below renews it.
    Latch nextLatch = Latch::cleared;
    if (lens == Lens::tele) {
        const bool outgrown = anyEdge || measuredSpan > outgrowSpan;
        if (outgrown) {
            chosen = Lens::wide;
            cardPixels /= 2.0;
            span /= 2.0;
            // Touching an edge with a small box also leaves tele, but sets no latch, so tele can
            // be chosen again as soon as the box is centred.
            if (measuredSpan >= largeSpan) {
                nextLatch = Latch{true, lensPosition, cardPixels};
            }
        }
    } else if (teleAvailable && isCentred && fitsTele && !holding) {
        chosen = Lens::tele;
        cardPixels *= 2.0;
        span *= 2.0;
    } else if (holding) {
        // The latched size acts as a floor: with 200 latched, a measured 150 counts as 200, and
        // 260 raises the floor unless the box touches an edge. The original lens position is
        // carried on, so movement is measured from where the latch was set.
        cardPixels = std::max(cardPixels, latch.cardPixels);
        // A box on the frame edge measures only part of the card: it does not
        // raise the floor.
        nextLatch = Latch{true, latch.lensPosition, anyEdge ? latch.cardPixels : cardPixels};
    }
    const bool switched = chosen != lens;

    const bool onTele = chosen == Lens::tele;
    const double hold = onTele ? thresholds.holdPixelsTele : thresholds.holdPixelsWide;
    const double min = onTele ? thresholds.minPixelsTele : thresholds.minPixelsWide;

    // The order of the tests is the priority. After a switch the edge test is skipped, since the
    // edges were seen through the other lens.
    Word word = Word::tooFar;
    if (lensPosition && *lensPosition <= tooCloseLens) {
        word = Word::tooClose;
    } else if (!switched && longEdge) {
        word = span >= largeSpan ? Word::moveBack : Word::edge;
    } else if (span > outgrowSpan) {
        word = Word::moveBack;
    } else if (cardPixels >= hold) {
        // Comes before the centring advice, so a card with enough pixels is not sent to the middle
        // merely to allow tele.
        word = Word::holdStill;
    } else if (chosen == Lens::wide && teleAvailable && !holding && !isCentred && fitsTele) {
        word = Word::centre;
    } else if (cardPixels >= min) {
        word = Word::closer;
    }

    // A switch delays readiness because the sizes are then predicted by the factor of two, not
    // measured. The lower limit is enough here, so a frame can be ready while the word is still
    // `closer` or `centre`.
    const bool ready = !switched && !longEdge && span <= outgrowSpan && cardPixels >= min && word != Word::tooClose;
    return Reading{word, chosen, cardPixels, span, longEdge, ready, nextLatch};
}

} // namespace velmora::ScanReach
