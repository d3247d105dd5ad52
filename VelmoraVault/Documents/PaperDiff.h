#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The paper comparison: is a photographed page one of the signed pages, and
// which of its lines differ from what was signed? The read lines are split,
// normalised and folded into a comparable form, the printed signature block
// is found (and put back together when the recogniser split it over several
// lines), every signed page is aligned line by line with the read lines, the
// paired lines are compared word by word with the tolerance a camera needs,
// and the best page is described row by row. Everything is pure computation
// over texts; any thread may call it.
namespace velmora::PaperDiff {

// --- What the page gave -----------------------------------------------------

// Where a line stands in the photograph it was read from, as fractions of
// the width and height of the photograph turned upright by `orientation`
// (EXIF values) and levelled by `levelled` degrees clockwise about its
// centre, origin top left; `graphic` for ink no line of text holds (a stamp,
// a stroke, a picture); `unreadWriting` for a line in writing no model here
// reads.
struct Place {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool graphic = false;
    int orientation = 1;
    double levelled = 0;
    std::string unreadWriting = {};
    friend bool operator==(const Place&, const Place&) = default;
};

// One glyph of a read line as the recogniser read it, and the others it
// weighed for it.
struct Glyph {
    std::string text;
    std::vector<std::string> alternatives = {};
    friend bool operator==(const Glyph&, const Glyph&) = default;
};

// Another reading the recogniser made of a line, with its glyphs (spaces
// left out; none when unknown). An empty text stands for a reading of a
// longer line this one was cut from, which says nothing of it alone.
struct OtherReading {
    std::string text;
    std::vector<Glyph> glyphs = {};
    friend bool operator==(const OtherReading&, const OtherReading&) = default;
};

// One line as the recogniser gave it; `conf` is a percentage (0 to 100), and
// so is each of `wordConf`, one for each piece of the text between spaces
// (empty when the recogniser gave none). A line with no text and a
// confidence of 0 is a line of ink the recogniser read no words in: it is
// kept as such among the reads. `place` is known only to the reading that
// made the line; it is never written.
struct ReadLine {
    std::string text;
    std::optional<double> conf;
    std::vector<double> wordConf = {};
    std::optional<Place> place = std::nullopt;
    // Its glyphs, spaces left out, as the reading gave them; like `place`,
    // never written.
    std::vector<Glyph> glyphs = {};
    // The recogniser's other readings of the line where it disagreed with
    // itself; an empty one stands for a reading of a longer line this one
    // was cut from. Like `place`, never written.
    std::vector<OtherReading> otherReadings = {};

    // A line of ink no word was read in.
    bool isInk() const;

    // "word_conf" is written only when there are words' confidences.
    nlohmann::json toJSON() const;
    // "text" required; "conf" and "word_conf" missing or null allowed. Throws
    // the JSON reader's error.
    static ReadLine fromJSON(const nlohmann::json& j);
    friend bool operator==(const ReadLine&, const ReadLine&) = default;
};

// The whole page as one text (lines separated by line breaks, no
// confidences), or the recognised lines in reading order.
struct Input {
    std::variant<std::string, std::vector<ReadLine>> value;

    static Input text(std::string text) { return {std::move(text)}; }
    static Input lines(std::vector<ReadLine> lines) { return {std::move(lines)}; }

    // A JSON string gives the text case; any other value must be an array of
    // line objects. Throws JsonReader::Unreadable otherwise.
    static Input fromJSON(const nlohmann::json& j);
    static Input fromJSON(std::string_view json);
    friend bool operator==(const Input&, const Input&) = default;
};

// One read line after preparation: the normalised text, and the code of a
// printed signature block on block lines. `wordConf` carries the read line's
// words' confidences over, one for each piece of the text between spaces
// (empty when unknown).
struct Read {
    std::string text;
    std::optional<std::string> block;
    std::optional<double> conf;
    std::vector<double> wordConf = {};
    // Where the line stands, when the reading said.
    std::optional<Place> place = std::nullopt;
    // A line of ink no word was read in: its text is empty.
    bool ink = false;
    // The glyphs of the line as read, spaces left out; empty when unknown
    // or when the line was cut.
    std::vector<Glyph> glyphs = {};
    // The recogniser's other readings of the line, as `ReadLine` carries
    // them; a piece cut from a disputed line holds an empty one.
    std::vector<OtherReading> otherReadings = {};
    friend bool operator==(const Read&, const Read&) = default;
};

// One line made ready for alignment (signed lines carry no confidence).
struct Line {
    std::string text;
    std::string fold;
    std::vector<char32_t> foldScalars;
    std::optional<double> conf;

    static Line make(std::string text, std::optional<double> conf = std::nullopt);
};

// One step of a line alignment; -1 on the side a step skips.
struct Pair {
    std::int64_t i = -1;
    std::int64_t j = -1;
    double cost = 0;
    friend bool operator==(const Pair&, const Pair&) = default;
};

// --- Reading and alignment --------------------------------------------------

// The reads of a page in reading order.
std::vector<Read> reads(const Input& input);

// The comparison fold: NFC and white space normalised, NFKC, look-alikes,
// lower case, typographic quotes and dashes made plain.
std::string fold(std::string_view text);

// Cyrillic and Greek letters that look like Latin ones made Latin; as many
// scalars out as in.
std::string foldLookAlikes(std::string_view text);
std::vector<char32_t> foldLookAlikes(const std::vector<char32_t>& text);

// Levenshtein distance over Unicode scalars.
std::int64_t editDistance(const std::vector<char32_t>& a, const std::vector<char32_t>& b);
std::int64_t editDistance(std::string_view a, std::string_view b);

// The cheapest line alignment of a signed page with the read lines, top to
// bottom. A gap costs 0.35; a pair costs its edit distance over the longer
// fold, letter-spaced headings measured without their spaces.
std::vector<Pair> align(const std::vector<Line>& signedLines, const std::vector<Line>& readLines);
// What pairing a signed line with a read line costs, 0 to 1, as the
// alignment measures it.
double lineCost(const Line& signedLine, const Line& readLine);

// A code as recognisers misread it: lower case, i l | as 1, o as 0, s as 5;
// other characters dropped, or kept when `keepingOthers`.
std::string normalizedCode(std::string_view text, bool keepingOthers);

// The comparison white space dropped from both ends.
std::vector<char32_t> trimmed(const std::vector<char32_t>& text);
bool isComparisonWhiteSpace(char32_t c);

// Three or more single letters or digits in a row between spaces ("T O T A L").
bool isSpacedOut(std::string_view text);
std::string removingSpaces(std::string_view text);

// --- Word changes -----------------------------------------------------------

// One word that differs: replaced (both), left out of the read line (signed
// only) or added by it (read only).
struct Change {
    std::optional<std::string> signedWord; // JSON "signed"
    std::optional<std::string> readWord;   // JSON "read"

    nlohmann::json toJSON() const;
    static Change fromJSON(const nlohmann::json& j);
    friend bool operator==(const Change&, const Change&) = default;
};

// The changes between a paired signed fold and read fold; letter-spaced
// lines compared without their spaces first.
std::vector<Change> wordChanges(std::string_view signedFold, std::string_view readFold);
// The same changes with word equality in shape only: a long word read with
// one letter otherwise is a change here.
std::vector<Change> wordChangesInShape(std::string_view signedFold, std::string_view readFold);
// The word edit script, from the start of the line to its end.
std::vector<Change> wordDiff(std::string_view a, std::string_view b);

// The comparable words: letters or digits, one of the signs [ ] | !, or a
// word read as dots (two or more signs, one of them a dot).
std::vector<std::string> words(std::string_view text);
// The same words, each keeping the signs a figure is read by: a point or
// comma that opens it ("$.50", ".5%"), a colon between two digits ("10:30"),
// a currency or percent sign standing alone ("500 €"), and a mathematical
// sign standing alone ("≥ 105", "+ 20 €"). Two texts with the same words
// may say other amounts; with the same figure words they cannot.
std::vector<std::string> figureWords(std::string_view text);
// The signs that part a text's clauses and sentences (. , ; : ! ?), none
// of a figure's, each with the number of words before it: "No smoking.
// Pets allowed" and "No. Smoking, pets allowed" hold the same words.
std::vector<std::pair<std::size_t, char32_t>> clauseSigns(std::string_view text);
// The same signs, each with the number of letters (marks over and under
// them included) and digits before it: how a recogniser parts the letters
// into words, where a writing sets no spaces or a heading is letter-spaced,
// moves none of them. A point, comma, colon or semicolon before the first
// letter parts no clause of the line and is left out.
std::vector<std::pair<std::size_t, char32_t>> clauseSignsByLetters(std::string_view text);
// Tolerant equality of a signed word and a read word (order matters).
bool sameWord(std::string_view signedWord, std::string_view readWord);
// The same, forgiving only the misreads of a letter's or figure's shape
// (rn for m, l for 1, O for 0): no other letter of a long word.
bool sameWordInShape(std::string_view signedWord, std::string_view readWord);
// A decimal digit of any writing, "%" or a currency symbol.
bool hasFigures(std::string_view text);
// A letter or a number of any script.
bool hasLetterOrDigit(std::string_view text);
// The figures of a text: digits, "%", currency signs, and separators between
// digits.
std::string figures(std::string_view text);

// --- Rows and result --------------------------------------------------------

// One row of a compared page. `kind` is "match", "changed", "missing",
// "extra", "outside", "unreadable", "exempt", "check" or "block".
struct Row {
    std::string kind;
    std::optional<std::string> signedText; // JSON "signed"
    std::optional<std::string> read;
    std::optional<std::string> reason;
    std::optional<std::vector<Change>> changes;
    std::optional<bool> code_matches;

    // Changed, missing and extra rows are flagged.
    bool isFlagged() const;

    nlohmann::json toJSON() const;
    static Row fromJSON(const nlohmann::json& j);
    friend bool operator==(const Row&, const Row&) = default;
};

// The comparison of a read page with the best signed page.
struct Result {
    std::optional<std::int64_t> page;
    std::int64_t pages = 0;
    std::vector<Row> rows;
    std::int64_t total = 0;
    std::int64_t aligned = 0;
    std::int64_t matches = 0;
    std::int64_t flagged = 0;
    std::optional<std::string> block_code;
    std::optional<bool> code_matches;
    bool this_document = false;

    std::vector<Row> flaggedRows() const;

    nlohmann::json toJSON() const;
    // Throws JsonReader::Unreadable when a required key is missing or a
    // value has the wrong type.
    static Result fromJSON(const nlohmann::json& j);
    friend bool operator==(const Result&, const Result&) = default;
};

inline constexpr double pageThreshold = 0.6;
inline constexpr double lowConfidence = 50;

// The texts that go with a comparison.
namespace Words {
inline constexpr std::string_view caveat = "Read by the camera. A flagged line may be a misread: compare it yourself.";
inline constexpr std::string_view notThisDocument = "This page is not the document that was signed.";
inline constexpr std::string_view changed = "not what was signed";
inline constexpr std::string_view missing = "signed, and not on this page";
inline constexpr std::string_view outside = "Outside the signed text (letterhead or margin)";
inline constexpr std::string_view unreadable = "Unreadable marks";
inline constexpr std::string_view extra = "on this page, and not signed";
std::string lineCount(std::int64_t n, std::int64_t m);
std::string block(std::optional<bool> match);
std::string check(bool match);
std::string misread(std::string_view readCode, std::string_view askedCode);
} // namespace Words

// The pages of a signed text, in order (page n of a result is the n-th).
std::vector<std::string> signedPages(std::string_view signedText);

// Every line of every page of a signed text, as a page read is compared
// with them: in order, none empty.
std::vector<std::string> signedLines(std::string_view signedText);

// The read page against every page of the signed text; the page that lines
// up best is described. An empty asked code counts as none.
Result compare(std::string_view signedText, const Input& input, const std::optional<std::string>& askedCode);
Result compare(std::string_view signedText, const std::vector<std::string>& readLines,
               const std::optional<std::string>& askedCode);

// One signed page against the reads (page absent, pages 0).
Result comparePage(const std::vector<std::string>& pageLines, const std::vector<Read>& reads,
                   const std::optional<std::string>& askedCode);

// A printed check line: the check instruction (no code), or a line that
// begins with the check link (its code).
struct CheckLine {
    bool isCheckLine = false;
    std::optional<std::string> code;
    friend bool operator==(const CheckLine&, const CheckLine&) = default;
};
CheckLine checkLine(std::string_view text);

// Rules, scribbles and the trace of a handwritten signature.
bool looksLikeMarks(std::string_view text);

} // namespace velmora::PaperDiff
