/*
 * Checks the functions that turn the state of the request screens into words, chips, colours and
 * flags, with no widget built and no directory contacted. A test passes plain values in and
 * compares what comes back, much of it letter for letter, so a changed stop or space fails here.
 * Several functions feed one another, as typedDigits feeds canLookUp and lookupFailure feeds
 * lookupWords, and those pairs are tested joined. The tests share no state and can run in any
 * order. Answers are built by answer(), which fills in a self_asserted tier and predicate mode
 * where a row leaves them out.
 */
#include "Velmora/Requests/AskWords.h"

#include "Velmora/Requests/tests/AskWorld.h"

#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace velmora::app::AskScreen {
namespace { namespace VELMORA_UNITY_ID {

using Canonical::ClaimMode;
using Canonical::ClaimTier;
using Requests::Outgoing::Value;
using Tone = StateChip::Tone;

using asktest::answer;

TEST(AskWords, TheDirectoryIsNamedByItsHostOrTheServiceDomain)
{
    // The name is the bare host: the scheme, the port 8080 and the path are all left out.
    EXPECT_EQ(hostName(*Url::parse("http://127.0.0.1:8080/")), "127.0.0.1");
    Url hostless = *Url::parse("http://127.0.0.1/");
    // The address is parsed with a host and stripped afterwards, so that the value under test
    // differs in the empty host alone. That is the case where hostName falls back to the service
    // domain.
    hostless.host.reset();
    EXPECT_EQ(hostName(hostless), "velmora.id");
    // The fallback name must read well inside a sentence too, so it is passed on to standingBlock
    // as the host.
    const StandingBlock block = standingBlock(Standing::of(Standing::Kind::checking), hostName(hostless), false);
    EXPECT_EQ(block.chip->text, "Checking your mark with velmora.id");
}

// Looking up takes two steps: typedDigits reduces what was typed to lower-case hex digits, then
// canLookUp decides on the count. The cleaning step does not shorten or reject, so a wrong length
// survives to be refused by the second step.
TEST(AskWords, OnlySixteenDigitsLookUp)
{
    struct Case {
        const char* typed;
        const char* digits;
        bool enabled;
    };
    // Hyphens, spaces, the x and the question mark are dropped and capitals are lowered. In the
    // third row "678x?" leaves 678, so 4 + 4 + 4 + 3 gives fifteen digits and the button stays
    // off.
    const Case cases[] = {
        {"0A1B-2C3D 4E5F 6789", "0a1b2c3d4e5f6789", true},
        {"0a1b 2c3d 4e5f 678", "0a1b2c3d4e5f678", false},   // fifteen
        {"0a1b-2c3d-4e5f-678x?", "0a1b2c3d4e5f678", false}, // fifteen and others
        {"0a1b2c3d4e5f67890", "0a1b2c3d4e5f67890", false},  // seventeen
        {"", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(typedDigits(QString::fromUtf8(c.typed)), QString::fromUtf8(c.digits)) << c.typed;
        // The cleaned text goes in, not the typed one: the first row is nineteen characters long
        // as typed and passes because sixteen digits remain.
        EXPECT_EQ(canLookUp(typedDigits(QString::fromUtf8(c.typed)), false), c.enabled) << c.typed;
    }
    // A true second argument refuses even a complete number of sixteen digits.
    EXPECT_FALSE(canLookUp(QStringLiteral("0a1b2c3d4e5f6789"), true));
}

// lookupWords picks the wording from the kind of resolution, and sendRequest goes with it: true
// for the labelled mark, false when the mark is not registered. A failed check is worded as a
// failure to check, not as a verdict about the person.
TEST(AskWords, EachLookupOutcomeHasItsBlock)
{
    const QString host = QStringLiteral("127.0.0.1");
    // One label has three effects: it fills the line, it is returned as the label, and it leaves
    // sampleWords empty.
    const LookupWords labelled = lookupWords(MarkResolution::registered("Bay Clinic", std::nullopt, std::nullopt), host);
    EXPECT_EQ(labelled.tag, "Read");
    EXPECT_EQ(labelled.line, "Says it is Bay Clinic.");
    EXPECT_EQ(labelled.label, "Bay Clinic");
    EXPECT_TRUE(labelled.sendRequest);
    EXPECT_FALSE(labelled.sampleWords);

    // Sample words without a label still produce a "Says it is" line, with "A sample" standing
    // where the label would be. The sample's own words are returned separately and do not enter
    // the line.
    const LookupWords sample = lookupWords(MarkResolution::registered(std::nullopt, std::nullopt, "A made-up signer."), host);
    EXPECT_EQ(sample.sampleWords, "A made-up signer.");
    EXPECT_EQ(sample.line, "Says it is A sample.");

    // With neither label nor sample words, the line falls back to the plain fact that the mark is
    // on the host, and claims no name.
    const LookupWords bare = lookupWords(MarkResolution::registered(std::nullopt, std::nullopt, std::nullopt), host);
    EXPECT_EQ(bare.line, "This mark is on 127.0.0.1.");
    EXPECT_FALSE(bare.label);

    const LookupWords missing = lookupWords(MarkResolution::unregistered(), host);
    EXPECT_EQ(missing.tag, "Not on 127.0.0.1");
    EXPECT_EQ(missing.note, "A real mark, but nobody has put it on 127.0.0.1, so it can't be sent a request.");
    EXPECT_FALSE(missing.sendRequest);

    // A key that does not match is the outcome that must raise tagAlarm. The host is named twice
    // in the note because the fault may lie with the directory or with the person showing the
    // mark.
    const LookupWords wrong = lookupWords(MarkResolution::keyDoesNotMatch(), host);
    EXPECT_EQ(wrong.tag, "Do not trust this");
    EXPECT_TRUE(wrong.tagAlarm);
    EXPECT_EQ(wrong.note, "127.0.0.1 has a different mark under this mark number. Don't trust it: either 127.0.0.1 is "
                          "wrong, or somebody is showing a mark that is not theirs.");

    // The reason is produced by lookupFailure and then set into the note after a colon. The joined
    // text must have one full stop between the reason and "That says nothing about them."
    const LookupWords offline =
        lookupWords(MarkResolution::unavailable(lookupFailure(URLError(URLError::notConnectedToInternet), host).toStdString()),
                    host);
    EXPECT_EQ(offline.tag, "Couldn't check");
    EXPECT_EQ(offline.note, "This Mac couldn't check who it belongs to: this device is offline. Check its connection to "
                            "the internet. That says nothing about them.");
    EXPECT_TRUE(offline.tryAgain);
    // Every other failure of the way names the host and says what to do; a
    // cut connection is not an offline computer.
    const struct {
        int code;
        const char* words;
    } ways[] = {
        {URLError::networkConnectionLost,
         "the connection to 127.0.0.1 was lost. Check this computer's connection to the internet."},
        {URLError::cannotConnectToHost, "127.0.0.1 didn't answer. Check this computer's connection to the internet."},
        {URLError::cannotFindHost, "127.0.0.1 didn't answer. Check this computer's connection to the internet."},
        {URLError::timedOut, "127.0.0.1 took too long to answer. Check this computer's connection to the internet, or "
                             "try again in a few minutes."},
    };
    // cannotConnectToHost and cannotFindHost share one wording, while a timeout also suggests
    // waiting. The code is printed on failure because two rows expect the same words and could not
    // be told apart by them.
    for (const auto& way : ways) EXPECT_EQ(lookupFailure(URLError(way.code), host), way.words) << way.code;
    // An answer that is no answer is not a directory out of reach.
    EXPECT_EQ(lookupFailure(DirectoryClient::Refusal(500, Bytes{}), host),
              "The directory could not do this just now. Try again later.");
    // An exception of another type gets a general sentence; its own text, "boom", is not shown to
    // the user.
    EXPECT_EQ(lookupFailure(std::runtime_error("boom"), host), "127.0.0.1 couldn't be reached");
}

// standingBlock returns a chip, a note and one extra, and the extra tells the screen what to put
// below. The last argument matters for an unregistered mark: false yields a line pointing to the
// home screen, true yields a button that does it on the spot.
TEST(AskWords, StandingBlocks)
{
    const QString host = QStringLiteral("127.0.0.1");
    const StandingBlock home = standingBlock(Standing::of(Standing::Kind::unregistered), host, false);
    EXPECT_EQ(home.chip, (ChipWords{QStringLiteral("Your mark is not on 127.0.0.1 yet"), Tone::ink}));
    EXPECT_EQ(home.extra, StandingBlock::Extra::homeScreenLine);
    EXPECT_EQ(home.extraText, "Put your mark on 127.0.0.1 from your home screen, then come back to this.");
    const StandingBlock button = standingBlock(Standing::of(Standing::Kind::unregistered), host, true);
    EXPECT_EQ(button.extra, StandingBlock::Extra::registerButton);
    EXPECT_EQ(button.extraText, "Put my mark on 127.0.0.1");

    // The flag stays true from here on, which shows that a different key, a missing mark or a
    // failed check does not turn into an offer to register.
    const StandingBlock different = standingBlock(Standing::of(Standing::Kind::differentKey), host, true);
    EXPECT_EQ(different.chip, (ChipWords{QStringLiteral("127.0.0.1 has a different mark"), Tone::no}));
    const StandingBlock none = standingBlock(Standing::of(Standing::Kind::noMark), host, true);
    EXPECT_EQ(none.chip, (ChipWords{QStringLiteral("No mark on this phone"), Tone::no}));
    EXPECT_EQ(none.extra, StandingBlock::Extra::none);
    // The reason is passed without a full stop and placed between a colon and a stop. The block
    // offers to try again, since a failed check leaves open whether the mark is there.
    const StandingBlock unknown = standingBlock(Standing::couldNotCheck("127.0.0.1 answered 500"), host, true);
    EXPECT_EQ(unknown.chip, (ChipWords{QStringLiteral("Couldn't check"), Tone::neutral}));
    EXPECT_EQ(unknown.note, "Whether 127.0.0.1 has your mark couldn't be checked: 127.0.0.1 answered 500. That is not "
                            "the same as it not being there.");
    EXPECT_EQ(unknown.extra, StandingBlock::Extra::tryAgain);
    // A registered mark is the good case and gets no chip; the extra alone says who is sending.
    const StandingBlock ready = standingBlock(Standing::of(Standing::Kind::registered), host, true);
    EXPECT_FALSE(ready.chip);
    EXPECT_EQ(ready.extra, StandingBlock::Extra::sendingAs);
}

// Two counts drive everything here: how many questions are asked, and how many of them want the
// detail itself. As soon as the second is above zero, the colour and the button tint both turn to
// caution and the button's title names the number.
TEST(AskWords, SummaryFollowsQuestionsAndDetails)
{
    struct Case {
        std::size_t asked, details;
        std::vector<ChipWords> chips;
        const char* sentence;
        PaletteMember colour;
        const char* send;
        PaletteMember tint;
    };
    // Shared ending of the sentence when a detail is asked for. With 5 asked and 3 details, "3 of
    // these ask" is joined to it and reads "3 of these ask for the detail itself."
    const QString tail =
        QStringLiteral(" for the detail itself. They see exactly which, in amber, before they send anything.");
    // The rows with one detail and with three check that the grammar follows the number: "1 asks",
    // "1 of these asks" and "1 detail" against "3 ask", "3 of these ask" and "3 details". The row
    // with one question checks the same for the question chip.
    const Case cases[] = {
        {0, 0, {{QStringLiteral("Nothing asked yet"), Tone::neutral}},
         "Pick what you need to know. Each question says what it costs them.", PaletteMember::inkSoft, "Send request",
         PaletteMember::positive},
        {2, 0, {{QStringLiteral("2 questions"), Tone::neutral}, {QStringLiteral("Just yes or no"), Tone::quiet}},
         "Nothing you asked for moves any underlying detail. They answer yes or no.", PaletteMember::inkSoft,
         "Send request", PaletteMember::positive},
        {3, 1, {{QStringLiteral("3 questions"), Tone::neutral}, {QStringLiteral("1 asks for the detail"), Tone::warn}},
         "1 of these asks", PaletteMember::caution, "Send request, asking for 1 detail", PaletteMember::caution},
        {1, 1, {{QStringLiteral("1 question"), Tone::neutral}, {QStringLiteral("1 asks for the detail"), Tone::warn}},
         "1 of these asks", PaletteMember::caution, "Send request, asking for 1 detail", PaletteMember::caution},
        {5, 3, {{QStringLiteral("5 questions"), Tone::neutral}, {QStringLiteral("3 ask for the detail"), Tone::warn}},
         "3 of these ask", PaletteMember::caution, "Send request, asking for 3 details", PaletteMember::caution},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(summaryChips(c.asked, c.details), c.chips) << c.asked << "/" << c.details;
        const QString sentence = summarySentence(c.asked, c.details);
        // The table holds the whole sentence when no detail is asked for, and just its beginning
        // otherwise, so the ending is added in the second branch.
        if (c.details == 0) EXPECT_EQ(sentence, QString::fromUtf8(c.sentence));
        else EXPECT_EQ(sentence, QString::fromUtf8(c.sentence) + tail);
        EXPECT_EQ(summaryColour(c.details), c.colour);
        EXPECT_EQ(sendTitle(c.details), QString::fromUtf8(c.send));
        EXPECT_EQ(sendTint(c.details), c.tint);
    }
    EXPECT_EQ(underSend(true, true, std::nullopt).kind, UnderSend::Kind::signing);
    EXPECT_EQ(underSend(true, true, std::nullopt).text, "Signing and sending");
    // The problem's text is shown exactly as passed in, so whoever supplies it must supply a
    // finished sentence.
    EXPECT_EQ(underSend(false, false, std::string("Nothing has been asked yet.")).kind, UnderSend::Kind::problem);
    EXPECT_EQ(underSend(false, false, std::string("Nothing has been asked yet.")).text, "Nothing has been asked yet.");
    // Not registered, but nothing wrong with the draft: the promise stands.
    EXPECT_EQ(underSend(false, false, std::nullopt).kind, UnderSend::Kind::promise);
    // The lifetime arrives in lower case for use inside a sentence; as a title its first letter is
    // raised and the rest is kept.
    EXPECT_EQ(lifetimeTitle("three days"), "Three days");
}

TEST(AskWords, QuestionRowsModesAndWhatTheyCost)
{
    // The document question is listed twice on purpose, with an ordinary field between, to check
    // that a repeated pick does not give a repeated row.
    const std::vector<Pick> picks{{"document:9aec2ec9588bbb27", ClaimMode::predicate, "", ""},
                                  {"field:address", ClaimMode::disclose, "", ""},
                                  {"document:9aec2ec9588bbb27", ClaimMode::predicate, "", ""}};
    const std::vector<std::string> keys = questionKeys(picks);
    // Eleven rows exist with nothing picked, as the empty list below shows. Twelve therefore means
    // that three picks added one row: the document is merged into one at the end, and
    // field:address adds none.
    ASSERT_EQ(keys.size(), 12u);
    EXPECT_EQ(keys.front(), "age_over:18");
    EXPECT_EQ(keys.back(), "document:9aec2ec9588bbb27");
    EXPECT_EQ(questionKeys({}).size(), 11u);

    // A null pick stands for a question that is not asked. pickOf returns a pointer into the list,
    // so the list must outlive its use.
    EXPECT_EQ(costChip(nullptr), (ChipWords{QStringLiteral("Not asked"), Tone::quiet}));
    EXPECT_EQ(costChip(pickOf(picks, "field:address")), (ChipWords{QStringLiteral("Asks for the detail"), Tone::warn}));
    const Pick attested{"current:insurance", ClaimMode::attested, "", ""};
    EXPECT_EQ(costChip(&attested), (ChipWords{QStringLiteral("From the issuer"), Tone::neutral}));
    EXPECT_EQ(modeExplanation("current:insurance", ClaimMode::attested).text,
              "Needs the issuer to have signed it. Nobody issues these yet, so this comes back as not saved there.");
    EXPECT_EQ(modeExplanation("age_over:18", ClaimMode::predicate).text, "They learn the answer. The detail never moves.");
    EXPECT_EQ(modeExplanation("field:address", ClaimMode::disclose).colour, PaletteMember::caution);
    // Asking a yes or no question about a field needs something to compare with, so the
    // expectation box appears for that pair. It is absent when the field is disclosed, and for
    // age_over:18, whose key already carries the value to test.
    EXPECT_TRUE(modeExplanation("field:address", ClaimMode::predicate).text.startsWith("Checks what you already believe"));
    EXPECT_TRUE(showsExpectation("field:address", ClaimMode::predicate));
    EXPECT_FALSE(showsExpectation("field:address", ClaimMode::disclose));
    EXPECT_FALSE(showsExpectation("age_over:18", ClaimMode::predicate));
    EXPECT_EQ(modeTint(ClaimMode::disclose), PaletteMember::caution);
    EXPECT_EQ(modeTitle(ClaimMode::disclose), "The detail");
}

// The directory's status text is mapped to a state, and its times are rewritten for a given locale
// and zone. Both are passed in, so the results do not depend on the computer running the test.
TEST(AskWords, WaitingStatesAndTheirTimes)
{
    EXPECT_EQ(answerState(std::nullopt), AnswerState::waiting);
    // Matching is exact. "Pending" with a capital is unknown, and so is "waiting", which is the
    // name of a state here but not a status that is recognised.
    const std::pair<const char*, AnswerState> states[] = {
        {"pending", AnswerState::waiting},   {"answered", AnswerState::answered}, {"revoked", AnswerState::revoked},
        {"declined", AnswerState::declined}, {"expired", AnswerState::expired},   {"waiting", AnswerState::unknown},
        {"Pending", AnswerState::unknown},
    };
    for (const auto& [status, state] : states) {
        Result result;
        result.status = status;
        EXPECT_EQ(answerState(result), state) << status;
    }

    Result pending;
    pending.status = "pending";
    // With no request attached there is no expiry to show, so the line ends after its first
    // sentence instead of showing an empty time.
    EXPECT_EQ(waitingLine(pending, "de_DE", "UTC"), "Checked every few seconds, then less often.");
    pending.request = Requests::Ask{};
    pending.request->expires_at = "2026-12-10T15:04:05.123Z";
    EXPECT_EQ(waitingLine(pending, "de_DE", "UTC"), "Checked every few seconds, then less often. Until 10.12.2026, 15:04.");
    // The same instant in another zone: Berlin is one hour ahead of UTC in December, so 15:04
    // becomes 16:04. Seconds are dropped in both.
    EXPECT_EQ(waitingLine(pending, "de_DE", "Europe/Berlin"),
              "Checked every few seconds, then less often. Until 10.12.2026, 16:04.");
    // Without the fraction of a second the text is shown as it came.
    pending.request->expires_at = "2026-12-10T15:04:05Z";
    EXPECT_EQ(waitingLine(pending, "de_DE", "UTC"), "Checked every few seconds, then less often. Until 2026-12-10T15:04:05Z.");
    EXPECT_EQ(pollLine(QStringLiteral("this device is offline")),
              "The last check did not get through: this device is offline. Trying again.");
    // A reason that is a sentence of its own keeps its one stop.
    EXPECT_EQ(pollLine(QStringLiteral("The directory said 503.")),
              "The last check did not get through: The directory said 503. Trying again.");
    // As in pollLine, a value that brings its own full stop is not given another.
    EXPECT_EQ(subjectHeading(QStringLiteral("Bay Clinic Inc.")), "To Bay Clinic Inc.");
    // Text that cannot be read as a time is kept in the sentence as it came, so the line is still
    // shown.
    EXPECT_EQ(signingLine("not a time", "de_DE", "UTC"), "Signed by them not a time.");
}

TEST(AskWords, TheLinkIsSharedByMailOnlyWhenItIsAnAddress)
{
    // The space before the d is what makes this unfit as an address. The good link further down is
    // the same text without the last two characters.
    const std::string link = "https://velmora.id/r/req_1?from=a&b=c d";
    EXPECT_FALSE(shareAddress(link));
    EXPECT_FALSE(shareAddress(""));
    const std::string good = "https://velmora.id/r/req_1?from=a&b=c";
    ASSERT_TRUE(shareAddress(good));
    const QUrl mail = mailAddress(QString::fromStdString(good));
    EXPECT_EQ(mail.scheme(), "mailto");
    // The link contains an ampersand, which would end the body early if it were not encoded: "b=c"
    // would then count as a second query item. One item, equal to the full link, shows that it was
    // encoded.
    EXPECT_EQ(QUrlQuery(mail).queryItems(QUrl::FullyDecoded).size(), 1);
    EXPECT_EQ(QUrlQuery(mail).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), QString::fromStdString(good));
    EXPECT_EQ(copyTitle(false), "Copy link");
    EXPECT_EQ(copyTitle(true), "Copied");
    EXPECT_EQ(proofAddress("ab12")->toString(), "https://velmora.id/v/ab12");
    EXPECT_FALSE(proofAddress("a b"));
}

// The status is considered before the value, and taking back overrides a value that is still
// present. answerChip and sharedDetail must agree, so both are run on the same rows: the detail is
// available just where the chip says it was shared.
TEST(AskWords, AnswerChipsDetailsAndExplanations)
{
    struct Case {
        Answer a;
        bool takenBack;
        ChipWords chip;
        bool detail;
    };
    // Two rows differ in mode alone: an answered field with no value reads "taken back" when it
    // was to be disclosed, and "nothing" when it was a yes or no question. The last row has a yes
    // as its value, yet an unknown status makes it "no answer".
    const Case cases[] = {
        {answer("age_over:18", "answered", Value::predicate(true)), false, {QStringLiteral("yes"), Tone::ink}, false},
        {answer("age_over:18", "answered", Value::predicate(false)), false, {QStringLiteral("no"), Tone::ink}, false},
        {answer("field:address", "answered", Value::text("1 Elm St")), false,
         {QStringLiteral("shared the detail"), Tone::warn}, true},
        {answer("field:address", "answered", Value::text("1 Elm St")), true, {QStringLiteral("taken back"), Tone::quiet},
         false},
        {answer("field:address", "answered", Value::none(), "self_asserted", "disclose"), false,
         {QStringLiteral("taken back"), Tone::quiet}, false},
        {answer("field:address", "answered", Value::none()), false, {QStringLiteral("nothing"), Tone::quiet}, false},
        {answer("field:address", "absent", Value::none()), false, {QStringLiteral("not saved there"), Tone::quiet}, false},
        {answer("field:address", "declined", Value::none()), false, {QStringLiteral("not sent"), Tone::quiet}, false},
        {answer("field:address", "unsupported", Value::none()), false, {QStringLiteral("can't answer this"), Tone::quiet},
         false},
        {answer("field:address", "lost", Value::predicate(true)), false, {QStringLiteral("no answer"), Tone::quiet}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(answerChip(c.a, c.takenBack), c.chip) << c.a.status << " " << c.chip.text.toStdString();
        EXPECT_EQ(sharedDetail(c.a, c.takenBack).has_value(), c.detail) << c.chip.text.toStdString();
    }
    EXPECT_EQ(answerExplanation(answer("k", "answered", Value::predicate(true), "chip_verified")).tier,
              ClaimTier::chipVerified);
    // An unrecognised tier is not passed over in silence or shown as one of the known ones; the
    // reader is told that the app cannot say who stands behind the answer.
    EXPECT_EQ(answerExplanation(answer("k", "answered", Value::predicate(true), "vouched")).why,
              "This app can't say who stands behind this answer.");
    EXPECT_EQ(answerExplanation(answer("k", "absent", Value::none())).why, "Nothing saved on their phone answers this.");
    EXPECT_EQ(answerExplanation(answer("k", "declined", Value::none())).why, "They chose not to send this.");
    // An unknown status gives neither tier nor reason, so a caller must be ready for both to be
    // empty.
    const AnswerExplanation other = answerExplanation(answer("k", "lost", Value::none()));
    EXPECT_FALSE(other.tier);
    EXPECT_FALSE(other.why);
}

TEST(AskWords, TheClosingSentenceNamesTheStrongestAnsweredTier)
{
    Attestation none;
    EXPECT_EQ(closingSentence(none), "Nothing saved on their phone answered any of this.");
    // None of these counts, for three different reasons: the first has a strong tier but was
    // declined, the second is absent, and the third was answered with an empty tier. The sentence
    // is the same as for no claims at all.
    none.claims = {answer("a", "declined", Value::none(), "chip_verified"), answer("b", "absent", Value::none()),
                   answer("c", "answered", Value::predicate(true), "")};
    EXPECT_EQ(closingSentence(none), "Nothing saved on their phone answered any of this.");

    Attestation chip;
    // The strongest tier sits in the middle, so taking the first or the last claim would give the
    // wrong sentence. The unknown tier is passed over and does not hide the chip.
    chip.claims = {answer("a", "answered", Value::predicate(true)),
                   answer("b", "answered", Value::predicate(true), "chip_verified"),
                   answer("c", "answered", Value::predicate(true), "unknown_tier")};
    EXPECT_TRUE(closingSentence(chip).startsWith("Some of this was read from a document's chip"));

    // A document answer counts although it is shown as a block.
    Attestation document;
    document.claims = {answer("a", "answered", Value::predicate(true)),
                       answer("document:9aec2ec9588bbb27", "answered", Value::predicate(true), "issuer_attested")};
    EXPECT_EQ(closingSentence(document), "Some of this was confirmed by the body that issued it.");
    EXPECT_TRUE(isDocumentQuestion(document.claims[1].key));
    // The code in a document key must be lower case; the same digits in capitals are not taken as
    // a document question.
    EXPECT_FALSE(isDocumentQuestion("document:9AEC2EC9588BBB27"));

    std::vector<Canonical::ClaimRequest> asked;
    // An empty string covers three cases alike: nothing was asked, the key was asked without a
    // reason, and the key is not in the list. The caller cannot tell them apart.
    EXPECT_EQ(askedReason(asked, "a"), QString());
    Canonical::ClaimRequest withReason;
    withReason.key = "a";
    withReason.reason = "For the lease";
    Canonical::ClaimRequest without;
    without.key = "b";
    asked = {withReason, without};
    EXPECT_EQ(askedReason(asked, "a"), "For the lease");
    EXPECT_EQ(askedReason(asked, "b"), QString());
    EXPECT_EQ(askedReason(asked, "c"), QString());
}

// documentWords takes a pointer to the check, and null means there is no verdict yet. With a
// verdict the words come from it; without one they come from the answer's status and value.
TEST(AskWords, DocumentVerdictsAndTheLinesWithoutOne)
{
    const Answer code = answer("document:9aec2ec9588bbb27", "answered", Value::text("{}"));
    const DocumentCheck mismatch = DocumentCheck::doesNotHold("code-mismatch");
    const DocumentWords wrong = documentWords(&mismatch, code);
    EXPECT_EQ(wrong.chip, (ChipWords{QStringLiteral("Signature doesn't match"), Tone::no}));
    EXPECT_EQ(wrong.text, "What they sent is not a record this mark signed: code-mismatch.");
    const DocumentCheck unknown = DocumentCheck::couldNotCheck("127.0.0.1 didn't answer");
    EXPECT_EQ(documentWords(&unknown, code).text,
              "The record couldn't be checked here: 127.0.0.1 didn't answer. That is not the same as it being wrong.");
    const DocumentCheck no = DocumentCheck::no();
    EXPECT_EQ(documentWords(&no, code).text, "No. This mark did not sign a document with this code.");

    // Still no verdict, but the answer tells how far things are: with the text present the record
    // is being checked, and without it the record is still being read.
    EXPECT_EQ(documentWords(nullptr, code).chip->text, "Checking");
    EXPECT_EQ(documentWords(nullptr, answer(code.key, "answered", Value::none())).chip->text, "Sent to you; reading it");
    EXPECT_EQ(documentWords(nullptr, answer(code.key, "declined", Value::none())).text,
              "They chose not to answer about this document.");
    for (const char* status : {"unsupported", "absent"})
        EXPECT_EQ(documentWords(nullptr, answer(code.key, status, Value::none())).text,
                  "Their phone did not answer about this document.");

    Attestation named;
    named.claims = {answer("field:legal_name", "answered", Value::text("Ana Ruiz"))};
    // The line needs three things at once: a false second argument, the status "answered" and a
    // text value. The expectations that follow take away one of them at a time, and the line
    // disappears in each case.
    EXPECT_EQ(nameLine(named, false), "Their name, which they chose to send: Ana Ruiz");
    EXPECT_FALSE(nameLine(named, true));
    named.claims[0].status = "declined";
    EXPECT_FALSE(nameLine(named, false));
    named.claims[0] = answer("field:legal_name", "answered", Value::none());
    EXPECT_FALSE(nameLine(named, false));
    EXPECT_TRUE(showsPresenceLine("biometry_current_set"));
    EXPECT_FALSE(showsPresenceLine("user_presence"));
}

} } // namespace
} // namespace velmora::app::AskScreen
