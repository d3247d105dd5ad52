/*
 * Fixes the exact signing text of a roster version and the values that follow from it: hashes,
 * pins and the link from one version to the next. Hash and signature are taken over that text, so
 * a changed order, letter case or rounding would give a different version. Most tests start from
 * the fixed roster in base() and add entries or fields to it. The others cover what goes into the
 * text or decides who may act: labels, kinds, keys, signature forms and UUIDs.
 */
#include "VelmoraVault/Roster/Roster.h"

#include "VelmoraVault/Roster/DataCorrupted.h"
#include "VelmoraVault/Roster/RosterPin.h"
#include "VelmoraVault/Roster/RosterWire.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Sha256.h"
#include "tests/support/chain/TestKey.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

namespace {

// The parse result is dereferenced unchecked, so pass only well-formed UUID text.
Uuid id(const char* text) { return *Uuid::parse(text); }

RosterEntry entry(const char* uuid, const RosterEntry::Kind& kind, Bytes key, std::string label, double addedAt = 0)
{
    return RosterEntry(id(uuid), kind, std::move(key), std::move(label), Date{addedAt});
}

// Each call makes a new key, so entries built with it can be told apart by public key.
Bytes p256() { return test::TestKey::generate().publicKeyDER(); }

// The values are picked to expose encoding slips. The root key bytes need both letters that
// base64url has in place of plus and slash, and the .999 shows whether seconds are cut or rounded.
Roster base()
{
    Roster r;
    r.version = 7;
    r.locator = "abcdef0123456789";
    r.rootPublicKey = {0xFB, 0xFF};
    r.signedAt = Date{1'700'000'000.999};
    return r;
}

} // namespace

TEST(RosterTest, SigningTextOfAVersionWithoutEntries)
{
    // The bits 111110 111111 1111(00) are 62, 63 and 60, which gives "-", "_" and "8", with no
    // padding.
    EXPECT_EQ(base64URLString({0xFB, 0xFF}), "-_8");
    // Every field ends with a line feed, the last one too. A missing previous hash is written as
    // "-", and 1700000000.999 is cut to 1700000000.
    EXPECT_EQ(textOf(base().canonicalBytes()), "velmora.roster.v1\n7\nabcdef0123456789\n-_8\n-\n1700000000\n");

    Roster next = base();
    next.previousHash = Bytes{0xFB, 0xFF, 0x00};
    EXPECT_EQ(textOf(next.canonicalBytes()), "velmora.roster.v1\n7\nabcdef0123456789\n-_8\n-_8A\n1700000000\n");
    EXPECT_EQ(next.hash(), sha256(next.canonicalBytes()));
}

TEST(RosterTest, EntriesAreWrittenInLowerCaseIdOrder)
{
    Roster r = base();
    // The entries are stored with F0 first and written with 0a first, so the text does not depend
    // on the order in the vector. Fields are separated by tabs, and 12.75 is cut to 12.
    r.entries.push_back(entry("F0000000-0000-4000-8000-00000000000A", RosterEntry::Kind::device, {0x01}, "Mac", 12.75));
    r.entries.push_back(entry("0a000000-0000-4000-8000-00000000000B", RosterEntry::Kind::member, {0x02, 0x03}, "Ana", 5));
    EXPECT_EQ(textOf(r.canonicalBytes()),
              "velmora.roster.v1\n7\nabcdef0123456789\n-_8\n-\n1700000000\n"
              "0a000000-0000-4000-8000-00000000000b\tmember\tAgM\tAna\t5\n"
              "f0000000-0000-4000-8000-00000000000a\tdevice\tAQ\tMac\t12\n");
}

TEST(RosterTest, ModelTextEqualsWireText)
{
    Roster r = base();
    r.rootPublicKey = p256();
    r.previousHash = sha256(std::string_view("previous"));
    // The fractions here and in the entries check that the wire form cuts to the same second as
    // the model; otherwise the two texts would differ.
    r.signedAt = Date{1'700'000'123.5};
    for (int i = 0; i < 5; ++i)
        r.entries.push_back(RosterEntry(Uuid::random(), RosterEntry::Kind::device, p256(), "Device " + std::to_string(i),
                                        Date{1'699'000'000.25 + i}));
    const auto wire = SignedRosterWire::of(SignedRoster{r, {0x30, 0x00}, p256()});
    EXPECT_EQ(wire.roster.canonicalBytes(), r.canonicalBytes());
    // The wire form holds its hash as base64url text and the model as bytes, so the model's is
    // encoded before comparing.
    EXPECT_EQ(wire.roster.hash(), base64URLString(r.hash()));
    EXPECT_EQ(wire.signature, "MAA") << "a DER signature stays DER";

    const auto typed = wire.typed();
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->roster.canonicalBytes(), r.canonicalBytes());
}

TEST(RosterTest, LabelsAreNormalisedWhenAnEntryIsMade)
{
    struct Case {
        const char* name;
        std::string label;
        std::string expected;
    };
    // Only the ends are trimmed. Inside, each break character becomes one space, so CR LF turns
    // into two, and runs of spaces are not merged. A tab or break left in a label would look like
    // a field or line end in the signing text.
    const std::vector<Case> cases = {
        {"tab and line feed around, double space kept", "\tMy  Mac\n", "My  Mac"},
        {"only spaces", "   ", ""},
        {"inner breaks become spaces", "My\r\nMac", "My  Mac"},
        {"line separator and no-break space trimmed", "\xE2\x80\xA8Mac\xC2\xA0", "Mac"},
        {"inner no-break space kept", "My\xC2\xA0Mac", "My\xC2\xA0Mac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RosterEntry(Uuid::random(), RosterEntry::Kind::device, {}, c.label, {}).label, c.expected);
    }
    // The other way to make an entry skips the trimming and keeps the label exactly as given.
    EXPECT_EQ(RosterEntry::exactly(Uuid::random(), RosterEntry::Kind::device, {}, " x ", {}).label, " x ");
    EXPECT_TRUE(containsTabOrLineBreak("a\rb"));
    EXPECT_FALSE(containsTabOrLineBreak("a b"));
}

TEST(RosterTest, KindsAreWellFormedWordsAndUnknownKindsAreInert)
{
    struct Case {
        std::string text;
        bool isKind;
    };
    // A kind starts with a lower-case letter, goes on with lower-case letters, digits or
    // underscores, and has at most 32 characters.
    const std::vector<Case> cases = {
        {"device", true},        {"laptop", true},  {"a_1", true},  {std::string(32, 'k'), true},
        {std::string(33, 'k'), false}, {"Device", false}, {"", false}, {"1abc", false},
        {"_abc", false},         {"ab-c", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RosterEntry::Kind::make(c.text).has_value(), c.isKind);
    }
    EXPECT_THROW(kindFromJSON(nlohmann::json("Laptop")), DataCorrupted);
    // EXPECT_THROW does not hand over the exception, so the call is repeated to read its sentence.
    try {
        kindFromJSON(nlohmann::json("Laptop"));
    } catch (const DataCorrupted& e) {
        EXPECT_EQ(e.sentence(), "not a kind: Laptop");
    }
    EXPECT_EQ(kindFromJSON(nlohmann::json("laptop")).rawValue(), "laptop");

    Roster r = base();
    const auto laptop = *RosterEntry::Kind::make("laptop");
    EXPECT_FALSE(laptop.isKnown());
    // One entry for each known kind, one of a well-formed but unknown kind, and a device whose key
    // is not a P-256 key.
    r.entries = {RosterEntry(Uuid::random(), RosterEntry::Kind::device, p256(), "Mac", {}),
                 RosterEntry(Uuid::random(), laptop, p256(), "Laptop", {}),
                 RosterEntry(Uuid::random(), RosterEntry::Kind::member, p256(), "Ana", {}),
                 RosterEntry(Uuid::random(), RosterEntry::Kind::recovery, p256(), "Kit", {}),
                 RosterEntry(Uuid::random(), RosterEntry::Kind::device, {0x30, 0x00}, "Broken key", {})};
    auto labels = [](const std::vector<RosterEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.label);
        return out;
    };
    using L = std::vector<std::string>;
    // Acting needs a device or member with a usable key; amending needs a device or recovery entry
    // with one. An unknown kind or unusable key makes an entry inert. devices() goes by kind
    // alone, so "Broken key" appears both there and among the inert.
    EXPECT_EQ(labels(r.acting()), (L{"Mac", "Ana"}));
    EXPECT_EQ(labels(r.amenders()), (L{"Mac", "Kit"}));
    EXPECT_EQ(labels(r.members()), (L{"Ana"}));
    EXPECT_EQ(labels(r.inert()), (L{"Laptop", "Broken key"}));
    EXPECT_EQ(labels(r.devices()), (L{"Mac", "Broken key"}));
    EXPECT_TRUE(r.hasRecoveryKey());
    EXPECT_EQ(r.entry(r.entries[2].publicKey)->label, "Ana");
    EXPECT_FALSE(r.entry({0x01}));
}

TEST(RosterTest, NextVersions)
{
    Roster r = base();
    const RosterEntry mac(Uuid::random(), RosterEntry::Kind::device, p256(), "Mac", {});
    const RosterEntry ana(Uuid::random(), RosterEntry::Kind::member, p256(), "Ana", {});
    const RosterEntry kit(Uuid::random(), RosterEntry::Kind::recovery, p256(), "Kit", {});
    const RosterEntry oddMac(Uuid::random(), RosterEntry::Kind::device, {0x01, 0x02}, "Old Mac", {});
    r.entries = {mac, ana};

    // The successor is a new value: version 7 becomes 8, it carries the hash of r, and the new
    // entry goes last. r itself stays as it was and is used again below.
    const Roster added = r.adding(kit, Date{1'800'000'000});
    EXPECT_EQ(added.version, 8);
    EXPECT_EQ(added.previousHash, r.hash());
    EXPECT_EQ(added.signedAt, Date{1'800'000'000});
    ASSERT_EQ(added.entries.size(), 3u);
    EXPECT_EQ(added.entries.back(), kit);

    // A removal is refused with an empty result when nobody left could amend the roster. Ana is a
    // member and cannot.
    EXPECT_FALSE(r.removing(mac.id, {})) << "only a member would remain";
    const auto kept = added.removing(mac.id, Date{1'800'000'060});
    ASSERT_TRUE(kept) << "a recovery entry with a P-256 key remains";
    EXPECT_EQ(kept->version, 9);
    EXPECT_EQ(kept->entries, (std::vector<RosterEntry>{ana, kit}));
    EXPECT_EQ(kept->previousHash, added.hash());

    Roster odd = base();
    odd.entries = {oddMac, ana};
    EXPECT_FALSE(odd.removing(ana.id, {})) << "the remaining device's key is not P-256";

    // Removing an unknown id is not refused; it still makes version 8, with the same entries.
    const auto nothing = r.removing(Uuid::random(), {});
    ASSERT_TRUE(nothing);
    EXPECT_EQ(nothing->entries, r.entries);
    EXPECT_EQ(nothing->version, 8);
}

TEST(RosterTest, PinsAndSignatureForms)
{
    Roster r = base();
    const auto pin = RosterPin::of(r);
    EXPECT_EQ(pin.version, 7);
    EXPECT_EQ(pin.hash, r.hash());

    Bytes raw(64, 0x11);
    // DER for the two integers 5 and 7. The wire form pads each to 32 big-endian bytes, so they
    // land at index 31 and 63.
    SignedRoster signedRoster{r, {0x30, 0x06, 0x02, 0x01, 0x05, 0x02, 0x01, 0x07}, {}};
    Bytes expected(64, 0x00);
    expected[31] = 5;
    expected[63] = 7;
    EXPECT_EQ(signedRoster.wireSignature(), expected);
    // These 64 bytes start with 0x11 and not with the DER sequence tag 0x30, so there is nothing
    // to convert and the result is empty.
    signedRoster.signature = raw;
    EXPECT_FALSE(signedRoster.wireSignature());
}

TEST(RosterTest, UuidText)
{
    const auto u = Uuid::parse("F0E1D2C3-B4A5-4697-8899-AABBCCDDEEFF");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->lowerText(), "f0e1d2c3-b4a5-4697-8899-aabbccddeeff");
    EXPECT_EQ(u->upperText(), "F0E1D2C3-B4A5-4697-8899-AABBCCDDEEFF");
    // In turn: empty, no hyphens, a letter that is not hexadecimal, braces, and an underscore in
    // place of the last hyphen.
    for (const char* bad : {"", "f0e1d2c3b4a546978899aabbccddeeff", "f0e1d2c3-b4a5-4697-8899-aabbccddeefg",
                            "{f0e1d2c3-b4a5-4697-8899-aabbccddeef}", "f0e1d2c3-b4a5-4697-8899_aabbccddeeff"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Uuid::parse(bad));
    }
}

} } // namespace
