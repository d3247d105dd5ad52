// Test fixtures that draw scan cards: a supersampled canvas that strokes
// polylines (butt caps, mitre joins) and fills polygons, the card drawn into
// the rectified 3234 × 72 raster, the ideal trace signal, and camera-like
// frames made by warping a drawn card through a homography.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace velmora::raster {

// The search budget of tests that are not about the deadline: no machine is
// slow enough to reach it, so what such a test sees never depends on timing.
constexpr std::uint32_t NO_DEADLINE_MS = UINT32_MAX;

struct Pt {
    double x = 0.0;
    double y = 0.0;
};
using Polyline = std::vector<Pt>;

// Coverage canvas of width × height pixels, each split into ss × ss samples.
class Canvas {
public:
    Canvas(int width, int height, int ss = 4);
    void fill_polygon(const Polyline &poly);
    // Stroke of the given width: butt caps, mitre joins (bevelled past a
    // mitre limit of 4), closed when the last point equals the first.
    void stroke(const Polyline &pts, double width);
    // Ink coverage of each pixel, 0 (none) to 1 (full), row-major.
    std::vector<float> coverage() const;
    int width() const { return w_; }
    int height() const { return h_; }

private:
    int w_, h_, ss_;
    std::vector<std::uint8_t> bits_;
};

// A card's drawing in path units (the scan card's JSON at scale 1/4): the
// trace, anchors, corners and checks, and the card's extent.
struct CardDrawing {
    Polyline trace;
    std::vector<Polyline> anchors, corners, checks;
    double width = 8624, y_top = -64, y_bottom = 128;
};

// Parses the engine's card JSON (path texts of M and L commands).
CardDrawing parse_card_json(const std::string &json);
// The card of some identity material, from the engine's own card JSON;
// `mark_id` receives the mark number the card carries.
CardDrawing card_for_material(const std::vector<std::uint8_t> &material, std::uint64_t &mark_id);
// Random identity material of 91 bytes from a fixed seed.
std::vector<std::uint8_t> random_material(std::uint32_t seed);
// The 48 symbols the card of a mark number carries.
std::array<std::uint8_t, 48> symbols_for_mark(std::uint64_t mark_id);

// Ink coverage of a card drawn as the application draws it (trace stroked 12
// units, anchors and checks filled, corners stroked 10 units) at `scale`
// pixels per path unit, with `margin` pixels of paper on every side; the
// card's origin (x 0, baseline) lands at (margin, margin + 64·scale).
struct Coverage {
    int width = 0, height = 0;
    std::vector<float> ink;
    double scale = 1.0, margin = 0.0;
};
Coverage draw_card(const CardDrawing &card, double scale, int margin, int ss = 3);

// Gray image (0 ink .. 255 paper) of the card in the rectified raster
// geometry: 3/8 pixel per unit, baseline on row 24, `margin` white pixels
// around the 3234 × 72 area.
struct Gray {
    int width = 0, height = 0;
    std::vector<float> v;
};
Gray card_raster(const CardDrawing &card, int margin);

// The ideal trace signal: per column of the 3234-column strip, the trace's
// height below the baseline in units (8 path units) at the column centre,
// 0 where it is below 1.7 units.
std::vector<float> ideal_trace_signal(const CardDrawing &card);

// Camera-like frame.
struct FrameSpec {
    int width = 1280, height = 720;
    // Card placement: centre in frame pixels, card width in pixels, rotation
    // in degrees (clockwise on screen), tilt about the vertical axis in degrees.
    double cx = 640, cy = 360, card_px = 900, rotation = 0, tilt = 0;
    double ink = 20, paper = 235, background = 120;
    double blur = 0;      // Gaussian sigma in pixels
    double noise = 0;     // Gaussian noise sigma in gray levels
    double lighting = 0;  // left-to-right lighting ramp, fraction of paper
    bool card = true;
    // Rectangles in card path units painted over with paper (covering teeth).
    std::vector<std::array<double, 4>> covers;
    std::uint32_t seed = 1;
};
// RGBA frame, rows packed (4 × width bytes).
std::vector<std::uint8_t> render_frame(const CardDrawing &card, const FrameSpec &spec);
// Where the card's corners land in the frame (top left, top right, bottom
// right, bottom left of the card rectangle), for crops.
std::array<Pt, 4> card_corners_in_frame(const CardDrawing &card, const FrameSpec &spec);

// JPEG round trip of an RGBA frame at the given quality.
std::vector<std::uint8_t> jpeg_round_trip(const std::vector<std::uint8_t> &rgba, int width, int height, int quality);
// PNG read and write (RGBA).
bool write_png(const std::string &path, const std::vector<std::uint8_t> &rgba, int width, int height);
bool read_png(const std::string &path, std::vector<std::uint8_t> &rgba, int &width, int &height);

} // namespace velmora::raster
