/*
 * Checks how the directory's answers are decoded and how failures, directory names and proof times
 * are put into words. Each test feeds literal bodies, texts or addresses straight to the
 * functions, with no directory, key or other setup, so the tests share no state and can run in any
 * order. The decoders must either give a complete value or throw AnswerUnreadable, while a date
 * that does not fit gives no value.
 */
#include "VelmoraHome/Identity/IdentityWords.h"
#include "VelmoraHome/Identity/MarkAnswers.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Identity/IdentityKey.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

namespace {
// The answers come as bytes, so the literal is copied without its closing zero; an empty literal
// gives an empty body.
Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
} // namespace

TEST(MarkAnswersTest, MarkResponseReadsListedKeysAndRefusesWrongTypes)
{
    struct Case {
        const char* body;
        std::optional<MarkResponse::Mark> expected;
    };
    // A row without an expected mark must throw. A null label counts as absent, while a label of 7
    // fails the whole answer although the locator is fine. A locator outside "mark" does not
    // count, and a body that is empty or not JSON fails with the same error type.
    const Case cases[] = {
        {R"({"mark":{"locator":"ab","public_key":"K","created_at":"T","label":"L","other":[1]}})",
         MarkResponse::Mark{"ab", "K", "T", "L"}},
        {R"({"mark":{"locator":"ab","label":null}})", MarkResponse::Mark{"ab", std::nullopt, std::nullopt, std::nullopt}},
        {R"({"mark":{"public_key":"K"}})", std::nullopt},
        {R"({"mark":{"locator":"ab","label":7}})", std::nullopt},
        {R"({"mark":"ab"})", std::nullopt},
        {R"({"locator":"ab"})", std::nullopt},
        {"<html>busy</html>", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        if (c.expected) {
            EXPECT_EQ(MarkResponse::decode(bytes(c.body)).mark, *c.expected);
        } else {
            EXPECT_THROW(MarkResponse::decode(bytes(c.body)), AnswerUnreadable);
        }
    }
}

TEST(MarkAnswersTest, ListHeadCountsTheChainWithoutReadingIt)
{
    // Six elements of six JSON types, so the count of 6 shows that no element has to look like a
    // version.
    const ListHead head = ListHead::decode(bytes(R"({"chain":[{"x":1},null,"t",[],3.5,true],"version":4})"));
    EXPECT_EQ(head.chainCount, 6u);
    EXPECT_EQ(head.version, 4);
    // Both keys are required, and the version must be a whole JSON number: the text "0" and the
    // fraction 0.5 are refused, not converted.
    EXPECT_THROW(ListHead::decode(bytes(R"({"chain":[]})")), AnswerUnreadable);
    EXPECT_THROW(ListHead::decode(bytes(R"({"version":0})")), AnswerUnreadable);
    EXPECT_THROW(ListHead::decode(bytes(R"({"chain":[],"version":"0"})")), AnswerUnreadable);
    EXPECT_THROW(ListHead::decode(bytes(R"({"chain":[],"version":0.5})")), AnswerUnreadable);
    // Deep nesting inside the chain is counted, not recursed into.
    const std::string deep = R"({"version":1,"chain":[)" + std::string(100000, '[') + std::string(100000, ']') + "]}";
    // The chain holds a single element, itself 100,000 arrays deep, so the count is 1. A reader
    // that calls itself for each level could run out of stack here.
    EXPECT_EQ(ListHead::decode(bytes(deep)).chainCount, 1u);
}

TEST(MarkAnswersTest, RegistrationDatesNeedTheirFraction)
{
    // 13:45:00 on that day is 1796910300 seconds after the start of 1970, and .250 adds a quarter,
    // which a binary fraction holds exactly.
    EXPECT_EQ(registrationDate("2026-12-10T13:45:00.250Z"), Date{1796910300.25});
    EXPECT_EQ(registrationDate("2026-12-10T13:45:00Z"), std::nullopt);
    EXPECT_EQ(registrationDate("yesterday"), std::nullopt);
}

TEST(IdentityWordsTest, FailureSentences)
{
    using F = IdentityKey::Failure;
    // The keys live in files of this computer: their failure says so, and
    // what to do, never the platform's status number.
    const std::string unusable =
        "The keys kept on this Mac could not be read or written. Check that its disk has room, then try again.";
    EXPECT_EQ(IdentityWords::failureText(F::keychain(-25300)), unusable);
    EXPECT_EQ(IdentityWords::failureText(F::keychain(-36)), unusable);
    // Of the three codes tried here, this one reads as a refusal by the user and gives the same
    // sentence as denied().
    EXPECT_EQ(IdentityWords::failureText(F::keychain(-128)), "Confirmation was declined.");
    // An underlying failure passes its own text through unchanged.
    EXPECT_EQ(IdentityWords::failureText(F::underlying("The key is damaged.")), "The key is damaged.");
    EXPECT_EQ(IdentityWords::failureText(F::enclaveUnavailable()), "No secure hardware for a mark.");
    EXPECT_EQ(IdentityWords::failureText(F::alreadyExists()), "An identity already exists.");
    EXPECT_EQ(IdentityWords::failureText(F::notFound()), "No identity on this device.");
    EXPECT_EQ(IdentityWords::failureText(F::denied()), "Confirmation was declined.");
    // No answer from the directory: what happened and what to do here.
    EXPECT_EQ(IdentityWords::failureText(URLError(URLError::timedOut)), "The directory did not answer. Try again later.");
}

TEST(IdentityWordsTest, DirectoryNameIsTheHostAsWrittenOrTheDomain)
{
    EXPECT_EQ(IdentityWords::directoryName(*Url::parse("https://directory.velmora.id/")), "directory.velmora.id");
    // The port and path are dropped and the percent escapes stay undecoded.
    EXPECT_EQ(IdentityWords::directoryName(*Url::parse("http://caf%C3%A9.example:8080/x")), "caf%C3%A9.example");
    // A file address has no host, so the fixed domain stands in.
    EXPECT_EQ(IdentityWords::directoryName(*Url::parse("file:///tmp/x")), "velmora.id");
}

TEST(IdentityWordsTest, ProofTimesAlwaysCarryAFraction)
{
    // A whole number of seconds gets ".0", while .25 and 0.1 are written without padding or extra
    // digits. The text is what gets signed, so one changed digit would make a signature fail to
    // verify.
    EXPECT_EQ(IdentityWords::appProofText(Date{1765403200}), "velmora/app-proof/v1 1765403200.0");
    EXPECT_EQ(IdentityWords::appProofText(Date{1765403200.25}), "velmora/app-proof/v1 1765403200.25");
    EXPECT_EQ(IdentityWords::appProofText(Date{0.1}), "velmora/app-proof/v1 0.1");
}

} } // namespace
