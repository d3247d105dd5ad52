#include "VelmoraVault/Documents/DocumentVerdict.h"

#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Documents/SignedPage.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Support/Unicode.h"
#include "VelmoraVault/Support/Writing.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>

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
           notCompared.empty() && unreadInk.empty() &&
           std::none_of(paper->rows.begin(), paper->rows.end(), neverSigned);
}

std::optional<std::string> DocumentVerdict::allLinesMatchText() const
{
    if (word != Word::wasSigned || !pageCompared || !paper || !paper->this_document || paper->flagged != 0)
        return std::nullopt;
    // A line that could not be compared is no line that matches.
    const bool narrowed = !notCompared.empty();
    // Printed outside the signed lines is still printed on the page the
    // person holds: "every line matches" would pass an appended clause.
    if (const auto more = unsignedLinesText())
        return std::string(narrowed ? "Every line they signed that could be compared is on this page unchanged. "
                                    : "Every line they signed is on this page unchanged. ") +
               *more;
    return narrowed ? "Every line that could be compared matches what they signed."
                    : "Every line on this page matches what they signed.";
}

std::vector<PaperDiff::Row> DocumentVerdict::unsignedRows() const
{
    std::vector<PaperDiff::Row> rows;
    // A page whose signed lines were all set apart was not compared, but the
    // lines read plainly on it are still no part of what was signed.
    const bool nothingSignedRead = paper && paper->total == 0 && !notCompared.empty();
    if (word == Word::notSigned || (!pageCompared && !nothingSignedRead) || !paper)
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

bool holdsAny(std::string_view line, const std::vector<std::string>& writings)
{
    if (writings.empty())
        return false;
    const std::vector<std::string> held = writingsBesidesLatin(line);
    return std::any_of(held.begin(), held.end(), [&](const std::string& writing) {
        return std::find(writings.begin(), writings.end(), writing) != writings.end();
    });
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

std::vector<PaperDiff::Row> DocumentVerdict::noModelRows() const
{
    std::vector<PaperDiff::Row> rows;
    if (!pageCompared)
        return rows;
    std::copy_if(notCompared.begin(), notCompared.end(), std::back_inserter(rows),
                 [&](const PaperDiff::Row& row) { return holdsAny(row.signedText.value_or(""), unreadWritings); });
    return rows;
}

std::optional<std::string> DocumentVerdict::noModelLinesText() const
{
    const std::size_t count = noModelRows().size();
    if (count == 0)
        return std::nullopt;
    return "This computer cannot read " + writingNames(unreadWritings) + " writing, so " + linesOnThisPage(count) +
           " could not be compared: check these words yourself against what they signed.";
}

std::vector<PaperDiff::Row> DocumentVerdict::notReadRows() const
{
    std::vector<PaperDiff::Row> rows;
    if (!pageCompared)
        return rows;
    std::copy_if(notCompared.begin(), notCompared.end(), std::back_inserter(rows),
                 [&](const PaperDiff::Row& row) { return !holdsAny(row.signedText.value_or(""), unreadWritings); });
    return rows;
}

std::optional<std::string> DocumentVerdict::notReadLinesText() const
{
    const std::size_t count = notReadRows().size();
    if (count == 0)
        return std::nullopt;
    return "The camera could not read " + linesOnThisPage(count) + " well enough to compare " +
           (count == 1 ? "it" : "them") + ": check these words yourself against what they signed.";
}

std::vector<DocumentVerdict::UnreadInk> DocumentVerdict::lostLines() const
{
    std::vector<UnreadInk> out;
    std::copy_if(unreadInk.begin(), unreadInk.end(), std::back_inserter(out),
                 [](const UnreadInk& ink) { return !ink.hides.empty(); });
    return out;
}

std::optional<std::string> DocumentVerdict::lostLinesText() const
{
    std::size_t count = 0;
    for (const UnreadInk& ink : unreadInk)
        count += ink.hides.size();
    if (count == 0)
        return std::nullopt;
    if (count == 1)
        return std::string("1 line they signed could not be read on this page: a stamp or a stroke covers it, or it "
                           "is too faint. Check it yourself against what they signed.");
    return std::to_string(count) + " lines they signed could not be read on this page: a stamp or a stroke covers "
                                   "them, or they are too faint. Check them yourself against what they signed.";
}

std::vector<DocumentVerdict::UnreadInk> DocumentVerdict::unreadLines() const
{
    std::vector<UnreadInk> out;
    std::copy_if(unreadInk.begin(), unreadInk.end(), std::back_inserter(out),
                 [](const UnreadInk& ink) { return ink.hides.empty(); });
    return out;
}

std::optional<std::string> DocumentVerdict::unreadLinesText() const
{
    const std::size_t count = unreadLines().size();
    if (count == 0)
        return std::nullopt;
    return "The camera could not read " + linesOnThisPage(count) + ", so " + (count == 1 ? "it was" : "they were") +
           " not compared with what they signed:";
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

bool paired(const PaperDiff::Row& row) { return row.kind == "match" || row.kind == "changed"; }

// The recogniser reads print in a writing it has a model for at well above
// this confidence (per cent); what it makes of writing it has no model for,
// or of writing read with another writing's model, stays well below it.
constexpr double plainlyRead = 80;

bool unsure(const std::optional<double>& conf) { return conf && *conf < plainlyRead; }

// The words of a signed line, each flagged when it is in writing the reading
// could not cover.
std::vector<bool> unreadWords(const std::string& signedText, const std::vector<std::string>& uncovered)
{
    std::vector<bool> flags;
    for (const std::string& word : PaperDiff::words(PaperDiff::fold(signedText)))
        flags.push_back(holdsAny(word, uncovered));
    return flags;
}

bool anyOf(const std::vector<bool>& flags) { return std::find(flags.begin(), flags.end(), true) != flags.end(); }
bool allOf(const std::vector<bool>& flags)
{
    return !flags.empty() && std::find(flags.begin(), flags.end(), false) == flags.end();
}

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
// stamp or a stroke.
bool readPlainly(const PaperDiff::Read& read)
{
    if (read.ink || !PaperDiff::hasLetterOrDigit(read.text))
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
        }
    }
    return readOf;
}

// A signed line that holds writing the reading could not cover, compared with
// a read line on its other words; and whether the two line up as paired lines
// do, measured on the words that could be read and the read words not taken
// for what the recogniser made of the rest.
struct Compared {
    PaperDiff::Row row;
    bool aligned = false;
};

Compared comparedAround(const std::string& signedText, const PaperDiff::Read& read, const std::vector<bool>& unread)
{
    const std::string signedFold = PaperDiff::fold(signedText);
    const std::string readFold = PaperDiff::fold(read.text);
    const PaperDiff::WordScript script =
        PaperDiff::wordChangesBesideUnread(signedFold, readFold, unread, unsureWords(read));
    std::string readable, seen;
    const std::vector<std::string> signedWords = PaperDiff::words(signedFold);
    for (std::size_t i = 0; i < signedWords.size(); ++i)
        if (i >= unread.size() || !unread[i])
            readable += (readable.empty() ? "" : " ") + signedWords[i];
    const std::vector<std::string> readWords = PaperDiff::words(readFold);
    for (std::size_t j = 0; j < readWords.size(); ++j)
        if (j >= script.spent.size() || !script.spent[j])
            seen += (seen.empty() ? "" : " ") + readWords[j];

    Compared out;
    out.aligned = PaperDiff::lineCost(PaperDiff::Line::make(readable), PaperDiff::Line::make(seen)) <= 0.5;
    out.row.signedText = signedText;
    out.row.read = read.text;
    if (script.changes.empty()) {
        out.row.kind = "match";
        return out;
    }
    const bool figures = std::any_of(script.changes.begin(), script.changes.end(), [](const PaperDiff::Change& c) {
        return PaperDiff::hasFigures(c.signedWord.value_or("")) || PaperDiff::hasFigures(c.readWord.value_or(""));
    });
    out.row.kind = "changed";
    out.row.reason = figures ? "figures" : "words";
    out.row.changes = script.changes;
    return out;
}

// A row of a line read on the page that no signed line took.
bool readOnly(const PaperDiff::Row& row)
{
    return row.kind == "extra" || row.kind == "outside" ||
           (row.kind == "unreadable" && row.read && (PaperDiff::hasLetterOrDigit(*row.read) || row.read->empty()));
}

// The width of one letter of print on the page, as a share of the page's
// width: the middle one of the lines read plainly, each line's width over
// its letters. None when no line was read plainly with its place.
std::optional<double> letterWidth(const std::vector<PaperDiff::Read>& body)
{
    std::vector<double> widths;
    for (const PaperDiff::Read& read : body)
        if (read.place && readPlainly(read))
            if (const std::size_t letters = graphemeCount(read.text); letters >= 8)
                widths.push_back(read.place->width / static_cast<double>(letters));
    if (widths.empty())
        return std::nullopt;
    std::nth_element(widths.begin(), widths.begin() + static_cast<std::ptrdiff_t>(widths.size() / 2), widths.end());
    return widths[widths.size() / 2];
}

// Ink that stands for a signed line fills about the width that line prints
// at: ink far wider holds more than the line (a clause struck through beside
// a name), ink far narrower holds less of it.
bool fitsInPlace(const std::string& signedText, const PaperDiff::Read& read, std::optional<double> letter)
{
    if (!letter || !read.place)
        return true;
    const double expected = *letter * static_cast<double>(graphemeCount(signedText));
    return read.place->width >= 0.5 * expected && read.place->width <= 2 * expected;
}

// Judges the compared page on what could be read. A signed line wholly in
// writing the reading could not cover is set apart from the comparison; a
// line read where it stands is taken as its reading only when the recogniser
// was unsure of it, for a line read plainly is in writing the recogniser
// reads and never its reading: such a line stays one that was never signed.
// On a line that also holds such writing, the other words are compared as
// ever and decide, the words the recogniser was unsure of where the unread
// ones stand taken as its reading of them; when its other words all match it
// is named among the lines not compared as well. `input` is what the page's
// comparison was made from. Returns whether anything was found to judge so.
bool judgeOnWhatCouldBeRead(DocumentVerdict& v, const PaperDiff::Input& input, const std::vector<std::string>& uncovered)
{
    if (!v.paper || uncovered.empty())
        return false;
    PaperDiff::Result result = *v.paper;
    std::vector<PaperDiff::Row>& rows = result.rows;
    std::vector<std::vector<bool>> unread(rows.size());
    bool any = false;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (rows[k].signedText)
            unread[k] = unreadWords(*rows[k].signedText, uncovered);
        any = any || ((rows[k].kind == "changed" || rows[k].kind == "missing") && anyOf(unread[k]));
    }
    if (!any)
        return false;

    // Every read line but the signature block stands in one row, in order:
    // the reads the rows were made from, with their confidences.
    const std::vector<PaperDiff::Read> body = bodyReads(input);
    const std::vector<PaperDiff::Read> readOf = readsOfRows(rows, body);
    const std::optional<double> letter = letterWidth(body);

    std::vector<bool> aligned(rows.size(), false);
    for (std::size_t k = 0; k < rows.size(); ++k)
        if (paired(rows[k]))
            aligned[k] = PaperDiff::lineCost(PaperDiff::Line::make(*rows[k].signedText),
                                             PaperDiff::Line::make(*rows[k].read)) <= 0.5;
    // The row set apart at each place; whether the row itself stays (a read
    // line taken as a reading does not); where a set-apart line's reading
    // or a line's reading found below stood among the read lines.
    std::vector<std::optional<PaperDiff::Row>> apart(rows.size());
    std::vector<bool> stays(rows.size(), true);
    std::vector<bool> alsoNamed(rows.size(), false);
    std::vector<std::size_t> readAt(rows.size());
    std::vector<bool> standIn(rows.size(), false);
    for (std::size_t k = 0; k < rows.size(); ++k)
        readAt[k] = k;

    // Lines the comparison paired.
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (rows[k].kind != "changed" || !anyOf(unread[k]))
            continue;
        if (allOf(unread[k])) {
            PaperDiff::Row set = rows[k];
            set.changes.reset();
            if (!readPlainly(readOf[k]) && fitsInPlace(*rows[k].signedText, readOf[k], letter)) {
                apart[k] = std::move(set);
                stays[k] = false;
                standIn[k] = true;
            } else {
                set.read.reset();
                apart[k] = std::move(set);
                rows[k] = PaperDiff::Row{"extra", std::nullopt, readOf[k].text, "extra", std::nullopt, std::nullopt};
                aligned[k] = false;
            }
        } else {
            Compared compared = comparedAround(*rows[k].signedText, readOf[k], unread[k]);
            alsoNamed[k] = compared.row.kind == "match";
            rows[k] = std::move(compared.row);
            aligned[k] = compared.aligned;
        }
    }

    // Lines it left unpaired, each with the read lines between the same
    // paired lines, in order.
    for (std::size_t start = 0; start < rows.size();) {
        if (paired(rows[start])) {
            ++start;
            continue;
        }
        std::size_t end = start;
        while (end < rows.size() && !paired(rows[end]))
            ++end;
        std::size_t next = start;
        for (std::size_t c = start; c < end; ++c) {
            if (rows[c].kind != "missing" || !anyOf(unread[c]))
                continue;
            const bool whole = allOf(unread[c]);
            std::optional<std::size_t> taken;
            for (std::size_t q = next; q < end && !taken; ++q) {
                if (!stays[q] || !readOnly(rows[q]))
                    continue;
                if (whole ? !readPlainly(readOf[q]) && fitsInPlace(*rows[c].signedText, readOf[q], letter)
                          : comparedAround(*rows[c].signedText, readOf[q], unread[c]).aligned)
                    taken = q;
            }
            if (taken) {
                next = *taken + 1;
                stays[*taken] = false;
                readAt[c] = *taken;
                if (whole) {
                    PaperDiff::Row set = rows[c];
                    set.read = readOf[*taken].text;
                    apart[c] = std::move(set);
                    stays[c] = false;
                    standIn[c] = true;
                } else {
                    Compared compared = comparedAround(*rows[c].signedText, readOf[*taken], unread[c]);
                    alsoNamed[c] = compared.row.kind == "match";
                    rows[c] = std::move(compared.row);
                    aligned[c] = compared.aligned;
                }
            } else if (whole) {
                // Nothing read there: nothing here can tell whether it is
                // printed. A line with words that could be read is missing.
                apart[c] = rows[c];
                stays[c] = false;
            }
        }
        start = end;
    }

    // Read lines between the lines that now pair, or stand where a line set
    // apart was read, were added among what was signed; the others are
    // outside it.
    std::optional<std::size_t> low, high;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if ((stays[k] && paired(rows[k])) || standIn[k]) {
            low = std::min(low.value_or(readAt[k]), readAt[k]);
            high = std::max(high.value_or(readAt[k]), readAt[k]);
        }
    }
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (!stays[k] || (rows[k].kind != "extra" && rows[k].kind != "outside"))
            continue;
        const bool inside = low && *low < k && k < *high;
        rows[k].kind = inside ? "extra" : "outside";
        rows[k].reason = rows[k].kind;
    }

    // Every row as it stands now, read lines taken for readings included.
    const std::vector<PaperDiff::Row> everyRow = rows;
    const auto setApartSigned = static_cast<std::int64_t>(std::count_if(
        apart.begin(), apart.end(), [](const std::optional<PaperDiff::Row>& row) { return row.has_value(); }));
    result.total -= setApartSigned;
    std::vector<PaperDiff::Row> kept;
    std::int64_t standIns = 0;
    std::int64_t plain = 0;
    result.aligned = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (apart[k]) {
            standIns += standIn[k] ? 1 : 0;
            v.notCompared.push_back(std::move(*apart[k]));
        }
        if (!stays[k])
            continue;
        if (alsoNamed[k])
            v.notCompared.push_back(rows[k]);
        if (paired(rows[k]) && aligned[k])
            ++result.aligned;
        if (rows[k].kind == "extra" || rows[k].kind == "outside") {
            if (readPlainly(readOf[k])) {
                ++plain;
            } else if (result.total == 0) {
                // With nothing signed that could be read, a line the
                // recogniser was unsure of is more of what it could not read.
                rows[k].kind = "unreadable";
                rows[k].reason = "marks";
            }
        }
        kept.push_back(std::move(rows[k]));
    }
    result.rows = std::move(kept);
    result.matches = std::count_if(result.rows.begin(), result.rows.end(),
                                   [](const PaperDiff::Row& row) { return row.kind == "match"; });
    result.flagged = std::count_if(result.rows.begin(), result.rows.end(),
                                   [](const PaperDiff::Row& row) { return row.isFlagged(); });
    result.this_document = result.total > 0 && static_cast<double>(result.aligned) / static_cast<double>(result.total) >=
                                                   PaperDiff::pageThreshold;
    if (result.total == 0 && plain > standIns) {
        // Lines read plainly, more of them than lines where something was
        // signed in writing nothing here reads: another document, however
        // unsure the recogniser was of one of its lines. Every line read on
        // it is one of its own.
        result.rows.clear();
        for (const PaperDiff::Row& row : everyRow) {
            if (!row.read || row.read->empty() || row.kind == "block" || row.kind == "check")
                continue;
            result.rows.push_back(
                row.kind == "outside" ? row : PaperDiff::Row{"extra", std::nullopt, row.read, "extra", std::nullopt, std::nullopt});
        }
        result.flagged = std::count_if(result.rows.begin(), result.rows.end(),
                                       [](const PaperDiff::Row& row) { return row.isFlagged(); });
        v.notCompared.clear();
        v.word = DocumentVerdict::Word::changed;
        v.pageCompared = true;
        v.paper = std::move(result);
        return true;
    }
    if (result.total == 0 && standIns > 0 && (result.flagged > 0 || plain > 0)) {
        // Nothing signed could be compared, but lines were added to it.
        result.this_document = true;
        v.word = DocumentVerdict::Word::changed;
        v.pageCompared = true;
        v.paper = std::move(result);
        return true;
    }
    judge(v, std::move(result));
    return true;
}

// The page around a line, grey, for the person to look at: the line's box
// with a little of the page about it, at most 1200 pixels wide and 200 high.
// None when the place falls outside the photograph.
std::optional<DocumentVerdict::LineCrop> cropOf(const PageImage& photo, const PaperDiff::Place& place)
{
    UprightGrey upright;
    try {
        upright = uprightGrey(photo.view(), static_cast<ImageOrientation>(std::clamp(place.orientation, 1, 8)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const double W = upright.width, H = upright.height;
    const double padY = 0.35 * place.height * H, padX = std::min(0.02 * W, 2 * padY + 4);
    const int left = std::clamp(static_cast<int>(std::floor(place.x * W - padX)), 0, upright.width);
    const int top = std::clamp(static_cast<int>(std::floor(place.y * H - padY)), 0, upright.height);
    const int right = std::clamp(static_cast<int>(std::ceil((place.x + place.width) * W + padX)), 0, upright.width);
    const int bottom = std::clamp(static_cast<int>(std::ceil((place.y + place.height) * H + padY)), 0, upright.height);
    if (right <= left || bottom <= top)
        return std::nullopt;
    const int w = right - left, h = bottom - top;
    const double scale = std::min({1.0, 1200.0 / w, 200.0 / h});
    DocumentVerdict::LineCrop crop;
    crop.width = std::max(1, static_cast<int>(w * scale));
    crop.height = std::max(1, static_cast<int>(h * scale));
    crop.grey.resize(static_cast<std::size_t>(crop.width) * static_cast<std::size_t>(crop.height));
    for (int y = 0; y < crop.height; ++y) {
        const int sy = std::min(top + static_cast<int>(y / scale), bottom - 1);
        for (int x = 0; x < crop.width; ++x) {
            const int sx = std::min(left + static_cast<int>(x / scale), right - 1);
            crop.grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(crop.width) + static_cast<std::size_t>(x)] =
                upright.pixels[static_cast<std::size_t>(sy) * static_cast<std::size_t>(upright.width) +
                               static_cast<std::size_t>(sx)];
        }
    }
    return crop;
}

// A read line that is the printed footer of the signature block.
bool isBlockFooter(const std::string& text)
{
    static const PaperDiff::Line footer = PaperDiff::Line::make(SignedPage::footerText());
    return PaperDiff::lineCost(footer, PaperDiff::Line::make(text)) <= 0.35;
}

// Every line of ink on the page accounted for, or the verdict says what was
// not. A line read plainly that is no part of what they signed makes the page
// "Changed.", whatever stands beside it. Ink that could not be read (a line of
// print no word was read in, or only unsure words, a stamp, a stroke) and did
// not stand in for a line in writing nothing here reads is accounted for only
// as the trace of a handwritten signature where the block stands, or as marks
// in the margin above or below the signed lines, and only when it is not
// shaped like a line of print; where signed lines were not read between the
// same two compared lines, they are taken as lost under it. Any other such ink
// is a line not compared, and the page is "Partly checked." unless something
// differs. So is a page too little of which could be compared, unless every
// signed line on it is in writing nothing here reads and every line of ink
// stood in for one of them.
void accountForInk(DocumentVerdict& v, const PaperDiff::Input& input, const std::optional<PageImage>& photo)
{
    v.unreadInk.clear();
    if (v.word == DocumentVerdict::Word::notSigned || !v.paper)
        return;
    PaperDiff::Result& result = *v.paper;
    std::vector<PaperDiff::Row>& rows = result.rows;
    const std::vector<PaperDiff::Read> body = bodyReads(input);
    const std::vector<PaperDiff::Read> readOf = readsOfRows(rows, body);

    // The height of a line of print here: the middle one of the lines read
    // plainly.
    std::vector<double> heights;
    for (const PaperDiff::Read& read : body)
        if (read.place && readPlainly(read))
            heights.push_back(read.place->height);
    double print = 0;
    if (!heights.empty()) {
        std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2),
                         heights.end());
        print = heights[heights.size() / 2];
    }
    // Without its place, ink is taken for a line of print.
    const auto printLike = [&](const PaperDiff::Read& read) {
        if (!read.place)
            return true;
        if (read.place->graphic)
            return false;
        return print <= 0 || (read.place->height >= 0.6 * print && read.place->height <= 1.6 * print);
    };

    std::optional<std::size_t> firstPaired, lastPaired, blockRow;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (paired(rows[k])) {
            firstPaired = firstPaired.value_or(k);
            lastPaired = k;
        }
        if (rows[k].kind == "block" && !blockRow)
            blockRow = k;
    }
    const auto pairedBetween = [&](std::size_t a, std::size_t b) {
        for (std::size_t k = std::min(a, b) + 1; k < std::max(a, b); ++k)
            if (paired(rows[k]))
                return true;
        return false;
    };
    // Ink not read, and read lines of which nothing was read plainly.
    const auto unreadInk = [&](std::size_t k) {
        const PaperDiff::Row& row = rows[k];
        if (row.kind == "unreadable")
            return true;
        return (row.kind == "outside" || row.kind == "extra") && !readPlainly(readOf[k]) &&
               !(row.kind == "extra" && PaperDiff::hasLetterOrDigit(row.read.value_or("")));
    };
    const auto inkOf = [&](std::size_t k) {
        DocumentVerdict::UnreadInk ink;
        if (rows[k].read && !rows[k].read->empty())
            ink.read = rows[k].read;
        if (photo && readOf[k].place)
            ink.crop = cropOf(*photo, *readOf[k].place);
        return ink;
    };

    std::vector<bool> gone(rows.size(), false);
    // Between each two compared lines: signed lines not read there, lost
    // under the ink that could not be read there.
    for (std::size_t start = 0; start < rows.size();) {
        std::size_t end = start;
        while (end < rows.size() && !paired(rows[end]))
            ++end;
        std::vector<std::size_t> missing, ink;
        for (std::size_t k = start; k < end; ++k) {
            if (rows[k].kind == "missing")
                missing.push_back(k);
            else if (unreadInk(k))
                ink.push_back(k);
        }
        if (!missing.empty() && !ink.empty()) {
            for (std::size_t n = 0; n < ink.size(); ++n) {
                DocumentVerdict::UnreadInk found = inkOf(ink[n]);
                // Each ink its share of the lost lines, in order; the last
                // takes what is left.
                const std::size_t from = n * missing.size() / ink.size();
                const std::size_t to = (n + 1) * missing.size() / ink.size();
                for (std::size_t m = from; m < to; ++m) {
                    found.hides.push_back(rows[missing[m]].signedText.value_or(""));
                    gone[missing[m]] = true;
                }
                gone[ink[n]] = true;
                v.unreadInk.push_back(std::move(found));
            }
        }
        start = end + 1;
    }
    // The rest of the ink that could not be read.
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (gone[k] || !unreadInk(k))
            continue;
        const bool nearBlock = blockRow && !pairedBetween(k, *blockRow);
        const bool margin = !firstPaired || k < *firstPaired || k > *lastPaired;
        if ((nearBlock || margin) && !printLike(readOf[k]))
            continue;
        gone[k] = true;
        v.unreadInk.push_back(inkOf(k));
    }
    // A line read plainly that they never signed, other than the printed
    // footer of the signature block.
    bool added = false;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (gone[k] || (rows[k].kind != "extra" && rows[k].kind != "outside") || !readPlainly(readOf[k]))
            continue;
        if (blockRow && k > *blockRow && isBlockFooter(*rows[k].read)) {
            rows[k].kind = "check";
            rows[k].reason = "check";
            continue;
        }
        added = true;
    }
    if (std::find(gone.begin(), gone.end(), true) != gone.end()) {
        std::vector<PaperDiff::Row> kept;
        for (std::size_t k = 0; k < rows.size(); ++k)
            if (!gone[k])
                kept.push_back(std::move(rows[k]));
        rows = std::move(kept);
    }
    result.flagged = std::count_if(rows.begin(), rows.end(), [](const PaperDiff::Row& row) { return row.isFlagged(); });

    // Signed lines lost under ink are neither paired nor missing: whether
    // the page is this document is judged on the others.
    std::int64_t lost = 0;
    for (const DocumentVerdict::UnreadInk& ink : v.unreadInk)
        lost += static_cast<std::int64_t>(ink.hides.size());
    if (lost > 0 && result.total > lost)
        result.this_document = static_cast<double>(result.aligned) / static_cast<double>(result.total - lost) >=
                               PaperDiff::pageThreshold;

    if (added || (v.pageCompared && (result.flagged > 0 || !result.this_document))) {
        // A page with lines they never signed, or with signed lines that
        // differ, is not what they signed.
        v.word = DocumentVerdict::Word::changed;
        v.pageCompared = true;
        return;
    }
    v.word = DocumentVerdict::Word::wasSigned;
    // Every signed line in writing nothing here reads, each line of ink
    // standing for one of them: all that can be known of the page.
    const bool allInUnreadWriting = result.total == 0 && !v.notCompared.empty();
    if (!v.unreadInk.empty() || (!v.pageCompared && !allInUnreadWriting))
        v.word = DocumentVerdict::Word::partlyChecked;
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

DocumentVerdict accounted(DocumentVerdict v, const PaperDiff::Input& page, const std::optional<PageImage>& photo)
{
    accountForInk(v, page, photo);
    return v;
}

} // namespace

DocumentVerdict verdict(const std::optional<SignedDocument>& document, const SignedDocument::Verdict& check,
                        bool answeredNo, std::string_view locator, std::string_view code,
                        const std::optional<std::string>& name, const std::optional<PaperDiff::Input>& page,
                        DocumentVerdict::Source source)
{
    DocumentVerdict v = compared(document, check, answeredNo, locator, code, name, page, source);
    return page ? accounted(std::move(v), *page, std::nullopt) : v;
}

DocumentVerdict verdict(const std::optional<SignedDocument>& document, const SignedDocument::Verdict& check,
                        bool answeredNo, std::string_view locator, std::string_view code,
                        const std::optional<std::string>& name, const std::optional<PaperDiff::Input>& page,
                        DocumentVerdict::Source source, const std::optional<PageImage>& photo,
                        const TextRecogniser& recogniser)
{
    DocumentVerdict v = compared(document, check, answeredNo, locator, code, name, page, source);
    if (v.word == DocumentVerdict::Word::notSigned || !document || !page)
        return v;
    const std::vector<std::string> held = writingsBesidesLatin(document->text);
    if (held.empty())
        return accounted(std::move(v), *page, photo);
    if (DocumentVerdict whole = accounted(v, *page, photo); whole.allLinesMatch())
        return whole;

    // What an English reading cannot tell apart is read again in the signed
    // text's own writing, as far as this computer has models for it.
    const std::set<std::string> readable = photo ? recogniser.readableWritings() : std::set<std::string>{};
    std::vector<std::string> reading;
    std::vector<std::string> unread;
    for (const std::string& writing : held)
        (readable.contains(writing) ? reading : unread).push_back(writing);
    // The writing the reading judged on does not cover: all but Latin for
    // the English reading, what has no model after a reading in the others.
    std::vector<std::string> uncovered = held;
    PaperDiff::Input judgedOn = *page;
    if (!reading.empty()) {
        const std::vector<OCRLine> lines = PageReader::read(photo->view(), recogniser, reading);
        // Nothing read this time: the English reading is all there is.
        if (!lines.empty()) {
            judgedOn = PageReader::diffInput(lines);
            v = compared(document, check, answeredNo, locator, code, name, judgedOn, source);
            if (DocumentVerdict whole = accounted(v, judgedOn, photo); whole.allLinesMatch())
                return whole;
            uncovered = unread;
        }
    }
    // Only a photograph there to read makes the writing without a model the
    // reason; without one, the camera's reading left those lines out.
    const std::vector<std::string> noModel = photo ? unread : std::vector<std::string>{};

    // What could be read decides: the words in writing the reading does not
    // cover are left out, and the page is judged on the others.
    const DocumentVerdict unjudged = v;
    judgeOnWhatCouldBeRead(v, judgedOn, uncovered);
    accountForInk(v, judgedOn, photo);
    // Not one line read lined up with any page of the text, so the
    // comparison took its first page for want of another: each page is
    // judged instead, and the one whose lines account for the most of the
    // page's ink is taken (the earlier of two that do as well).
    if (unjudged.paper && unjudged.paper->aligned == 0 && unjudged.paper->pages > 1) {
        const auto unaccounted = [](const DocumentVerdict& judged) {
            std::size_t count = judged.unreadInk.size();
            if (judged.paper)
                count += static_cast<std::size_t>(judged.paper->flagged);
            for (const PaperDiff::Row& row : judged.notCompared)
                count += !row.read || row.read->empty();
            return count;
        };
        std::size_t best = unaccounted(v);
        for (std::int64_t page = 1; page <= unjudged.paper->pages && best > 0; ++page) {
            if (page == unjudged.paper->page)
                continue;
            std::optional<PaperDiff::Result> result = PaperDiff::compareWithPage(document->text, judgedOn, std::string(code), page);
            if (!result)
                continue;
            DocumentVerdict other = unjudged;
            judge(other, std::move(*result));
            judgeOnWhatCouldBeRead(other, judgedOn, uncovered);
            accountForInk(other, judgedOn, photo);
            if (const std::size_t left = unaccounted(other); left < best) {
                best = left;
                v = std::move(other);
            }
        }
    }
    std::vector<std::string> named;
    for (const PaperDiff::Row& row : v.notCompared)
        for (const std::string& writing : writingsBesidesLatin(row.signedText.value_or("")))
            if (std::find(noModel.begin(), noModel.end(), writing) != noModel.end() &&
                std::find(named.begin(), named.end(), writing) == named.end())
                named.push_back(writing);
    std::sort(named.begin(), named.end());
    // When nothing lined up well enough to judge the page, no line of the
    // page it came nearest was set apart and no ink was found unread there,
    // any writing of the text without a model may be the page's. Ink that
    // could not be read is said to be so, never put down to a writing.
    v.unreadWritings =
        !v.pageCompared && v.notCompared.empty() && v.unreadInk.empty() ? noModel : std::move(named);
    return v;
}

} // namespace DocumentAsk

} // namespace velmora
