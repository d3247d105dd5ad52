/*
 * Builds short signed chains and checks how a pin, a version number with a hash, judges a chain
 * from elsewhere against the one held here. Copying a ChainBuilder branches a history: the copies
 * share the versions made so far and then grow apart. The tests give such branches to verdict,
 * check and checkForeign and compare the whole answer, including the proof inside a fork. Versions
 * count from 1 while chains are indexed from 0, so version 3 is element 2 throughout.
 */
#include "VelmoraVault/Roster/RosterPin.h"

#include "tests/support/chain/ChainBuilder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using velmora::test::ChainBuilder;
using velmora::test::TestKey;
using Verdict = RosterPin::Verdict;

namespace {

const Date kStart{1'700'000'000};

// The min caps n, so asking for more versions than exist returns the whole chain instead of
// running past its end.
std::vector<SignedRoster> prefix(const std::vector<SignedRoster>& chain, std::size_t n)
{
    return {chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(std::min(n, chain.size()))};
}

// Version 1 sits at index 0. A version of 0 wraps to a huge index, so at() throws for it just as
// it does beyond the end.
RosterPin pinOf(const std::vector<SignedRoster>& chain, std::size_t version)
{
    return RosterPin::of(chain.at(version - 1));
}

} // namespace

TEST(RosterPinTest, PinIsVersionAndHashOfTheSigningText)
{
    ChainBuilder b(kStart);
    const auto pin = RosterPin::pinningOwn(b.chain()[0]);
    EXPECT_EQ(pin.version, 1);
    EXPECT_EQ(pin.hash, b.chain()[0].roster.hash());
    EXPECT_EQ(pin.hash.size(), 32u);
    // The hash covers the roster alone, so pinning the signed version and pinning its bare roster
    // must agree.
    EXPECT_EQ(pin, RosterPin::of(b.chain()[0].roster));
}

TEST(RosterPinTest, VerdictTable)
{
    // One history of five versions, and a second one that parts from it at
    // version 3 (same first two versions, another third).
    ChainBuilder b(kStart);
    const TestKey& mac = b.firstDevice();
    ChainBuilder other = b;
    b.add(RosterEntry::Kind::device, "iPhone", mac);
    // The copy is taken after version 2, so the fork shares versions 1 and 2 and gets its own
    // version 3 from the Intruder entry.
    ChainBuilder fork = b;
    b.add(RosterEntry::Kind::device, "iPad", mac);
    b.add(RosterEntry::Kind::device, "Studio", mac);
    b.add(RosterEntry::Kind::member, "Helper", mac);
    fork.add(RosterEntry::Kind::device, "Intruder", mac);
    other.add(RosterEntry::Kind::device, "Elsewhere", mac);
    const auto& mine = b.chain();
    const auto theirsForked = fork.chain();

    // The same versions re-signed: another signature, the same signing bytes.
    auto resigned = mine;
    resigned[2].signature = mac.signRaw(resigned[2].roster.canonicalBytes());
    // If both signatures came out equal, the re-signed case below would prove nothing, so the test
    // stops here.
    ASSERT_NE(resigned[2].signature, mine[2].signature);

    // A different genesis entirely.
    ChainBuilder stranger(kStart);

    struct Case {
        const char* name;
        RosterPin pin;
        std::vector<SignedRoster> theirs;
        std::vector<SignedRoster> mine;
        // An empty optional means that the comparison found nothing to object to; it is not a
        // verdict of its own.
        std::optional<Verdict> expected;
    };
    // A pin at 5 against three matching versions is a regression, because the chain ends before
    // the pin. With the pin at 2, the forked chain still agrees with the pin, so only the stored
    // chain reveals the split at version 3. With nothing stored, the pin at 3 has to reveal it by
    // hash, and the proof then has no version of ours to show. The last field of each proof stays
    // empty because no stored version removed the signer.
    const std::vector<Case> cases = {
        {"no pin, empty chain read", RosterPin{}, {}, mine, std::nullopt},
        {"no pin, a forked chain is not judged here", RosterPin{0, {}}, theirsForked, mine, std::nullopt},
        {"identical and as long as the pin", pinOf(mine, 5), mine, mine, std::nullopt},
        {"extends the stored chain", pinOf(mine, 3), mine, prefix(mine, 3), std::nullopt},
        {"re-signed versions are the same versions", pinOf(mine, 5), resigned, mine, std::nullopt},
        {"shorter than the pin", pinOf(mine, 5), prefix(mine, 3), mine, Verdict::regressed()},
        {"parts from the stored chain",
         pinOf(mine, 2),
         theirsForked,
         mine,
         Verdict::forked(ForkProof{3, mine[2], theirsForked[2], theirsForked[2].signedBy, std::nullopt})},
        {"nothing stored, the pinned version hashes differently",
         pinOf(mine, 3),
         theirsForked,
         {},
         Verdict::forked(ForkProof{3, std::nullopt, theirsForked[2], theirsForked[2].signedBy, std::nullopt})},
        {"two different genesis versions",
         pinOf(mine, 1),
         stranger.chain(),
         mine,
         Verdict::forked(
             ForkProof{1, mine[0], stranger.chain()[0], stranger.chain()[0].signedBy, std::nullopt})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.pin.verdict(c.theirs, c.mine), c.expected);
    }
}

TEST(RosterPinTest, ForkProofNamesTheVersionThatRemovedTheirSigner)
{
    // Mine: the phone is added in version 2 and removed in version 3. Theirs:
    // the phone signs another version 3.
    ChainBuilder b(kStart);
    const TestKey& mac = b.firstDevice();
    const Uuid phone = b.add(RosterEntry::Kind::device, "iPhone", mac, JoinPath::genesis);
    // Both histories share versions 1 and 2, so the phone is still a valid signer in the copy when
    // it signs version 3 there.
    ChainBuilder theirs = b;
    b.remove(phone, mac);
    b.add(RosterEntry::Kind::device, "iPad", mac);
    theirs.add(RosterEntry::Kind::device, "Rogue", theirs.keyOf(phone));

    // Their chain has three versions and the pin stands at 4, yet the answer is a fork and not a
    // regression: the differing version 3 counts before the missing version 4.
    const auto verdict = pinOf(b.chain(), 4).verdict(theirs.chain(), b.chain());
    ASSERT_TRUE(verdict);
    const auto* forked = verdict->as<Verdict::Forked>();
    ASSERT_TRUE(forked);
    EXPECT_EQ(forked->proof.version, 3);
    EXPECT_EQ(forked->proof.theirSigner, b.keyOf(phone).publicKeyDER());
    // The removal is looked up in our chain, where version 3 drops the phone. It equals the forked
    // version here only because both happen at version 3.
    EXPECT_EQ(forked->proof.signerWasRemovedIn, 3);
    EXPECT_EQ(forked->proof.mine, b.chain()[2]);

    // The proof is kept as JSON and reads back whole; absent members are
    // left out.
    const auto json = forked->proof.toJSON();
    EXPECT_EQ(json.at("signerWasRemovedIn"), 3);
    // fromJSON gives an optional, so this comparison fails both when reading fails and when a
    // field changes.
    EXPECT_EQ(ForkProof::fromJSON(json), forked->proof);
    ForkProof bare = forked->proof;
    bare.mine.reset();
    bare.signerWasRemovedIn.reset();
    EXPECT_FALSE(bare.toJSON().contains("mine"));
    EXPECT_FALSE(bare.toJSON().contains("signerWasRemovedIn"));
    EXPECT_EQ(ForkProof::fromJSON(bare.toJSON()), bare);
    auto broken = json;
    // Spaces and the exclamation mark are outside the base64url alphabet. The reader must answer
    // with an empty result and not throw.
    broken["theirs"]["signed_by"] = "not base64url!";
    EXPECT_FALSE(ForkProof::fromJSON(broken));
}

TEST(RosterPinTest, CheckOrderOfVerdicts)
{
    // The phone joins by a scanned code and, a minute later, adds another
    // device: a change applied before its wait.
    ChainBuilder b(kStart);
    const TestKey& mac = b.firstDevice();
    const Uuid phone = b.add(RosterEntry::Kind::device, "iPhone", mac, JoinPath::scanned);
    ChainBuilder early = b;
    early.add(RosterEntry::Kind::device, "iPad", early.keyOf(phone));
    // Both copies start from the two versions in b, so early and alt hold rival versions 3, one
    // signed by the phone and one by the first device.
    ChainBuilder alt = b;
    alt.add(RosterEntry::Kind::device, "Studio", mac);
    const auto& chain = b.chain();

    const auto stateOf = [](const ChainBuilder& builder) { return builder.verify(builder.wire()); };
    // Ten seconds after the last signature, so these cases cannot fail for being signed in the
    // future.
    const Date later = chain.back().roster.signedAt.adding(10);

    struct Case {
        const char* name;
        const ChainBuilder* builder;
        RosterPin pin;
        std::vector<Bytes> cancelled;
        Date now;
        std::vector<SignedRoster> mine;
        Verdict expected;
    };
    const Bytes hash2 = chain[1].roster.hash();
    const Bytes hash3 = early.chain()[2].roster.hash();
    const Date earlyLater = early.chain().back().roster.signedAt.adding(10);
    // The unrelated hash before hash2 shows that the whole cancelled list is searched. A clock 100
    // seconds before kStart names version 2, while one 3600 seconds before names version 1, so the
    // version named depends on how far back the clock is. The last case breaks two rules at once,
    // since version 3 is both cancelled and different from ours, and the fork must be the one
    // reported.
    const std::vector<Case> cases = {
        {"accepted", &b, RosterPin{}, {}, later, {}, Verdict::ok(RosterPin{2, hash2})},
        {"the genesis hash among cancelled ones is not compared",
         &b,
         RosterPin{},
         {chain[0].roster.hash()},
         later,
         {},
         Verdict::ok(RosterPin{2, hash2})},
        {"brings back a cancelled change", &b, RosterPin{}, {Bytes{1}, hash2}, later, {},
         Verdict::bringsBackCancelled(hash2)},
        {"signed in the future", &b, RosterPin{}, {}, kStart.adding(-100), {}, Verdict::signedInTheFuture(2)},
        {"applied before its wait", &early, RosterPin{}, {}, earlyLater, {}, Verdict::appliedEarly(3)},
        {"future wins over early", &early, RosterPin{}, {}, kStart.adding(-3600), {},
         Verdict::signedInTheFuture(1)},
        {"fork wins over a cancelled change", &early, pinOf(chain, 1), {hash3}, earlyLater, alt.chain(),
         Verdict::forked(ForkProof{3, alt.chain()[2], early.chain()[2], early.chain()[2].signedBy, std::nullopt})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The chain is verified first, because check takes the resulting state as an input beside
        // the chain itself.
        const auto state = stateOf(*c.builder);
        const auto got = c.pin.check(c.builder->chain(), state, c.builder->admissions(), c.cancelled, c.now, c.mine,
                                     c.builder->cosigners());
        EXPECT_EQ(got, c.expected);
    }
}

TEST(RosterPinTest, CheckForeignGivesTheHeadPinWhenNothingIsWrong)
{
    ChainBuilder b(kStart);
    b.add(RosterEntry::Kind::device, "iPhone", b.firstDevice());
    const auto state = b.verify(b.wire());
    EXPECT_EQ(RosterPin{}.checkForeign(b.chain(), {}, state), Verdict::ok(RosterPin{2, state.headHash}));
    // The state still belongs to the full chain of two versions; only the chain passed in is cut
    // to one, and that alone must give the regression.
    EXPECT_EQ(pinOf(b.chain(), 2).checkForeign(prefix(b.chain(), 1), {}, state), Verdict::regressed());
}

} } // namespace
