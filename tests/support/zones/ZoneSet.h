// A generated set of machine-readable zones drawn in OCR-B, for the zone
// scanner's tests and benchmark: clean renderings at many sizes, and
// photo-like ones (turned, blurred, unevenly lit, JPEG, inside a larger page),
// with document numbers that mix letters and digits. Deterministic.
#pragma once

#include "VelmoraVault/TravelDocs/MRZ.h"
#include "tests/support/text/TextRaster.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora::zones {

// What a zone says, in plain text: names with spaces, dates YYMMDD.
struct Holder {
    std::string code; // "P", "I", "ID", "AC", "V"
    std::string state;
    std::string surname;
    std::string givenNames;
    std::string number; // longer than nine characters continues in the optional data (TD1, TD2)
    std::string nationality;
    std::string birth;
    char sex = '<';
    std::string expiry;
    std::string optional; // TD3 personal number
};

// The printed lines of the holder's zone of width 30, 36 or 44, every check
// digit computed.
std::vector<std::string> zoneLines(const Holder& holder, int width);

struct Sample {
    std::string why;
    std::vector<std::string> lines;
    text::GreyImage image;
    // The zone the lines hold.
    MRZ truth() const;
};

// Zones alone on paper, drawn at face sizes from 16 to 64 pixels. `every`
// picks every n-th sample of the whole set (1: all).
std::vector<Sample> cleanSamples(int every = 1);
// Zones under the rest of a document page (a heading, printed details and a
// portrait), photographed: turned 1 to 5 degrees either way, blurred, unevenly
// lit, noisy and JPEG-compressed.
std::vector<Sample> photoSamples(int every = 1);

// How a set read.
struct Tally {
    int samples = 0;
    int exact = 0;
    // Refused by their check digits, or no zone found.
    int refused = 0;
    int none = 0;
    // Values other than the printed zone that passed every check digit.
    int wrong = 0;
    std::vector<std::string> misses; // one line per sample not read exactly
};
// Every sample read with the zone scanner over the shared recogniser.
Tally tally(const std::vector<Sample>& samples);
// The figures in one line, for a test or benchmark to print.
std::string summary(const std::string& name, const Tally& tally);

} // namespace velmora::zones
