#pragma once

// Plain geometry shared by the scanning policies. Normalised values run from
// 0 to 1 across the image or frame they refer to, origin top left.
namespace velmora {

struct ScanPoint {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const ScanPoint&, const ScanPoint&) = default;
};

struct ScanSize {
    double width = 0.0;
    double height = 0.0;
    friend bool operator==(const ScanSize&, const ScanSize&) = default;
};

struct ScanRect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2.0; }
    double midY() const { return y + height / 2.0; }

    friend bool operator==(const ScanRect&, const ScanRect&) = default;
};

} // namespace velmora
