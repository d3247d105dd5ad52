#pragma once

#include "VelmoraVault/Platform/TextRecogniser/TextRecogniser.h"
#include "VelmoraVault/TravelDocs/MRZ.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora {

// Reads the machine-readable zone out of one camera image: recognised lines
// become candidate zone lines, the usual recognition confusions are repaired by
// what each position must hold, and candidate zones whose fields hold what
// their positions can go to the zone parser until one passes all its check
// digits. Stateless; any thread.
namespace MRZScanner {

class Failure : public Error {
public:
    enum class Case { noZoneFound, checkDigitsFailed };

    explicit Failure(Case kind);
    Case kind() const noexcept { return m_case; }

    friend bool operator==(const Failure& a, const Failure& b) { return a.m_case == b.m_case; }

private:
    Case m_case;
};

// The 37 characters a zone is written in.
const std::string& alphabet();

// The zone in the image, or none when nothing zone-shaped is in view. Each
// block of lines (blocksOf) is searched on its own. Throws Failure
// checkDigitsFailed when zone-shaped lines never pass the parser, and the
// recogniser's failure unchanged (also when it cannot place its lines).
// Blocks for the whole recognition.
std::optional<MRZ> read(const TextImage& image, ImageOrientation orientation);
std::optional<MRZ> read(const TextImage& image, ImageOrientation orientation, const TextRecogniser& recogniser);

// The recognition settings tuned to the zone.
TextRecognitionRequest request();

// Recognised strings to candidate zone lines, in order.
std::vector<std::string> candidateLines(const std::vector<std::string>& recognised);
// A string without spaces, and when 45 characters or longer also cut into
// chunks of every zone width that divides its length.
std::vector<std::string> splitJoinedLines(const std::string& recognised);
// Upper case, with the look-alikes of the filler turned into fillers.
std::string normaliseLine(const std::string& line);
// Letters and digits put right by the template of the line's position.
std::string fixUpLine(const std::string& line, const std::string& lineTemplate);
// The line template of a format (by width) and line index; empty when none.
std::string lineTemplate(std::size_t width, std::size_t index);

// The zone among candidate lines: TD3, then TD2, then TD1, earliest window
// first, each window read with its look-alikes corrected. A window any of
// whose fields then holds what its position cannot (a letter in a date, a
// date that is no day, a digit in a name, a code no zone of its width is
// issued under) is refused before its check digits are computed.
std::optional<MRZ> findZone(const std::vector<std::string>& candidates);

// Placed lines gathered into blocks, top to bottom, each block's texts top to
// bottom: a line joins the block above it when the two stand in one column
// and no further apart than a line's height. Two documents in one photo make
// two blocks, however their lines interleave in reading order, so a zone is
// only ever read from the lines of one of them.
std::vector<std::vector<std::string>> blocksOf(std::vector<RecognisedLine> lines);

} // namespace MRZScanner

} // namespace velmora
