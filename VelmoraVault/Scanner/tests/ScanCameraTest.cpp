/*
 * Checks the camera rules that need no camera: which zoom factors count as wide and tele, when a
 * lens position may be used for reach, the text forms of the enumerations, and the Note stored as
 * camera.json. The zoom and reach tests call pure functions with literal input. The note tests
 * follow one path, from the constructor through encode() and decode() to write(), and start from
 * fullNote(). Decoded notes are compared with the original, so a key renamed on one side only
 * breaks the round trip.
 */
#include "VelmoraVault/Scanner/ScanCamera.h"

#include "VelmoraVault/Support/AtomicFile.h"
#include "VelmoraVault/Support/JsonWriter.h"
#include "tests/support/common/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::ScanCamera;

TEST(ScanCameraTest, ZoomFactorsFromTheConstituents)
{
    using C = Constituent;
    struct Case {
        const char* why;
        std::vector<C> constituents;
        std::vector<double> switchOvers, offered;
        Zoom expected;
    };
    // The wide factor is 1 when wide comes first, otherwise the switch-over just before it: index
    // 1 with switch-overs 2 and 6 gives 2, and a missing switch-over falls back to 1. Tele
    // compares the offered factors with wide in list order, so 4.4 (ratio 2.2) wins over the later
    // 4, while 6 (ratio 3) and 1.79 are refused.
    const Case cases[] = {
        {"wide is the second constituent: the first switch-over", {C::ultraWide, C::wide, C::telephoto}, {2, 6},
         {2, 6}, {2, std::nullopt}},
        {"tele is the first offered factor about twice wide", {C::ultraWide, C::wide, C::telephoto}, {2, 6},
         {2, 4.4, 4, 6}, {2, 4.4}},
        {"4 qualifies only when it is offered", {C::ultraWide, C::wide, C::telephoto}, {2, 6}, {2, 4, 6}, {2, 4}},
        {"a lone wide camera", {C::wide}, {}, {1, 2}, {1, 2}},
        {"no constituents", {}, {}, {1.7}, {1, std::nullopt}},
        {"a switch-over beyond the list", {C::ultraWide, C::wide}, {}, {}, {1, std::nullopt}},
        {"a ratio of 2.2 qualifies, 1.79 does not", {C::wide, C::telephoto}, {}, {1.79, 2.2}, {1, 2.2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Zoom::from(c.constituents, c.switchOvers, c.offered), c.expected);
    }

    const Zoom noTele{2, std::nullopt};
    // Without a tele factor, a tele request falls back to the wide factor.
    EXPECT_EQ(noTele.factor(ScanReach::Lens::tele), 2);
    // The parentheses around the temporary are needed because braces do not shield their comma
    // from the preprocessor, which would split the macro's arguments.
    EXPECT_EQ((Zoom{2, 4}).factor(ScanReach::Lens::tele), 4);
    EXPECT_EQ((Zoom{2, 4}).factor(ScanReach::Lens::wide), 2);
    EXPECT_EQ(noTele.relative(5), 2.5);
    // A wide factor of 0 cannot be divided by, so the zoom comes back unchanged.
    EXPECT_EQ((Zoom{0, std::nullopt}).relative(5), 5);
}

TEST(ScanCameraTest, ReachLensPositionOnlyFromTheWideConstituent)
{
    // An unknown constituent is treated like wide; another known lens discards the position, and a
    // missing position stays missing.
    EXPECT_EQ(reachLensPosition(0.4, Constituent::wide), 0.4);
    EXPECT_EQ(reachLensPosition(0.4, std::nullopt), 0.4);
    EXPECT_EQ(reachLensPosition(0.4, Constituent::telephoto), std::nullopt);
    EXPECT_EQ(reachLensPosition(0.4, Constituent::ultraWide), std::nullopt);
    EXPECT_EQ(reachLensPosition(std::nullopt, Constituent::wide), std::nullopt);
}

TEST(ScanCameraTest, RawValues)
{
    for (const Device d : allDevices) EXPECT_EQ(deviceFromRawValue(rawValue(d)), d);
    EXPECT_EQ(rawValue(Device::dualWide), "dualWide");
    // The whole text has to match; the beginning of "dualWide" is not enough.
    EXPECT_EQ(deviceFromRawValue("dual"), std::nullopt);
    EXPECT_EQ(constituentFromRawValue("telephoto"), Constituent::telephoto);
    EXPECT_EQ(constituentFromRawValue("tele"), std::nullopt);
}

namespace {

// Fills each optional. The relative zoom is not passed in: the constructor derives it as zoom 3
// over wide 2, giving 1.5.
Note fullNote()
{
    return Note("triple", {"ultraWide", "wide", "telephoto"}, "wide", "auto/constrained", {2, 6}, 2, 4, 3, 20, 150,
                0.5, 0.5);
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(ScanCameraTest, NoteIsWrittenWithSortedSnakeCaseKeys)
{
    const Note note = fullNote();
    EXPECT_EQ(note.zoomRelative, 1.5);
    // The exact text is pinned: keys in alphabetical rather than constructor order, whole numbers
    // without a decimal point, slashes escaped, and no newline at the end.
    EXPECT_EQ(note.encode(), "{\n"
                             "  \"active_constituent\": \"wide\",\n"
                             "  \"active_minimum_focus_distance_mm\": 150,\n"
                             "  \"constituents\": [\n"
                             "    \"ultraWide\",\n"
                             "    \"wide\",\n"
                             "    \"telephoto\"\n"
                             "  ],\n"
                             "  \"device_type\": \"triple\",\n"
                             "  \"lens_position\": 0.5,\n"
                             "  \"minimum_focus_distance_mm\": 20,\n"
                             "  \"reach_lens_position\": 0.5,\n"
                             "  \"switch_overs\": [\n"
                             "    2,\n"
                             "    6\n"
                             "  ],\n"
                             "  \"switching_behavior\": \"auto\\/constrained\",\n"
                             "  \"tele_factor\": 4,\n"
                             "  \"wide_factor\": 2,\n"
                             "  \"zoom_factor\": 3,\n"
                             "  \"zoom_relative\": 1.5\n"
                             "}");
    EXPECT_EQ(Note::decode(note.encode()), note);

    // Absent optionals leave their keys out; a zero wide factor gives the zoom as is.
    const Note bare("wide", {"wide"}, std::nullopt, "none", {}, 0, std::nullopt, 2.5, 100, std::nullopt,
                    std::nullopt, std::nullopt);
    EXPECT_EQ(bare.zoomRelative, 2.5);
    const std::string text = bare.encode();
    // Searching for "null" as well makes sure that an absent value is omitted rather than written
    // out as null.
    for (const char* key : {"tele_factor", "active_constituent", "lens_position", "reach_lens_position",
                            "active_minimum_focus_distance_mm", "null"}) {
        EXPECT_EQ(text.find(key), std::string::npos) << key;
    }
    EXPECT_EQ(Note::decode(text), bare);
}

TEST(ScanCameraTest, DecodingRefusesNotesThatDoNotFit)
{
    const char* bad[] = {
        "",
        "[]",
        "{\"device_type\": \"wide\"}",
        // minimum focus distance is an integer
        R"({"device_type":"w","constituents":[],"switching_behavior":"b","switch_overs":[],"wide_factor":1,)"
        R"("zoom_factor":1,"zoom_relative":1,"minimum_focus_distance_mm":1.5})",
        // constituents are texts
        R"({"device_type":"w","constituents":[1],"switching_behavior":"b","switch_overs":[],"wide_factor":1,)"
        R"("zoom_factor":1,"zoom_relative":1,"minimum_focus_distance_mm":1})",
        // nested lists are not a note's
        R"({"device_type":"w","constituents":[["w"]],"switching_behavior":"b","switch_overs":[],"wide_factor":1,)"
        R"("zoom_factor":1,"zoom_relative":1,"minimum_focus_distance_mm":1})",
        // an optional of the wrong type
        R"({"device_type":"w","constituents":[],"switching_behavior":"b","switch_overs":[],"wide_factor":1,)"
        R"("zoom_factor":1,"zoom_relative":1,"minimum_focus_distance_mm":1,"lens_position":"near"})",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Note::decode(text), NoteFailure);
    }
    // Brackets nested 100000 deep must end in the ordinary NoteFailure; a parser recursing once
    // per level without a limit could run out of stack first.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_THROW(Note::decode(deep), NoteFailure);
}

TEST(ScanCameraTest, WriteReplacesTheNoteInTheFolder)
{
    test::TempHome home;
    const auto folder = home.root() / "entry";
    std::filesystem::create_directories(folder);
    const Note first = fullNote();
    first.write(folder);
    Note second = fullNote();
    second.deviceType = "dualWide";
    second.write(folder);
    EXPECT_EQ(Note::decode(readFile(folder / "camera.json")), second);

    // A note that cannot be encoded writes nothing and leaves the earlier one.
    Note broken = second;
    broken.lensPosition = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(broken.write(folder), JsonWriter::NonFiniteNumber);
    EXPECT_EQ(readFile(folder / "camera.json"), second.encode());

    // write() does not create the folder it is given, which is why "entry" was made beforehand.
    EXPECT_THROW(first.write(home.root() / "missing"), AtomicFile::Failure);
}

} } // namespace
