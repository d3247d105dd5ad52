/*
 * Checks the link grammar from both sides: DeepLink::parse turns a text into a Destination and
 * Destination::url writes one back. A refused text has to equal a default-constructed Destination.
 * The table pins accepted spellings next to near misses, the round trip feeds written links back
 * to the parser, and the last test ties home shortcut identifiers to destinations. The tests share
 * constants and no changing state, so their order does not matter.
 */
#include "VelmoraVault/Links/DeepLink.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using Kind = Destination::Kind;

namespace {

// The 32 digits that request, task and notice ids carry after their underscore. Rows derive 31
// digits with substr(1) and 33 by appending "0".
const std::string kHex32 = "0123456789abcdef0123456789abcdef";
// Sixteen lower-case hex digits, valid both as a mark locator and as a join code; substr(1) leaves
// the 15 that must be refused.
const std::string kLocator = "9aec2ec9588bbb27";
// A literal, not siteAddress, so the expected links stay put when that constant changes.
const std::string kSite = "https://velmora.id";

// One row of the parse table: `why` labels a failure, `expected` is the whole destination or the
// empty one for a refusal.
struct Case {
    const char* why;
    std::string url;
    Destination expected;
};

// Accepted links come first, refused ones after the blank line. Matching is on the exact spelling:
// a percent escape is refused even where decoding it would give a valid link, as with "2%37",
// which decodes to the "27" that ends kLocator.
TEST(DeepLinkTest, ParsesOnlyWhatItRecognisesInFull)
{
    // The default destination stands for "not recognised"; it has no link of its own either, as a
    // later test shows.
    const Destination none;
    // The two task rows with a bad digit drop one digit and add one character, so the part after
    // "esc_" is still 32 long and length alone cannot explain the refusal. The notice id of 34 is
    // "ev_" plus 31 digits, one short.
    const std::vector<Case> cases = {
        {"mark link", kSite + "/m/" + kLocator, Destination::of(Kind::mark, kLocator)},
        {"request link", kSite + "/r/ask_" + kHex32, Destination::of(Kind::ask, "ask_" + kHex32)},
        {"task link", kSite + "/tasks/esc_" + kHex32, Destination::of(Kind::task, "esc_" + kHex32)},
        {"join link", kSite + "/devices/join/" + kLocator, Destination::of(Kind::join, kLocator)},
        {"notice link", "velmora://notice/ev_" + kHex32, Destination::of(Kind::notice, "ev_" + kHex32)},
        {"inbox", "velmora://inbox", Destination::of(Kind::inbox)},
        {"devices", "velmora://devices", Destination::of(Kind::devices)},
        {"waiting change", "velmora://devices/waiting", Destination::of(Kind::waitingChange)},
        {"scan", "velmora://scan", Destination::of(Kind::scan)},
        {"own mark", "velmora://show", Destination::of(Kind::showMark)},
        {"ask someone", "velmora://ask-someone", Destination::of(Kind::askSomeone)},
        {"own asks", "velmora://asks", Destination::of(Kind::yourAsks)},
        {"query and fragment ignored", kSite + "/m/" + kLocator + "?x=1#top", Destination::of(Kind::mark, kLocator)},
        {"query on a screen link", "velmora://inbox?from=widget", Destination::of(Kind::inbox)},

        {"a further label before the host", "https://www.velmora.id/m/" + kLocator, none},
        {"host in capitals", "https://VELMORA.ID/m/" + kLocator, none},
        {"scheme http", "http://velmora.id/m/" + kLocator, none},
        {"scheme in capitals", "HTTPS://velmora.id/m/" + kLocator, none},
        {"user name", "https://anna@velmora.id/m/" + kLocator, none},
        {"user and password", "https://anna:pw@velmora.id/m/" + kLocator, none},
        {"default port written out", "https://velmora.id:443/m/" + kLocator, none},
        {"port on a screen link", "velmora://inbox:80", none},
        {"escape of a plain letter", kSite + "/m/9aec2ec9588bbb2%37", none},
        {"escape in a screen path", "velmora://devices/w%61iting", none},
        {"trailing slash after a mark", kSite + "/m/" + kLocator + "/", none},
        {"trailing slash after inbox", "velmora://inbox/", none},
        {"double slash", kSite + "//m/" + kLocator, none},
        {"locator in capitals", kSite + "/m/9AEC2EC9588BBB27", none},
        {"join code in capitals", kSite + "/devices/join/9AEC2EC9588BBB27", none},
        {"locator of 15", kSite + "/m/" + kLocator.substr(1), none},
        {"request id with a capital before _", kSite + "/r/Ask_" + kHex32, none},
        {"request id with nothing before _", kSite + "/r/_" + kHex32, none},
        {"request id with 31 digits", kSite + "/r/ask_" + kHex32.substr(1), none},
        {"request id with 33 digits", kSite + "/r/ask_" + kHex32 + "0", none},
        {"task id with _ among its digits", kSite + "/tasks/esc_" + kHex32.substr(1) + "_", none},
        {"task id with a capital among its digits", kSite + "/tasks/esc_" + kHex32.substr(1) + "A", none},
        {"notice id of 34", "velmora://notice/ev_" + kHex32.substr(1), none},
        {"devices with another segment", "velmora://devices/list", none},
        {"own scheme without //", "velmora:inbox", none},
        {"own scheme without host", "velmora:///inbox", none},
        {"unknown screen", "velmora://settings", none},
        {"unknown scheme", "ftp://velmora.id/m/" + kLocator, none},
        {"no scheme", "//velmora.id/m/" + kLocator, none},
        {"space in the text", kSite + "/m/ " + kLocator, none},
        {"empty text", "", none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // EXPECT, not ASSERT, so one bad row does not hide the results of the rows after it.
        EXPECT_EQ(DeepLink::parse(c.url), c.expected) << c.url;
    }
}

TEST(DeepLinkTest, EveryWellFormedDestinationRoundTrips)
{
    // One value for each kind used in the parse table. The list is written by hand, so a new kind
    // is covered only once it is added here.
    const std::vector<Destination> all = {
        Destination::of(Kind::ask, "ask_" + kHex32), Destination::of(Kind::task, "esc_" + kHex32),
        Destination::of(Kind::mark, kLocator),        Destination::of(Kind::join, kLocator),
        Destination::of(Kind::notice, "ev_" + kHex32), Destination::of(Kind::inbox),
        Destination::of(Kind::devices),               Destination::of(Kind::waitingChange),
        Destination::of(Kind::scan),                  Destination::of(Kind::showMark),
        Destination::of(Kind::askSomeone),            Destination::of(Kind::yourAsks),
    };
    for (const Destination& d : all) {
        const std::optional<std::string> url = d.url();
        // Has to be an ASSERT: the next line dereferences the optional, which is undefined when it
        // is empty.
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(DeepLink::parse(*url), d) << *url;
    }
}

TEST(DeepLinkTest, LinksOfSpecialDestinations)
{
    EXPECT_EQ(Destination::of(Kind::showMark).url(), "velmora://show");
    EXPECT_EQ(Destination::of(Kind::waitingChange).url(), "velmora://devices/waiting");
    EXPECT_EQ(Destination().url(), std::nullopt);
    // A space cannot stand in a URL, and here no link is made at all; compare "ABC" below,
    // malformed as a locator but legal in a URL.
    EXPECT_EQ(Destination::of(Kind::mark, "has space").url(), std::nullopt);
    // Written unchecked: a malformed payload still makes a link, which the
    // parser then refuses.
    EXPECT_EQ(Destination::of(Kind::mark, "ABC").url(), kSite + "/m/ABC");
}

// Identifiers differing only in capitals or by a trailing space give no shortcut, so the text must
// be passed on unaltered.
TEST(DeepLinkTest, HomeShortcutsMatchTheirIdentifiersExactly)
{
    EXPECT_EQ(homeShortcut("com.corvane.velmora.wallet.asks"), HomeShortcut::asks);
    EXPECT_EQ(destination(HomeShortcut::asks), Destination::of(Kind::yourAsks));
    EXPECT_EQ(homeShortcut("com.corvane.velmora.wallet.ASKS"), std::nullopt);
    EXPECT_EQ(homeShortcut("com.corvane.velmora.wallet.asks "), std::nullopt);
    // For these five shortcuts rawValue and homeShortcut undo each other, and the destination each
    // one opens is accepted by isShortcutDestination.
    for (const HomeShortcut s :
         {HomeShortcut::scan, HomeShortcut::asks, HomeShortcut::inbox, HomeShortcut::show, HomeShortcut::ask}) {
        EXPECT_EQ(homeShortcut(rawValue(s)), s);
        EXPECT_TRUE(destination(s).isShortcutDestination());
    }
    // Being a real destination with a link is not enough: devices has one and still does not count
    // as a shortcut destination.
    EXPECT_FALSE(Destination::of(Kind::devices).isShortcutDestination());
    EXPECT_FALSE(Destination().isShortcutDestination());
}

} // namespace

} } // namespace
