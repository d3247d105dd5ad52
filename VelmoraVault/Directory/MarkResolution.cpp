/*
 * Finds out who a locator belongs to by fetching the directory's marks under a short prefix and
 * searching them locally. resolve sends the requests and loops, step turns one response into an
 * answer or a cursor, and Page::decode and check do the parsing and the key test for it. The
 * cursor from one page becomes the "after" value of the next request. Bad statuses, unreadable
 * pages and unusable cursors become unavailable values, while errors thrown by the session pass
 * through to the caller.
 */
#include "VelmoraVault/Directory/MarkResolution.h"

#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Directory/DirectoryWire.h"
#include "VelmoraVault/Directory/MarkKeys.h"
#include "VelmoraVault/Support/JsonReader.h"

#include <nlohmann/json.hpp>

namespace velmora {

namespace {

const char* const kTooManyPages = "the directory holds too many marks under this prefix to read through";

// Reads an optional text member: absent and null are none; any other type
// fails the page.
bool optionalText(const nlohmann::json& object, const char* key, std::optional<std::string>& out)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return true;
    if (!found->is_string()) return false;
    out = found->get<std::string>();
    return true;
}

bool requiredText(const nlohmann::json& object, const char* key, std::string& out)
{
    // Unlike optionalText, null counts as missing here. An empty string is accepted.
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return false;
    out = found->get<std::string>();
    return true;
}

// The first four characters (Unicode scalars, so a multi-byte character is
// never cut), or the whole text when shorter.
std::string prefixOf(const std::string& locator)
{
    std::size_t end = 0;
    for (int count = 0; count < 4 && end < locator.size(); ++count) {
        // Takes one lead byte, then the UTF-8 continuation bytes (10xxxxxx) that belong to it. For
        // "éabcd" the first round takes C3 and A9, and the result is "éabc", five bytes long.
        ++end;
        while (end < locator.size() && (static_cast<unsigned char>(locator[end]) & 0xC0) == 0x80) ++end;
    }
    return locator.substr(0, end);
}

} // namespace

MarkResolution MarkResolution::registered(std::optional<std::string> label, std::optional<std::string> createdAt,
                                          std::optional<std::string> sampleWords)
{
    MarkResolution r;
    r.kind = Kind::registered;
    r.label = std::move(label);
    r.createdAt = std::move(createdAt);
    r.sampleWords = std::move(sampleWords);
    return r;
}

MarkResolution MarkResolution::unavailable(std::string reason)
{
    MarkResolution r;
    r.kind = Kind::unavailable;
    r.reason = std::move(reason);
    return r;
}

// Relies on the default of kind being unregistered; changing that default would change this
// answer.
MarkResolution MarkResolution::unregistered() { return MarkResolution{}; }

MarkResolution MarkResolution::keyDoesNotMatch()
{
    MarkResolution r;
    r.kind = Kind::keyDoesNotMatch;
    return r;
}

const MarkResolution& MarkResolution::unreachable()
{
    static const MarkResolution value = unavailable("the directory could not be reached");
    return value;
}

std::optional<MarkResolution::Page> MarkResolution::Page::decode(const Bytes& body)
{
    const auto json = JsonReader::parseOrDiscarded(body);
    if (!json.is_object()) return std::nullopt;
    Page page;
    const auto marks = json.find("marks");
    if (marks == json.end() || !marks->is_array()) return std::nullopt;
    // One malformed mark rejects the page. Skipping it instead could make a listed locator look
    // unregistered.
    for (const auto& item : *marks) {
        if (!item.is_object()) return std::nullopt;
        Mark mark;
        if (!requiredText(item, "locator", mark.locator) || !requiredText(item, "public_key", mark.publicKey)
            || !optionalText(item, "label", mark.label) || !optionalText(item, "created_at", mark.createdAt)
            || !optionalText(item, "mark_kind", mark.markKind) || !optionalText(item, "kind_words", mark.kindWords))
            return std::nullopt;
        page.marks.push_back(std::move(mark));
    }
    // Absent and null both leave truncated empty, which step treats as false, meaning this is the
    // last page.
    if (const auto truncated = json.find("truncated"); truncated != json.end() && !truncated->is_null()) {
        if (!truncated->is_boolean()) return std::nullopt;
        page.truncated = truncated->get<bool>();
    }
    if (!optionalText(json, "next", page.next)) return std::nullopt;
    return page;
}

MarkResolution MarkResolution::check(const Page::Mark& mark, const std::string& locator,
                                     const DeriveLocator& deriveLocator)
{
    // A key that cannot be decoded says nothing about the mark, so it is unavailable; a key that
    // decodes but derives another locator is a definite mismatch.
    const auto key = base64URLDecodedLenient(mark.publicKey);
    if (!key) return unavailable("the directory sent a key this app could not read");
    if (deriveLocator(*key) != locator) return keyDoesNotMatch();
    std::optional<std::string> sampleWords;
    // An absent mark_kind never equals "sample", and kind_words sent with any other kind are
    // ignored. A sample without words of its own gets the standard ones.
    if (mark.markKind == "sample") sampleWords = mark.kindWords.value_or(std::string(sampleWordsText));
    return registered(mark.label, mark.createdAt, std::move(sampleWords));
}

MarkResolution::Step MarkResolution::step(const std::string& locator, int status, const Bytes& body,
                                          const DeriveLocator& deriveLocator)
{
    if (status < 200 || status > 299) return Step::answering(unavailable("the directory answered " + std::to_string(status)));
    const auto page = Page::decode(body);
    if (!page) return Step::answering(unavailable("the directory sent something this app could not read"));
    // The search comes before the paging checks, so a mark found on this page is answered even
    // when the page's cursor is unusable.
    for (const auto& mark : page->marks)
        if (mark.locator == locator) return Step::answering(check(mark, locator, deriveLocator));
    if (page->truncated.value_or(false)) {
        const std::string prefix = prefixOf(locator);
        // The cursor is sent back to the directory and compared with the locator, so it must
        // itself be a full locator under the same prefix. For prefix "ab12", "ab12400000000000"
        // passes and "ab13000000000000" does not.
        if (page->next && MarkKeys::isLocator(*page->next) && page->next->compare(0, prefix.size(), prefix) == 0
            && page->next->size() >= prefix.size()) {
            // Pages list locators in order; once the cursor has reached the
            // locator without listing it, it is not there.
            if (*page->next < locator) return Step::readingOnAfter(*page->next);
            // With locator "ab12500000000000", a cursor of "ab12400000000000" reads on, while
            // "ab12500000000000" or anything later ends the search here.
            return Step::answering(unregistered());
        }
        // More marks exist but cannot be reached, so absence is not proven and the answer must not
        // be unregistered.
        return Step::answering(unavailable("the directory's next page is not one this app can follow"));
    }
    return Step::answering(unregistered());
}

MarkResolution MarkResolution::from(const std::string& locator, int status, const Bytes& body,
                                    const DeriveLocator& deriveLocator)
{
    Step s = step(locator, status, body, deriveLocator);
    // Only one page is available to this caller, so a request to read on becomes unavailable
    // instead of a guess from a partial list.
    if (s.readOn) return unavailable("the directory holds more marks under this prefix than one page");
    return s.answer;
}

MarkResolution MarkResolution::resolve(const std::string& locator, const Url& base, HTTPSession& session,
                                       int maxPages, const DeriveLocator& deriveLocator, std::stop_token stop)
{
    const std::string prefix = prefixOf(locator);
    // Needed for the loop's limit, which tests for equality: with maxPages 0, pagesRead + 1 starts
    // at 1 and would never match.
    if (maxPages <= 0) return unavailable(kTooManyPages);
    if (base.scheme.empty() || !base.host || base.host->empty())
        return unavailable("the directory address is not usable");

    // Only the prefix is ever sent; the segment is escaped so that whatever
    // a card or a person supplied cannot step out of the resolve path.
    const DirectoryClient addressing(base, session);
    const std::string path = "api/resolve/" + DirectoryClient::segment(prefix);
    std::optional<std::string> cursor;
    int pagesRead = 0;
    while (true) {
        HTTPRequest request;
        request.method = "GET";
        if (cursor) request.url = addressing.url(path, {{"after", *cursor}});
        else request.url = addressing.url(path);
        const HTTPResponse response = session.send(request, stop);
        const Step s = step(locator, response.status, response.body, deriveLocator);
        if (!s.readOn) return s.answer;
        // Tested after the answer, so a result on the last allowed page still counts. With
        // maxPages 2, the first page gives 1 and reads on, the second gives 2 and stops. This also
        // ends the loop if the directory keeps repeating a cursor.
        if (pagesRead + 1 == maxPages) return unavailable(kTooManyPages);
        cursor = s.after;
        ++pagesRead;
    }
}

std::optional<std::string> MarkResolution::shownLabel(const std::optional<std::string>& label,
                                                      const std::optional<std::string>& sampleWords)
{
    // Only the presence of sample words matters here, not their text: the label "Studio" becomes
    // "Studio (a sample)". Without them the label passes through, possibly empty.
    if (!sampleWords) return label;
    if (label) return *label + " (a sample)";
    return std::string("A sample");
}

} // namespace velmora
