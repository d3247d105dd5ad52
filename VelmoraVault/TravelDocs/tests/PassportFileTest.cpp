/*
 * Checks PassportFileReader and the decoders for the files it returns, mostly against a simulated
 * chip. The helpers build tag-length-value files of a chosen size; OpenedChip loads them into the
 * chip, runs basic access control and keeps a reader over the resulting session. The reader tests
 * compare the bytes returned and, in several cases, the plain READ BINARY commands the chip
 * logged, so a changed chunk size or offset form fails even when the file still arrives whole. A
 * replayed exchange pins the protected bytes, and a pass-through channel isolates the reader's own
 * length rules. The decoder tests at the end need no chip.
 */
#include "VelmoraVault/TravelDocs/PassportFile.h"

#include "VelmoraVault/Support/Hex.h"
#include "VelmoraVault/TravelDocs/BAC.h"
#include "VelmoraVault/TravelDocs/DER.h"
#include "VelmoraVault/TravelDocs/SecureMessagingSession.h"
#include "tests/support/chip/SimulatedPassport.h"

#include <gtest/gtest.h>

#include <random>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

using chip::hex;
using chip::ReplayTransport;
using chip::SimulatedPassport;

// Two rows of 44 characters. dg1() puts 5F1F 58 before these 88 bytes and 61 5B before that, which
// makes the 93-byte file the request test counts on.
const std::string kZone = "P<UTOSPECIMEN<<TEST<CASE<<<<<<<<<<<<<<<<<<<<"
                          "X123456785UTO8502142F3109214A1B2C3<<<<<<<<74";

// Writes the shortest length form that fits: 91 bytes give 5B, 200 give 81 C8, 500 give 82 01 F4.
// The last branch keeps only 24 bits of the length, so a value must stay below 16 MiB.
Bytes tlv(const Bytes& tag, const Bytes& value)
{
    Bytes out = tag;
    const std::size_t n = value.size();
    if (n < 0x80) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else if (n <= 0xFF) {
        out.insert(out.end(), {0x81, static_cast<std::uint8_t>(n)});
    } else if (n <= 0xFFFF) {
        out.insert(out.end(), {0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    } else {
        out.insert(out.end(), {0x83, static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
                               static_cast<std::uint8_t>(n)});
    }
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// The fixed seed gives the same bytes on each run, so a failing comparison can be repeated.
Bytes randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(gen());
    return b;
}

Bytes dg1(const std::string& zone) { return tlv({0x61}, tlv({0x5F, 0x1F}, bytesOf(zone))); }

// A DG2 of exactly `total` bytes holding a JPEG portrait.
Bytes dg2(std::size_t total)
{
    Bytes jpeg = hex("FFD8FFE0");
    // The 4 is the outer header 75 82 xx xx and the 5 is the inner 5F2E 82 xx xx. Both hold only
    // while each length takes two octets, so very small or very large totals break the sum and
    // trip the size check below.
    Bytes rest = randomBytes(total - 4 - 5 - jpeg.size(), 7);
    jpeg.insert(jpeg.end(), rest.begin(), rest.end());
    Bytes file = tlv({0x75}, tlv({0x5F, 0x2E}, jpeg));
    EXPECT_EQ(file.size(), total);
    return file;
}

// A file of `total` bytes whose head has a one-byte tag 77.
Bytes fileOf(std::size_t total)
{
    // Picks the header size whose length form fits what is left: 500 gives 4 header bytes and 496
    // of content, 70005 gives 5 and 70000. A few totals have no shortest-form encoding: 130 would
    // need 127 content bytes after a 3-byte header, but tlv() writes only 2, and the size check
    // reports it.
    std::size_t header = total - 2 < 0x80 ? 2 : total - 3 <= 0xFF ? 3 : total - 4 <= 0xFFFF ? 4 : 5;
    Bytes file = tlv({0x77}, randomBytes(total - header, static_cast<unsigned>(total)));
    EXPECT_EQ(file.size(), total);
    return file;
}

using Files = std::map<std::uint16_t, Bytes>;

// The chip's access keys and the reader's opening both start from this object, so the two ends
// agree. The same number and dates stand in the second row of kZone.
const MRZ kDocument = MRZ::fromFields("X12345678", "850214", "310921");

// A chip opened with basic access control, and a reader over its session.
struct OpenedChip {
    // Declared before the reader so that it is destroyed after it; the reader is built over this
    // chip.
    SimulatedPassport chip{kDocument.mrzInformation()};
    std::unique_ptr<PassportFileReader> reader;

    explicit OpenedChip(const std::map<std::uint16_t, Bytes>& files)
    {
        for (auto& [id, bytes] : files)
            chip.setFile(id, bytes);
        // Built in the body because the access-control exchange has to run against the chip first,
        // and its session is what the reader needs.
        reader = std::make_unique<PassportFileReader>(chip, BAC::perform(chip, kDocument));
    }
    // The plain READ BINARY commands after the opening, as hex.
    std::vector<std::string> reads() const
    {
        // Filters on the instruction byte, B0 or B1, which drops the SELECT that precedes the
        // reads.
        std::vector<std::string> out;
        for (const Bytes& c : chip.plainCommands())
            if (c[1] == 0xB0 || c[1] == 0xB1)
                out.push_back(hexString(c));
        return out;
    }
};

TEST(PassportFileReaderTest, WorkedExampleReadingEFCOM)
{
    // Three exchanges: select 011E, read 4 bytes at offset 0, then 18 (hex 12) at offset 4. The
    // head 60 14 announces 20 content bytes, so 22 in all, of which 4 have already arrived.
    ReplayTransport chip({
        {hex("0CA4020C158709016375432908C044F68E08BF8B92D635FF24F800"), hex("990290008E08FA855A5D4C50A8ED9000")},
        {hex("0CB000000D9701048E08ED6705417E96BA5500"),
         hex("8709019FF0EC34F9922651990290008E08AD55CC17140B2DED9000")},
        {hex("0CB000040D9701128E082EA28A70F3C7B53500"),
         hex("871901FB9235F4E4037F2327DCC8964F1F9B8C30F42C8E2FFF224A990290008E08C8B2787EAEA07D749000")},
    });
    // The last argument is the starting send counter. It enters the MACs, so the exchanges match
    // only in this order and from this value.
    auto session = std::make_shared<SecureMessagingSession>(hex("979EC13B1CBFE9DCD01AB0FED307EAE5"),
                                                            hex("F1CB1F1FB5ADF208806B89DC579DC1F8"),
                                                            hex("887022120C06C226"));
    PassportFileReader reader(chip, session);
    const Bytes com = reader.read(PassportFile::com);
    EXPECT_EQ(com, hex("60145F0104303130365F36063034303030305C026175"));
    EXPECT_EQ(chip.sent(), 3u);
    EXPECT_EQ(FileList::fromCOM(com), (FileList{"0106", "040000", {1, 2}}));
}

TEST(PassportFileReaderTest, RequestsFollowTheHead)
{
    struct Case {
        const char* why;
        Bytes file;
        std::vector<std::string> reads;
    } cases[] = {
        {"DG1 of 93 bytes", dg1(kZone), {"00b0000004", "00b0000459"}},
        {"500 bytes, two length octets",
         fileOf(500),
         {"00b0000004", "00b00004a0", "00b000a4a0", "00b00144a0", "00b001e410"}},
        {"three bytes in all", hex("5C0161"), {"00b0000004"}},
    };
    // The first read takes 4 bytes and the length found there sets the rest. DG1: 93 - 4 = 89, hex
    // 59. For 500 bytes, 496 remain: three chunks of 160 (a0) and one of 16 (10). The three-byte
    // file is complete after the head, so no second read follows.
    for (Case& c : cases) {
        SCOPED_TRACE(c.why);
        OpenedChip opened({{0x0101, c.file}});
        EXPECT_EQ(opened.reader->read(PassportFile::dg1), c.file);
        EXPECT_EQ(opened.reads(), c.reads);
    }
}

TEST(PassportFileReaderTest, FilesPastThirtyTwoKilobytesUseTheOffsetObject)
{
    const Bytes file = fileOf(40000);
    OpenedChip opened({{0x0102, file}});
    EXPECT_EQ(opened.reader->read(PassportFile::dg2), file);
    const auto reads = opened.reads();
    // This chunk covers offsets 32,644 to 32,803 and so crosses 32,768, yet still uses B0: only
    // the starting offset decides. B0 has 15 bits for an offset, because the top bit of P1 has
    // another meaning.
    auto at = std::find(reads.begin(), reads.end(), "00b07f84a0"); // offset 32,644
    ASSERT_NE(at, reads.end());
    ASSERT_NE(at + 1, reads.end());
    // The logged form has no Lc: after the four header bytes come the object 54 02 8024 and then
    // the expected length a0.
    EXPECT_EQ(*(at + 1), "00b1000054028024a0"); // offset 32,804 in DO'54'
    for (auto it = reads.begin(); it != at + 1; ++it)
        EXPECT_EQ(it->substr(0, 4), "00b0");
    for (auto it = at + 1; it != reads.end(); ++it)
        EXPECT_EQ(it->substr(0, 4), "00b1");
}

TEST(PassportFileReaderTest, ThreeLengthOctetsAreReadWhole)
{
    // 70,000 content bytes: the length needs three octets, one past the head.
    const Bytes file = fileOf(70005);
    OpenedChip opened({{0x0102, file}});
    EXPECT_EQ(opened.reader->read(PassportFile::dg2), file);
    const auto reads = opened.reads();
    // The head is 77 83 01 11, so the last length octet, 70, is fetched by a one-byte read at
    // offset 4. Content then starts at offset 5, where the 160-byte chunks begin.
    EXPECT_EQ(reads[1], "00b0000401");
    EXPECT_EQ(reads[2], "00b00005a0");
    // The last chunk starts at 5 + 437 * 160 = 69,925, hex 011125, which no longer fits in two
    // bytes.
    EXPECT_EQ(reads.back().substr(0, 10), "00b1000054"); // a three-byte offset object
    EXPECT_EQ(reads.back().substr(10, 2), "03");
}

// Returns the failure thrown by read(). Should the read succeed, the test is marked as failed
// here, and the value returned is only a filler. Exceptions of other types pass through to the
// test.
PassportFileReader::Failure readFailure(PassportFileReader& reader, PassportFile file)
{
    try {
        reader.read(file);
    } catch (const PassportFileReader::Failure& f) {
        return f;
    }
    ADD_FAILURE() << "read";
    return PassportFileReader::Failure::empty();
}

TEST(PassportFileReaderTest, HeadsThatCannotBeRead)
{
    using F = PassportFileReader::Failure;
    struct Case {
        const char* why;
        Bytes file;
        F expected;
    } cases[] = {
        {"one byte", hex("60"), F::empty()},
        {"larger than 1 MiB", hex("77831000010000"), F::fileTooLarge()},
        {"indefinite length", hex("778000000000"), F::readFailed()},
        {"four length octets", hex("7784000000010000"), F::readFailed()},
        {"tag runs past the head", hex("5F9F9F9F0100"), F::readFailed()},
        {"length octets past the end of the file", hex("778301"), F::readFailed()},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.why);
        OpenedChip opened({{0x0101, c.file}});
        EXPECT_EQ(readFailure(*opened.reader, PassportFile::dg1), c.expected);
    }
}

TEST(PassportFileReaderTest, ChipRefusalsAndSpoiledAnswers)
{
    {
        OpenedChip opened(Files{});
        EXPECT_EQ(readFailure(*opened.reader, PassportFile::dg7), PassportFileReader::Failure::selectFailed(0x6A82));
    }
    {
        // The refusal protected inside DO'99' under an outer 90 00.
        OpenedChip opened(Files{});
        opened.chip.protectErrors = true;
        EXPECT_EQ(readFailure(*opened.reader, PassportFile::dg7), PassportFileReader::Failure::selectFailed(0x6A82));
    }
    {
        OpenedChip opened({{0x0101, dg1(kZone)}});
        // Selecting before spoiling makes the READ BINARY answer the one with the bad MAC. The
        // session's own failure type is expected to reach the caller, not a reader failure.
        opened.reader->select(PassportFile::dg1);
        opened.chip.spoilNextMac();
        try {
            opened.reader->readAt(0, 4);
            ADD_FAILURE();
        } catch (const SecureMessagingSession::Failure& f) {
            EXPECT_EQ(f, SecureMessagingSession::Failure::responseNotAuthentic());
        }
    }
}

TEST(PassportFileReaderTest, ReadAtRefusesOutOfRangeRequestsWithoutSending)
{
    OpenedChip opened({{0x0101, dg1(kZone)}});
    // Counted after the opening, whose commands the chip has also received.
    const std::size_t before = opened.chip.received().size();
    struct Case {
        std::size_t offset;
        int length;
    } cases[] = {{0x100001, 4}, {0, 0}, {0, 256}, {0, -1}};
    // The offset is one past 1 MiB; the lengths fall on both sides of the accepted range, 256
    // being one more than a single byte can hold.
    for (const Case& c : cases) {
        try {
            opened.reader->readAt(c.offset, c.length);
            ADD_FAILURE() << c.offset << " " << c.length;
        } catch (const PassportFileReader::Failure& f) {
            EXPECT_EQ(f, PassportFileReader::Failure::readFailed());
        }
    }
    EXPECT_EQ(opened.chip.received().size(), before);
}

// A channel that adds nothing, over a chip that answers reads with scripted
// lengths: for the reader's own length rules.
struct PlainChannel : SecureChannel {
    Bytes protect(std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2, const std::optional<Bytes>& data,
                  std::optional<int> le) override
    {
        Bytes apdu = {cla, ins, p1, p2};
        if (data) {
            apdu.push_back(static_cast<std::uint8_t>(data->size()));
            apdu.insert(apdu.end(), data->begin(), data->end());
        }
        if (le)
            apdu.push_back(static_cast<std::uint8_t>(*le));
        return apdu;
    }
    // Drops the two status bytes without looking at them, so a response must hold at least two.
    Bytes unprotect(const Bytes& response) override { return Bytes(response.begin(), response.end() - 2); }
};

struct GenerousChip : PassportTransport {
    Bytes file;
    std::size_t extraOnHead = 0;
    std::size_t extraOnChunk = 0;
    Bytes send(const Bytes& c) override
    {
        if (c[1] == 0xA4)
            return hex("9000");
        // Reads the offset from P1 and P2 and the length from the fifth byte, which suits B0
        // commands without data only. Test files here must therefore stay below 32 KiB.
        const std::size_t offset = static_cast<std::size_t>(c[2]) << 8 | c[3];
        const std::size_t le = c[4] + (offset == 0 ? extraOnHead : extraOnChunk);
        // Clamping both ends keeps the range inside the file; a read past the end yields just 90
        // 00.
        Bytes out(file.begin() + static_cast<std::ptrdiff_t>(std::min(offset, file.size())),
                  file.begin() + static_cast<std::ptrdiff_t>(std::min(offset + le, file.size())));
        out.insert(out.end(), {0x90, 0x00});
        return out;
    }
};

TEST(PassportFileReaderTest, AnswersLongerThanAskedFail)
{
    auto channel = std::make_shared<PlainChannel>();
    // First the head answer has 5 bytes for 4 asked, then the first chunk has 161 for 160. Either
    // one must fail the whole read.
    for (auto [head, chunk] : {std::pair<std::size_t, std::size_t>{1, 0}, {0, 1}}) {
        GenerousChip chip;
        chip.file = fileOf(500);
        chip.extraOnHead = head;
        chip.extraOnChunk = chunk;
        PassportFileReader reader(chip, channel);
        EXPECT_EQ(readFailure(reader, PassportFile::dg2), PassportFileReader::Failure::readFailed());
    }
    // A chip that stops answering early gives what it had.
    struct Stopping : GenerousChip {
        Bytes send(const Bytes& c) override
        {
            if (c[1] == 0xB0 && (c[2] != 0 || c[3] != 0))
                return hex("9000");
            return GenerousChip::send(c);
        }
    } stopping;
    stopping.file = fileOf(500);
    PassportFileReader reader(stopping, channel);
    // An empty chunk ends the read without an exception, so a caller can receive 4 bytes of a file
    // whose header announces 500.
    EXPECT_EQ(reader.read(PassportFile::dg2), Bytes(stopping.file.begin(), stopping.file.begin() + 4));
}

TEST(PassportFileReaderTest, OpenedWithBasicAccessControlThenDG1AndALargeDG2)
{
    const Bytes portrait = dg2(40000);
    OpenedChip opened({{0x011E, hex("60145F0104303130365F36063034303030305C026175")},
                       {0x0101, dg1(kZone)},
                       {0x0102, portrait},
                       {0x011D, tlv({0x77}, randomBytes(1200, 3))}});
    ChipMRZ zone = ChipMRZ::fromDG1(opened.reader->read(PassportFile::dg1));
    EXPECT_EQ(zone.raw, kZone);
    EXPECT_EQ(zone.mrz.documentNumber, "X12345678");
    EXPECT_EQ(zone.mrz.givenNames, "TEST CASE");
    EXPECT_EQ(zone.mrz.optionalData, "A1B2C3");
    const Bytes read = opened.reader->read(PassportFile::dg2);
    EXPECT_EQ(read, portrait);
    FaceImage face = FaceImage::fromDG2(read);
    EXPECT_EQ(face.format, FaceImage::Format::jpeg);
    // The 9 bytes are the two headers dg2() writes, 4 outer and 5 inner.
    EXPECT_EQ(face.data.size(), 40000u - 9);
    EXPECT_EQ(opened.reader->read(PassportFile::sod).size(), 1204u);
}

TEST(ChipFileDecoderTest, FileList)
{
    EXPECT_EQ(FileList::fromCOM(hex("60165F0104303130375F36063034303030305C046175636E")),
              (FileList{"0107", "040000", {1, 2, 3, 14}}));
    // 77 is the tag of the security object, not of a data group, so it is left out of the list.
    EXPECT_EQ(FileList::fromCOM(hex("60055C03617775")).dataGroups, (std::vector<int>{1, 2}));
    EXPECT_EQ(FileList::fromCOM(hex("6000")), (FileList{"", "", {}}));
    // A lone FF is not valid UTF-8 and comes back as the replacement character instead of failing.
    EXPECT_EQ(FileList::fromCOM(hex("60045F0101FF")).ldsVersion, "\uFFFD");
    try {
        FileList::fromCOM(hex("61025C00"));
        ADD_FAILURE();
    } catch (const DER::Failure& f) {
        EXPECT_EQ(f, DER::Failure::notFound("60"));
    }
}

TEST(ChipFileDecoderTest, MachineReadableZone)
{
    const std::string td1 = "I<UTOD23145890<7349<<<<<<<<<<<3407127M9507122UTO<<<<<<<<<<<2SPECIMEN<<TEST<<<<<<<<<<<<<<<<";
    ChipMRZ card = ChipMRZ::fromDG1(dg1(td1));
    // The number is too long for its nine-character field: a filler stands in the check-digit
    // place and 734 continues in the optional data, followed by the check digit 9.
    EXPECT_EQ(card.mrz.documentNumber, "D23145890734");
    EXPECT_EQ(card.raw, td1);

    std::string withHighByte = kZone;
    withHighByte[3] = '\xC3';
    withHighByte.pop_back(); // wrong length as well: the character is looked at first
    struct Case {
        const char* why;
        Bytes file;
        std::string expected;
    } cases[] = {
        {"89 characters", dg1(kZone + "<"), "unknownFormat"},
        {"byte C3", dg1(withHighByte), "invalidCharacter"},
        {"no 5F1F", tlv({0x61}, tlv({0x5F, 0x1E}, bytesOf(kZone))), "notFound(tag: \"5F1F\")"},
        {"no 61", tlv({0x62}, tlv({0x5F, 0x1F}, bytesOf(kZone))), "notFound(tag: \"5F1F\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        try {
            ChipMRZ::fromDG1(c.file);
            ADD_FAILURE();
        } catch (const Error& e) {
            // The cases throw different failure types, so they are caught by their common base and
            // compared by message.
            EXPECT_EQ(std::string(e.what()), c.expected);
        }
    }
}

TEST(ChipFileDecoderTest, Portrait)
{
    const Bytes box = hex("0000000C6A502020");
    const Bytes jpeg = hex("FFD8FFE0");
    const Bytes codestream = hex("FF4FFF51");
    // Nests the image one level deeper than dg2() does, under 7F61, so the decoder has to find it
    // at either depth.
    auto portraitIn = [](const Bytes& tag, const Bytes& b) { return tlv({0x75}, tlv({0x7F, 0x61}, tlv(tag, b))); };
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct Case {
        const char* why;
        Bytes file;
        FaceImage expected;
    } cases[] = {
        {"box first, JPEG later: JPEG wins", portraitIn({0x5F, 0x2E}, join({hex("0102"), box, jpeg, hex("AA")})),
         {join({jpeg, hex("AA")}), FaceImage::Format::jpeg}},
        {"JPEG 2000 box", portraitIn({0x5F, 0x2E}, join({hex("0102"), box})), {box, FaceImage::Format::jpeg2000}},
        {"JPEG 2000 codestream in 7F2E", portraitIn({0x7F, 0x2E}, join({hex("01"), codestream})),
         {codestream, FaceImage::Format::jpeg2000}},
        {"unknown", portraitIn({0x5F, 0x2E}, hex("010203")), {hex("010203"), FaceImage::Format::unknown}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(FaceImage::fromDG2(c.file), c.expected);
    }
    try {
        FaceImage::fromDG2(portraitIn({0x5F, 0x2F}, jpeg));
        ADD_FAILURE();
    } catch (const DER::Failure& f) {
        EXPECT_EQ(f, DER::Failure::notFound("5F2E"));
    }
    EXPECT_EQ(faceImageFormatFromRaw("jpeg2000"), FaceImage::Format::jpeg2000);
    // Raw names are matched with case.
    EXPECT_EQ(faceImageFormatFromRaw("JPEG"), std::nullopt);
}

TEST(ChipFileDecoderTest, FilesByIdentifier)
{
    EXPECT_EQ(allPassportFiles().size(), 9u);
    // The enum value is itself the two-byte file identifier, so casting it and looking it up must
    // give the same file back.
    for (PassportFile f : allPassportFiles())
        EXPECT_EQ(passportFileFromRaw(static_cast<std::uint16_t>(f)), f);
    EXPECT_EQ(passportFileFromRaw(0x0103), std::nullopt);
    EXPECT_EQ(dataGroup(PassportFile::dg14), 14);
    EXPECT_EQ(dataGroup(PassportFile::dg11), 11);
    EXPECT_EQ(dataGroup(PassportFile::sod), std::nullopt);
    EXPECT_EQ(dataGroup(PassportFile::com), std::nullopt);
    EXPECT_STREQ(displayName(PassportFile::dg2), "photograph");
}

} } // namespace
} // namespace velmora
