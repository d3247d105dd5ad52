/*
 * Exercises the rules a signed roster chain must keep, mostly by breaking one at a time.
 * ChainBuilder grows a valid chain, mutated() edits one version of it, and failureOf() turns the
 * thrown Failure into a value to compare with the expected rule and version number. Other tests
 * hand a single version to versionProblems, which returns codes instead of throwing, or check the
 * JSON forms, cosigners, failure codes and deltas. The order of the rules matters throughout: a
 * case proves its rule only if no earlier rule catches the same edit.
 */
#include "VelmoraVault/Roster/RosterChain.h"

#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/TimeText.h"
#include "tests/support/chain/ChainBuilder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <functional>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using velmora::test::ChainBuilder;
using velmora::test::TestKey;
using Failure = RosterChain::Failure;
using C = RosterChain::Failure::Case;

namespace {

const Date kStart{1'700'000'000};

// An empty result means that run() finished without throwing. Exceptions of other types are not
// caught here, so they fail the test instead of passing for a rule failure.
std::optional<Failure> failureOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const Failure& failure) {
        return failure;
    }
    return std::nullopt;
}

std::string upper(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Genesis: Mac (device). Version 2 adds an iPhone, version 3 a member, both
// signed by the Mac.
struct ThreeVersions {
    // The builder must stay the first member: the constructor body grows its chain and stores the
    // ids that come back.
    ChainBuilder builder{kStart};
    Uuid phone;
    Uuid member;
    ThreeVersions()
    {
        phone = builder.add(RosterEntry::Kind::device, "iPhone", builder.firstDevice());
        member = builder.add(RosterEntry::Kind::member, "Ana", builder.firstDevice());
    }
};

// Each call draws a new id, so two entries made from one key can collide on the key alone.
RosterEntryWire wireEntry(const TestKey& key, std::string kind, std::string label, std::string addedAt)
{
    return RosterEntryWire{Uuid::random().lowerText(), std::move(kind), key.publicKeyText(), std::move(label),
                           std::move(addedAt)};
}

} // namespace

TEST(RosterChainTest, BuiltChainVerifiesIntoItsSettledState)
{
    ThreeVersions f;
    const RosterState state = f.builder.verify(f.builder.wire());
    EXPECT_EQ(state.version, 3);
    EXPECT_EQ(state.head, f.builder.head());
    EXPECT_EQ(state.headHash, f.builder.head().hash());
    EXPECT_EQ(state.chain, f.builder.chain());
    // Acting entries are all three; the amenders are the two devices without the member, who may
    // leave but not change the list.
    ASSERT_EQ(state.acting.size(), 3u);
    ASSERT_EQ(state.amenders.size(), 2u);
    ASSERT_EQ(state.members.size(), 1u);
    EXPECT_EQ(state.members[0].id, f.member);
    EXPECT_TRUE(state.inert.empty());

    // The typed form verifies the same way.
    EXPECT_EQ(RosterChain::verify(f.builder.chain(), f.builder.locator(), ChainBuilder::locatorFunction()), state);
}

TEST(RosterChainTest, EveryRuleHasAMutationThatBreaksIt)
{
    ThreeVersions f;
    ChainBuilder& b = f.builder;
    const TestKey stranger = TestKey::generate();
    // The builder has to know this key, because some edits name it in signedBy and the version is
    // then signed again with the key named there.
    b.remember(stranger);
    // Version 4: the member leaves, signing herself. Version 5: the Mac removes the iPhone.
    b.remove(f.member, b.keyOf(f.member));
    b.remove(f.phone, b.firstDevice());
    // The unedited five versions pass, so each failure below comes from the edit and not from the
    // chain underneath.
    ASSERT_NO_THROW(b.verify(b.wire()));
    // Taken from version 3, at index 2, since the member is gone from version 4 on. One case puts
    // this entry back into version 5.
    const RosterEntryWire memberEntry = b.wire()[2].roster.entries.back();

    struct Case {
        const char* name;
        std::int64_t version;
        std::function<void(SignedRosterWire&)> edit;
        Failure expected;
        // Edits are signed again by default, because otherwise a stale signature could be reported
        // in place of the rule under test. The changed label turns this off, as the stale
        // signature is its point.
        ChainBuilder::Resign resign = ChainBuilder::Resign::bySignedBy;
    };
    // Each expected failure carries the number of the edited version. Some edits are smaller than
    // they look: the padded hash still stands for the same bytes but must match as text,
    // 2023-02-29 has the shape of a time but 2023 had no leap day, and the genesis locator differs
    // in case alone.
    const std::vector<Case> cases = {
        {"version skips a number", 2, [](auto& w) { w.roster.version = 3; }, Failure::versionOutOfOrder(2, 3)},
        {"signed a second before its predecessor", 2,
         [&](auto& w) { w.roster.signedAt = timeString(kStart.adding(-1)); }, Failure::at(C::signedOutOfOrder, 2)},
        {"previous hash padded", 2, [](auto& w) { *w.roster.previousHash += "="; }, Failure::at(C::brokenLink, 2)},
        {"previous hash missing", 2, [](auto& w) { w.roster.previousHash.reset(); }, Failure::at(C::brokenLink, 2)},
        {"label changed after signing", 2, [](auto& w) { w.roster.entries.back().label = "Other"; },
         Failure::at(C::badSignature, 2), ChainBuilder::Resign::no},
        {"signed by a key not on the list", 2, [&](auto& w) { w.signedBy = stranger.publicKeyText(); },
         Failure::at(C::signerNotAuthorised, 2)},
        {"locator changes later", 2, [](auto& w) { w.roster.locator = "0000000000000000"; },
         Failure::at(C::rootChanged, 2)},
        {"root key changes later", 2, [&](auto& w) { w.roster.rootPublicKey = stranger.publicKeyText(); },
         Failure::at(C::rootChanged, 2)},
        {"only members left", 2,
         [](auto& w) {
             // With members alone, nobody would be left to sign a later change. The kept entries
             // now differ from version 1 as well, but stranding is reported first.
             for (auto& e : w.roster.entries) e.kind = "member";
         },
         Failure::at(C::wouldStrand, 2)},
        {"empty label", 3, [](auto& w) { w.roster.entries.back().label = ""; }, Failure::at(C::badEntry, 3)},
        {"id not hyphenated", 3, [](auto& w) { w.roster.entries.back().id.erase(8, 1); },
         Failure::at(C::badEntry, 3)},
        {"same id in upper case twice", 3,
         [](auto& w) {
             // The copy gets a new key, so the id is all that can collide, and it collides
             // although one spelling is in upper case.
             auto copy = w.roster.entries.front();
             copy.id = upper(copy.id);
             copy.publicKey = TestKey::generate().publicKeyText();
             w.roster.entries.push_back(copy);
         },
         Failure::at(C::duplicateEntry, 3)},
        {"key that does not decode", 3, [](auto& w) { w.roster.entries.back().publicKey = "AA$A"; },
         Failure::at(C::badEncoding, 3)},
        {"added-at not a time", 3, [](auto& w) { w.roster.entries.back().addedAt = "2023-02-29T00:00:00Z"; },
         Failure::at(C::badTime, 3)},
        {"kept entry relabelled", 2, [](auto& w) { w.roster.entries.front().label = "Renamed"; },
         Failure::at(C::entryChanged, 2)},
        {"too many entries", 5,
         [](auto& w) {
             const Bytes key = TestKey::generate().publicKeyDER();
             // Version 5 holds the Mac alone, so the loop runs from 1 to 4096 and ends at 4097
             // entries, one above the limit.
             for (std::size_t i = w.roster.entries.size(); i < 4097; ++i) {
                 Bytes k = key;
                 // The index is written into the last two bytes so that no two keys are equal: i =
                 // 300 gives 1 and 44. Equal keys would be reported as duplicates instead.
                 k[89] = static_cast<std::uint8_t>(i >> 8);
                 k[90] = static_cast<std::uint8_t>(i);
                 w.roster.entries.push_back({Uuid::random().lowerText(), "device", base64URLString(k), "D",
                                             w.roster.signedAt});
             }
         },
         Failure::at(C::tooManyEntries, 5)},
        {"member leaves and takes a device along", 4,
         [](auto& w) { w.roster.entries.erase(w.roster.entries.begin() + 1); },
         Failure::at(C::memberMayOnlyLeave, 4)},
        {"member who left comes back", 5, [&](auto& w) { w.roster.entries.push_back(memberEntry); },
         Failure::at(C::entryReused, 5)},
        {"unknown domain", 3, [](auto& w) { w.roster.domain = "velmora.roster.v2"; },
         Failure::at(C::unsupported, 3)},
        {"genesis numbered 2", 1, [](auto& w) { w.roster.version = 2; }, Failure::notGenesis()},
        {"genesis with a previous hash", 1, [](auto& w) { w.roster.previousHash = "AAAA"; },
         Failure::notGenesis()},
        {"genesis locator in upper case", 1, [](auto& w) { w.roster.locator = upper(w.roster.locator); },
         Failure::locatorMismatch()},
        {"genesis signed by a device", 1, [&](auto& w) { w.signedBy = b.firstDevice().publicKeyText(); },
         Failure::at(C::signerNotAuthorised, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chain = b.mutated(c.version, c.edit, c.resign);
        const auto failure = failureOf([&] { b.verify(chain); });
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(*failure, c.expected) << failure->code() << " at " << failure->version();
    }
    EXPECT_EQ(failureOf([&] { b.verify({}); }), Failure::empty());
}

TEST(RosterChainTest, TheFirstRuleInTheStatedOrderWins)
{
    ThreeVersions f;
    ChainBuilder& b = f.builder;
    const TestKey stranger = TestKey::generate();
    b.remember(stranger);

    struct Case {
        const char* name;
        std::function<void(SignedRosterWire&)> edit;
        Failure expected;
    };
    // Each case breaks at least two rules at once, and the expected failure is the one checked
    // first. Read together they give the order: domain, version number, previous hash, root,
    // entries, encoding of signer and signature, signer authority, reuse, then changed entries.
    // Moving a check inside the verifier changes which failure callers see.
    const std::vector<Case> cases = {
        {"domain before the link", [](auto& w) { w.roster.domain = "x"; w.roster.version = 9; },
         Failure::at(C::unsupported, 2)},
        {"version number before the hash", [](auto& w) { w.roster.version = 9; w.roster.previousHash.reset(); },
         Failure::versionOutOfOrder(2, 9)},
        {"link before the entries", [](auto& w) { w.roster.previousHash.reset(); w.roster.entries[0].label = ""; },
         Failure::at(C::brokenLink, 2)},
        {"hash before the root",
         [&](auto& w) {
             w.roster.previousHash.reset();
             w.roster.rootPublicKey = stranger.publicKeyText();
         },
         Failure::at(C::brokenLink, 2)},
        {"root before the entries",
         [&](auto& w) {
             w.roster.rootPublicKey = stranger.publicKeyText();
             w.roster.entries[0].label = "";
         },
         Failure::at(C::rootChanged, 2)},
        {"bad id before bad time", [](auto& w) { w.roster.entries[1].id = "x"; w.roster.entries[1].addedAt = "x"; },
         Failure::at(C::badEntry, 2)},
        {"duplicate before bad encoding",
         [](auto& w) {
             // The first entry appears twice and the second has a key that cannot be decoded, so
             // the duplicate check has to finish before the encoding is complained about.
             w.roster.entries.push_back(w.roster.entries[0]);
             w.roster.entries[1].publicKey = "A";
         },
         Failure::at(C::duplicateEntry, 2)},
        {"entries before the signer", [&](auto& w) { w.roster.entries[1].label = ""; w.signedBy = stranger.publicKeyText(); },
         Failure::at(C::badEntry, 2)},
        {"signer encoding before authority", [](auto& w) { w.signedBy = "A"; }, Failure::at(C::badEncoding, 2)},
        {"signature encoding before authority",
         [&](auto& w) {
             // A valid signature by the stranger comes first and sets signedBy; replacing its text
             // afterwards leaves an unauthorised signer with an unreadable signature, and the
             // encoding is reported.
             ChainBuilder::signWire(w, stranger);
             w.signature = "A";
         },
         Failure::at(C::badEncoding, 2)},
        {"authority before reuse and signature",
         [&](auto& w) {
             // A new id on the Mac's existing key counts as reuse, as the next case shows alone.
             // Here the unknown signer is found before it.
             w.roster.entries[0].id = Uuid::random().lowerText();
             w.signedBy = stranger.publicKeyText();
         },
         Failure::at(C::signerNotAuthorised, 2)},
        {"reuse before the signature", [](auto& w) { w.roster.entries[0].id = Uuid::random().lowerText(); },
         Failure::at(C::entryReused, 2)},
        {"entry changed before member rule", [](auto& w) { w.roster.entries[0].label = "New"; },
         Failure::at(C::entryChanged, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing is signed again here, so an edited roster also has a signature that no longer
        // fits, and the rule expected in each case still has to come before that.
        const auto failure = failureOf([&] { b.verify(b.mutated(2, c.edit, ChainBuilder::Resign::no)); });
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(*failure, c.expected) << failure->code() << " at " << failure->version();
    }
}

TEST(RosterChainTest, GenesisRootKeyMustBeP256AndDeriveTheLocator)
{
    ChainBuilder b(kStart);
    const Bytes foreign = test::foreignPublicKeyDER();
    // This key decodes but is not on P-256, so the answer is unsupported and not badEncoding.
    const auto foreignRoot = b.mutated(1, [&](auto& w) { w.roster.rootPublicKey = base64URLString(foreign); });
    EXPECT_EQ(failureOf([&] { b.verify(foreignRoot); }), Failure::at(C::unsupported, 1));

    const TestKey other = TestKey::generate();
    b.remember(other);
    // Root and signer agree but the root does not derive the mark's locator.
    const auto wrongRoot = b.mutated(1, [&](auto& w) {
        // Both fields change together: with the root alone replaced, the old signer would no
        // longer match it, and the locator would not be the single thing wrong.
        w.roster.rootPublicKey = other.publicKeyText();
        w.signedBy = other.publicKeyText();
    });
    EXPECT_EQ(failureOf([&] { b.verify(wrongRoot); }), Failure::locatorMismatch());
    // The chain is valid here and the locator asked for is not its own, which gives the same
    // failure as a root that derives another one.
    EXPECT_EQ(failureOf([&] { RosterChain::verify(b.wire(), "0123456789abcdef", ChainBuilder::locatorFunction()); }),
              Failure::locatorMismatch());
}

TEST(RosterChainTest, LabelLengthCountsUTF16Units)
{
    ChainBuilder b(kStart);
    std::string emoji32;
    // One emoji is four UTF-8 bytes, one code point and two UTF-16 units. 32 of them make 64 units
    // and pass, although they are 128 bytes; one more letter makes 65 units and fails, although
    // that is just 33 code points.
    for (int i = 0; i < 32; ++i) emoji32 += "\xF0\x9F\x98\x80"; // U+1F600, two units each
    struct Case {
        const char* name;
        std::string label;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"64 units", std::string(64, 'a'), true},
        {"65 units", std::string(65, 'a'), false},
        {"32 astral emoji", emoji32, true},
        {"32 emoji and one letter", emoji32 + "a", false},
        {"tab inside", "My\tMac", false},
        {"carriage return inside", "My\rMac", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chain = b.mutated(1, [&](auto& w) { w.roster.entries[0].label = c.label; });
        const auto failure = failureOf([&] { b.verify(chain); });
        if (c.passes)
            EXPECT_FALSE(failure.has_value()) << failure->code();
        else
            EXPECT_EQ(failure, Failure::at(C::badEntry, 1));
    }
}

TEST(RosterChainTest, AtMost4096EntriesInAVersion)
{
    ChainBuilder b(kStart);
    // One key for all the extra entries would be a duplicate; keys differ
    // cheaply by rewriting the point bytes, which the size rule never reads.
    const Bytes base = TestKey::generate().publicKeyDER();
    auto fill = [&](std::size_t total, bool alsoBadID) {
        return b.mutated(1, [&](auto& w) {
            // Copied, not referenced: the push_back calls below may move the entries and would
            // leave a reference dangling.
            const auto at = w.roster.entries[0].addedAt;
            for (std::size_t i = w.roster.entries.size(); i < total; ++i) {
                Bytes key = base;
                // Low byte last, high byte before it: i = 4095 gives 255 and 15, so each index up
                // to the limit yields its own key.
                key[key.size() - 1] = static_cast<std::uint8_t>(i);
                key[key.size() - 2] = static_cast<std::uint8_t>(i >> 8);
                w.roster.entries.push_back({Uuid::random().lowerText(), "device", base64URLString(key),
                                            "Device " + std::to_string(i), at});
            }
            if (alsoBadID) {
                // The last entry is spoilt in two ways on top of the excess count. The bad id is
                // reported, so the entries are looked at before the total is judged.
                w.roster.entries.back().id = "not-an-id";
                w.roster.entries.back().addedAt = "yesterday";
            }
        });
    };
    EXPECT_FALSE(failureOf([&] { b.verify(fill(4096, false)); }).has_value());
    EXPECT_EQ(failureOf([&] { b.verify(fill(4097, false)); }), Failure::at(C::tooManyEntries, 1));
    EXPECT_EQ(failureOf([&] { b.verify(fill(4097, true)); }), Failure::at(C::badEntry, 1));
}

TEST(RosterChainTest, DuplicateKeysAreFoundAcrossBase64Alphabets)
{
    ChainBuilder b(kStart);
    // Find a key whose text uses "-" or "_", so the standard alphabet spells it differently.
    TestKey key = TestKey::generate();
    while (key.publicKeyText().find_first_of("-_") == std::string::npos) key = TestKey::generate();
    // The same key bytes spelled in the standard alphabet. The loop above made sure the text holds
    // at least one character that differs between the two, otherwise both spellings would be equal
    // and prove nothing.
    std::string standard = key.publicKeyText();
    std::replace(standard.begin(), standard.end(), '-', '+');
    std::replace(standard.begin(), standard.end(), '_', '/');

    const auto chain = b.mutated(1, [&](auto& w) {
        w.roster.entries.push_back(wireEntry(key, "device", "A", w.roster.signedAt));
        auto twin = wireEntry(key, "device", "B", w.roster.signedAt);
        // Ids and labels differ between the two entries, so the duplicate can be found only by
        // decoding both key texts and comparing the bytes.
        twin.publicKey = standard;
        w.roster.entries.push_back(twin);
    });
    EXPECT_EQ(failureOf([&] { b.verify(chain); }), Failure::at(C::duplicateEntry, 1));
}

TEST(RosterChainTest, DuplicateKeysCompareByTheBytesTheyRead)
{
    // Keys that do not read strictly are still compared, so a version whose
    // keys are both broken and the same reports the duplicate first.
    struct Case {
        const char* name;
        std::string first;
        std::string second;
        bool duplicate;
    };
    // AQ and A Q== both read as the single byte 1, so they are duplicates despite the space and
    // the padding, while Ag reads as 2. Texts that cannot be read at all fall back to comparing as
    // text: A$ equals A$ but not B$.
    const std::vector<Case> cases = {
        {"no characters and only padding", "", "=", true},
        {"padding and white space", "AQ", "A Q==", true},
        {"different bytes", "AQ", "Ag", false},
        {"the same unreadable text", "A$", "A$", true},
        {"different unreadable texts", "A$", "B$", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A bare version without link or signature is enough, since versionProblems judges one
        // version by itself.
        RosterWire w;
        w.version = 1;
        w.rootPublicKey = TestKey::generate().publicKeyText();
        w.signedAt = "2024-01-01T00:00:00Z";
        w.entries.push_back(wireEntry(TestKey::generate(), "device", "A", w.signedAt));
        w.entries.push_back(wireEntry(TestKey::generate(), "device", "B", w.signedAt));
        w.entries[0].publicKey = c.first;
        w.entries[1].publicKey = c.second;
        const auto codes = RosterChain::versionProblems(w);
        // Stops here on an empty list, because front() on it would be undefined.
        ASSERT_FALSE(codes.empty());
        // The short keys are broken in their own right, so some problem is always listed. What
        // separates the cases is whether the duplicate comes first.
        EXPECT_EQ(codes.front() == "duplicate-entry", c.duplicate) << codes.front();
    }
}

TEST(RosterChainTest, StrandingDependsOnKindsAndKeys)
{
    const Bytes foreign = test::foreignPublicKeyDER();
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, bool>> entries; // kind, foreign key
        bool strands;
    };
    // A version strands its owners unless it keeps a device or recovery entry with a P-256 key.
    // The right kind with a foreign key is not enough, nor is a good key on a member or on an
    // unknown kind.
    const std::vector<Case> cases = {
        {"device with a foreign key", {{"device", true}}, true},
        {"a member alone", {{"member", false}}, true},
        {"a recovery entry with a P-256 key", {{"recovery", false}}, false},
        {"an unknown kind", {{"laptop", false}}, true},
        {"no entries", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RosterWire w;
        w.version = 1;
        w.rootPublicKey = TestKey::generate().publicKeyText();
        w.signedAt = "2024-01-01T00:00:00Z";
        for (const auto& [kind, isForeign] : c.entries) {
            auto e = wireEntry(TestKey::generate(), kind, "X", w.signedAt);
            if (isForeign) e.publicKey = base64URLString(foreign);
            w.entries.push_back(e);
        }
        const auto codes = RosterChain::versionProblems(w);
        // The whole list is searched, not just its front, because these hand-made versions may
        // have other problems listed before this one.
        const bool strands = std::find(codes.begin(), codes.end(), "would-strand") != codes.end();
        EXPECT_EQ(strands, c.strands);
    }
}

TEST(RosterChainTest, MembersMayOnlyLeaveAndRecoveryMayAmend)
{
    // The order given here fixes the indexes used below: 0 Mac, 1 iPad, 2 Ana, 3 Kit.
    ChainBuilder b(kStart, {{RosterEntry::Kind::device, "Mac"},
                            {RosterEntry::Kind::device, "iPad"},
                            {RosterEntry::Kind::member, "Ana"},
                            {RosterEntry::Kind::recovery, "Kit"}});
    const Uuid ipad = b.idAt(1);
    const Uuid ana = b.idAt(2);
    const TestKey& member = b.keyOf(ana);

    // Builds version 2 by hand from the shared genesis, with number, link and time all valid, so
    // the one thing left to judge is who was taken off. It fits each copy of b, as they all start
    // from the same head.
    auto without = [&](std::vector<Uuid> ids) {
        Roster next = b.head();
        next.version += 1;
        next.previousHash = b.head().hash();
        next.signedAt = b.head().signedAt.adding(60);
        std::erase_if(next.entries,
                      [&](const RosterEntry& e) { return std::find(ids.begin(), ids.end(), e.id) != ids.end(); });
        return next;
    };
    {
        // Each block appends to its own copy, so every attempt starts again from version 1.
        ChainBuilder leaving = b;
        leaving.append(without({ana}), member);
        EXPECT_NO_THROW(leaving.verify(leaving.wire()));
    }
    {
        ChainBuilder greedy = b;
        greedy.append(without({ana, ipad}), member);
        EXPECT_EQ(failureOf([&] { greedy.verify(greedy.wire()); }), Failure::at(C::memberMayOnlyLeave, 2));
    }
    {
        ChainBuilder relabel = b;
        Roster next = without({ana});
        // Ana leaves, which she may, but the Mac's label changes in the same version. The changed
        // entry is reported before the rule about members.
        next.entries[0].label = "Renamed";
        relabel.append(next, member);
        EXPECT_EQ(failureOf([&] { relabel.verify(relabel.wire()); }), Failure::at(C::entryChanged, 2));
    }
    {
        ChainBuilder recovery = b;
        const TestKey& kit = recovery.keyOf(recovery.idAt(3));
        // The kit signs both versions, first adding a device and then removing the iPad, which
        // shows that a recovery entry may amend the list in both directions.
        recovery.add(RosterEntry::Kind::device, "iPhone", kit, JoinPath::recovery);
        recovery.remove(ipad, kit);
        EXPECT_NO_THROW(recovery.verify(recovery.wire()));
    }
}

TEST(RosterChainTest, RemovedEntriesNeverComeBack)
{
    ChainBuilder b(kStart);
    const Uuid phone = b.add(RosterEntry::Kind::device, "iPhone", b.firstDevice()); // v2
    // Copied while the phone is still listed, as version 3 removes it.
    const RosterEntry phoneEntry = b.head().entries[1];
    b.remove(phone, b.firstDevice()); // v3
    // This version separates removal from return. The phone is already absent from version 4, so
    // comparing version 5 with its predecessor alone would not notice that the entry has been used
    // before.
    b.add(RosterEntry::Kind::device, "iPad", b.firstDevice()); // v4

    {
        ChainBuilder sameID = b;
        sameID.append(sameID.head().adding(phoneEntry, sameID.head().signedAt.adding(60)), sameID.firstDevice());
        EXPECT_EQ(failureOf([&] { sameID.verify(sameID.wire()); }), Failure::at(C::entryReused, 5));
    }
    {
        ChainBuilder sameKey = b;
        RosterEntry fresh = phoneEntry;
        // With a new id, the old key is all that gives the entry away, so keys are remembered as
        // well as ids.
        fresh.id = Uuid::random();
        sameKey.append(sameKey.head().adding(fresh, sameKey.head().signedAt.adding(60)), sameKey.firstDevice());
        EXPECT_EQ(failureOf([&] { sameKey.verify(sameKey.wire()); }), Failure::at(C::entryReused, 5));
    }
    {
        // The key moves to a new id in the very version that drops its owner.
        ChainBuilder moved(kStart);
        const Uuid tablet = moved.add(RosterEntry::Kind::device, "iPad", moved.firstDevice());
        Roster next = moved.head();
        next.version += 1;
        next.previousHash = moved.head().hash();
        next.signedAt = next.signedAt.adding(60);
        // The tablet's entry keeps its key and gets a new id. Within version 3 nothing is double,
        // but the key belonged to another id in version 2, so the move counts as reuse.
        for (auto& e : next.entries)
            if (e.id == tablet) e.id = Uuid::random();
        moved.append(next, moved.firstDevice());
        EXPECT_EQ(failureOf([&] { moved.verify(moved.wire()); }), Failure::at(C::entryReused, 3));
    }
}

TEST(RosterChainTest, SigningTimesCompareInWholeSeconds)
{
    ChainBuilder b(Date{1'700'000'000.5});
    // The start is half a second past a whole second, and stepping back 0.4 s lands at 0.1 of the
    // same second. In milliseconds this version is earlier than its predecessor, in whole seconds
    // it is not.
    b.add(RosterEntry::Kind::device, "iPhone", b.firstDevice(), JoinPath::typed, -0.4);
    EXPECT_NO_THROW(b.verify(b.wire())) << "same second, milliseconds earlier";

    ChainBuilder c(kStart);
    c.add(RosterEntry::Kind::device, "iPhone", c.firstDevice());
    // The genesis time falls on a whole second, so adding 999 ms stays inside it while the 1000 ms
    // further down reaches the next. Only version 2 is edited, so its kept entry is compared with
    // the untouched one in version 1.
    const auto shifted = c.mutated(2, [](auto& w) {
        auto& addedAt = w.roster.entries[0].addedAt;
        addedAt = timeString(Date::fromMillis(*parseTimeMillis(addedAt) + 999));
    });
    EXPECT_NO_THROW(c.verify(shifted)) << "a kept entry's added-at moved within its second";
    const auto moved = c.mutated(2, [](auto& w) {
        auto& addedAt = w.roster.entries[0].addedAt;
        addedAt = timeString(Date::fromMillis(*parseTimeMillis(addedAt) + 1000));
    });
    EXPECT_EQ(failureOf([&] { c.verify(moved); }), Failure::at(C::entryChanged, 2));
}

TEST(RosterChainTest, JSONFormsReportEmptyAndUnreadableElements)
{
    ThreeVersions f;
    ChainBuilder& b = f.builder;
    auto derive = ChainBuilder::locatorFunction();
    auto toJSON = [](const SignedRosterWire& w) {
        nlohmann::json entries = nlohmann::json::array();
        for (const auto& e : w.roster.entries)
            entries.push_back({{"id", e.id}, {"kind", e.kind}, {"public_key", e.publicKey}, {"label", e.label},
                               {"added_at", e.addedAt}});
        nlohmann::json roster = {{"version", w.roster.version}, {"locator", w.roster.locator},
                                 {"root_public_key", w.roster.rootPublicKey}, {"entries", entries},
                                 {"signed_at", w.roster.signedAt}};
        // The key is left out when there is no previous hash, as in the genesis, instead of being
        // written as null.
        if (w.roster.previousHash) roster["previous_hash"] = *w.roster.previousHash;
        return nlohmann::json{{"roster", roster}, {"signature", w.signature}, {"signed_by", w.signedBy}};
    };
    nlohmann::json chain = nlohmann::json::array();
    for (const auto& w : b.wire()) chain.push_back(toJSON(w));

    // The chain may come as a bare array, as an object with the array under "chain", or as JSON
    // already parsed; all three must reach version 3.
    EXPECT_EQ(RosterChain::verify(bytesOf(chain.dump()), b.locator(), derive).version, 3);
    EXPECT_EQ(RosterChain::verify(bytesOf(nlohmann::json{{"chain", chain}}.dump()), b.locator(), derive).version, 3);
    EXPECT_EQ(RosterChain::verifyParsed(chain, b.locator(), derive).version, 3);

    // These documents are valid JSON but hold no chain entries, so they count as an empty chain.
    // Text that is not JSON at all, tested below, throws a ParseError, which callers have to
    // handle apart from Failure.
    for (const char* document : {"[]", "{}", "{\"chain\":{}}", "{\"chain\":\"x\"}", "7"}) {
        SCOPED_TRACE(document);
        EXPECT_EQ(failureOf([&] { RosterChain::verify(bytesOf(document), b.locator(), derive); }), Failure::empty());
    }
    EXPECT_EQ(failureOf([&] { RosterChain::verifyParsed(nlohmann::json::object(), b.locator(), derive); }),
              Failure::empty());
    EXPECT_THROW(RosterChain::verify(bytesOf("[{"), b.locator(), derive), JSONValue::ParseError);

    auto broken = chain;
    // Index 2 is version 3. An element that lacks a required field is reported as a bad entry at
    // its place in the chain.
    broken[2]["roster"].erase("locator");
    EXPECT_EQ(failureOf([&] { RosterChain::verify(bytesOf(broken.dump()), b.locator(), derive); }),
              Failure::at(C::badEntry, 3));
    EXPECT_EQ(failureOf([&] { RosterChain::verifyParsed(broken, b.locator(), derive); }), Failure::at(C::badEntry, 3));
    // The damage adds up from here. Version 3 is still unreadable, yet the wrong number in version
    // 2 is reported, so an unreadable element does not hide an earlier failure. Turning the first
    // element into a number then moves the failure to version 1.
    broken[1]["roster"]["version"] = 5;
    EXPECT_EQ(failureOf([&] { RosterChain::verify(bytesOf(broken.dump()), b.locator(), derive); }),
              Failure::versionOutOfOrder(2, 5));
    broken[0] = 1;
    EXPECT_EQ(failureOf([&] { RosterChain::verify(bytesOf(broken.dump()), b.locator(), derive); }),
              Failure::at(C::badEntry, 1));
}

TEST(RosterChainTest, CosignersAreDevicesOfThePreviousVersionOtherThanTheSigner)
{
    ChainBuilder b(kStart, {{RosterEntry::Kind::device, "Mac"},
                            {RosterEntry::Kind::device, "iPad"},
                            {RosterEntry::Kind::member, "Ana"}});
    const TestKey& mac = b.firstDevice();
    const TestKey& ipad = b.keyOf(b.idAt(1));
    const TestKey& member = b.keyOf(b.idAt(2));
    const TestKey stranger = TestKey::generate();
    // The iPad's key is rotated again and again, each time cosigned differently.
    Uuid tablet = b.rotate(b.idAt(1), mac, &ipad); // v2: by the replaced iPad, a device of v1
    tablet = b.rotate(tablet, mac, &mac); // v3: by the signer itself
    tablet = b.rotate(tablet, mac, &member); // v4: by a member
    b.rotate(tablet, mac, &stranger); // v5: by a key not on the list

    const auto wire = b.wire();
    // Cosignatures that do not count leave the chain valid: verify passes all five versions, and
    // the difference shows only in verifiedCosigners.
    ASSERT_NO_THROW(b.verify(wire));
    const auto cosigners = RosterChain::verifiedCosigners(wire);
    // One slot per version, at index version - 1. The genesis has no predecessor to take a
    // cosigner from, so its slot is empty.
    ASSERT_EQ(cosigners.size(), 5u);
    EXPECT_FALSE(cosigners[0]);
    // The iPad's key leaves the list in this very version but still counts, because the cosigner
    // is looked up in the version before.
    EXPECT_EQ(cosigners[1], ipad.publicKeyDER());
    EXPECT_FALSE(cosigners[2]);
    EXPECT_FALSE(cosigners[3]);
    EXPECT_FALSE(cosigners[4]);

    auto forged = wire;
    // The Mac's own signature is put where the iPad's should be. It does not check out against the
    // iPad's key, so the cosigner drops to empty without an exception.
    forged[1].cosignature->signature = forged[1].signature;
    EXPECT_FALSE(RosterChain::verifiedCosigners(forged)[1]);
}

TEST(RosterChainTest, FailureCodesMapBackAsListed)
{
    struct Case {
        Failure failure;
        const char* code;
        std::int64_t version;
        Failure roundTrip;
    };
    // A code and a version number carry less than a Failure, so the way back loses detail. The
    // out-of-order number 7 is gone and version-out-of-order comes back as signedOutOfOrder, while
    // broken-link, empty, not-genesis and locator-mismatch all come back as badEntry. would-strand
    // and member-may-only-leave survive unchanged.
    const std::vector<Case> cases = {
        {Failure::versionOutOfOrder(4, 7), "version-out-of-order", 4, Failure::at(C::signedOutOfOrder, 4)},
        {Failure::at(C::brokenLink, 3), "broken-link", 3, Failure::at(C::badEntry, 3)},
        {Failure::at(C::wouldStrand, 2), "would-strand", 2, Failure::at(C::wouldStrand, 2)},
        {Failure::at(C::memberMayOnlyLeave, 5), "member-may-only-leave", 5, Failure::at(C::memberMayOnlyLeave, 5)},
        {Failure::empty(), "empty", 0, Failure::at(C::badEntry, 0)},
        {Failure::notGenesis(), "not-genesis", 1, Failure::at(C::badEntry, 1)},
        {Failure::locatorMismatch(), "locator-mismatch", 1, Failure::at(C::badEntry, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.failure.code(), c.code);
        EXPECT_EQ(c.failure.version(), c.version);
        // Compares with roundTrip and not with the original failure, since the two differ in most
        // rows.
        EXPECT_EQ(Failure::fromCode(c.failure.code(), c.failure.version()), c.roundTrip);
    }
}

TEST(RosterChainTest, DeltaAndWireInertness)
{
    ChainBuilder b(kStart);
    const Roster first = b.head();
    const Uuid phone = b.add(RosterEntry::Kind::device, "iPhone", b.firstDevice());
    Roster renamed = b.head();
    // The Mac gets a new label and, on the next line, the phone at index 1 goes. The delta must
    // list just the phone: a changed label is neither an addition nor a removal.
    renamed.entries[0].label = "Renamed";
    renamed.entries.erase(renamed.entries.begin() + 1);
    const auto delta = RosterChain::rosterDelta(first, b.head());
    ASSERT_EQ(delta.added.size(), 1u);
    EXPECT_EQ(delta.added[0].id, phone);
    EXPECT_TRUE(delta.removed.empty());
    const auto back = RosterChain::rosterDelta(b.head(), renamed);
    EXPECT_TRUE(back.added.empty());
    ASSERT_EQ(back.removed.size(), 1u);
    EXPECT_EQ(back.removed[0].id, phone);

    const TestKey key = TestKey::generate();
    // The added-at text is empty throughout, so inertness is judged by kind and key alone.
    EXPECT_FALSE(RosterChain::isInert(wireEntry(key, "device", "A", "")));
    EXPECT_TRUE(RosterChain::isInert(wireEntry(key, "laptop", "A", "")));
    auto foreign = wireEntry(key, "device", "A", "");
    foreign.publicKey = base64URLString(test::foreignPublicKeyDER());
    // A key that decodes but is not on P-256 makes the entry inert. The text in the next check
    // cannot be decoded, and then the entry is not called inert, so false here does not mean that
    // the key is usable.
    EXPECT_TRUE(RosterChain::isInert(foreign));
    foreign.publicKey = "not base64!";
    EXPECT_FALSE(RosterChain::isInert(foreign));
}

} } // namespace
