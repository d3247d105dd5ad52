/*
 * Builds synthetic machine-readable zones from a fixed list of holders, renders them and scores
 * the scanner on the result. zoneLines turns a holder into printed lines; cleanSamples draws those
 * alone, while photoSamples sets them into a whole page and hands it to paper::worn. tally reads
 * each image and compares the outcome with Sample::truth, which parses the same lines, and summary
 * formats the counts. A sample's size and wear follow from its running index, so the order of
 * holders and loops decides what is generated.
 */
#include "tests/support/zones/ZoneSet.h"

#include "VelmoraVault/TravelDocs/MRZScanner.h"
#include "tests/support/paper/Paper.h"

#include <algorithm>
#include <cmath>

namespace velmora::zones {

namespace {

// Used for the printed details only; the zone itself is drawn with text::kOcrBFont. The path is
// absolute, so the font has to be installed there on the machine that runs this.
const char* const kPageFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Cuts as well as pads, since resize does both: "OLIVER BASIL" becomes OLIVER<BASIL<< at width 14
// and OLIVER at width 6.
std::string filled(std::string text, std::size_t width)
{
    for (char& c : text)
        if (c == ' ')
            c = '<';
    text.resize(width, '<');
    return text;
}

char digit(const std::string& text)
{
    return static_cast<char>('0' + MRZ::checkDigit(text));
}

std::string names(const Holder& h, std::size_t width)
{
    return filled(h.surname + "<<" + h.givenNames, width);
}

// The number field, its check character and what continues in the optional
// data when the number is longer than nine characters.
struct Number {
    std::string field;
    char check;
    std::string rest;
};

// A long number puts '<' where its check character would stand and moves the real one behind the
// overflow. D23145890734 gives the field D23145890, the check '<' and the rest 734 plus the digit,
// which is computed over all twelve characters.
Number number(const Holder& h)
{
    if (h.number.size() <= 9)
        return {filled(h.number, 9), digit(h.number), ""};
    return {h.number.substr(0, 9), '<', h.number.substr(9) + digit(h.number)};
}

// The holders of the set: document numbers that mix letters and digits,
// among them the look-alikes O and 0, I and 1, S and 5, B and 8, and names
// and codes full of letters a digit reader would take for digits.
const std::vector<Holder>& holders()
{
    // Position matters: both sample builders count through this list, so inserting or reordering
    // entries changes which index, and with it which wear, a holder gets.
    static const std::vector<Holder> all = {
        {"P", "GBR", "IBIDUNNI", "ADAOBI", "IS0J8HT9L", "GBR", "850214", 'F', "310921", ""},
        {"P", "LIO", "DODDS", "OLIVER BASIL", "L0I1S5B8O", "LIO", "720601", 'M', "290115", "ZE184226B"},
        {"P", "UTO", "SZOBOSZLAI", "GIZELLA", "B8O0D5S2Z", "UTO", "001231", 'F', "330630", ""},
        {"I", "UTO", "OLOFSSON", "SIGRID", "D23145890734", "UTO", "940712", 'F', "270119", ""},
        {"ID", "LIO", "BIBI", "ZOE IDA", "QO1IL5SB8", "LIO", "661109", 'M', "300228", ""},
        {"AC", "GBR", "GOODLIBS", "DIEGO", "A1B2C3D4E", "GBR", "780330", '<', "281010", ""},
        {"P", "D", "BOSSI", "ILSE", "C01X00T47", "D", "640812", 'F', "320511", "1234567890"},
        {"V", "UTO", "SOLOZOBOV", "BORIS", "5IZ08OSQ1", "LIO", "891120", 'M', "260404", ""},
    };
    return all;
}

// TD3 for passports, TD1 for cards, TD2 for the rest.
int widthOf(const Holder& h)
{
    if (h.code[0] == 'P')
        return 44;
    if (h.code[0] == 'I')
        return 30;
    return 36;
}

// Pixels that would land outside the target are skipped, so a piece may overhang any edge.
void paste(text::GreyImage& onto, const text::GreyImage& piece, int left, int top)
{
    for (int y = 0; y < piece.height; ++y)
        for (int x = 0; x < piece.width; ++x) {
            const int tx = left + x, ty = top + y;
            if (tx < 0 || ty < 0 || tx >= onto.width || ty >= onto.height)
                continue;
            std::uint8_t& p = onto.pixels[static_cast<std::size_t>(ty) * onto.width + tx];
            // The darker pixel wins, so the white background of a piece does not erase what is
            // already on the page.
            p = std::min(p, piece.pixels[static_cast<std::size_t>(y) * piece.width + x]);
        }
}

std::vector<text::Line> zoneText(const std::vector<std::string>& lines, int size)
{
    std::vector<text::Line> out;
    for (const std::string& l : lines)
        out.push_back({l, size});
    return out;
}

// A document's data page: portrait and printed details above the zone.
text::GreyImage page(const Holder& h, const std::vector<std::string>& lines, int size)
{
    const text::GreyImage zone = text::drawLines(text::kOcrBFont, zoneText(lines, size), 0, size / 2);
    const text::GreyImage details = text::drawLines(
        kPageFont,
        {{"UTOPIAN REPUBLIC  TRAVEL DOCUMENT", size * 5 / 4},
         {"Surname / Nom: " + h.surname, size * 3 / 4},
         {"Given names / Prenoms: " + h.givenNames, size * 3 / 4},
         {"Document no: " + h.number + "   Nationality: " + h.nationality, size * 3 / 4}},
        0, size / 2);
    const int margin = 3 * size;
    const int portraitWidth = zone.width / 4;
    // At least as tall as the details beside it, so the zone placed below this height cannot run
    // into them.
    const int portraitHeight = std::max(details.height, portraitWidth * 4 / 3);
    text::GreyImage out;
    out.width = std::max(zone.width, portraitWidth + size + details.width) + 2 * margin;
    out.height = portraitHeight + size + zone.height + 2 * margin;
    out.pixels.assign(static_cast<std::size_t>(out.width) * out.height, 255);
    // The portrait: a soft grey shape on a mid-grey ground.
    for (int y = 0; y < portraitHeight; ++y)
        for (int x = 0; x < portraitWidth; ++x) {
            const double dx = (x - portraitWidth / 2.0) / portraitWidth, dy = (y - portraitHeight / 2.5) / portraitHeight;
            // The ellipse runs from about 75 to 105 and the ground from 160 down to just above
            // 120, so both stay within a byte and apart from white paper.
            const double v = dx * dx + dy * dy < 0.06 ? 90 + 60 * dy : 160 - 40.0 * y / portraitHeight;
            out.pixels[static_cast<std::size_t>(margin + y) * out.width + margin + x] = static_cast<std::uint8_t>(v);
        }
    paste(out, details, margin + portraitWidth + size, margin);
    paste(out, zone, margin, margin + portraitHeight + size);
    return out;
}

} // namespace

// Any width other than 44 or 36 produces the three-line, 30-character layout. Each field has a
// fixed width, so the lines come out right only if birth and expiry hold six characters each.
std::vector<std::string> zoneLines(const Holder& h, int width)
{
    const Number n = number(h);
    const std::string code = filled(h.code, 2), state = filled(h.state, 3), nationality = filled(h.nationality, 3);
    const std::string birth = h.birth + digit(h.birth), expiry = h.expiry + digit(h.expiry);
    if (width == 44) {
        const std::string optional = filled(h.optional, 14);
        // An empty personal number prints a filler as its check character, not a computed digit.
        const std::string optionalCheck = h.optional.empty() ? std::string("<") : std::string(1, digit(h.optional));
        // n.rest has no place in this layout, so a holder printed at width 44 needs a number of at
        // most nine characters.
        const std::string numberPart = n.field + n.check;
        // The composite digit covers the fields together with their own check characters, but
        // neither nationality nor sex. The printed line adds up to 10 + 3 + 7 + 1 + 7 + 14 + 1 + 1
        // = 44.
        const std::string composite = numberPart + birth + expiry + optional + optionalCheck;
        return {code + state + names(h, 39),
                numberPart + nationality + birth + h.sex + expiry + optional + optionalCheck + digit(composite)};
    }
    if (width == 36) {
        // The overflow of a long number shares these seven characters, and h.optional is not
        // printed at this width.
        const std::string optional = filled(n.rest, 7);
        const std::string numberPart = n.field + n.check;
        const std::string composite = numberPart + birth + expiry + optional;
        return {code + state + names(h, 31), numberPart + nationality + birth + h.sex + expiry + optional +
                                                 digit(composite)};
    }
    const std::string line1 = code + state + n.field + n.check + filled(n.rest, 15);
    const std::string second = filled("", 11);
    // Skips the document code and state (2 + 3 characters) and covers the other 25 of the first
    // line: number, check character and optional data.
    const std::string composite = line1.substr(5) + birth + expiry + second;
    return {line1, birth + h.sex + expiry + nationality + second + digit(composite), names(h, 30)};
}

// Parses the printed lines instead of copying Holder fields, so fillers and truncated names are
// treated in the expected value as they are on the page.
MRZ Sample::truth() const
{
    std::string text;
    for (const std::string& l : lines)
        text += (text.empty() ? "" : "\n") + l;
    return MRZ::fromText(text);
}

// The full set is 8 sizes times 8 holders, 64 samples. `every` must not be zero, and a multiple of
// 8 picks the first holder each time; 5 gives indices 0, 5, 10 and so on, which mixes holders and
// sizes.
std::vector<Sample> cleanSamples(int every)
{
    std::vector<Sample> out;
    int index = 0;
    for (int size : {16, 20, 24, 28, 32, 40, 48, 64}) {
        for (const Holder& h : holders()) {
            if (index++ % every != 0)
                continue;
            Sample s;
            s.lines = zoneLines(h, widthOf(h));
            s.why = "clean " + h.number + " at " + std::to_string(size) + " px";
            s.image = text::drawLines(text::kOcrBFont, zoneText(s.lines, size), 2 * size, size / 2);
            out.push_back(std::move(s));
        }
    }
    return out;
}

std::vector<Sample> photoSamples(int every)
{
    std::vector<Sample> out;
    int index = 0;
    for (int round = 0; round < 6; ++round) {
        for (std::size_t k = 0; k < holders().size(); ++k) {
            // Counted before the skip, so a given index yields the same sample whatever `every`
            // is.
            const int i = index++;
            if (i % every != 0)
                continue;
            const Holder& h = holders()[k];
            const int size = 20 + 4 * (i % 6);
            // The settings cycle with different periods so that their combinations vary. Index 10
            // gives 36 px, +4.5 degrees, blur 0.6, shade 0.56, noise 5 and JPEG quality 61.
            paper::Wear wear;
            // 1 to 5 degrees, either way.
            wear.turnDegrees = (1.0 + (i * 7 % 9) * 0.5) * (i % 2 ? -1 : 1);
            wear.blurSigma = 0.6 + 0.3 * (i % 5);
            wear.shade = 0.3 + 0.13 * (i % 4);
            wear.noise = 3 + i % 4;
            wear.jpegQuality = 40 + 7 * (i % 7);
            // Tied to the index, so each photo has its own seed and keeps it from run to run.
            wear.seed = static_cast<std::uint32_t>(i + 1);
            Sample s;
            s.lines = zoneLines(h, widthOf(h));
            char why[160];
            std::snprintf(why, sizeof why, "photo %s at %d px, %.1f deg, blur %.1f, shade %.2f, JPEG %d",
                          h.number.c_str(), size, wear.turnDegrees, wear.blurSigma, wear.shade, wear.jpegQuality);
            s.why = why;
            s.image = paper::worn(page(h, s.lines, size), wear);
            out.push_back(std::move(s));
        }
    }
    return out;
}

// Each sample that is read adds to exactly one of exact, wrong, none and refused, and all but the
// exact ones leave a line in misses. Exceptions other than MRZScanner::Failure end the run.
Tally tally(const std::vector<Sample>& samples)
{
    Tally t;
    for (const Sample& s : samples) {
        ++t.samples;
        // Borrows the sample's pixels without copying; rows are packed, so the stride equals the
        // width.
        const TextImage view{s.image.pixels.data(), s.image.width, s.image.height,
                             static_cast<std::size_t>(s.image.width), TextImage::Format::grey8};
        try {
            const std::optional<MRZ> zone = MRZScanner::read(view, ImageOrientation::up);
            if (!zone) {
                ++t.none;
                t.misses.push_back(s.why + ": no zone");
            } else if (*zone == s.truth()) {
                ++t.exact;
            } else {
                // The serious outcome: a zone was returned, yet it differs from the printed one.
                // The message lists number, code, state and names, so a difference elsewhere has
                // to be traced through the sample's label.
                ++t.wrong;
                t.misses.push_back(s.why + ": WRONG " + zone->documentNumber + " " + zone->documentCode + " " +
                                   zone->issuingState + " " + zone->surname + " " + zone->givenNames);
            }
        } catch (const MRZScanner::Failure&) {
            ++t.refused;
            t.misses.push_back(s.why + ": refused by its check digits");
        }
    }
    return t;
}

std::string summary(const std::string& name, const Tally& t)
{
    return name + ": " + std::to_string(t.exact) + " of " + std::to_string(t.samples) + " exact, " +
           std::to_string(t.refused) + " refused, " + std::to_string(t.none) + " without a zone, " +
           std::to_string(t.wrong) + " wrong values passing the check digits";
}

} // namespace velmora::zones
