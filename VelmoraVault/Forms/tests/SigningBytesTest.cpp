/*
 * Pins the exact bytes that are signed for the statements of the service. The builders write a
 * compact JSON array with a tag first and the fields after it in a fixed order, and most tests
 * parse that array back to compare single items or whole lists. Small factories give complete
 * sample records, which tests copy and change one field at a time. The remaining tests cover the
 * refusals of the second attestation form, binding ids and the digests taken over these bytes. A
 * changed expectation here means that existing signatures no longer match.
 */
#include "VelmoraVault/Forms/SigningBytes.h"

#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Hex.h"
#include "VelmoraVault/Support/Sha256.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
namespace C = velmora::Canonical;
using nlohmann::json;

namespace {

// Canonical bytes are compact JSON, so a JSON reader shows their items.
json itemsOf(const Bytes& bytes) { return json::parse(textOf(bytes)); }

// The entry and offer ids are in capitals so that lower-casing shows, and KEY is in capitals to
// show that it is left alone.
AdmissionFields admission()
{
    return AdmissionFields{"0123456789abcdef", 3, "ENTRY-ID", "KEY", "device", "scanned", "OFFER-ID",
                           "2024-01-01T00:00:00.000Z", ""};
}

// Audience, offer id, pairing locator and signing key match those in claim(), so the two records
// describe the same join and can be hashed together for the join words.
JoinOfferFields offer()
{
    return JoinOfferFields{"https://dir.example", "OFFER-A", "aaaaaaaaaaaaaaaa", "ENTRY-B", "signKey", "",
                           "Mac", "mac", "user_presence", "commit", "secretHash", "acceptKey",
                           "2024-01-01T00:00:00.000Z"};
}

JoinClaimFields claim()
{
    return JoinClaimFields{"https://dir.example", "OFFER-A", "aaaaaaaaaaaaaaaa", "signKey", "0123456789abcdef",
                           "CLAIMER", "claimerKey", 7, "head", "scanned", "device", "2024-01-01T00:00:01.000Z"};
}

// The attestation key id is left absent here; tests that need an empty or a filled one set it on
// their copy.
DeviceStatementFields statement()
{
    return DeviceStatementFields{"sk", "", "-", "mac", "none", "app", "1.0", "unsupported", std::nullopt,
                                 "challenge", "2024-01-01T00:00:00.000Z"};
}

// The kinds are deliberately out of alphabetical order, so the joined item shows whether the
// builder sorted them.
PushDeviceFields pushDevice()
{
    return PushDeviceFields{"https://dir.example", "0123456789abcdef", "ENTRY", "th", "alert", "sandbox",
                            "id.app", "nk", {"device_added", "ask"}, "none", true, "2024-01-01T00:00:00Z"};
}

// Passes the checks of the second attestation form as it stands: confirm mode, a hash of 64
// lower-case hex digits, a known presence word and the default status, which is written as
// answered. The refusal cases each start from this answer and spoil it.
C::ClaimAnswer confirmAnswer(std::string key = "pay")
{
    return C::ClaimAnswer{.key = std::move(key),
                          .mode = C::ClaimMode::confirm,
                          .value = C::ClaimValue::predicate(true),
                          .askHash = std::string(64, 'f'),
                          .presence = "user_presence",
                          .payment = true};
}

// Gives the error as a value, so a test can compare it with the expected code. A call that
// succeeds gives nullopt, and another exception type passes through and fails the test.
template <typename F>
std::optional<C::PayFormError> payFormErrorOf(F&& call)
{
    try {
        call();
    } catch (const C::PayFormError& e) {
        return e;
    }
    return std::nullopt;
}

} // namespace

TEST(SigningBytesTest, TagsShareTheServiceNamespace)
{
    for (std::string_view tag : {C::admissionTag, C::joinOfferTag, C::requestTag, C::requestToTag, C::labelTag,
                                 C::inboxReadTag, C::joinWordsTag, C::escrowTaskTag, C::joinNonceTag,
                                 C::documentSignTag, C::proximityTag}) {
        SCOPED_TRACE(tag);
        // Taking one character more than the namespace brings the slash into the comparison, so a
        // tag that merely begins with the same letters does not pass.
        EXPECT_EQ(tag.substr(0, C::serviceNamespace.size() + 1), std::string(C::serviceNamespace) + "/");
    }
    // These three tags are built with dots instead of the slash form, so they are spelled out in
    // full. The string is part of what gets signed, and editing it would invalidate earlier
    // signatures.
    EXPECT_EQ(C::escrowOutcomeTag, "velmora.escrow.outcome.v2");
    EXPECT_EQ(C::escrowPurgeTag, "velmora.escrow.purge.v1");
    EXPECT_EQ(C::processorRegisterTag, "velmora.processor.register.v1");
    EXPECT_EQ(C::attestationPresenceWords[0], C::biometryCurrentSet);
}

TEST(SigningBytesTest, EveryBuilderHasItsTagAndItemCount)
{
    const std::optional<std::string> none;
    const C::Finding finding{"f", C::FindingVerdict::issuerVerified, C::CheckedVia::manual, "t"};
    // The count includes the tag: revoke takes three values and gives 4 items. A list counts as
    // one item however many entries it has, and an absent optional still takes its place. The
    // subject of a request is the exception, since leaving it out gives 7 items under requestTag
    // instead of 8 under requestToTag.
    const struct {
        const char* name;
        Bytes bytes;
        std::string_view tag;
        std::size_t count;
    } cases[] = {
        {"admission", C::admissionBytes(admission()), C::admissionTag, 10},
        {"join offer", C::joinOfferBytes(offer()), C::joinOfferTag, 14},
        {"join claim", C::joinClaimBytes(claim()), C::joinClaimTag, 13},
        {"join accept", C::joinAcceptBytes({"a", "O", "h", "l", 1, "hh", "t"}), C::joinAcceptTag, 8},
        {"device statement", C::deviceStatementBytes(statement()), C::deviceStatementTag, 12},
        {"ask notice", C::askNoticeBytes({"ask", "a", "s", "c", "t", "e"}), C::askNoticeTag, 7},
        {"push device", C::pushDeviceBytes(pushDevice()), C::pushDeviceTag, 13},
        {"notice key", C::noticeKeyBytes({"a", "l", "nk", "token", none, none, none, none, "t"}), C::noticeKeyTag,
         10},
        {"request", C::requestBytes("r", none, "n", "p", "t", none, {}), C::requestTag, 7},
        {"request to", C::requestBytes("r", "s", "n", "p", "t", none, {}), C::requestToTag, 8},
        {"attestation v1", C::attestationV1Bytes("b", "l", "t", {}), C::attestationV1Tag, 5},
        {"attestation v2", C::attestationV2Bytes("b", "l", "t", {confirmAnswer()}), C::attestationV2Tag, 5},
        {"revoke", C::revokeBytes("b", "l", "t"), C::revokeTag, 4},
        {"decline", C::declineBytes("r", "l", "t"), C::declineTag, 4},
        {"report", C::reportBytes("a", "r", "d", "impersonation", "q", none, "t"), C::reportTag, 8},
        {"ask block", C::askBlockBytes("a", "l", "x", true, "t"), C::askBlockTag, 6},
        {"label", C::labelBytes("l", none, "t"), C::labelTag, 4},
        {"inbox read", C::inboxReadBytes("l", 5), C::inboxReadTag, 3},
        {"requests read", C::requestsReadBytes("l", 5), C::requestsReadTag, 3},
        {"bindings read", C::bindingsReadBytes("l", 5), C::bindingsReadTag, 3},
        {"result read", C::resultReadBytes("r", "l", 5), C::resultReadTag, 4},
        {"signals read", C::signalsReadBytes("x", 5), C::signalsReadTag, 3},
        {"receipts read", C::receiptsReadBytes("x", 5), C::receiptsReadTag, 3},
        {"credentials read", C::credentialsReadBytes("x", 5), C::credentialsReadTag, 3},
        {"hold read", C::holdReadBytes("a", "l", "t"), C::holdReadTag, 4},
        {"devices read", C::devicesReadBytes("a", "b", "c"), C::devicesReadTag, 4},
        {"challenge request", C::challengeRequestBytes("a", "k", "t"), C::challengeRequestTag, 4},
        {"join decline", C::joinDeclineBytes(offer(), "t"), C::joinDeclineTag, 5},
        {"items grant", C::itemsGrantBytes("a", "l", "E", "k", "t"), C::itemsGrantTag, 6},
        {"push off", C::pushOffBytes("a", "l", "E", "t"), C::pushOffTag, 5},
        {"pass", C::passBytes("a", "b", "c", "d", none), C::passTag, 6},
        {"pass remove", C::passRemoveBytes("a", "b", "c", "d"), C::passRemoveTag, 5},
        {"escrow task", C::escrowTaskBytes("b", "r", "s", "p", "t", "basis", none, "e", "a", {}), C::escrowTaskTag,
         11},
        {"escrow grant", C::escrowGrantBytes("g", "b", "s", "p", "t", "h", "e", "t", {}), C::escrowGrantTag, 10},
        {"escrow refuse", C::escrowRefuseBytes("g", "l", "t", none), C::escrowRefuseTag, 5},
        {"escrow open", C::escrowOpenBytes("g", "p", 5), C::escrowOpenTag, 4},
        {"escrow revoke", C::escrowRevokeBytes("g", "l", "subject", "t"), C::escrowRevokeTag, 5},
        {"escrow outcome", C::escrowOutcomeBytes("g", "p", "h", C::Outcome::cleared, none, "t", {finding}),
         C::escrowOutcomeTag, 8},
        {"escrow purge", C::escrowPurgeBytes("g", "p", "h", 2, "t1", "t2"), C::escrowPurgeTag, 7},
        {"processor register", C::processorRegisterBytes("l", "n", none, "t", {}), C::processorRegisterTag, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json items = itemsOf(c.bytes);
        // Must stop the test when it fails, because indexing a value that is not an array throws
        // in the JSON library and would hide which expectation broke.
        ASSERT_TRUE(items.is_array());
        EXPECT_EQ(items.size(), c.count);
        EXPECT_EQ(items[0], std::string(c.tag));
    }
}

TEST(SigningBytesTest, EveryBuilderWritesItsItemsInOrder)
{
    // Every field holds its own text, so a swapped, dropped or repeated item
    // shows; identifiers in capitals show which items are lower-cased. Signer
    // and verifier share the builders, so only a fixed list catches a builder
    // that drifts from what peers sign.
    const JoinOfferFields joinOffer{"aud", "OFFER", "pair", "ENTRY", "sign", "wrap", "Label", "mac",
                                    "none", "commit", "status", "accept", "created"};
    // The number 42 is expected back as the text "42", because the builders write numbers as JSON
    // strings.
    const JoinClaimFields joinClaim{"aud",   "OFFER", "pair", "offerSign", "loc",  "CLAIMER",
                                    "claimer", 42,    "head", "typed",     "member", "claimed"};
    // A negative version keeps its minus sign and becomes "-7".
    const JoinAcceptFields joinAccept{"aud", "OFFER", "claimHash", "loc", -7, "head", "at"};
    const DeviceStatementFields statementFields{"sign", "wrap", "notice", "mac", "none", "app", "2.1",
                                                "sent", "KeyID", "challenge", "stated"};
    const AskNoticeFields askNotice{"ask", "asker", "subject", "content", "signed", "expires"};
    // The three kinds are expected as the single item ask,escrow_task,kit_change, sorted and
    // joined with commas, and the false flag as "0".
    const PushDeviceFields push{"aud",    "loc", "ENTRY", "token", "alert", "production", "bundle",
                                "notice", {"kit_change", "ask", "escrow_task"}, "trace", false, "signed"};
    // Gives the four-column row k, disclose, why and an empty text; the last column is written
    // even though nothing is set for it here.
    const C::ClaimRequest claimRequest{.key = "k", .mode = C::ClaimMode::disclose, .reason = "why"};
    const C::ClaimAnswer answer{.key = "k",
                                .mode = C::ClaimMode::disclose,
                                .tier = C::ClaimTier::peerAttested,
                                .status = C::ClaimStatus::answered,
                                .value = C::ClaimValue::text("v"),
                                .supportVouchID = "vouch",
                                .supportCredentialID = "cred"};
    // The seven columns of an answer in the first attestation form: key, mode, tier, status,
    // value, supporting vouch and supporting credential.
    const json answerRow = json::array({"k", "disclose", "peer_attested", "answered", "v", "vouch", "cred"});
    const std::string hash(64, 'e');
    // The same answer turned into a confirm, so its row in the second form is the seven columns
    // above with the ask hash and the presence word added, nine in total.
    C::ClaimAnswer confirm = answer;
    confirm.mode = C::ClaimMode::confirm;
    confirm.askHash = hash;
    confirm.presence = "watch_wrist";

    // A braced list of strings becomes a JSON array. Nested rows use json::array explicitly,
    // because the library may read a braced list of two-element lists that start with a string as
    // an object.
    const struct {
        const char* name;
        Bytes bytes;
        json items;
    } cases[] = {
        {"join offer", C::joinOfferBytes(joinOffer),
         {C::joinOfferTag, "aud", "offer", "pair", "entry", "sign", "wrap", "Label", "mac", "none", "commit", "status",
          "accept", "created"}},
        {"join claim", C::joinClaimBytes(joinClaim),
         {C::joinClaimTag, "aud", "offer", "pair", "offerSign", "loc", "claimer", "claimer", "42", "head", "typed",
          "member", "claimed"}},
        {"join accept", C::joinAcceptBytes(joinAccept),
         {C::joinAcceptTag, "aud", "offer", "claimHash", "loc", "-7", "head", "at"}},
        {"device statement", C::deviceStatementBytes(statementFields),
         {C::deviceStatementTag, "sign", "wrap", "notice", "mac", "none", "app", "2.1", "sent", "KeyID", "challenge",
          "stated"}},
        {"ask notice", C::askNoticeBytes(askNotice),
         {C::askNoticeTag, "ask", "asker", "subject", "content", "signed", "expires"}},
        {"push device", C::pushDeviceBytes(push),
         {C::pushDeviceTag, "aud", "loc", "entry", "token", "alert", "production", "bundle", "notice",
          "ask,escrow_task,kit_change", "trace", "0", "signed"}},
        {"request to", C::requestBytes("req", "subj", "Name", "Why", "signed", "cb", {claimRequest}),
         {C::requestToTag, "req", "subj", "Name", "Why", "signed", "cb",
          json::array({json::array({"k", "disclose", "why", ""})})}},
        {"attestation v1", C::attestationV1Bytes("bind", "loc", "signed", {answer}),
         {C::attestationV1Tag, "bind", "loc", "signed", json::array({answerRow})}},
        {"attestation v2", C::attestationV2Bytes("bind", "loc", "signed", {confirm}),
         {C::attestationV2Tag, "bind", "loc", "signed",
          json::array({json::array({"k", "confirm", "peer_attested", "answered", "v", "vouch", "cred", hash,
                                    "watch_wrist"})})}},
        {"revoke", C::revokeBytes("bind", "loc", "signed"), {C::revokeTag, "bind", "loc", "signed"}},
        {"decline", C::declineBytes("REQ", "loc", "signed"), {C::declineTag, "REQ", "loc", "signed"}},
        {"report", C::reportBytes("aud", "reporter", "reported", "impersonation", "REQ", "DOC", "at"),
         {C::reportTag, "aud", "reporter", "reported", "impersonation", "REQ", "DOC", "at"}},
        {"ask block", C::askBlockBytes("aud", "loc", "asker", true, "at"),
         {C::askBlockTag, "aud", "loc", "asker", "1", "at"}},
        {"label", C::labelBytes("loc", "Label", "signed"), {C::labelTag, "loc", "Label", "signed"}},
        {"inbox read", C::inboxReadBytes("loc", -1), {C::inboxReadTag, "loc", "-1"}},
        {"requests read", C::requestsReadBytes("loc", 17), {C::requestsReadTag, "loc", "17"}},
        {"bindings read", C::bindingsReadBytes("loc", 0), {C::bindingsReadTag, "loc", "0"}},
        {"result read", C::resultReadBytes("REQ", "loc", 9), {C::resultReadTag, "REQ", "loc", "9"}},
        {"signals read", C::signalsReadBytes("x", 1), {C::signalsReadTag, "x", "1"}},
        {"receipts read", C::receiptsReadBytes("x", 2), {C::receiptsReadTag, "x", "2"}},
        {"credentials read", C::credentialsReadBytes("x", 3), {C::credentialsReadTag, "x", "3"}},
        {"hold read", C::holdReadBytes("aud", "loc", "at"), {C::holdReadTag, "aud", "loc", "at"}},
        {"devices read", C::devicesReadBytes("one", "two", "three"), {C::devicesReadTag, "one", "two", "three"}},
        {"challenge request", C::challengeRequestBytes("aud", "KEY", "at"),
         {C::challengeRequestTag, "aud", "KEY", "at"}},
        {"items grant", C::itemsGrantBytes("aud", "loc", "ENTRY", "KEY", "at"),
         {C::itemsGrantTag, "aud", "loc", "entry", "KEY", "at"}},
        {"push off", C::pushOffBytes("aud", "loc", "ENTRY", "at"), {C::pushOffTag, "aud", "loc", "entry", "at"}},
        {"pass", C::passBytes("one", "two", "three", "four", "five"),
         {C::passTag, "one", "two", "three", "four", "five"}},
        {"pass remove", C::passRemoveBytes("one", "two", "three", "four"),
         {C::passRemoveTag, "one", "two", "three", "four"}},
        {"escrow task",
         C::escrowTaskBytes("bind", "relying", "subject", "processor", "task", "basis", "reason", "expires", "asked",
                            {"f"}),
         {C::escrowTaskTag, "bind", "relying", "subject", "processor", "task", "basis", "reason", "expires", "asked",
          json::array({"f"})}},
        {"escrow grant",
         C::escrowGrantBytes("grant", "bind", "subject", "processor", "task", "sealed", "expires", "signed", {"f"}),
         {C::escrowGrantTag, "grant", "bind", "subject", "processor", "task", "sealed", "expires", "signed",
          json::array({"f"})}},
        {"escrow refuse", C::escrowRefuseBytes("grant", "loc", "signed", "note"),
         {C::escrowRefuseTag, "grant", "loc", "signed", "note"}},
        {"escrow open", C::escrowOpenBytes("grant", "processor", 1700000000),
         {C::escrowOpenTag, "grant", "processor", "1700000000"}},
        {"escrow revoke", C::escrowRevokeBytes("grant", "by", "subject", "signed"),
         {C::escrowRevokeTag, "grant", "by", "subject", "signed"}},
        {"escrow outcome", C::escrowOutcomeBytes("grant", "processor", "sealed", C::Outcome::completed, "valid",
                                                 "signed", {}),
         {C::escrowOutcomeTag, "grant", "processor", "sealed", "completed", "valid", "signed", json::array()}},
        {"escrow purge", C::escrowPurgeBytes("grant", "processor", "sealed", 3, "purged", "signed"),
         {C::escrowPurgeTag, "grant", "processor", "sealed", "3", "purged", "signed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares whole arrays, so order, count and type must agree: the text "42" does not equal
        // the number 42.
        EXPECT_EQ(itemsOf(c.bytes), c.items);
    }
}

TEST(SigningBytesTest, AdmissionWritesOneExactForm)
{
    // Compares the raw text and not the parsed items, since parsing would hide added spaces or a
    // different escaping, and either would change the signed bytes.
    EXPECT_EQ(textOf(C::admissionBytes(admission())),
              R"(["velmora/admission/v1","0123456789abcdef","3","entry-id","KEY","device","scanned","offer-id",)"
              R"("2024-01-01T00:00:00.000Z",""])");

    // An empty offer id is written like an absent one, as a dash, so both give the same signed
    // bytes. The attestation key id of a device statement follows a different rule and keeps the
    // two apart.
    const struct {
        const char* name;
        std::optional<std::string> offerID;
        const char* written;
    } cases[] = {
        {"absent offer", std::nullopt, "-"},
        {"empty offer", "", "-"},
        {"upper-case offer", "AB-CD", "ab-cd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AdmissionFields f = admission();
        f.offerID = c.offerID;
        // Item 7 is the offer id, counted with the tag as item 0.
        EXPECT_EQ(itemsOf(C::admissionBytes(f))[7], c.written);
    }
    AdmissionFields negative = admission();
    negative.version = -12;
    EXPECT_EQ(itemsOf(C::admissionBytes(negative))[2], "-12");
}

// Offer, entry and claimer ids are folded to lower case, so two spellings of one id sign the same
// bytes, while keys keep their case. The folding covers more than ASCII: capital omicron and
// sigma, CE 9F CE A3, become CE BF CF 82, with the sigma form used at the end of a word, where
// plain folding of single letters would give CF 83.
TEST(SigningBytesTest, IdentifiersAreLowerCasedOnlyWhereListed)
{
    const json o = itemsOf(C::joinOfferBytes(offer()));
    EXPECT_EQ(o[2], "offer-a");
    EXPECT_EQ(o[4], "entry-b");
    EXPECT_EQ(o[6], ""); // wrapping key written as given
    const json cl = itemsOf(C::joinClaimBytes(claim()));
    EXPECT_EQ(cl[2], "offer-a");
    EXPECT_EQ(cl[6], "claimer");
    // Item 8 is the version 7 from claim(), again written as text.
    EXPECT_EQ(cl[8], "7");
    EXPECT_EQ(itemsOf(C::joinAcceptBytes({"a", "OFFER", "h", "l", 1, "hh", "t"}))[2], "offer");
    EXPECT_EQ(itemsOf(C::itemsGrantBytes("a", "l", "ENTRY", "KEY", "t"))[3], "entry");
    // Read from the same array as the entry id before it: the id is folded and the key beside it
    // is not.
    EXPECT_EQ(itemsOf(C::itemsGrantBytes("a", "l", "ENTRY", "KEY", "t"))[4], "KEY");
    EXPECT_EQ(itemsOf(C::pushOffBytes("a", "l", "ENTRY", "t"))[3], "entry");
    // Full Unicode lower-casing, with the final-sigma rule.
    EXPECT_EQ(itemsOf(C::pushOffBytes("a", "l", "\xCE\x9F\xCE\xA3", "t"))[3], "\xCE\xBF\xCF\x82");
    // The decline takes audience, offer id and accept key from the offer, with the id folded as in
    // the offer's own bytes, so both statements name the offer identically.
    const json decline = itemsOf(C::joinDeclineBytes(offer(), "t"));
    EXPECT_EQ(decline, json::array({C::joinDeclineTag, "https://dir.example", "offer-a", "acceptKey", "t"}));
}

// There are two conventions. The attestation key id and the four optionals of a notice key act
// write a dash when absent and keep an empty text as it is, so the two states sign different
// bytes. The label, report, refuse, pass and processor optionals write an empty text when absent.
// Moving a field from one convention to the other changes its signed bytes.
TEST(SigningBytesTest, AbsentOptionalsUseTheirOwnMark)
{
    DeviceStatementFields s = statement();
    EXPECT_EQ(itemsOf(C::deviceStatementBytes(s))[9], "-");
    // An empty text is a given value here and must not turn into the dash.
    s.attestKeyID = "";
    EXPECT_EQ(itemsOf(C::deviceStatementBytes(s))[9], "");
    s.attestKeyID = "KeyID";
    EXPECT_EQ(itemsOf(C::deviceStatementBytes(s))[9], "KeyID");

    // The four absent optionals fill items 5 to 8 with dashes, so the time stays at item 9.
    const NoticeKeyActFields absent{"a", "l", "nk", "token", std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt, "t"};
    EXPECT_EQ(itemsOf(C::noticeKeyBytes(absent)),
              json::array({C::noticeKeyTag, "a", "l", "nk", "token", "-", "-", "-", "-", "t"}));
    // Differs from the act above in holding empty texts instead of absent values, and the four
    // items must come out empty, not as dashes.
    const NoticeKeyActFields empty{"a", "l", "nk", "read", "", "", "", "", "t"};
    EXPECT_EQ(itemsOf(C::noticeKeyBytes(empty)),
              json::array({C::noticeKeyTag, "a", "l", "nk", "read", "", "", "", "", "t"}));

    // An absent label is still written as an item, which keeps the time at position 3.
    EXPECT_EQ(itemsOf(C::labelBytes("l", std::nullopt, "t"))[2], "");
    EXPECT_EQ(itemsOf(C::labelBytes("l", "My mark", "t"))[2], "My mark");
    EXPECT_EQ(itemsOf(C::reportBytes("a", "r", "d", "impersonation", "q", std::nullopt, "t"))[6], "");
    EXPECT_EQ(itemsOf(C::reportBytes("a", "r", "d", "impersonation", "q", "DOC1", "t"))[6], "DOC1");
    EXPECT_EQ(itemsOf(C::escrowRefuseBytes("g", "l", "t", std::nullopt))[4], "");
    EXPECT_EQ(itemsOf(C::passBytes("a", "b", "c", "d", std::nullopt))[5], "");
    EXPECT_EQ(itemsOf(C::processorRegisterBytes("l", "n", std::nullopt, "t", {}))[3], "");
}

TEST(SigningBytesTest, FlagsAndJoinedKinds)
{
    const json push = itemsOf(C::pushDeviceBytes(pushDevice()));
    EXPECT_EQ(push[3], "entry");
    // The input order was device_added, ask. Sorting before joining makes the signed bytes
    // independent of the order in which the kinds were collected.
    EXPECT_EQ(push[9], "ask,device_added");
    EXPECT_EQ(push[11], "1");
    PushDeviceFields quiet = pushDevice();
    // With no kinds the joined text is empty but its item remains, so the live activity flag is
    // still found at position 11.
    quiet.kinds.clear();
    quiet.liveActivity = false;
    const json quietItems = itemsOf(C::pushDeviceBytes(quiet));
    EXPECT_EQ(quietItems[9], "");
    EXPECT_EQ(quietItems[11], "0");

    // Flags are written as the texts 0 and 1, not as JSON booleans.
    EXPECT_EQ(itemsOf(C::askBlockBytes("a", "l", "x", false, "t"))[4], "0");
    EXPECT_EQ(itemsOf(C::askBlockBytes("a", "l", "x", true, "t"))[4], "1");
}

TEST(SigningBytesTest, RequestsSortClaimsAndChooseTheirTag)
{
    // Covers three points of sorting: B comes before a because capitals have lower byte values,
    // equal keys are both kept, and the row with reason first precedes the one with second. That
    // last order is both the input order and the alphabetical one, so this case does not tell
    // which of them decides.
    const std::vector<C::ClaimRequest> claims{{.key = "b", .mode = C::ClaimMode::predicate, .reason = "first"},
                                              {.key = "a", .mode = C::ClaimMode::disclose},
                                              {.key = "b", .mode = C::ClaimMode::predicate, .reason = "second"},
                                              {.key = "B", .mode = C::ClaimMode::attested}};
    const json to = itemsOf(C::requestBytes("req", "subj", "Name", "Why", "t", "https://cb/x", claims));
    // A given subject selects requestToTag and sits at item 2, which puts the callback at 6 and
    // the claims at 7.
    EXPECT_EQ(to[0], C::requestToTag);
    EXPECT_EQ(to[2], "subj");
    EXPECT_EQ(to[6], "https://cb/x");
    EXPECT_EQ(to[7], json::parse(R"([["B","attested","",""],["a","disclose","",""],)"
                                 R"(["b","predicate","first",""],["b","predicate","second",""]])"));
    // The slash of the callback is written as it is.
    EXPECT_NE(textOf(C::requestBytes("req", "subj", "Name", "Why", "t", "https://cb/x", claims)).find("https://cb/x"),
              std::string::npos);

    // An empty subject counts as no subject: the tag is requestTag and the item is left out, not
    // written empty. The absent callback, in contrast, stays as an empty text at item 5.
    const json plain = itemsOf(C::requestBytes("req", std::string(), "Name", "Why", "t", std::nullopt, {}));
    EXPECT_EQ(plain, json::array({C::requestTag, "req", "Name", "Why", "t", "", json::array()}));
}

TEST(SigningBytesTest, AttestationRowsAreSortedAndV2AddsConfirmFields)
{
    // Only key and value are set, so the expected row also pins the defaults: predicate mode,
    // self_asserted and answered. The value true is written as the text "true".
    C::ClaimAnswer predicate{.key = "age", .value = C::ClaimValue::predicate(true)};
    C::ClaimAnswer confirm = confirmAnswer("pay");
    // The confirm is passed first but sorts second, since age comes before pay. The first form
    // writes seven columns for it too and leaves out its ask hash and presence, so a signature
    // over this form does not cover them.
    const json v1 = itemsOf(C::attestationV1Bytes("bind_x", "l", "t", {confirm, predicate}));
    EXPECT_EQ(v1[4], json::parse(R"([["age","predicate","self_asserted","answered","true","",""],)"
                                 R"(["pay","confirm","self_asserted","answered","true","",""]])"));

    const json v2 = itemsOf(C::attestationV2Bytes("bind_x", "l", "t", {confirm, predicate}));
    EXPECT_EQ(v2[0], C::attestationV2Tag);
    // Row width depends on the mode: the predicate keeps seven columns and the confirm gets nine
    // within the same statement.
    EXPECT_EQ(v2[4][0].size(), 7u);
    EXPECT_EQ(v2[4][1], json::array({"pay", "confirm", "self_asserted", "answered", "true", "", "",
                                     std::string(64, 'f'), "user_presence"}));

    // An empty presence is accepted when no payment is confirmed.
    C::ClaimAnswer quiet = confirm;
    quiet.presence = "";
    quiet.payment = false;
    const json v2quiet = itemsOf(C::attestationV2Bytes("b", "l", "t", {quiet}));
    EXPECT_EQ(v2quiet[4][0][7], std::string(64, 'f'));
    // The empty presence still takes the ninth column; an absent one is refused, as the malformed
    // cases show.
    EXPECT_EQ(v2quiet[4][0][8], "");

    // Payment on a non-confirm answer is not looked at.
    C::ClaimAnswer paidPredicate = predicate;
    paidPredicate.payment = true;
    EXPECT_EQ(itemsOf(C::attestationV2Bytes("b", "l", "t", {paidPredicate}))[4][0].size(), 7u);
}

TEST(SigningBytesTest, AttestationV2RefusesMalformedAnswers)
{
    // Starts from the valid confirm and applies one change, so the expected code can be traced to
    // that change alone.
    const auto with = [](auto change) {
        C::ClaimAnswer a = confirmAnswer();
        change(a);
        return a;
    };
    // The order of checks matters where an answer breaks several rules. For a confirm the status
    // is tested before the hash. The hash must be exactly 64 lower-case hex digits, so 63 digits,
    // capitals and a leading space are refused. For other modes the mere existence of an ask hash
    // or presence is an error.
    const struct {
        const char* name;
        C::ClaimAnswer answer;
        C::PayFormError::Code expected;
    } cases[] = {
        {"declined confirm, before its hash is looked at",
         with([](C::ClaimAnswer& a) {
             // Breaks two rules at once; badStatus shows that the status is checked first, since
             // the missing hash alone gives badAskHash.
             a.status = C::ClaimStatus::declined;
             a.askHash.reset();
         }),
         C::PayFormError::badStatus},
        {"no ask hash", with([](C::ClaimAnswer& a) { a.askHash.reset(); }), C::PayFormError::badAskHash},
        {"upper-case hash", with([](C::ClaimAnswer& a) { a.askHash = std::string(64, 'F'); }),
         C::PayFormError::badAskHash},
        {"63 digits", with([](C::ClaimAnswer& a) { a.askHash = std::string(63, 'a'); }), C::PayFormError::badAskHash},
        {"hash with a space", with([](C::ClaimAnswer& a) { a.askHash = " " + std::string(64, 'a'); }),
         C::PayFormError::badAskHash},
        {"no presence", with([](C::ClaimAnswer& a) { a.presence.reset(); }), C::PayFormError::badPresence},
        {"unknown presence word", with([](C::ClaimAnswer& a) { a.presence = "face_id"; }),
         C::PayFormError::badPresence},
        {"empty presence on a payment", with([](C::ClaimAnswer& a) { a.presence = ""; }),
         C::PayFormError::badPresence},
        {"predicate with an ask hash",
         C::ClaimAnswer{.key = "k", .askHash = std::string(64, 'a')}, C::PayFormError::badRow},
        {"predicate with a presence", C::ClaimAnswer{.key = "k", .presence = ""}, C::PayFormError::badRow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The builder must throw before giving bytes, because a call that returns gives nullopt
        // here and the comparison fails.
        EXPECT_EQ(payFormErrorOf([&] { C::attestationV2Bytes("b", "l", "t", {c.answer}); }),
                  C::PayFormError(c.expected));
    }

    // Of two bad answers, the one whose key sorts first decides.
    C::ClaimAnswer laterBadRow{.key = "z", .presence = "none"};
    // Passed second but sorted first, since A is before z. If answers were checked in input order,
    // the result would be badRow from the other answer.
    C::ClaimAnswer earlierBadStatus = confirmAnswer("A");
    earlierBadStatus.status = C::ClaimStatus::absent;
    EXPECT_EQ(payFormErrorOf([&] { C::attestationV2Bytes("b", "l", "t", {laterBadRow, earlierBadStatus}); }),
              C::PayFormError(C::PayFormError::badStatus));
}

TEST(SigningBytesTest, EscrowListsAreSorted)
{
    // Sorting is by byte value, so B precedes b, and the fields end as B, b, dob, name. The absent
    // reason leaves an empty text at item 7.
    const json task = itemsOf(
        C::escrowTaskBytes("b", "r", "s", "p", "age", "consent", std::nullopt, "e", "a", {"name", "dob", "b", "B"}));
    EXPECT_EQ(task[7], "");
    EXPECT_EQ(task[10], json::array({"B", "b", "dob", "name"}));

    // Duplicates are sorted but not removed: z, a, a becomes a, a, z. A caller that wants a set
    // has to remove repeats before signing.
    const json grant = itemsOf(C::escrowGrantBytes("g", "b", "s", "p", "t", "h", "e", "t2", {"z", "a", "a"}));
    EXPECT_EQ(grant[9], json::array({"a", "a", "z"}));

    const json reg = itemsOf(C::processorRegisterBytes("l", "Proc", "de", "t", {"tasks2", "tasks1"}));
    EXPECT_EQ(reg, json::array({C::processorRegisterTag, "l", "Proc", "de", "t", json::array({"tasks1", "tasks2"})}));

    // The two findings are passed in reverse order of their field names, so the expected rows,
    // alpha then zed, prove that the builder sorts them. Each row holds field, verdict, the way it
    // was checked and the time.
    const C::Finding zed{"zed", C::FindingVerdict::contradicted, C::CheckedVia::icao9303PA, "t1"};
    const C::Finding alpha{"alpha", C::FindingVerdict::recordsNotFound, C::CheckedVia::manual, "t2"};
    const json outcome =
        itemsOf(C::escrowOutcomeBytes("g", "p", "h", C::Outcome::notCleared, std::nullopt, "s", {zed, alpha}));
    EXPECT_EQ(outcome, json::parse(R"(["velmora.escrow.outcome.v2","g","p","h","not_cleared","","s",)"
                                   R"([["alpha","records_not_found","manual","t2"],)"
                                   R"(["zed","contradicted","icao9303_pa","t1"]]])"));
    // A count of zero is written as "0" and not treated as absent.
    EXPECT_EQ(itemsOf(C::escrowPurgeBytes("g", "p", "h", 0, "t1", "t2"))[4], "0");
    EXPECT_EQ(itemsOf(C::escrowOpenBytes("g", "p", 1700000000))[3], "1700000000");
}

TEST(SigningBytesTest, BindingIDKeepsThePieceAfterTheFirstUnderscore)
{
    // Only the text between the first and second underscore counts: req_abc_def gives abc, and
    // a__b gives an empty piece. Without an underscore the piece is empty too. Different request
    // ids can thus share a binding, as req_abc, req_abc_def and _abc do, and ids without a usable
    // piece all end as bind_.
    const struct {
        const char* requestID;
        const char* binding;
    } cases[] = {
        {"req_abc", "bind_abc"}, {"req_abc_def", "bind_abc"}, {"req_", "bind_"}, {"_abc", "bind_abc"},
        {"abc", "bind_"},        {"", "bind_"},               {"a__b", "bind_"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requestID);
        EXPECT_EQ(C::bindingID(c.requestID), c.binding);
    }
}

TEST(SigningBytesTest, HashHelpers)
{
    // The published SHA-256 value for abc; the helpers below are then checked against this result.
    EXPECT_EQ(C::sha256Hex(bytesOf("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(C::sha256HexOfString("abc"), C::sha256Hex(bytesOf("abc")));
    const auto pairs = C::digestHexPairs(sha256(bytesOf("abc")));
    // A 32-byte digest gives 32 pairs. This must hold before front() and back() are read, as those
    // are undefined on an empty vector.
    ASSERT_EQ(pairs.size(), 32u);
    EXPECT_EQ(pairs.front(), "ba");
    EXPECT_EQ(pairs.back(), "ad");
    EXPECT_EQ(C::digestHexPairs(Bytes{0x00, 0x0f}), (std::vector<std::string>{"00", "0f"}));

    const JoinClaimFields c = claim();
    // The claim hash covers the canonical claim bytes, tag included, so a change to a signed field
    // changes it.
    EXPECT_EQ(c.claimHash(), base64URLString(sha256(C::joinClaimBytes(c))));
    // 32 bytes are 256 bits, and at 6 bits a character that takes 43 characters without padding.
    EXPECT_EQ(c.claimHash().size(), 43u);
    EXPECT_EQ(statement().attestationDigest(), sha256(C::deviceStatementBytes(statement())));

    const Bytes nonce(32, 0x01);
    // The digest binds both sides of the join: the claimer's locator and key come from the claim,
    // the offer id and signing key from the offer, and the nonce is added as base64url text.
    const Bytes digest = C::joinWordsDigest(c, offer(), nonce);
    // Rebuilds the hashed list by hand, with the offer id already lower-cased, so a change in item
    // order, folding or nonce encoding shows as a different digest.
    const Bytes expected = sha256(C::bytes(
        {C::joinWordsTag, c.locator, "offer-a", offer().signingKey, c.claimerKey, base64URLString(nonce)}));
    EXPECT_EQ(digest, expected);
    EXPECT_EQ(digest.size(), 32u);

    AdmissionFields scoped = admission();
    // The sample admission reports no scope problem; setting the scope to items on the same record
    // must give the reason text scope-not-live, returned as a value and not thrown.
    EXPECT_EQ(scoped.scopeProblem(), std::nullopt);
    scoped.scope = "items";
    EXPECT_EQ(scoped.scopeProblem(), "scope-not-live");
}

} } // namespace
