/*
 * Runs PACE against a simulated passport and scripted transports, from reading EF.CardAccess to
 * reading files over the channel that results. The usual path is readCardAccess, then establish
 * with the document's MRZ, then protect, send and unprotect for each command. Chip and channel
 * count messages in step, so every protected command must reach the chip and its answer must be
 * unwrapped before the next one. The failure tests change one thing about the chip, the password
 * or the transport and compare the exception that comes out.
 */
#include "VelmoraVault/TravelDocs/PACE.h"

#include "VelmoraVault/Support/Hex.h"
#include "VelmoraVault/TravelDocs/MRZ.h"
#include "VelmoraVault/TravelDocs/PassportFile.h"
#include "VelmoraVault/TravelDocs/PassportTransport.h"
#include "tests/support/chip/SimulatedPassport.h"

#include <gtest/gtest.h>

#include <random>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {
namespace {

using chip::hex;
using chip::ReplayTransport;
using chip::SimulatedPassport;

const MRZ kDocument = MRZ::fromFields("X12345678", "850214", "310921");
const Bytes kApplication = hex("A0000002471001");

// A chip that offers one PACE protocol.
struct PaceChip {
    SimulatedPassport chip{kDocument.mrzInformation()};
    PaceChip(std::uint8_t mapping, std::uint8_t cipher, std::uint8_t id) { chip.offerPace(mapping, cipher, id); }
    // A chip that yields no card access makes value() throw std::bad_optional_access, which no
    // test here mistakes for a PACE::Failure.
    Bytes cardAccess() { return PACE::readCardAccess(chip).value(); }
};

// Writes tag, DER length and value. Up to 127 bytes the length is one byte, up to 255 it is 81 and
// one byte, and above that 82 and two bytes, which covers values up to 65,535: 39,991 bytes become
// 82 9C 37.
Bytes object(std::initializer_list<std::uint8_t> tag, const Bytes& value)
{
    Bytes out(tag);
    const std::size_t n = value.size();
    if (n >= 0x100)
        out.insert(out.end(), {0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    else if (n >= 0x80)
        out.insert(out.end(), {0x81, static_cast<std::uint8_t>(n)});
    else
        out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// F has to be named by the caller, as nothing in the argument gives it. Exceptions of another type
// pass through. With no F to return when nothing is thrown, the helper marks the failure and ends
// the test with its own exception.
template <typename F>
F thrown(const std::function<void()>& action)
{
    try {
        action();
    } catch (const F& f) {
        return f;
    }
    ADD_FAILURE() << "nothing thrown";
    throw std::logic_error("nothing thrown");
}

// A transport whose first command fails.
class FailingFirst : public PassportTransport {
public:
    explicit FailingFirst(PassportTransport& inner) : m_inner(inner) {}
    Bytes send(const Bytes& command) override
    {
        // Thrown before forwarding, so the chip behind never sees the first command and its state
        // does not change.
        if (m_sent++ == 0)
            throw Error("the reader went away");
        return m_inner.send(command);
    }

private:
    PassportTransport& m_inner;
    int m_sent = 0;
};

} // namespace

TEST(PACETest, EstablishedChannelCarriesTheFileReader)
{
    const std::string zone = "P<UTOSPECIMEN<<TEST<CASE<<<<<<<<<<<<<<<<<<<<X123456785UTO8502142F3109214A1B2C3<<<<<<<<74";
    Bytes jpeg = hex("FFD8FFE0");
    // A fixed seed gives the same portrait on each run, and its irregular bytes expose a block
    // read from the wrong offset.
    std::mt19937 gen(11);
    // The headers take nine bytes: tag 5F2E with a three-byte length is five, tag 75 with a
    // three-byte length is four.
    while (jpeg.size() < 40000 - 9)
        jpeg.push_back(static_cast<std::uint8_t>(gen()));
    const Bytes portrait = object({0x75}, object({0x5F, 0x2E}, jpeg));
    // The size matters: plain READ BINARY carries a 15-bit offset, at most 32,767, so the tail of
    // 40,000 bytes needs the odd instruction B1 checked below.
    ASSERT_EQ(portrait.size(), 40000u);

    for (std::uint8_t cipher : {1, 2, 4}) {
        SCOPED_TRACE(int(cipher));
        PaceChip c(2, cipher, 12);
        c.chip.setFile(0x0101, object({0x61}, object({0x5F, 0x1F}, bytesOf(zone))));
        c.chip.setFile(0x0102, portrait);
        std::shared_ptr<SecureChannel> channel = PACE::establish(c.chip, c.cardAccess(), kDocument);
        EXPECT_TRUE(c.chip.sessionOpen());
        EXPECT_EQ(channel->unprotect(c.chip.send(channel->protect(0x00, 0xA4, 0x04, 0x0C, kApplication, {}))),
                  Bytes{});
        PassportFileReader reader(c.chip, channel);
        EXPECT_EQ(ChipMRZ::fromDG1(reader.read(PassportFile::dg1)).raw, zone);
        EXPECT_EQ(reader.read(PassportFile::dg2), portrait);
        // The far end of the portrait was read with the offset object.
        EXPECT_EQ(c.chip.plainCommands().back()[1], 0xB1);
    }
}

TEST(PACETest, PasswordPieces)
{
    // A number under nine characters is filled before its digit is added: D2345678< sums to 222,
    // so the piece is D2345678<2. Longer numbers are kept whole and lower case is raised.
    const struct {
        std::string number;
        std::string piece;
    } cases[] = {
        {"D2345678", "D2345678<" + std::to_string(MRZ::checkDigit("D2345678<"))},
        {"X12345678", "X123456785"},
        {"x12345678", "X123456785"},
        {"ABC123456789", "ABC123456789" + std::to_string(MRZ::checkDigit("ABC123456789"))},
    };
    for (const auto& c : cases) {
        const auto pieces = MRZ::fromFields(c.number, "850214", "310921").accessPieces();
        EXPECT_EQ(pieces[0], c.piece);
        EXPECT_EQ(pieces[1], "8502142");
        EXPECT_EQ(pieces[2], "3109214");
    }
}

TEST(PACETest, ReadingCardAccess)
{
    const Bytes selectMF = hex("00A4000C023F00"), selectCA = hex("00A4020C02011C");
    const Bytes full(256, 0x31);
    Bytes fullAnswer = full;
    fullAnswer.insert(fullAnswer.end(), {0x90, 0x00});

    // A full block of 256 bytes does not prove the end of the file, so another read follows at
    // offset 0100. Its 6B00 ends the loop and keeps what was read.
    ReplayTransport exactly256({{selectMF, hex("9000")},
                                {selectCA, hex("9000")},
                                {hex("00B0000000"), fullAnswer},
                                {hex("00B0010000"), hex("6B00")}});
    EXPECT_EQ(PACE::readCardAccess(exactly256), full);
    EXPECT_EQ(exactly256.sent(), 4u);

    ReplayTransport onlyStatus({{selectMF, hex("9000")}, {selectCA, hex("9000")}, {hex("00B0000000"), hex("9000")}});
    EXPECT_EQ(PACE::readCardAccess(onlyStatus), std::nullopt);

    ReplayTransport noFile({{selectMF, hex("6A82")}, {selectCA, hex("6A82")}});
    EXPECT_EQ(PACE::readCardAccess(noFile), std::nullopt);

    // Every answer is a full block, so only the reader's own limit stops it: 16 blocks make 4,096
    // bytes, and with two selects 18 commands are sent.
    std::vector<ReplayTransport::Exchange> endless = {{selectMF, hex("9000")}, {selectCA, hex("9000")}};
    for (int i = 0; i < 16; ++i)
        endless.push_back({{0x00, 0xB0, static_cast<std::uint8_t>(i), 0x00, 0x00}, fullAnswer});
    ReplayTransport neverEnding(endless);
    EXPECT_EQ(PACE::readCardAccess(neverEnding)->size(), 4096u);
    EXPECT_EQ(neverEnding.sent(), 18u);

    PaceChip c(2, 2, 13);
    FailingFirst failing(c.chip);
    // Losing the first select is tolerated. The offer's arguments show up in the bytes: 02 02 ends
    // the object identifier and 0D is 13.
    EXPECT_EQ(PACE::readCardAccess(failing), hex("3114 3012 060A04007F0007020204020202010202010D"));
}

TEST(PACETest, Failures)
{
    // The chip refuses the key.
    {
        PaceChip c(2, 2, 13);
        // One digit of the number differs, and fromFields computes a matching check digit for it,
        // so only the chip can notice.
        const auto f = thrown<PACE::Failure>(
            [&] { PACE::establish(c.chip, c.cardAccess(), MRZ::fromFields("X12345679", "850214", "310921")); });
        EXPECT_EQ(f, PACE::Failure::refused(0x6300, "card returned status 0x6300"));
        EXPECT_EQ(f.message(), "The chip refused the key from the printed page. Check the document number, date of "
                               "birth and expiry, then try again.");
    }
    // Any other refusal carries the engine's text and the status.
    {
        PaceChip c(1, 2, 0);
        c.chip.refuseSetAt = 0x6A80;
        const auto f = thrown<PACE::Failure>([&] { PACE::establish(c.chip, c.cardAccess(), kDocument); });
        EXPECT_EQ(f.kind(), PACE::Failure::Case::refused);
        EXPECT_EQ(f.message(), "card returned status 0x6A80 (the chip answered 0x6A80)");
    }
    // A check of the engine's fails without a status.
    {
        PaceChip c(2, 3, 16);
        c.chip.sendWrongToken = true;
        EXPECT_EQ(thrown<PACE::Failure>([&] { PACE::establish(c.chip, c.cardAccess(), kDocument); }),
                  PACE::Failure::failed(
                      "the chip's authentication token did not verify: the password is probably wrong"));
    }
    // The transport's own failure passes unchanged.
    {
        PaceChip c(2, 2, 13);
        // Read directly from the chip, so that the transport's single failure is left for the
        // first command of establish.
        const Bytes cardAccess = c.cardAccess();
        FailingFirst failing(c.chip);
        EXPECT_EQ(thrown<Error>([&] { PACE::establish(failing, cardAccess, kDocument); }).sentence(),
                  "the reader went away");
    }
    // A code with no text behind it.
    {
        PaceChip c(2, 2, 13);
        PACE::Run run(c.cardAccess(), kDocument);
        EXPECT_EQ(run.failure(-2), PACE::Failure::failed("PACE failed (status -2)"));
    }
}

TEST(PACETest, NotAvailable)
{
    EXPECT_EQ(thrown<PACE::Failure>([] { PACE::Run(hex("3100"), kDocument); }),
              PACE::Failure::notAvailable(
                  "this document does not offer PACE at all: its EF.CardAccess names no PACE protocol"));

    // Forty refused offers: a text far longer than the first buffer arrives
    // whole.
    Bytes infos;
    for (int i = 0; i < 40; ++i) {
        const Bytes info = hex("3012 060A04007F0007020204020202010102010D");
        infos.insert(infos.end(), info.begin(), info.end());
    }
    const std::string reason = "the chip offered PACE version 1, and only version 2 is specified";
    // Forty infos of 20 bytes make 800, so object writes the two-byte length form here.
    const auto f = thrown<PACE::Failure>([&] { PACE::Run(object({0x31}, infos), kDocument); });
    EXPECT_EQ(f.kind(), PACE::Failure::Case::notAvailable);
    EXPECT_GT(f.message().size(), 512u);
    EXPECT_EQ(f.message().substr(f.message().size() - reason.size() - 2), "; " + reason);
    // A zero byte would mean that part of the text buffer beyond the message was copied along.
    EXPECT_EQ(f.message().find('\0'), std::string::npos);
}

TEST(PACETest, ChannelFailuresMatchTheTripleDesChannel)
{
    PaceChip c(2, 4, 15);
    c.chip.setFile(0x0101, hex("6103 5F1F00"));
    auto channel = PACE::establish(c.chip, c.cardAccess(), kDocument);
    channel->unprotect(c.chip.send(channel->protect(0x00, 0xA4, 0x04, 0x0C, kApplication, {})));

    using SMF = SecureMessagingSession::Failure;
    EXPECT_EQ(thrown<SMF>([&] { channel->unprotect(c.chip.send(channel->protect(0, 0xA4, 2, 0x0C, hex("0199"), {}))); }),
              SMF::cardError(0x6A82));
    channel->unprotect(c.chip.send(channel->protect(0, 0xA4, 2, 0x0C, hex("0101"), {})));
    // The spoiled answer still counts as an exchange on both sides, which is why the select after
    // it works on the same channel.
    c.chip.spoilNextMac();
    EXPECT_EQ(thrown<SMF>([&] { channel->unprotect(c.chip.send(channel->protect(0, 0xB0, 0, 0, {}, 4))); }),
              SMF::responseNotAuthentic());

    // No expected length means no Le object; 0 means Le 00.
    channel->unprotect(c.chip.send(channel->protect(0, 0xA4, 2, 0x0C, hex("0101"), {})));
    EXPECT_EQ(c.chip.plainCommands().back(), hex("00A4020C 0101"));
    EXPECT_EQ(channel->unprotect(c.chip.send(channel->protect(0, 0xB0, 0, 0, {}, 0))), hex("6103 5F1F00"));
    EXPECT_EQ(c.chip.plainCommands().back(), hex("00B00000 00"));

    // The caller's own mistake (it has moved the counter, so it comes last).
    EXPECT_EQ(thrown<PACE::Failure>([&] { channel->protect(0, 0xD6, 0, 0, Bytes(224, 1), 0); }),
              PACE::Failure::failed("bad length: command data field over 255 bytes"));
}

TEST(PACETest, EngineVersion) { EXPECT_EQ(PACE::engineVersion(), (std::pair<int, int>{1, 1})); }

} } // namespace
} // namespace velmora
