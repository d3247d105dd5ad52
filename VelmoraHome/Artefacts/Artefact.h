#pragma once

#include "VelmoraHome/Artefacts/Ink.h"
#include "VelmoraHome/Artefacts/Reach.h"

#include "VelmoraVault/Support/Error.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora {

// One file a person can take away, drawn twice: as SVG text and as the
// display list that PNG and PDF are drawn from.
struct Artefact {
    enum class Kind { print, screen, mark };
    struct Size {
        double width = 0;
        double height = 0;
        bool operator==(const Size&) const = default;
    };

    std::string key;   // stable within the catalogue
    std::string title; // shown to the person
    Kind kind = Kind::print;
    std::string note;
    std::string svg;
    std::string filename; // "velmora-" + locator + a suffix ending in ".svg"
    std::vector<Ink> ink;
    Size size; // millimetres for print, pixels otherwise
    std::optional<double> widthMM; // present exactly for print artefacts
    int pngWidth = 0;
    std::string paper; // the ground colour the drawing is meant for
    std::optional<Reach::Reads> reads;
    std::optional<Reach::Decodes> decodes;
    bool groundless = false;         // the page is the paper
    bool transparentCorners = false; // the ground does not fill the rectangle

    bool operator==(const Artefact&) const = default;
};

// Why a writer could not make its piece; the reason is the whole sentence.
class ArtefactRefusal : public velmora::Error {
public:
    explicit ArtefactRefusal(std::string reason) : velmora::Error(std::move(reason)) {}
    const std::string& reason() const noexcept { return sentence(); }
    bool operator==(const ArtefactRefusal& other) const { return reason() == other.reason(); }
};

} // namespace velmora
