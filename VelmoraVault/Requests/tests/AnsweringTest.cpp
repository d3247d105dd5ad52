/*
 * Tests how answers to an ask are built, put on the wire and refused. The first tests call the
 * form functions directly on small asks made with claim and payment. The refusal test runs answer
 * and report against a harness with a recorded confirmation gate and a fake directory, so it can
 * show that neither was touched. The last test gives proposedAnswers a vault item and watches one
 * answer change when a second question joins the ask.
 */
#include "RequestsHarness.h"

#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Requests/AnswerForms.h"
#include "VelmoraVault/Requests/AskerSignature.h"
#include "VelmoraVault/Vault/VaultItem.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace { namespace VELMORA_UNITY_ID {

using namespace Requests;
using nlohmann::json;
using Canonical::ClaimStatus;

// Leaves the six optional fields empty, so each test states only the key and the mode it depends
// on.
Claim claim(std::string key, std::string mode) { return Claim{std::move(key), std::move(mode), {}, {}, {}, {}, {}, {}}; }

// The mode has to be "confirm", since paymentClaim looks for money on confirm claims only. The
// currency is the one part that varies, which lets a test switch from a known code to an unknown
// one.
Claim payment(std::string currency)
{
    Claim c = claim("pay", "confirm");
    c.money = Canonical::ClaimRequest::Money::problem(2500, std::move(currency), "acct_12345678", true);
    return c;
}

TEST(AnswerForms, ConfirmingSaysYesToConfirmationsAndDeclinesTheRest)
{
    Ask ask;
    // Two confirm claims stand around a disclose claim, and the last has a mode that is none of
    // the known ones. This shows that answers keep the order of the claims and that a declined one
    // does not stop those after it.
    ask.claims = {claim("terms", "confirm"), claim("field:address", "disclose"), claim("fee", "confirm"),
                  claim("odd", "vouch")};
    const auto answers = confirmationAnswers(ask);
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0].status, ClaimStatus::answered);
    EXPECT_EQ(answers[0].value, Canonical::ClaimValue::predicate(true));
    EXPECT_EQ(answers[1].status, ClaimStatus::declined);
    EXPECT_EQ(answers[1].mode, Canonical::ClaimMode::disclose);
    EXPECT_TRUE(answers[1].value.isNone());
    EXPECT_EQ(answers[2].status, ClaimStatus::answered);
    // The unknown mode "vouch" still gets an answer: it is declined and carries the predicate
    // mode, so the ask and its answers stay equal in number.
    EXPECT_EQ(answers[3].mode, Canonical::ClaimMode::predicate);
    EXPECT_EQ(answers[3].status, ClaimStatus::declined);
    EXPECT_TRUE(confirmationAnswers(Ask{}).empty());

    // Both answers passed in are declined, so the summary has nothing to list as sent.
    EXPECT_EQ(sentSummary({answers[1], answers[3]}), "nothing is held that answers this");
}

TEST(AnswerForms, AnswersGoOnTheWireWithTheirValueAlwaysPresent)
{
    Canonical::ClaimAnswer answer;
    answer.key = "age_over:18";
    answer.value = Canonical::ClaimValue::predicate(false);
    // Set to true on purpose, to show that the flag on the answer does not reach the wire.
    answer.payment = true;
    json wire = answerJSON(answer);
    // A false answer must appear as false; dropping it as an empty value would lose the difference
    // between no and no answer.
    EXPECT_EQ(wire["value"], json(false));
    EXPECT_FALSE(wire.contains("ask_hash"));
    EXPECT_FALSE(wire.contains("payment"));
    EXPECT_FALSE(wire.contains("presence"));
    EXPECT_EQ(wire["tier"], "self_asserted");
    answer.value = Canonical::ClaimValue::none();
    EXPECT_TRUE(answerJSON(answer)["value"].is_null());
    answer.value = Canonical::ClaimValue::text("Ana");
    answer.askHash = std::string(64, 'a');
    wire = answerJSON(answer);
    EXPECT_EQ(wire["value"], "Ana");
    EXPECT_EQ(wire["ask_hash"], std::string(64, 'a'));
}

// The ID takes the piece between the first and second underscore: "a_b_c" gives b and loses c,
// "req_42" gives 42, and "abc" has no second piece, so only the prefix is left.
TEST(Answering, BindingIDsCutTheAskIDAtUnderscores)
{
    EXPECT_EQ(Canonical::bindingID("a_b_c"), "bind_b");
    EXPECT_EQ(Canonical::bindingID("req_42"), "bind_42");
    EXPECT_EQ(Canonical::bindingID("abc"), "bind_");
}

TEST(Answering, PaymentsAreRefusedInTheTermsOfWhatWasChecked)
{
    Ask ask;
    // The payment stands second, behind a confirm claim without money, so the refusal has to
    // search the claims and not just look at the first.
    ask.claims = {claim("terms", "confirm"), payment("usd")};
    const std::string notYet = "The store's signature over this amount could not be checked here yet, so it cannot be "
                               "paid yet. It is checked against the store's own device list, not taken from the ask.";
    // No verdict yet and a check that could not be made give the same sentence, because in both
    // the signature is still open. Forged and unsigned asks each get their own wording.
    EXPECT_EQ(paymentRefusal(ask, std::nullopt, "en_US"), notYet);
    EXPECT_EQ(paymentRefusal(ask, AskerCheck::verified("0123456789abcdef"), "en_US"),
              "A Mac does not approve payments. Approve it on your iPhone.");
    EXPECT_EQ(paymentRefusal(ask, AskerCheck::forged("x"), "en_US"),
              "The store's signature over this amount does not hold. Treat the ask as unknown. It cannot be paid.");
    EXPECT_EQ(paymentRefusal(ask, AskerCheck::couldNotCheck("x"), "en_US"), notYet);
    EXPECT_EQ(paymentRefusal(ask, AskerCheck::unsignedAsk(), "en_US"),
              "This payment ask carries no signature from the store, so the amount on it is only what somebody typed. "
              "It cannot be paid.");
    // The signature is verified here, so the unknown currency alone changes the sentence, and it
    // goes before the one about approving on the iPhone.
    ask.claims[1] = payment("zzz");
    EXPECT_EQ(paymentRefusal(ask, AskerCheck::verified("0123456789abcdef"), "en_US"),
              "This phone does not know the currency ZZZ, so it cannot show you the amount, and it will not approve an "
              "amount it cannot show.");
    // With the payment gone only "terms" is left, and an ask without money gets no payment refusal
    // at all.
    ask.claims.pop_back();
    EXPECT_FALSE(paymentRefusal(ask, AskerCheck::verified("0123456789abcdef"), "en_US").has_value());
}

TEST(Answering, RefusalsComeBeforeAnyPrompt)
{
    RequestsHarness h;
    Ask ask;
    ask.id = "req_9";
    ask.requester = "Bay Clinic";
    ask.purpose = "Pay";
    ask.requester_locator = h.theirs;
    ask.requester_signed_at = "2026-12-12T09:00:00.000Z";
    ask.requester_signature = "AAAA";
    ask.claims = {payment("usd")};
    const std::vector<Canonical::ClaimAnswer> answers = confirmationAnswers(ask);

    struct Case {
        Ask ask;
        std::optional<AskerCheck> verdict;
        std::string sentence;
    };
    // The cases are made by copying, so each differs in few places. noLocator gets a signature
    // back before its locator is taken away, which leaves the locator as the only thing it lacks.
    Ask noSignature = ask;
    noSignature.claims = {claim("terms", "confirm")};
    noSignature.requester_signature.reset();
    Ask noLocator = noSignature;
    noLocator.requester_signature = "AAAA";
    noLocator.requester_locator.reset();
    // Copied from noSignature, so it has no signature either. The expected sentence still speaks
    // of the unknown kind, which fixes the order: kinds are judged before the signature.
    Ask unknownKind = noSignature;
    unknownKind.claims.push_back(claim("x", "attest"));
    const std::vector<Case> cases = {
        {ask, AskerCheck::verified(h.theirs), "A Mac does not approve payments. Approve it on your iPhone."},
        {noSignature, std::nullopt, "This ask carries no signature to bind an answer to. Ask them to send it again."},
        {noLocator, std::nullopt, "This ask carries no signature to bind an answer to. Ask them to send it again."},
        {unknownKind, std::nullopt,
         "This ask holds a kind of question this version of Velmora does not know yet. Update Velmora, or answer it "
         "on your iPhone."},
    };
    // Empties the log first, so that the check after the loop counts only requests made by the
    // answers.
    h.fake.clearLog();
    for (const Case& c : cases) {
        const Change change = answer(h.context, c.ask, confirmationAnswers(c.ask), c.verdict);
        EXPECT_FALSE(change.succeeded);
        // Wrapped twice to match the field's type: the outer optional must be set and the inner
        // one must hold exactly this sentence.
        EXPECT_EQ(change.error, std::optional<std::optional<std::string>>(c.sentence));
    }
    EXPECT_TRUE(h.world.gate->requests().empty());
    EXPECT_TRUE(h.fake.requests().empty());

    // Without a requester locator a report is not even begun.
    const Change untouched = report(h.context, noLocator, ReportReason::spam, false);
    // ran tells an act that never began from one that failed, and so no error comes with it.
    EXPECT_FALSE(untouched.ran);
    EXPECT_FALSE(untouched.error.has_value());
    EXPECT_TRUE(h.fake.requests().empty());
}

Field legalName()
{
    return Field{Uuid::random(), "legal_name", "Legal name", FieldValue::text("Ana Ruiz"),
                 Provenance{Provenance::SelfEntered{}}, false};
}

TEST(Answering, TheLegalNameIsDeclinedBesideADocumentQuestion)
{
    const std::vector<VaultItem> items = {VaultItem::make(Uuid::random(), ItemKind::secureNote, std::nullopt,
                                                          std::nullopt, std::nullopt, std::nullopt, {legalName()},
                                                          std::nullopt, std::nullopt, kRequestsNow, kRequestsNow)};
    Ask ask;
    ask.claims = {claim("field:legal_name", "disclose")};
    // Asked alone, the legal name is answered from the vault item. This is the baseline: the
    // second call uses the same items, time and mark, so the added document question is what turns
    // the answer to declined.
    EXPECT_EQ(proposedAnswers(ask, items, kRequestsNow, "0123456789abcdef")[0].status, ClaimStatus::answered);
    ask.claims.push_back(claim("document:9aec2ec9588bbb27", "predicate"));
    const auto proposed = proposedAnswers(ask, items, kRequestsNow, "0123456789abcdef");
    ASSERT_EQ(proposed.size(), 2u);
    EXPECT_EQ(proposed[0].status, ClaimStatus::declined);
    EXPECT_TRUE(proposed[0].value.isNone());
    // The document is not among this mark's own: the answer is no.
    EXPECT_EQ(proposed[1].value, Canonical::ClaimValue::predicate(false));
}

} } // namespace
} // namespace velmora::test
