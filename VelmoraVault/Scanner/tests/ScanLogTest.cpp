/*
 * Checks the scan log on a real file system under a temporary home. Each write() makes one folder
 * named after the read's UTC time, puts the grey images in it as PNG files, adds scan.json, and
 * prunes old folders; entries(), usage() and clear() then work on what lies on disk. The tests
 * pass fixed times through at(), so folder names and their order can be foretold. The shared
 * helpers build a filled entry, a nearly empty one, and grey images with a known pattern. Later
 * tests cover refused images, plain files and links lying in the log folder.
 */
#include "VelmoraVault/Scanner/ScanLog.h"

#include "VelmoraVault/Support/JsonWriter.h"
#include "tests/support/common/TempHome.h"

#include <gtest/gtest.h>
#include <png.h>

#include <fstream>
#include <limits>
#include <sstream>

#include <sys/stat.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
namespace fs = std::filesystem;

namespace {

// 2023-11-14T22:13:20.123Z
constexpr std::int64_t readMillis = 1700000000123;
// The folder name for readMillis, milliseconds included. Its fixed width makes the text order of
// such stamps the order in time.
const std::string stamp = "20231114-221320-123";

Date at(std::int64_t millis) { return Date::fromMillis(millis); }

// Since 37 is odd, the first 256 values are all different (pixel 7, for instance, is 259 - 256 =
// 3), so shifted or exchanged pixels do not go unnoticed in the small images used here.
ScanLog::Gray gray(std::int64_t width, std::int64_t height)
{
    ScanLog::Gray g{width, height, {}};
    for (std::int64_t i = 0; i < width * height; ++i) g.pixels.push_back(static_cast<std::uint8_t>(i * 37 % 256));
    return g;
}

// The file names in the preview and still parts are left empty on purpose: write() fills them in.
// The few other empty optionals show in the JSON test as keys that are not there.
ScanLog::Entry fullEntry()
{
    return ScanLog::Entry(
        "2026-12-12 08:45:06 +0000", "auto", "Velmora 1.0 (12)", "Mac", "Debian 12",
        ScanLog::Camera{"wide", 1, 1.0, std::nullopt, {1920, 1080, 30}, 0.5, false, 100.0, 16.5, -0.5}, "portrait",
        std::vector<double>{0.0, -1.0, 0.25}, 1,
        ScanLog::Preview{1280, 720, std::vector<double>{0.25, 0.5, 0.125, 0.0625}, 40, "holdStill", 0.4, 480.0,
                         std::nullopt},
        ScanLog::Still{1920, 1080, 1080, 1920, std::vector<std::int64_t>{0, 0, 1080, 1920}, ""},
        ScanLog::Result{0, 5, "0123456789abcdef", 930, 2, 1, 3, 211, false, {10, 20, 300, 400}, true, false},
        ScanLog::Timing{35, 4, 211}, ScanLog::Focus{0.5, false, 300, std::nullopt, 1, -1.0, 0.015});
}

// The still is recorded as 4 × 3 although many tests pass images of another size with it; write()
// does not compare the two.
ScanLog::Entry bareEntry()
{
    ScanLog::Entry e;
    e.wall = "w";
    e.still = ScanLog::Still{4, 3, 4, 3, std::nullopt, ""};
    return e;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Keeps the order of the paths, so the tests can check sorting and not just membership.
std::vector<std::string> names(const std::vector<fs::path>& paths)
{
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.filename().string());
    return out;
}

} // namespace

TEST(ScanLogTest, FirstWriteMakesTheDefaultFolderAndAStampedEntry)
{
    test::TempHome home;
    const ScanLog log;
    EXPECT_EQ(log.directory(), home.dataHome() / "velmora" / "scan-log");
    // Constructing the log only works out the path. The folder comes into being with the first
    // write.
    ASSERT_FALSE(fs::exists(log.directory()));

    const fs::path folder = log.write(bareEntry(), gray(4, 3), std::nullopt, at(readMillis));
    EXPECT_EQ(folder, log.directory() / stamp);
    EXPECT_TRUE(fs::exists(folder / "still.png"));
    EXPECT_TRUE(fs::exists(folder / "scan.json"));
    // Without a preview image there is no preview file, and the preview
    // record keeps the file name the caller left (none).
    EXPECT_FALSE(fs::exists(folder / "preview.png"));
    const std::string json = readFile(folder / "scan.json");
    EXPECT_EQ(json.find("\"file\": \"preview.png\""), std::string::npos);
    EXPECT_NE(json.find("\"file\": \"still.png\""), std::string::npos);
}

TEST(ScanLogTest, OpeningTheLogClosesAFolderLeftOpenBeforeAnythingIsWritten)
{
    test::TempHome home;
    const fs::path folder = home.dataHome() / "velmora" / "scan-log";
    fs::create_directories(folder);
    // The mode given when a folder is created is narrowed by the process's umask, so chmod is
    // needed to be sure that the folder starts out open to everyone.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    const ScanLog log;
    EXPECT_TRUE(log.entries().empty());
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions: the owner has full access,
    // group and others none.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(ScanLogTest, WritesOfOneMillisecondGetNumberedSuffixesInOrder)
{
    test::TempHome home;
    const ScanLog log(home.root() / "log");
    std::vector<std::string> written;
    // Eleven writes are needed to reach suffixes of two digits, where plain text order and writing
    // order part ways.
    for (int i = 0; i < 11; ++i) {
        written.push_back(log.write(bareEntry(), gray(2, 2), std::nullopt, at(readMillis)).filename().string());
    }
    // The first folder carries no number, so the second is "-2" and the eleventh "-11".
    EXPECT_EQ(written[0], stamp);
    EXPECT_EQ(written[1], stamp + "-2");
    EXPECT_EQ(written[2], stamp + "-3");
    EXPECT_EQ(written[10], stamp + "-11");
    // Oldest first: "-10" and "-11" come after "-9", not before "-2".
    EXPECT_EQ(names(log.entries()), written);

    // A later millisecond still sorts after every suffix of an earlier one.
    log.write(bareEntry(), gray(2, 2), std::nullopt, at(readMillis + 1));
    EXPECT_EQ(names(log.entries()).back(), "20231114-221320-124");
}

TEST(ScanLogTest, PruningKeepsThirtyAndRemovesTheOldest)
{
    test::TempHome home;
    const ScanLog log(home.root() / "log");
    // Thirty reads one second apart fill the log exactly to its limit, so nothing is pruned yet.
    for (int i = 0; i < 30; ++i) log.write(bareEntry(), gray(1, 1), std::nullopt, at(readMillis + 1000 * i));
    ASSERT_EQ(log.entries().size(), 30u);

    // The thirty-first write prunes by itself; no call to prune() is needed.
    log.write(bareEntry(), gray(1, 1), std::nullopt, at(readMillis + 1000 * 30));
    const auto after = names(log.entries());
    ASSERT_EQ(after.size(), 30u);
    EXPECT_EQ(after.front(), "20231114-221321-123"); // the first read is gone
    EXPECT_EQ(after.back(), "20231114-221350-123");

    // A clock set back: the new read has the smallest name, yet it is the one
    // kept; the oldest of the others goes instead.
    const fs::path early = log.write(bareEntry(), gray(1, 1), std::nullopt, at(readMillis - 60000));
    EXPECT_TRUE(fs::exists(early / "scan.json"));
    const auto kept = names(log.entries());
    ASSERT_EQ(kept.size(), 30u);
    EXPECT_EQ(kept.front(), early.filename().string());
    // The write with the early clock removed the entry of 22:13:21, the oldest apart from itself,
    // so 22:13:22 follows the new read.
    EXPECT_EQ(kept[1], "20231114-221322-123");
}

TEST(ScanLogTest, PruningTakesSuffixesOfOneMillisecondInWritingOrder)
{
    test::TempHome home;
    const ScanLog log(home.root() / "log");
    // 11 + 21 = 32 writes, so two of them prune: the 31st removes the bare stamp and the 32nd
    // removes "-2". In plain text order "-10" would have gone in its place.
    for (int i = 0; i < 11; ++i) log.write(bareEntry(), gray(1, 1), std::nullopt, at(readMillis));
    for (int i = 1; i <= 21; ++i) log.write(bareEntry(), gray(1, 1), std::nullopt, at(readMillis + 1000 * i));
    // 32 reads: the two oldest are the bare stamp and "-2"; "-10" is newer.
    const auto kept = names(log.entries());
    ASSERT_EQ(kept.size(), 30u);
    EXPECT_EQ(kept.front(), stamp + "-3");
    EXPECT_TRUE(fs::exists(log.directory() / (stamp + "-10")));
    EXPECT_FALSE(fs::exists(log.directory() / (stamp + "-2")));
}

TEST(ScanLogTest, ScanJsonIsPrettySortedAndEscaped)
{
    test::TempHome home;
    const ScanLog log(home.root() / "log");
    const fs::path folder = log.write(fullEntry(), gray(3, 2), gray(2, 2), at(readMillis));
    EXPECT_TRUE(fs::exists(folder / "preview.png"));
    // The whole file is compared, so key order at every level, indentation, whole numbers without
    // a decimal point and the missing final newline are all fixed here. The file names and the
    // schema come from the log and not from fullEntry(). The delimiter "json" is necessary: the
    // app text contains a closing parenthesis followed by a quote, which would end a plain raw
    // string.
    EXPECT_EQ(readFile(folder / "scan.json"), R"json({
  "app": "Velmora 1.0 (12)",
  "camera": {
    "adjusting_focus": false,
    "device_type": "wide",
    "exposure_bias": -0.5,
    "exposure_ms": 16.5,
    "format": [
      1920,
      1080,
      30
    ],
    "iso": 100,
    "lens": 1,
    "lens_position": 0.5,
    "zoom_factor": 1
  },
  "device": "Mac",
  "focus": {
    "adjusting_focus": false,
    "burst": 1,
    "clipped": 0.015,
    "exposure_bias": -1,
    "lens_position": 0.5,
    "settled_ms": 300
  },
  "gravity": [
    0,
    -1,
    0.25
  ],
  "holding": "portrait",
  "millis": {
    "search": 211,
    "shutter_to_still": 35,
    "turn": 4
  },
  "preview": {
    "box": [
      0.25,
      0.5,
      0.125,
      0.0625
    ],
    "box_age_ms": 40,
    "card_pixels": 480,
    "file": "preview.png",
    "height": 720,
    "span": 0.4,
    "width": 1280,
    "word": "holdStill"
  },
  "result": {
    "attempt_crop": [
      10,
      20,
      300,
      400
    ],
    "attempts_planned": 3,
    "attempts_run": 1,
    "confidence_milli": 930,
    "erasures": 2,
    "inverted": false,
    "locator": "0123456789abcdef",
    "millis": 211,
    "rot90": true,
    "stage_reached": 5,
    "status": 0,
    "timed_out": false
  },
  "schema": "velmora-scan-log\/v1",
  "still": {
    "crop": [
      0,
      0,
      1080,
      1920
    ],
    "file": "still.png",
    "height": 1080,
    "turned_height": 1920,
    "turned_width": 1080,
    "width": 1920
  },
  "system": "Debian 12",
  "trigger": "auto",
  "turns": 1,
  "wall": "2026-12-12 08:45:06 +0000"
})json");
}

TEST(ScanLogTest, AbsentOptionalsLeaveTheirKeysOut)
{
    ScanLog::Entry e = fullEntry();
    e.focus.reset();
    e.gravity.reset();
    e.camera.iso.reset();
    e.result.locator.reset();
    e.preview.box.reset();
    const std::string json = ScanLog::encode(e);
    // The keys are searched for with both quotes, because "box_age_ms" stays in the text and must
    // not be taken for "box".
    for (const char* key : {"\"focus\"", "\"gravity\"", "\"iso\"", "\"locator\"", "\"box\"", "null"}) {
        EXPECT_EQ(json.find(key), std::string::npos) << key;
    }
    // The top-level keys, in order.
    std::vector<std::string> top;
    std::istringstream lines(json);
    for (std::string line; std::getline(lines, line);) {
        // Only top-level keys are indented by exactly two spaces before the quote; deeper lines
        // have a further space there. The key is the text from position 3 up to the next quote.
        if (line.rfind("  \"", 0) == 0) top.push_back(line.substr(3, line.find('"', 3) - 3));
    }
    EXPECT_EQ(top, (std::vector<std::string>{"app", "camera", "device", "holding", "millis", "preview", "result",
                                             "schema", "still", "system", "trigger", "turns", "wall"}));
    EXPECT_EQ(ScanLog::Entry().schema, "velmora-scan-log/v1");
}

TEST(ScanLogTest, ANonFiniteNumberFailsTheWriteBeforeTheDescription)
{
    test::TempHome home;
    const ScanLog log(home.root() / "log");
    ScanLog::Entry e = fullEntry();
    // JSON has no way to write infinity, so encoding this entry has to throw.
    e.preview.span = std::numeric_limits<double>::infinity();
    EXPECT_THROW(log.write(e, gray(2, 2), std::nullopt, at(readMillis)), JsonWriter::NonFiniteNumber);
    const fs::path folder = log.directory() / stamp;
    // The images are written before the description is encoded, so a folder without scan.json is
    // what a write that failed at that step leaves behind.
    EXPECT_TRUE(fs::exists(folder / "still.png"));
    EXPECT_FALSE(fs::exists(folder / "scan.json"));
    // The incomplete folder still counts as an entry.
    EXPECT_EQ(log.entries().size(), 1u);
}

namespace {

// The colour type starts at -1 because grey is 0 in PNG: a file that could not be read must not
// pass as a grey one.
struct ReadPng {
    int bitDepth = 0;
    int colourType = -1;
    ScanLog::Gray image;
};

// Takes the bit depth and colour type straight from the header bytes, since libpng's simplified
// reader converts to the requested format and would hide how the file was stored. A file that
// cannot be read gives the defaults or an image without pixels, so the caller's comparison fails.
ReadPng readPng(const fs::path& path)
{
    const std::string bytes = readFile(path);
    ReadPng out;
    // Offsets 24 and 25 are read below: 8 bytes of signature, 4 of length, 4 of type, then width
    // and height with 4 each. Hence at least 26 bytes.
    if (bytes.size() < 26) return out;
    // IHDR follows the 8-byte signature, its length and its type.
    out.bitDepth = static_cast<unsigned char>(bytes[24]);
    out.colourType = static_cast<unsigned char>(bytes[25]);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return out;
    image.format = PNG_FORMAT_GRAY;
    out.image.width = image.width;
    out.image.height = image.height;
    out.image.pixels.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means packed rows, matching the layout of Gray. Pixels left half decoded
    // by a failure are thrown away.
    if (!png_image_finish_read(&image, nullptr, out.image.pixels.data(), 0, nullptr)) out.image.pixels.clear();
    return out;
}

} // namespace

TEST(ScanLogTest, StillIsAnEightBitGreyPngOfExactlyTheGivenPixels)
{
    test::TempHome home;
    const ScanLog log(home.root() / "log");
    // The two images differ in size and neither is square, so exchanged files or exchanged width
    // and height are noticed.
    const ScanLog::Gray still = gray(7, 5);
    const ScanLog::Gray preview = gray(3, 9);
    const fs::path folder = log.write(bareEntry(), still, preview, at(readMillis));
    for (const auto& [file, expected] : {std::pair{"still.png", still}, std::pair{"preview.png", preview}}) {
        SCOPED_TRACE(file);
        const ReadPng png = readPng(folder / file);
        EXPECT_EQ(png.bitDepth, 8);
        EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_GRAY);
        EXPECT_EQ(png.image, expected);
    }
}

TEST(ScanLogTest, GreyImagesThatCannotBecomePngFailWithEncode)
{
    // The pixel count must equal width × height, but the product alone is not enough: -1 × -1 is 1
    // and matches the single byte, and the largest 64-bit width times 2 overflows. A width of 2^31
    // is one more than PNG can store.
    const ScanLog::Gray cases[] = {
        {2, 2, {1, 2, 3}},
        {2, 2, {1, 2, 3, 4, 5}},
        {0, 0, {}},
        {-1, -1, {1}},
        {std::numeric_limits<std::int64_t>::max(), 2, {1, 2}},
        {std::int64_t{1} << 31, 1, {}},
    };
    for (const auto& g : cases) {
        SCOPED_TRACE(::testing::Message() << g.width << " x " << g.height);
        try {
            ScanLog::png(g);
            // Reached only if png() did not throw. The try block is used instead of EXPECT_THROW
            // because the error's code has to be checked too.
            ADD_FAILURE() << "encoded";
        } catch (const ScanLog::ScanLogError& error) {
            EXPECT_EQ(error.code(), ScanLog::ScanLogError::encode);
        }
    }

    test::TempHome home;
    const ScanLog log(home.root() / "log");
    EXPECT_THROW(log.write(bareEntry(), {2, 2, {1}}, std::nullopt, at(readMillis)), ScanLog::ScanLogError);
    // Encoding fails before the file is made, so no empty or partial still.png is left.
    EXPECT_FALSE(fs::exists(log.directory() / stamp / "still.png"));
}

TEST(ScanLogTest, GreyFromFourBytePixels)
{
    // Two rows of two pixels, rows padded to 12 bytes.
    const std::vector<std::uint8_t> px = {255, 255, 255, 9, 1, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE,
                                          0,   1,   0,   0, 10, 20, 30, 40, 0xEE, 0xEE, 0xEE, 0xEE};
    // The fourth byte of a pixel has no weight, and neither has the padding: the 40 in the last
    // pixel does not enter its sum.
    const auto g = ScanLog::Gray::fromPixels(px.data(), px.size(), 2, 2, 12);
    ASSERT_TRUE(g);
    // 255; 299/1000 rounds to 0; 587/1000 rounds to 1; (2990 + 11740 + 3420 + 500) / 1000 = 18.
    EXPECT_EQ(*g, (ScanLog::Gray{2, 2, {255, 0, 1, 18}}));

    struct Case {
        const char* why;
        std::size_t bytes;
        std::int64_t width, height, bytesPerRow;
    };
    // Two pixels need 8 bytes a row, so 7 is refused. All rows must be present in full, padding
    // included: the last pixel ends at byte 20, yet 23 of the 24 bytes are not accepted.
    const Case refused[] = {
        {"width 0", px.size(), 0, 2, 12},
        {"height 0", px.size(), 2, 0, 12},
        {"a row of 4 × width − 1 bytes", px.size(), 2, 2, 7},
        {"a buffer one byte short", px.size() - 1, 2, 2, 12},
        {"sizes whose byte count overflows", px.size(), std::numeric_limits<std::int64_t>::max() / 2, 2,
         std::numeric_limits<std::int64_t>::max()},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(ScanLog::Gray::fromPixels(px.data(), c.bytes, c.width, c.height, c.bytesPerRow));
    }
}

TEST(ScanLogTest, PlainFilesAreNeverCountedPrunedOrCleared)
{
    test::TempHome home;
    const ScanLog log(home.root() / "log");
    // Nothing has been written, so the log folder does not exist yet; reading, clearing and
    // pruning must treat that as an empty log.
    EXPECT_EQ(log.usage(), (ScanLog::Usage{0, 0}));
    EXPECT_TRUE(log.entries().empty());
    EXPECT_NO_THROW(log.clear());
    EXPECT_NO_THROW(log.prune());

    const fs::path first = log.write(bareEntry(), gray(4, 3), std::nullopt, at(readMillis));
    fs::create_directories(log.directory() / "other" / "inner");
    std::ofstream(log.directory() / "other" / "notes.txt") << "12345";
    std::ofstream(log.directory() / "other" / "inner" / "deep.txt") << "not counted";
    std::ofstream(log.directory() / "zz-plain-file") << "plain";
    std::ofstream(log.directory() / ".hidden-file") << "plain";

    // A folder counts as an entry whatever its name; digits sort before letters, which puts
    // "other" last. Plain files are left out, hidden or not.
    EXPECT_EQ(names(log.entries()), (std::vector<std::string>{stamp, "other"}));
    const auto entryBytes = static_cast<std::int64_t>(fs::file_size(first / "still.png") +
                                                      fs::file_size(first / "scan.json"));
    // Only files lying directly in an entry are added up: the two files of the read and the 5
    // bytes of notes.txt, but not deep.txt one level further down.
    EXPECT_EQ(log.usage(), (ScanLog::Usage{2, entryBytes + 5}));

    // 30 more reads: pruning removes the oldest folders, never the plain files.
    for (int i = 1; i <= 30; ++i) log.write(bareEntry(), gray(1, 1), std::nullopt, at(readMillis + 1000 * i));
    EXPECT_EQ(log.entries().size(), 30u);
    EXPECT_TRUE(fs::exists(log.directory() / "zz-plain-file"));

    // Removes the entry folders, "other" among them, but not the log folder or the plain files in
    // it.
    log.clear();
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(log.usage(), (ScanLog::Usage{0, 0}));
    EXPECT_TRUE(fs::exists(log.directory() / "zz-plain-file"));
    EXPECT_TRUE(fs::exists(log.directory() / ".hidden-file"));
}

TEST(ScanLogTest, FailuresLinksAndNamesInTheWay)
{
    test::TempHome home;
    // The log folder's place is taken by a file.
    std::ofstream(home.root() / "taken") << "x";
    // Opening a log on a path taken by a file does not throw; the failure comes with the first
    // write, while listing just finds nothing.
    const ScanLog blocked(home.root() / "taken");
    EXPECT_THROW(blocked.write(bareEntry(), gray(1, 1), std::nullopt, at(readMillis)), ScanLog::Failure);
    EXPECT_TRUE(blocked.entries().empty());

    // A link in the log folder is no entry, even when it leads to a folder.
    const ScanLog log(home.root() / "log");
    log.write(bareEntry(), gray(1, 1), std::nullopt, at(readMillis));
    fs::create_directories(home.root() / "elsewhere");
    std::ofstream(home.root() / "elsewhere" / "keep.txt") << "keep";
    // If clear() followed this link, it would delete files outside the log; keep.txt is there to
    // show that it does not.
    fs::create_directory_symlink(home.root() / "elsewhere", log.directory() / "linked");
    EXPECT_EQ(names(log.entries()), (std::vector<std::string>{stamp}));
    log.clear();
    EXPECT_TRUE(fs::exists(home.root() / "elsewhere" / "keep.txt"));

    // An item of the stamp's name that is not a folder is skipped when naming.
    std::ofstream(log.directory() / stamp) << "in the way";
    // clear() has removed the earlier folder, so the bare stamp is taken by the plain file alone,
    // and the numbering moves on to "-2" without overwriting it.
    EXPECT_EQ(log.write(bareEntry(), gray(1, 1), std::nullopt, at(readMillis)).filename(), stamp + "-2");
}

} } // namespace
