/*
 * Checks the sentences, chips, titles and buttons shown when someone is asked to share answers, by
 * calling free functions on hand-built values, with no screen, server or vault. The small builders
 * that come first make claims, asks and answers. An ask drives the heading, the layout, the row
 * reasons and the fallback wording, while a list of answers drives the chips, the note and the
 * send button. Most tests are tables of inputs and expected words, so a change of wording has to
 * be made in the table as well. No state is shared between tests, and times, zones and locales are
 * passed in.
 */
#include "Velmora/Requests/ConsentWords.h"

#include <gtest/gtest.h>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

using Canonical::ClaimAnswer;
using Canonical::ClaimMode;
using Canonical::ClaimStatus;
using Canonical::ClaimValue;
using Requests::Ask;
using Requests::AskerCheck;
using Requests::Claim;
using Tone = StateChip::Tone;

// The digits are lowercase on purpose: the row-kind checks further down show that the same key
// with capital A to F is treated as an ordinary question.
const std::string kDocumentKey = "document:0123456789abcdef";

// Leaving out the value gives an entry with no value even when the status is answered. The row
// test uses that combination to reach the "nothing" chip.
ClaimAnswer entry(std::string key, ClaimStatus status, ClaimValue value = ClaimValue::none())
{
    ClaimAnswer answer;
    answer.key = std::move(key);
    answer.status = status;
    answer.value = std::move(value);
    return answer;
}

ClaimAnswer yes(std::string key) { return entry(std::move(key), ClaimStatus::answered, ClaimValue::predicate(true)); }
ClaimAnswer no(std::string key) { return entry(std::move(key), ClaimStatus::answered, ClaimValue::predicate(false)); }
ClaimAnswer text(std::string key, std::string value)
{
    return entry(std::move(key), ClaimStatus::answered, ClaimValue::text(std::move(value)));
}

// The mode is a plain string rather than an enum, so a test can pass a near miss such as "Confirm"
// and see that it is not taken for "confirm".
Claim claim(std::string key, std::string mode = "predicate")
{
    Claim c;
    c.key = std::move(key);
    c.mode = std::move(mode);
    return c;
}

// The purpose is fixed because the confirmation test expects it back as the words to show when a
// claim brings none of its own.
Ask askOf(std::vector<Claim> claims, std::string requester = "Ana's Shop")
{
    Ask ask;
    ask.id = "ask-1";
    ask.requester = std::move(requester);
    ask.purpose = "To open your account";
    ask.claims = std::move(claims);
    return ask;
}

// Only the first claim whose mode is exactly "confirm" counts, and money on that claim turns the
// layout into a payment. With confirm:a before confirm:pay the result is a confirmation; swapped,
// it is a payment. Claims of other modes ahead of it are passed over, as field:email is.
TEST(ConsentWords, TheFirstExactConfirmClaimChoosesTheLayout)
{
    Claim paying = claim("confirm:pay", "confirm");
    paying.money = Canonical::ClaimRequest::Money::make(1999, "usd", "shop_abcdefgh");
    // Stops the test here if no money was made, since the payment row would then fail for a
    // misleading reason.
    ASSERT_TRUE(paying.money);
    const struct {
        std::vector<Claim> claims;
        ConsentLayout layout;
        std::string chosen;
    } cases[] = {
        {{}, ConsentLayout::ordinary, ""},
        {{claim("confirm:a", "Confirm")}, ConsentLayout::ordinary, ""},
        {{claim("field:email"), claim("confirm:a", "confirm")}, ConsentLayout::confirmation, "confirm:a"},
        {{claim("confirm:a", "confirm"), paying}, ConsentLayout::confirmation, "confirm:a"},
        {{paying, claim("confirm:a", "confirm")}, ConsentLayout::payment, "confirm:pay"},
    };
    for (const auto& c : cases) {
        const Ask ask = askOf(c.claims);
        EXPECT_EQ(consentLayout(ask), c.layout) << c.chosen;
        // The result is a pointer, null when no claim qualifies, and the tables write that as an
        // empty key. The ask is kept in a local so that it outlives the pointer.
        const Claim* chosen = confirmClaim(ask);
        EXPECT_EQ(chosen ? chosen->key : "", c.chosen);
    }
}

TEST(ConsentWords, HeadingTrimsTheNameAndTheWarningNeedsBothDealtWithAndVerified)
{
    // The spaces and the newline around the name are dropped before the full stop is added. A name
    // that already ends in one, such as "Bay Clinic Inc.", does not get a second.
    EXPECT_EQ(consentHeading(askOf({}, "  Ana's Shop\n")), "Says it is Ana's Shop.");
    EXPECT_EQ(consentHeading(askOf({}, "Bay Clinic Inc.")), "Says it is Bay Clinic Inc.");

    const struct {
        bool dealtWith;
        std::optional<AskerCheck> check;
        bool warns;
    } cases[] = {
        {true, AskerCheck::verified("0123456789abcdef"), false},
        {false, AskerCheck::verified("0123456789abcdef"), true},
        {true, std::nullopt, true},
        {true, AskerCheck::forged("bad"), true},
        {true, AskerCheck::couldNotCheck("offline"), true},
        {true, AskerCheck::unsignedAsk(), true},
    };
    // The warning goes away for a single combination, dealt with before and verified now. A check
    // that has not been made, or that could not be made, warns just as a forged one does.
    for (const auto& c : cases) EXPECT_EQ(showsUnknownMarkWarning(c.dealtWith, c.check), c.warns);
}

TEST(ConsentWords, ChipsNoteAndSendTitleFollowWhatWouldBeSent)
{
    // Answers holding text are the ones counted as details, and that count picks the note, the
    // title and the colour. Absent, unsupported and declined entries are counted together as not
    // answered. In the mixed row, three answers give 3 questions, 1 detail and 1 not answered, and
    // the title says "1 detail". A chip whose count would be zero is left out, and the verb
    // changes between "1 shares" and "2 share".
    const struct {
        const char* name;
        ClaimAnswers answers;
        std::vector<ChipWords> chips;
        QString note;
        QString title;
        PaletteMember colour;
    } cases[] = {
        {"empty ask",
         {},
         {{"0 questions", Tone::neutral}},
         "Nothing saved on this phone answers any of this. Sending would tell them only that.",
         "Send answers",
         PaletteMember::positive},
        {"all unanswerable",
         {entry("field:email", ClaimStatus::absent), entry("field:x", ClaimStatus::unsupported)},
         {{"2 questions", Tone::neutral}, {"2 not answered here", Tone::quiet}},
         "Nothing saved on this phone answers any of this. Sending would tell them only that.",
         "Send answers",
         PaletteMember::positive},
        {"yes and no only",
         {yes("age:over_18")},
         {{"1 question", Tone::neutral}},
         "Every answer is yes or no. Your details stay on this phone.",
         "Send answers",
         PaletteMember::positive},
        {"one detail among yes or no",
         {yes("age:over_18"), text("field:email", "ana@example.org"), entry("field:phone", ClaimStatus::declined)},
         {{"3 questions", Tone::neutral}, {"1 shares the detail itself", Tone::warn}, {"1 not answered here", Tone::quiet}},
         "1 of these shares the detail itself, not a yes or no. The rest are answered without the detail leaving.",
         "Send answers, including 1 detail",
         PaletteMember::caution},
        {"two details",
         {text("field:email", "a"), text("field:phone", "b")},
         {{"2 questions", Tone::neutral}, {"2 share the detail itself", Tone::warn}},
         "2 of these share the detail itself, not a yes or no. The rest are answered without the detail leaving.",
         "Send answers, including 2 details",
         PaletteMember::caution},
    };
    // The row's name is printed on failure because several rows expect the same note and title.
    for (const auto& c : cases) {
        EXPECT_EQ(summaryChips(c.answers), c.chips) << c.name;
        EXPECT_EQ(countNote(c.answers), c.note) << c.name;
        EXPECT_EQ(sendTitle(c.answers), c.title) << c.name;
        EXPECT_EQ(sendColour(c.answers), c.colour) << c.name;
    }
}

// The special titles apply when the document answer is the only one that carries anything. A
// declined name beside the record keeps "Yes, send the signed record", but an age answer beside a
// no brings back "Send answers". Declining the document itself also gets the general title.
TEST(ConsentWords, DocumentAnswersHaveTheirOwnSendTitles)
{
    // The record travels as a text value, so once the special title no longer fits it is counted
    // as a detail: record plus name makes 2.
    const ClaimAnswer record = text(kDocumentKey, "{\"format\":\"velmora.document/v1\"}");
    const ClaimAnswer declinedName = entry("field:legal_name", ClaimStatus::declined);
    const ClaimAnswer name = text("field:legal_name", "Ana Ruiz");
    const struct {
        ClaimAnswers answers;
        QString title;
    } cases[] = {
        {{record}, "Yes, send the signed record"},
        {{record, declinedName}, "Yes, send the signed record"},
        {{no(kDocumentKey)}, "Send: I didn't sign it"},
        {{entry(kDocumentKey, ClaimStatus::declined)}, "Send answers"},
        // Sending the name as well is no longer the record alone.
        {{record, name}, "Send answers, including 2 details"},
        {{no(kDocumentKey), yes("age:over_18")}, "Send answers"},
        {{record, text("document:fedcba9876543210", "{}")}, "Send answers, including 2 details"},
    };
    for (const auto& c : cases) EXPECT_EQ(sendTitle(c.answers), c.title) << c.title.toStdString();
}

TEST(ConsentWords, OrdinaryRowsWordEachStatus)
{
    using Below = OrdinaryRowWords::Below;
    // The status is looked at before the value. The absent row carries the text "x" to show that a
    // leftover value is not displayed, and that the reason is shown instead.
    const struct {
        ClaimAnswer entry;
        ChipWords chip;
        Below below;
        QString text;
    } cases[] = {
        {yes("k"), {"yes", Tone::ink}, Below::tier, ""},
        {no("k"), {"no", Tone::ink}, Below::tier, ""},
        {text("k", "ana@example.org"), {"shares the detail", Tone::warn}, Below::detailAndTier, "ana@example.org"},
        {entry("k", ClaimStatus::answered), {"nothing", Tone::ink}, Below::tier, ""},
        {entry("k", ClaimStatus::absent, ClaimValue::text("x")),
         {"not saved here", Tone::quiet},
         Below::why,
         "Nothing saved on this phone answers this. It will be sent as not saved here."},
        {entry("k", ClaimStatus::declined), {"not sent", Tone::quiet}, Below::why, "This will not be sent."},
        {entry("k", ClaimStatus::unsupported),
         {"can't answer this", Tone::quiet},
         Below::why,
         "This phone can't answer this kind of question, which is not the same as you not having it."},
    };
    for (const auto& c : cases) {
        const OrdinaryRowWords words = ordinaryRowWords(c.entry);
        EXPECT_EQ(words.chip, c.chip) << c.chip.text.toStdString();
        EXPECT_EQ(words.below, c.below) << c.chip.text.toStdString();
        EXPECT_EQ(words.text, c.text);
    }
}

// Both claims have the same key, so a lookup by key could not tell them apart. Reasons and answers
// are therefore reached by their index in the ask.
TEST(ConsentWords, TwoClaimsOfOneKeyAreAddressedByPosition)
{
    Claim first = claim("field:email", "disclose");
    first.reason = "For receipts";
    Claim second = claim("field:email", "disclose");
    second.reason = "For the newsletter";
    const Ask ask = askOf({first, second});
    EXPECT_EQ(rowReason(ask, 0), "For receipts");
    EXPECT_EQ(rowReason(ask, 1), "For the newsletter");
    // Index 2 is one past the end of two claims and gives an empty reason.
    EXPECT_EQ(rowReason(ask, 2), "");

    ClaimAnswers answers{text("field:email", "a@x.org"), text("field:email", "a@x.org")};
    setAnswerAt(answers, 1, declinedAnswer(answers[1]));
    EXPECT_EQ(answers[0].status, ClaimStatus::answered);
    EXPECT_EQ(answers[1].status, ClaimStatus::declined);
    // A position beyond the list is ignored: the list neither grows nor changes size.
    setAnswerAt(answers, 5, yes("field:email"));
    EXPECT_EQ(answers.size(), 2u);

    // A document key gets its own row whatever the second argument is, while the legal name gets
    // one only when that argument is true.
    EXPECT_EQ(answerRowKind(kDocumentKey, false), AnswerRowKind::document);
    EXPECT_EQ(answerRowKind("field:legal_name", true), AnswerRowKind::legalName);
    EXPECT_EQ(answerRowKind("field:legal_name", false), AnswerRowKind::ordinary);
    EXPECT_EQ(answerRowKind("document:0123456789ABCDEF", true), AnswerRowKind::ordinary);
}

// Owning the record changes how a no is worded: "no" with it, "you didn't sign it" without. An
// unsupported entry reads the same as a no in both cases, and a declined one reads "not sent"
// either way.
TEST(ConsentWords, DocumentAndLegalNameRowsWordTheEntry)
{
    const ClaimAnswer record = text(kDocumentKey, "{}");
    const struct {
        ClaimAnswer entry;
        bool ownRecord;
        ChipWords chip;
    } cases[] = {
        {record, true, {"yes, with the record", Tone::warn}},
        {no(kDocumentKey), true, {"no", Tone::ink}},
        {entry(kDocumentKey, ClaimStatus::declined), true, {"not sent", Tone::quiet}},
        {entry(kDocumentKey, ClaimStatus::declined), false, {"not sent", Tone::quiet}},
        {no(kDocumentKey), false, {"you didn't sign it", Tone::ink}},
        {entry(kDocumentKey, ClaimStatus::unsupported), false, {"you didn't sign it", Tone::ink}},
        {entry(kDocumentKey, ClaimStatus::unsupported), true, {"no", Tone::ink}},
    };
    for (const auto& c : cases) EXPECT_EQ(documentChip(c.entry, c.ownRecord), c.chip) << c.chip.text.toStdString();
    EXPECT_EQ(documentNote(record), "A yes sends them the signed record, the text included, and nobody else.");
    EXPECT_EQ(documentNote(no(kDocumentKey)), "Nothing about the document is sent.");

    const ClaimAnswer declined = declinedAnswer(text("field:legal_name", "Ana"));
    EXPECT_EQ(declined.status, ClaimStatus::declined);
    // Declining has to clear the value as well as change the status, so that the name does not
    // stay inside an entry marked as not sent.
    EXPECT_TRUE(declined.value.isNone());
    EXPECT_EQ(legalNameChip(text("field:legal_name", "Ana")), (ChipWords{"shares the detail", Tone::warn}));
    EXPECT_EQ(legalNameChip(declined), (ChipWords{"not sent", Tone::quiet}));
    EXPECT_EQ(legalNameOnFile(text("field:legal_name", "Ana Ruiz")), QString("Ana Ruiz"));
    // An absent entry and no entry at all both mean that there is no name to show.
    EXPECT_EQ(legalNameOnFile(entry("field:legal_name", ClaimStatus::absent)), std::nullopt);
    EXPECT_EQ(legalNameOnFile(std::nullopt), std::nullopt);
}

TEST(ConsentWords, DeadlinesExpireAtTheirOwnMoment)
{
    Claim confirm = claim("confirm:a", "confirm");
    confirm.expires_at = "2026-03-05T23:04:00.000Z";
    const std::optional<Date> expiry = expiryOf(confirm);
    ASSERT_TRUE(expiry);
    // The deadline itself already counts as expired: just before it is still open, exactly on it
    // is too late. Without a deadline nothing expires.
    EXPECT_FALSE(isExpired(expiry, expiry->adding(-0.001)));
    EXPECT_TRUE(isExpired(expiry, *expiry));
    EXPECT_FALSE(isExpired(std::nullopt, *expiry));

    const Date before = expiry->adding(-60);
    // 23:04 UTC on 5 March is 15:04 in Los Angeles, still on winter time at eight hours behind,
    // hence 3:04 PM PST. Naming the zone keeps the result independent of the machine's own.
    EXPECT_EQ(deadlineLine(ConsentLayout::confirmation, expiry, before, "America/Los_Angeles"),
              QString("Answer by 3:04 PM PST."));
    EXPECT_EQ(deadlineLine(ConsentLayout::payment, expiry, before, "America/Los_Angeles"), QString("Pay by 3:04 PM PST."));
    EXPECT_EQ(deadlineLine(ConsentLayout::confirmation, expiry, *expiry, "America/Los_Angeles"),
              QString("This ran out of time. Nothing was sent."));
    EXPECT_EQ(deadlineLine(ConsentLayout::payment, expiry, *expiry, "America/Los_Angeles"),
              QString("This ran out of time. Nothing was sent, and nothing was paid."));

    // Fractions of a second are optional, and both spellings must give the same moment. Text that
    // is not a timestamp gives no expiry.
    confirm.expires_at = "2026-03-05T23:04:00Z";
    EXPECT_EQ(expiryOf(confirm), expiry);
    confirm.expires_at = "in five minutes";
    EXPECT_EQ(expiryOf(confirm), std::nullopt);
    EXPECT_EQ(deadlineLine(ConsentLayout::confirmation, std::nullopt, before, "UTC"), std::nullopt);
}

TEST(ConsentWords, ConfirmationWordsCodeAndButtons)
{
    Claim confirm = claim("confirm:a", "confirm");
    const Ask ask = askOf({confirm});
    EXPECT_EQ(shownWords(ask, confirm), "To open your account");
    // The ask holds a copy made before this change, so the new words can only come from the claim
    // passed in. They win over the ask's purpose.
    confirm.words = "Sign in on the counter";
    EXPECT_EQ(shownWords(ask, confirm), "Sign in on the counter");

    EXPECT_FALSE(showsCode(confirm));
    // An empty code is treated like a missing one, so no blank code is shown.
    confirm.code = "";
    EXPECT_FALSE(showsCode(confirm));
    confirm.code = "4812";
    EXPECT_TRUE(showsCode(confirm));
    // The spaces make each digit a word of its own when the text is read aloud.
    EXPECT_EQ(spokenCode("4812"), "Code 4 8 1 2");

    const ConfirmButtons open = confirmationButtons(false);
    EXPECT_EQ(open.first, QString("Yes, it was me"));
    EXPECT_EQ(open.second, "No, it wasn't me");
    // Once the time is up there is no yes to give, so the first button is missing and the second
    // only closes.
    const ConfirmButtons late = confirmationButtons(true);
    EXPECT_EQ(late.first, std::nullopt);
    EXPECT_EQ(late.second, "Close");
}

TEST(ConsentWords, PaymentsOfferPayOnlyWithoutAProblemAndWithAnAmount)
{
    // The money type accepts a currency code that the formatter does not know. Then there is no
    // localized amount, and the plain form gives the raw count in the smallest unit instead of
    // guessing the decimals. For dollars, 1999 becomes 19.99.
    const auto unknown = Canonical::ClaimRequest::Money::make(1999, "zzz", "shop_abcdefgh");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(amountText(*unknown, "en_US"), std::nullopt);
    EXPECT_EQ(plainAmount(*unknown), "1999 ZZZ, smallest unit");
    const auto dollars = Canonical::ClaimRequest::Money::make(1999, "usd", "shop_abcdefgh");
    ASSERT_TRUE(dollars);
    EXPECT_EQ(amountText(*dollars, "en_US"), QString("$19.99"));
    EXPECT_EQ(plainAmount(*dollars), "19.99 USD");

    const QString problem = "A Mac does not approve payments. Approve it on your iPhone.";
    const struct {
        bool expired;
        std::optional<QString> problem;
        std::optional<QString> amount;
        std::optional<QString> first;
        QString second;
    } cases[] = {
        {false, std::nullopt, QString("$19.99"), QString("Pay $19.99"), "Don't pay"},
        {false, problem, QString("$19.99"), std::nullopt, "Don't pay"},
        {false, std::nullopt, std::nullopt, std::nullopt, "Don't pay"},
        {true, std::nullopt, QString("$19.99"), std::nullopt, "Close"},
    };
    for (const auto& c : cases) {
        // A pay button needs all three: time left, no problem, and an amount that could be written
        // out. A problem or a missing amount still leaves "Don't pay", whereas running out of time
        // turns it into "Close".
        const ConfirmButtons buttons = paymentButtons(c.expired, c.problem, c.amount);
        EXPECT_EQ(buttons.first, c.first);
        EXPECT_EQ(buttons.second, c.second);
    }
}

} } // namespace
} // namespace velmora::app
