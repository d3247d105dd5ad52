// The stored ZIP writer: exact bytes for small archives, the CRC, the DOS
// clock, and the limits of the plain format.
#include "VelmoraHome/Artefacts/StoredZip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace { namespace VELMORA_UNITY_ID {

namespace Zip = velmora::StoredZip;
using velmora::Bytes;
using velmora::Date;

namespace {

// Low byte first: the bytes 50 4B read as 0x4B50. Indexing is unchecked, so a test should assert
// the archive's size before reading at fixed offsets.
std::uint32_t le16(const Bytes& b, std::size_t at) { return b[at] | std::uint32_t(b[at + 1]) << 8; }
std::uint32_t le32(const Bytes& b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

// Runs the body with the process in a given time zone.
class ZoneScope {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may not survive the change. The setting belongs to the whole process, so no other thread
    // should be using local time meanwhile.
    explicit ZoneScope(const char* zone)
    {
        const char* old = std::getenv("TZ");
        if (old) m_old = old;
        m_had = old != nullptr;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope()
    {
        // An unset variable and an empty one are different states, so a variable that was not
        // there is removed instead of being set to nothing.
        if (m_had) setenv("TZ", m_old.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::string m_old;
    bool m_had = false;
};

} // namespace

TEST(StoredZipTest, Crc32)
{
    EXPECT_EQ(Zip::crc32(velmora::bytesOf("")), 0u);
    EXPECT_EQ(Zip::crc32(velmora::bytesOf("123456789")), 0xCBF43926u);
    EXPECT_EQ(Zip::crc32(velmora::bytesOf("abc")), 0x352441C2u);
    const Bytes whole = velmora::bytesOf("123456789");
    // A checksum can be carried on: the result for the first four bytes is the starting value for
    // the other five, and the end equals the one-pass sum.
    EXPECT_EQ(Zip::crc32Update(Zip::crc32(whole.data(), 4), whole.data() + 4, 5), 0xCBF43926u);
}

TEST(StoredZipTest, AnEmptyArchiveIsTheEndRecordAlone)
{
    const Bytes zip = Zip::archive({}, Date{1700000000});
    ASSERT_EQ(zip.size(), 22u);
    EXPECT_EQ(le32(zip, 0), 0x06054b50u);
    // With no entries, the counts, the directory's size and offset and the comment length are all
    // zero.
    for (std::size_t i = 4; i < 22; ++i) EXPECT_EQ(zip[i], 0) << i;
}

TEST(StoredZipTest, OneSmallEntryByteForByte)
{
    const ZoneScope zone("UTC0");
    // 2024-03-09 13:45:31 UTC.
    const Date moment{1709991931};
    const Bytes zip = Zip::archive({{"a.txt", velmora::bytesOf("abc")}}, moment);
    // The total is 30 + 5 + 3 = 38 for the local header, name and data, 46 + 5 = 51 for the
    // directory and 22 for the end record.
    ASSERT_EQ(zip.size(), 111u);
    // DOS time packs hours, minutes and two-second steps, so 31 seconds are stored as 15. The date
    // counts years from 1980, which makes 2024 a 44.
    const std::uint32_t time = 13 * 2048 + 45 * 32 + 15;
    const std::uint32_t date = 44 * 512 + 3 * 32 + 9;

    // The local header, the name and the data.
    EXPECT_EQ(le32(zip, 0), 0x04034b50u);
    EXPECT_EQ(le16(zip, 4), 20u);
    // Bit 11 marks the name as UTF-8. The method that follows is 0, stored, so the two sizes
    // further on are equal.
    EXPECT_EQ(le16(zip, 6), 0x0800u);
    EXPECT_EQ(le16(zip, 8), 0u);
    EXPECT_EQ(le16(zip, 10), time);
    EXPECT_EQ(le16(zip, 12), date);
    EXPECT_EQ(le32(zip, 14), 0x352441C2u);
    EXPECT_EQ(le32(zip, 18), 3u);
    EXPECT_EQ(le32(zip, 22), 3u);
    EXPECT_EQ(le16(zip, 26), 5u);
    EXPECT_EQ(le16(zip, 28), 0u);
    EXPECT_EQ(std::string(zip.begin() + 30, zip.begin() + 38), "a.txtabc");

    // The central directory, 51 bytes at 38.
    EXPECT_EQ(le32(zip, 38), 0x02014b50u);
    EXPECT_EQ(le16(zip, 38 + 4), 20u);
    EXPECT_EQ(le16(zip, 38 + 6), 20u);
    EXPECT_EQ(le16(zip, 38 + 8), 0x0800u);
    EXPECT_EQ(le16(zip, 38 + 12), time);
    EXPECT_EQ(le16(zip, 38 + 14), date);
    EXPECT_EQ(le32(zip, 38 + 16), 0x352441C2u);
    EXPECT_EQ(le32(zip, 38 + 20), 3u);
    EXPECT_EQ(le32(zip, 38 + 24), 3u);
    EXPECT_EQ(le16(zip, 38 + 28), 5u);
    // Covers the extra field and comment lengths, the disk number and the attributes, all left at
    // zero.
    for (std::size_t at = 30; at < 42; ++at) EXPECT_EQ(zip[38 + at], 0) << at;
    EXPECT_EQ(le32(zip, 38 + 42), 0u);
    EXPECT_EQ(std::string(zip.begin() + 84, zip.begin() + 89), "a.txt");

    // The end record: one entry, 51 bytes at 38.
    EXPECT_EQ(le32(zip, 89), 0x06054b50u);
    EXPECT_EQ(le16(zip, 89 + 8), 1u);
    EXPECT_EQ(le16(zip, 89 + 10), 1u);
    EXPECT_EQ(le32(zip, 89 + 12), 51u);
    EXPECT_EQ(le32(zip, 89 + 16), 38u);
    EXPECT_EQ(le16(zip, 89 + 20), 0u);
}

TEST(StoredZipTest, NamesAreUtf8AndOffsetsFollowEachOther)
{
    // Thirteen bytes but fewer characters, so a length counted in characters would put the offsets
    // below wrong. The second header starts at 30 + 13 + 1 = 44 and the directory at 44 + 31 = 75.
    const std::string name = "caf\xC3\xA9/\xE2\x98\x95.txt";
    const Bytes zip = Zip::archive({{name, velmora::bytesOf("x")}, {"b", {}}}, Date{1700000000});
    EXPECT_EQ(le16(zip, 26), name.size());
    EXPECT_EQ(le16(zip, 6) & 0x0800, 0x0800u);
    const std::size_t second = 30 + name.size() + 1;
    EXPECT_EQ(le32(zip, second), 0x04034b50u);
    EXPECT_EQ(le32(zip, second + 14), 0u); // the CRC of nothing
    const std::size_t directory = second + 30 + 1;
    // The directory's offset is at byte 16 of the 22-byte end record, hence six bytes before the
    // end.
    EXPECT_EQ(le32(zip, zip.size() - 6), directory);
    EXPECT_EQ(le32(zip, directory + 46 + name.size() + 42), second);
}

TEST(StoredZipTest, TheSameInputGivesTheSameBytes)
{
    const std::vector<Zip::Entry> entries = {{"d/one.txt", velmora::bytesOf("one")}, {"d/two.bin", Bytes(1000, 7)}};
    // The two moments differ only by a fraction of a second, which the DOS clock cannot hold.
    EXPECT_EQ(Zip::archive(entries, Date{1700000000.25}), Zip::archive(entries, Date{1700000000.75}));
}

TEST(StoredZipTest, DosClockIsLocalAndClampedToItsYears)
{
    const ZoneScope zone("UTC0");
    const struct {
        const char* what;
        double seconds;
        std::uint32_t date, time;
    } cases[] = {
        {"last second of a day", 1709942399, 44 * 512 + 3 * 32 + 8, 49021},
        {"odd seconds round down", 1709942399 - 2, 44 * 512 + 3 * 32 + 8, 49020},
        {"before 1980 keeps its month and day", 315532799 - 86400 * 30, 0 * 512 + 12 * 32 + 1, 49021},
        {"after 2107 is written as 2107", 4354819200.0 + 86400 * 40, 127 * 512 + 2 * 32 + 10, 0},
    };
    for (const auto& c : cases) {
        const std::uint32_t stamp = Zip::dosDateTime(Date{c.seconds});
        EXPECT_EQ(stamp >> 16, c.date) << c.what;
        EXPECT_EQ(stamp & 0xFFFF, c.time) << c.what;
    }
    // The same moment east of UTC is on the next day.
    const ZoneScope tokyo("JST-9");
    EXPECT_EQ(Zip::dosDateTime(Date{1709942399}) >> 16, 44u * 512 + 3 * 32 + 9);
}

TEST(StoredZipTest, WhatThePlainFormatCannotHoldIsRefused)
{
    // The entry count is a 16-bit field, so 65535 is the most it can hold, and the same limit
    // applies to the length of a name.
    std::vector<Zip::Entry> many(65536, Zip::Entry{"x", {}});
    EXPECT_THROW(Zip::archive(many, Date{1700000000}), Zip::TooLarge);
    many.resize(65535);
    // Each empty entry with a one-letter name costs 31 bytes in its local header and 47 in the
    // directory, 78 in all.
    EXPECT_EQ(Zip::archive(many, Date{1700000000}).size(), 65535u * (30 + 46 + 2) + 22);
    EXPECT_THROW(Zip::archive({{std::string(65536, 'n'), {}}}, Date{1700000000}), Zip::TooLarge);
}

} } // namespace
