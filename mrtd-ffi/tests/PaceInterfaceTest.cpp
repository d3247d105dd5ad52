// The engine driven through its C functions alone, against the simulated
// chip.

#include "mrtd-ffi/mrtd.h"

#include "tests/support/chip/SimulatedPassport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace { namespace VELMORA_UNITY_ID {

namespace {

using velmora::Bytes;
using velmora::chip::hex;
using velmora::chip::SimulatedPassport;

// The zone pieces of the simulated document, each with its check digit.
const char* const NUMBER = "L898902C<3";
// Six digits of the date followed by the check digit: 690806 and then 1.
const char* const BIRTH = "6908061";
const char* const EXPIRY = "9406236";
// The chip gets its password as one string of 24 characters, number, birth, expiry, while
// mrtd_pace_begin takes the three pieces apart. Both come from the same constants, so a change to
// one reaches both sides.
const std::string ACCESS = std::string(NUMBER) + BIRTH + EXPIRY;

// The text is taken by its reported length and not as a C string. The run must still be alive, so
// this comes before mrtd_pace_free.
std::string run_error(const mrtd_pace_run* run)
{
    char text[1024];
    std::uint32_t n = 0;
    EXPECT_EQ(mrtd_pace_error(run, text, sizeof text, &n), 0);
    return std::string(text, n);
}

std::string channel_error(const mrtd_channel* channel)
{
    char text[1024];
    std::uint32_t n = 0;
    EXPECT_EQ(mrtd_channel_error(channel, text, sizeof text, &n), 0);
    return std::string(text, n);
}

// Selects 3F00, then the file 011C, and reads from offset 0 with Le 00, all unprotected because no
// channel exists yet. The answer ends in the two status bytes, which are cut off so that
// mrtd_pace_begin sees only the TLV.
Bytes card_access(SimulatedPassport& chip)
{
    chip.send(hex("00A4000C023F00"));
    chip.send(hex("00A4020C02011C"));
    Bytes answer = chip.send(hex("00B0000000"));
    return Bytes(answer.begin(), answer.end() - 2);
}

// What a PACE attempt through the C functions ended in.
struct Attempt {
    // Owned by the attempt and freed by its destructor, so an Attempt is passed by reference; a
    // copy would free the channel twice. It stays null after a refused run, which
    // mrtd_channel_free accepts.
    mrtd_channel* channel = nullptr;
    // The last result of the run: 0 means a command is waiting to be sent, 1 that the protocol
    // finished, and a negative value that it stopped.
    std::int32_t code = 0;
    std::string error;
    // Read from the run only when it fails. It stays 0 after success and when mrtd_pace_begin
    // refuses.
    std::uint16_t status = 0;
    // The commands of the run itself in the order sent, without the three that read EF.CardAccess.
    std::vector<Bytes> commands;

    ~Attempt() { mrtd_channel_free(channel); }
};

// Plays the reader's side of a whole run: reads the file, begins, then passes commands and answers
// between the engine and the chip until the code is no longer 0. The result is left in the
// attempt, and the run is freed on each path that created one.
void establish(SimulatedPassport& chip, Attempt& a, const char* number = NUMBER)
{
    const Bytes file = card_access(chip);
    char error[512];
    std::uint32_t error_length = 0;
    mrtd_pace_run* run =
        mrtd_pace_begin(file.data(), static_cast<std::uint32_t>(file.size()), number, BIRTH, EXPIRY, error,
                        sizeof error, &error_length);
    // Without a run there is no handle to ask for an error, so the text comes from the buffer
    // given to mrtd_pace_begin. The code -3 is set by hand to make this look like any other
    // refused run.
    if (run == nullptr) {
        a.code = -3;
        a.error.assign(error, error_length);
        return;
    }
    // The longest short command: 4 header bytes, 1 length byte, 255 data bytes and 1 Le byte.
    std::uint8_t command[261];
    std::uint32_t length = 0;
    a.code = mrtd_pace_first_command(run, command, sizeof command, &length);
    while (a.code == 0) {
        // Copied before the next step, because mrtd_pace_step writes the following command into
        // the same buffer.
        a.commands.emplace_back(command, command + length);
        const Bytes answer = chip.send(a.commands.back());
        a.code = mrtd_pace_step(run, answer.data(), static_cast<std::uint32_t>(answer.size()), command,
                                sizeof command, &length);
    }
    if (a.code == 1) {
        // The last step has nothing more to send, so it reports a length of 0 along with the code
        // 1.
        EXPECT_EQ(length, 0u);
        a.channel = mrtd_pace_finish(run);
        EXPECT_NE(a.channel, nullptr);
        EXPECT_EQ(mrtd_pace_finish(run), nullptr) << "a run yields one channel";
    } else {
        // Text and status belong to the run and have to be fetched before it is freed below.
        a.error = run_error(run);
        a.status = mrtd_pace_status(run);
    }
    // The channel taken by mrtd_pace_finish does not depend on the run: the tests go on using it
    // after this.
    mrtd_pace_free(run);
}

// Protects, sends and unprotects one command; the plain answer data, or
// nothing after writing the channel's error to `error`.
std::optional<Bytes> exchange(mrtd_channel* channel, SimulatedPassport& chip, std::uint8_t ins, std::uint8_t p1,
                              std::uint8_t p2, const Bytes& data, std::int32_t le, std::string* error = nullptr)
{
    std::uint8_t command[261];
    std::uint32_t length = 0;
    // The class byte is fixed at 0x00, and empty data goes in as null with length 0. A failure
    // here means the test asked for something wrong, so it is reported as a test failure, while a
    // failed unprotect below is a result the caller may expect.
    if (mrtd_sm_protect(channel, 0x00, ins, p1, p2, data.empty() ? nullptr : data.data(),
                        static_cast<std::uint32_t>(data.size()), le, command, sizeof command, &length) != 0) {
        ADD_FAILURE() << channel_error(channel);
        return std::nullopt;
    }
    const Bytes answer = chip.send(Bytes(command, command + length));
    std::vector<std::uint8_t> plain(4096);
    std::uint32_t plain_length = 0;
    if (mrtd_sm_unprotect(channel, answer.data(), static_cast<std::uint32_t>(answer.size()), plain.data(),
                          static_cast<std::uint32_t>(plain.size()), &plain_length) != 0) {
        // Written only when unprotecting fails, so after a success the string keeps whatever an
        // earlier call put there.
        if (error != nullptr) {
            *error = channel_error(channel);
        }
        return std::nullopt;
    }
    return Bytes(plain.begin(), plain.begin() + plain_length);
}

// The file the chip serves as 0101. Its lengths are fixed by hand: 0x58 is 88, two zone lines of
// 44 characters, and 0x5B is 91, those 88 plus 3 bytes for the tag 5F1F and its length. With the
// outer two bytes the file has 93, so a change to the zone must keep its length or change both
// numbers.
Bytes dg1()
{
    Bytes contents = hex("615B5F1F58");
    const std::string zone = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<L898902C<3UTO6908061F9406236ZE184226B<<<<<10";
    contents.insert(contents.end(), zone.begin(), zone.end());
    return contents;
}

} // namespace

TEST(PaceInterface, Version) { EXPECT_EQ(mrtd_abi_version(), 1); }

// Runs 23 combinations: five parameter ids with four ciphers each, then mapping 6 with three
// ciphers. Each must end in a channel that can select the application, select a file and read it
// back whole.
TEST(PaceInterface, EveryGroupAndSuiteThenProtectedReads)
{
    struct Case {
        std::uint8_t mapping, cipher, id;
    };
    std::vector<Case> cases;
    for (std::uint8_t id : {0, 12, 13, 15, 16}) {
        for (std::uint8_t cipher = 1; cipher <= 4; ++cipher) {
            // Id 0 is the MODP group and goes with mapping 1; the curves go with mapping 2. Id 13
            // with cipher 4, for example, becomes {2, 4, 13}.
            cases.push_back({static_cast<std::uint8_t>(id == 0 ? 1 : 2), cipher, id});
        }
    }
    for (std::uint8_t cipher = 2; cipher <= 4; ++cipher) {
        cases.push_back({6, cipher, 15});
    }
    for (const Case& c : cases) {
        // The casts to int are needed because a uint8_t would be streamed as a character.
        SCOPED_TRACE(testing::Message() << "mapping " << int(c.mapping) << " cipher " << int(c.cipher) << " id "
                                        << int(c.id));
        SimulatedPassport chip(ACCESS);
        chip.offerPace(c.mapping, c.cipher, c.id);
        chip.setFile(0x0101, dg1());
        Attempt a;
        establish(chip, a);
        ASSERT_EQ(a.code, 1) << a.error;
        // Asks the chip and not the engine, which shows that both sides settled on the offered
        // cipher.
        EXPECT_EQ(chip.sessionCipher(), c.cipher);
        // The application has to be selected before its file, and the file before the read, so
        // each step is an ASSERT. An le of -1 leaves Le out, as a select here expects no data.
        ASSERT_TRUE(exchange(a.channel, chip, 0xA4, 0x04, 0x0C, hex("A0000002471001"), -1).has_value());
        ASSERT_TRUE(exchange(a.channel, chip, 0xA4, 0x02, 0x0C, hex("0101"), -1).has_value());
        // An le of 0 becomes the Le byte 00, which asks for up to 256 bytes, so the 93 bytes
        // arrive in a single answer.
        EXPECT_EQ(exchange(a.channel, chip, 0xB0, 0x00, 0x00, {}, 0), dg1());
        // A header of 00 B0 00 00 and the Le byte 00 are the plain form of the read just made.
        EXPECT_EQ(chip.plainCommands().back(), hex("00B0000000"));
    }
}

// The ephemeral keys of PACE differ from run to run, so a failure that depends on their values may
// show in a few runs only. The run number goes into the message for that reason.
TEST(PaceInterface, RepeatedRunsOnOneCurve)
{
    for (int i = 0; i < 50; ++i) {
        SimulatedPassport chip(ACCESS);
        chip.offerPace(2, 4, 13);
        Attempt a;
        establish(chip, a);
        ASSERT_EQ(a.code, 1) << "run " << i << ": " << a.error;
        // A finished run alone does not show that the keys agree; one protected command and its
        // answer do.
        ASSERT_TRUE(exchange(a.channel, chip, 0xA4, 0x04, 0x0C, hex("A0000002471001"), -1).has_value());
    }
}

TEST(PaceInterface, RefusedRuns)
{
    const struct {
        const char* name;
        std::uint8_t mapping, id;
        // A plain function pointer, so the lambdas in the table cannot capture anything and work
        // only on the chip they are given.
        void (*script)(SimulatedPassport&);
        const char* number;
        std::string error;
        // Holds the chip's status word when the chip refused, and 0 when the engine found the
        // fault itself in an answer the chip gave as good.
        std::uint16_t status;
    } cases[] = {
        {"wrong password", 2, 12, [](SimulatedPassport&) {}, "L898902C<4", "card returned status 0x6300", 0x6300},
        {"refused MSE:Set AT", 2, 12, [](SimulatedPassport& c) { c.refuseSetAt = 0x6A80; }, NUMBER,
         "card returned status 0x6A80", 0x6A80},
        {"echo on a curve", 2, 12, [](SimulatedPassport& c) { c.echoTerminalKey = true; }, NUMBER,
         "the chip returned our own ephemeral public key", 0},
        {"echo in the MODP group", 1, 0, [](SimulatedPassport& c) { c.echoTerminalKey = true; }, NUMBER,
         "the chip returned our own ephemeral public key", 0},
        {"wrong token", 2, 16, [](SimulatedPassport& c) { c.sendWrongToken = true; }, NUMBER,
         "the chip's authentication token did not verify: the password is probably wrong", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedPassport chip(ACCESS);
        chip.offerPace(c.mapping, 2, c.id);
        // The script must change the chip before establish talks to it, since the whole run takes
        // place in that call.
        c.script(chip);
        Attempt a;
        establish(chip, a, c.number);
        EXPECT_EQ(a.code, -3);
        EXPECT_EQ(a.error, c.error);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.channel, nullptr);
    }
}

TEST(PaceInterface, BeginRefusals)
{
    auto file = [](const char* h) { return hex(h); };
    const struct {
        Bytes card_access;
        std::string error;
    } cases[] = {
        {file("3100"), "this document does not offer PACE at all: its EF.CardAccess names no PACE protocol"},
        {file("0400"), "the chip's EF.CardAccess could not be read: malformed TLV: EF.CardAccess is not a SET"},
        {file("3114 3012 060A04007F0007020204020202010202010E"),
         "this document offers PACE, but not in a form this reader can run: brainpoolP320r1 is not implemented"},
        {file("3128 3012 060A04007F0007020204020202010102010D 3012 060A04007F0007020204040202010202010D"),
         "this document offers PACE, but not in a form this reader can run: the chip offered PACE version 1, and "
         "only version 2 is specified; the integrated mapping is not implemented"},
        // Chip-authentication mapping named with the MODP group.
        {file("3114 3012 060A04007F00070202040602020102020100"), "unrecognised PACE protocol OID"},
    };
    for (const auto& c : cases) {
        char error[512];
        std::uint32_t length = 0;
        // These refusals are decided from the file alone: no chip is involved, and the null return
        // comes with a text that names the reason.
        EXPECT_EQ(mrtd_pace_begin(c.card_access.data(), static_cast<std::uint32_t>(c.card_access.size()), NUMBER,
                                  BIRTH, EXPIRY, error, sizeof error, &length),
                  nullptr);
        EXPECT_EQ(std::string(error, length), c.error);
    }

    // One text covers three cases: a null file with a length of 3, a number that is not UTF-8
    // (0xC3 needs a continuation byte after it and "(" is none), and a null date of birth.
    const std::string unreadable = "the reader passed arguments this library cannot read";
    // A SET of 0x14 = 20 bytes around a SEQUENCE of 0x12 = 18: the OID takes 12 with its header,
    // version 2 and parameter id 13 take 3 each.
    const Bytes good = hex("3114 3012 060A04007F0007020204020202010202010D");
    char error[512];
    std::uint32_t length = 0;
    EXPECT_EQ(mrtd_pace_begin(nullptr, 3, NUMBER, BIRTH, EXPIRY, error, sizeof error, &length), nullptr);
    EXPECT_EQ(std::string(error, length), unreadable);
    EXPECT_EQ(mrtd_pace_begin(good.data(), 24, "L898\xC3(", BIRTH, EXPIRY, error, sizeof error, &length), nullptr);
    EXPECT_EQ(std::string(error, length), unreadable);
    EXPECT_EQ(mrtd_pace_begin(good.data(), 24, NUMBER, nullptr, EXPIRY, error, sizeof error, &length), nullptr);
    EXPECT_EQ(std::string(error, length), unreadable);

    // Too small a buffer: the length is reported and nothing is copied; the
    // same call with room gives the text.
    char tiny[4] = {'x', 'x', 'x', 'x'};
    // Reset because the calls above left the same value here; otherwise the check below would pass
    // even if this call wrote nothing.
    length = 0;
    EXPECT_EQ(mrtd_pace_begin(nullptr, 3, NUMBER, BIRTH, EXPIRY, tiny, sizeof tiny, &length), nullptr);
    EXPECT_EQ(length, unreadable.size());
    EXPECT_EQ(std::string(tiny, 4), "xxxx");
}

TEST(PaceInterface, ParameterSetIsNamedWhenOffersDiffer)
{
    SimulatedPassport chip(ACCESS);
    chip.offerPace(2, 2, 12);
    chip.offerPace(2, 2, 13);
    Attempt a;
    establish(chip, a);
    ASSERT_EQ(a.code, 1) << a.error;
    // Offers for ids 12 and 13 differ only in the curve, so the command must name the chosen one,
    // 13, in the object 84 01 0D. The data length is 0x12 = 18: 12 for the OID object, 3 for the
    // object 83 and 3 for the object 84.
    EXPECT_EQ(a.commands.front(), hex("0022C1A412 800A04007F00070202040202 830101 84010D"));

    SimulatedPassport single(ACCESS);
    single.offerPace(2, 2, 12);
    Attempt b;
    establish(single, b);
    // With a single offer nothing needs telling apart: the object 84 is left out and the length
    // drops to 0x0F = 15.
    EXPECT_EQ(b.commands.front(), hex("0022C1A40F 800A04007F00070202040202 830101"));
}

TEST(PaceInterface, TextsAndOrder)
{
    // The 52-byte text does not fit 51 bytes: only its length is written.
    char error[128] = {};
    std::uint32_t length = 0;
    const Bytes good = hex("3114 3012 060A04007F0007020204020202010202010D");
    // The missing expiry date triggers the text; the capacity of 51 is one byte less than it
    // needs.
    EXPECT_EQ(mrtd_pace_begin(good.data(), 22, NUMBER, BIRTH, nullptr, error, 51, &length), nullptr);
    EXPECT_EQ(length, 52u);
    EXPECT_EQ(error[0], '\0');
    // Null with length 0 counts as an empty file, not as an unreadable argument. It therefore gets
    // as far as the TLV reader, unlike null with length 3.
    EXPECT_EQ(mrtd_pace_begin(nullptr, 0, NUMBER, BIRTH, EXPIRY, error, sizeof error, &length), nullptr);
    EXPECT_EQ(std::string(error, length), "the chip's EF.CardAccess could not be read: malformed TLV: empty");
    const Bytes empty_set = hex("3100");
    EXPECT_EQ(mrtd_pace_begin(empty_set.data(), 2, NUMBER, BIRTH, EXPIRY, error, sizeof error, &length), nullptr);
    EXPECT_EQ(length, 82u);

    SimulatedPassport chip(ACCESS);
    chip.offerPace(2, 2, 12);
    const Bytes file = card_access(chip);
    mrtd_pace_run* run = mrtd_pace_begin(file.data(), static_cast<std::uint32_t>(file.size()), NUMBER, BIRTH, EXPIRY,
                                         error, sizeof error, &length);
    ASSERT_NE(run, nullptr);
    // A fresh run has an empty text: a null buffer cannot take even that.
    EXPECT_EQ(mrtd_pace_error(run, nullptr, 0, &length), -2);
    EXPECT_EQ(length, 0u);
    // With a real pointer the empty text fits into a capacity of 0, so the same question now
    // succeeds.
    EXPECT_EQ(mrtd_pace_error(run, error, 0, &length), 0);
    EXPECT_EQ(length, 0u);

    std::uint8_t command[261];
    ASSERT_EQ(mrtd_pace_first_command(run, command, sizeof command, &length), 0);
    // The second call is refused for its order, yet it does not put the run into a failed state.
    EXPECT_EQ(mrtd_pace_first_command(run, command, sizeof command, &length), -3);
    EXPECT_EQ(run_error(run), "protocol driven out of order: begin called twice");
    // The run still takes the answer to its first command.
    Bytes answer = chip.send(hex("0022C1A40F 800A04007F00070202040202 830101"));
    std::int32_t rc = 0;
    while ((rc = mrtd_pace_step(run, answer.data(), static_cast<std::uint32_t>(answer.size()), command,
                                sizeof command, &length)) == 0) {
        answer = chip.send(Bytes(command, command + length));
    }
    ASSERT_EQ(rc, 1) << run_error(run);
    // An empty answer is a valid argument, so the refusal is about order (-3) and not about
    // arguments (-1).
    EXPECT_EQ(mrtd_pace_step(run, nullptr, 0, command, sizeof command, &length), -3);
    EXPECT_EQ(run_error(run), "protocol driven out of order: the protocol already finished");
    EXPECT_EQ(mrtd_pace_status(run), 0);
    // The refused step above does not take the result away: a finished run still hands over its
    // channel, once.
    mrtd_channel* channel = mrtd_pace_finish(run);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(mrtd_pace_finish(run), nullptr);
    mrtd_pace_free(run);

    // Le as the plain command has it: none, 0x00 for 0 and 256, the byte itself.
    const struct {
        // Values over 256 are cut to the same byte as 256, so 70000 also gives 0x00.
        std::int32_t le;
        std::optional<std::uint8_t> byte;
    } les[] = {{-1, std::nullopt}, {0, 0x00}, {256, 0x00}, {70000, 0x00}, {255, 0xFF}, {1, 0x01}};
    for (const auto& c : les) {
        ASSERT_EQ(mrtd_sm_protect(channel, 0, 0xB0, 0, 0, nullptr, 0, c.le, command, sizeof command, &length), 0);
        if (c.byte) {
            // After 4 header bytes and the length byte, offset 5 is where the first data object
            // starts. The read carries no data, so that object is 97 01 and the Le byte.
            EXPECT_EQ(Bytes(command + 5, command + 8), (Bytes{0x97, 0x01, *c.byte})) << c.le;
        } else {
            // Without an Le the object 97 is absent, and the MAC object 8E comes first.
            EXPECT_EQ(command[5], 0x8E) << c.le;
        }
    }
    // A null answer of length 0 is an empty answer.
    EXPECT_EQ(mrtd_sm_unprotect(channel, nullptr, 0, command, sizeof command, &length), -3);
    EXPECT_EQ(channel_error(channel), "malformed secure-messaging response");
    mrtd_channel_free(channel);
}

// A buffer that is too short leaves the run where it was: the same call with
// room goes on.
TEST(PaceInterface, ShortBufferKeepsTheCommand)
{
    SimulatedPassport chip(ACCESS);
    chip.offerPace(2, 2, 13);
    const Bytes file = card_access(chip);
    // The error buffer and its length may both be null when the caller does not want the text.
    mrtd_pace_run* run = mrtd_pace_begin(file.data(), static_cast<std::uint32_t>(file.size()), NUMBER, BIRTH, EXPIRY,
                                         nullptr, 0, nullptr);
    ASSERT_NE(run, nullptr);
    std::uint8_t command[261];
    std::uint32_t length = 0;
    EXPECT_EQ(mrtd_pace_first_command(run, nullptr, 0, &length), -2);
    // The header's 4 bytes, the length byte and 15 bytes of data. A single offer means no object
    // 84, and the command has no Le.
    EXPECT_EQ(length, 20u);
    ASSERT_EQ(mrtd_pace_first_command(run, command, sizeof command, &length), 0);
    Bytes answer = chip.send(Bytes(command, command + length));
    std::int32_t rc = 0;
    while (rc == 0) {
        std::uint8_t small[8];
        std::uint32_t needed = 0;
        // Each step is first tried with eight bytes, so the short-buffer path is taken at every
        // command longer than that.
        const std::int32_t first = mrtd_pace_step(run, answer.data(), static_cast<std::uint32_t>(answer.size()), small,
                                                  sizeof small, &needed);
        // The last step writes no command, so even the small buffer is enough and no second try is
        // needed.
        if (first == 1) {
            rc = 1;
            break;
        }
        if (needed > sizeof small) {
            EXPECT_EQ(first, -2);
            // The same answer is handed in again. This works only because the call that returned
            // -2 did not move the run on; otherwise the answer would be taken for the next step.
            rc = mrtd_pace_step(run, answer.data(), static_cast<std::uint32_t>(answer.size()), command,
                                sizeof command, &length);
            ASSERT_EQ(rc, 0) << run_error(run);
            EXPECT_EQ(length, needed);
        } else {
            // The nonce request fits in eight bytes.
            ASSERT_EQ(first, 0);
            // Moved to the large buffer so that both branches leave the next command in the same
            // place for the send below.
            std::copy(small, small + needed, command);
            length = needed;
        }
        answer = chip.send(Bytes(command, command + length));
    }
    EXPECT_EQ(rc, 1);
    mrtd_channel* channel = mrtd_pace_finish(run);
    EXPECT_NE(channel, nullptr);
    // Here the channel is freed before the run, in establish after it: neither needs the other to
    // be alive.
    mrtd_channel_free(channel);
    mrtd_pace_free(run);
}

TEST(PaceInterface, ProtectedAnswers)
{
    SimulatedPassport chip(ACCESS);
    chip.offerPace(2, 3, 15);
    chip.setFile(0x0101, dg1());
    Attempt a;
    establish(chip, a);
    ASSERT_EQ(a.code, 1) << a.error;
    ASSERT_TRUE(exchange(a.channel, chip, 0xA4, 0x04, 0x0C, hex("A0000002471001"), -1).has_value());

    // A missing file: the chip's status reaches the channel.
    std::string error;
    // The select itself is protected properly; the refusal comes from the chip, and exchange
    // returns nothing and fills in the error.
    EXPECT_FALSE(exchange(a.channel, chip, 0xA4, 0x02, 0x0C, hex("0199"), -1, &error).has_value());
    EXPECT_EQ(error, "card returned status 0x6A82");
    EXPECT_EQ(mrtd_channel_status(a.channel), 0x6A82);

    // A warning inside the protected answer, after a good MAC.
    ASSERT_TRUE(exchange(a.channel, chip, 0xA4, 0x02, 0x0C, hex("0101"), -1).has_value());
    chip.warnNextAnswer(0x6282);
    // A warning counts as a failure too: any data in such an answer is not passed on to the
    // caller.
    EXPECT_FALSE(exchange(a.channel, chip, 0xB0, 0x00, 0x00, {}, 4, &error).has_value());
    EXPECT_EQ(error, "card returned status 0x6282");
    EXPECT_EQ(mrtd_channel_status(a.channel), 0x6282);
    // The counters are still in step.
    EXPECT_EQ(exchange(a.channel, chip, 0xB0, 0x00, 0x00, {}, 4, &error), hex("615B5F1F")) << error;

    chip.spoilNextMac();
    EXPECT_FALSE(exchange(a.channel, chip, 0xB0, 0x00, 0x00, {}, 4, &error).has_value());
    EXPECT_EQ(error, "the response MAC did not verify");
    // The status of an answer whose MAC fails is not reported, so the 0x6282 from before gives way
    // to 0.
    EXPECT_EQ(mrtd_channel_status(a.channel), 0);

    // Too long a command is the caller's fault, not the chip's: the status
    // stays as the last answer left it.
    std::uint8_t command[261];
    std::uint32_t length = 0;
    // With 16-byte blocks, 224 bytes are padded to 240. The data object then takes 1 + 240 bytes
    // and a 3-byte head, 244 in all; 3 for Le and 10 for the MAC make 257, over the limit. With
    // 223 bytes the padding ends at 224 and the total is 241.
    const Bytes data(224, 0x55);
    EXPECT_EQ(mrtd_sm_protect(a.channel, 0, 0xD6, 0, 0, data.data(), 224, 0, command, sizeof command, &length), -3);
    EXPECT_EQ(channel_error(a.channel), "bad length: command data field over 255 bytes");
    EXPECT_EQ(mrtd_sm_protect(a.channel, 0, 0xA4, 0, 0x0C, nullptr, 0, -1, nullptr, 0, &length), -2);
    // The size without data or Le: 4 header bytes, the length byte, 10 for the MAC object and the
    // closing Le byte.
    EXPECT_EQ(length, 16u);
}

// Null handles give -1 from the functions that return a code, and null or 0 from those that return
// a channel or a status. The free functions accept null and do nothing, which lets callers clean
// up without checking.
TEST(PaceInterface, InvalidArguments)
{
    std::uint8_t out[16];
    std::uint32_t length = 0;
    EXPECT_EQ(mrtd_pace_first_command(nullptr, out, sizeof out, &length), -1);
    EXPECT_EQ(mrtd_pace_step(nullptr, out, 2, out, sizeof out, &length), -1);
    EXPECT_EQ(mrtd_pace_finish(nullptr), nullptr);
    EXPECT_EQ(mrtd_pace_status(nullptr), 0);
    EXPECT_EQ(mrtd_pace_error(nullptr, nullptr, 0, &length), -1);
    mrtd_pace_free(nullptr);
    EXPECT_EQ(mrtd_sm_protect(nullptr, 0, 0, 0, 0, nullptr, 0, -1, out, sizeof out, &length), -1);
    EXPECT_EQ(mrtd_sm_unprotect(nullptr, out, 2, out, sizeof out, &length), -1);
    EXPECT_EQ(mrtd_channel_status(nullptr), 0);
    EXPECT_EQ(mrtd_channel_error(nullptr, nullptr, 0, &length), -1);
    mrtd_channel_free(nullptr);

    const Bytes file = hex("3114 3012 060A04007F0007020204020202010202010D");
    mrtd_pace_run* run = mrtd_pace_begin(file.data(), static_cast<std::uint32_t>(file.size()), NUMBER, BIRTH, EXPIRY,
                                         nullptr, 0, nullptr);
    ASSERT_NE(run, nullptr);
    // Null with a length other than 0 is a bad argument, so the result is -1 and not the -3 of a
    // refused step.
    EXPECT_EQ(mrtd_pace_step(run, nullptr, 4, out, sizeof out, &length), -1);
    // Before the first command.
    EXPECT_EQ(mrtd_pace_step(run, out, 2, out, sizeof out, &length), -3);
    EXPECT_EQ(run_error(run), "protocol driven out of order: advance called before begin");
    // An unfinished run yields no channel. It still belongs to the caller, who has to free it.
    EXPECT_EQ(mrtd_pace_finish(run), nullptr);
    // An empty error buffer reports the length only.
    EXPECT_EQ(mrtd_pace_error(run, nullptr, 0, &length), -2);
    EXPECT_EQ(length, std::string("protocol driven out of order: advance called before begin").size());
    mrtd_pace_free(run);
}

// Random arguments to every function, and random chip answers at every
// step of real runs, end in -1, -2 or -3 with a text: never a crash.
TEST(PaceInterface, HostileInput)
{
    // The fixed seed lets the same build repeat a failing case with the same bytes.
    std::mt19937 rng(20261212);
    auto random_bytes = [&](std::size_t max) {
        Bytes b(rng() % (max + 1));
        for (auto& v : b) {
            v = static_cast<std::uint8_t>(rng());
        }
        return b;
    };
    char error[600];
    std::uint32_t length = 0;
    for (int i = 0; i < 300; ++i) {
        Bytes file = random_bytes(40);
        // Every second file gets the SET tag and a matching length, so a 40-byte file starts with
        // 31 26. Sizes stay at 40 or less, which fits the one-byte length form.
        if (i % 2 == 0 && file.size() > 2) {
            // A plausible head makes the reader look further.
            file[0] = 0x31;
            file[1] = static_cast<std::uint8_t>(file.size() - 2);
        }
        const Bytes t = random_bytes(12);
        std::string text(t.begin(), t.end());
        // The text is passed through c_str(), so a zero byte inside it would cut it short.
        std::replace(text.begin(), text.end(), '\0', 'A');
        mrtd_pace_run* run = mrtd_pace_begin(file.empty() ? nullptr : file.data(),
                                             static_cast<std::uint32_t>(file.size()), text.c_str(), text.c_str(),
                                             text.c_str(), error, sizeof error, &length);
        if (run == nullptr) {
            // A refusal without a text would leave the caller with no reason to show.
            EXPECT_GT(length, 0u);
        }
        mrtd_pace_free(run);
    }

    for (std::uint8_t id : {0, 12, 13, 15, 16}) {
        // Names the step whose answer is spoiled. Step 0 is the answer to MSE:Set AT, and steps 1
        // to 4 are those to the four General Authenticate commands, so each point of the protocol
        // gets its turn.
        for (int victim = 0; victim < 5; ++victim) {
            for (int trial = 0; trial < 20; ++trial) {
                SimulatedPassport chip(ACCESS);
                chip.offerPace(id == 0 ? 1 : 2, static_cast<std::uint8_t>(1 + trial % 4), id);
                const Bytes file = card_access(chip);
                mrtd_pace_run* run = mrtd_pace_begin(file.data(), static_cast<std::uint32_t>(file.size()), NUMBER,
                                                     BIRTH, EXPIRY, nullptr, 0, nullptr);
                ASSERT_NE(run, nullptr);
                std::uint8_t command[261];
                std::uint32_t n = 0;
                std::int32_t rc = mrtd_pace_first_command(run, command, sizeof command, &n);
                for (int step = 0; rc == 0; ++step) {
                    Bytes answer = chip.send(Bytes(command, command + n));
                    if (step == victim) {
                        // Random bytes, or the real answer with one byte changed.
                        if (trial % 2 == 0) {
                            answer = random_bytes(trial % 3 == 0 ? 8 : 200);
                        } else {
                            // The value used for the XOR lies between 1 and 255 and is never 0, so
                            // the byte is certain to change.
                            answer[rng() % answer.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
                        }
                    }
                    // Every fifth trial also shortens the buffer at the spoiled step to 3 bytes,
                    // less than a command header. If the engine accepts the answer and has another
                    // command, it returns -2, which ends the loop.
                    const std::uint32_t cap = step == victim && trial % 5 == 0 ? 3 : sizeof command;
                    rc = mrtd_pace_step(run, answer.empty() ? nullptr : answer.data(),
                                        static_cast<std::uint32_t>(answer.size()), command, cap, &n);
                }
                // The arguments are valid throughout, so -1 would be an error here.
                EXPECT_TRUE(rc == 1 || rc == -2 || rc == -3) << rc;
                if (rc == -3) {
                    EXPECT_FALSE(run_error(run).empty());
                }
                // The reading functions with random buffers and capacities.
                char text[64];
                const std::uint32_t capacity = rng() % 80;
                // The buffer is offered only for capacities under 64, its own size; larger ones
                // always go with null. The engine is thus never told of more room than there is.
                const std::int32_t e = mrtd_pace_error(run, capacity < 64 && rng() % 2 ? text : nullptr, capacity,
                                                       rng() % 2 ? &n : nullptr);
                EXPECT_TRUE(e == 0 || e == -2) << e;
                (void)mrtd_pace_status(run);
                // The order is checked before the buffer, so the result is -3 whatever the
                // capacity.
                EXPECT_EQ(mrtd_pace_first_command(run, command, rng() % 300, rng() % 2 ? &n : nullptr), -3);
                mrtd_channel* channel = mrtd_pace_finish(run);
                if (channel != nullptr) {
                    // A run can still finish (the answer to MSE:Set AT is
                    // read for its status word only); its channel then gets
                    // random answers and commands too.
                    for (int k = 0; k < 10; ++k) {
                        const Bytes junk = random_bytes(300);
                        std::uint8_t plain[64];
                        const std::int32_t u =
                            mrtd_sm_unprotect(channel, junk.empty() ? nullptr : junk.data(),
                                              static_cast<std::uint32_t>(junk.size()), plain, sizeof plain, &n);
                        // Random bytes cannot be expected to carry a valid MAC, so 0 is not
                        // accepted.
                        EXPECT_TRUE(u == -2 || u == -3) << u;
                        const Bytes data = random_bytes(300);
                        const std::int32_t p = mrtd_sm_protect(
                            channel, static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                            static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                            data.empty() ? nullptr : data.data(), static_cast<std::uint32_t>(data.size()),
                            static_cast<std::int32_t>(rng()), command, static_cast<std::uint32_t>(rng() % 300), &n);
                        // Up to 300 bytes of data can exceed what one command holds (-3), and the
                        // random capacity can be too small (-2). Null data comes only with length
                        // 0, so -1 does not occur.
                        EXPECT_TRUE(p == 0 || p == -2 || p == -3) << p;
                        const std::uint32_t room = rng() % 80;
                        const std::int32_t e = mrtd_channel_error(channel, room < 64 && rng() % 2 ? text : nullptr,
                                                                  room, rng() % 2 ? &n : nullptr);
                        EXPECT_TRUE(e == 0 || e == -2) << e;
                        (void)mrtd_channel_status(channel);
                    }
                    mrtd_channel_free(channel);
                }
                mrtd_pace_free(run);
            }
        }
    }
}

} } // namespace
