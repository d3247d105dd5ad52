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
           std::none_of(paper->rows.begin(), paper->rows.end(), neverSigned);
}

std::optional<std::string> DocumentVerdict::allLinesMatchText() const
{
    if (word != Word::wasSigned || !pageCompared || !paper || !paper->this_document || paper->flagged != 0)
        return std::nullopt;
    // Printed outside the signed lines is still printed on the page the
    // person holds: "every line matches" would pass an appended clause.
    if (const auto more = unsignedLinesText())
        return "Every line they signed is on this page unchanged. " + *more;
    return "Every line on this page matches what they signed.";
}

std::vector<PaperDiff::Row> DocumentVerdict::unsignedRows() const
{
    std::vector<PaperDiff::Row> rows;
    if (word == Word::notSigned || !pageCompared || !paper || !paper->this_document)
        return rows;
    std::copy_if(paper->rows.begin(), paper->rows.end(), std::back_inserter(rows), neverSigned);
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

std::optional<std::string> DocumentVerdict::pageNotComparedText() const
{
    if (pageCompared)
        return std::nullopt;
    if (!unreadWritings.empty()) {
        std::string names;
        for (std::size_t k = 0; k < unreadWritings.size(); ++k) {
            if (k > 0)
                names += k + 1 == unreadWritings.size() ? " or " : ", ";
            names += writingName(unreadWritings[k]);
        }
        return "This computer cannot read " + names + " writing, so this page could not be compared.";
    }
    if (!paper)
        return std::nullopt;
    return "The camera could not read enough of this page to compare it with what was signed.";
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
    if (paper)
        std::copy_if(paper->rows.begin(), paper->rows.end(), std::back_inserter(rows), differs);
    return rows;
}

std::optional<std::string> DocumentVerdict::differenceSummary() const
{
    if (word != Word::changed || !paper)
        return std::nullopt;
    // Both numbers count signed lines: a read line that was never signed is
    // no signed line that differs (the flagged row shown after says what it
    // is), so the count never passes the total.
    const std::int64_t differing = differingSignedLines();
    if (differing == 0) {
        if (!paper->this_document)
            return std::string(PaperDiff::Words::notThisDocument);
        return std::nullopt;
    }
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

    PaperDiff::Result result = PaperDiff::compare(document->text, *page, std::string(code));
    const auto counted = std::count_if(result.rows.begin(), result.rows.end(), [](const PaperDiff::Row& row) {
        return row.kind == "match" || row.kind == "changed" || row.kind == "extra" || row.kind == "outside";
    });
    // Too little lined up to judge: the record still holds, and the page
    // stays unjudged (pageNotComparedText says so).
    if (result.total > 0 && static_cast<double>(counted) >= PaperDiff::pageThreshold * static_cast<double>(result.total)) {
        v.word = result.this_document && result.flagged == 0 ? DocumentVerdict::Word::wasSigned
                                                              : DocumentVerdict::Word::changed;
        v.pageCompared = true;
    }
    v.paper = std::move(result);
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
    if (!reading.empty()) {
        const std::vector<OCRLine> lines = PageReader::read(photo->view(), recogniser, reading);
        if (lines.empty()) {
            // Nothing read this time: the English reading alone cannot judge
            // the page.
            v.word = DocumentVerdict::Word::wasSigned;
            v.pageCompared = false;
        } else {
            v = verdict(document, check, answeredNo, locator, code, name, PageReader::diffInput(lines), source);
            if (v.allLinesMatch())
                return v;
        }
    }
    if (unread.empty())
        return v;

    // A page that lined up is judged on its own writing; otherwise any
    // unread writing of the text may be the page's.
    std::vector<std::string> unreadHere = unread;
    if (v.pageCompared && v.paper && v.paper->page) {
        const std::vector<std::string> pages = PaperDiff::signedPages(document->text);
        const auto index = static_cast<std::size_t>(*v.paper->page - 1);
        const std::vector<std::string> onPage =
            index < pages.size() ? writingsBesidesLatin(pages[index]) : std::vector<std::string>{};
        std::erase_if(unreadHere, [&](const std::string& writing) {
            return std::find(onPage.begin(), onPage.end(), writing) == onPage.end();
        });
    }
    if (unreadHere.empty())
        return v;
    v.word = DocumentVerdict::Word::wasSigned;
    v.pageCompared = false;
    if (photo)
        v.unreadWritings = std::move(unreadHere);
    return v;
}

} // namespace DocumentAsk

} // namespace velmora
