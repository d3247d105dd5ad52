#pragma once

#include "VelmoraVault/Scanner/ScanGeometry.h"

#include <array>
#include <optional>
#include <string_view>

// How far the person should hold the card: one located card becomes a guidance
// word, a verdict whether the picture is fit for a still, and on a camera with
// a lens of twice the magnification the choice of lens. Pure arithmetic over
// values; the only state is the latch the caller hands back on the next frame.
namespace velmora::ScanReach {

// The tele lens magnifies exactly twice as much as the wide lens.
enum class Lens { wide = 1, tele = 2 };
inline constexpr std::array<Lens, 2> allLenses{Lens::wide, Lens::tele};
inline constexpr int rawValue(Lens lens) { return static_cast<int>(lens); }
std::optional<Lens> lensFromRawValue(int raw);

enum class Word { nothing, tooFar, closer, holdStill, edge, centre, moveBack, tooClose };
inline constexpr std::array<Word, 8> allWords{Word::nothing, Word::tooFar,   Word::closer,   Word::holdStill,
                                              Word::edge,    Word::centre,   Word::moveBack, Word::tooClose};
// The case name ("holdStill"), as the scan log records it.
std::string_view rawValue(Word word);
std::optional<Word> wordFromRawValue(std::string_view raw);

// Remembers that the card outgrew the tele lens, so that the wide lens keeps
// reporting it at least that large and the camera does not flip straight back
// to tele, until the focus lens has moved away (the card was pulled back).
struct Latch {
    bool outgrew = false;
    std::optional<double> lensPosition; // 0 nearest … 1 farthest, when the camera gave one
    double cardPixels = 0.0;            // wide-lens frame pixels kept as a floor

    static const Latch cleared;
    friend bool operator==(const Latch&, const Latch&) = default;
};
inline constexpr Latch Latch::cleared{};

// Card sizes in frame pixels, given for a frame 4032 pixels wide.
struct Thresholds {
    double holdPixelsWide = 1200.0;
    double holdPixelsTele = 1800.0;
    double minPixelsWide = 950.0;
    double minPixelsTele = 1000.0;

    static constexpr double referenceFrameWidth = 4032.0;
    static const Thresholds standard;

    // The standard sizes for frames `frameWidth` pixels wide.
    static Thresholds forFrameWidth(double frameWidth);

    friend bool operator==(const Thresholds&, const Thresholds&) = default;
};
inline constexpr Thresholds Thresholds::standard{};

struct Reading {
    Word word = Word::nothing;
    Lens lens = Lens::wide;     // the lens to use from now on
    double cardPixels = 0.0;    // card's long side in frame pixels, for `lens`
    double span = 0.0;          // share of the frame along that side, for `lens`
    bool touchesEdge = false;   // the box touches the frame at an end of the long side
    bool ready = false;         // fit for a still capture
    Latch latch;                // to pass into the next decision

    friend bool operator==(const Reading&, const Reading&) = default;
};

inline constexpr double boxPerCard = 1.14;   // located box's long side per card long side
inline constexpr double teleFitSpan = 0.8;   // fits tele when twice the span is at most this
inline constexpr double outgrowSpan = 0.9;   // a span above this is too large
inline constexpr double edgeMargin = 0.004;  // a box side this close to a frame side touches it
inline constexpr double centreMargin = 0.02; // margin of the doubled box in the centred test
inline constexpr double largeSpan = 0.7;     // long-axis edge gives moveBack; outgrown tele latches
inline constexpr double tooCloseLens = 0.02; // at or below: closer than the camera can focus
inline constexpr double releaseMove = 0.03;  // lens growth over the latched position that releases

// One decision per processed frame. `box` is normalised to an image of
// `imageSize` (only its aspect ratio matters) that is centred in the camera
// frame of `frameSize` pixels; no box means nothing was located.
Reading read(const std::optional<ScanRect>& box, ScanSize imageSize, ScanSize frameSize, Lens lens,
             bool teleAvailable, std::optional<double> lensPosition, const Latch& latch,
             const Thresholds& thresholds);

// A rectangle normalised to the image, normalised to the frame instead: the
// image is taken as centred in the frame at its own aspect ratio, touching two
// opposite sides.
ScanRect frameRect(ScanRect rect, ScanSize imageSize, ScanSize frameSize);

} // namespace velmora::ScanReach
