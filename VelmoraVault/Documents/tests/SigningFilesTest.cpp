/*
 * Tests reading a PDF into a draft for signing and writing a signed document's record file. The
 * tests work on real files under a TempHome of their own: save() puts the bytes on disk, and
 * readDraft() either returns a draft or throws. refusalOf() turns that exception into its
 * sentence, so refusals are compared by their exact wording.
 */
#include "VelmoraVault/Documents/SigningFiles.h"

#include "VelmoraVault/Documents/SignedDocument.h"
#include "tests/support/common/TempHome.h"
#include "tests/support/paper/Paper.h"

#include <gtest/gtest.h>

#include <fstream>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

std::filesystem::path save(const test::TempHome& home, const std::string& name, const Bytes& bytes)
{
    const auto file = home.root() / name;
    // The stream is a temporary, closed at the end of this statement, so the bytes are written out
    // before the path is returned and read. Empty bytes still create a file, which the "empty.pdf"
    // case needs.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return file;
}

std::string refusalOf(const std::filesystem::path& file)
{
    // A file that is accepted gives "read", which equals none of the expected sentences, so a
    // missing refusal fails the comparison.
    try {
        readDraft(file);
    } catch (const std::exception& failure) {
        return readingRefusal(failure);
    }
    return "read";
}

TEST(SigningFilesTest, ReadsTheDraftWithAUsableTitleAndTheExactBytes)
{
    test::TempHome home;
    const Bytes named = paper::rawPdf({paper::linesPage({"Rental agreement", "The tenant pays"})}, "Lease 2026");
    const ReadDraft read = readDraft(save(home, "a.pdf", named));
    EXPECT_EQ(read.pdf, named);
    EXPECT_EQ(read.draft.title, "Lease 2026");
    EXPECT_EQ(read.draft.pages, 1);
    // A file-name title gives way to the first line.
    const Bytes fileNamed = paper::rawPdf({paper::linesPage({"Rental agreement", "The tenant pays"})}, "scan.pdf");
    EXPECT_EQ(readDraft(save(home, "b.pdf", fileNamed)).draft.title, "Rental agreement");
}

TEST(SigningFilesTest, FilesThatCannotBeSignedAreRefusedWithTheirSentence)
{
    test::TempHome home;
    const std::string unreadable = "This file could not be opened as a PDF.";
    EXPECT_EQ(refusalOf(home.root() / "missing.pdf"), unreadable);
    EXPECT_EQ(refusalOf(save(home, "text.pdf", Bytes{'h', 'e', 'l', 'l', 'o'})), unreadable);
    EXPECT_EQ(refusalOf(save(home, "empty.pdf", Bytes{})), unreadable);
    EXPECT_EQ(refusalOf(save(home, "image.pdf", paper::imageOnlyPdf())),
              "This PDF has no text in it, only images, so there is nothing a reader could check a page against.");
    // An ordinary page whose second line is worded like a stamp, with uneven runs of spaces, is
    // enough to be refused.
    const Bytes stamped =
        paper::rawPdf({paper::linesPage({"Lease", "DOCUMENT   9aec 2ec9 588b bb27    SIGNED MARCH 5, 2026"})});
    EXPECT_EQ(refusalOf(save(home, "stamped.pdf", stamped)), "Sign the version without a signature block.");
}

TEST(SigningFilesTest, RecordFileIsWrittenUnderItsCodeInThePrivateFolder)
{
    test::TempHome home;
    SignedDocument d;
    d.code = "0123456789abcdef";
    d.title = "Lease";
    const auto file = recordFileURL(d);
    EXPECT_EQ(file, home.cacheHome() / "velmora" / "tmp" / "0123456789abcdef.velmora-document.json");
    // Read in binary, as the file must hold jsonData() byte for byte.
    std::ifstream in(file, std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(Bytes(text.begin(), text.end()), d.jsonData());
}

} } // namespace
} // namespace velmora
