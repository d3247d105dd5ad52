/*
 * Checks the push value types and how the APNs environment is found. Enum words, settings and UTC
 * stamps are tested on their text and JSON forms. For the environment, profile() builds the bytes
 * of a provisioning profile; fromProfile is tested on them directly, and detect on files that
 * write() places inside a temporary app bundle. Unknown words are refused, while an unclear
 * profile falls back to production.
 */
#include "VelmoraVault/Push/PushTypes.h"

#include "VelmoraVault/Forms/RecordValues.h"
#include "tests/support/common/TempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using json = nlohmann::json;

namespace {

// Puts the given XML inside the Entitlements dictionary, so a case states only the keys it is
// about. The prefix is built with an explicit length of 13 because its fourth byte is zero;
// without the length the string would end after three bytes.
std::string profile(const std::string& entitlements)
{
    // The signed envelope around the XML is binary; only the XML is read.
    return std::string("\x30\x82\x01\x00garbage\xff\xfe", 13)
         + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict><key>Name</key><string>Velmora</string>"
           "<key>Entitlements</key><dict>"
         + entitlements + "</dict></dict></plist>\n\x00\x01 trailing signature";
}

// Makes the parent folders first, since opening a file does not create them. Binary mode keeps the
// bytes unchanged, and the temporary stream closes at the end of the statement, so the file is
// complete before detect reads it.
void write(const std::filesystem::path& file, const std::string& bytes)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

} // namespace

// Matching is exact, including case: "Ask" is no kind. pushValue answers an unknown word with an
// empty optional, while reading it from JSON throws, as does JSON of another type such as the
// number 1.
TEST(PushTypes, WordsRoundTripAndUnknownWordsMakeNothing)
{
    for (NoticeKind kind : allNoticeKinds()) {
        EXPECT_EQ(pushValue<NoticeKind>(rawValue(kind)), kind);
        EXPECT_EQ(json(kind).get<NoticeKind>(), kind);
    }
    // The count and the two ends pin the list, so adding a kind or changing the first or last one
    // has to be reflected here.
    EXPECT_EQ(allNoticeKinds().size(), 8u);
    EXPECT_EQ(rawValue(allNoticeKinds().front()), "ask");
    EXPECT_EQ(rawValue(allNoticeKinds().back()), "device_acted");
    EXPECT_EQ(rawValue(PushTokenKind::activityStart), "activity_start");
    EXPECT_EQ(pushValue<APNsEnvironment>("sandbox"), APNsEnvironment::sandbox);
    EXPECT_FALSE(pushValue<NoticeKind>("Ask").has_value());
    EXPECT_FALSE(pushValue<LockScreenDetail>("full").has_value());
    EXPECT_THROW(json("full").get<LockScreenDetail>(), Canonical::DecodingError);
    EXPECT_THROW(json(1).get<PushTokenKind>(), Canonical::DecodingError);
}

// The guarantee belongs to make, which adds changeWaiting and kitChange even to an empty set;
// decoding does not add them.
TEST(PushTypes, SettingsAlwaysHoldTheTwoKindsThatCannotBeLeftOut)
{
    const PushSettings made = PushSettings::make({}, LockScreenDetail::none, false);
    EXPECT_EQ(made.kinds, (std::set<NoticeKind>{NoticeKind::changeWaiting, NoticeKind::kitChange}));

    // fromJSON keeps the kinds as written, so an empty array stays empty and the result differs
    // from what make gives for the same input.
    const PushSettings decoded = PushSettings::fromJSON({{"kinds", json::array()}, {"detail", "none"}, {"liveActivity", false}});
    EXPECT_TRUE(decoded.kinds.empty());
    EXPECT_NE(decoded, made);

    const PushSettings all = PushSettings::make({NoticeKind::ask, NoticeKind::deviceActed}, LockScreenDetail::trace, true);
    // Goes through text rather than a json value, so the round trip also covers what is really
    // written out.
    EXPECT_EQ(PushSettings::fromJSON(json::parse(all.toJSON().dump())), all);
    EXPECT_EQ(all.toJSON()["liveActivity"], true);

    // A missing field makes the whole decode fail instead of taking a default, and one unknown
    // kind does the same instead of being skipped.
    EXPECT_THROW(PushSettings::fromJSON({{"kinds", {"ask"}}, {"detail", "none"}}), Canonical::DecodingError);
    EXPECT_THROW(PushSettings::fromJSON({{"kinds", {"nope"}}, {"detail", "none"}, {"liveActivity", true}}),
                 Canonical::DecodingError);
}

TEST(PushTypes, UTCStampsHaveWholeSecondsAndZ)
{
    // 2026-01-02T03:04:05Z, with and without a fraction of a second.
    EXPECT_EQ(iso8601UTC(Date{1767323045}), "2026-01-02T03:04:05Z");
    // The fraction is cut off, not rounded: 45.999 at the end of the number still gives second 05,
    // where rounding would give 06.
    EXPECT_EQ(iso8601UTC(Date{1767323045.999}), "2026-01-02T03:04:05Z");
}

// Sandbox needs the exact text "development"; anything missing, different or malformed means
// production.
TEST(APNsEnvironment, AProfileNamesSandboxOnlyForDevelopment)
{
    struct Case {
        const char* name;
        std::string bytes;
        APNsEnvironment expected;
    };
    // The long key counts only when the short one is absent, so a short "production" beats a long
    // "development". The XML needs both its start and its closing plist tag to be found. The
    // broken case has both, but its tags do not match, so it fails in parsing instead.
    const Case cases[] = {
        {"development", profile("<key>aps-environment</key><string>development</string>"), APNsEnvironment::sandbox},
        {"only the long key",
         profile("<key>com.apple.developer.aps-environment</key><string>development</string>"),
         APNsEnvironment::sandbox},
        {"the short key decides",
         profile("<key>aps-environment</key><string>production</string>"
                 "<key>com.apple.developer.aps-environment</key><string>development</string>"),
         APNsEnvironment::production},
        {"production", profile("<key>aps-environment</key><string>production</string>"), APNsEnvironment::production},
        {"other text", profile("<key>aps-environment</key><string>Development</string>"), APNsEnvironment::production},
        {"not text", profile("<key>aps-environment</key><true/>"), APNsEnvironment::production},
        {"no key", profile(""), APNsEnvironment::production},
        {"no closing plist", "<?xml version=\"1.0\"?><plist><dict>", APNsEnvironment::production},
        {"no xml", "</plist>", APNsEnvironment::production},
        {"broken xml", "<?xml version=\"1.0\"?><plist><dict><key>Entitlements</key></plist>",
         APNsEnvironment::production},
        {"empty", "", APNsEnvironment::production},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(APNs::fromProfile(bytesOf(c.bytes)), c.expected);
    }
}

// The candidate under Resources is tried before the one directly in Contents. The files are added
// in reverse order, so each check shows what one more candidate changes.
TEST(APNsEnvironment, TheFirstReadableProfileOfTheBundleDecides)
{
    test::TempHome home;
    const auto bundle = home.root() / "Velmora.app";
    // Nothing exists at the bundle path yet, so this is the answer when no profile is found.
    EXPECT_EQ(APNs::detect(bundle), APNsEnvironment::production);

    const auto second = bundle / "Contents" / "embedded.provisionprofile";
    write(second, profile("<key>aps-environment</key><string>development</string>"));
    EXPECT_EQ(APNs::detect(bundle), APNsEnvironment::sandbox);

    // A first candidate that cannot be read passes the turn on...
    const auto first = bundle / "Contents" / "Resources" / "embedded.mobileprovision";
    // A directory under the profile's name is there but cannot be read as a file.
    std::filesystem::create_directories(first);
    EXPECT_EQ(APNs::detect(bundle), APNsEnvironment::sandbox);
    // ...but one that reads is final, even when it says production.
    std::filesystem::remove(first);
    // The directory had to be removed first, because a file cannot be opened for writing at its
    // path. The second profile still says development, so production can only come from this one.
    write(first, profile("<key>aps-environment</key><string>production</string>"));
    EXPECT_EQ(APNs::detect(bundle), APNsEnvironment::production);
}

} } // namespace
