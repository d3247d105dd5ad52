#pragma once

#include "VelmoraVault/Documents/PageReader.h"
#include "VelmoraVault/Documents/PaperDiff.h"
#include "VelmoraVault/Documents/SignedDocument.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

// The outcome of checking a printed page, with every sentence the verdict
// screen shows. A plain value; the screens read it and may set the last
// flags after it is built.
struct DocumentVerdict {
    // The one-word outcome; its raw value is the word shown. `partlyChecked`:
    // the record holds, but ink on the page could not be read or compared,
    // so the page can be neither passed nor found changed.
    enum class Word { wasSigned, changed, notSigned, partlyChecked };
    static std::string_view rawValue(Word word);
    static std::optional<Word> wordFromRawValue(std::string_view raw);

    // Where the record came from: the directory, or the signer's answer.
    enum class Source { published, answered };
    static std::string_view rawValue(Source source);
    static std::optional<Source> sourceFromRawValue(std::string_view raw);

    Word word = Word::notSigned;
    // The mark number the page was tested against.
    std::string locator;
    // Trimmed; none when absent or blank.
    std::optional<std::string> name;
    // The record the verdict rests on, as it was passed in.
    std::optional<SignedDocument> document;
    // The comparison of the page with the signed text, when one was made.
    std::optional<PaperDiff::Result> paper;
    Source source = Source::published;
    bool answeredNo = false;
    // The page was compared and enough of it lined up to judge it.
    bool pageCompared = false;
    bool recordedOnYourMark = false;
    std::optional<std::string> sampleWords;
    // The writing systems (ISO 15924 codes) this computer has no model to
    // read that lines of the page were found in; empty otherwise.
    std::vector<std::string> unreadWritings;

    // A grey picture of the page around one line: what the person is shown
    // of ink that could not be read.
    struct LineCrop {
        int width = 0;
        int height = 0;
        // One byte a pixel, 0 black to 255 white, rows packed.
        std::vector<std::uint8_t> grey;
        friend bool operator==(const LineCrop&, const LineCrop&) = default;
    };
    // Ink on the page that could not be read and stands for no line in
    // writing this computer cannot read: a line of print the recogniser read
    // no words in, or made only unsure words of, a stamp, a stroke. `hides`
    // holds the signed lines that stand where it is and were not read there
    // (lost under it); `read` what the recogniser made of it, if anything;
    // `crop` the page at it, when the photograph was at hand.
    struct UnreadInk {
        std::vector<std::string> hides;
        std::optional<std::string> read;
        std::optional<LineCrop> crop;
        // The writing the line was found in when no model here reads it.
        std::optional<std::string> writing;
        friend bool operator==(const UnreadInk&, const UnreadInk&) = default;
    };
    std::vector<UnreadInk> unreadInk;
    // Ink where the printed block is signed in which no word was read: taken
    // for the signer's hand, and shown so that the person sees what stands
    // there.
    std::vector<UnreadInk> traces;

    static constexpr std::string_view cameraCaveat =
        "Read by the camera. A flagged line may be a misread: compare it yourself.";
    static constexpr std::string_view proofLabel = "When: The proof";
    static constexpr std::string_view recordedOnYourMarkLabel = "Recorded on your mark";
    static constexpr std::string_view howItWasSigned =
        "Signed on the signer's own iPhone, in a way that needs their Face ID for every signature. That is how "
        "Velmora is built; nobody outside checked this signature.";

    // The verdict sentence in a zone (IANA identifier) and locale ("en_US").
    std::string headline(std::string_view zone, std::string_view locale) const;
    // The signing day in the long style, or empty.
    std::string signedDateText(std::string_view zone, std::string_view locale) const;
    // The signing time with the zone's name, or empty.
    std::string signedAtText(std::string_view zone, std::string_view locale) const;

    // Every signed line is on the compared page unchanged and nothing else
    // was printed among them; none was left uncompared.
    bool allLinesMatch() const;
    // For a page that reads "Signed.": the all-lines sentence.
    std::optional<std::string> allLinesMatchText() const;
    // The lines read on a compared page that were never signed: those
    // outside the signed text and those added among it, in page order. On a
    // page that is another document, every line read that is not a signed
    // line as it stands, none of them paired with a signed line. On a page
    // not compared because every signed line on it was set apart, the lines
    // read plainly there.
    std::vector<PaperDiff::Row> unsignedRows() const;
    // "N lines on this page are not part of what they signed:", or nothing
    // when there are none.
    std::optional<std::string> unsignedLinesText() const;
    // Said whenever a page was compared but too little of it lined up to
    // judge it, so that "Signed." is never read as a checked page; for a
    // page in writing this computer cannot read, that is what is said.
    std::optional<std::string> pageNotComparedText() const;
    // The lines found in writing this computer has no model for, and the
    // sentence that names the writing and counts them; nothing when there
    // are none.
    std::vector<UnreadInk> noModelLines() const;
    std::optional<std::string> noModelLinesText() const;
    // The signed lines not read where ink that could not be read stands, and
    // the sentence that says so; nothing when there are none.
    std::vector<UnreadInk> lostLines() const;
    std::optional<std::string> lostLinesText() const;
    // Ink that could not be read where no signed line was lost, and the
    // sentence that says it was not compared; nothing when there is none.
    std::vector<UnreadInk> unreadLines() const;
    std::optional<std::string> unreadLinesText() const;
    // The sentence over the traces taken for a hand's signature.
    std::optional<std::string> tracesText() const;
    std::int64_t flaggedCount() const;
    // The signed lines of the compared page that differ on it: changed or
    // missing. Lines read but never signed are not among them.
    std::int64_t differingSignedLines() const;
    // "N of M lines differ:", both counting the signed lines that were
    // compared; the not-this-document sentence for a page that is not the
    // one signed, whatever lines it flags; nothing when only unsigned lines
    // were added to the signed ones.
    std::optional<std::string> differenceSummary() const;
    std::optional<PaperDiff::Row> firstFlaggedRow() const;
    // The rows of the signed lines that differ (changed or missing), in page
    // order: as many as differenceSummary counts. None on a page that is
    // another document: its lines are no versions of the signed ones.
    std::vector<PaperDiff::Row> differingRows() const;

    // The signed words and the read words of a row's word changes.
    static std::pair<std::vector<std::string>, std::vector<std::string>> changeWords(const PaperDiff::Row& row);
    // Whether the name's first word (folded as the comparison folds) is
    // among the words.
    static bool firstNameOnPage(std::string_view name, const std::vector<std::string>& words);

    friend bool operator==(const DocumentVerdict&, const DocumentVerdict&) = default;
};

// The signer's scan card as the scanner found and read it on the still a
// page photograph is, before the page was checked: its box in fractions of
// that still as it is stored (as the scanner's search placed it) and the
// locator the scanner read there.
struct ScannedCard {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    std::string locator;
    friend bool operator==(const ScannedCard&, const ScannedCard&) = default;
};

// The document question put to a signer, and the verdict of a page check.
namespace DocumentAsk {

inline constexpr std::string_view anonymousRequester = "Someone with a Velmora mark";

// Whether a line's reading, as the page reader hands it over, says the
// signed line by the rule every line read is first held to: the same words
// once folded as the comparison folds them (no misread forgiven, no glyph
// taken for another it may be). Never fails.
bool readsAsSigned(const std::string& signedLine, const std::string& read);

// What was learnt, turned into one verdict: a no answer, a missing record or
// a record that did not verify is "not signed"; a verified record is
// "signed", or "changed" when the page was compared and differs. Never fails.
DocumentVerdict verdict(const std::optional<SignedDocument>& document, const SignedDocument::Verdict& check,
                        bool answeredNo, std::string_view locator, std::string_view code,
                        const std::optional<std::string>& name, const std::optional<PaperDiff::Input>& page,
                        DocumentVerdict::Source source);

// The same over a photographed page: the page read whole (every writing in
// its own model, and every piece of ink no line holds as a mark of its
// own) is judged by one rule. "Signed." only when every line and mark is
// accounted for: a line read that matches a line they signed, the printed
// signature block and its check line, or a hand's trace where the block is
// signed and no word is read. "Changed." when a line read plainly is not one
// they signed, a signed line differs plainly, or one is missing from its
// place with nothing there; "This page is not the document that was
// signed." when the lines read plainly do not line up with it. Anything
// else (ink not read or not matched) is "Partly checked.", each such place
// in `unreadInk` with a crop of the photograph when there is one. A line
// whose words in the signed line's own writing (Thai, Greek) were read as
// words of another writing is read again from the photograph with
// `recogniser` in that writing's model: only such a reading can pass it or
// find it changed, and where none can be made it is not compared.
// `lineUnderCard` is the line under the scan card as the scanner read it
// from this same photograph, upright in English, its boxes fractions of
// the photograph: a run of the stamp's first line it read as the stamp
// prints it needs no further reading. Empty when it was read from another
// image (a page cut out of a desk photograph) or not at all.
// `scannedCard` is the scan card the scanner found and read on this same
// photograph: where it stands where the stamp's card is and read the
// locator asked about, that card is not decoded again. None when it was
// found on another image or not at all.
DocumentVerdict verdict(const std::optional<SignedDocument>& document, const SignedDocument::Verdict& check,
                        bool answeredNo, std::string_view locator, std::string_view code,
                        const std::optional<std::string>& name, const std::optional<PaperDiff::Input>& page,
                        DocumentVerdict::Source source, const std::optional<PageImage>& photo,
                        const TextRecogniser& recogniser = TesseractRecogniser::shared(),
                        const std::vector<OCRLine>& lineUnderCard = {},
                        const std::optional<ScannedCard>& scannedCard = std::nullopt);

} // namespace DocumentAsk

} // namespace velmora
