/*
 * Checks how one mark is looked up in a directory, at two levels. The step tests hand a status and
 * a body straight to the page reader, which either answers or names the cursor to read on after.
 * The resolve tests run the whole loop over HTTP against a fake server, one request for each page,
 * until an answer comes or the page budget is spent. Both share one fixed key and its locator: the
 * first four characters are sent, and the other twelve are compared on this side.
 */
#include "VelmoraVault/Directory/MarkResolution.h"

#include "VelmoraVault/Forms/MarkLocator.h"
#include "VelmoraVault/Support/Base64.h"
#include "tests/support/common/RawServer.h"
#include "tests/support/directory/FakeDirectory.h"
#include "tests/support/directory/FakeResolve.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace { namespace VELMORA_UNITY_ID {

using velmora::Bytes;
using velmora::bytesOf;
using velmora::MarkResolution;
using velmora::Url;
using velmora::testing::ClosedPort;
using velmora::testing::FakeDirectory;
using Reply = FakeDirectory::Reply;
using nlohmann::json;

namespace {

// The hash does not care whether the bytes form a key, so any fixed bytes
// stand in for a mark's DER public key.
Bytes keyBytes(std::uint8_t fill) { return Bytes(91, fill); }

const Bytes kKey = keyBytes(0x11);
// Order matters among these three constants: each is initialised from the one before it.
const std::string kLocator = velmora::MarkLocator::of(kKey);
const std::string kPrefix = kLocator.substr(0, 4);

// Handed to the code under test as its way from a listed key to a locator. It is the derivation
// that made kLocator, so a listing with kKey matches.
std::string derive(const Bytes& key) { return velmora::MarkLocator::of(key); }

// extra is merged last, so a field given there also replaces one set here. It defaults to an empty
// object because update accepts only objects.
json listed(const std::string& locator, const Bytes& key, json extra = json::object())
{
    json mark = {{"locator", locator}, {"public_key", velmora::base64URLString(key)}};
    mark.update(extra);
    return mark;
}

std::string locatorWithPrefixAndOrder(const std::string& prefix, bool beforeTarget)
{
    // Same prefix; twelve "0" sort first, twelve "f" sort last.
    return prefix + std::string(12, beforeTarget ? '0' : 'f');
}

// For pages that must settle the question alone. The check is an EXPECT because gtest's ASSERT
// macros need a function returning void; the answer is still compared after a failure.
MarkResolution stepAnswer(int status, const std::string& body)
{
    const auto step = MarkResolution::step(kLocator, status, bytesOf(body), derive);
    EXPECT_FALSE(step.readOn);
    return step.answer;
}

} // namespace

TEST(MarkResolutionStep, ReadsOnePage)
{
    // The made-up cursors must sort strictly before and after the locator. With twelve 0 or twelve
    // f at its end, one of them would equal it and fall under another rule.
    ASSERT_NE(kLocator.substr(4), std::string(12, '0'));
    ASSERT_NE(kLocator.substr(4), std::string(12, 'f'));
    // toupper is undefined for negative values, hence the cast. The result differs from kLocator
    // only if that holds a letter, which both upper-case cases need after any change of kKey.
    const std::string upper = [] {
        std::string u = kLocator;
        for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return u;
    }();
    const std::string before = locatorWithPrefixAndOrder(kPrefix, true);
    const std::string after = locatorWithPrefixAndOrder(kPrefix, false);
    const std::string otherPrefix = (kPrefix == "0000" ? "1111" : "0000") + std::string(12, '0');

    struct Case {
        const char* name;
        int status;
        std::string body;
        MarkResolution expected;
    };
    using M = MarkResolution;
    const std::string unreadable = "the directory sent something this app could not read";
    const std::string unfollowable = "the directory's next page is not one this app can follow";
    // A locator matches only exactly, letter case included, and its key must derive the same
    // locator. The list counts as sorted, so a truncated page whose cursor is at or past the
    // locator proves the mark absent, while an unusable cursor proves nothing. Types are checked
    // on entries nobody asked for too: the numeric label sits on another mark and still spoils the
    // page. In the white space case each half decodes alone, so skipping the space would give
    // keyDoesNotMatch instead. Kind words count only beside the kind "sample".
    const Case cases[] = {
        {"registered", 200,
         json{{"marks", {listed(kLocator, kKey, {{"label", "Ada"}, {"created_at", "2026-01-02T03:04:05Z"}})}}}.dump(),
         M::registered("Ada", "2026-01-02T03:04:05Z", std::nullopt)},
        {"registered among others, padded base64 key", 200,
         json{{"marks",
               {listed(before, keyBytes(1)),
                {{"locator", kLocator}, {"public_key", velmora::base64String(kKey)}, {"label", nullptr}}}}}
             .dump(),
         M::registered(std::nullopt, std::nullopt, std::nullopt)},
        {"upper-case listing is not a match", 200, json{{"marks", {listed(upper, kKey)}}}.dump(), M::unregistered()},
        {"key derives another mark", 200, json{{"marks", {listed(kLocator, keyBytes(0x22))}}}.dump(),
         M::keyDoesNotMatch()},
        {"key is not base64", 200, json{{"marks", {{{"locator", kLocator}, {"public_key", "not base64!"}}}}}.dump(),
         M::unavailable("the directory sent a key this app could not read")},
        {"key with white space", 200, json{{"marks", {{{"locator", kLocator}, {"public_key", "AAAA AAAA"}}}}}.dump(),
         M::unavailable("the directory sent a key this app could not read")},
        {"sample without its own words", 200,
         json{{"marks", {listed(kLocator, kKey, {{"mark_kind", "sample"}, {"label", "Demo"}})}}}.dump(),
         M::registered("Demo", std::nullopt, "Sample. A made-up signer for demonstration.")},
        {"sample with its own words", 200,
         json{{"marks", {listed(kLocator, kKey, {{"mark_kind", "sample"}, {"kind_words", "Made up."}})}}}.dump(),
         M::registered(std::nullopt, std::nullopt, "Made up.")},
        {"kind words without the sample kind", 200,
         json{{"marks", {listed(kLocator, kKey, {{"mark_kind", "person"}, {"kind_words", "x"}})}}}.dump(),
         M::registered(std::nullopt, std::nullopt, std::nullopt)},
        {"empty and not truncated", 200, R"({"marks":[],"truncated":false})", M::unregistered()},
        {"truncated, cursor past the locator", 200,
         json{{"marks", json::array()}, {"truncated", true}, {"next", after}}.dump(), M::unregistered()},
        {"truncated, cursor equal to the locator", 200,
         json{{"marks", json::array()}, {"truncated", true}, {"next", kLocator}}.dump(), M::unregistered()},
        {"truncated, cursor under another prefix", 200,
         json{{"marks", json::array()}, {"truncated", true}, {"next", otherPrefix}}.dump(), M::unavailable(unfollowable)},
        {"truncated, upper-case cursor", 200,
         json{{"marks", json::array()}, {"truncated", true}, {"next", upper}}.dump(), M::unavailable(unfollowable)},
        {"truncated, no cursor", 200, R"({"marks":[],"truncated":true})", M::unavailable(unfollowable)},
        {"429", 429, R"({"error":"slow down"})", M::unavailable("the directory answered 429")},
        {"302", 302, "", M::unavailable("the directory answered 302")},
        {"not HTTP", 0, "", M::unavailable("the directory answered 0")},
        {"no marks", 200, R"({"truncated":false})", M::unavailable(unreadable)},
        {"HTML page", 200, "<html><body>maintenance</body></html>", M::unavailable(unreadable)},
        {"empty body", 200, "", M::unavailable(unreadable)},
        {"array instead of object", 200, R"([{"marks":[]}])", M::unavailable(unreadable)},
        {"cut-off JSON", 200, R"({"marks":[{"locator":")", M::unavailable(unreadable)},
        {"marks is an object", 200, R"({"marks":{}})", M::unavailable(unreadable)},
        {"label of the wrong type", 200,
         json{{"marks", {listed(before, kKey, {{"label", 5}})}}}.dump(), M::unavailable(unreadable)},
        {"truncated as a number", 200, R"({"marks":[],"truncated":1})", M::unavailable(unreadable)},
        {"null where a text is required", 200, R"({"marks":[{"locator":null,"public_key":"AA"}]})",
         M::unavailable(unreadable)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stepAnswer(c.status, c.body), c.expected);
    }

    // The outcome stepAnswer does not accept: the cursor sorts before the locator, so the mark may
    // stand on a later page and the step hands that cursor back.
    const auto readOn = MarkResolution::step(
        kLocator, 200, bytesOf(json{{"marks", json::array()}, {"truncated", true}, {"next", before}}.dump()), derive);
    EXPECT_EQ(readOn, MarkResolution::Step::readingOnAfter(before));
    // from judges a single page and cannot fetch the next, so the input that makes step read on
    // ends as unavailable here.
    EXPECT_EQ(MarkResolution::from(kLocator, 200,
                                   bytesOf(json{{"marks", json::array()}, {"truncated", true}, {"next", before}}.dump()),
                                   derive),
              MarkResolution::unavailable("the directory holds more marks under this prefix than one page"));
}

TEST(MarkResolution, LabelsAndReadyValues)
{
    const std::string words(MarkResolution::sampleWordsText);
    EXPECT_EQ(MarkResolution::shownLabel("Ada", words), "Ada (a sample)");
    EXPECT_EQ(MarkResolution::shownLabel(std::nullopt, words), "A sample");
    EXPECT_EQ(MarkResolution::shownLabel("Ada", std::nullopt), "Ada");
    EXPECT_EQ(MarkResolution::shownLabel(std::nullopt, std::nullopt), std::nullopt);

    EXPECT_EQ(MarkResolution::unreachable(), MarkResolution::unavailable("the directory could not be reached"));
    // isAnswer tells a finding from an open question: absence and a wrong key are both findings,
    // while a directory out of reach settles nothing.
    EXPECT_FALSE(MarkResolution::unreachable().isAnswer());
    EXPECT_TRUE(MarkResolution::unregistered().isAnswer());
    EXPECT_TRUE(MarkResolution::keyDoesNotMatch().isAnswer());
}

namespace {

// fake stands before base because members are initialised in that order and base is parsed from
// the fake's address.
struct Directory {
    FakeDirectory fake;
    Url base = *Url::parse(fake.baseText());

    MarkResolution resolve(const std::string& locator, int maxPages = 32)
    {
        return MarkResolution::resolve(locator, base, velmora::VelmoraHTTP::session(), maxPages, derive);
    }
};

} // namespace

TEST(MarkResolutionResolve, OnlyThePrefixLeavesTheMachine)
{
    Directory d;
    // A scripted reply serves every request to its path until another is scripted there; later
    // tests rely on both.
    d.fake.script("GET", "/api/resolve/" + kPrefix,
                  Reply::json(200, {{"marks", {listed(kLocator, kKey, {{"label", "Ada"}})}}}));

    EXPECT_EQ(d.resolve(kLocator), MarkResolution::registered("Ada", std::nullopt, std::nullopt));
    const auto log = d.fake.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].target, "/api/resolve/" + kPrefix);
    EXPECT_EQ(log[0].body, "");
    // Target and body are pinned exactly above, which leaves the headers as a place where the last
    // twelve characters could slip out.
    for (const auto& [name, value] : log[0].headers) {
        SCOPED_TRACE(name);
        EXPECT_EQ(value.find(kLocator.substr(4)), std::string::npos);
    }
}

TEST(MarkResolutionResolve, ReadsOnWithTheCursor)
{
    Directory d;
    const std::string before = locatorWithPrefixAndOrder(kPrefix, true);
    // Only a request without a cursor gets the truncated page. If the cursor were dropped, that
    // page would come back until the budget ran out.
    d.fake.on("GET", "/api/resolve/" + kPrefix, [&](const FakeDirectory::Request& request, const auto&, auto&) {
        if (!request.param("after"))
            return Reply::json(200, {{"marks", {listed(before, keyBytes(1))}}, {"truncated", true}, {"next", before}});
        return Reply::json(200, {{"marks", {listed(kLocator, kKey, {{"created_at", "2026-01-02T03:04:05Z"}})}}});
    });

    EXPECT_EQ(d.resolve(kLocator), MarkResolution::registered(std::nullopt, "2026-01-02T03:04:05Z", std::nullopt));
    const auto log = d.fake.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].query, "");
    EXPECT_EQ(log[1].query, "after=" + before);
}

TEST(MarkResolutionResolve, StopsAfterThePageBudget)
{
    Directory d;
    const std::string before = locatorWithPrefixAndOrder(kPrefix, true);
    // Each page gives the same cursor below the locator, so reading never gets further and only
    // the page budget ends the loop.
    d.fake.script("GET", "/api/resolve/" + kPrefix,
                  Reply::json(200, {{"marks", json::array()}, {"truncated", true}, {"next", before}}));

    const auto tooMany = MarkResolution::unavailable("the directory holds too many marks under this prefix to read through");
    EXPECT_EQ(d.resolve(kLocator), tooMany);
    EXPECT_EQ(d.fake.requests().size(), 32u);

    d.fake.clearLog();
    EXPECT_EQ(d.resolve(kLocator, 1), tooMany);
    EXPECT_EQ(d.fake.requests().size(), 1u);

    // With a budget of zero no page is read, and the result is still "too many", not unregistered.
    d.fake.clearLog();
    EXPECT_EQ(d.resolve(kLocator, 0), tooMany);
    EXPECT_TRUE(d.fake.requests().empty());
}

TEST(MarkResolutionResolve, RefusalsAreValuesAndNotRetried)
{
    Directory d;
    // Retry-After invites another try; the single logged request shows that it is not taken up.
    d.fake.script("GET", "/api/resolve/" + kPrefix,
                  Reply::json(429, {{"error", "slow down"}}).withHeader("Retry-After", "1"));
    EXPECT_EQ(d.resolve(kLocator), MarkResolution::unavailable("the directory answered 429"));
    EXPECT_EQ(d.fake.requests().size(), 1u);

    d.fake.script("GET", "/api/resolve/" + kPrefix,
                  Reply::text(302, "").withHeader("Location", d.fake.baseText() + "/elsewhere"));
    EXPECT_EQ(d.resolve(kLocator), MarkResolution::unavailable("the directory answered 302"));
    // The redirect points back at the same fake, so following it would show in this log.
    EXPECT_TRUE(d.fake.requestsTo("/elsewhere").empty());
}

TEST(MarkResolutionResolve, AddressesAndSessionFailures)
{
    Directory d;
    // The relative text does parse, as the dereference requires; it is resolve that turns it down,
    // with a value and not an exception.
    EXPECT_EQ(MarkResolution::resolve(kLocator, *Url::parse("/relative/only"), velmora::VelmoraHTTP::session(), 32, derive),
              MarkResolution::unavailable("the directory address is not usable"));

    // Whatever a card or a person supplied stays inside the one path segment.
    d.fake.script("GET", "/api/resolve/../x", Reply::json(200, {{"marks", json::array()}}));
    // The first four characters, "../x", become the prefix, and the slash travels as %2F. Sent as
    // a plain slash it would split the segment and climb out of /api/resolve. The script matches
    // the decoded path, while target keeps the raw one.
    EXPECT_EQ(d.resolve("../xyz"), MarkResolution::unregistered());
    ASSERT_EQ(d.fake.requests().size(), 1u);
    EXPECT_EQ(d.fake.requests()[0].target, "/api/resolve/..%2Fx");

    // A failed connection is thrown, unlike an HTTP refusal, so a caller of resolve has to handle
    // URLError as well.
    const ClosedPort closed;
    EXPECT_THROW(MarkResolution::resolve(kLocator, *Url::parse(closed.base()), velmora::VelmoraHTTP::session(), 32, derive),
                 velmora::URLError);
}

TEST(MarkResolutionResolve, ReadsThroughTheDirectorysPages)
{
    using velmora::testing::FakeResolve;
    Directory d;
    FakeResolve::install(d.fake, 2);
    // Four marks before the one asked for, one after it, and one under
    // another prefix; two to a page.
    for (char c : std::string("0123"))
        FakeResolve::add(d.fake, {kPrefix + std::string(11, '0') + c, velmora::base64URLString(keyBytes(1)), std::nullopt, std::nullopt});
    FakeResolve::add(d.fake, {kLocator, velmora::base64URLString(kKey), "Ada", std::nullopt});
    FakeResolve::add(d.fake, {locatorWithPrefixAndOrder(kPrefix, false), velmora::base64URLString(keyBytes(2)), std::nullopt, std::nullopt});
    const std::string elsewhere = (kPrefix == "ffff" ? "0000" : "ffff") + std::string(12, '0');
    FakeResolve::add(d.fake, {elsewhere, velmora::base64URLString(keyBytes(3)), std::nullopt, std::nullopt});

    EXPECT_EQ(d.resolve(kLocator), MarkResolution::registered("Ada", "2026-01-01T00:00:00Z", std::nullopt));
    const auto log = d.fake.requests();
    // Six marks share the prefix, so the pages hold 0 and 1, then 2 and 3, then the target and the
    // f mark. Each cursor is the last locator of the page before.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].target, "/api/resolve/" + kPrefix);
    EXPECT_EQ(log[1].param("after"), kPrefix + std::string(11, '0') + "1");
    EXPECT_EQ(log[2].param("after"), kPrefix + std::string(11, '0') + "3");

    // Not listed: the pages pass where it would stand.
    d.fake.clearLog();
    // Sorts after the mark ending in 3 and is not listed; the third page is the last one, which
    // settles its absence.
    EXPECT_EQ(d.resolve(kPrefix + std::string(11, '0') + "4"), MarkResolution::unregistered());
    EXPECT_EQ(d.fake.requests().size(), 3u);
    // A page limit shorter than the list gives up.
    EXPECT_EQ(d.resolve(kLocator, 2),
              MarkResolution::unavailable("the directory holds too many marks under this prefix to read through"));

    // The directory's sample marks say so, in their own words or the client's.
    FakeResolve::addSample(d.fake, {kLocator, velmora::base64URLString(kKey), "Ana", std::nullopt}, "A made-up signer.");
    EXPECT_EQ(d.resolve(kLocator), MarkResolution::registered("Ana", "2026-01-01T00:00:00Z", "A made-up signer."));
    // With no words from the directory, the client's own text fills in, whether or not the mark
    // has a label.
    FakeResolve::addSample(d.fake, {kLocator, velmora::base64URLString(kKey), std::nullopt, std::nullopt}, std::nullopt);
    EXPECT_EQ(d.resolve(kLocator), MarkResolution::registered(std::nullopt, "2026-01-01T00:00:00Z",
                                                              std::string(MarkResolution::sampleWordsText)));
}

} } // namespace
