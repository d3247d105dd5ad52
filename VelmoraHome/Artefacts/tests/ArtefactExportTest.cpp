// Single files written into the screen's temporary folder, and the folder's
// rules while exports run beside its removal.
#include "VelmoraHome/Artefacts/ArtefactExport.h"
#include "VelmoraHome/Artefacts/MarkArtefacts.h"
#include "EngineMark.h"

#include "VelmoraVault/Support/AtomicFile.h"
#include "tests/support/common/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>

namespace { namespace VELMORA_UNITY_ID {

using velmora::Artefact;
using velmora::ArtefactExport;
using velmora::ArtefactFolder;
using Format = ArtefactExport::Format;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison. The bare braces stand for the end-of-stream iterator.
std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads four bytes, highest first; b must hold at least at + 4 bytes. Each char goes through
// uint8_t, since a signed char of 0x80 or more would widen to a negative number and set the higher
// bits. The bytes 00 00 04 00 give 4 * 256 = 1024.
std::uint32_t be32(const std::string& b, std::size_t at)
{
    return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint8_t(b[at + 3]);
}

class ArtefactExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const velmora::ArtefactMark mark = velmora::test::engineMark();
        locator = mark.locator;
        for (const Artefact& a : velmora::MarkArtefacts::make(mark, "", "").items) byKey[a.key] = a;
        for (const Artefact& a : velmora::MarkArtefacts::pack(mark)) byKey[a.key] = a;
    }
    // Runs before the members are destroyed, so the directory is removed while home still stands.
    void TearDown() override { folder.close(); }

    // Has to stand before folder: members are built in order of declaration, and the folder's path
    // is expected under this home's cache directory.
    velmora::test::TempHome home;
    std::string locator;
    std::map<std::string, Artefact> byKey;
    ArtefactFolder folder;
};

} // namespace

// The folder lies in the person's own folder for files to be handed on,
// never in the shared temporary folder, where a killed run would leave the
// typed name and line until the next boot.
TEST_F(ArtefactExportTest, AFolderIsNamedButNotMade)
{
    EXPECT_EQ(folder.url().parent_path(), home.cacheHome() / "velmora" / "tmp");
    const std::string name = folder.url().filename();
    // An assertion, since substr(19) below throws on a name shorter than the 19-character prefix.
    ASSERT_EQ(name.size(), std::string("velmora-mark-files-").size() + 36);
    EXPECT_EQ(name.rfind("velmora-mark-files-", 0), 0u);
    for (char c : name.substr(19)) EXPECT_TRUE(c == '-' || std::isdigit(c) || (c >= 'A' && c <= 'F')) << name;
    EXPECT_FALSE(fs::exists(folder.url()));
    EXPECT_NE(ArtefactFolder().url(), folder.url());
}

TEST_F(ArtefactExportTest, FilesAreNamedForTheirFormat)
{
    const struct {
        const char* key;
        Format format;
        const char* suffix;
        // Exactly four bytes, as the loop compares the first four of the file. In the PNG case the
        // hex escape ends at 89, because P is no hex digit.
        const char* magic;
    } cases[] = {
        {"avatar", Format::png, "-avatar.png", "\x89PNG"},
        {"avatar", Format::svg, "-avatar.svg", "<svg"},
        {"card-front", Format::pdf, "-business-card-front.pdf", "%PDF"},
        // The screen offers no PDF of the mark alone, but the item still writes one.
        {"card-1400", Format::pdf, "-card.pdf", "%PDF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suffix);
        const ArtefactExport item{byKey.at(c.key), c.format, folder};
        const fs::path file = item.writeFile();
        EXPECT_EQ(file, folder.url() / ("velmora-" + locator + c.suffix));
        EXPECT_EQ(contents(file).substr(0, 4), c.magic);
    }
    // The avatar's picture is its own width, 1024 pixels.
    const std::string avatar = contents(folder.url() / ("velmora-" + locator + "-avatar.png"));
    // In a PNG the width follows the 8-byte signature, the 4-byte chunk length and the 4-byte
    // chunk type, so it starts at byte 16.
    EXPECT_EQ(be32(avatar, 16), 1024u);
}

TEST_F(ArtefactExportTest, ADeletedFolderIsMadeAgainAndAnUndrawableFileIsRefused)
{
    const ArtefactExport item{byKey.at("sticker"), Format::png, folder};
    const fs::path first = item.writeFile();
    // The result tells whether there was a folder to remove: true here, false on the second call.
    // Removing does not close the folder, so the same item can write to the same path again.
    EXPECT_TRUE(folder.remove());
    EXPECT_FALSE(fs::exists(folder.url()));
    EXPECT_FALSE(folder.remove());
    EXPECT_EQ(item.writeFile(), first);
    EXPECT_TRUE(fs::exists(first));

    Artefact broken = byKey.at("sticker");
    broken.size = {0, 0};
    // The sentence is checked as well as the type, which EXPECT_THROW alone would not do. An
    // exception of another type passes the handler and fails the test.
    try {
        ArtefactExport{broken, Format::pdf, folder}.writeFile();
        FAIL() << "an artefact of no size was drawn";
    } catch (const velmora::ArtefactExportFailure& failure) {
        EXPECT_EQ(failure.sentence(), "The file could not be drawn on this device.");
    }
}

TEST_F(ArtefactExportTest, AFailedWriteLeavesNothingHalfWritten)
{
    const ArtefactExport item{byKey.at("card-back"), Format::svg, folder};
    const fs::path file = item.writeFile();
    const std::string before = contents(file);
    {
        // Failure is injected for this block alone. The write before it has to succeed, so that
        // there is an earlier file whose bytes must survive.
        const velmora::AtomicFile::InjectedFailure failure(velmora::AtomicFile::Step::write);
        EXPECT_THROW(item.writeFile(), velmora::AtomicFile::Failure);
    }
    EXPECT_EQ(contents(file), before);
    // One entry is the earlier file; a temporary file left by the failed write would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.url()), fs::directory_iterator()), 1);
}

TEST_F(ArtefactExportTest, SaveCopyWritesTheSameBytesToTheChosenPlace)
{
    const ArtefactExport item{byKey.at("card-front"), Format::svg, folder};
    const fs::path elsewhere = home.root() / "chosen.svg";
    // Nothing was written to the folder before, so the copy found there below comes from this call
    // too.
    item.saveCopy(elsewhere);
    EXPECT_EQ(contents(elsewhere), byKey.at("card-front").svg);
    EXPECT_EQ(contents(folder.url() / item.fileName()), byKey.at("card-front").svg);
    fs::remove(elsewhere);
}

TEST_F(ArtefactExportTest, RemovalWaitsForExportsInFlightAndNoneStartsAfterClosing)
{
    const ArtefactExport item{byKey.at("card-back"), Format::svg, folder};
    item.writeFile();
    // Declared outside the block on purpose: the destructor of a future from std::async waits for
    // its task. Inside, it would run before the lease ends and wait for a close that is itself
    // waiting for the lease.
    std::future<void> closing;
    {
        // An export that is still handing its file over.
        const ArtefactFolder::Lease lease = folder.lease();
        // The task closes a copy, and the original reports closed afterwards, so copies share one
        // state. With a deferred launch wait_for would answer deferred instead of timeout.
        closing = std::async(std::launch::async, [copy = folder] { copy.close(); });
        EXPECT_EQ(closing.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        EXPECT_TRUE(fs::exists(folder.url() / item.fileName()));
    }
    // The lease has ended with the block, so the close can finish; get also passes on anything the
    // task threw.
    closing.get();
    EXPECT_TRUE(folder.closed());
    EXPECT_FALSE(fs::exists(folder.url()));
    EXPECT_THROW(item.writeFile(), velmora::ArtefactFolderClosed);
    EXPECT_FALSE(fs::exists(folder.url()));
}

} } // namespace
