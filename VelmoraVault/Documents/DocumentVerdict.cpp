#include "VelmoraVault/Documents/DocumentVerdict.h"

#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Support/Unicode.h"
#include "VelmoraVault/Support/Writing.h"

#include <algorithm>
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
    case Word::notSigned:
        break;
    }
    return "Not signed.";
}

std::optional<DocumentVerdict::Word> DocumentVerdict::wordFromRawValue(std::string_view raw)
{
    for (Word w : {Word::wasSigned, Word::changed, Word::notSigned})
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
           notCompared.empty() && std::none_of(paper->rows.begin(), paper->rows.end(), neverSigned);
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

bool holdsAny(const std::optional<std::string>& line, const std::vector<std::string>& writings)
{
    if (!line || writings.empty())
        return false;
    const std::vector<std::string> held = writingsBesidesLatin(*line);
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
                 [&](const PaperDiff::Row& row) { return holdsAny(row.signedText, unreadWritings); });
    return rows;
}

std::optional<std::string> DocumentVerdict::noModelLinesText() const
{
    const std::size_t count = noModelRows().size();
    if (count == 0)
        return std::nullopt;
    return "This computer cannot read " + writingNames(unreadWritings) + " writing, so " + linesOnThisPage(count) +
           " could not be compared:";
}

std::vector<PaperDiff::Row> DocumentVerdict::notReadRows() const
{
    std::vector<PaperDiff::Row> rows;
    if (!pageCompared)
        return rows;
    std::copy_if(notCompared.begin(), notCompared.end(), std::back_inserter(rows),
                 [&](const PaperDiff::Row& row) { return !holdsAny(row.signedText, unreadWritings); });
    return rows;
}

std::optional<std::string> DocumentVerdict::notReadLinesText() const
{
    const std::size_t count = notReadRows().size();
    if (count == 0)
        return std::nullopt;
    return "The camera could not read " + linesOnThisPage(count) + " well enough to compare " +
           (count == 1 ? "it" : "them") + " with what was signed:";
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

// Sets apart the signed lines of the compared page that hold writing the
// reading could not cover, and judges the page on the rest. A line the
// camera read where such a line stands (between the same paired lines, and
// no more of them than lines set apart there) is taken as its reading; any
// more lines there stay lines that were never signed. Returns whether
// anything was set apart.
bool setApart(DocumentVerdict& v, const std::vector<std::string>& uncovered)
{
    if (!v.paper || uncovered.empty())
        return false;
    PaperDiff::Result result = *v.paper;
    std::vector<PaperDiff::Row>& rows = result.rows;
    std::vector<bool> apart(rows.size(), false);
    std::vector<bool> explained(rows.size(), false);
    for (std::size_t k = 0; k < rows.size(); ++k)
        apart[k] = (rows[k].kind == "changed" || rows[k].kind == "missing") && holdsAny(rows[k].signedText, uncovered);
    if (std::none_of(apart.begin(), apart.end(), [](bool b) { return b; }))
        return false;

    for (std::size_t start = 0; start < rows.size();) {
        if (paired(rows[start])) {
            ++start;
            continue;
        }
        std::size_t end = start;
        std::vector<std::size_t> missing, read;
        for (; end < rows.size() && !paired(rows[end]); ++end) {
            if (apart[end])
                missing.push_back(end);
            else if (rows[end].kind == "extra" || rows[end].kind == "outside")
                read.push_back(end);
        }
        if (!read.empty() && read.size() <= missing.size()) {
            for (std::size_t k = 0; k < read.size(); ++k) {
                rows[missing[k]].read = rows[read[k]].read;
                explained[read[k]] = true;
            }
        }
        start = end;
    }

    std::int64_t setApartSigned = 0;
    std::int64_t alignedApart = 0;
    std::vector<PaperDiff::Row> kept;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (explained[k])
            continue;
        if (!apart[k]) {
            kept.push_back(std::move(rows[k]));
            continue;
        }
        ++setApartSigned;
        PaperDiff::Row& row = rows[k];
        if (row.kind == "changed" &&
            PaperDiff::lineCost(PaperDiff::Line::make(*row.signedText), PaperDiff::Line::make(row.read.value_or(""))) <=
                0.5)
            ++alignedApart;
        // Words of a line that could not be read are no changes anyone made.
        row.changes.reset();
        v.notCompared.push_back(std::move(row));
    }
    result.rows = std::move(kept);
    result.total -= setApartSigned;
    result.aligned -= alignedApart;
    result.flagged = std::count_if(result.rows.begin(), result.rows.end(),
                                   [](const PaperDiff::Row& row) { return row.isFlagged(); });
    result.this_document = result.total > 0 && static_cast<double>(result.aligned) / static_cast<double>(result.total) >=
                                                   PaperDiff::pageThreshold;
    judge(v, std::move(result));
    return true;
}

} // namespace

DocumentVerdict verdict(const std::optional<SignedDocument>& document, const SignedDocument::Verdict& check,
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

DocumentVerdict verdict(const std::optional<SignedDocument>& document, const SignedDocument::Verdict& check,
                        bool answeredNo, std::string_view locator, std::string_view code,
                        const std::optional<std::string>& name, const std::optional<PaperDiff::Input>& page,
                        DocumentVerdict::Source source, const std::optional<PageImage>& photo,
                        const TextRecogniser& recogniser)
{
    DocumentVerdict v = verdict(document, check, answeredNo, locator, code, name, page, source);
    if (v.word == DocumentVerdict::Word::notSigned || !document || !page || v.allLinesMatch())
        return v;
    const std::vector<std::string> held = writingsBesidesLatin(document->text);
    if (held.empty())
        return v;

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
    if (!reading.empty()) {
        const std::vector<OCRLine> lines = PageReader::read(photo->view(), recogniser, reading);
        // Nothing read this time: the English reading is all there is.
        if (!lines.empty()) {
            v = verdict(document, check, answeredNo, locator, code, name, PageReader::diffInput(lines), source);
            if (v.allLinesMatch())
                return v;
            uncovered = unread;
        }
    }
    // Only a photograph there to read makes the writing without a model the
    // reason; without one, the camera's reading left those lines out.
    const std::vector<std::string> noModel = photo ? unread : std::vector<std::string>{};

    // What could be read decides: the lines in writing the reading does not
    // cover are set apart, and the page is judged on the others.
    setApart(v, uncovered);
    std::vector<std::string> named;
    for (const PaperDiff::Row& row : v.notCompared)
        for (const std::string& writing : writingsBesidesLatin(row.signedText.value_or("")))
            if (std::find(noModel.begin(), noModel.end(), writing) != noModel.end() &&
                std::find(named.begin(), named.end(), writing) == named.end())
                named.push_back(writing);
    std::sort(named.begin(), named.end());
    // When nothing lined up well enough to judge the page and no line of the
    // page it came nearest was set apart, any writing of the text without a
    // model may be the page's.
    v.unreadWritings = !v.pageCompared && v.notCompared.empty() ? noModel : std::move(named);
    return v;
}

} // namespace DocumentAsk

} // namespace velmora
