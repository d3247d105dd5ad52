#include "VelmoraVault/Documents/DocumentVerdict.h"

#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Documents/DocumentCodeReader.h"
#include "VelmoraVault/Documents/SignedPage.h"
#include "VelmoraVault/Platform/TextRecogniser/LevelledGrey.h"
#include "VelmoraVault/Platform/TextRecogniser/LineHeights.h"
#include "VelmoraVault/Platform/TextRecogniser/PageFinder.h"
#include "VelmoraVault/Support/Hex.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Support/Unicode.h"
#include "VelmoraVault/Support/Writing.h"
#include "velmora-decode/velmora_engine.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <map>
#include <set>
#include <type_traits>

namespace velmora {

namespace {

std::optional<std::string> trimmedName(const std::optional<std::string>& name)
{
    if (!name)
        return std::nullopt;
    const std::string_view t = trimmedWhiteSpace(*name, true);
    if (t.empty())
        return std::nullopt;
    return std::string(t);
}

} // namespace

std::string_view DocumentVerdict::rawValue(Word word)
{
    switch (word) {
    case Word::wasSigned:
        return "Signed.";
    case Word::changed:
        return "Changed.";
    case Word::partlyChecked:
        return "Partly checked.";
    case Word::notSigned:
        break;
    }
    return "Not signed.";
}

std::optional<DocumentVerdict::Word> DocumentVerdict::wordFromRawValue(std::string_view raw)
{
    for (Word w : {Word::wasSigned, Word::changed, Word::notSigned, Word::partlyChecked})
        if (rawValue(w) == raw)
            return w;
    return std::nullopt;
}

std::string_view DocumentVerdict::rawValue(Source source)
{
    return source == Source::published ? "published" : "answered";
}

std::optional<DocumentVerdict::Source> DocumentVerdict::sourceFromRawValue(std::string_view raw)
{
    for (Source s : {Source::published, Source::answered})
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

std::string DocumentVerdict::headline(std::string_view zone, std::string_view locale) const
{
    const std::string who = name ? *name : groupedDocumentCode(locator);
    switch (word) {
    case Word::wasSigned:
        return "By " + who + ", " + signedDateText(zone, locale) + ".";
    case Word::changed:
        return "The signature is " + (name ? *name + "'s" : "from " + groupedDocumentCode(locator)) +
               ", but this page is not what they signed.";
    case Word::partlyChecked:
        return "The signature is " + (name ? *name + "'s" : "from " + groupedDocumentCode(locator)) +
               ", but this page could not be fully compared with what they signed.";
    case Word::notSigned:
        break;
    }
    if (answeredNo)
        return who + " says they did not sign it.";
    return "The record does not hold for this mark.";
}

namespace {

// The record's signing time; none without a record or with a time the
// strict reader refuses.
std::optional<Date> signingMoment(const std::optional<SignedDocument>& document)
{
    if (!document)
        return std::nullopt;
    const auto ms = parseTimeMillis(document->signed_at);
    if (!ms)
        return std::nullopt;
    return Date::fromMillis(*ms);
}

} // namespace

std::string DocumentVerdict::signedDateText(std::string_view zone, std::string_view locale) const
{
    const auto moment = signingMoment(document);
    return moment ? localLongDateText(*moment, locale, zone) : std::string();
}

std::string DocumentVerdict::signedAtText(std::string_view zone, std::string_view locale) const
{
    const auto signedMoment = signingMoment(document);
    if (!signedMoment)
        return {};
    const Date moment = *signedMoment;
    std::string text = localPatternText(moment, "MMMM d, yyyy, h:mm a", locale, zone);
    if (const auto zoneName = zoneLongName(moment, locale, zone))
        text += ", " + *zoneName;
    return text;
}

namespace {

bool differs(const PaperDiff::Row& row) { return row.kind == "changed" || row.kind == "missing"; }

// A line read on the page that is no part of the signed text. Unreadable
// marks, a handwritten trace and the printed signature block or check link
// are not text anyone could have added to what was signed.
bool neverSigned(const PaperDiff::Row& row) { return row.kind == "extra" || row.kind == "outside"; }

} // namespace

bool DocumentVerdict::allLinesMatch() const
{
    return word == Word::wasSigned && pageCompared && paper && paper->this_document && paper->flagged == 0 &&
           unreadInk.empty() &&
           std::none_of(paper->rows.begin(), paper->rows.end(), neverSigned);
}

std::optional<std::string> DocumentVerdict::allLinesMatchText() const
{
    if (word != Word::wasSigned || !pageCompared || !paper || !paper->this_document || paper->flagged != 0)
        return std::nullopt;
    return std::string("Every line on this page matches what they signed.");
}

std::vector<PaperDiff::Row> DocumentVerdict::unsignedRows() const
{
    std::vector<PaperDiff::Row> rows;
    if (word == Word::notSigned || !pageCompared || !paper)
        return rows;
    for (const PaperDiff::Row& row : paper->rows) {
        if (neverSigned(row)) {
            rows.push_back(row);
        } else if (!paper->this_document && row.kind == "changed" && row.read) {
            // On another document a paired line is no changed version of a
            // signed one: it is a line of that page, shown on its own.
            PaperDiff::Row line;
            line.kind = "extra";
            line.reason = "extra";
            line.read = row.read;
            rows.push_back(std::move(line));
        }
    }
    return rows;
}

std::optional<std::string> DocumentVerdict::unsignedLinesText() const
{
    const std::size_t count = unsignedRows().size();
    if (count == 0)
        return std::nullopt;
    return std::to_string(count) + (count == 1 ? " line on this page is" : " lines on this page are") +
           " not part of what they signed:";
}

namespace {

// "Thai", "Arabic or Chinese", "Hebrew, Japanese or Thai".
std::string writingNames(const std::vector<std::string>& writings)
{
    std::string names;
    for (std::size_t k = 0; k < writings.size(); ++k) {
        if (k > 0)
            names += k + 1 == writings.size() ? " or " : ", ";
        names += writingName(writings[k]);
    }
    return names;
}

std::string linesOnThisPage(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " line on this page" : " lines on this page");
}

} // namespace

std::optional<std::string> DocumentVerdict::pageNotComparedText() const
{
    if (pageCompared)
        return std::nullopt;
    if (!unreadWritings.empty())
        return "This computer cannot read " + writingNames(unreadWritings) +
               " writing, so this page could not be compared.";
    if (!paper)
        return std::nullopt;
    return "The camera could not read enough of this page to compare it with what was signed.";
}

std::vector<DocumentVerdict::UnreadInk> DocumentVerdict::noModelLines() const
{
    std::vector<UnreadInk> out;
    std::copy_if(unreadInk.begin(), unreadInk.end(), std::back_inserter(out),
                 [](const UnreadInk& ink) { return ink.writing.has_value(); });
    return out;
}

std::optional<std::string> DocumentVerdict::noModelLinesText() const
{
    const std::size_t count = noModelLines().size();
    if (count == 0)
        return std::nullopt;
    return "This computer cannot read " + writingNames(unreadWritings) + " writing, so " + linesOnThisPage(count) +
           " could not be compared: check these words yourself against what they signed.";
}

std::vector<DocumentVerdict::UnreadInk> DocumentVerdict::lostLines() const
{
    std::vector<UnreadInk> out;
    std::copy_if(unreadInk.begin(), unreadInk.end(), std::back_inserter(out),
                 [](const UnreadInk& ink) { return !ink.hides.empty() && !ink.writing; });
    return out;
}

std::optional<std::string> DocumentVerdict::lostLinesText() const
{
    std::size_t count = 0;
    for (const UnreadInk& ink : lostLines())
        count += ink.hides.size();
    if (count == 0)
        return std::nullopt;
    if (count == 1)
        return std::string("1 line they signed could not be read on this page: ink that could not be read stands "
                           "where it was printed. Check it yourself against what they signed.");
    return std::to_string(count) + " lines they signed could not be read on this page: ink that could not be read "
                                   "stands where they were printed. Check them yourself against what they signed.";
}

std::vector<DocumentVerdict::UnreadInk> DocumentVerdict::unreadLines() const
{
    std::vector<UnreadInk> out;
    std::copy_if(unreadInk.begin(), unreadInk.end(), std::back_inserter(out),
                 [](const UnreadInk& ink) { return ink.hides.empty() && !ink.writing; });
    return out;
}

std::optional<std::string> DocumentVerdict::unreadLinesText() const
{
    const std::size_t count = unreadLines().size();
    if (count == 0)
        return std::nullopt;
    return count == 1 ? std::string("1 place on this page holds ink that could not be read, so it was not compared "
                                    "with what they signed:")
                      : std::to_string(count) + " places on this page hold ink that could not be read, so it was not "
                                                "compared with what they signed:";
}

std::optional<std::string> DocumentVerdict::tracesText() const
{
    if (traces.empty())
        return std::nullopt;
    return std::string("Where the page is signed, ink with no words read in it was taken for a handwritten "
                       "signature:");
}

std::int64_t DocumentVerdict::flaggedCount() const { return paper ? paper->flagged : 0; }

std::int64_t DocumentVerdict::differingSignedLines() const
{
    if (!paper)
        return 0;
    return std::count_if(paper->rows.begin(), paper->rows.end(), differs);
}

std::vector<PaperDiff::Row> DocumentVerdict::differingRows() const
{
    std::vector<PaperDiff::Row> rows;
    if (paper && paper->this_document)
        std::copy_if(paper->rows.begin(), paper->rows.end(), std::back_inserter(rows), differs);
    return rows;
}

std::optional<std::string> DocumentVerdict::differenceSummary() const
{
    if (word != Word::changed || !paper)
        return std::nullopt;
    // Another document's lines are not versions of the signed ones: counting
    // them as lines that differ would pair unrelated lines.
    if (!paper->this_document)
        return std::string(PaperDiff::Words::notThisDocument);
    // Both numbers count signed lines: a read line that was never signed is
    // no signed line that differs (the flagged row shown after says what it
    // is), so the count never passes the total.
    const std::int64_t differing = differingSignedLines();
    if (differing == 0)
        return std::nullopt;
    return std::to_string(differing) + " of " + std::to_string(paper->total) + " lines " +
           (differing == 1 ? "differs" : "differ") + ":";
}

std::optional<PaperDiff::Row> DocumentVerdict::firstFlaggedRow() const
{
    if (!paper)
        return std::nullopt;
    for (const PaperDiff::Row& row : paper->rows)
        if (row.isFlagged())
            return row;
    return std::nullopt;
}

std::pair<std::vector<std::string>, std::vector<std::string>> DocumentVerdict::changeWords(const PaperDiff::Row& row)
{
    std::pair<std::vector<std::string>, std::vector<std::string>> out;
    if (!row.changes)
        return out;
    for (const PaperDiff::Change& change : *row.changes) {
        if (change.signedWord)
            out.first.push_back(*change.signedWord);
        if (change.readWord)
            out.second.push_back(*change.readWord);
    }
    return out;
}

bool DocumentVerdict::firstNameOnPage(std::string_view name, const std::vector<std::string>& words)
{
    const std::vector<std::string> nameWords = PaperDiff::words(PaperDiff::fold(name));
    if (nameWords.empty())
        return false;
    return std::find(words.begin(), words.end(), nameWords.front()) != words.end();
}

namespace DocumentAsk {

namespace {

// The word and whether the page was compared, from a comparison: compared
// when enough of its rows lined up, and then "Signed." only for this
// document with nothing flagged.
void judge(DocumentVerdict& v, PaperDiff::Result result)
{
    const auto counted = std::count_if(result.rows.begin(), result.rows.end(), [](const PaperDiff::Row& row) {
        return row.kind == "match" || row.kind == "changed" || row.kind == "extra" || row.kind == "outside";
    });
    // Too little lined up to judge: the record still holds, and the page
    // stays unjudged (pageNotComparedText says so).
    v.word = DocumentVerdict::Word::wasSigned;
    v.pageCompared = false;
    if (result.total > 0 && static_cast<double>(counted) >= PaperDiff::pageThreshold * static_cast<double>(result.total)) {
        if (!result.this_document || result.flagged != 0)
            v.word = DocumentVerdict::Word::changed;
        v.pageCompared = true;
    }
    v.paper = std::move(result);
}

// The recogniser reads print in a writing it has a model for at well above
// this confidence (per cent); what it makes of writing it has no model for,
// or of writing read with another writing's model, stays well below it.
constexpr double plainlyRead = 80;

bool unsure(const std::optional<double>& conf) { return conf && *conf < plainlyRead; }

// The words of a read line, each flagged when the recogniser was unsure of
// it: by its own confidence where the recogniser gave one for each word,
// else by the line's.
std::vector<bool> unsureWords(const PaperDiff::Read& read)
{
    const std::vector<std::string> all = PaperDiff::words(PaperDiff::fold(read.text));
    const std::vector<std::string_view> pieces = spaceSeparated(read.text);
    if (!read.wordConf.empty() && pieces.size() == read.wordConf.size()) {
        std::vector<std::string> seen;
        std::vector<bool> flags;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            for (std::string& word : PaperDiff::words(PaperDiff::fold(pieces[k]))) {
                seen.push_back(std::move(word));
                flags.push_back(unsure(read.wordConf[k]));
            }
        }
        if (seen == all)
            return flags;
    }
    return std::vector<bool>(all.size(), unsure(read.conf));
}

// At least one word of the line was read plainly: print in a writing the
// recogniser reads, never what it makes of writing it cannot read, nor of a
// stamp or a stroke. A line the recogniser read more than one way, or
// joined from a piece it did, was read plainly nowhere: the sure words of
// the rest of the row may stand beside a misread piece of a signed line.
bool readPlainly(const PaperDiff::Read& read)
{
    if (read.ink || !PaperDiff::hasLetterOrDigit(read.text) || !read.otherReadings.empty())
        return false;
    const std::vector<bool> flags = unsureWords(read);
    return std::find(flags.begin(), flags.end(), false) != flags.end();
}

// The reads of the page's body (all but signature blocks), in order: the
// lines its rows were made from.
std::vector<PaperDiff::Read> bodyReads(const PaperDiff::Input& input)
{
    std::vector<PaperDiff::Read> body;
    for (PaperDiff::Read& read : PaperDiff::reads(input))
        if (!read.block)
            body.push_back(std::move(read));
    return body;
}

// The read line of each row that shows one, found among the body reads in
// order (rows taken out of a comparison leave their reads unused); a row
// whose line is not among them gets its text alone.
std::vector<PaperDiff::Read> readsOfRows(const std::vector<PaperDiff::Row>& rows,
                                         const std::vector<PaperDiff::Read>& body)
{
    std::vector<PaperDiff::Read> readOf(rows.size());
    std::size_t next = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (!rows[k].read || rows[k].kind == "block")
            continue;
        std::size_t at = next;
        while (at < body.size() && body[at].text != *rows[k].read)
            ++at;
        if (at < body.size()) {
            readOf[k] = body[at];
            next = at + 1;
        } else {
            readOf[k] = PaperDiff::Read{*rows[k].read, std::nullopt, std::nullopt};
            // A line the recogniser read two ways stays disputed, wherever
            // its read is found.
            for (const PaperDiff::Read& read : body)
                if (read.text == *rows[k].read)
                    readOf[k].otherReadings.insert(readOf[k].otherReadings.end(), read.otherReadings.begin(),
                                                   read.otherReadings.end());
        }
    }
    return readOf;
}

// The photograph set upright, kept while one verdict is reached: every
// crop, every line read again and the card are cut from it, and setting a
// whole photograph upright costs as much as cutting many crops. Each is
// kept with the photograph's own pixels, which it stands for only while
// they live.
struct UprightKept {
    std::weak_ptr<const std::vector<std::uint8_t>> pixels;
    int width = 0;
    int height = 0;
    int orientation = 0;
    std::shared_ptr<const UprightGrey> grey;
};
thread_local std::vector<UprightKept>* keptUpright = nullptr;

// Keeps the photographs set upright until the outermost verdict on this
// thread is reached, then lets them go.
class KeepUpright {
public:
    KeepUpright() : m_outer(keptUpright != nullptr)
    {
        if (!m_outer)
            keptUpright = &m_kept;
    }
    ~KeepUpright()
    {
        if (!m_outer)
            keptUpright = nullptr;
    }
    KeepUpright(const KeepUpright&) = delete;
    KeepUpright& operator=(const KeepUpright&) = delete;

private:
    bool m_outer;
    std::vector<UprightKept> m_kept;
};

// The photograph set upright as the reading saw it; none when it cannot be.
std::shared_ptr<const UprightGrey> uprightOf(const PageImage& photo, const PaperDiff::Place& place)
{
    const int orientation = std::clamp(place.orientation, 1, 8);
    // The page as it stands, turned grey already when it was read.
    if (orientation == static_cast<int>(ImageOrientation::up) && photo.grey && photo.grey->width == photo.width &&
        photo.grey->height == photo.height)
        return photo.grey;
    if (keptUpright && photo.bgra)
        for (const UprightKept& kept : *keptUpright)
            if (kept.orientation == orientation && kept.width == photo.width && kept.height == photo.height &&
                kept.pixels.lock() == photo.bgra)
                return kept.grey;
    std::shared_ptr<const UprightGrey> grey;
    try {
        grey = std::make_shared<const UprightGrey>(
            uprightGrey(photo.view(), static_cast<ImageOrientation>(orientation)));
    } catch (const std::exception&) {
        return nullptr;
    }
    if (keptUpright && photo.bgra)
        keptUpright->push_back({photo.bgra, photo.width, photo.height, orientation, grey});
    return grey;
}

// The levelled page around a place of the upright photograph, grey: its
// box with `padY` pixels of the page above and below and `padX` either
// side, scaled down to at most `maxWidth` by `maxHeight`. None when the
// place falls outside the photograph.
std::optional<DocumentVerdict::LineCrop> pageAround(const UprightGrey& upright, const PaperDiff::Place& place,
                                                    double padY, double padX, double maxWidth, double maxHeight)
{
    const double W = upright.width, H = upright.height;
    const int left = std::clamp(static_cast<int>(std::floor(place.x * W - padX)), 0, upright.width);
    const int top = std::clamp(static_cast<int>(std::floor(place.y * H - padY)), 0, upright.height);
    const int right = std::clamp(static_cast<int>(std::ceil((place.x + place.width) * W + padX)), 0, upright.width);
    const int bottom =
        std::clamp(static_cast<int>(std::ceil((place.y + place.height) * H + padY)), 0, upright.height);
    if (right <= left || bottom <= top)
        return std::nullopt;
    const int w = right - left, h = bottom - top;
    const double scale = std::min({1.0, maxWidth / w, maxHeight / h});
    DocumentVerdict::LineCrop crop;
    crop.width = std::max(1, static_cast<int>(w * scale));
    crop.height = std::max(1, static_cast<int>(h * scale));
    crop.grey = levelledPixels(upright, place.levelled, left, top, w, h, crop.width, crop.height);
    return crop;
}

// The page around a line or mark, grey, for the person to look at: its box
// with some of the page about it, at most 1200 pixels wide and 400 high.
// None when the place falls outside the photograph.
std::optional<DocumentVerdict::LineCrop> cropOf(const PageImage& photo, const PaperDiff::Place& place)
{
    const std::shared_ptr<const UprightGrey> upright = uprightOf(photo, place);
    if (!upright)
        return std::nullopt;
    const double W = upright->width, H = upright->height;
    // The whole mark with some of the page about it.
    const double padY = std::max(0.5 * place.height * H, 0.006 * H);
    return pageAround(*upright, place, padY, std::max(padY, 0.01 * W), 1200, 400);
}

// A line of print at the photograph's own scale, to be read again: its box
// with a quarter of its height about it (`pad` pixels), so that the lines
// above and below it stay out. With `sharpenedBy` above 0 its strokes are
// steepened against the paper (an unsharp mask that many pixels wide).
std::optional<DocumentVerdict::LineCrop> lineOf(const PageImage& photo, const PaperDiff::Place& place, int& pad,
                                                double sharpenedBy = 0)
{
    const std::shared_ptr<const UprightGrey> upright = uprightOf(photo, place);
    if (!upright)
        return std::nullopt;
    pad = std::max(2, static_cast<int>(std::ceil(0.25 * place.height * upright->height)));
    std::optional<DocumentVerdict::LineCrop> line =
        pageAround(*upright, place, pad, pad, upright->width, upright->height);
    if (line && sharpenedBy > 0) {
        try {
            line->grey = sharpened({std::move(line->grey), line->width, line->height}, sharpenedBy).pixels;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return line;
}

// A box of the upright, levelled page drawn `outWidth` by `outHeight`
// pixels as `levelledPixels` draws it smoothly, but from the photograph the
// page was cut out of, through the corners it was cut along: the
// photograph's own pixels resampled once. Empty when the page was not cut
// out of a photograph.
std::vector<std::uint8_t> cardFromPhotograph(const PageImage& page, const PaperDiff::Place& place, int left, int top,
                                             int width, int height, int outWidth, int outHeight)
{
    if (!page.cutFrom || !page.cutFrom->bgra || page.cutFrom->width <= 0 || page.cutFrom->height <= 0 ||
        page.cutFrom->bgra->size() / 4 / static_cast<std::size_t>(page.cutFrom->width) <
            static_cast<std::size_t>(page.cutFrom->height))
        return {};
    const int orientation = std::clamp(place.orientation, 1, 8);
    const bool turned = orientation >= 5;
    const double uprightWidth = turned ? page.height : page.width;
    const double uprightHeight = turned ? page.width : page.height;
    const double turn = place.levelled * 3.14159265358979323846 / 180;
    const double c = std::cos(turn), s = std::sin(turn);
    const double cx = uprightWidth / 2.0, cy = uprightHeight / 2.0;
    const double stepX = static_cast<double>(width) / outWidth, stepY = static_cast<double>(height) / outHeight;
    // The piece's pixel (x, y) in the stored page's pixels: levelled about
    // the page's centre, then turned back as the page is stored.
    const auto stored = [&](double x, double y) {
        const double lx = left + (x + 0.5) * stepX - cx, ly = top + (y + 0.5) * stepY - cy;
        return storedPoint(static_cast<ImageOrientation>(orientation), page.width, page.height,
                           {c * lx + s * ly + cx - 0.5, -s * lx + c * ly + cy - 0.5});
    };
    const PageCorners::Point at = stored(0, 0), right = stored(1, 0), below = stored(0, 1);
    const PageImage::CutFrom& from = *page.cutFrom;
    const TextImage view{from.bgra->data(), from.width, from.height, static_cast<std::size_t>(from.width) * 4,
                         TextImage::Format::bgra8};
    return redrawnFromPhotograph(view, from.corners,
                                 {at, {right.x - at.x, right.y - at.y}, {below.x - at.x, below.y - at.y}}, outWidth,
                                 outHeight)
        .pixels;
}

// The scanner's card box where the reading that found `mark` sees it: its
// edges in pixels of the upright, levelled photograph. The scanner searched
// the photograph as it is stored, so a reading that turned it a quarter or
// more sees the box nowhere it can say. A box found on a tilted photograph
// holds the tilted card's corners; levelled, the card is the box turned back
// by the same tilt, so its sides are taken from the box's turned back too.
struct CardEdges {
    double left = 0, top = 0, right = 0, bottom = 0;
};
std::optional<CardEdges> scannedCardEdges(const ScannedCard& card, const PaperDiff::Place& mark,
                                          const PageImage& photo)
{
    if (mark.orientation != static_cast<int>(ImageOrientation::up) || photo.width <= 0 || photo.height <= 0 ||
        !(card.width > 0) || !(card.height > 0))
        return std::nullopt;
    const double W = photo.width, H = photo.height;
    const double turn = mark.levelled * 3.14159265358979323846 / 180;
    const double c = std::cos(turn), s = std::sin(turn);
    // Its middle where the levelled photograph shows it, about the
    // photograph's middle (as `readsUnderCard` turns the line under it).
    const double dx = (card.x + card.width / 2) * W - W / 2, dy = (card.y + card.height / 2) * H - H / 2;
    const double mx = c * dx - s * dy + W / 2, my = s * dx + c * dy + H / 2;
    // A box w by h turned by the tilt spans w|c| + h|s| across and
    // w|s| + h|c| down: solved back for w and h.
    const double bw = card.width * W, bh = card.height * H;
    const double ac = std::abs(c), as = std::abs(s), det = ac * ac - as * as;
    if (!(det > 0.5))
        return std::nullopt;
    const double w = (bw * ac - bh * as) / det, h = (bh * ac - bw * as) / det;
    if (!(w > 0) || !(h > 0))
        return std::nullopt;
    return CardEdges{mx - w / 2, my - h / 2, mx + w / 2, my + h / 2};
}

// How closely the scanner's card box and a mark's place must agree for the
// mark to be the card the scanner read. Both are the card's printed box
// found two ways: the page's reading holds the ink tight; the scanner's
// search holds the card with paper about it, evenly on every side (on the
// pages measured, 0.066 to 0.070 of the card's width beyond each end and
// 0.029 to 0.034 above and below, the two middles within 0.002 of it, on
// scans and on a tilted photograph). So the middles must agree within
// `kScannedCardMiddle` of the mark's width, and the scanner's box must hold
// the mark with at most `kScannedCardPaper` of its width of paper beyond
// any side, and nowhere cut into it by more than `kScannedCardCut` (a
// pixel's rounding). Ink joined to the card (a scrawl across an end) moves
// the mark's middle off the card's, or reaches out of the scanner's box;
// a card box read elsewhere, or a search's wide window, stands apart from
// the mark or holds too much paper: each is decoded as any mark is.
constexpr double kScannedCardMiddle = 0.02;
constexpr double kScannedCardPaper = 0.10;
constexpr double kScannedCardCut = 0.01;

bool isScannedCardAt(const ScannedCard& card, const PaperDiff::Place& mark, const PageImage& photo)
{
    const std::optional<CardEdges> e = scannedCardEdges(card, mark, photo);
    const std::shared_ptr<const UprightGrey> upright = e ? uprightOf(photo, mark) : nullptr;
    if (!upright)
        return false;
    const double W = upright->width, H = upright->height;
    const double left = mark.x * W, top = mark.y * H, right = (mark.x + mark.width) * W,
                 bottom = (mark.y + mark.height) * H, width = right - left;
    if (!(width > 0))
        return false;
    const double beyond[] = {left - e->left, top - e->top, e->right - right, e->bottom - bottom};
    const bool held = std::all_of(std::begin(beyond), std::end(beyond), [&](double paper) {
        return paper >= -kScannedCardCut * width && paper <= kScannedCardPaper * width;
    });
    return held && std::abs((e->left + e->right) - (left + right)) / 2 <= kScannedCardMiddle * width &&
           std::abs((e->top + e->bottom) - (top + bottom)) / 2 <= kScannedCardMiddle * width;
}

// The signer's scan card where the stamp prints it: a mark over the
// printed block's line, its left edge on the line's, a gap of about a tenth
// of its width between them (the stamp sets the card 28.8 points over a
// line that starts where the card does, the card 360 wide and a strip of
// it high). Its place tells
// no more than that it could be the card; what it is tells the rest: the
// mark reader must read it, on this photograph and inside the mark's own
// box, as the mark of the signer asked about; or the scanner must have
// read it so (`scanned`), on this photograph, standing at the mark's place.
// Ink joined to the card that reaches out of the card's place (a scrawl
// across it) makes a mark the place does not fit, and is never taken for
// the card.
bool isSignersCard(const PaperDiff::Place& mark, const PaperDiff::Place& block, const PageImage& photo,
                   std::string_view locator, const std::optional<ScannedCard>& scanned)
{
    if (locator.empty())
        return false;
    const std::shared_ptr<const UprightGrey> upright = uprightOf(photo, mark);
    if (!upright)
        return false;
    const double W = upright->width, H = upright->height;
    const double width = mark.width * W;
    const double height = mark.height * H;
    const double gap = (block.y - (mark.y + mark.height)) * H;
    if (!(width > 0) || height <= 0 || height > width / 6 || std::abs(mark.x - block.x) * W > 0.05 * width ||
        gap < 0.02 * width || gap > 0.2 * width)
        return false;
    // The scanner read this card on this same photograph before the check,
    // with the mark reader the decode below uses: its reading is a reading
    // of the same ink. Where it read the locator asked about (never one the
    // page names) at this mark's own place, the card is not decoded again;
    // anywhere else, or read as another mark, it is.
    if (scanned && scanned->locator == locator && isScannedCardAt(*scanned, mark, photo))
        return true;
    // The mark's box and a little paper about it, drawn with the card so
    // many pixels wide: the mark reader reads a card drawn within a range
    // of sizes, and a page is scanned or photographed at any.
    const double pad = 0.05 * width;
    const int left = static_cast<int>(std::floor(mark.x * W - pad));
    const int top = static_cast<int>(std::floor(mark.y * H - pad));
    const int boxWidth = static_cast<int>(std::ceil(width + 2 * pad));
    const int boxHeight = static_cast<int>(std::ceil(height + 2 * pad));
    struct Patch {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> bgra;
    };
    // How the card is drawn: from the page as it was read, point by point,
    // or smoothly and sharpened; or, for a page cut out of a photograph,
    // smoothly and sharpened from that photograph's own pixels.
    enum class Drawn { fromPage, smoothly, fromPhotograph };
    const auto patchAt = [&](double cardPixels, Drawn drawn) {
        const double scale = std::clamp(cardPixels / width, 0.5, 3.0);
        Patch patch{static_cast<int>(std::lround(boxWidth * scale)), static_cast<int>(std::lround(boxHeight * scale)),
                    {}};
        if (patch.width <= 0 || patch.height <= 0 || patch.width > static_cast<int>(VELMORA_IMAGE_MAX_SIDE) ||
            patch.height > static_cast<int>(VELMORA_IMAGE_MAX_SIDE))
            return Patch{};
        std::vector<std::uint8_t> drawnPixels;
        if (drawn == Drawn::fromPhotograph) {
            try {
                drawnPixels = cardFromPhotograph(photo, mark, left, top, boxWidth, boxHeight, patch.width,
                                                 patch.height);
            } catch (const std::exception&) {
                return Patch{};
            }
            if (drawnPixels.empty())
                return Patch{};
        } else {
            drawnPixels = levelledPixels(*upright, mark.levelled, left, top, boxWidth, boxHeight, patch.width,
                                         patch.height, drawn == Drawn::smoothly);
        }
        // A shadow's edge across the card (a phone held over the page) is
        // evened out first: its step would read as strokes of the card.
        UprightGrey evened = evenedLight({std::move(drawnPixels), patch.width, patch.height},
                                         std::max(4, static_cast<int>(std::lround(height * scale))));
        // A card a lens blurred, drawn smoothly and its strokes steepened
        // again against the paper.
        if (drawn != Drawn::fromPage)
            evened = sharpened(std::move(evened), 2 * scale);
        std::vector<std::uint8_t> grey = std::move(evened.pixels);
        // A photograph's JPEG grain lifted: its ink (all but the darkest
        // fiftieth) taken to black and its paper to white.
        const PrintAndPaper greys = printAndPaperGreys(grey);
        const int dark = greys.print, light = greys.paper;
        if (light > dark)
            for (std::uint8_t& value : grey)
                value = static_cast<std::uint8_t>(std::clamp((value - dark) * 255 / (light - dark), 0, 255));
        patch.bgra.resize(grey.size() * VELMORA_PIXEL_BYTES);
        for (std::size_t k = 0; k < grey.size(); ++k) {
            std::uint8_t* pixel = patch.bgra.data() + VELMORA_PIXEL_BYTES * k;
            pixel[0] = pixel[1] = pixel[2] = grey[k];
            pixel[3] = 255;
        }
        return patch;
    };
    const auto isTheSigners = [&](std::int32_t status, std::uint64_t number) {
        return status == VELMORA_STATUS_READ && hexNumber(number) == locator;
    };
    // One pass of the reader at each of a few sizes reads a clean print;
    // a photograph's grain and blur need the search at the sizes it reads
    // best. The search is bounded by the attempts it makes, never by the
    // clock: the same photograph gets the same verdict on a busy machine.
    // Where the search reads the card in this patch at all, it mostly does
    // so in its first few attempts (the places most like a card); the
    // hundreds after them (other places, turns and windows of the patch)
    // cost seconds of every core. A card it misses there is searched last
    // on its whole box (below), not by letting every search run longer.
    // The card drawn so many pixels wide (smoothly and sharpened if asked)
    // read with one pass of the reader, or its search, or both: what the
    // reader made of it when it read a card, none when it read none.
    constexpr std::uint32_t kSearchAttempts = 12;
    // A card drawn from the page at a size may be read with one pass first
    // and searched later: it is drawn once. A card drawn otherwise is read
    // once, and only until the next is drawn.
    std::map<double, Patch> fromPage;
    Patch drawnOtherwise;
    const auto patchOf = [&](double cardPixels, Drawn drawn) -> const Patch& {
        if (drawn != Drawn::fromPage)
            return drawnOtherwise = patchAt(cardPixels, drawn);
        auto found = fromPage.find(cardPixels);
        if (found == fromPage.end())
            found = fromPage.emplace(cardPixels, patchAt(cardPixels, drawn)).first;
        return found->second;
    };
    // The search told nothing plans its first attempts on the wave's stroke
    // (the places in the patch most like a card); told where the card lies,
    // it plans them on the card's whole box, ticks and all. The patch is
    // that box with a little paper about it.
    enum class Search { none, onTheStroke, onTheBox };
    const auto readAt = [&](double cardPixels, Drawn drawn, bool pass, Search search) -> std::optional<bool> {
        const Patch& patch = patchOf(cardPixels, drawn);
        if (patch.bgra.empty())
            return std::nullopt;
        const auto w = static_cast<std::uint32_t>(patch.width), h = static_cast<std::uint32_t>(patch.height);
        if (pass) {
            const VelmoraDecodeResult read = velmora_decode(patch.bgra.data(), w, h, w * VELMORA_PIXEL_BYTES);
            if (read.status == VELMORA_STATUS_READ)
                return isTheSigners(read.status, read.locator);
        }
        if (search != Search::none) {
            const bool onTheBox = search == Search::onTheBox;
            const VelmoraSearchResult found =
                velmora_search_attempts(patch.bgra.data(), w, h, w * VELMORA_PIXEL_BYTES, kSearchAttempts, 0, 0,
                                        onTheBox ? w : 0, onTheBox ? h : 0);
            if (found.status == VELMORA_STATUS_READ)
                return isTheSigners(found.status, found.locator);
        }
        return std::nullopt;
    };
    // On the pages measured, a scan's card read in one pass at the first
    // size; a photograph's read in one pass at none of the sizes, and in
    // the search's first attempt at the second, which is therefore tried
    // before the other passes. A page cut out of a photograph on a desk is
    // such a photograph, known to be one before anything is read, and so is
    // a page that was levelled before it was read: a scanner lays a page
    // straight, a hand holds a phone at a tilt. Its card is searched first,
    // and the pass that reads a scan's tried after. A read passes the
    // mark's own error correction, so every size that reads a card reads
    // the same mark: the order changes only how soon a card that reads is
    // read.
    const bool photographed = photo.cutFrom || mark.levelled != 0;
    if (photographed)
        if (const std::optional<bool> read = readAt(1250.0, Drawn::fromPage, false, Search::onTheStroke))
            return *read;
    if (const std::optional<bool> read = readAt(1000.0, Drawn::fromPage, true, Search::none))
        return *read;
    if (!photographed)
        if (const std::optional<bool> read = readAt(1250.0, Drawn::fromPage, false, Search::onTheStroke))
            return *read;
    for (const double cardPixels : {1250.0, 1500.0, 2000.0})
        if (const std::optional<bool> read = readAt(cardPixels, Drawn::fromPage, true, Search::none))
            return *read;
    for (const double cardPixels : {1000.0, 1750.0, 1500.0})
        if (const std::optional<bool> read = readAt(cardPixels, Drawn::fromPage, false, Search::onTheStroke))
            return *read;
    // A card the camera blurred reads nowhere above: it is drawn again
    // smoothly from the page and sharpened, at the same sizes.
    for (const double cardPixels : {1000.0, 1250.0, 1500.0, 2000.0})
        if (const std::optional<bool> read = readAt(cardPixels, Drawn::smoothly, true, Search::onTheStroke))
            return *read;
    // Cutting the page out of the photograph resampled it once already, and
    // the card's finest marks are a pixel or two of the photograph: drawn
    // from the page they are resampled twice and blurred again. The card is
    // drawn once more from the photograph's own pixels, through the corners
    // the page was cut along, at the same sizes.
    if (photo.cutFrom)
        for (const double cardPixels : {1000.0, 1250.0, 1500.0, 2000.0})
            if (const std::optional<bool> read = readAt(cardPixels, Drawn::fromPhotograph, true, Search::onTheStroke))
                return *read;
    // On a photograph of the page lying sideways, the card read in no
    // attempt planned on its stroke: drawn smoothly and searched again on
    // its whole box, it read. Asked last, so that a card read above is read
    // as before.
    for (const double cardPixels : {1000.0, 1250.0, 1500.0, 2000.0})
        if (const std::optional<bool> read = readAt(cardPixels, Drawn::smoothly, false, Search::onTheBox))
            return *read;
    return false;
}

// A read line that is the printed footer of the signature block.
bool isBlockFooter(const std::string& text)
{
    static const PaperDiff::Line footer = PaperDiff::Line::make(SignedPage::footerText());
    return PaperDiff::lineCost(footer, PaperDiff::Line::make(text)) <= 0.35;
}

// Writing that sets no space between its words: a recogniser's spaces in it
// are its own guesses.
bool writtenWithoutSpaces(std::string_view text)
{
    static const std::set<std::string> unspaced = {"Thai", "Laoo", "Khmr", "Mymr", "Hani", "Jpan", "Tibt"};
    const std::vector<std::string> held = writingsBesidesLatin(text);
    return std::any_of(held.begin(), held.end(), [](const std::string& w) { return unspaced.contains(w); });
}

// The line's letters and figures as compared where the writing sets no
// spaces: its words run together, so that the recogniser's guesses at
// where words end change nothing. Every mark over or under a letter (a
// tone mark, a vowel) is a letter like any other.
std::vector<char32_t> runTogether(std::string_view fold)
{
    std::vector<char32_t> out;
    for (const std::string& word : PaperDiff::words(fold))
        for (char32_t c : scalars(word))
            out.push_back(c);
    return out;
}

// The line run together as `runTogether` runs it, each figure keeping the
// signs it is read by, and a space kept where one figure ends and the next
// begins: whatever the writing, "1 2 3" are three figures and "12 3" two.
std::vector<char32_t> runTogetherKeepingFigures(std::string_view fold)
{
    std::vector<char32_t> out;
    for (const std::string& word : PaperDiff::figureWords(fold)) {
        const std::vector<char32_t> s = scalars(word);
        if (!out.empty() && !s.empty() && u_isdigit(static_cast<UChar32>(out.back())) &&
            u_isdigit(static_cast<UChar32>(s.front())))
            out.push_back(U' ');
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

// The reading says what was signed: the two are the same words, every
// figure with the signs it is read by, parted into clauses and sentences
// by the same signs, after folding that changes no meaning (Unicode
// normalisation, case, letters that look alike across writings,
// typographic quotes and dashes, the spaces of a letter-spaced heading,
// and the spaces a writing does not set). Where the words are the
// recogniser's guesses (the writing sets no spaces, or the heading is
// letter-spaced), each sign stands after as many letters as signed, so that
// a "?" added or a full stop moved is not hidden by where the words were
// parted. No misread is forgiven here, however likely.
bool sameReading(const std::string& signedText, const std::string& read)
{
    const std::string b = PaperDiff::fold(read);
    const auto same = [&](const std::string& a) {
        if (writtenWithoutSpaces(signedText))
            return runTogetherKeepingFigures(a) == runTogetherKeepingFigures(b) &&
                   PaperDiff::clauseSignsByLetters(a) == PaperDiff::clauseSignsByLetters(b);
        if (PaperDiff::figureWords(a) == PaperDiff::figureWords(b))
            return PaperDiff::clauseSigns(a) == PaperDiff::clauseSigns(b);
        // Between the letters of a letter-spaced line, a space between two
        // figures ("1 2" against "12") cannot be told from the spacing: the
        // figures are compared run together there.
        const std::string unspacedA = PaperDiff::removingSpaces(a), unspacedB = PaperDiff::removingSpaces(b);
        return (PaperDiff::isSpacedOut(a) || PaperDiff::isSpacedOut(b)) &&
               PaperDiff::figureWords(unspacedA) == PaperDiff::figureWords(unspacedB) &&
               PaperDiff::clauseSignsByLetters(unspacedA) == PaperDiff::clauseSignsByLetters(unspacedB);
    };
    if (same(PaperDiff::fold(signedText)))
        return true;
    // A soft hyphen prints as nothing or as a hyphen, as the program that
    // set the page chose (the fold takes it for nothing): either says the
    // same word.
    constexpr std::string_view softHyphen = "\u00AD";
    if (signedText.find(softHyphen) == std::string::npos)
        return false;
    std::string hyphened = signedText;
    for (std::size_t at = hyphened.find(softHyphen); at != std::string::npos; at = hyphened.find(softHyphen, at + 1))
        hyphened.replace(at, softHyphen.size(), "-");
    return same(PaperDiff::fold(hyphened));
}

// The reading says what was signed once some glyphs the recogniser doubted
// are taken as one it offered instead: each glyph that differs was read
// unsure, and the signed glyph was among its candidates. A doubted glyph
// that already reads as signed stays as read, as it would on a line read
// with no glyph differing. Nothing else is forgiven. The glyphs must spell
// the read line; the candidates tried at once are bounded, and a line with
// more doubt than that is not settled here.
bool signedAmongCandidates(const std::string& signedText, const PaperDiff::Read& read)
{
    if (read.glyphs.empty())
        return false;
    const std::string readFold = PaperDiff::fold(read.text);
    std::vector<std::string> spelt;
    std::string unspaced, joined;
    for (const PaperDiff::Glyph& glyph : read.glyphs) {
        spelt.push_back(PaperDiff::fold(glyph.text));
        joined += spelt.back();
    }
    for (const char c : readFold)
        if (c != ' ')
            unspaced += c;
    if (joined != unspaced)
        return false;
    // Where each glyph stands in the folded line, spaces kept.
    std::vector<std::size_t> at;
    std::size_t pos = 0;
    for (const std::string& glyph : spelt) {
        while (pos < readFold.size() && readFold[pos] == ' ')
            ++pos;
        at.push_back(pos);
        pos += glyph.size();
    }
    // Only letters, the marks set on them and figures stand for one
    // another: a sign offered for a sign (a dot for a quote) could make a
    // word read as dots, which the signed line does not hold, vanish.
    const auto lettered = [](std::string_view text) {
        const std::vector<char32_t> s = scalars(text);
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char32_t c) {
            return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
        });
    };
    // A candidate holding a letter or mark the signed line does not (each
    // taken apart into its letter and marks) can never make the line say
    // it: it is not tried, and leaves the bound to those that can.
    const std::vector<char32_t> signedParts = scalars(nfkd(PaperDiff::fold(signedText)));
    const auto inSignedLine = [&](const std::string& candidate) {
        const std::vector<char32_t> parts = scalars(nfkd(PaperDiff::fold(candidate)));
        return std::all_of(parts.begin(), parts.end(), [&](char32_t c) {
            return std::find(signedParts.begin(), signedParts.end(), c) != signedParts.end();
        });
    };
    // A letter or figure stays in the line's words wherever it stands.
    const auto holdsLetterOrFigure = [](std::string_view text) {
        const std::vector<char32_t> s = scalars(text);
        return std::any_of(s.begin(), s.end(), [](char32_t c) {
            return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
        });
    };
    std::vector<PaperDiff::Glyph> glyphs = read.glyphs;
    std::vector<std::size_t> doubted;
    std::size_t tries = 1;
    for (std::size_t k = 0; k < glyphs.size(); ++k) {
        std::vector<std::string>& others = glyphs[k].alternatives;
        if (!lettered(glyphs[k].text))
            others.clear();
        others.erase(std::remove_if(others.begin(), others.end(),
                                    [&](const std::string& o) { return !lettered(o) || !inSignedLine(o); }),
                     others.end());
        // Likewise a glyph that stays as read, holding a letter or figure
        // the signed line does not: no choice of the others makes the line
        // say it, however many there are to try.
        if (others.empty() && holdsLetterOrFigure(glyphs[k].text) && !inSignedLine(glyphs[k].text))
            return false;
        if (others.empty())
            continue;
        doubted.push_back(k);
        tries *= others.size() + 1;
        if (tries > 4096)
            return false;
    }
    if (doubted.empty())
        return false;
    std::vector<std::size_t> choice(doubted.size(), 0);
    while (true) {
        // The line with each doubted glyph as the choice says: 0 as read,
        // else that candidate.
        bool any = false;
        std::string candidate;
        std::size_t from = 0;
        for (std::size_t d = 0; d < doubted.size(); ++d) {
            if (choice[d] == 0)
                continue;
            any = true;
            const std::size_t k = doubted[d];
            candidate += readFold.substr(from, at[k] - from);
            candidate += PaperDiff::fold(glyphs[k].alternatives[choice[d] - 1]);
            from = at[k] + spelt[k].size();
        }
        candidate += readFold.substr(from);
        if (any && sameReading(signedText, candidate))
            return true;
        std::size_t d = 0;
        while (d < doubted.size() && ++choice[d] > glyphs[doubted[d]].alternatives.size())
            choice[d++] = 0;
        if (d == doubted.size())
            return false;
    }
}

// The reading says the signed line: the same words, or each differing glyph
// doubted with the signed one offered.
bool saysSigned(const std::string& signedText, const PaperDiff::Read& read)
{
    return sameReading(signedText, read.text) || signedAmongCandidates(signedText, read);
}

// A mark set over or under a letter (a tone mark, a vowel above or below).
bool isMarkOnALetter(char32_t c)
{
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_MN_MASK) != 0;
}

// Where the run-together letters of a reading differ from the signed ones:
// each read letter an edit of the cheapest script touches, and for a signed
// letter the reading lacks, the read letters either side of the gap. A
// signed mark over or under a letter that the reading lacks while its
// letter is there touches nothing: the recogniser loses such small marks,
// stacked ones above all, where the page has them, so their absence is
// never read plainly. A mark read where none was signed, or read as
// another mark, is an edit like any other. The script prefers losing a
// mark to any other edit, so no other difference is hidden behind one.
std::vector<bool> differingLetters(const std::vector<char32_t>& a, const std::vector<char32_t>& b)
{
    const std::size_t n = a.size(), m = b.size(), width = m + 1;
    // Costs doubled so that losing a mark costs half of any other edit.
    constexpr std::size_t edit = 2, lostMark = 1;
    const auto drop = [&](std::size_t r) { return isMarkOnALetter(a[r - 1]) ? lostMark : edit; };
    const auto swap = [&](std::size_t r, std::size_t c) { return a[r - 1] == b[c - 1] ? 0 : edit; };
    std::vector<std::size_t> D((n + 1) * width);
    for (std::size_t r = 1; r <= n; ++r)
        D[r * width] = D[(r - 1) * width] + drop(r);
    for (std::size_t c = 0; c <= m; ++c)
        D[c] = c * edit;
    for (std::size_t r = 1; r <= n; ++r)
        for (std::size_t c = 1; c <= m; ++c)
            D[r * width + c] = std::min({D[(r - 1) * width + c - 1] + swap(r, c), D[(r - 1) * width + c] + drop(r),
                                         D[r * width + c - 1] + edit});
    std::vector<bool> touched(m, false);
    const auto touchGap = [&](std::size_t c) {
        if (c > 0)
            touched[c - 1] = true;
        if (c < m)
            touched[c] = true;
    };
    std::size_t r = n, c = m;
    while (r > 0 || c > 0) {
        if (r > 0 && c > 0 && D[r * width + c] == D[(r - 1) * width + c - 1] + swap(r, c)) {
            if (a[r - 1] != b[c - 1])
                touched[c - 1] = true;
            --r;
            --c;
        } else if (r > 0 && (c == 0 || D[r * width + c] == D[(r - 1) * width + c] + drop(r))) {
            // The mark stands on the letter before it: lost alone only
            // where that letter was read.
            if (!isMarkOnALetter(a[r - 1]) || c == 0)
                touchGap(c);
            --r;
        } else {
            touched[c - 1] = true;
            --c;
        }
    }
    return touched;
}

// A line in writing that sets no spaces, read otherwise than signed: found
// changed when a letter that differs stands in a word the recogniser read
// surely, else not compared. The recogniser's words there are its own
// guesses, so each letter is judged by the word it was read in.
bool plainlyChangedUnspaced(const std::string& signedText, const PaperDiff::Read& read)
{
    const std::vector<char32_t> a = runTogether(PaperDiff::fold(signedText));
    const std::vector<char32_t> b = runTogether(PaperDiff::fold(read.text));
    if (b.empty())
        return false;
    std::vector<bool> touched = differingLetters(a, b);
    // A figure set above or below the line beside a number ("10²") read as
    // the figure on it is no change read plainly: the recogniser seldom
    // reads such a figure raised. A letter differs plainly only where it
    // differs from the signed line with those figures read on the line as
    // well. Such a line never passes: its number is another.
    const std::vector<char32_t> onTheLine = runTogether(PaperDiff::fold(nfkc(signedText)));
    if (onTheLine != a) {
        const std::vector<bool> alsoThere = differingLetters(onTheLine, b);
        for (std::size_t k = 0; k < touched.size(); ++k)
            touched[k] = touched[k] && alsoThere[k];
    }
    // Each read letter's word, by the pieces of the read text between
    // spaces; the line's own confidence when its words had none.
    const std::vector<std::string_view> pieces = spaceSeparated(read.text);
    std::vector<bool> sure;
    if (!read.wordConf.empty() && read.wordConf.size() == pieces.size()) {
        for (std::size_t k = 0; k < pieces.size(); ++k)
            sure.insert(sure.end(), runTogether(PaperDiff::fold(pieces[k])).size(), !unsure(read.wordConf[k]));
    }
    if (sure.size() != b.size())
        sure.assign(b.size(), !unsure(read.conf));
    // A glyph the recogniser weighed other letters for was not read
    // plainly, however sure it was of its word: where the glyphs spell the
    // line, their letters are judged by that too. The compared letters keep
    // what the line's words keep (a comma between figures among them) and
    // drop the rest, so each glyph's scalars are laid on them in order.
    std::vector<bool> weighed(b.size(), false);
    std::size_t next = 0;
    for (const PaperDiff::Glyph& glyph : read.glyphs)
        for (char32_t c : scalars(PaperDiff::fold(glyph.text)))
            if (next < b.size() && b[next] == c)
                weighed[next++] = !glyph.alternatives.empty();
    if (!read.glyphs.empty() && next == b.size())
        for (std::size_t k = 0; k < b.size(); ++k)
            sure[k] = sure[k] && !weighed[k];
    for (std::size_t k = 0; k < b.size(); ++k)
        if (touched[k] && sure[k])
            return true;
    return false;
}

// The glyph the read word's letter at `letter` was read as: the word
// stands first where its scalars run on in the line without spaces, and
// each glyph covers its own scalars there. None where the line's glyphs do
// not spell it or the word is not found so.
const PaperDiff::Glyph* glyphOfLetter(const PaperDiff::Read& read, const std::string& word, std::size_t letter)
{
    std::vector<char32_t> line;
    std::vector<std::size_t> glyphAt;
    for (std::size_t g = 0; g < read.glyphs.size(); ++g)
        for (char32_t c : scalars(PaperDiff::fold(read.glyphs[g].text))) {
            line.push_back(c);
            glyphAt.push_back(g);
        }
    std::vector<char32_t> unspaced;
    for (char32_t c : scalars(PaperDiff::fold(read.text)))
        if (c != U' ')
            unspaced.push_back(c);
    const std::vector<char32_t> w = scalars(word);
    if (read.glyphs.empty() || line != unspaced || w.empty() || letter >= w.size())
        return nullptr;
    const auto at = std::search(line.begin(), line.end(), w.begin(), w.end());
    if (at == line.end())
        return nullptr;
    return &read.glyphs[glyphAt[static_cast<std::size_t>(at - line.begin()) + letter]];
}

// A figure set above or below the line beside a number ("10²") read as a
// figure on it ("102"), or as a glyph the recogniser weighed that figure
// for ("10?", with 2 among the glyph's candidates): print sets it small,
// and the recogniser seldom reads it raised. Every other letter of the
// word is read as signed.
bool smallFigureReadOnTheLine(const std::string& signedWord, const std::string& readWord,
                              const PaperDiff::Read& read)
{
    if (signedWord == readWord)
        return false;
    const std::string plainForm = nfkc(signedWord);
    if (plainForm == readWord)
        return true;
    const std::vector<char32_t> s = scalars(signedWord), p = scalars(plainForm), r = scalars(readWord);
    if (s.size() != p.size() || p.size() != r.size() || s == p)
        return false;
    for (std::size_t i = 0; i < r.size(); ++i) {
        if (r[i] == p[i])
            continue;
        if (s[i] == p[i])
            return false;
        const PaperDiff::Glyph* glyph = glyphOfLetter(read, readWord, i);
        std::string figure;
        appendUTF8(figure, p[i]);
        if (!glyph || std::none_of(glyph->alternatives.begin(), glyph->alternatives.end(),
                                   [&](const std::string& other) { return PaperDiff::fold(other) == figure; }))
            return false;
    }
    return true;
}

// A changed row whose difference the recogniser read plainly: a word read
// with confidence where the signed line has another or none, or a signed
// word missing from a line every word of which was read with confidence.
// What it was unsure of may be its misreading; that is not a change found.
bool plainlyChanged(const PaperDiff::Row& row, const PaperDiff::Read& read)
{
    if (!row.changes)
        return false;
    const std::vector<std::string> words = PaperDiff::words(PaperDiff::fold(read.text));
    const std::vector<bool> unsureFlags = unsureWords(read);
    const auto plain = [&](const std::string& word) {
        for (std::size_t k = 0; k < words.size() && k < unsureFlags.size(); ++k)
            if (words[k] == word && !unsureFlags[k])
                return true;
        return false;
    };
    const bool allSure = std::find(unsureFlags.begin(), unsureFlags.end(), true) == unsureFlags.end();
    const auto isCurrency = [](char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_SC_MASK) != 0; };
    const auto isLetter = [](char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0; };
    // The word's letters with the currency signs set against a letter
    // taken out; none when it holds no such sign.
    const auto lettersBesideCurrency = [&](const std::string& word) -> std::optional<std::vector<char32_t>> {
        const std::vector<char32_t> s = scalars(word);
        std::vector<char32_t> kept;
        bool against = false;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (isCurrency(s[i]) && ((i > 0 && isLetter(s[i - 1])) || (i + 1 < s.size() && isLetter(s[i + 1])))) {
                against = true;
                continue;
            }
            kept.push_back(s[i]);
        }
        return against ? std::optional(kept) : std::nullopt;
    };
    // The figure a letter is drawn like, in any writing (the Cyrillic З
    // like a 3, an O like a 0, an l like a 1); none for any other scalar.
    const auto figureOfItsShape = [](char32_t c) -> std::optional<char32_t> {
        switch (c) {
        case U'o':
        case 0x043E: // о
        case 0x03BF: // ο
            return U'0';
        case U'l':
        case U'i':
        case U'|':
        case 0x0456: // і
            return U'1';
        case 0x0437: // з
            return U'3';
        case 0x0431: // б
            return U'6';
        default:
            return std::nullopt;
        }
    };
    // The signed word holds figures, and the read word is it with some of
    // them read as letters of their shape.
    const auto figuresReadAsLetters = [&](const std::string& signedWord, const std::string& readWord) {
        if (!PaperDiff::hasFigures(signedWord))
            return false;
        const std::vector<char32_t> a = scalars(signedWord), b = scalars(readWord);
        if (a.size() != b.size() || a == b)
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i] && figureOfItsShape(b[i]) != a[i])
                return false;
        return true;
    };
    for (const PaperDiff::Change& change : *row.changes) {
        // A word read as the signed one with a currency sign set against
        // its letters ("€a" where "€ a" was printed) is the recogniser
        // losing a space, not a change read plainly. Such a line still
        // never passes: its figures' signs differ.
        if (change.signedWord && change.readWord) {
            const auto againstSign = lettersBesideCurrency(*change.readWord);
            if (againstSign && *againstSign == scalars(*change.signedWord))
                continue;
            // Nor is a figure read as a letter drawn like it: print cannot
            // tell the two apart, so the recogniser may take either in
            // either writing. Such a line never passes either.
            if (figuresReadAsLetters(*change.signedWord, *change.readWord))
                continue;
            // Nor is a figure set above or below the line ("10²") read as a
            // figure on it, or as a glyph weighed for one. Such a line never
            // passes either: its number is another.
            if (smallFigureReadOnTheLine(*change.signedWord, *change.readWord, read))
                continue;
        }
        if (change.readWord ? plain(*change.readWord) : allSure)
            return true;
    }
    return false;
}

// The words of a signed line in a writing of its own besides Latin (Thai,
// Greek) that the reading has as words holding none of that writing's
// letters: that ink was read in another writing's model, whose sure
// reading of it is no plain reading. `others` counts the line's every
// other difference (a word added, left out, or read in its own writing).
struct ForeignWords {
    std::size_t foreign = 0;
    std::vector<PaperDiff::Change> others;
};
ForeignWords foreignWords(const std::string& signedText, const std::string& read)
{
    ForeignWords found;
    for (const PaperDiff::Change& change : PaperDiff::wordChanges(PaperDiff::fold(signedText), PaperDiff::fold(read))) {
        const std::vector<std::string> own =
            change.signedWord ? writingsBesidesLatin(*change.signedWord) : std::vector<std::string>{};
        const std::vector<std::string> readIn =
            change.readWord ? writingsBesidesLatin(*change.readWord) : std::vector<std::string>{};
        const bool another = !own.empty() && change.readWord && PaperDiff::hasLetterOrDigit(*change.readWord) &&
                             std::none_of(own.begin(), own.end(), [&](const std::string& w) {
                                 return std::find(readIn.begin(), readIn.end(), w) != readIn.end();
                             });
        if (another)
            ++found.foreign;
        else
            found.others.push_back(change);
    }
    return found;
}

// The reading parts its clauses by the signed line's signs, in the same
// order: a sign added, lost or read as another is a difference of its own,
// whatever words were read in another writing's model around it.
bool sameSignsInOrder(const std::string& signedText, const std::string& read)
{
    const auto signsOf = [](const std::string& text) {
        std::vector<char32_t> out;
        for (const auto& [letters, sign] : PaperDiff::clauseSignsByLetters(PaperDiff::fold(text)))
            out.push_back(sign);
        return out;
    };
    return signsOf(signedText) == signsOf(read);
}

// Where the writing sets no spaces, the words of a reading are the
// recogniser's guesses at where words end. A reading differs from the
// signed line only in words read in another writing's model when its other
// words (those holding letters of the signed line's own writings, or no
// letter or figure at all), run together, are the signed line's letters
// with only runs of the line's own letters left out, each where such a
// word was read: the ink of such a word may be any of those letters, or
// ink read twice (once in each model). A figure, a Latin letter or a sign
// the reading lacks is a difference of its own.
bool onlyForeignWordsDiffer(const std::string& signedText, const std::string& read)
{
    if (!writtenWithoutSpaces(signedText) || !sameSignsInOrder(signedText, read))
        return false;
    const std::vector<std::string> own = writingsBesidesLatin(signedText);
    const auto ofOwnWriting = [&](const std::string& text) {
        const std::vector<std::string> in = writingsBesidesLatin(text);
        return std::any_of(own.begin(), own.end(),
                           [&](const std::string& w) { return std::find(in.begin(), in.end(), w) != in.end(); });
    };
    // The reading as runs of letters read in the line's writings, and
    // places (a null scalar) where a word was read in another's.
    std::vector<char32_t> pattern;
    bool foreign = false;
    for (const std::string& word : PaperDiff::words(PaperDiff::fold(read))) {
        if (PaperDiff::hasLetterOrDigit(word) && !ofOwnWriting(word)) {
            foreign = true;
            if (pattern.empty() || pattern.back() != 0)
                pattern.push_back(0);
            continue;
        }
        for (const char32_t c : scalars(word))
            pattern.push_back(c);
    }
    if (!foreign)
        return false;
    const std::vector<char32_t> line = runTogether(PaperDiff::fold(signedText));
    std::vector<bool> ownLetter(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        std::string one;
        appendUTF8(one, line[i]);
        ownLetter[i] = ofOwnWriting(one);
    }
    // matched[i]: the pattern so far stands for the line's first i scalars.
    std::vector<bool> matched(line.size() + 1, false);
    matched[0] = true;
    for (const char32_t p : pattern) {
        std::vector<bool> next(line.size() + 1, false);
        for (std::size_t i = 0; i <= line.size(); ++i) {
            if (p == 0) {
                // A run of the line's own letters, or none.
                next[i] = matched[i] || (i > 0 && ownLetter[i - 1] && next[i - 1]);
            } else {
                next[i] = i > 0 && matched[i - 1] && line[i - 1] == p;
            }
        }
        matched = std::move(next);
    }
    return matched[line.size()];
}

// Ink run straight across a line of print through its letters, many times
// longer than the line is tall: a stroke struck through it, which no
// writing's letters make. `grey` is the line with `pad` pixels of page
// above and below its box.
bool struckThrough(const DocumentVerdict::LineCrop& line, int pad)
{
    const int tall = std::max(1, line.height - 2 * pad);
    const int longest = std::max(3 * tall, line.width / 5);
    for (int y = pad + tall / 5; y < line.height - pad - tall / 5; ++y) {
        int run = 0;
        for (int x = 0; x < line.width; ++x) {
            run = line.grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(line.width) +
                            static_cast<std::size_t>(x)] < 128
                      ? run + 1
                      : 0;
            if (run >= longest)
                return true;
        }
    }
    return false;
}

// What reading a line again in its signed line's own writing found.
enum class ReadAgain {
    // It could not be read so: no photograph or place, no model here.
    notRead,
    // Every reading says what was signed.
    signedText,
    // Every reading is the same, not what was signed, and differs plainly.
    changed,
    // Anything else: the readings disagree, or differ unsure, or the read
    // failed.
    open,
};

// A line of the photograph, cut with its pad (`line`, `pad`), read again
// in the models of the writings named, with `uncut` as one run of ink the
// recogniser does not cut into pieces first; none when it cannot be cut or
// read.
std::optional<std::vector<RecognisedLine>> lineReadIn(const PageImage& photo, const PaperDiff::Place& place,
                                                      const std::vector<std::string>& writings,
                                                      const TextRecogniser& recogniser,
                                                      std::optional<DocumentVerdict::LineCrop>& line, int& pad,
                                                      bool uncut = false, double sharpenedBy = 0)
{
    line = lineOf(photo, place, pad, sharpenedBy);
    if (!line)
        return std::nullopt;
    try {
        const TextImage image{line->grey.data(), line->width, line->height, static_cast<std::size_t>(line->width),
                              TextImage::Format::grey8};
        return uncut ? recogniser.readLineUncutIn(image, writings) : recogniser.readLineIn(image, writings);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A reading of a line as the comparison takes it: its text, confidences and
// glyphs.
PaperDiff::Read readOfReading(const RecognisedLine& reading)
{
    PaperDiff::Read again{reading.text, std::nullopt, reading.confidence * 100};
    again.wordConf = PageReader::diffConfidences(reading.wordConfidences);
    again.glyphs = PageReader::diffGlyphs(reading.glyphs);
    return again;
}

// Another reading the recogniser made of a line, as the recogniser or the
// comparison carries it: its text and glyphs.
template <typename Other>
PaperDiff::Read readOfOther(const Other& other)
{
    PaperDiff::Read also{other.text, std::nullopt, std::nullopt};
    if constexpr (std::is_same_v<Other, RecognisedReading>)
        also.glyphs = PageReader::diffGlyphs(other.glyphs);
    else
        also.glyphs = other.glyphs;
    return also;
}

// The writings to read a signed line in again: those of its letters other
// than Latin, all of them readable here, and English where it holds Latin
// letters too. A line of Latin letters alone is read in English where
// `latinAlone` is set; else, like a line in a writing not read here, it
// gets none.
std::optional<std::vector<std::string>> writingsToReadIn(const std::string& signedText,
                                                         const std::set<std::string>& readable, bool latinAlone)
{
    std::vector<std::string> writings = writingsBesidesLatin(signedText);
    if ((writings.empty() && !latinAlone) ||
        std::any_of(writings.begin(), writings.end(), [&](const std::string& w) { return !readable.contains(w); }))
        return std::nullopt;
    const std::vector<char32_t> signedScalars = scalars(signedText);
    if (writings.empty() || std::any_of(signedScalars.begin(), signedScalars.end(), isAsciiLetter))
        writings.emplace_back("Latn");
    return writings;
}

// The line read again from the photograph in the models of the signed
// line's writings (and English where it holds Latin letters too), as the
// signed record this computer fetched says they stand.
// `readAs` is set to the first reading made.
ReadAgain readAgain(const PaperDiff::Row& row, const PaperDiff::Read& read, const std::optional<PageImage>& photo,
                    const TextRecogniser& recogniser, const std::set<std::string>& readable, std::string& readAs)
{
    if (!photo || !read.place || !row.signedText)
        return ReadAgain::notRead;
    const std::string& signedText = *row.signedText;
    const std::optional<std::vector<std::string>> writings = writingsToReadIn(signedText, readable, false);
    if (!writings)
        return ReadAgain::notRead;
    int pad = 0;
    std::optional<DocumentVerdict::LineCrop> line;
    const std::optional<std::vector<RecognisedLine>> readings =
        lineReadIn(*photo, *read.place, *writings, recogniser, line, pad);
    if (!readings || readings->empty())
        return ReadAgain::open;
    readAs = readings->front().text;
    std::vector<PaperDiff::Read> reads;
    for (const RecognisedLine& reading : *readings) {
        reads.push_back(readOfReading(reading));
        // What else the recogniser read the line as counts as a reading,
        // its glyphs judged as the first reading's are.
        for (const RecognisedReading& other : reading.otherReadings)
            reads.push_back(readOfOther(other));
    }
    const auto saysTheSignedLine = [&](const PaperDiff::Read& reading) { return saysSigned(signedText, reading); };
    // A recogniser reads through a stroke now and then: a line struck
    // through is never the line as signed, whatever it reads.
    if (std::all_of(reads.begin(), reads.end(), saysTheSignedLine))
        return struckThrough(*line, pad) ? ReadAgain::open : ReadAgain::signedText;
    if (std::any_of(reads.begin(), reads.end(), saysTheSignedLine))
        return ReadAgain::open;
    // The recogniser disagreeing with itself read nothing plainly.
    const std::vector<char32_t> first = runTogether(PaperDiff::fold(reads.front().text));
    if (std::any_of(reads.begin(), reads.end(),
                    [&](const PaperDiff::Read& again) { return runTogether(PaperDiff::fold(again.text)) != first; }))
        return ReadAgain::open;
    bool plain = false;
    if (writtenWithoutSpaces(signedText)) {
        plain = plainlyChangedUnspaced(signedText, reads.front());
    } else {
        PaperDiff::Row again = row;
        again.read = reads.front().text;
        again.changes = PaperDiff::wordChanges(PaperDiff::fold(signedText), PaperDiff::fold(reads.front().text));
        plain = plainlyChanged(again, reads.front());
    }
    return plain ? ReadAgain::changed : ReadAgain::open;
}

// The line at `place` read again in the writings named (with `uncut`, as one
// run of ink) says `signedText` in every reading the recogniser makes of
// it, and no stroke runs through it. `readAs` is set to the first reading.
bool readsAgainAs(const std::string& signedText, const PageImage& photo, const PaperDiff::Place& place,
                  const std::vector<std::string>& writings, const TextRecogniser& recogniser, bool uncut,
                  std::string& readAs, double sharpenedBy = 0)
{
    int pad = 0;
    std::optional<DocumentVerdict::LineCrop> line;
    const std::optional<std::vector<RecognisedLine>> readings =
        lineReadIn(photo, place, writings, recogniser, line, pad, uncut, sharpenedBy);
    if (!readings || readings->empty())
        return false;
    for (const RecognisedLine& reading : *readings) {
        if (!saysSigned(signedText, readOfReading(reading)))
            return false;
        if (std::any_of(reading.otherReadings.begin(), reading.otherReadings.end(),
                        [&](const RecognisedReading& other) { return !saysSigned(signedText, readOfOther(other)); }))
            return false;
    }
    if (struckThrough(*line, pad))
        return false;
    readAs = readings->front().text;
    return true;
}

// Ink the page's reading read no words in, standing where one signed line
// was lost, read again as a line in that line's writings (and English where
// it holds Latin letters): it is that line only when every reading says it
// and no stroke runs through it. `readAs` is set to the first reading.
bool readsAsTheLineItHides(const std::string& hidden, const PaperDiff::Read& read, const PageImage& photo,
                           const TextRecogniser& recogniser, const std::set<std::string>& readable,
                           std::string& readAs)
{
    if (!read.place)
        return false;
    const std::optional<std::vector<std::string>> writings = writingsToReadIn(hidden, readable, true);
    if (!writings)
        return false;
    return readsAgainAs(hidden, photo, *read.place, *writings, recogniser, false, readAs);
}

// A reading that lacks marks over or under the signed line's letters and
// reads every letter as signed: the recogniser lost those marks, and read
// nothing otherwise.
bool lacksOnlyMarks(const std::string& signedText, const PaperDiff::Read& read)
{
    const std::vector<char32_t> a = runTogether(PaperDiff::fold(signedText));
    const std::vector<char32_t> b = runTogether(PaperDiff::fold(read.text));
    if (b.empty() || a == b)
        return false;
    const std::vector<bool> touched = differingLetters(a, b);
    return std::none_of(touched.begin(), touched.end(), [](bool t) { return t; });
}

// Readings the recogniser made of one line that disagree with one another
// (a letter read as its neighbour in shape in one, as both in another): it
// read the same ink more than one way, and none of them plainly. A reading
// of a longer line the line was cut from says nothing of the line alone.
bool disagreeWithEachOther(const std::vector<PaperDiff::Read>& reads)
{
    if (reads.size() < 2 ||
        std::any_of(reads.begin(), reads.end(), [](const PaperDiff::Read& r) { return r.text.empty(); }))
        return false;
    const std::vector<char32_t> first = runTogether(PaperDiff::fold(reads.front().text));
    return std::any_of(reads.begin() + 1, reads.end(), [&](const PaperDiff::Read& r) {
        return runTogether(PaperDiff::fold(r.text)) != first;
    });
}

// How wide (in pixels of the photograph) the unsharp mask is that steepens
// a line's strokes for its last reading.
constexpr double kBlurredLineSharpening = 2;

// A line whose every reading says the signed line or only lacks some of its
// marks over or under the letters, read again as one run of ink: the
// layout's cutting of a line into pieces takes a small mark set close under
// another (the ring of ำ under a tone mark) for a speck or for part of that
// mark, and loses it. A line whose readings disagree with one another is
// read again so too: cut into pieces, a small letter's detail (the notch
// that tells ด from ค) is now kept and now lost, and the readings flip with
// the pixels; read as one run of ink at the photograph's own scale it kept
// the notch in every scan measured (150, 200 and 300 dpi), where read cut,
// at that scale or at up to three times it, it did not.
// The line is the signed one only when every reading made so says it,
// glyphs the recogniser doubted and offered the signed one for included,
// and no stroke runs through it; the readings that disagreed pass nothing.
// A mark the first readings lost is no reading of its own: a mark read
// otherwise, or a letter, read so in every reading alike, is, and such a
// line is not read again.
// Where the line read as one run of ink still does not say it, it is read
// once more, cut into pieces as a page's line is, from its crop with the
// strokes steepened against the paper: a desk photograph's blur runs
// stacked marks over a letter together (ทั้ง read as ทั่ว, or as a quote
// mark and ทิ้ง) and a letter into its neighbour (ห้าม read as หห้าม).
// Steepened by an unsharp mask two pixels wide, such lines read as printed
// in every reading where the crop as photographed did not; one pixel wide
// or three, the same lines read so or fewer. The ring of ำ run into the
// tone mark over it (น้ำ read as น้า) is not brought back so; enlarged two
// to four times as well, it was in one photograph of five, and at one
// width of the mask alone, so no enlarged reading is made. The reading
// passes the line by the same rule as every reading. `readAs` is set to
// the first reading that passes.
bool readsSignedAgain(const std::string& signedText, const std::vector<PaperDiff::Read>& reads,
                      const std::optional<PageImage>& photo, const std::optional<PaperDiff::Place>& place,
                      const TextRecogniser& recogniser, const std::set<std::string>& readable, std::string& readAs)
{
    if (!photo || !place || reads.empty())
        return false;
    if (!disagreeWithEachOther(reads) &&
        !std::all_of(reads.begin(), reads.end(),
                     [&](const PaperDiff::Read& r) { return saysSigned(signedText, r) || lacksOnlyMarks(signedText, r); }))
        return false;
    const std::optional<std::vector<std::string>> writings = writingsToReadIn(signedText, readable, false);
    if (!writings)
        return false;
    if (readsAgainAs(signedText, *photo, *place, *writings, recogniser, true, readAs))
        return true;
    return readsAgainAs(signedText, *photo, *place, *writings, recogniser, false, readAs, kBlurredLineSharpening);
}

// The recogniser weighed other glyphs for the read word's letter at
// `letter` (see `glyphOfLetter`). A line whose glyphs do not spell it, or a
// word not found so, tells nothing of any glyph, and counts as weighed.
bool letterWeighed(const PaperDiff::Read& read, const std::string& word, std::size_t letter)
{
    if (read.glyphs.empty())
        return false;
    const PaperDiff::Glyph* glyph = glyphOfLetter(read, word, letter);
    return !glyph || !glyph->alternatives.empty();
}

// A long word read with one letter other than signed, which the
// comparison's tolerance takes for a likely misread, read plainly: the word
// read surely, the recogniser weighing no other glyph for that letter, and
// the line read again alone, in its writings, saying the same in every
// reading. Anything less leaves the line open.
bool letterChangedPlainly(const PaperDiff::Row& row, const PaperDiff::Read& read,
                          const std::optional<PageImage>& photo, const TextRecogniser& recogniser,
                          const std::set<std::string>& readable)
{
    if (!row.signedText || !row.read || !photo || !read.place)
        return false;
    PaperDiff::Row forgiven = row;
    forgiven.changes.emplace();
    for (const PaperDiff::Change& change :
         PaperDiff::wordChangesInShape(PaperDiff::fold(*row.signedText), PaperDiff::fold(read.text))) {
        if (!change.signedWord || !change.readWord || !PaperDiff::sameWord(*change.signedWord, *change.readWord))
            continue;
        const std::vector<char32_t> a = scalars(*change.signedWord), b = scalars(*change.readWord);
        if (a.size() != b.size())
            continue;
        std::size_t letter = 0;
        while (letter < a.size() && a[letter] == b[letter])
            ++letter;
        if (letter < a.size() && !letterWeighed(read, *change.readWord, letter))
            forgiven.changes->push_back(change);
    }
    if (forgiven.changes->empty() || !plainlyChanged(forgiven, read))
        return false;
    const std::optional<std::vector<std::string>> writings = writingsToReadIn(*row.signedText, readable, true);
    if (!writings)
        return false;
    int pad = 0;
    std::optional<DocumentVerdict::LineCrop> line;
    const std::optional<std::vector<RecognisedLine>> readings =
        lineReadIn(*photo, *read.place, *writings, recogniser, line, pad);
    if (!readings || readings->empty())
        return false;
    const std::vector<std::string> first = PaperDiff::words(PaperDiff::fold(read.text));
    const auto saysTheSame = [&](const std::string& text) { return PaperDiff::words(PaperDiff::fold(text)) == first; };
    return std::all_of(readings->begin(), readings->end(), [&](const RecognisedLine& reading) {
        return saysTheSame(reading.text) &&
               std::all_of(reading.otherReadings.begin(), reading.otherReadings.end(),
                           [&](const RecognisedReading& other) { return saysTheSame(other.text); });
    });
}

// The printed signature block's line, where the reading found it.
std::optional<PaperDiff::Place> blockPlace(const PaperDiff::Input& input)
{
    for (const PaperDiff::Read& read : PaperDiff::reads(input))
        if (read.block && read.place)
            return read.place;
    return std::nullopt;
}

// The place a handwritten signature takes: the line of the printed block
// and the blank line over it, across the page.
bool inSignaturePlace(const PaperDiff::Place& ink, const std::optional<PaperDiff::Place>& block)
{
    if (!block || block->height <= 0)
        return false;
    return ink.y >= block->y - 2.5 * block->height && ink.y + ink.height <= block->y + 1.6 * block->height;
}

// The stamp's lines as the signing prints them for this record: its first
// line (label, grouped code, signing time), the label and code alone, its
// footer, and the code's groups of four.
struct StampText {
    std::string first;
    std::string label;
    std::string footer;
    std::vector<std::string> groups;
};

StampText stampTextOf(const SignedDocument& document)
{
    const std::string grouped = groupedDocumentCode(document.code);
    StampText text{SignedPage::stampLineText(document), SignedPage::stampLineRuns(document)[0] + " " + grouped,
                   SignedPage::footerText(), {}};
    for (std::string_view group : spaceSeparated(grouped))
        text.groups.emplace_back(group);
    return text;
}

// The read words that spell one of the code's groups in the code's own
// alphabet, written as that group; every other word as read. The code holds
// figures and the letters a to f alone, so a character read that is none
// of them can only be one the code reader takes it for (an O a 0, an S a
// 5, a £ an f); a figure or one of those letters read stands for itself.
// Nothing that could mean something else is made equal.
std::string inCodeAlphabet(std::string_view read, const std::vector<std::string>& groups)
{
    const auto spells = [](const std::vector<char32_t>& word, const std::string& group) {
        if (word.size() != group.size())
            return false;
        for (std::size_t k = 0; k < word.size(); ++k) {
            const std::vector<char> as = DocumentCodeReader::hexAlternatives(word[k]);
            if (std::find(as.begin(), as.end(), group[k]) == as.end())
                return false;
        }
        return true;
    };
    std::string out;
    for (std::string_view piece : spaceSeparated(read)) {
        if (!out.empty())
            out += ' ';
        const std::vector<char32_t> word = scalars(PageReader::fold(piece));
        const auto group =
            std::find_if(groups.begin(), groups.end(), [&](const std::string& g) { return spells(word, g); });
        out += group != groups.end() ? *group : std::string(piece);
    }
    return out;
}

enum class StampReading { same, changed, open };

// A line read where the stamp prints one, against what it prints there, by
// the rule every line is held to: the same reading (or each differing glyph
// doubted with the printed one offered), a difference read plainly, or
// neither.
StampReading stampLineReading(const std::string& printed, PaperDiff::Read read, const std::vector<std::string>& groups)
{
    read.text = inCodeAlphabet(read.text, groups);
    if (saysSigned(printed, read))
        return StampReading::same;
    PaperDiff::Row row;
    row.kind = "changed";
    row.signedText = printed;
    row.read = read.text;
    row.changes = PaperDiff::wordChanges(PaperDiff::fold(printed), PaperDiff::fold(read.text));
    return readPlainly(read) && plainlyChanged(row, read) ? StampReading::changed : StampReading::open;
}

// The rows of print read where the stamp prints its lines, top to bottom,
// against its first line and its footer (which it prints under the first,
// or beside it, or not at all when the page's ink runs below the stamp).
// A row of ink no word was read in is not the stamp's print read.
StampReading stampReading(const std::vector<PaperDiff::Read>& rows, const StampText& text)
{
    const auto worst = [](StampReading a, StampReading b) {
        return a == StampReading::changed || b == StampReading::changed ? StampReading::changed
               : a == StampReading::open || b == StampReading::open     ? StampReading::open
                                                                        : StampReading::same;
    };
    if (rows.empty())
        return StampReading::open;
    StampReading outcome = StampReading::same;
    std::size_t line = 0;
    bool footerBeside = false;
    for (const PaperDiff::Read& row : rows) {
        if (row.ink || !PaperDiff::hasLetterOrDigit(row.text)) {
            outcome = worst(outcome, StampReading::open);
            continue;
        }
        const std::size_t k = line++;
        StampReading reading = StampReading::open;
        if (k == 0) {
            // The line as the signing prints it, or its label and code
            // alone (the block as a page may print it), which claims
            // nothing more.
            reading = stampLineReading(text.first, row, text.groups);
            if (reading != StampReading::same &&
                stampLineReading(text.label, row, text.groups) == StampReading::same)
                reading = StampReading::same;
            if (reading != StampReading::same &&
                stampLineReading(text.first + " " + text.footer, row, text.groups) == StampReading::same) {
                reading = StampReading::same;
                footerBeside = true;
            }
        } else if (k == 1 && !footerBeside) {
            reading = stampLineReading(text.footer, row, text.groups);
        } else {
            // More print than the stamp holds.
            reading = readPlainly(row) ? StampReading::changed : StampReading::open;
        }
        outcome = worst(outcome, reading);
    }
    return outcome;
}

// The runs of the stamp's first line (its label, its code, its time) that
// the page's reading `read` of the line read as the stamp prints them,
// each as that reading's words of it; none for a run it did not. The
// reading's words are shared out among the runs in order, as many to each
// as the run prints: a reading of another number of words, or one another
// model disputed, settles no run. Glyphs that cannot be shared out with
// their words are left unknown, which offers no other reading of them.
std::vector<std::optional<PaperDiff::Read>> runsReadAsPrinted(const PaperDiff::Read& read,
                                                              const std::array<std::string, 3>& runs,
                                                              const std::vector<std::string>& groups)
{
    const std::vector<std::string_view> words = spaceSeparated(read.text);
    std::size_t printed = 0;
    for (const std::string& run : runs)
        printed += spaceSeparated(run).size();
    if (read.ink || !read.otherReadings.empty() || words.size() != printed ||
        (!read.wordConf.empty() && read.wordConf.size() != printed))
        return {};
    // Each word's glyphs, where they spell the words one after another.
    std::vector<std::vector<PaperDiff::Glyph>> glyphsOf(words.size());
    bool glyphsKnown = !read.glyphs.empty();
    for (std::size_t w = 0, g = 0; glyphsKnown && w < words.size(); ++w) {
        std::string spelt;
        const std::string word = PaperDiff::fold(words[w]);
        while (g < read.glyphs.size() && spelt.size() < word.size()) {
            spelt += PaperDiff::fold(read.glyphs[g].text);
            glyphsOf[w].push_back(read.glyphs[g++]);
        }
        glyphsKnown = spelt == word && (w + 1 < words.size() || g == read.glyphs.size());
    }
    std::vector<std::optional<PaperDiff::Read>> settled;
    std::size_t from = 0;
    for (const std::string& run : runs) {
        const std::size_t count = spaceSeparated(run).size();
        PaperDiff::Read part;
        part.place = read.place;
        for (std::size_t w = from; w < from + count; ++w) {
            part.text += (part.text.empty() ? "" : " ") + std::string(words[w]);
            if (glyphsKnown)
                part.glyphs.insert(part.glyphs.end(), glyphsOf[w].begin(), glyphsOf[w].end());
        }
        // Each word's confidence where the reading gave them, else the
        // line's.
        part.conf = read.conf;
        if (!read.wordConf.empty() && count > 0) {
            part.wordConf.assign(read.wordConf.begin() + static_cast<std::ptrdiff_t>(from),
                                 read.wordConf.begin() + static_cast<std::ptrdiff_t>(from + count));
            part.conf = *std::min_element(part.wordConf.begin(), part.wordConf.end());
        }
        from += count;
        if (count > 0 && stampLineReading(std::string(trimmedWhiteSpace(run)), part, groups) == StampReading::same)
            settled.push_back(std::move(part));
        else
            settled.push_back(std::nullopt);
    }
    return settled;
}

// The lines read under the card (upright, unlevelled, their boxes
// fractions of `photo`) as reads standing where a reading that placed the
// stamp in `box` sees them: turned into the levelled photograph the box's
// fractions are of. None where that reading turned the photograph: the
// lines were read upright.
std::vector<PaperDiff::Read> readsUnderCard(const std::vector<OCRLine>& lines, const PageImage& photo,
                                            const PaperDiff::Place& box)
{
    std::vector<PaperDiff::Read> out;
    if (lines.empty() || box.orientation != static_cast<int>(ImageOrientation::up) || photo.width <= 0 ||
        photo.height <= 0)
        return out;
    const double W = photo.width, H = photo.height;
    for (PaperDiff::Read read : PaperDiff::reads(PageReader::diffInput(lines))) {
        if (!read.place || read.place->orientation != static_cast<int>(ImageOrientation::up) ||
            read.place->levelled != 0)
            continue;
        const PaperDiff::Place& p = *read.place;
        const PixelBox levelled = levelledBox(p.x, p.y, p.width, p.height, W, H, box.levelled);
        PaperDiff::Place placed = p;
        placed.x = levelled.left / W;
        placed.y = levelled.top / H;
        placed.width = (levelled.right - levelled.left) / W;
        placed.height = (levelled.bottom - levelled.top) / H;
        placed.orientation = box.orientation;
        placed.levelled = box.levelled;
        read.place = placed;
        out.push_back(std::move(read));
    }
    return out;
}

// The photograph's size as the reading that found a place stood it.
std::pair<double, double> uprightSize(const PageImage& photo, const PaperDiff::Place& place)
{
    const bool turned = place.orientation >= 5 && place.orientation <= 8;
    return turned ? std::pair<double, double>(photo.height, photo.width)
                  : std::pair<double, double>(photo.width, photo.height);
}

// The rows of print in a box of the photograph, and each row's runs where
// a wide gap parts it, in the photograph's upright pixels: found once and
// read at as many scales as needed. The stamp sets its label, its code and
// its time apart, in print of two sizes.
struct PrintInBox {
    std::shared_ptr<const UprightGrey> upright;
    int left = 0, top = 0, right = 0, bottom = 0;
    // Each row's top and bottom, from `top`, with its runs' left and right,
    // from `left`.
    struct Row {
        int y0 = 0, y1 = 0;
        std::vector<std::pair<int, int>> runs;
    };
    std::vector<Row> rows;
};

// None when the photograph cannot be had or the box holds no print.
std::optional<PrintInBox> printInBox(const PageImage& photo, const PaperDiff::Place& box, double pointPixels)
{
    PrintInBox print;
    print.upright = uprightOf(photo, box);
    if (!print.upright || pointPixels <= 0)
        return std::nullopt;
    const UprightGrey& upright = *print.upright;
    const double W = upright.width, H = upright.height;
    const int left = print.left = std::clamp(static_cast<int>(std::floor(box.x * W)), 0, upright.width);
    const int top = print.top = std::clamp(static_cast<int>(std::floor(box.y * H)), 0, upright.height);
    const int right = print.right = std::clamp(static_cast<int>(std::ceil((box.x + box.width) * W)), 0, upright.width);
    print.bottom = std::clamp(static_cast<int>(std::ceil((box.y + box.height) * H)), 0, upright.height);
    const int w = right - left, h = print.bottom - top;
    if (w <= 0 || h <= 0)
        return std::nullopt;
    // A shadow over the print evened out first: its edge would be taken
    // for ink joining the rows.
    const std::vector<std::uint8_t> flat =
        evenedLight({levelledPixels(upright, box.levelled, left, top, w, h, w, h), w, h},
                    std::max(4, static_cast<int>(std::lround(12 * pointPixels))))
            .pixels;
    const PrintAndPaper greys = printAndPaperGreys(flat);
    const int dark = greys.print, light = greys.paper;
    if (light - dark < 40)
        return std::nullopt;
    const int inkBelow = (dark + light) / 2;
    const auto ink = [&](int x, int y) { return flat[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] < inkBelow; };
    // Runs of rows (or columns) holding ink, a gap narrower than `bridge`
    // pixels closed.
    const auto runs = [](const std::vector<bool>& held, double bridge) {
        std::vector<std::pair<int, int>> out;
        for (int k = 0; k < static_cast<int>(held.size()); ++k) {
            if (!held[static_cast<std::size_t>(k)])
                continue;
            if (!out.empty() && k - out.back().second < bridge)
                out.back().second = k + 1;
            else
                out.emplace_back(k, k + 1);
        }
        return out;
    };
    // A row of print holds ink across a good part of it: the ends of two
    // lines that a slant brings level with each other do not join them.
    std::vector<bool> rowHeld(static_cast<std::size_t>(h), false);
    for (int y = 0; y < h; ++y) {
        int count = 0;
        for (int x = 0; x < w; ++x)
            count += ink(x, y) ? 1 : 0;
        rowHeld[static_cast<std::size_t>(y)] = count >= std::max(2, w / 100);
    }
    try {
        for (const auto& [y0, y1] : runs(rowHeld, 1.5 * pointPixels)) {
            if (y1 - y0 < 2 * pointPixels)
                continue;
            std::vector<bool> columnHeld(static_cast<std::size_t>(w), false);
            for (int x = 0; x < w; ++x)
                for (int y = y0; y < y1 && !columnHeld[static_cast<std::size_t>(x)]; ++y)
                    columnHeld[static_cast<std::size_t>(x)] = ink(x, y);
            print.rows.push_back({y0, y1, runs(columnHeld, 8 * pointPixels)});
        }
    } catch (const std::exception&) {
        // Not found is no verdict: the stamp stays open.
        return std::nullopt;
    }
    return print;
}

// The print in a box of the photograph (`print`, as `printInBox` found it
// in `box`) read again in English alone by the check's own recogniser, row
// by row of print, and each row run by run, at a scale at which a point of
// the print is `scale` times as large as photographed. One reading of the stamp's whole
// line takes the small capitals beside the large figures for small
// letters; read apart, each is read in its own size.
// One read per row of print, its runs joined by a space, with each run's
// words' confidences and glyphs; none when the recogniser fails. A row of
// print that one of `settled` (rows the page's own reading read as the
// stamp prints them) lies on is that reading, not read again. Likewise a
// row of as many runs as one of `runReadings` holds runs, which that
// reading lies on, keeps its reading of each run it read as printed
// (`runsReadAsPrinted`), the first such reading's where several did, and
// reads again only the others.
struct RunsRead {
    PaperDiff::Read read;
    std::vector<std::optional<PaperDiff::Read>> runs;
};
std::vector<PaperDiff::Read> readAgainInEnglish(const PrintInBox& print, const PaperDiff::Place& box,
                                                double pointPixels, double scale, const TextRecogniser& recogniser,
                                                const std::vector<PaperDiff::Read>& settled,
                                                const std::vector<RunsRead>& runReadings = {})
{
    std::vector<PaperDiff::Read> rows;
    const UprightGrey& upright = *print.upright;
    const double W = upright.width, H = upright.height;
    const int left = print.left, top = print.top, right = print.right, bottom = print.bottom;
    const double pad = 3 * pointPixels;
    try {
        for (const PrintInBox::Row& printed : print.rows) {
            const int y0 = printed.y0, y1 = printed.y1;
            // Each standing across the other's middle, and every run of the
            // row's print within the reading's width: ink the reading left
            // out of its line (a pen's mark after the footer's last word)
            // is read again with the row, not taken as read.
            const double from = (top + y0) / H, to = (top + y1) / H;
            const auto liesOn = [&](const PaperDiff::Read& read) {
                const PaperDiff::Place& p = *read.place;
                const bool across = p.y <= (from + to) / 2 && (from + to) / 2 <= p.y + p.height &&
                                    from <= p.y + p.height / 2 && p.y + p.height / 2 <= to;
                return across && std::all_of(printed.runs.begin(), printed.runs.end(), [&](const auto& run) {
                           return p.x <= (left + run.first + pointPixels) / W &&
                                  (left + run.second - pointPixels) / W <= p.x + p.width;
                       });
            };
            const auto same = std::find_if(settled.begin(), settled.end(), liesOn);
            if (same != settled.end()) {
                rows.push_back(*same);
                continue;
            }
            // Each run's reading as printed, where a reading lying on the
            // row read it so.
            std::vector<const PaperDiff::Read*> settledRun(printed.runs.size(), nullptr);
            for (const RunsRead& reading : runReadings) {
                if (!reading.read.place || reading.runs.size() != printed.runs.size() || !liesOn(reading.read))
                    continue;
                for (std::size_t r = 0; r < printed.runs.size(); ++r)
                    if (!settledRun[r] && reading.runs[r])
                        settledRun[r] = &*reading.runs[r];
            }
            PaperDiff::Read row;
            double least = 100;
            // Ink in a run no word was read in: whatever the row's words
            // say, the row holds more than they do.
            bool unread = false;
            for (std::size_t r = 0; r < printed.runs.size(); ++r) {
                if (settledRun[r]) {
                    const PaperDiff::Read& part = *settledRun[r];
                    if (!row.text.empty())
                        row.text += ' ';
                    row.text += part.text;
                    least = std::min(least, part.conf.value_or(0));
                    if (part.wordConf.empty())
                        row.wordConf.insert(row.wordConf.end(), spaceSeparated(part.text).size(),
                                            part.conf.value_or(0));
                    else
                        row.wordConf.insert(row.wordConf.end(), part.wordConf.begin(), part.wordConf.end());
                    row.glyphs.insert(row.glyphs.end(), part.glyphs.begin(), part.glyphs.end());
                    continue;
                }
                const auto [x0, x1] = printed.runs[r];
                const int cl = std::max(0, static_cast<int>(x0 - pad)) + left;
                const int ct = std::max(0, static_cast<int>(y0 - pad)) + top;
                const int cw = std::min(right, static_cast<int>(x1 + pad) + left) - cl;
                const int ch = std::min(bottom, static_cast<int>(y1 + pad) + top) - ct;
                const int ow = static_cast<int>(std::lround(cw * scale)), oh = static_cast<int>(std::lround(ch * scale));
                if (cw <= 0 || ch <= 0 || ow <= 0 || oh <= 0)
                    continue;
                const std::vector<std::uint8_t> pixels =
                    levelledPixels(upright, box.levelled, cl, ct, cw, ch, ow, oh, true);
                TextRecognitionRequest request;
                request.everyLineOfInk = true;
                const std::vector<RecognisedLine> read = recogniser.recogniseLines(
                    TextImage{pixels.data(), ow, oh, static_cast<std::size_t>(ow), TextImage::Format::grey8},
                    ImageOrientation::up, request);
                bool any = false;
                for (const RecognisedLine& line : read) {
                    if (line.graphic || line.text.empty()) {
                        least = 0;
                        unread = true;
                        continue;
                    }
                    any = true;
                    if (!row.text.empty())
                        row.text += ' ';
                    row.text += line.text;
                    least = std::min(least, 100 * line.confidence);
                    const std::size_t pieces = spaceSeparated(line.text).size();
                    if (line.wordConfidences.size() == pieces) {
                        const std::vector<double> words = PageReader::diffConfidences(line.wordConfidences);
                        row.wordConf.insert(row.wordConf.end(), words.begin(), words.end());
                    } else
                        row.wordConf.insert(row.wordConf.end(), pieces, 100 * line.confidence);
                    const std::vector<PaperDiff::Glyph> glyphs = PageReader::diffGlyphs(line.glyphs);
                    row.glyphs.insert(row.glyphs.end(), glyphs.begin(), glyphs.end());
                }
                if (!any) {
                    least = 0;
                    unread = true;
                }
            }
            row.conf = least;
            row.ink = row.text.empty();
            PaperDiff::Place place = box;
            place.graphic = false;
            place.y = (top + y0) / H;
            place.height = (y1 - y0) / H;
            row.place = place;
            rows.push_back(std::move(row));
            // Read beside the row as a row of ink of its own, which is never
            // the stamp's print read.
            if (unread && !rows.back().ink) {
                PaperDiff::Read ink;
                ink.conf = 0;
                ink.ink = true;
                ink.place = place;
                rows.push_back(std::move(ink));
            }
        }
    } catch (const std::exception&) {
        // A reading that failed is no verdict: the stamp stays open.
        return {};
    }
    return rows;
}

// Where the stamp prints on the page as read: the signer's scan card, a
// strip across at least three tenths of the page, and under it the rows
// the stamp's lines stand in, the first some 29 points under the card (a
// point being the card's width over 360), every one within the card's
// width and above the next line they signed. The rows are those of the
// comparison no signed line was paired with, print read as words or ink
// read as none (a photograph's layout may take a line of small print for a
// picture): what they are is told by reading them again.
struct StampPlace {
    std::vector<std::size_t> rows;
    // The box the stamp's lines are printed in.
    PaperDiff::Place box;
    double pointPixels = 0;
};

std::optional<StampPlace> stampPlaceOf(const std::vector<PaperDiff::Row>& rows,
                                       const std::vector<PaperDiff::Read>& readOf,
                                       const std::vector<PaperDiff::Read>& body, const PageImage& photo)
{
    for (const PaperDiff::Read& card : body) {
        if (!card.ink || !card.place || !card.place->graphic || card.place->width < 0.3)
            continue;
        const PaperDiff::Place& c = *card.place;
        const auto [W, H] = uprightSize(photo, c);
        const double widthPixels = c.width * W;
        if (c.height * H > widthPixels / 6)
            continue;
        const double pt = widthPixels / 360;
        const double across = pt / W, down = pt / H;
        const double cardBottom = c.y + c.height;
        double bandBottom = cardBottom + 80 * down;
        const auto samePlace = [&](const PaperDiff::Place& p) {
            return p.orientation == c.orientation && p.levelled == c.levelled;
        };
        for (std::size_t k = 0; k < rows.size(); ++k)
            if ((rows[k].kind == "match" || rows[k].kind == "changed") && readOf[k].place &&
                samePlace(*readOf[k].place) && readOf[k].place->y > cardBottom)
                bandBottom = std::min(bandBottom, readOf[k].place->y - down);
        StampPlace stamp;
        stamp.pointPixels = pt;
        stamp.box = c;
        stamp.box.graphic = false;
        stamp.box.x = c.x - 16 * across;
        stamp.box.width = c.width + 32 * across;
        stamp.box.y = cardBottom + 8 * down;
        double right = stamp.box.x + stamp.box.width, lowest = stamp.box.y;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const std::optional<PaperDiff::Place>& p = readOf[k].place;
            if (rows[k].kind == "match" || rows[k].kind == "changed" || rows[k].kind == "missing" || !p ||
                !samePlace(*p) || (p->x == c.x && p->y == c.y && p->width == c.width && p->height == c.height))
                continue;
            if (p->y < stamp.box.y || p->y >= bandBottom || p->x < stamp.box.x || p->x >= right ||
                p->x + p->width <= c.x)
                continue;
            stamp.rows.push_back(k);
            right = std::max(right, p->x + p->width);
            lowest = std::max(lowest, p->y + p->height);
        }
        if (stamp.rows.empty())
            continue;
        stamp.box.width = right - stamp.box.x;
        stamp.box.height = std::min(lowest + 3 * down, std::max(bandBottom, lowest)) - stamp.box.y;
        return stamp;
    }
    return std::nullopt;
}

// The one rule of a compared page. Every piece of ink on it must be
// accounted for: held by a line read that matches a line they signed, the
// printed signature block and its check line, or a hand's trace in the
// block's signature place where no word is read. A line read plainly that
// they never signed, or a signed line differing plainly or missing from its
// place with no ink there, makes the page "Changed."; any other ink (a
// line no word was read in or only unsure words, a stamp, a stroke, a
// picture, writing no model here reads, and a line such ink crosses, whose
// reading may hold its strokes) makes it "Partly checked.", never
// "Signed.". A page whose lines read plainly do not line up with the
// signed text is another document.
void decide(DocumentVerdict& v, const PaperDiff::Input& input, const std::optional<PageImage>& photo,
            const TextRecogniser& recogniser, const std::vector<OCRLine>& lineUnderCard,
            const std::optional<ScannedCard>& scannedCard)
{
    // The writings the recogniser reads, asked once a line needs them.
    std::optional<std::set<std::string>> readableWritings;
    const auto readable = [&]() -> const std::set<std::string>& {
        if (!readableWritings)
            readableWritings = recogniser.readableWritings();
        return *readableWritings;
    };
    v.unreadInk.clear();
    v.traces.clear();
    v.unreadWritings.clear();
    if (v.word == DocumentVerdict::Word::notSigned || !v.paper)
        return;
    PaperDiff::Result& result = *v.paper;
    std::vector<PaperDiff::Row>& rows = result.rows;
    const std::vector<PaperDiff::Read> body = bodyReads(input);
    std::vector<PaperDiff::Read> readOf = readsOfRows(rows, body);
    std::optional<PaperDiff::Place> block = blockPlace(input);
    for (const PaperDiff::Read& read : PaperDiff::reads(input))
        if (read.block) {
            for (std::size_t k = 0; k < rows.size(); ++k)
                if (rows[k].kind == "block")
                    readOf[k] = read;
            break;
        }

    // The stamp's lines, where the stamp prints them, read as what it prints
    // for this record: read again in English where the page's reading of
    // them does not say it. Accounted for when they say it; a plain
    // difference is a change; else they stay open, each with its crop.
    std::optional<StampPlace> stamp;
    StampReading stamped = StampReading::open;
    StampText text;
    // The row of the stamp's first line, and what it plainly reads where
    // the page's reading said nothing plainly and two readings again did.
    std::optional<std::size_t> firstRow;
    std::optional<std::string> firstReadChanged;
    if (photo && v.document)
        stamp = stampPlaceOf(rows, readOf, body, *photo);
    if (stamp) {
        text = stampTextOf(*v.document);
        std::vector<PaperDiff::Read> asRead;
        for (std::size_t k : stamp->rows)
            asRead.push_back(readOf[k]);
        stamped = stampReading(asRead, text);
        // The stamp's first line, as the reading that said what the stamp
        // prints found it.
        std::optional<PaperDiff::Place> firstLine;
        if (stamped == StampReading::same)
            for (const PaperDiff::Read& read : asRead)
                if (!read.ink && read.place) {
                    firstLine = read.place;
                    break;
                }
        if (stamped != StampReading::same) {
            // Four pixels a point reads the most of the stamp's print; a
            // run misread there is often read at three or at six. Print
            // photographed larger is never read smaller, nor more than four
            // times as large. Its rows and runs are found once, and each
            // scale is read once: the same pixels read the same again.
            std::vector<PaperDiff::Read> again;
            StampReading second = StampReading::open;
            // The footer, where the page's reading already read it under
            // the first line as printed, is not read again: the first line
            // is what its reading misses (its small capitals beside large
            // figures), and a second reading of print already read as
            // printed settles nothing.
            // Of the first line, likewise, the runs its reading read as
            // printed (its label and code where a letter of another
            // writing was read in its time, say) are not read again: only
            // the runs it misread are.
            std::vector<PaperDiff::Read> settled;
            std::vector<RunsRead> firstRuns;
            std::size_t lettered = 0;
            for (std::size_t r = 0; r < asRead.size(); ++r) {
                const PaperDiff::Read& read = asRead[r];
                if (read.ink || !PaperDiff::hasLetterOrDigit(read.text))
                    continue;
                const std::size_t k = lettered++;
                if (k == 0)
                    firstRow = stamp->rows[r];
                if (k == 0 && stampLineReading(text.first + " " + text.footer, read, text.groups) == StampReading::same)
                    break;
                if (k == 0 && read.place)
                    firstRuns.push_back(
                        {read, runsReadAsPrinted(read, SignedPage::stampLineRuns(*v.document), text.groups)});
                if (k == 1 && read.place && stampLineReading(text.footer, read, text.groups) == StampReading::same)
                    settled.push_back(read);
            }
            // The line under the card, where the scanner read it from this
            // photograph, is a reading of the first line in English too:
            // runs it read as printed are not read again either.
            for (PaperDiff::Read& read : readsUnderCard(lineUnderCard, *photo, stamp->box))
                firstRuns.push_back(
                    {read, runsReadAsPrinted(read, SignedPage::stampLineRuns(*v.document), text.groups)});
            const std::optional<PrintInBox> print = printInBox(*photo, stamp->box, stamp->pointPixels);
            // A stamp is changed only where two readings plainly say so: the
            // page's and one of these, or, where the page's said nothing
            // plainly, two of these at different scales. Read as printed
            // after one of these said otherwise, it is left open.
            std::vector<double> scales;
            int readChanged = 0;
            for (const double pixels : {4.0, 3.0, 6.0}) {
                const double scale = std::clamp(pixels / stamp->pointPixels, 1.0, 4.0);
                if (!print || std::find(scales.begin(), scales.end(), scale) != scales.end())
                    continue;
                scales.push_back(scale);
                again = readAgainInEnglish(*print, stamp->box, stamp->pointPixels, scale, recogniser, settled,
                                           firstRuns);
                second = stampReading(again, text);
                if (second == StampReading::changed && stamped != StampReading::changed && ++readChanged < 2)
                    continue;
                if (second != StampReading::open)
                    break;
            }
            if (second == StampReading::same && readChanged == 0) {
                stamped = second;
                firstLine = again.front().place;
            }
            else if (second == StampReading::changed && (stamped == StampReading::changed || readChanged >= 2)) {
                stamped = StampReading::changed;
                if (readChanged >= 2 && firstRow)
                    firstReadChanged = again.front().text;
            }
            else
                stamped = StampReading::open;
        }
        // The card is found by where the stamp prints it over its first
        // line, wherever that line was read as.
        if (stamped == StampReading::same && !block)
            block = firstLine;
    }
    const auto inStamp = [&](std::size_t k) {
        return stamp && std::find(stamp->rows.begin(), stamp->rows.end(), k) != stamp->rows.end();
    };

    const auto inReadStamp = [&](const PaperDiff::Read& read) {
        if (!stamp || stamped != StampReading::same || !read.place)
            return false;
        const PaperDiff::Place& p = *read.place;
        const PaperDiff::Place& b = stamp->box;
        return p.orientation == b.orientation && p.levelled == b.levelled && p.x < b.x + b.width &&
               b.x < p.x + p.width && p.y < b.y + b.height && b.y < p.y + p.height;
    };

    // The printed block's line, where the page's reading found none. The
    // layout loses it now and then: beside a shadow's soft edge, whose
    // paper the page's contrast stretched into grey, it took that grey for a
    // picture and left the line beside it out as ink no word was read in;
    // or it read the block's code unsure. Such ink, or a line no word of
    // which was read plainly, that reads again alone in English as the
    // block this signing prints for the code asked about, every reading
    // held to the rule every line is, is that block and is accounted for as
    // its line is. A line read plainly stands as read; a reading of another
    // code, or of anything else, leaves the ink open as it was.
    if (!block && photo && v.document) {
        const StampText printedBy = stampTextOf(*v.document);
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const std::optional<PaperDiff::Place>& place = readOf[k].place;
            if (inStamp(k) || rows[k].signedText || rows[k].kind == "block" || rows[k].kind == "check" || !place ||
                !place->unreadWriting.empty() || (!readOf[k].ink && readPlainly(readOf[k])))
                continue;
            std::optional<DocumentVerdict::LineCrop> crop;
            int pad = 0;
            const std::optional<std::vector<RecognisedLine>> readings =
                lineReadIn(*photo, *place, {"Latn"}, recogniser, crop, pad);
            if (!readings || readings->empty() ||
                !std::all_of(readings->begin(), readings->end(), [&](const RecognisedLine& reading) {
                    return stampLineReading(printedBy.label, readOfReading(reading), printedBy.groups) ==
                           StampReading::same;
                }))
                continue;
            rows[k].kind = "block";
            rows[k].reason = "block";
            rows[k].read = readings->front().text;
            rows[k].changes.reset();
            rows[k].code_matches = true;
            block = place;
            break;
        }
    }

    enum class Fate { accounted, changed, neverSigned, unread, trace, missing };
    std::vector<Fate> fate(rows.size(), Fate::accounted);
    const auto inkOf = [&](std::size_t k) {
        DocumentVerdict::UnreadInk ink;
        if (rows[k].read && !rows[k].read->empty())
            ink.read = rows[k].read;
        if (const auto& place = readOf[k].place) {
            if (photo)
                ink.crop = cropOf(*photo, *place);
            if (!place->unreadWriting.empty())
                ink.writing = place->unreadWriting;
        }
        return ink;
    };
    // The signer's scan card the stamp prints over its block: the stamp's
    // own ink, accounted for as the block's line is.
    std::vector<PaperDiff::Place> cards;
    if (block && photo)
        for (const PaperDiff::Read& read : body)
            if (read.ink && read.place && read.place->graphic &&
                isSignersCard(*read.place, *block, *photo, v.locator, scannedCard))
                cards.push_back(*read.place);
    const auto isCard = [&](const PaperDiff::Read& read) {
        return read.place && std::any_of(cards.begin(), cards.end(), [&](const PaperDiff::Place& c) {
                   return c.x == read.place->x && c.y == read.place->y && c.width == read.place->width &&
                          c.height == read.place->height;
               });
    };
    // Marks of ink no line holds, outside the place the page is signed: a
    // line of print they cross may be read with their strokes in it.
    std::vector<PaperDiff::Place> marks;
    for (const PaperDiff::Read& read : body)
        if (read.ink && read.place && read.place->graphic && !inSignaturePlace(*read.place, block) && !isCard(read))
            marks.push_back(*read.place);
    const auto crossed = [&](const PaperDiff::Read& read) {
        return read.place && std::any_of(marks.begin(), marks.end(), [&](const PaperDiff::Place& m) {
                   return m.x < read.place->x + read.place->width && read.place->x < m.x + m.width &&
                          m.y < read.place->y + read.place->height && read.place->y < m.y + m.height;
               });
    };
    // A mark standing on a line's row right against one of its ends, where
    // a word or cluster of the line would stand had the recogniser lost it
    // from the line: the line was not read whole, and what it lacks there
    // may be that ink.
    const auto endLost = [&](const PaperDiff::Read& read) {
        if (!read.place)
            return false;
        const PaperDiff::Place& line = *read.place;
        return std::any_of(marks.begin(), marks.end(), [&](const PaperDiff::Place& m) {
            if (m.orientation != line.orientation || m.height > 2 * line.height)
                return false;
            const double middle = m.y + m.height / 2;
            if (middle < line.y || middle > line.y + line.height)
                return false;
            const double before = line.x - (m.x + m.width);
            const double after = m.x - (line.x + line.width);
            return (before >= 0 && before <= line.height) || (after >= 0 && after <= line.height);
        });
    };
    // The page's lines of print and their heights, measured once.
    std::vector<const PaperDiff::Place*> printed;
    for (const PaperDiff::Read& read : body)
        if (!read.ink && read.place && !read.place->graphic && PaperDiff::hasLetterOrDigit(read.text))
            printed.push_back(&*read.place);
    const LineHeights printedHeights = [&] {
        std::vector<double> heights;
        for (const PaperDiff::Place* place : printed)
            heights.push_back(place->height);
        return LineHeights(std::move(heights));
    }();
    // A line the layout read across two rows of print: its box as tall as
    // two of the page's other lines, its reading spaced out glyph by glyph,
    // the glyphs of both rows taken in turns. What it says is no reading of
    // either row.
    const auto acrossRows = [&](const PaperDiff::Read& read) {
        if (!read.place)
            return false;
        // The line itself, and any read at the very same place, is left out.
        const auto itself = static_cast<std::size_t>(std::count_if(
            printed.begin(), printed.end(), [&](const PaperDiff::Place* place) { return *place == *read.place; }));
        const std::optional<double> middle = printedHeights.middle(read.place->height, itself);
        if (!middle || !asTallAsTwoRows(read.place->height, *middle))
            return false;
        std::size_t pieces = 0, single = 0;
        for (std::size_t at = 0; at < read.text.size();) {
            const std::size_t end = std::min(read.text.find(' ', at), read.text.size());
            if (end > at) {
                ++pieces;
                single += graphemeCount(std::string_view(read.text).substr(at, end - at)) == 1;
            }
            at = end + 1;
        }
        return pieces >= 4 && 3 * single >= 2 * pieces;
    };
    for (std::size_t k = 0; k < rows.size(); ++k) {
        PaperDiff::Row& row = rows[k];
        if (inStamp(k)) {
            // Under a stamp that is not what the signing printed, its footer
            // read as the footer is still the footer.
            if (stamped == StampReading::same ||
                (!readOf[k].ink && stampLineReading(text.footer, readOf[k], text.groups) == StampReading::same)) {
                if (row.kind != "block") {
                    row.kind = "check";
                    row.reason = "check";
                }
                fate[k] = Fate::accounted;
            } else {
                if (row.kind == "block" || row.kind == "check") {
                    row.kind = "extra";
                    row.reason = "extra";
                }
                if (firstReadChanged && k == firstRow) {
                    row.read = *firstReadChanged;
                    fate[k] = Fate::neverSigned;
                } else
                    fate[k] = stamped == StampReading::changed && !readOf[k].ink && readPlainly(readOf[k])
                                  ? Fate::neverSigned
                                  : Fate::unread;
            }
        } else if (row.kind == "block" && row.code_matches == false && !inReadStamp(readOf[k])) {
            // A block that carries another code than the one asked about is
            // never accounted for as this signing's print. It is not
            // compared either: the code is Latin print, often read in
            // another writing's model on a page of that writing, where a
            // sure reading of a figure is no plain one. The stamp's own
            // line, read again where it prints as what the stamp prints, is
            // not another code however the page's reading misread it.
            row.kind = "extra";
            row.reason = "extra";
            fate[k] = Fate::unread;
        } else if (row.kind == "block") {
            fate[k] = Fate::accounted;
        } else if (row.kind == "check") {
            // A line the comparison took for a check line by how it begins
            // (the check instruction, or a link holding the code asked
            // about): the signing prints none outside its stamp, and
            // whatever follows its first words is not read at all. It is a
            // line read on the page like any other that was never signed.
            row.kind = "extra";
            row.reason = "extra";
            fate[k] = readPlainly(readOf[k]) && !crossed(readOf[k]) && !acrossRows(readOf[k]) ? Fate::neverSigned
                                                                                             : Fate::unread;
        } else if (isCard(readOf[k])) {
            row.kind = "check";
            row.reason = "check";
            fate[k] = Fate::accounted;
        } else if (row.kind == "match" || row.kind == "changed") {
            // A line matches only when its reading says what was signed.
            // What the comparison's tolerance for misreads let through, and
            // any difference not read plainly, may be a misread or a change:
            // it is not compared. A difference read plainly is a change.
            const auto matched = [&] {
                row.kind = "match";
                row.reason.reset();
                row.changes.reset();
                fate[k] = Fate::accounted;
            };
            // Where the recogniser read the line more than one way, it
            // matches only when every reading says what was signed; else
            // the recogniser disagrees with itself and nothing of the line
            // was read plainly: it is not compared.
            // Each reading is held to the rule of the one kept: it says the
            // signed line, or differs only in glyphs it doubted and offered
            // the signed one for.
            const std::vector<PaperDiff::OtherReading>& others = readOf[k].otherReadings;
            if (row.signedText && row.read && !others.empty()) {
                const bool allSigned =
                    saysSigned(*row.signedText, readOf[k]) &&
                    std::all_of(others.begin(), others.end(), [&](const PaperDiff::OtherReading& other) {
                        return !other.text.empty() && saysSigned(*row.signedText, readOfOther(other));
                    });
                // Readings that lack only marks over or under its letters
                // lost them: the line is read again to settle it, as one
                // run of ink and then sharpened.
                std::vector<PaperDiff::Read> reads = {readOf[k]};
                for (const PaperDiff::OtherReading& other : others)
                    reads.push_back(readOfOther(other));
                std::string readAs;
                const auto readSigned = [&] {
                    return readsSignedAgain(*row.signedText, reads, photo, readOf[k].place, recogniser, readable(),
                                            readAs);
                };
                if (allSigned) {
                    matched();
                } else if (readSigned()) {
                    matched();
                    row.read = readAs;
                } else {
                    // What is shown of the line is a reading that differs
                    // from what was signed: shown one that says it, beside
                    // "could not be read", the person would be told two
                    // things at once and not see what is in doubt.
                    if (saysSigned(*row.signedText, readOf[k]))
                        for (const PaperDiff::OtherReading& other : others)
                            if (!other.text.empty() && !saysSigned(*row.signedText, readOfOther(other))) {
                                row.read = other.text;
                                break;
                            }
                    row.kind = "changed";
                    fate[k] = Fate::unread;
                }
                continue;
            }
            if (!row.signedText || !row.read || saysSigned(*row.signedText, readOf[k])) {
                matched();
                continue;
            }
            // Where the signed line has words of its own writing that were
            // read in another's, only a reading in its own writing's model
            // can settle it: it is read again so. It can only pass the line
            // when those words were its one difference; every other
            // difference was read as it stands.
            const ForeignWords foreign = foreignWords(*row.signedText, *row.read);
            bool plain = false;
            if (foreign.foreign == 0) {
                // Where the writing sets no spaces, the comparison may take a
                // word read in another writing's model for a word added (its
                // words are the recogniser's guesses): such a word is
                // settled as any is, by the line read again in its own
                // writing, and only where it was the line's one difference.
                if (onlyForeignWordsDiffer(*row.signedText, *row.read)) {
                    std::string readAs;
                    if (readAgain(row, readOf[k], photo, recogniser, readable(), readAs) == ReadAgain::signedText) {
                        row.read = readAs;
                        matched();
                        continue;
                    }
                }
                plain = writtenWithoutSpaces(*row.signedText) ? plainlyChangedUnspaced(*row.signedText, readOf[k])
                                                              : row.kind == "changed" && plainlyChanged(row, readOf[k]);
                if (!plain && !writtenWithoutSpaces(*row.signedText))
                    plain = letterChangedPlainly(row, readOf[k], photo, recogniser, readable());
                if (!plain) {
                    std::string readAs;
                    if (readsSignedAgain(*row.signedText, {readOf[k]}, photo, readOf[k].place, recogniser, readable(),
                                         readAs)) {
                        matched();
                        row.read = readAs;
                        continue;
                    }
                }
            } else {
                std::string readAs;
                const ReadAgain again = readAgain(row, readOf[k], photo, recogniser, readable(), readAs);
                // Where the writing sets no spaces, the other differences
                // may be no more than where the reading parted words.
                if (again == ReadAgain::signedText &&
                    ((foreign.others.empty() && sameSignsInOrder(*row.signedText, *row.read)) ||
                     onlyForeignWordsDiffer(*row.signedText, *row.read))) {
                    // Shown as read in its own writing.
                    row.read = readAs;
                    matched();
                    continue;
                }
                plain = again == ReadAgain::changed;
                // Its other differences were read where they stand: one
                // read plainly is a change. Where the writing sets no
                // spaces its words are the recogniser's guesses, and only
                // the line read again tells.
                if (!plain && !foreign.others.empty() && !writtenWithoutSpaces(*row.signedText)) {
                    PaperDiff::Row rest = row;
                    rest.changes = foreign.others;
                    plain = plainlyChanged(rest, readOf[k]);
                }
            }
            row.kind = "changed";
            fate[k] = plain && !crossed(readOf[k]) && !endLost(readOf[k]) && !acrossRows(readOf[k]) ? Fate::changed
                                                                                                     : Fate::unread;
        } else if (row.kind == "missing") {
            fate[k] = Fate::missing;
        } else if ((row.kind == "extra" || row.kind == "outside") && readPlainly(readOf[k]) && !crossed(readOf[k]) &&
                   !acrossRows(readOf[k])) {
            if (block && readOf[k].place && readOf[k].place->y > block->y && isBlockFooter(*row.read)) {
                // Like the footer: accounted for only when it says the
                // footer, by the rule every line is held to. Anything more
                // or else in it (words after the footer's) was never
                // printed by the signing; what is near enough to be a
                // misread of it is not compared.
                if (stampLineReading(SignedPage::footerText(), readOf[k], {}) == StampReading::same) {
                    row.kind = "check";
                    row.reason = "check";
                    fate[k] = Fate::accounted;
                } else {
                    fate[k] = Fate::unread;
                }
            } else {
                fate[k] = Fate::neverSigned;
            }
        } else if (readOf[k].place && inSignaturePlace(*readOf[k].place, block) && !readPlainly(readOf[k]) &&
                   readOf[k].place->unreadWriting.empty()) {
            fate[k] = Fate::trace;
        } else {
            fate[k] = Fate::unread;
        }
    }

    // A signed line not read where ink that could not be read stands among
    // the same signed lines accounted for may be under that ink: it is not
    // found missing, and the ink is said to stand where it was printed. Only
    // a signed line read where it stands marks the order: the printed
    // block's lines are no signed line, and a line the reading lost is set
    // after them, though printed above them.
    const auto settled = [&](std::size_t k) { return fate[k] == Fate::accounted && rows[k].signedText.has_value(); };
    // The signed lines are printed above the block: ink under the block's
    // top hides none of them.
    const auto underBlock = [&](std::size_t k) {
        const std::optional<PaperDiff::Place>& at = readOf[k].place;
        return block && at && at->orientation == block->orientation && at->levelled == block->levelled &&
               at->y >= block->y;
    };
    std::vector<std::vector<std::string>> hides(rows.size());
    std::vector<bool> lost(rows.size(), false);
    for (std::size_t start = 0; start < rows.size();) {
        std::size_t end = start;
        while (end < rows.size() && !settled(end))
            ++end;
        std::vector<std::size_t> missing, ink;
        for (std::size_t k = start; k < end; ++k) {
            if (fate[k] == Fate::missing)
                missing.push_back(k);
            else if (fate[k] == Fate::unread && !underBlock(k))
                ink.push_back(k);
        }
        if (!ink.empty())
            for (std::size_t m = 0; m < missing.size(); ++m) {
                hides[ink[m * ink.size() / missing.size()]].push_back(rows[missing[m]].signedText.value_or(""));
                lost[missing[m]] = true;
            }
        start = end + 1;
    }

    // Ink no word was read in, standing alone where one signed line was
    // lost (a line of print the layout took for a picture, or read
    // nothing in), is read again as that line: the line only when every
    // reading says it. Otherwise it stays where it was, not compared.
    if (photo)
        for (std::size_t k = 0; k < rows.size(); ++k) {
            if (fate[k] != Fate::unread || hides[k].size() != 1 || !readOf[k].ink || !readOf[k].place ||
                !readOf[k].place->unreadWriting.empty() || rows[k].kind == "changed" || isCard(readOf[k]))
                continue;
            const PaperDiff::Place& at = *readOf[k].place;
            const bool crossedByAnother = std::any_of(marks.begin(), marks.end(), [&](const PaperDiff::Place& m) {
                const bool itself = m.x == at.x && m.y == at.y && m.width == at.width && m.height == at.height;
                return !itself && m.x < at.x + at.width && at.x < m.x + m.width && m.y < at.y + at.height &&
                       at.y < m.y + m.height;
            });
            if (crossedByAnother)
                continue;
            std::string readAs;
            if (!readsAsTheLineItHides(hides[k].front(), readOf[k], *photo, recogniser, readable(), readAs))
                continue;
            rows[k].kind = "match";
            rows[k].signedText = hides[k].front();
            rows[k].read = readAs;
            rows[k].reason.reset();
            rows[k].changes.reset();
            fate[k] = Fate::accounted;
            hides[k].clear();
        }

    std::vector<PaperDiff::Row> kept;
    bool changed = false;
    // A signed line missing where nothing stands is a change when the
    // reading said where its lines stand, or lined up well enough to judge.
    bool missing = false;
    const bool placed = std::any_of(body.begin(), body.end(), [](const PaperDiff::Read& r) { return r.place.has_value(); });
    for (std::size_t k = 0; k < rows.size(); ++k) {
        switch (fate[k]) {
        case Fate::unread: {
            DocumentVerdict::UnreadInk ink = inkOf(k);
            ink.hides = std::move(hides[k]);
            // A signed line read unsure where it stands is not compared.
            if (rows[k].kind == "changed" && rows[k].signedText)
                ink.hides.insert(ink.hides.begin(), *rows[k].signedText);
            if (ink.writing && std::find(v.unreadWritings.begin(), v.unreadWritings.end(), *ink.writing) ==
                                   v.unreadWritings.end())
                v.unreadWritings.push_back(*ink.writing);
            v.unreadInk.push_back(std::move(ink));
            continue;
        }
        case Fate::trace:
            v.traces.push_back(inkOf(k));
            continue;
        case Fate::missing:
            if (lost[k])
                continue;
            missing = true;
            break;
        case Fate::changed:
        case Fate::neverSigned:
            changed = true;
            break;
        case Fate::accounted:
            break;
        }
        kept.push_back(std::move(rows[k]));
    }
    rows = std::move(kept);
    std::sort(v.unreadWritings.begin(), v.unreadWritings.end());
    result.matches = std::count_if(rows.begin(), rows.end(), [](const PaperDiff::Row& row) { return row.kind == "match"; });
    result.flagged = std::count_if(rows.begin(), rows.end(), [](const PaperDiff::Row& row) { return row.isFlagged(); });

    const auto plainLines = std::count_if(body.begin(), body.end(), readPlainly);
    if (result.total > 0 && !result.this_document && plainLines >= 2 && 2 * result.aligned < plainLines) {
        // Lines read plainly, most of which line up with none they signed:
        // another document, whatever its writing. Ink not read on it stands
        // over none of their lines.
        for (DocumentVerdict::UnreadInk& ink : v.unreadInk)
            ink.hides.clear();
        v.word = DocumentVerdict::Word::changed;
        v.pageCompared = true;
        return;
    }
    if (result.total > 0 && v.unreadInk.empty() && (placed || block) &&
        std::none_of(rows.begin(), rows.end(),
                     [](const PaperDiff::Row& row) { return row.kind == "match" || row.kind == "changed"; })) {
        // Not one signed line on a page the reading found, and nothing on
        // it that could not be read: an empty sheet under the code, or a
        // page of nothing they signed. That is what the page is; it is no
        // page the camera could not read.
        result.this_document = false;
        v.word = DocumentVerdict::Word::changed;
        v.pageCompared = true;
        return;
    }
    if (result.total > 0 && (changed || (missing && (placed || result.this_document)))) {
        result.this_document = true;
        v.word = DocumentVerdict::Word::changed;
        v.pageCompared = true;
        return;
    }
    if (result.pages > 1 && result.aligned == 0) {
        // Not one line lined up with any of their pages: which of them this
        // is cannot be told, so its unread ink stands over none of their
        // lines (the first page would be named only for coming first).
        for (DocumentVerdict::UnreadInk& ink : v.unreadInk)
            ink.hides.clear();
    }
    if (!v.unreadInk.empty() || !v.pageCompared || result.total == 0) {
        // What could not be read or compared: never passed. A reading
        // without places that lined up too little says so.
        v.word = DocumentVerdict::Word::partlyChecked;
        return;
    }
    result.this_document = true;
    v.word = DocumentVerdict::Word::wasSigned;
    v.pageCompared = true;
}

// The page's lines in the order the signed page sets them: as the reading
// gave them (down each column the page is set in), or read across its
// columns row by row, each cell a line or each row one, as a table is set,
// whichever lines up with more of the signed page (the reading's own order
// when none does better). All hold the same words read the same way; only
// their order and which of them are one line differ.
PaperDiff::Input readingOrder(const std::string& signedText, const PaperDiff::Input& page, std::string_view code)
{
    const auto share = [&](const PaperDiff::Input& input) {
        const PaperDiff::Result r = PaperDiff::compare(signedText, input, std::string(code));
        return std::make_pair(r.total > 0 ? static_cast<double>(r.aligned) / static_cast<double>(r.total) : 0.0,
                              r.matches);
    };
    std::optional<PaperDiff::Input> best;
    std::pair<double, std::int64_t> bestShare;
    for (const bool joinCells : {false, true}) {
        std::optional<PaperDiff::Input> rows = PageReader::rowsAcrossColumns(page, joinCells);
        if (!rows)
            return best ? std::move(*best) : page;
        if (!best) {
            best = page;
            bestShare = share(page);
        }
        if (const auto across = share(*rows); across > bestShare) {
            best = std::move(rows);
            bestShare = across;
        }
    }
    return std::move(*best);
}

// Whether a compared page lines up with almost none of the signed page: it
// is not the document, or under a quarter of the signed lines match.
bool almostNothingLinesUp(const PaperDiff::Result& result)
{
    return !result.this_document || result.matches * 4 < result.total;
}

// The quarter turn (an EXIF value) the page's lines were read at.
int turnOf(const PaperDiff::Input& input)
{
    for (const PaperDiff::Read& read : PaperDiff::reads(input))
        if (read.place)
            return read.place->orientation;
    return static_cast<int>(ImageOrientation::up);
}

// The verdict of the comparison alone, before the ink is accounted for.
DocumentVerdict compared(const std::optional<SignedDocument>& document, const SignedDocument::Verdict& check,
                         bool answeredNo, std::string_view locator, std::string_view code,
                         const std::optional<std::string>& name, const std::optional<PaperDiff::Input>& page,
                         DocumentVerdict::Source source)
{
    DocumentVerdict v;
    v.locator = std::string(locator);
    v.name = trimmedName(name);
    v.document = document;
    v.source = source;
    v.answeredNo = answeredNo;

    if (answeredNo || !document || !check.isVerified()) {
        v.word = DocumentVerdict::Word::notSigned;
        return v;
    }
    v.word = DocumentVerdict::Word::wasSigned;
    if (!page)
        return v;
    judge(v, PaperDiff::compare(document->text, *page, std::string(code)));
    return v;
}

} // namespace

bool readsAsSigned(const std::string& signedLine, const std::string& read)
{
    return sameReading(signedLine, read);
}

DocumentVerdict verdict(const std::optional<SignedDocument>& document, const SignedDocument::Verdict& check,
                        bool answeredNo, std::string_view locator, std::string_view code,
                        const std::optional<std::string>& name, const std::optional<PaperDiff::Input>& page,
                        DocumentVerdict::Source source)
{
    return verdict(document, check, answeredNo, locator, code, name, page, source, std::nullopt);
}

DocumentVerdict verdict(const std::optional<SignedDocument>& document, const SignedDocument::Verdict& check,
                        bool answeredNo, std::string_view locator, std::string_view code,
                        const std::optional<std::string>& name, const std::optional<PaperDiff::Input>& page,
                        DocumentVerdict::Source source, const std::optional<PageImage>& photo,
                        const TextRecogniser& recogniser, const std::vector<OCRLine>& lineUnderCard,
                        const std::optional<ScannedCard>& scannedCard)
{
    const KeepUpright keep;
    const std::optional<PaperDiff::Input> read =
        page && document ? std::optional(readingOrder(document->text, *page, code)) : page;
    DocumentVerdict v = compared(document, check, answeredNo, locator, code, name, read, source);
    if (read)
        decide(v, *read, photo, recogniser, lineUnderCard, scannedCard);
    const bool judgedOrUnread = v.word == DocumentVerdict::Word::changed || !v.pageCompared;
    if (!read || !photo || !document || !judgedOrUnread || !v.paper || !almostNothingLinesUp(*v.paper))
        return v;
    // A page read at the wrong quarter turn (its print upside down or
    // sideways taken for lines of its own, or read as no words at all)
    // lines up with almost none of what was signed. Before such a page is
    // called changed, or one the camera could not read, it is read at each
    // other turn; the turn whose reading lines up with the most signed
    // lines is judged instead, by the same comparison, so no turn can pass
    // a difference. A page that lines up at no turn keeps its verdict.
    const int readAt = turnOf(*read);
    std::optional<PaperDiff::Input> best;
    std::int64_t bestMatches = v.paper->matches;
    for (const ImageOrientation turn :
         {ImageOrientation::up, ImageOrientation::right, ImageOrientation::down, ImageOrientation::left}) {
        if (static_cast<int>(turn) == readAt)
            continue;
        const std::vector<OCRLine> lines = PageReader::readAt(photo->view(), turn, recogniser);
        if (lines.empty())
            continue;
        PaperDiff::Input again = readingOrder(document->text, PageReader::diffInput(lines), code);
        const PaperDiff::Result r = PaperDiff::compare(document->text, again, std::string(code));
        if (r.matches > bestMatches) {
            bestMatches = r.matches;
            best = std::move(again);
        }
    }
    if (!best)
        return v;
    DocumentVerdict turned = compared(document, check, answeredNo, locator, code, name, best, source);
    decide(turned, *best, photo, recogniser, lineUnderCard, scannedCard);
    return turned;
}

} // namespace DocumentAsk

} // namespace velmora
