// Random and mutated document security objects and master lists: every
// reader answers with its own failure values, never a crash or another
// exception.
#include "VelmoraVault/TravelDocs/CSCAMasterList.h"
#include "VelmoraVault/TravelDocs/PassiveAuthentication.h"
#include "tests/support/chip/TestTrustFolder.h"

#include <gtest/gtest.h>

#include <random>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {
namespace {

using namespace chip;

// Applies one to four random edits to a copy: overwrite, delete, insert, truncate, or plant a
// length octet. Later edits work on the result of earlier ones.
Bytes mutated(Bytes b, std::mt19937& gen)
{
    const int edits = 1 + static_cast<int>(gen() % 4);
    for (int i = 0; i < edits; ++i) {
        // A truncation can leave nothing, and a remainder by zero is undefined. Position 0 is
        // still valid for an insert; the other cases check for empty themselves.
        const std::size_t at = b.empty() ? 0 : gen() % b.size();
        switch (gen() % 5) {
        case 0:
            if (!b.empty())
                b[at] = static_cast<std::uint8_t>(gen());
            break;
        case 1:
            if (!b.empty())
                b.erase(b.begin() + static_cast<std::ptrdiff_t>(at));
            break;
        case 2: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(gen())); break;
        case 3: b.resize(gen() % (b.size() + 1)); break;
        // Length octets are where readers go wrong: make one huge.
        case 4:
            // Gives 0x80 to 0x88. In DER, 0x84 for example says that the next four octets hold the
            // length.
            if (!b.empty())
                b[at] = static_cast<std::uint8_t>(0x80 | (gen() % 9));
            break;
        }
    }
    return b;
}

Bytes randomBytes(std::mt19937& gen)
{
    Bytes b(gen() % 200);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(gen());
    return b;
}

} // namespace

TEST(SignedObjectBadInputTest, SecurityObjects)
{
    TestState state;
    const std::map<int, Bytes> files = {{1, bytesOf("one")}, {2, bytesOf("two")}};
    const Bytes seed = state.sod(files);
    const std::vector<X509Certificate> anchors = {X509Certificate::fromDER(state.csca.certificate()).value()};
    // A fixed seed gives the same inputs on every run, so a failure can be repeated.
    std::mt19937 gen(21);
    int parsed = 0;
    for (int i = 0; i < 3000; ++i) {
        // Every fourth input is pure noise; the others start from a valid object, so that they get
        // past the first tags.
        const Bytes input = i % 4 == 3 ? randomBytes(gen) : mutated(seed, gen);
        try {
            const auto object = PassiveAuthentication::SecurityObject::parse(input);
            // Counted before verify(), so it measures parsing alone.
            ++parsed;
            PassiveAuthentication::verify(object, files, anchors, Date{1780000000}).summary();
        } catch (const PassiveAuthentication::Failure&) {
        }
        // These run on every input, even when parse() has thrown. Their results do not matter,
        // only that no exception escapes.
        PassiveAuthentication::subjectNames(input);
        PassiveAuthentication::messageDigest(input);
        X509Certificate::fromDER(input);
    }
    // The mutations left enough objects readable to reach verification.
    EXPECT_GT(parsed, 100);
}

TEST(SignedObjectBadInputTest, MasterLists)
{
    const TestTrustFolder publisher;
    const Bytes seed = publisher.list({TestAuthority::root({"FR", {"France"}}).certificate(),
                                       TestAuthority::root({"DE", {"Germany"}}).certificate()});
    const std::vector<X509Certificate> roots = {X509Certificate::fromDER(publisher.root.certificate()).value()};
    std::mt19937 gen(22);
    for (int i = 0; i < 3000; ++i) {
        const Bytes input = i % 4 == 3 ? randomBytes(gen) : mutated(seed, gen);
        // Each input is parsed both with a pinned root and with none.
        for (const auto& pinned : {roots, std::vector<X509Certificate>{}}) {
            try {
                CSCAMasterList::parse(input, pinned);
            } catch (const CSCAMasterList::Failure&) {
            }
        }
        CSCAMasterList::signingTime(input);
    }
}

} } // namespace
} // namespace velmora
