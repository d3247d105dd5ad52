// The bundle: its entries and their order, and the read-me line by line.
#include "VelmoraHome/Artefacts/Bundle.h"
#include "VelmoraHome/Artefacts/MarkArtefacts.h"
#include "EngineMark.h"
#include "tests/support/common/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace { namespace VELMORA_UNITY_ID {

using velmora::Artefact;
using velmora::Bytes;
using velmora::Date;
namespace MarkArtefacts = velmora::MarkArtefacts;

namespace {

// Lowest byte first, and at + 1 must lie inside b. The bytes 50 4b give 0x4b50; le32 puts two such
// halves together, so 50 4b 05 06 give 0x06054b50.
std::uint32_t le16(const Bytes& b, std::size_t at) { return b[at] | std::uint32_t(b[at + 1]) << 8; }
std::uint32_t le32(const Bytes& b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

// The names and data of an archive, read through its central directory.
std::vector<std::pair<std::string, Bytes>> entries(const Bytes& zip)
{
    std::vector<std::pair<std::string, Bytes>> out;
    // The end record is 22 bytes long when the archive has no comment, so it is looked for right
    // at the end. The archive must hold at least that much, as the subtraction is unsigned.
    const std::size_t end = zip.size() - 22;
    // EXPECT rather than ASSERT, which can only stand in a function that returns void; reading
    // goes on after a mismatch.
    EXPECT_EQ(le32(zip, end), 0x06054b50u);
    // The end record holds the start of the central directory at offset 16 and the number of
    // entries at offset 10.
    std::size_t at = le32(zip, end + 16);
    for (std::uint32_t n = 0; n < le16(zip, end + 10); ++n) {
        EXPECT_EQ(le32(zip, at), 0x02014b50u);
        const std::size_t nameLength = le16(zip, at + 28);
        const std::size_t local = le32(zip, at + 42);
        // This is the uncompressed size. Taking that many bytes straight from the archive gives
        // the content only because the entries are stored without compression.
        const std::size_t size = le32(zip, at + 24);
        // The local header has 30 fixed bytes and then the name. Its extra field is not counted,
        // so it has to be empty for the data to start here.
        const std::size_t data = local + 30 + le16(zip, local + 26);
        out.emplace_back(std::string(zip.begin() + at + 46, zip.begin() + at + 46 + nameLength),
                         Bytes(zip.begin() + data, zip.begin() + data + size));
        // Goes from one central header, 46 fixed bytes and a name, to the next; an extra field or
        // comment on an entry would put the next signature check off.
        at += 46 + nameLength;
    }
    return out;
}

// The newline that ends the text adds no empty last line, so an empty string at the end of the
// result means a blank line was written.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// One second before midnight, so a date worked out in a time zone ahead of UTC would come out as
// the 9th and fail the read-me test.
const Date moment{1709942399}; // 2024-03-08 23:59:59 UTC

} // namespace

TEST(BundleTest, Wrapping)
{
    // "one two" is exactly 7 characters and still fits. The prefix goes on continued lines, not on
    // the first.
    EXPECT_EQ(velmora::wrapped("one two three", 7, "> "), "one two\n> three");
    EXPECT_EQ(velmora::wrapped("  a\tb\n\nc  ", 80, ""), "a b c");
    EXPECT_EQ(velmora::wrapped("", 10, "  "), "");
    // A word longer than the width stands alone, uncut.
    EXPECT_EQ(velmora::wrapped("tiny enormousword x", 5, ""), "tiny\nenormousword\nx");
    // Lengths are user-perceived characters, not bytes.
    EXPECT_EQ(velmora::wrapped("\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9", 6, ""), "\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9");
}

TEST(BundleTest, TheArchiveHoldsEveryPieceInOrderUnderOneFolder)
{
    const velmora::ArtefactMark mark = velmora::test::engineMark();
    const auto made = MarkArtefacts::make(mark, "Zebulon Quartermaine", "zq@example.org");
    const auto pack = MarkArtefacts::pack(mark);
    const Bytes zip = MarkArtefacts::bundle(mark, made.items, pack, moment);
    const auto all = entries(zip);
    const std::string d = "velmora-" + mark.locator;
    std::vector<std::string> expected = {d + "/read-me.txt"};
    for (const Artefact& a : made.items) {
        // Cuts the four characters of the .svg ending, so that each format can put on its own.
        const std::string stem = d + "/to-print/" + a.filename.substr(0, a.filename.size() - 4);
        expected.push_back(stem + ".svg");
        expected.push_back(stem + ".png");
        // Print pieces alone get a PDF, so the number of files per piece differs within this
        // folder.
        if (a.kind == Artefact::Kind::print) expected.push_back(stem + ".pdf");
    }
    for (const Artefact& a : pack) {
        const std::string stem = d + "/the-mark/" + a.filename.substr(0, a.filename.size() - 4);
        expected.push_back(stem + ".svg");
        expected.push_back(stem + ".png");
    }
    // The expected names come from the same lists as the archive. Without a fixed total, a piece
    // missing from those lists would be missing on both sides and go unnoticed.
    ASSERT_EQ(expected.size(), 30u);
    std::vector<std::string> names;
    for (const auto& [name, data] : all) names.push_back(name);
    EXPECT_EQ(names, expected);

    const std::string readMe = velmora::textOf(all[0].second);
    EXPECT_EQ(readMe, MarkArtefacts::readMe(mark, made.items, pack, moment));
    // Typed names go only into the drawn pieces.
    EXPECT_EQ(readMe.find("Zebulon"), std::string::npos);
    EXPECT_EQ(readMe.find("zq@"), std::string::npos);
    // Entries 1 to 3 are the first set piece as SVG, PNG and PDF, so that piece has to be a
    // printed one that shows the typed name.
    EXPECT_NE(velmora::textOf(all[1].second).find("Zebulon"), std::string::npos);
    // A PNG starts with the byte 0x89, so the letters of its signature begin at index 1.
    EXPECT_EQ(all[2].second[1], 'P');
    EXPECT_EQ(velmora::textOf(all[3].second).substr(0, 4), "%PDF");
}

TEST(BundleTest, TheReadMe)
{
    const velmora::ArtefactMark mark = velmora::test::engineMark();
    const auto made = MarkArtefacts::make(mark, "", "");
    const auto pack = MarkArtefacts::pack(mark);
    const std::string text = MarkArtefacts::readMe(mark, made.items, pack, moment);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find('\t'), std::string::npos);
    ASSERT_EQ(text.back(), '\n');
    const auto all = lines(text);
    const std::string rule(68, '-');
    const std::string grouped = mark.locator.substr(0, 4) + " " + mark.locator.substr(4, 4) + " " +
                                mark.locator.substr(8, 4) + " " + mark.locator.substr(12, 4);
    const std::vector<std::string> head = {"YOUR MARK, AS FILES", "", "Mark  " + grouped, "Made  2024-03-08", ""};
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 5), head);
    // The sixteenth line is the first rule; an introduction that grows or shrinks by a line moves
    // it.
    EXPECT_EQ(all[15], rule);

    const std::string d = "velmora-" + mark.locator;
    const std::vector<std::string> front = {
        "BUSINESS CARD, FRONT",
        "  to-print/" + d + "-business-card-front.svg  and  .png  and  .pdf",
        "  A standard wallet-size business card, ready for any printer.",
        "  Keep what matters a little inside the edge; the outermost sliver",
        "  is trimmed away in the cut.",
        "  How close: not scannable. It says who, and a machine reads nothing from it.",
        "",
    };
    // The block is found by its heading, so text added before it does no harm. The seven lines
    // from there must match exactly, wrapping included.
    const auto at = std::find(all.begin(), all.end(), front[0]);
    ASSERT_NE(at, all.end());
    EXPECT_EQ(std::vector<std::string>(at, at + 7), front);

    // The back of the business card carries a card that reads, and says how
    // close a phone has to be, as the words printed on it do.
    const std::vector<std::string> back = {
        "BUSINESS CARD, BACK",
        "  to-print/" + d + "-business-card-back.svg  and  .png  and  .pdf",
        "  The side that scans. Leave its blank border alone: that space is",
        "  what lets a trim that wanders a little cost quiet space, not the",
        "  read itself.",
        "  How close: Reads held close, about 12 to 16 cm. Not across a desk.",
        "",
    };
    const auto backAt = std::find(all.begin(), all.end(), back[0]);
    ASSERT_NE(backAt, all.end());
    EXPECT_EQ(std::vector<std::string>(backAt, backAt + 7), back);

    // Every set piece has one block, in catalogue order; the back and the
    // letterheads give their card's reading.
    std::size_t from = 0;
    for (const Artefact& a : made.items) {
        std::string title = a.title;
        // The cast is needed because toupper is undefined for negative values other than EOF,
        // which a signed char can hold.
        for (char& c : title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The newlines on both sides make the title match a whole line. The search starts behind
        // the previous title, so a piece out of catalogue order is not found.
        const auto found = text.find("\n" + title + "\n", from);
        ASSERT_NE(found, std::string::npos) << a.key;
        from = found + 1;
        // Takes the first reading after the title, which is this piece's own as long as its block
        // has one. With none left, find gives npos and substr throws.
        const std::string howClose = text.substr(text.find("  How close: ", found));
        if (a.key.rfind("letterhead", 0) == 0 || a.key == "card-back") {
            ASSERT_TRUE(a.reads.has_value());
            // Searching backwards from position 0 tests for a prefix. Twenty characters are
            // compared, since a longer reading is wrapped and its line break would spoil the
            // match.
            EXPECT_EQ(howClose.rfind("  How close: " + a.reads->plain.substr(0, 20), 0), 0u) << a.key;
        } else {
            EXPECT_EQ(howClose.rfind("  How close: not scannable.", 0), 0u) << a.key;
        }
    }

    const std::vector<std::string> colours = {
        "  phosphor on night        #8FE3D0 on #060807   (phosphor)",
        "  ink on paper             #181818 on #F1F2EE   (night)",
        "  burnt amber on paper     #96590B on #F1F2EE   (amber)",
        "",
        "Clear paper around a scannable card: 15% of its own width and",
        "height, on every side, in the same color as the card sits on.",
        "",
    };
    // The colours and the paper rule close the read-me, so they are counted from the end; the last
    // empty string is a blank final line.
    EXPECT_EQ(std::vector<std::string>(all.end() - 7, all.end()), colours);
    EXPECT_NE(std::find(all.begin(), all.end(),
                        "A scannable card smaller than 26 mm across cannot be read at any"),
              all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), "  the-mark/" + d + "-card-night.svg  and  .png"), all.end());

    // Without a pack there is no section for it.
    const std::string bare = MarkArtefacts::readMe(mark, made.items, {}, moment);
    EXPECT_EQ(bare.find("THE MARK ON ITS OWN"), std::string::npos);
    // Shows that the heading does appear when there is a pack, so the check before it cannot pass
    // merely through a wrong spelling.
    EXPECT_NE(text.find(rule + "\n\nTHE MARK ON ITS OWN\n\n"), std::string::npos);
}

TEST(BundleTest, ALongReadingContinuesUnderItsText)
{
    const velmora::ArtefactMark mark = velmora::test::engineMark();
    Artefact piece;
    piece.title = "Test";
    piece.filename = "velmora-x-test.svg";
    piece.note = "Short.";
    piece.reads = velmora::Reach::Reads{velmora::Reach::Grade::marginal,
                                        "Only reads pressed right up close, and not every time. It wants to be 67 mm "
                                        "across or wider.",
                                        std::nullopt};
    const auto all = lines(MarkArtefacts::readMe(mark, {piece}, {}, moment));
    // Titles are printed in capitals. From there the lines are title, files, note and reading,
    // which puts the reading at index 3.
    const auto at = std::find(all.begin(), all.end(), "TEST");
    ASSERT_NE(at, all.end());
    // 54 characters fit; one more word would make 57.
    EXPECT_EQ(at[3], "  How close: Only reads pressed right up close, and not every time.");
    // 13 spaces are the width of "  How close: ", so the continued line starts under the first
    // word of the reading.
    EXPECT_EQ(at[4], std::string(13, ' ') + "It wants to be 67 mm across or wider.");
    EXPECT_EQ(at[5], "");
}

TEST(BundleTest, WritingTheBundleIntoTheFolder)
{
    // Set up before the folder, whose path lies under the home's cache directory.
    const velmora::test::TempHome home;
    const velmora::ArtefactMark mark = velmora::test::engineMark();
    const velmora::ArtefactFolder folder;
    const velmora::BundleExport bundle{mark, "A name", "", folder};
    const auto file = bundle.writeFile();
    EXPECT_EQ(file, folder.url() / ("velmora-" + mark.locator + ".zip"));
    std::ifstream in(file, std::ios::binary);
    const Bytes written{std::istreambuf_iterator<char>(in), {}};
    // The same 30 entries as with a name and a line typed, so leaving the line empty drops no
    // piece.
    EXPECT_EQ(entries(written).size(), 30u);
    // There is no fixture here to close the folder. Closing removes the archive with it, and the
    // bundle made earlier refuses to write from then on.
    folder.close();
    EXPECT_FALSE(std::filesystem::exists(folder.url()));
    EXPECT_THROW(bundle.writeFile(), velmora::ArtefactFolderClosed);
}

} } // namespace
