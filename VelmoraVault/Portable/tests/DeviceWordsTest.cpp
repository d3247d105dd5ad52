/*
 * Pins the text forms of the device enums: public labels parsed back to a platform, the words
 * shown to people, and the wire text used in JSON. These forms are not interchangeable: "Mac" is a
 * label and a display name, while the wire takes "mac" and nothing else. Plain parsing answers
 * unknown text with nullopt, whereas reading it from JSON throws DataCorrupted.
 */
#include "VelmoraVault/Portable/DeviceWords.h"
#include "VelmoraVault/Roster/DataCorrupted.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::DeviceWords;

TEST(DeviceWordsTest, PlatformsFromPublicLabels)
{
    // A label is a platform name, optionally followed by one blank and one digit. "Mac 2" is cut
    // to "Mac" and matches; "Mac 10" and "Mac2" lack that ending, and "Mac 1" is refused although
    // it has it.
    const struct {
        const char* label;
        std::optional<Platform> platform;
    } cases[] = {
        {"Mac 2", Platform::mac},
        {"Mac", Platform::mac},
        {"Apple Watch 9", Platform::watch},
        {"Recovery kit", Platform::kit},
        {"iPhone", Platform::iphone},
        {"Browser 3", Platform::browser},
        {"Mac 10", std::nullopt},
        {"Mac 1", std::nullopt},
        {"Mac2", std::nullopt},
        {"mac", std::nullopt},
        {"Mac 2 ", std::nullopt},
        // Only the final blank and digit go, leaving "iPhone 3".
        {"iPhone 3 2", std::nullopt},
        {"", std::nullopt},
        {" 2", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(platformFromLabel(c.label), c.platform);
    }
}

TEST(DeviceWordsTest, DisplayWordsOfEveryPlatform)
{
    const struct {
        Platform platform;
        const char *name, *aName, *thisName;
    } cases[] = {
        {Platform::iphone, "iPhone", "an iPhone", "this iPhone"},
        {Platform::ipad, "iPad", "an iPad", "this iPad"},
        {Platform::mac, "Mac", "a Mac", "this Mac"},
        {Platform::watch, "Apple Watch", "an Apple Watch", "this watch"},
        {Platform::browser, "Browser", "a web browser", "this browser"},
        {Platform::processor, "Processor", "a processor", "this Processor"},
        {Platform::kit, "Recovery kit", "a recovery kit", "this Recovery kit"},
    };
    // ASSERT rather than EXPECT, because the loop indexes allPlatforms() by the table's size and
    // would read past the end of a shorter list. A new platform needs a row here, at the same
    // position.
    ASSERT_EQ(allPlatforms().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(allPlatforms()[i], c.platform);
        EXPECT_EQ(name(c.platform), c.name);
        EXPECT_EQ(aName(c.platform), c.aName);
        EXPECT_EQ(thisName(c.platform), c.thisName);
    }
}

TEST(DeviceWordsTest, WireTextsRoundTripExactly)
{
    for (const Platform p : allPlatforms()) EXPECT_EQ(platformFrom(text(p)), p);
    for (const Presence p : allPresences()) EXPECT_EQ(presenceFrom(text(p)), p);
    for (const Path p : allPaths()) EXPECT_EQ(pathFrom(text(p)), p);
    for (const Custody c : allCustodies()) EXPECT_EQ(custodyFrom(text(c)), c);
    // The round trips would still pass if both directions changed a spelling together, so literals
    // hold the stored text in place.
    EXPECT_EQ(text(Platform::kit), "kit");
    EXPECT_EQ(text(Presence::biometryCurrentSet), "biometry_current_set");
    EXPECT_EQ(text(Path::kitMade), "kit_made");
    EXPECT_EQ(text(Custody::appleAttestedDevelopment), "apple_attested_development");
    EXPECT_EQ(kindFrom("recovery"), Kind::recovery);
    EXPECT_EQ(kindFrom("Recovery"), std::nullopt);
    EXPECT_EQ(platformFrom("Mac"), std::nullopt);
    EXPECT_EQ(custodyFrom("not_stated "), std::nullopt);
}

TEST(DeviceWordsTest, JsonReadsOnlyTheWireText)
{
    EXPECT_EQ(nlohmann::json("mac").get<Platform>(), Platform::mac);
    EXPECT_EQ(nlohmann::json("kit").get<Platform>(), Platform::kit);
    EXPECT_THROW(nlohmann::json("Mac").get<Platform>(), DataCorrupted);
    // A value of the wrong type must also end in DataCorrupted, not in the JSON library's own type
    // error.
    EXPECT_THROW(nlohmann::json(2).get<Platform>(), DataCorrupted);
    EXPECT_THROW(nlohmann::json("Recovery").get<Kind>(), DataCorrupted);
    EXPECT_EQ(nlohmann::json(Presence::watchWrist), nlohmann::json("watch_wrist"));
    EXPECT_EQ(nlohmann::json(Custody::recoveryKit).get<Custody>(), Custody::recoveryKit);
    EXPECT_EQ(nlohmann::json(Path::pairedWatch).dump(), "\"paired_watch\"");
}

} } // namespace
