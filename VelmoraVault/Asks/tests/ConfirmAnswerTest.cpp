/*
 * Checks the two forms in which a set of answers is signed. The first form passes the answers
 * through unchanged, while the second rebuilds them so that confirmations, and nothing else, carry
 * the ask hash, the presence word and the payment mark. Both are compared with the bytes from the
 * Canonical builders, and the last test checks that a builder's refusal reaches the caller.
 */
#include "VelmoraVault/Asks/ConfirmAnswer.h"

#include "VelmoraVault/Forms/DomainTags.h"
#include "VelmoraVault/Forms/SigningBytes.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
namespace C = velmora::Canonical;

namespace {

// Parentheses are needed: with braces, 64 and 'a' would be read as a list of two characters. The
// builder accepts this hash because it has 64 lowercase hex digits.
const std::string kHash(64, 'a');

C::ClaimAnswer answer(std::string key, C::ClaimMode mode, C::ClaimValue value = C::ClaimValue::predicate(true))
{
    C::ClaimAnswer a;
    a.key = std::move(key);
    a.mode = mode;
    a.value = std::move(value);
    return a;
}

TEST(ConfirmAnswerTest, FirstFormSignsTheAnswersUnchanged)
{
    // The keys are deliberately out of alphabetical order, so sorting them on the way would show
    // up in the comparison below.
    const std::vector<C::ClaimAnswer> answers{answer("field:b", C::ClaimMode::disclose, C::ClaimValue::text("x")),
                                              answer("age_over:18", C::ClaimMode::predicate)};
    const auto form = ConfirmAnswer::formV1("bind_1", "0123456789abcdef", "2026-12-10T12:03:38.123Z", answers);
    EXPECT_EQ(form.domain, "velmora/attestation/v1");
    EXPECT_EQ(form.claims, answers);
    EXPECT_EQ(form.bytes, C::attestationV1Bytes("bind_1", "0123456789abcdef", "2026-12-10T12:03:38.123Z", answers));
}

TEST(ConfirmAnswerTest, SecondFormBindsOnlyConfirmations)
{
    // This predicate answer arrives with binding members already set. The second form must clear
    // them, or the signature would cover a confirmation nobody gave.
    C::ClaimAnswer stale = answer("age_over:18", C::ClaimMode::predicate);
    stale.askHash = std::string(64, 'b');
    stale.presence = "user_presence";
    stale.payment = true;
    const std::vector<C::ClaimAnswer> answers{stale, answer("pay", C::ClaimMode::confirm),
                                              answer("door", C::ClaimMode::confirm)};

    // The last argument lists the keys that are payments. Both confirmations get the hash and the
    // presence word, but only "pay" is listed, so "door" stays without the payment mark.
    const auto form = ConfirmAnswer::formV2("bind_1", "0123456789abcdef", "t", answers, kHash,
                                            PresencePolicy::userPresence, {"pay"});
    EXPECT_EQ(form.domain, "velmora/attestation/v2");
    ASSERT_EQ(form.claims.size(), 3u);
    EXPECT_EQ(form.claims[0].key, "age_over:18");
    EXPECT_FALSE(form.claims[0].askHash || form.claims[0].presence || form.claims[0].payment);
    EXPECT_EQ(form.claims[1].askHash, kHash);
    EXPECT_EQ(form.claims[1].presence, "user_presence");
    EXPECT_TRUE(form.claims[1].payment);
    EXPECT_EQ(form.claims[2].presence, "user_presence");
    EXPECT_FALSE(form.claims[2].payment);
    // The bytes are built from form.claims, not from the answers passed in, because what is signed
    // must match the claims sent along with it.
    EXPECT_EQ(form.bytes, C::attestationV2Bytes("bind_1", "0123456789abcdef", "t", form.claims));
}

TEST(ConfirmAnswerTest, PresenceWords)
{
    EXPECT_EQ(ConfirmAnswer::presenceWord(PresencePolicy::biometryCurrentSet), "biometry_current_set");
    EXPECT_EQ(ConfirmAnswer::presenceWord(PresencePolicy::watchWrist), "watch_wrist");
    EXPECT_EQ(ConfirmAnswer::presenceWord(PresencePolicy::none), "none");
    EXPECT_EQ(ConfirmAnswer::presenceWord(std::nullopt), "");
    // A value without a word of its own gives the empty word instead of failing.
    EXPECT_EQ(ConfirmAnswer::presenceWord(static_cast<PresencePolicy>(9)), "");

    // Without a policy a confirmation carries the empty word.
    const auto form = ConfirmAnswer::formV2("b", "l", "t", {answer("door", C::ClaimMode::confirm)}, kHash,
                                            std::nullopt, {});
    // The presence is set to an empty text and not left unset; an unset optional would not compare
    // equal to "".
    EXPECT_EQ(form.claims[0].presence, "");
}

TEST(ConfirmAnswerTest, SecondFormPassesTheBuildersRefusalOn)
{
    const std::vector<C::ClaimAnswer> confirm{answer("pay", C::ClaimMode::confirm)};
    // Gives the refusal code, or nothing when the form was built. Only PayFormError is caught, so
    // any other exception fails the test.
    const auto refusal = [&](std::string_view hash, std::optional<PresencePolicy> presence) {
        try {
            ConfirmAnswer::formV2("b", "l", "t", confirm, hash, presence, {"pay"});
        } catch (const C::PayFormError& e) {
            return std::optional<C::PayFormError::Code>(e.code());
        }
        return std::optional<C::PayFormError::Code>();
    };
    // The same length in capitals is refused, so the hash must be lowercase as well as 64 digits
    // long.
    EXPECT_EQ(refusal(std::string(64, 'A'), PresencePolicy::userPresence), C::PayFormError::badAskHash);
    EXPECT_EQ(refusal("abc", PresencePolicy::userPresence), C::PayFormError::badAskHash);
    // A payment must say how its holder was present.
    EXPECT_EQ(refusal(kHash, std::nullopt), C::PayFormError::badPresence);
    // PresencePolicy::none is accepted because it has the word "none". Only a missing policy,
    // which gives the empty word, is refused for a payment.
    EXPECT_EQ(refusal(kHash, PresencePolicy::none), std::nullopt);
}

} // namespace

} } // namespace
