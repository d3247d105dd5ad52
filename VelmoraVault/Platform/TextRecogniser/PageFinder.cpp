#include "VelmoraVault/Platform/TextRecogniser/PageFinder.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace velmora {

namespace {

// The sheet is looked for in a copy this long on its longer side: enough to
// place its sides, and quick.
constexpr int kSearchSide = 1000;
// The search copy is smoothed over this many pixels across before the desk
// and the paper are weighed.
constexpr int kSmoothing = 7;
// Less than this between the paper's light and the desk's, a sheet is not
// told from what it lies on.
constexpr int kLeastPaperOverDesk = 40;

// The band along the search copy's edges whose light is the desk's.
int deskRing(int w, int h) { return std::max(2, std::min(w, h) / 50); }

// No piece is drawn larger than an image the recogniser takes.
constexpr int kMaximumDrawnSide = 32767;

// Callers read pages on workers of their own: OpenCV spreads no work over
// threads of its own.
void oneThread()
{
    static std::once_flag once;
    std::call_once(once, [] { cv::setNumThreads(0); });
}

// An image whose pixels fill its size, and OpenCV set up to work on it.
void fitting(const UprightGrey& image)
{
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
        throw TextRecogniser::Failure("The image could not be read: its size does not match its pixels.");
    oneThread();
}

cv::Mat greyOf(const UprightGrey& upright)
{
    return cv::Mat(upright.height, upright.width, CV_8UC1, const_cast<std::uint8_t*>(upright.pixels.data()));
}

// Where two lines, each a point and a direction, cross; none for lines
// about parallel.
std::optional<cv::Point2d> crossing(const cv::Vec4f& a, const cv::Vec4f& b)
{
    const double det = a[0] * b[1] - a[1] * b[0];
    if (std::fabs(det) < 1e-6)
        return std::nullopt;
    const double t = ((b[2] - a[2]) * b[1] - (b[3] - a[3]) * b[0]) / det;
    return cv::Point2d(a[2] + t * a[0], a[3] + t * a[1]);
}

// The desk is the light of the search copy's ring along the frame's edges,
// smoothed: every pixel of it an average of the photograph's pixels within
// the band this far in from the edges (less one for the smoothing's
// rounding). Where no pixel of that band is darker than 217, the desk is at
// least 216 and the paper at most 255, too little between them to tell a
// sheet from what it lies on, whatever the rest of the frame holds: a scan,
// or a page the frame is filled with, is told so without the frame being
// scaled down to look in. Any darker pixel leaves it to the search.
bool framedInPaper(const UprightGrey& upright, double scale)
{
    const int W = upright.width, H = upright.height;
    const int w = cvRound(W * scale), h = cvRound(H * scale);
    if (w <= 0 || h <= 0)
        return false;
    // As the search sets its ring and smooths it.
    const int ring = deskRing(w, h);
    if (w <= 2 * ring || h <= 2 * ring)
        return false;
    // A search pixel stands for this many of the photograph's, whichever
    // way the copy's size was rounded.
    const double along = std::max(static_cast<double>(W) / w, 1 / scale);
    const double down = std::max(static_cast<double>(H) / h, 1 / scale);
    const int bandX = static_cast<int>(std::ceil((ring + kSmoothing / 2) * along)) + 2;
    const int bandY = static_cast<int>(std::ceil((ring + kSmoothing / 2) * down)) + 2;
    if (2 * bandX >= W || 2 * bandY >= H)
        return false;
    // The desk's light at least this less one, the paper's at most 255.
    constexpr std::uint8_t kLightest = 255 - kLeastPaperOverDesk + 2;
    const std::uint8_t* pixels = upright.pixels.data();
    const auto light = [&](int y, int x0, int x1) {
        const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(W);
        return std::all_of(row + x0, row + x1, [](std::uint8_t p) { return p >= kLightest; });
    };
    for (int y = 0; y < H; ++y) {
        const bool across = y < bandY || y >= H - bandY;
        if (across ? !light(y, 0, W) : !light(y, 0, bandX) || !light(y, W - bandX, W))
            return false;
    }
    return true;
}

} // namespace

std::optional<PageCorners> findPage(const TextImage& image)
{
    return findPage(uprightGrey(image, ImageOrientation::up));
}

std::optional<PageCorners> findPage(const UprightGrey& upright)
{
    fitting(upright);
    if (upright.width < 16 || upright.height < 16)
        return std::nullopt;
    const cv::Mat full = greyOf(upright);
    const double scale = std::min(1.0, static_cast<double>(kSearchSide) / std::max(upright.width, upright.height));
    if (framedInPaper(upright, scale))
        return std::nullopt;
    cv::Mat small;
    cv::resize(full, small, cv::Size(), scale, scale, cv::INTER_AREA);
    // The paper's light against the desk, print and grain smoothed away.
    // The desk is what the frame's edges show, the paper the light of most
    // of the rest; a shadow over the paper leaves it far lighter than the
    // desk all the same, so the split stands nearer the desk's grey than the
    // paper's.
    cv::GaussianBlur(small, small, cv::Size(kSmoothing, kSmoothing), 0);
    const int ring = deskRing(small.cols, small.rows);
    cv::Mat edgeMask(small.size(), CV_8UC1, cv::Scalar(255));
    edgeMask(cv::Rect(ring, ring, small.cols - 2 * ring, small.rows - 2 * ring)).setTo(0);
    cv::Scalar deskMean, deskSpread;
    cv::meanStdDev(small, deskMean, deskSpread, edgeMask);
    std::vector<std::uint8_t> sorted(small.begin<std::uint8_t>(), small.end<std::uint8_t>());
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() * 9 / 10),
                     sorted.end());
    const double paper = sorted[sorted.size() * 9 / 10];
    const double desk = deskMean[0];
    // Too little between them to tell a sheet from what it lies on.
    if (paper - desk < kLeastPaperOverDesk)
        return std::nullopt;
    const double split = desk + std::min(std::max(3 * deskSpread[0], 0.25 * (paper - desk)), 0.5 * (paper - desk));
    cv::Mat light;
    cv::threshold(small, light, split, 255, cv::THRESH_BINARY);
    // Print and a shadow's edge leave holes and notches in the sheet.
    cv::morphologyEx(light, light, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(9, 9)));

    std::vector<std::vector<cv::Point>> outlines;
    cv::findContours(light, outlines, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    const auto largest = std::max_element(outlines.begin(), outlines.end(), [](const auto& a, const auto& b) {
        return cv::contourArea(a) < cv::contourArea(b);
    });
    if (largest == outlines.end())
        return std::nullopt;
    const double frameArea = static_cast<double>(small.cols) * small.rows;
    std::vector<cv::Point> hull;
    cv::convexHull(*largest, hull);
    std::vector<cv::Point> quad;
    cv::approxPolyDP(hull, quad, 0.02 * cv::arcLength(hull, true), true);
    if (quad.size() != 4 || !cv::isContourConvex(quad))
        return std::nullopt;
    const double area = cv::contourArea(quad);
    if (area < 0.15 * frameArea)
        return std::nullopt;
    // A sheet that runs to the frame's edge is a scan or a page the
    // photograph is filled with: nothing to cut away.
    const int margin = 2;
    for (const cv::Point& p : *largest)
        if (p.x <= margin || p.y <= margin || p.x >= small.cols - 1 - margin || p.y >= small.rows - 1 - margin)
            return std::nullopt;

    // Each side placed by a line through the outline's points between its
    // corners, away from the corners themselves; the corners are where the
    // sides cross, finer than the search copy's pixels.
    std::vector<std::size_t> at(4);
    for (std::size_t k = 0; k < 4; ++k) {
        double best = 1e18;
        for (std::size_t i = 0; i < largest->size(); ++i) {
            const double d = cv::norm((*largest)[i] - quad[k]);
            if (d < best) {
                best = d;
                at[k] = i;
            }
        }
    }
    // The corners in the outline's own order, so that each side runs
    // forward along it from one corner to the next.
    std::sort(at.begin(), at.end());
    std::vector<cv::Vec4f> sides;
    const std::size_t n = largest->size();
    for (std::size_t k = 0; k < 4; ++k) {
        const std::size_t from = at[k], to = at[(k + 1) % 4];
        const std::size_t length = (to + n - from) % n;
        std::vector<cv::Point2f> points;
        for (std::size_t i = length / 8; i + length / 8 < length; ++i)
            points.push_back((*largest)[(from + i) % n]);
        if (points.size() < 4)
            return std::nullopt;
        cv::Vec4f line;
        cv::fitLine(points, line, cv::DIST_HUBER, 0, 0.01, 0.01);
        sides.push_back(line);
    }
    std::vector<cv::Point2d> corners;
    for (std::size_t k = 0; k < 4; ++k) {
        const std::optional<cv::Point2d> corner = crossing(sides[(k + 3) % 4], sides[k]);
        if (!corner)
            return std::nullopt;
        // The search copy's pixel centres, back in the photograph's.
        corners.emplace_back((corner->x + 0.5) / scale - 0.5, (corner->y + 0.5) / scale - 0.5);
    }
    // Top-left has the least sum of its place, bottom-right the most;
    // top-right the most of x less y, bottom-left the least.
    PageCorners found;
    const auto pick = [&](auto key, bool most) {
        const auto chosen = most ? std::max_element(corners.begin(), corners.end(),
                                                    [&](const auto& a, const auto& b) { return key(a) < key(b); })
                                 : std::min_element(corners.begin(), corners.end(),
                                                    [&](const auto& a, const auto& b) { return key(a) < key(b); });
        return PageCorners::Point{chosen->x, chosen->y};
    };
    const auto sum = [](const cv::Point2d& p) { return p.x + p.y; };
    const auto difference = [](const cv::Point2d& p) { return p.x - p.y; };
    found.corners = {pick(sum, false), pick(difference, true), pick(sum, true), pick(difference, false)};
    return found;
}

namespace {

// The straightened page's size, and the map from the photograph's pixels to
// its own, for a sheet with these corners.
struct Straightening {
    int width = 0;
    int height = 0;
    cv::Mat transform;
};

Straightening straightening(const PageCorners& page)
{
    const auto& c = page.corners;
    const auto length = [](const PageCorners::Point& a, const PageCorners::Point& b) {
        return std::hypot(a.x - b.x, a.y - b.y);
    };
    Straightening out;
    out.width = std::max(16, static_cast<int>(std::lround(std::max(length(c[0], c[1]), length(c[3], c[2])))));
    out.height = std::max(16, static_cast<int>(std::lround(std::max(length(c[0], c[3]), length(c[1], c[2])))));
    // The sheet's own edge, a pixel or two of shadow and desk beside it,
    // falls just outside the straightened page.
    const double trim = std::max(3.0, 0.004 * std::max(out.width, out.height));
    const cv::Point2f from[4] = {{static_cast<float>(c[0].x), static_cast<float>(c[0].y)},
                                 {static_cast<float>(c[1].x), static_cast<float>(c[1].y)},
                                 {static_cast<float>(c[2].x), static_cast<float>(c[2].y)},
                                 {static_cast<float>(c[3].x), static_cast<float>(c[3].y)}};
    const float t = static_cast<float>(trim);
    const float right = static_cast<float>(out.width - 1) + t, bottom = static_cast<float>(out.height - 1) + t;
    const cv::Point2f to[4] = {{-t, -t}, {right, -t}, {right, bottom}, {-t, bottom}};
    out.transform = cv::getPerspectiveTransform(from, to);
    return out;
}

} // namespace

UprightGrey straightenedPage(const TextImage& image, const PageCorners& page)
{
    return straightenedPage(uprightGrey(image, ImageOrientation::up), page);
}

UprightGrey straightenedPage(const UprightGrey& upright, const PageCorners& page)
{
    fitting(upright);
    const Straightening s = straightening(page);
    UprightGrey out;
    out.width = s.width;
    out.height = s.height;
    out.pixels.resize(static_cast<std::size_t>(s.width) * s.height);
    cv::Mat target(s.height, s.width, CV_8UC1, out.pixels.data());
    cv::warpPerspective(greyOf(upright), target, s.transform, target.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return out;
}

PageCorners::Point storedPoint(ImageOrientation orientation, int width, int height, PageCorners::Point upright)
{
    const double x = upright.x, y = upright.y, right = width - 1, bottom = height - 1;
    switch (orientation) {
    case ImageOrientation::up: return {x, y};
    case ImageOrientation::upMirrored: return {right - x, y};
    case ImageOrientation::down: return {right - x, bottom - y};
    case ImageOrientation::downMirrored: return {x, bottom - y};
    case ImageOrientation::leftMirrored: return {y, x};
    case ImageOrientation::right: return {y, bottom - x};
    case ImageOrientation::rightMirrored: return {right - y, bottom - x};
    case ImageOrientation::left: return {right - y, x};
    }
    return {x, y};
}

UprightGrey redrawnFromPhotograph(const TextImage& image, const PageCorners& page, const PageSpan& span, int width,
                                  int height)
{
    oneThread();
    if (width <= 0 || height <= 0 || width > kMaximumDrawnSide || height > kMaximumDrawnSide)
        throw TextRecogniser::Failure(
            "The piece could not be drawn from the photograph: it is empty or too large to draw.");
    // From the piece's pixels to the straightened page's, and from there
    // back into the photograph's: one map, so one resampling.
    const cv::Mat pieceToPage = (cv::Mat_<double>(3, 3) << span.along.x, span.down.x, span.at.x, //
                                 span.along.y, span.down.y, span.at.y,                            //
                                 0, 0, 1);
    cv::Mat pieceToPhoto = straightening(page).transform.inv() * pieceToPage;
    UprightGrey out;
    out.width = width;
    out.height = height;
    out.pixels.assign(static_cast<std::size_t>(width) * height, 255);
    // Only the part of the photograph the piece covers is turned grey.
    std::vector<cv::Point2d> reach;
    cv::perspectiveTransform(std::vector<cv::Point2d>{{0, 0}, {width - 1.0, 0}, {0, height - 1.0},
                                                      {width - 1.0, height - 1.0}},
                             reach, pieceToPhoto);
    double minX = reach[0].x, maxX = reach[0].x, minY = reach[0].y, maxY = reach[0].y;
    for (const cv::Point2d& p : reach) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return out;
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    const int left = static_cast<int>(std::clamp(std::floor(minX) - 2, 0.0, static_cast<double>(image.width)));
    const int top = static_cast<int>(std::clamp(std::floor(minY) - 2, 0.0, static_cast<double>(image.height)));
    const int right = static_cast<int>(std::clamp(std::ceil(maxX) + 3, 0.0, static_cast<double>(image.width)));
    const int bottom = static_cast<int>(std::clamp(std::ceil(maxY) + 3, 0.0, static_cast<double>(image.height)));
    if (right <= left || bottom <= top || !image.pixels)
        return out;
    const std::size_t bytesPerPixel = image.format == TextImage::Format::bgra8 ? 4 : 1;
    TextImage part = image;
    part.pixels = image.pixels + static_cast<std::size_t>(top) * image.bytesPerRow +
                  static_cast<std::size_t>(left) * bytesPerPixel;
    part.width = right - left;
    part.height = bottom - top;
    const UprightGrey grey = uprightGrey(part, ImageOrientation::up);
    const cv::Mat shift = (cv::Mat_<double>(3, 3) << 1, 0, -left, 0, 1, -top, 0, 0, 1);
    pieceToPhoto = shift * pieceToPhoto;
    cv::Mat target(height, width, CV_8UC1, out.pixels.data());
    cv::warpPerspective(greyOf(grey), target, pieceToPhoto, target.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                        cv::BORDER_CONSTANT, cv::Scalar(255));
    return out;
}

UprightGrey evenedLight(UprightGrey image, int reach)
{
    fitting(image);
    const cv::Mat grey = greyOf(image);
    const int side = 2 * std::max(1, reach) + 1;
    cv::Mat paper;
    cv::morphologyEx(grey, paper, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(side, side)),
                     cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    cv::Mat evened;
    cv::divide(grey, cv::max(paper, 1), evened, 255.0);
    evened.copyTo(grey);
    return image;
}

UprightGrey sharpened(UprightGrey image, double sigma)
{
    fitting(image);
    const cv::Mat grey = greyOf(image);
    cv::Mat blurred;
    cv::GaussianBlur(grey, blurred, cv::Size(0, 0), std::max(0.5, sigma), 0, cv::BORDER_REPLICATE);
    cv::Mat out;
    cv::addWeighted(grey, 2.0, blurred, -1.0, 0, out);
    out.copyTo(grey);
    return image;
}

} // namespace velmora
