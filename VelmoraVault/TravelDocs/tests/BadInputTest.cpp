// Random and mutated input to every reader of chip and zone bytes: each must
// answer with its own failure values, never crash or throw anything else.
#include "VelmoraVault/TravelDocs/BAC.h"
#include "VelmoraVault/TravelDocs/DER.h"
#include "VelmoraVault/TravelDocs/MRZ.h"
#include "VelmoraVault/TravelDocs/PassportFile.h"
#include "VelmoraVault/TravelDocs/SecureMessagingCrypto.h"
#include "VelmoraVault/TravelDocs/SecureMessagingSession.h"
#include "tests/support/chip/SimulatedPassport.h"

#include <gtest/gtest.h>

#include <random>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

using chip::hex;

// Applies one to four random edits, each of which overwrites, removes or inserts a byte or cuts
// the tail. Working on a copy leaves the caller's seed intact for the next round.
Bytes mutated(Bytes b, std::mt19937& gen)
{
    const int edits = 1 + static_cast<int>(gen() % 4);
    for (int i = 0; i < edits; ++i) {
        switch (gen() % 4) {
        case 0:
            // An earlier edit may have emptied the buffer, and a remainder by zero is undefined.
            if (!b.empty())
                b[gen() % b.size()] = static_cast<std::uint8_t>(gen());
            break;
        case 1:
            if (!b.empty())
                b.erase(b.begin() + static_cast<std::ptrdiff_t>(gen() % b.size()));
            break;
        // The + 1 allows insertion at the very end and keeps the divisor above zero for an empty
        // buffer.
        case 2: b.insert(b.begin() + static_cast<std::ptrdiff_t>(gen() % (b.size() + 1)), static_cast<std::uint8_t>(gen())); break;
        // The new length lies between 0 and the present size, so this edit never grows the buffer.
        case 3: b.resize(gen() % (b.size() + 1)); break;
        }
    }
    return b;
}

Bytes randomBytes(std::mt19937& gen)
{
    // Lengths run from 0 to 63, so empty input is among the cases.
    Bytes b(gen() % 64);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(gen());
    return b;
}

TEST(BadInputTest, DERReader)
{
    // A fixed seed lets a failing input come up again on the next run.
    std::mt19937 gen(11);
    // Well-formed starting points carry the edits past the first tag check. The last one writes
    // its length of 1 in long form, as four length bytes.
    const Bytes seeds[] = {hex("300630040402AABB"), hex("60145F0104303130365F36063034303030305C026175"),
                           hex("7F6109A1075F2E04FFD8FF00"), hex("048400000001AA")};
    for (int i = 0; i < 20000; ++i) {
        Bytes input = i % 2 ? randomBytes(gen) : mutated(seeds[gen() % 4], gen);
        try {
            DER::read(input);
        } catch (const DER::Failure&) {
        }
        try {
            DER::elements(input);
        } catch (const DER::Failure&) {
        }
        // These three calls stand outside any try block, so an exception from them fails the test:
        // bad input has to show in their results instead.
        DER::find("04", input);
        DER::oidText(input);
        DER::unsignedBytes(input);
        // The unary plus turns each lambda into a plain function pointer, giving the list the
        // single element type it needs.
        for (auto decode : {+[](const Bytes& b) { FileList::fromCOM(b); }, +[](const Bytes& b) { ChipMRZ::fromDG1(b); },
                            +[](const Bytes& b) { FaceImage::fromDG2(b); }}) {
            try {
                decode(input);
            } catch (const DER::Failure&) {
            } catch (const MRZ::Failure&) {
            }
        }
    }
}

TEST(BadInputTest, ZoneParser)
{
    std::mt19937 gen(12);
    const std::string seed = "P<UTOSPECIMEN<<TEST<CASE<<<<<<<<<<<<<<<<<<<<\nX123456785UTO8502142F3109214A1B2C3<<<<<<<<74";
    for (int i = 0; i < 20000; ++i) {
        // The newline between the two zone lines is open to edits as well, so line splitting is
        // exercised along with the fields.
        Bytes input = mutated(Bytes(seed.begin(), seed.end()), gen);
        try {
            MRZ::fromText(textOf(input));
        } catch (const MRZ::Failure&) {
        }
        // Called outside the try block: checkDigit must accept arbitrary bytes without throwing.
        MRZ::checkDigit(textOf(randomBytes(gen)));
    }
}

TEST(BadInputTest, UnprotectAndCompletingBasicAccessControl)
{
    std::mt19937 gen(13);
    const Bytes answer = hex("871901FB9235F4E4037F2327DCC8964F1F9B8C30F42C8E2FFF224A990290008E08C8B2787EAEA07D749000");
    const Bytes seed = MRZ::fromFields("L898902C", "690806", "940623").keySeed();
    const BAC::Challenge challenge = BAC::challenge(seed, hex("4608F91988702212"), hex("781723860C06C226"),
                                                    hex("0B795240CB7049B01C19B33E32804F0B"));
    const Bytes chipAnswer =
        hex("46B9342A41396CD7386BF5803104D7CEDC122B9132139BAF2EEDC94EE178534F2F2D235D074D74499000");
    for (int i = 0; i < 5000; ++i) {
        // A new session each round starts from the same counter, so the outcome of one answer
        // cannot influence the next.
        SecureMessagingSession session(hex("979EC13B1CBFE9DCD01AB0FED307EAE5"), hex("F1CB1F1FB5ADF208806B89DC579DC1F8"),
                                       hex("887022120C06C22B"));
        try {
            session.unprotect(i % 2 ? randomBytes(gen) : mutated(answer, gen));
        } catch (const SecureMessagingSession::Failure&) {
        } catch (const SecureMessagingCrypto::Failure&) {
        }
        try {
            BAC::complete(seed, challenge, i % 2 ? randomBytes(gen) : mutated(chipAnswer, gen));
        } catch (const BAC::Failure&) {
        } catch (const SecureMessagingCrypto::Failure&) {
        }
    }
}

} } // namespace
} // namespace velmora
