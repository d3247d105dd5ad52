/*
 * These tests pin down how a draft ask is checked, worded, signed and sent. Most start from one
 * valid draft and alter it, then look at the problem sentence, the bytes that statement() gives
 * for signing, or the body that json() builds around a signature. Both of those take the same time
 * text, which has to match for a signature to verify. The last test goes the whole way round: it
 * signs a draft with a fresh P-256 key, rebuilds the statement from the body alone and verifies
 * it.
 */
#include "VelmoraVault/Asks/Asking.h"

#include "VelmoraVault/Forms/DomainTags.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Platform/P256.h"
#include "VelmoraVault/Support/Base64.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
namespace C = velmora::Canonical;
using nlohmann::json;

namespace {

// The two locators must differ, because a draft whose asker and subject are equal is refused as
// asking one's own mark.
const std::string kAsker = "0123456789abcdef";
const std::string kSubject = "fedcba9876543210";
const std::string kAt = "2026-12-10T12:03:38.123Z";

// The defaults give the plainest claim, a predicate with neither reason nor expectation, so a test
// spells out only what it is about.
C::ClaimRequest claim(std::string key, C::ClaimMode mode = C::ClaimMode::predicate,
                      std::optional<std::string> reason = std::nullopt,
                      std::optional<std::string> expect = std::nullopt)
{
    C::ClaimRequest c;
    c.key = std::move(key);
    c.mode = mode;
    c.reason = std::move(reason);
    c.expect = std::move(expect);
    return c;
}

// Passes every rule of problem(), as the first row of the table below confirms. The other rows
// rely on this: a fault already in here could hide the one they introduce. The lifetime is left at
// its default, which a later test expects to be 72 hours.
Asking::Draft validDraft()
{
    Asking::Draft d;
    d.requesterLocator = kAsker;
    d.subjectLocator = kSubject;
    d.requester = "Ada's Bar";
    d.purpose = "Entry";
    d.claims = {claim("age_over:18")};
    return d;
}

// n user-perceived characters, each a thumbs-up with a skin tone (two scalars).
std::string emoji(std::size_t n)
{
    // Each character takes two scalars of four UTF-8 bytes, so emoji(120) is 240 scalars and 960
    // bytes. A limit that counted bytes or scalars would refuse it, while one that counts what a
    // reader sees lets it through.
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += "\U0001F44D\U0001F3FD";
    return out;
}

// Throws if the bytes are not JSON, which fails the test that called it.
json itemsOf(const Bytes& bytes) { return json::parse(std::string(bytes.begin(), bytes.end())); }

TEST(AskingDraftTest, FirstProblemOfEachRule)
{
    const std::optional<std::string> ok;
    // problem() reports a single sentence even when several rules are broken, so the rows fix the
    // order of the checks as well as their limits. An empty optional in the last column means that
    // the draft must pass.
    const struct {
        const char* why;
        std::function<void(Asking::Draft&)> change;
        std::optional<std::string> problem;
    } cases[] = {
        {"valid", [](Asking::Draft&) {}, ok},
        {"nothing asked beats every other fault",
         [](Asking::Draft& d) {
             // Four faults at once: no claims, a name of 500 characters, a lifetime of 0 and the
             // asker's own locator. Only the first may be reported.
             d.claims.clear();
             d.requester = std::string(500, 'x');
             d.ttlHours = 0;
             d.subjectLocator = d.requesterLocator;
         },
         "Nothing has been asked yet."},
        {"33 claims",
         [](Asking::Draft& d) {
             // The keys k0 to k32 are all different and well formed, so the count is the only rule
             // this draft breaks.
             d.claims.clear();
             for (int i = 0; i < 33; ++i) d.claims.push_back(claim("k" + std::to_string(i)));
         },
         "At most 32 questions in one ask."},
        {"32 claims pass",
         [](Asking::Draft& d) {
             d.claims.clear();
             for (int i = 0; i < 32; ++i) d.claims.push_back(claim("k" + std::to_string(i)));
         },
         ok},
        {"name of 120 characters", [](Asking::Draft& d) { d.requester = emoji(120); }, ok},
        {"name of 121 characters", [](Asking::Draft& d) { d.requester = emoji(121); },
         "The name is too long: 120 characters at most."},
        {"name measured after trimming", [](Asking::Draft& d) { d.requester = "  \n" + emoji(120) + "\t "; }, ok},
        {"purpose of 400", [](Asking::Draft& d) { d.purpose = std::string(400, 'p'); }, ok},
        {"purpose of 401", [](Asking::Draft& d) { d.purpose = std::string(401, 'p'); },
         "The purpose is too long: 400 characters at most."},
        {"ttl 0", [](Asking::Draft& d) { d.ttlHours = 0; }, "An ask lasts between an hour and a month."},
        {"ttl negative", [](Asking::Draft& d) { d.ttlHours = -5; }, "An ask lasts between an hour and a month."},
        {"ttl 721", [](Asking::Draft& d) { d.ttlHours = 721; }, "An ask lasts between an hour and a month."},
        {"ttl 1", [](Asking::Draft& d) { d.ttlHours = 1; }, ok},
        {"ttl 720", [](Asking::Draft& d) { d.ttlHours = 720; }, ok},
        {"two empty locators are one mark",
         [](Asking::Draft& d) {
             // The comparison makes no exception for empty locators. Clearing the subject alone,
             // as in the row for the unaddressed ask, is allowed.
             d.requesterLocator.clear();
             d.subjectLocator.clear();
         },
         "You cannot ask your own mark."},
        {"own locator", [](Asking::Draft& d) { d.subjectLocator = d.requesterLocator; },
         "You cannot ask your own mark."},
        {"unaddressed ask", [](Asking::Draft& d) { d.subjectLocator.clear(); }, ok},
        {"bad key", [](Asking::Draft& d) { d.claims = {claim("Age_over:18")}; },
         "\"Age_over:18\" is not a claim key."},
        {"legal name attested", [](Asking::Draft& d) { d.claims = {claim("field:legal_name", C::ClaimMode::attested)}; },
         "field:legal_name cannot be asked that way."},
        {"current attested", [](Asking::Draft& d) { d.claims = {claim("current:cpr", C::ClaimMode::attested)}; }, ok},
        {"nothing is asked as a confirmation",
         [](Asking::Draft& d) { d.claims = {claim("current:cpr", C::ClaimMode::confirm)}; },
         "current:cpr cannot be asked that way."},
        {"reason of 400", [](Asking::Draft& d) { d.claims[0].reason = std::string(400, 'r'); }, ok},
        {"reason of 401 whose last is a blank",
         [](Asking::Draft& d) { d.claims[0].reason = std::string(400, 'r') + " "; },
         "The reason for age_over:18 is too long."},
        {"expectation of 200", [](Asking::Draft& d) { d.claims[0].expect = std::string(200, 'e'); }, ok},
        {"expectation of 201", [](Asking::Draft& d) { d.claims[0].expect = std::string(201, 'e'); },
         "What you expect for age_over:18 is too long."},
        {"same key twice",
         [](Asking::Draft& d) { d.claims = {claim("field:address"), claim("field:address", C::ClaimMode::disclose)}; },
         "The same thing is asked twice."},
        {"a bad later key is reported before the repetition",
         [](Asking::Draft& d) { d.claims = {claim("field:address"), claim("field:address"), claim("a:b:c")}; },
         "\"a:b:c\" is not a claim key."},
    };
    // Each row gets a fresh draft, so no change leaks into the next, and the trace names the
    // failing row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Asking::Draft d = validDraft();
        c.change(d);
        EXPECT_EQ(d.problem(), c.problem);
    }
}

TEST(AskingDraftTest, ClaimKeyGrammar)
{
    // The rows show the bounds of the grammar: lowercase only, at most one colon, and no empty
    // part on either side of it. A digit may start the part after the colon, as in age_over:18,
    // but not the key itself, as in 9lives. Accented letters, blanks, hyphens and line breaks are
    // refused.
    const struct {
        const char* key;
        bool valid;
    } cases[] = {
        {"Age_over:18", false}, {"field:legal name", false}, {"field:", false},     {":x", false},
        {"a:b:c", false},       {"field:m\u00e4dchen", false}, {"x", true},        {"a.b", true},
        {"age_over:18", true},  {"field:_x", true},           {"9lives", false},   {"", false},
        {"a-b", false},         {"field:a\nb", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Asking::isClaimKey(c.key), c.valid) << c.key;
}

TEST(AskingDraftTest, ModesByPrefix)
{
    using M = C::ClaimMode;
    // Vectors compare in order, so these lines fix the order of the modes as well as the set: a
    // field lists disclosure first, while a current: key lists the predicate first.
    EXPECT_EQ(Asking::modes("document:9aec2ec9588bbb27"), std::vector<M>{M::predicate});
    EXPECT_EQ(Asking::modes("holds:photo_id"), std::vector<M>{M::predicate});
    EXPECT_EQ(Asking::modes("age_over:21"), std::vector<M>{M::predicate});
    EXPECT_EQ(Asking::modes("field:address"), (std::vector<M>{M::disclose, M::predicate}));
    EXPECT_EQ(Asking::modes("current:cpr"), (std::vector<M>{M::predicate, M::disclose, M::attested}));
    // Every offered key is a claim key that can be asked somehow.
    for (const auto* list : {&Asking::suggestedKeys(), &Asking::moreKeys()})
        for (const auto& key : *list) EXPECT_TRUE(Asking::isClaimKey(key)) << key;
    // The sizes are fixed on purpose of the check: adding or removing an offered key has to be
    // matched here.
    EXPECT_EQ(Asking::suggestedKeys().size(), 11u);
    EXPECT_EQ(Asking::moreKeys().size(), 13u);
}

TEST(AskingDraftTest, HostileTextsGiveASentenceOrNone)
{
    // A text of one mebibyte must still end in the ordinary sentence about length.
    Asking::Draft d = validDraft();
    d.purpose = std::string(1024 * 1024, 'x');
    EXPECT_EQ(d.problem(), "The purpose is too long: 400 characters at most.");

    d = validDraft();
    // The explicit length of 5 keeps the zero byte and what follows it; without it the string
    // would end after "a". The last two bytes are not valid UTF-8, yet the name and the purpose
    // raise no problem of their own, and the key is what gets reported.
    d.requester = std::string("a\0b\xff\xfe", 5);
    d.purpose = "\xc3";
    d.claims = {claim(std::string("k\0", 2))};
    // The zero byte of the key is repeated in the sentence, so the expected text needs its length
    // too: 4 bytes for the quoted key and 20 for the rest.
    EXPECT_EQ(d.problem(), std::string("\"k\0\" is not a claim key.", 24));
    // The reason holds the first two bytes of a three-byte sequence. The draft passes, and
    // statement() must still produce bytes instead of failing on the broken text.
    d.claims = {claim("field:x", C::ClaimMode::disclose, std::string("\xe2\x82", 2))};
    EXPECT_EQ(d.problem(), std::nullopt);
    EXPECT_FALSE(d.statement(kAt).empty());

    // The fixed seed gives the same 500 keys on each run, so a failure can be repeated. Keys are 0
    // to 11 arbitrary bytes long; the test asks only that problem() returns and that a reported
    // problem has words in it.
    std::mt19937 random(7);
    for (int round = 0; round < 500; ++round) {
        std::string key(random() % 12, '\0');
        for (char& ch : key) ch = static_cast<char>(random() % 256);
        Asking::Draft fuzzed = validDraft();
        fuzzed.claims = {claim(key)};
        const auto problem = fuzzed.problem();
        if (problem) {
            EXPECT_FALSE(problem->empty());
        }
    }
}

TEST(AskingDraftTest, DisclosureCountAndTierWords)
{
    Asking::Draft d = validDraft();
    d.claims = {claim("field:address", C::ClaimMode::disclose), claim("age_over:18"),
                claim("current:cpr", C::ClaimMode::disclose)};
    // Only the two claims in disclose mode count; the age predicate between them does not.
    EXPECT_EQ(d.disclosureCount(), 2u);

    using T = C::ClaimTier;
    // The strongest tier present decides the sentence, not the first in the list: the issuer's
    // word wins although a self-captured claim stands before it. The chip sentence is compared
    // only over its first 44 characters, so its ending may change freely.
    EXPECT_EQ(Asking::tierWording({T::selfCaptured, T::issuerAttested}),
              "Some of this was confirmed by the body that issued it.");
    EXPECT_EQ(Asking::tierWording({T::selfAsserted, T::chipVerified}).substr(0, 44),
              "Some of this was read from a document's chip");
    const std::string_view ownWord = "All of this is their own word, tied to an identity that travels and cannot be "
                                     "borrowed. Nobody else has vouched for it.";
    // No tiers at all gives the same sentence as tiers that are all self-asserted.
    EXPECT_EQ(Asking::tierWording({}), ownWord);
    EXPECT_EQ(Asking::tierWording({T::selfAsserted, T::selfAsserted}), ownWord);
}

TEST(AskingStatementTest, SignsSortedKeysAndSendsThemAsEntered)
{
    Asking::Draft d = validDraft();
    // An empty subject selects the unaddressed form, whose list has seven items and leaves the
    // subject out.
    d.subjectLocator.clear();
    // Blanks are trimmed first, so this name counts as empty, just like the purpose below, and
    // both are replaced by stock wording in the statement and in the body.
    d.requester = " \n ";
    d.purpose = "";
    // Entered as nationality, age, address. The statement sorts them by key to age, address,
    // nationality, while the body keeps the entered order. The blank reason trims to nothing: it
    // is signed as "" and left out of the body.
    d.claims = {claim("field:nationality", C::ClaimMode::disclose, "  "), claim("age_over:18"),
                claim("field:address", C::ClaimMode::predicate, " to post it \n", " 1 High St ")};

    const Bytes bytes = d.statement(kAt);
    const std::string expected =
        R"(["velmora/request/v1","0123456789abcdef","Someone","They did not say why.","2026-12-10T12:03:38.123Z","",)"
        R"([["age_over:18","predicate","",""],["field:address","predicate","to post it","1 High St"],)"
        R"(["field:nationality","disclose","",""]]])";
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);

    const json body = d.json(kAt, Bytes{0xfb, 0xff});
    // Counting the members catches an extra one, which the separate checks below would not notice.
    EXPECT_EQ(body.size(), 9u);
    EXPECT_EQ(body["requester"], "Someone");
    EXPECT_EQ(body["purpose"], "They did not say why.");
    EXPECT_EQ(body["subject_locator"], "");
    EXPECT_EQ(body["requester_locator"], kAsker);
    EXPECT_EQ(body["initiated_via"], "signature_scan");
    EXPECT_EQ(body["signed_at"], kAt);
    EXPECT_EQ(body["ttl_hours"], 72);
    // Standard base64 "+/8=" in the URL alphabet, without the padding.
    EXPECT_EQ(body["signature"], "-_8");
    // "+w==" loses both padding characters.
    EXPECT_EQ(d.json(kAt, Bytes{0xfb})["signature"], "-w");
    EXPECT_EQ(body["claims"], json::parse(R"([{"key":"field:nationality","mode":"disclose"},)"
                                          R"({"key":"age_over:18","mode":"predicate"},)"
                                          R"({"key":"field:address","mode":"predicate","reason":"to post it",)"
                                          R"("expect":"1 High St"}])"));
}

TEST(AskingStatementTest, AddressedFormCarriesTheSubjectThird)
{
    const Asking::Draft d = validDraft();
    const json items = itemsOf(d.statement(kAt));
    // An assertion that stops the test, because the lines below index into the list.
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(items[0], C::requestToTag);
    EXPECT_EQ(items[1], kAsker);
    EXPECT_EQ(items[2], kSubject);
    EXPECT_EQ(items[3], "Ada's Bar");
    EXPECT_EQ(items[6], "");
    EXPECT_EQ(d.json(kAt, {})["subject_locator"], kSubject);

    // The lifetime travels unsigned.
    Asking::Draft longer = d;
    // Only the lifetime differs, so the signed bytes must stay equal while the body shows 720. The
    // final inequality shows that comparing drafts takes the lifetime into account.
    longer.ttlHours = 720;
    EXPECT_EQ(longer.statement(kAt), d.statement(kAt));
    EXPECT_EQ(longer.json(kAt, {})["ttl_hours"], 720);
    EXPECT_NE(longer, d);
}

TEST(AskingStatementTest, ASignedDraftVerifiesFromItsBody)
{
    // The key is new on each run, so the signature cannot be compared with a fixed value; the test
    // verifies it instead.
    const auto key = p256::PrivateKey::generate();
    ASSERT_TRUE(key);
    const auto spki = p256::subjectPublicKeyInfo(key->publicKeyX963());
    ASSERT_TRUE(spki);

    Asking::Draft d = validDraft();
    // The keys are out of order and the reason has blanks around it. Verification therefore
    // succeeds only if the body carries the trimmed reason and requestBytes puts the claims in the
    // signed order.
    d.claims = {claim("field:legal_name", C::ClaimMode::disclose, " for the door "), claim("age_over:21")};
    const auto signature = key->sign(d.statement(kAt));
    ASSERT_TRUE(signature);
    const json body = d.json(kAt, *signature);

    // The subject rebuilds the list from the body it received.
    std::vector<C::ClaimRequest> received;
    // Copies key, mode and reason. The expectation is not read because neither claim here has one;
    // a subject who received one would need it to rebuild the same bytes.
    for (const auto& c : body["claims"]) {
        C::ClaimRequest r;
        r.key = c["key"];
        r.mode = *C::fromRawValue<C::ClaimMode>(c["mode"].get<std::string>());
        if (c.contains("reason")) r.reason = c["reason"].get<std::string>();
        received.push_back(r);
    }
    const Bytes rebuilt = C::requestBytes(body["requester_locator"].get<std::string>(),
                                          body["subject_locator"].get<std::string>(), body["requester"].get<std::string>(),
                                          body["purpose"].get<std::string>(), body["signed_at"].get<std::string>(),
                                          std::nullopt, received);
    // Undoes what json() did to the signature: URL base64 without padding back to bytes, which are
    // then read as a DER signature.
    const auto sent = base64URLDecodeStrict(body["signature"].get<std::string>());
    ASSERT_TRUE(sent);
    const auto parsed = p256::Signature::fromDER(*sent);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(p256::verify(*parsed, rebuilt, *spki));

    // The same signature must fail once the purpose changes, which shows that the success above
    // depends on the content.
    Asking::Draft changed = d;
    changed.purpose = "Something else";
    EXPECT_FALSE(p256::verify(*parsed, changed.statement(kAt), *spki));
}

} // namespace

} } // namespace
