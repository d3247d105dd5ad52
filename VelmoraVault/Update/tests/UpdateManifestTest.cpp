/*
 * Checks how a signed update manifest is judged: which signatures, issue times, links, digests and
 * keys are accepted, and when a newer release is offered. Most tests edit the text from
 * manifest(), hand it to Feed::judge, which signs it and calls believe, and unpack the Result with
 * refusal() or belief(). Because judge signs the text it is given by default, a refusal in those
 * tests comes from the content and not from a stale signature. Tests about the signature itself
 * pass one explicitly. isNewer, onOrigin and publicKeys are also called directly.
 */
#include "VelmoraVault/Update/UpdateManifest.h"

#include "VelmoraVault/Support/Base64.h"
#include "tests/support/feed/FeedServer.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::UpdateManifest;
using velmora::testing::FeedKey;

namespace {

// Has no port and no trailing slash. The link inside manifest() must stay on this origin, or the
// tests that expect belief fail.
constexpr const char* kOrigin = "https://get.example.test";
// Lower case on purpose: the first test sends the same digits in upper case and expects this form
// back. Other tests search for this text in order to replace it.
const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// `fields` is pasted in straight after issued_at, so it must be empty or begin with a comma, as in
// ",\"notes\":\"Faster start.\"".
std::string manifest(const std::string& fields)
{
    return "{\"version\":\"1.4.0\",\"url\":\"https://get.example.test/mac/Velmora-1.4.0.tar.gz\",\"sha256\":\"" +
           kDigest + "\",\"issued_at\":\"2026-12-01T10:00:00Z\"" + fields + "}";
}

// `key` must stay declared before `trusted`, because members are initialised in declaration order
// and `trusted` takes its first entry from `key`. An empty `last` stands for no manifest believed
// so far.
struct Feed {
    FeedKey key;
    std::vector<PublicKey> trusted{key.publicKey()};
    std::optional<std::string> last;
    std::string running = "1.3.2";

    Result judge(const std::string& text, std::optional<std::string> signature = std::nullopt) const
    {
        // The added newline means that each test relying on the default signature also passes
        // through the trimming of the signature text.
        const std::string sig = signature ? *signature : key.signText(text) + "\n";
        return believe(bytes(text), bytes(sig), trusted, last, running, kOrigin);
    }
};

// EXPECT_TRUE records the failure without stopping the test, so a default Refusal is returned
// instead of letting std::get throw on the wrong alternative.
Refusal refusal(const Result& result)
{
    EXPECT_TRUE(std::holds_alternative<Refusal>(result));
    return std::holds_alternative<Refusal>(result) ? std::get<Refusal>(result) : Refusal{};
}

Believed belief(const Result& result)
{
    // On failure the refusal's description is printed, which tells why a manifest expected to be
    // believed was turned down.
    EXPECT_TRUE(std::holds_alternative<Believed>(result))
        << (std::holds_alternative<Refusal>(result) ? std::get<Refusal>(result).description() : "");
    return std::holds_alternative<Believed>(result) ? std::get<Believed>(result) : Believed{};
}

} // namespace

TEST(UpdateManifestTest, ABelievedManifestOffersTheNewerReleaseInLowerCase)
{
    Feed feed;
    std::string text = manifest(",\"notes\":\"Faster start.\"");
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
    // The replacement happens before judge signs, so the upper-case text is what the signature
    // covers, and only the offer's digest is lowered.
    text.replace(text.find(kDigest), kDigest.size(), upper);
    const Believed got = belief(feed.judge(text));
    EXPECT_EQ(got.issuedAt, "2026-12-01T10:00:00Z");
    // ASSERT and not EXPECT, because the next check dereferences the offer.
    ASSERT_TRUE(got.offer);
    EXPECT_EQ(*got.offer, (Offer{"1.4.0", "https://get.example.test/mac/Velmora-1.4.0.tar.gz", kDigest,
                                 std::string("Faster start.")}));
    EXPECT_FALSE(got.belowRunning);
    EXPECT_FALSE(got.nextKey);
}

TEST(UpdateManifestTest, TheSignatureFileIsReadOnlyAsOneTrimmedBase64Text)
{
    Feed feed;
    const std::string text = manifest("");
    const std::string sig = feed.key.signText(text);
    // The result is dropped because belief() itself fails the test if the manifest is refused.
    belief(feed.judge(text, sig + "\n"));
    belief(feed.judge(text, "  \n" + sig + " \r\n"));
    const Bytes raw = feed.key.sign(text);
    // Each case breaks one thing: white space inside instead of around the text, a length one byte
    // off 64, bytes that are not text, or another alphabet. A signature may contain neither '+'
    // nor '/', and the alphabet swap would then leave it valid, so that case falls back to "!".
    struct Case {
        const char* what;
        std::string signature;
    } cases[] = {
        {"a line break inside", sig.substr(0, 40) + "\n" + sig.substr(40)},
        {"63 bytes", base64String(Bytes(raw.begin(), raw.end() - 1))},
        {"65 bytes", base64String([&] { Bytes b = raw; b.push_back(0); return b; }())},
        {"not UTF-8", std::string("\xff\xfe") + sig},
        {"url alphabet", [&] { std::string s = sig; for (char& c : s) { if (c == '+') c = '-'; if (c == '/') c = '_'; } return s == sig ? std::string("!") : s; }()},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal(feed.judge(text, c.signature)), (Refusal{Refusal::Kind::unreadableSignature, {}})) << c.what;
    }
}

TEST(UpdateManifestTest, OnlyATrustedKeyOverTheExactBytesIsBelieved)
{
    Feed feed;
    const std::string text = manifest("");
    const std::string sig = feed.key.signText(text);

    Feed empty;
    empty.trusted.clear();
    EXPECT_EQ(refusal(empty.judge(text, sig)).kind, Refusal::Kind::untrustedSignature);

    std::string changed = text;
    // A space after the opening brace leaves the JSON meaning the same, yet the old signature no
    // longer holds: it covers the bytes, not the parsed record.
    changed.insert(1, " ");
    EXPECT_EQ(refusal(feed.judge(changed, sig)), (Refusal{Refusal::Kind::untrustedSignature, {}}));

    // A learned key, second in the list, is as good as the built-in one.
    FeedKey learned;
    Feed second;
    second.trusted = {feed.key.publicKey(), learned.publicKey()};
    belief(second.judge(text, learned.signText(text)));
    FeedKey stranger;
    EXPECT_EQ(refusal(second.judge(text, stranger.signText(text))).kind, Refusal::Kind::untrustedSignature);
}

TEST(UpdateManifestTest, ASignedFileThatIsNotTheRecordIsMalformed)
{
    Feed feed;
    // The objects here also lack issued_at and sha256, but malformed is still the expected answer,
    // so the record's shape is judged before its time and digest. A wrongly typed optional member,
    // such as notes given as 3, spoils the whole record too.
    const char* texts[] = {
        "not json",
        "[]",
        "{\"url\":\"https://get.example.test/a\"}",
        "{\"version\":1,\"url\":\"https://get.example.test/a\"}",
        "{\"version\":\"1.4\",\"url\":\"https://get.example.test/a\",\"notes\":3}",
        "{\"version\":\"1.4\",\"url\":\"https://get.example.test/a\",\"next_key\":[]}",
    };
    for (const char* text : texts) EXPECT_EQ(refusal(feed.judge(text)).kind, Refusal::Kind::malformed) << text;
}

TEST(UpdateManifestTest, IssuedAtMustBeStrictAndNeverOlderThanTheLastBelieved)
{
    Feed feed;
    const auto issued = [](const std::string& at) {
        std::string text = manifest("");
        // 20 is the length of the time being replaced.
        text.replace(text.find("2026-12-01T10:00:00Z"), 20, at);
        return text;
    };
    // In turn: a space in place of T, an offset in place of Z, a well-formed date that does not
    // exist, and no text at all.
    for (const char* bad : {"2026-12-01 10:00:00Z", "2026-12-01T10:00:00+00:00", "2026-02-30T10:00:00Z", ""})
        EXPECT_EQ(refusal(feed.judge(issued(bad))).kind, Refusal::Kind::noIssuedAt) << bad;
    std::string none = manifest("");
    // The leading comma is cut with the member, so what remains is valid JSON and the refusal is
    // about the missing time alone.
    none.replace(none.find(",\"issued_at\""), std::string(",\"issued_at\":\"2026-12-01T10:00:00Z\"").size(), "");
    EXPECT_EQ(refusal(feed.judge(none)).kind, Refusal::Kind::noIssuedAt);

    // Times are compared as instants, not as text. An equal instant written with .000 is still
    // believed, while one millisecond later makes the manifest a replay. Compared as text,
    // "00.001Z" would sort before "00Z", since '.' comes before 'Z', and the replay would pass.
    feed.last = "2026-12-01T10:00:00.000Z";
    EXPECT_EQ(belief(feed.judge(issued("2026-12-01T10:00:00Z"))).issuedAt, "2026-12-01T10:00:00Z");
    feed.last = "2026-12-01T10:00:00.001Z";
    EXPECT_EQ(refusal(feed.judge(issued("2026-12-01T10:00:00Z"))),
              (Refusal{Refusal::Kind::replayed, "2026-12-01T10:00:00Z"}));
    EXPECT_EQ(refusal(feed.judge(issued("2026-12-01T10:00:00Z"))).description(),
              "manifest issued 2026-12-01T10:00:00Z is older than the last believed");
    // A stored time that cannot be read counts as none, so even a manifest from 2020 is believed.
    for (const char* unreadable : {"", "yesterday"}) {
        feed.last = unreadable;
        belief(feed.judge(issued("2020-01-01T00:00:00Z")));
    }
}

TEST(UpdateManifestTest, ReleaseLinksMustLieOnTheFeedOriginExactly)
{
    Feed feed;
    const auto at = [](const std::string& url) {
        std::string text = manifest("");
        const std::string old = "https://get.example.test/mac/Velmora-1.4.0.tar.gz";
        text.replace(text.find(old), old.size(), url);
        return text;
    };
    // Even the explicit default port 443 is refused, though it names the same place.
    // "get.example.test.evil" begins with the whole origin, so a plain prefix comparison would let
    // it through.
    for (const char* url : {"https://get.example.test:443/mac/a.tar.gz", "https://me@get.example.test/mac/a.tar.gz",
                            "https://me:pw@get.example.test/mac/a.tar.gz", "http://get.example.test/mac/a.tar.gz",
                            "https://other.example.test/mac/a.tar.gz", "https://get.example.test.evil/a",
                            "/mac/a.tar.gz", "https:///mac/a"}) {
        const Refusal got = refusal(feed.judge(at(url)));
        EXPECT_EQ(got, (Refusal{Refusal::Kind::foreignURL, url})) << url;
    }
    EXPECT_EQ(refusal(feed.judge(at("http://get.example.test/a"))).description(),
              "manifest url http://get.example.test/a is not https on the trusted host");
    // A local test feed is matched the same way, port included.
    EXPECT_TRUE(onOrigin("http://127.0.0.1:8123/mac/a.tar.gz", "http://127.0.0.1:8123"));
    EXPECT_FALSE(onOrigin("http://127.0.0.1:8124/mac/a.tar.gz", "http://127.0.0.1:8123"));
}

TEST(UpdateManifestTest, TheDigestMustBe64HexDigits)
{
    Feed feed;
    const auto digest = [](const std::string& value) {
        std::string text = manifest("");
        text.replace(text.find(kDigest), kDigest.size(), value);
        return text;
    };
    // In turn: 63 digits, 64 characters of which the last is not hexadecimal, and 65 digits.
    for (const std::string& bad : {kDigest.substr(1), kDigest.substr(1) + "g", kDigest + "0"})
        EXPECT_EQ(refusal(feed.judge(digest(bad))), (Refusal{Refusal::Kind::noHash, {}})) << bad;
    std::string none = manifest("");
    none.replace(none.find("\"sha256\""), std::string("\"sha256\":\"" + kDigest + "\",").size(), "");
    EXPECT_EQ(refusal(feed.judge(none)).description(), "the manifest publishes no SHA-256");
}

TEST(UpdateManifestTest, ANextKeyIsKeptOnlyWhenItIsAKey)
{
    Feed feed;
    FeedKey next;
    EXPECT_EQ(belief(feed.judge(manifest(",\"next_key\":\"" + next.publicText() + "\""))).nextKey, next.publicText());
    const Bytes shortKey(31, 7);
    // A bad next key does not cost the manifest its belief; the key is merely left out. The first
    // text is good Base64 but holds only 31 bytes, the second is not Base64.
    for (const std::string& bad : {base64String(shortKey), std::string("not base64!")})
        EXPECT_FALSE(belief(feed.judge(manifest(",\"next_key\":\"" + bad + "\""))).nextKey) << bad;
    // Entries that are not keys are skipped and the rest keep their order: four texts go in, two
    // keys come out.
    EXPECT_EQ(publicKeys({next.publicText(), "nonsense", base64String(shortKey), feed.key.publicText()}),
              (std::vector<PublicKey>{next.publicKey(), feed.key.publicKey()}));
}

TEST(UpdateManifestTest, VersionsOrderNumerically)
{
    // Parts compare as numbers, so 1.10 beats 1.9 and 1.02 equals 1.2. When the shared parts are
    // equal the longer version is newer, as 1.2.0 is over 1.2. The long row of nines does not fit
    // in 64 bits and must still compare as larger than 9.
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    } cases[] = {
        {"1.10", "1.9", true}, {"1.9", "1.10", false}, {"2.0", "1.99", true}, {"1.2.0", "1.2", true},
        {"1.2", "1.2.0", false}, {"1.2", "1.2", false}, {"1.02", "1.2", false}, {"1.3b", "1.3a", true},
        {"99999999999999999999999", "9", true},
    };
    for (const auto& c : cases) EXPECT_EQ(isNewer(c.a, c.b), c.newer) << c.a << " vs " << c.b;

    Feed feed;
    feed.running = "1.4.0";
    const Believed same = belief(feed.judge(manifest("")));
    EXPECT_FALSE(same.offer);
    EXPECT_FALSE(same.belowRunning);
    // The manifest's 1.4.0 is below 1.10 because 4 is less than 10. It is still believed, but it
    // offers nothing and sets belowRunning, which an equal version does not.
    feed.running = "1.10";
    const Believed below = belief(feed.judge(manifest("")));
    EXPECT_FALSE(below.offer);
    EXPECT_TRUE(below.belowRunning);
}

} } // namespace
