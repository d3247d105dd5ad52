// Two marks over one fake directory on 127.0.0.1: this computer's (the
// identity key, the checker) and the signer's (a software key). The checker
// looks a page up, asks the signer, follows the answer and reports a forgery.
#include "VelmoraVault/Documents/Check/DocumentCheck.h"

#include "VelmoraVault/Notices/NoticeStores.h"
#include "VelmoraVault/Directory/Sleeper.h"
#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Documents/DocumentDraft.h"
#include "VelmoraVault/Documents/PageReader.h"
#include "VelmoraVault/Documents/SignedPage.h"
#include "VelmoraVault/Forms/DomainTags.h"
#include "VelmoraVault/Platform/TextRecogniser/ScriptedTextRecogniser.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Requests/AnswerForms.h"
#include "VelmoraVault/Requests/EscrowGrants.h"
#include "VelmoraVault/Requests/RequestFailure.h"
#include "VelmoraVault/Requests/OutgoingFollow.h"
#include "VelmoraVault/Requests/OutgoingRecords.h"
#include "VelmoraVault/Requests/PendingChecks.h"
#include "VelmoraVault/Requests/SentRequests.h"
#include "VelmoraVault/Requests/tests/RequestsHarness.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "VelmoraVault/Support/Unicode.h"
#include "tests/support/common/TempHome.h"
#include "tests/support/directory/FailedReads.h"
#include "tests/support/directory/FakeDocuments.h"
#include "tests/support/directory/FakeKeysAndRotations.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

using Canonical::ClaimAnswer;
using Canonical::ClaimMode;
using Canonical::ClaimValue;
using nlohmann::json;
using State = DocumentCheckState;

// Records each wait; a wait whose number (from 1) is listed is "stopped".
class ScriptedSleeper final : public Sleeper {
public:
    std::vector<double> waits;
    std::size_t stopAt = 0;

    bool sleep(double seconds, std::stop_token) override
    {
        waits.push_back(seconds);
        return waits.size() != stopAt;
    }
};

// A clock that moves on a quarter of a second each time it is read.
class TickingClock final : public Clock {
public:
    explicit TickingClock(Date start) : m_at(start) {}
    Date now() const override
    {
        const Date at = m_at;
        m_at = m_at.adding(0.25);
        return at;
    }

private:
    mutable Date m_at;
};

// Fails every request whose address holds the text, as a lost network would.
class FailingSession final : public HTTPSession {
public:
    std::string failing;
    HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override
    {
        if (request.url.absoluteString().find(failing) != std::string::npos)
            throw URLError(URLError::cannotConnectToHost);
        return VelmoraHTTP::session().send(request, stop);
    }
};

struct Check : test::RequestsHarness {
    Check()
    {
        testing::FakeDocuments::install(fake, clock);
        context.base = base();
        context.me = mine;
        context.subject = theirs;
        context.clock = &clock;
    }

    // A one-page document the signer (or `signer`) signed under their mark.
    SignedDocument signedBy(const std::vector<std::string>& lines, SoftwareSessionKey* signer = nullptr)
    {
        const DocumentDraft draft =
            DocumentDraft::make(Bytes{'%', 'P', 'D', 'F', ' ', static_cast<std::uint8_t>(lines.size())}, lines,
                                std::nullopt);
        SoftwareSessionKey& key = signer ? *signer : asker;
        return SignedDocument::sign(draft, theirs, "", "biometry_current_set", timeString(clock.now()),
                                    [&](const Bytes& statement) { return key.sessionSign(statement, "", {}); });
    }

    // The directory holds the record under `code` as published by `locator`.
    void publish(const std::string& code, const SignedDocument& document, const std::string& locator)
    {
        const Bytes record = document.jsonData();
        testing::FakeDocuments::list(fake, code, locator, std::string(record.begin(), record.end()),
                                     document.signed_at);
    }

    DocumentCheck::Lookup lookUp(const std::vector<std::string>& codes, const std::vector<OCRLine>& page = {})
    {
        return DocumentCheck::lookUp(context, codes, page);
    }

    HTTPResponse post(const std::string& path, const json& body)
    {
        HTTPRequest request;
        request.method = "POST";
        request.url = *Url::parse(fake.baseText() + path);
        request.setHeader("content-type", "application/json");
        const std::string text = body.dump();
        request.body.assign(text.begin(), text.end());
        return VelmoraHTTP::session().send(request);
    }

    // The signer answers the request with a signed attestation.
    void answer(const std::string& id, const std::vector<ClaimAnswer>& answers)
    {
        const std::string at = timeString(clock.now());
        const Bytes statement = Canonical::attestationV1Bytes(Canonical::bindingID(id), theirs, at, answers);
        json claims = json::array();
        for (const ClaimAnswer& a : answers) claims.push_back(Requests::answerJSON(a));
        const HTTPResponse reply = post("/api/requests/" + id + "/answer",
                                        {{"locator", theirs},
                                         {"decline", false},
                                         {"signed_at", at},
                                         {"signature", base64URLString(asker.sessionSign(statement, "", {}))},
                                         {"domain", std::string(Canonical::attestationV1Tag)},
                                         {"claims", claims}});
        ASSERT_EQ(reply.status, 200) << std::string(reply.body.begin(), reply.body.end());
    }

    // This computer's ask about `code`, sent; its request id.
    std::string asked(const std::string& code)
    {
        allow(1);
        const DocumentCheck::Asked sent = DocumentCheck::ask(context, code, std::string("Bay Clinic"));
        EXPECT_EQ(sent.state.kind, State::Case::asking) << sent.state.text;
        context.askedCode = code;
        return sent.state.text;
    }

    DocumentCheck::Context context;
};

OCRLine line(std::string text, double confidence = 0.9)
{
    OCRLine l;
    l.text = std::move(text);
    l.confidence = confidence;
    return l;
}

ClaimAnswer answered(std::string key, ClaimMode mode, ClaimValue value,
                     Canonical::ClaimStatus status = Canonical::ClaimStatus::answered)
{
    ClaimAnswer a;
    a.key = std::move(key);
    a.mode = mode;
    a.status = status;
    a.value = std::move(value);
    return a;
}

std::string recordText(const SignedDocument& document)
{
    const Bytes bytes = document.jsonData();
    return std::string(bytes.begin(), bytes.end());
}

TEST(DocumentLookup, ThePublishedRecordOfTheScannedMarkSettlesIt)
{
    Check c;
    const SignedDocument lease = c.signedBy({"Lease of the flat", "Rent: 900 a month"});
    c.publish(lease.code, lease, c.theirs);
    const DocumentCheck::Lookup found = c.lookUp({"0123456789abcdef", lease.code});
    ASSERT_EQ(found.state.kind, State::Case::verdict);
    EXPECT_EQ(found.state.verdict->word, DocumentVerdict::Word::wasSigned);
    EXPECT_EQ(found.state.verdict->headline("UTC", "en_US"),
              "By " + groupedDocumentCode(c.theirs) + ", December 12, 2026.");
    EXPECT_EQ(found.state.verdict->source, DocumentVerdict::Source::published);
    EXPECT_EQ(found.state.verdict->document, lease);
    EXPECT_FALSE(found.state.verdict->sampleWords);
    EXPECT_EQ(found.code, lease.code);

    // Another mark's record under a code is passed over like an unknown code.
    Check other;
    SoftwareSessionKey stranger = SoftwareSessionKey::generate();
    const std::string strangerMark = other.registerKey(stranger.publicSPKI());
    const SignedDocument theirs = other.signedBy({"Lease of the flat"});
    other.publish(theirs.code, theirs, strangerMark);
    EXPECT_EQ(other.lookUp({theirs.code}).state, State::confirm());
}

// Russian for "keys: included, to be handed to the tenant".
constexpr const char* kKeys = "\u041A\u043B\u044E\u0447\u0438: \u0432 \u043A\u043E\u043C\u043F\u043B\u0435\u043A\u0442\u0435, \u043F\u0435\u0440\u0435\u0434\u0430\u0442\u044C \u0430\u0440\u0435\u043D\u0434\u0430\u0442\u043E\u0440\u0443.";

TEST(DocumentLookup, ALineReadUnsureIsNeverPassed)
{
    Check c;
    const SignedDocument lease =
        c.signedBy({"Lease of the flat\n" + std::string(kKeys) + "\nRent: 900 a month"});
    c.publish(lease.code, lease, c.theirs);
    // Each line as wide as its letters print.
    const auto line = [](const std::string& text, double sure, double y) {
        return RecognisedLine{text, sure, 0.1, y, 0.014 * static_cast<double>(graphemeCount(text)), 0.05};
    };
    const auto page = [&](const std::string& keys, double sure) {
        return std::vector<RecognisedLine>{line("Lease of the flat", 0.9, 0.1), line(keys, sure, 0.2),
                                           line("Rent: 900 a month", 0.9, 0.3),
                                           line("DOCUMENT " + groupedDocumentCode(lease.code), 0.9, 0.5)};
    };
    const std::uint8_t white[4] = {255, 255, 255, 255};
    const PageImage photo{1, 1, std::make_shared<const std::vector<std::uint8_t>>(white, white + 4)};
    c.context.photo = photo;
    ScriptedTextRecogniser recogniser;
    c.context.recogniser = &recogniser;

    // Read in its own writing, as printed: every line matches.
    recogniser.script(ImageOrientation::up, page(kKeys, 0.9));
    const DocumentCheck::Lookup read = c.lookUp({lease.code}, PageReader::read(photo.view(), recogniser));
    ASSERT_EQ(read.state.kind, State::Case::verdict);
    EXPECT_EQ(read.state.verdict->allLinesMatchText(), "Every line on this page matches what they signed.");

    // Read as a model of another writing makes it, far less surely: the
    // line is neither passed nor found changed, with or without the
    // photograph to show it from.
    recogniser.script(ImageOrientation::up, page("Knioun: Ba komnnekta, nepefaHb! apeHAatopy.", 0.37));
    const std::vector<OCRLine> unsure = PageReader::read(photo.view(), recogniser);
    for (bool kept : {true, false}) {
        SCOPED_TRACE(kept);
        if (!kept)
            c.context.photo.reset();
        const DocumentCheck::Lookup judged = c.lookUp({lease.code}, unsure);
        ASSERT_EQ(judged.state.kind, State::Case::verdict);
        EXPECT_EQ(judged.state.verdict->word, DocumentVerdict::Word::partlyChecked);
        ASSERT_EQ(judged.state.verdict->lostLines().size(), 1u);
        EXPECT_EQ(judged.state.verdict->lostLines()[0].hides, std::vector<std::string>{kKeys});
        EXPECT_EQ(judged.state.verdict->lostLines()[0].crop.has_value(), kept);
    }
}

// The check judges with the recogniser its context carries, for a record
// published and for one the signer answered with: the stamp's print the
// page's reading did not say is read again by that recogniser alone, and
// what it reads there decides the page.
TEST(DocumentLookup, TheStampIsReadAgainByTheRecogniserTheCheckCarries)
{
    Check c;
    const std::vector<std::string> lines = {"Lease of the flat", "Rent: 900 a month"};
    const SignedDocument lease = c.signedBy({lines[0] + "\n" + lines[1]});
    c.publish(lease.code, lease, c.theirs);
    // Paper with a pen's stroke where the stamp's line prints, under the
    // card: the re-read crops the stamp's line from it.
    auto white = std::make_shared<std::vector<std::uint8_t>>(200 * 400 * 4, 255);
    for (std::size_t i = 143 * 200 * 4; i < 145 * 200 * 4; ++i)
        if (i % 4 != 3)
            (*white)[i] = 20;
    const PageImage photo{200, 400, std::move(white)};
    // The signed lines, the scan card a wide mark of ink, and under it the
    // stamp's line misread.
    const std::string misread = "pocument " + groupedDocumentCode(lease.code) + " sicnep";
    ScriptedTextRecogniser pageReader;
    pageReader.script(ImageOrientation::up,
                      {RecognisedLine{lines[0], 0.96, 0.1, 0.05, 0.3, 0.03},
                       RecognisedLine{lines[1], 0.96, 0.1, 0.1, 0.3, 0.03},
                       RecognisedLine{"", 0, 0.1, 0.3, 0.8, 0.03, {}, true},
                       RecognisedLine{misread, 0.5, 0.1, 0.35, 0.5, 0.03, {0.3, 0.6, 0.6, 0.6, 0.6, 0.3}}});
    const std::vector<OCRLine> page = PageReader::read(photo.view(), pageReader);
    c.context.photo = photo;

    struct Case {
        const char* what;
        std::string stampReads;
        std::string word;
    };
    const std::vector<Case> cases = {
        {"the stamp as the signing prints it", SignedPage::stampLineText(lease), "Signed."},
        {"another signing's code", "DOCUMENT 1111 2222 3333 4444", "Partly checked."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ScriptedTextRecogniser given;
        given.script(ImageOrientation::up, {RecognisedLine{k.stampReads, 0.95, 0.05, 0.2, 0.9, 0.6, {0.95}}});
        c.context.recogniser = &given;
        const DocumentCheck::Lookup published = c.lookUp({lease.code}, page);
        ASSERT_EQ(published.state.kind, State::Case::verdict);
        EXPECT_EQ(DocumentVerdict::rawValue(published.state.verdict->word), k.word);

        const std::string id = c.asked(lease.code);
        c.answer(id, {answered("document:" + lease.code, ClaimMode::predicate, ClaimValue::text(recordText(lease)))});
        ScriptedSleeper sleeper;
        c.allow(1);
        const auto opened = DocumentCheck::follow(c.context, id, page, sleeper, {});
        ASSERT_TRUE(opened);
        ASSERT_EQ(opened->state.kind, State::Case::verdict) << opened->state.text;
        EXPECT_EQ(opened->state.verdict->source, DocumentVerdict::Source::answered);
        EXPECT_EQ(DocumentVerdict::rawValue(opened->state.verdict->word), k.word);
    }
}

TEST(DocumentLookup, ANotSignedVerdictWaitsForABetterOneAndTheFirstStands)
{
    Check c;
    SoftwareSessionKey forger = SoftwareSessionKey::generate();
    const SignedDocument forgedA = c.signedBy({"Pay 100 to the bearer"}, &forger);
    const SignedDocument forgedB = c.signedBy({"Pay 200 to the bearer"}, &forger);
    const SignedDocument real = c.signedBy({"Pay 300 to the bearer"});
    c.publish("1111111111111111", forgedA, c.theirs);
    c.publish("1111111111111111", forgedB, c.theirs);

    const DocumentCheck::Lookup two = c.lookUp({"1111111111111111"});
    ASSERT_EQ(two.state.kind, State::Case::verdict);
    EXPECT_EQ(two.state.verdict->word, DocumentVerdict::Word::notSigned);
    EXPECT_EQ(two.state.verdict->document, forgedA);
    EXPECT_EQ(two.code, std::nullopt);

    // A later record that holds is shown at once.
    c.publish(real.code, real, c.theirs);
    const DocumentCheck::Lookup better = c.lookUp({"1111111111111111", real.code});
    ASSERT_EQ(better.state.kind, State::Case::verdict);
    EXPECT_EQ(better.state.verdict->word, DocumentVerdict::Word::wasSigned);
    EXPECT_EQ(better.code, real.code);
}

TEST(DocumentLookup, WhatStopsTheSearchLeavesTheAskOrNothing)
{
    Check c;
    const SignedDocument lease = c.signedBy({"Lease of the flat"});
    c.publish(lease.code, lease, c.theirs);

    // An answer that does not read: the other codes are not tried.
    c.fake.script("GET", "/api/documents/2222222222222222", testing::FakeDirectory::Reply::text(200, "{not json"));
    EXPECT_EQ(c.lookUp({"2222222222222222", lease.code}).state, State::confirm());

    // Nor after a transport failure.
    FailingSession failing;
    failing.failing = "/api/documents/3333333333333333";
    c.context.http = &failing;
    c.fake.clearLog();
    EXPECT_EQ(c.lookUp({"3333333333333333", lease.code}).state, State::confirm());
    EXPECT_TRUE(c.fake.requestsTo("/api/documents/" + lease.code).empty());
    c.context.http = nullptr;

    // Without a mark there is no one to ask with.
    c.context.me.reset();
    EXPECT_EQ(c.lookUp({}).state, State::failed("There is no mark on this phone to ask with."));
    c.context.me = c.mine;
    EXPECT_EQ(c.lookUp({}).state, State::confirm());

    // A mark without a device list whose key does not make its number.
    SoftwareSessionKey other = SoftwareSessionKey::generate();
    testing::FakeMarks::edit(c.fake, c.theirs,
                             [&](json& record) { record["public_key"] = base64URLString(other.publicSPKI()); });
    EXPECT_EQ(c.lookUp({lease.code}).state, State::confirm());
    EXPECT_THROW(DocumentCheck::deviceKeys(c.context, c.theirs), Requests::Failure);
    try {
        DocumentCheck::deviceKeys(c.context, c.theirs);
    } catch (const Requests::Failure& failure) {
        EXPECT_EQ(failure.text(), "the directory's record for that mark does not derive it");
    }
}

TEST(DocumentLookup, ASampleMarkCarriesItsWords)
{
    Check c;
    const SignedDocument lease = c.signedBy({"Lease of the flat"});
    c.publish(lease.code, lease, c.theirs);
    testing::FakeMarks::edit(c.fake, c.theirs, [](json& record) { record["mark_kind"] = "sample"; });
    EXPECT_EQ(c.lookUp({lease.code}).state.verdict->sampleWords, "Sample. A made-up signer for demonstration.");
    testing::FakeMarks::edit(c.fake, c.theirs, [](json& record) { record["kind_words"] = "Made up for the fair."; });
    EXPECT_EQ(DocumentCheck::sampleWords(c.context, c.theirs), "Made up for the fair.");
    testing::FakeMarks::edit(c.fake, c.theirs, [](json& record) { record["mark_kind"] = "person"; });
    EXPECT_EQ(DocumentCheck::sampleWords(c.context, c.theirs), std::nullopt);
    EXPECT_EQ(DocumentCheck::sampleWords(c.context, "ffffffffffffffff"), std::nullopt);
}

TEST(DocumentLookup, AnyShapeOfAnswerEndsInAState)
{
    Check c;
    const std::string code = "4444444444444444";
    const std::vector<std::string> bodies = {
        "", "[]", "null", R"({"code":"x"})", R"({"code":"x","statements":{}})", R"({"code":"x","statements":[1]})",
        R"({"code":"x","statements":[{"locator":7}]})", std::string(200000, '['),
        R"({"code":"x","statements":[{"locator":"L","entry_id":"","statement_sha256":"","signed_at":"","holds":true,"record":"{"}]})"};
    for (const std::string& body : bodies) {
        c.fake.script("GET", "/api/documents/" + code, testing::FakeDirectory::Reply::text(200, body));
        EXPECT_EQ(c.lookUp({code}).state, State::confirm()) << body.substr(0, 80);
    }
}

TEST(DocumentLookup, ReadableLinesHoldALetterOrANumber)
{
    EXPECT_EQ(DocumentCheck::readableLineCount({line("..."), line(" - "), line("")}), 0u);
    EXPECT_EQ(DocumentCheck::readableLineCount({line("§ 4"), line("?!"), line("Ünterschrift")}), 2u);
    EXPECT_FALSE(DocumentCheck::comparisonInput({}));
    const auto input = DocumentCheck::comparisonInput({line("Rent", 0.5)});
    ASSERT_TRUE(input);
    EXPECT_EQ(*input, PageReader::diffInput({line("Rent", 0.5)}));
}

TEST(DocumentAskingTheSigner, TheAskGoesOutWithItsNoticeAndIsKeptAsPending)
{
    Check c;
    test::TempHome home;
    Requests::PendingChecks store(home.dataHome());
    const KnownMarks known(std::make_shared<MemoryDefaults>());

    c.allow(1);
    const std::string code = "9aec2ec9588bbb27";
    const DocumentCheck::Asked asked = DocumentCheck::ask(c.context, code, std::string("Bay Clinic"));
    ASSERT_EQ(asked.state.kind, State::Case::asking) << asked.state.text;
    ASSERT_TRUE(asked.sent);
    // One confirmation covers the ask and its notice.
    ASSERT_EQ(c.world.gate->requests().size(), 1u);
    EXPECT_EQ(c.world.gate->requests()[0].prompt,
              "Ask " + groupedDocumentCode(c.theirs) + " if they signed document 9aec 2ec9 588b bb27");

    const json ask = testing::fakeAsk(c.fake, asked.state.text);
    EXPECT_EQ(ask["purpose"], "Did you sign document 9aec 2ec9 588b bb27?");
    EXPECT_EQ(ask["requester"], "Bay Clinic");
    const json notice = ask["notice"];
    EXPECT_EQ(notice["signed_at"], "2026-12-12T09:00:00Z");
    EXPECT_EQ(notice["expires_at"], "2026-12-15T09:00:00Z");

    DocumentCheck::recordAsk(store, known, c.context, *asked.sent, code, {line("Lease", 0.75)});
    const auto entry = store.entry(asked.state.text);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->subject, c.theirs);
    EXPECT_EQ(entry->code, code);
    EXPECT_EQ(entry->eventID, "evt_" + asked.state.text);
    EXPECT_EQ(entry->lines, (std::vector<Requests::PendingChecks::Line>{{"Lease", 75.0}}));
    EXPECT_EQ(entry->askedAt, c.clock.now());
    EXPECT_TRUE(known.isKnown(c.theirs));
    // Written at once, for the owner only.
    ASSERT_TRUE(store.url());
    EXPECT_EQ(std::filesystem::status(*store.url()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(Requests::PendingChecks(home.dataHome()).entry(asked.state.text));
}

TEST(DocumentAskingTheSigner, WhatStopsAnAskIsSaidInOneSentence)
{
    Check c;
    // No mark: nothing is sent.
    c.context.me.reset();
    c.fake.clearLog();
    EXPECT_EQ(DocumentCheck::ask(c.context, "9aec2ec9588bbb27", std::nullopt).state,
              State::failed("There is no mark on this phone to ask with."));
    EXPECT_TRUE(c.fake.requests().empty());
    c.context.me = c.mine;

    // The person declines the confirmation.
    c.world.gate->script({PresenceAnswer::cancel});
    EXPECT_EQ(DocumentCheck::ask(c.context, "9aec2ec9588bbb27", std::string("Bay Clinic")).state,
              State::failed("Confirmation was declined, so nothing was sent."));
    EXPECT_TRUE(c.fake.requestsTo("/api/requests").empty());

    // The directory refuses with a sentence of its own.
    c.fake.script("POST", "/api/requests",
                  testing::FakeDirectory::Reply::json(409, {{"error", "You asked them already."}}));
    c.allow(1);
    EXPECT_EQ(DocumentCheck::ask(c.context, "9aec2ec9588bbb27", std::string("Bay Clinic")).state,
              State::failed("You asked them already."));

    // A made answer without a request id.
    c.fake.script("POST", "/api/requests", testing::FakeDirectory::Reply::json(201, {{"request", {{"id", 5}}}}));
    c.allow(1);
    EXPECT_EQ(DocumentCheck::ask(c.context, "9aec2ec9588bbb27", std::string("Bay Clinic")).state.kind,
              State::Case::failed);
}

TEST(DocumentAskingTheSigner, TheRequesterNameFallsBackToTheLabelThenToAnyone)
{
    Check c;
    EXPECT_EQ(DocumentCheck::requesterName(c.context, std::string("  Bay Clinic ")), "  Bay Clinic ");
    EXPECT_EQ(DocumentCheck::requesterName(c.context, std::string("   ")), "Someone with a Velmora mark");
    testing::FakeMarks::edit(c.fake, c.mine, [](json& record) { record["label"] = "Ana"; });
    EXPECT_EQ(DocumentCheck::requesterName(c.context, std::string(" \t")), "Ana");
    EXPECT_EQ(DocumentCheck::requesterName(c.context, std::nullopt), "Ana");
    testing::FakeMarks::edit(c.fake, c.mine, [](json& record) { record["label"] = ""; });
    EXPECT_EQ(DocumentCheck::requesterName(c.context, std::nullopt), "Someone with a Velmora mark");
}

TEST(DocumentFollowing, StatusReadsWaitLongerEachTimeUntilTheAskSettles)
{
    Check c;
    const std::string id = c.asked("9aec2ec9588bbb27");
    testing::scriptResultStatuses(c.fake, id, {"waiting", "waiting", "waiting", "waiting", "declined"});
    ScriptedSleeper sleeper;
    const auto declined = DocumentCheck::follow(c.context, id, {}, sleeper, {});
    ASSERT_TRUE(declined);
    EXPECT_EQ(declined->state, State::closed("They chose not to answer."));
    EXPECT_EQ(declined->verdictRequestID, std::nullopt);
    ASSERT_EQ(sleeper.waits.size(), 4u);
    const std::vector<double> expected = {3, 4.8, 7.68, 12.288};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(sleeper.waits[i], expected[i], 1e-9);

    // Failing reads go on on the same schedule, up to 30 seconds a wait,
    // until the task stops.
    testing::scriptResultStatuses(c.fake, id, json(std::vector<int>(9, 500)));
    ScriptedSleeper patient;
    patient.stopAt = 8;
    EXPECT_FALSE(DocumentCheck::follow(c.context, id, {}, patient, {}));
    const std::vector<double> longer = {3, 4.8, 7.68, 12.288, 19.6608, 30, 30, 30};
    ASSERT_EQ(patient.waits.size(), longer.size());
    for (std::size_t i = 0; i < longer.size(); ++i) EXPECT_NEAR(patient.waits[i], longer[i], 1e-9);

    testing::scriptResultStatuses(c.fake, id, {"expired"});
    EXPECT_EQ(DocumentCheck::follow(c.context, id, {}, patient, {})->state, State::closed("The ask ran out of time."));

    // Stopped before it starts: no read at all.
    std::stop_source stop;
    stop.request_stop();
    c.fake.clearLog();
    EXPECT_FALSE(DocumentCheck::follow(c.context, id, {}, patient, stop.get_token()));
    EXPECT_TRUE(c.fake.requests().empty());
}

TEST(DocumentFollowing, TheSignersAnswerBecomesAVerdict)
{
    Check c;
    // One page of two lines, the page that is read below: a line of another
    // page printed on it would be a line this page never held.
    const SignedDocument lease = c.signedBy({"Lease of the flat\nRent: 900 a month"});
    const std::string id = c.asked(lease.code);
    c.answer(id, {answered("document:" + lease.code, ClaimMode::predicate, ClaimValue::text(recordText(lease))),
                  answered("field:legal_name", ClaimMode::disclose, ClaimValue::text("Ana Ruiz"))});
    ScriptedSleeper sleeper;
    c.allow(1);
    const auto opened = DocumentCheck::follow(c.context, id, {line("Lease of the flat"), line("Rent: 900 a month")},
                                              sleeper, {});
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->state.kind, State::Case::verdict) << opened->state.text;
    const DocumentVerdict& verdict = *opened->state.verdict;
    EXPECT_EQ(verdict.word, DocumentVerdict::Word::wasSigned);
    EXPECT_EQ(verdict.name, "Ana Ruiz");
    EXPECT_EQ(verdict.source, DocumentVerdict::Source::answered);
    EXPECT_TRUE(verdict.recordedOnYourMark);
    EXPECT_EQ(verdict.document, lease);
    EXPECT_EQ(opened->verdictRequestID, id);
    EXPECT_TRUE(sleeper.waits.empty());
    EXPECT_EQ(c.world.gate->requests().back().prompt, "See what " + groupedDocumentCode(c.theirs) + " answered");
}

TEST(DocumentFollowing, AnAnswerAboutAnotherDocumentIsNoVerdict)
{
    // Asked about the lease as it stands now, the signer's own, honestly
    // signed answer speaks of an older version of it that they did sign:
    // the same title, another code. It answers a question nobody asked.
    Check c;
    const SignedDocument older = c.signedBy({"Lease of flat 2", "Rent: 800 a month", "Deposit: 1,600"});
    const SignedDocument current = c.signedBy({"Lease of flat 2", "Rent: 900 a month"});
    ASSERT_NE(older.code, current.code);
    const std::string id = c.asked(current.code);
    c.answer(id, {answered("document:" + older.code, ClaimMode::predicate, ClaimValue::text(recordText(older))),
                  answered("field:legal_name", ClaimMode::disclose, ClaimValue::text("Ana Ruiz"))});
    c.allow(1);
    const auto opened = DocumentCheck::openAnswer(c.context, id, {line("Lease of flat 2"), line("Rent: 900 a month")});
    ASSERT_TRUE(opened);
    EXPECT_NE(opened->state.kind, State::Case::verdict);
    EXPECT_EQ(opened->state, State::closed(std::string(Requests::Outgoing::notWhatWasAskedSentence)));

    // The same answer with the code asked is their word.
    Check d;
    const SignedDocument lease = d.signedBy({"Lease of flat 2", "Rent: 900 a month"});
    const std::string asked = d.asked(lease.code);
    d.answer(asked, {answered("document:" + lease.code, ClaimMode::predicate, ClaimValue::text(recordText(lease)))});
    d.allow(1);
    const auto theirs = DocumentCheck::openAnswer(d.context, asked, {});
    ASSERT_EQ(theirs->state.kind, State::Case::verdict) << theirs->state.text;
    EXPECT_EQ(theirs->state.verdict->word, DocumentVerdict::Word::wasSigned);

    // Without the code this computer asked, an answer is never judged.
    d.context.askedCode.reset();
    d.allow(1);
    EXPECT_EQ(DocumentCheck::openAnswer(d.context, asked, {})->state.kind, State::Case::closed);
}

TEST(DocumentFollowing, AnswersWithoutARecord)
{
    struct Case {
        const char* what;
        std::vector<ClaimAnswer> answers;
        State expected;
    };
    const std::string code = "9aec2ec9588bbb27";
    const std::string key = "document:" + code;
    const std::vector<Case> cases = {
        {"no document question", {answered("field:legal_name", ClaimMode::disclose, ClaimValue::text("Ana Ruiz"))},
         State::closed("They answered without the document question.")},
        {"a question not asked", {answered("age_over_18", ClaimMode::predicate, ClaimValue::predicate(true))},
         State::closed(std::string(Requests::Outgoing::notWhatWasAskedSentence))},
        {"yes without a record", {answered(key, ClaimMode::predicate, ClaimValue::predicate(true))},
         State::closed("They answered without the document question.")},
    };
    for (const Case& test : cases) {
        Check c;
        const std::string id = c.asked(code);
        c.answer(id, test.answers);
        c.allow(1);
        const auto opened = DocumentCheck::openAnswer(c.context, id, {});
        ASSERT_TRUE(opened) << test.what;
        EXPECT_EQ(opened->state, test.expected) << test.what;
        EXPECT_EQ(opened->verdictRequestID, id) << test.what;
    }

    // A plain no, with a legal name that was not given.
    Check c;
    const std::string id = c.asked(code);
    c.answer(id, {answered(key, ClaimMode::predicate, ClaimValue::predicate(false)),
                  answered("field:legal_name", ClaimMode::disclose, ClaimValue::text("Ana Ruiz"),
                           Canonical::ClaimStatus::declined)});
    c.allow(1);
    const auto no = DocumentCheck::openAnswer(c.context, id, {});
    ASSERT_EQ(no->state.kind, State::Case::verdict) << no->state.text;
    EXPECT_EQ(no->state.verdict->word, DocumentVerdict::Word::notSigned);
    EXPECT_TRUE(no->state.verdict->answeredNo);
    EXPECT_EQ(no->state.verdict->name, std::nullopt);
    EXPECT_EQ(no->state.verdict->document, std::nullopt);
    EXPECT_EQ(no->state.verdict->headline("UTC", "en_US"),
              groupedDocumentCode(c.theirs) + " says they did not sign it.");

    // Text that is no record: a verdict without a document, after the
    // answering mark's devices were read.
    Check t;
    const std::string other = t.asked(code);
    t.answer(other, {answered(key, ClaimMode::predicate, ClaimValue::text("not a record"))});
    t.allow(1);
    t.fake.clearLog();
    const auto text = DocumentCheck::openAnswer(t.context, other, {});
    ASSERT_EQ(text->state.kind, State::Case::verdict) << text->state.text;
    EXPECT_EQ(text->state.verdict->word, DocumentVerdict::Word::notSigned);
    EXPECT_FALSE(text->state.verdict->answeredNo);
    EXPECT_FALSE(t.fake.requestsTo("/api/marks/" + t.theirs + "/roster").empty());
}

// Another mark X, registered beside the signer, with its own valid record
// of the same document (same code) and its own signature over an answer to
// this computer's request.
struct Impostor {
    explicit Impostor(Check& c) : check(c), locator(c.registerKey(key.publicSPKI())) {}

    SignedDocument record(const std::vector<std::string>& lines)
    {
        const DocumentDraft draft =
            DocumentDraft::make(Bytes{'%', 'P', 'D', 'F', ' ', static_cast<std::uint8_t>(lines.size())}, lines,
                                std::nullopt);
        return SignedDocument::sign(draft, locator, "", "biometry_current_set", timeString(check.clock.now()),
                                    [&](const Bytes& statement) { return key.sessionSign(statement, "", {}); });
    }

    // The directory relays X's signed answer as the answer to `id`.
    void answersInstead(const std::string& id, const std::vector<ClaimAnswer>& answers)
    {
        const std::string at = timeString(check.clock.now());
        const Bytes statement = Canonical::attestationV1Bytes(Canonical::bindingID(id), locator, at, answers);
        json claims = json::array();
        for (const ClaimAnswer& a : answers) claims.push_back(Requests::answerJSON(a));
        const json answer = {{"locator", locator},
                             {"decline", false},
                             {"signed_at", at},
                             {"signature", base64URLString(key.sessionSign(statement, "", {}))},
                             {"domain", std::string(Canonical::attestationV1Tag)},
                             {"claims", claims}};
        check.fake.withState([&](testing::FakeDirectory::State& state) {
            for (json& ask : state.data["asks"]) {
                if (ask.value("id", "") != id) continue;
                ask["status"] = "answered";
                ask["answer"] = answer;
            }
        });
    }

    Check& check;
    SoftwareSessionKey key = SoftwareSessionKey::generate();
    std::string locator;
};

// The answer to the document question about `code`, as the mark
// `locator` gives it, carrying `record`.
Requests::Outgoing::Result recordAnswered(const std::string& locator, const std::string& code,
                                          const SignedDocument& record)
{
    Requests::Outgoing::Answer answer;
    answer.key = "document:" + code;
    answer.mode = "predicate";
    answer.tier = "self_asserted";
    answer.status = "answered";
    answer.value = Requests::Outgoing::Value::text(recordText(record));
    Requests::Outgoing::Result result;
    result.status = "answered";
    result.attestation = Requests::Outgoing::Attestation{};
    result.attestation->locator = locator;
    result.attestation->claims = {answer};
    return result;
}

TEST(DocumentFollowing, TheRecordIsJudgedByTheMarkAskedAbout)
{
    Check c;
    Impostor x(c);
    const SignedDocument lease = c.signedBy({"Lease of the flat"});
    const SignedDocument forged = x.record({"Lease of the flat"});
    ASSERT_EQ(forged.code, lease.code);

    Requests::Outgoing::Result result = recordAnswered(x.locator, forged.code, forged);
    c.context.askedCode = lease.code;

    // The answer names X and carries X's record: the scanned mark did not
    // sign it, and the verdict is about the scanned mark.
    const auto verdict = DocumentCheck::verdict(c.context, result, std::nullopt);
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict->word, DocumentVerdict::Word::notSigned);
    EXPECT_EQ(verdict->locator, c.theirs);
    EXPECT_TRUE(c.fake.requestsTo("/api/marks/" + x.locator + "/roster").empty());

    // The scanned mark's own record holds, whichever mark the answer names.
    result.attestation->claims[0].value = Requests::Outgoing::Value::text(recordText(lease));
    EXPECT_EQ(DocumentCheck::verdict(c.context, result, std::nullopt)->word, DocumentVerdict::Word::wasSigned);
}

TEST(DocumentFollowing, AnotherMarksAnswerIsNotUsed)
{
    Check c;
    Impostor x(c);
    const SignedDocument forged = x.record({"Lease of the flat", "Rent: 900 a month"});
    const std::string id = c.asked(forged.code);
    x.answersInstead(id, {answered("document:" + forged.code, ClaimMode::predicate,
                                   ClaimValue::text(recordText(forged)))});
    c.allow(1);
    const auto opened = DocumentCheck::openAnswer(c.context, id, {line("Lease of the flat"), line("Rent: 900 a month")});
    ASSERT_TRUE(opened);
    // Checked and not theirs: an end, never a failure to send.
    EXPECT_EQ(opened->state, State::closed(std::string(DocumentCheck::notTheirAnswerSentence)));
    EXPECT_EQ(opened->verdictRequestID, std::nullopt);
}

TEST(DocumentFollowing, ARecordThatFailsOnItsOwnIsNotSignedWhenTheDevicesCannotBeRead)
{
    Check c;
    const SignedDocument lease = c.signedBy({"Pay 300 to the bearer"});
    SignedDocument bent = lease;
    bent.text = "Pay 900 to the bearer";
    const auto answering = [&](const SignedDocument& record) { return recordAnswered(c.theirs, lease.code, record); };
    c.context.askedCode = lease.code;
    // The mark's devices cannot be read.
    FailingSession failing;
    failing.failing = "/api/marks/";
    c.context.http = &failing;

    // A text changed after signing does not hold whoever's devices are
    // asked: not being able to read them does not hide that.
    std::optional<DocumentVerdict> made;
    ASSERT_NO_THROW(made = DocumentCheck::verdict(c.context, answering(bent), std::nullopt));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->word, DocumentVerdict::Word::notSigned);
    EXPECT_EQ(made->headline("UTC", "en_US"), "The record does not hold for this mark.");

    // Nor does it hide a text that is no record at all.
    Requests::Outgoing::Result noRecord = answering(lease);
    noRecord.attestation->claims[0].value = Requests::Outgoing::Value::text("not a record");
    std::optional<DocumentVerdict> none;
    ASSERT_NO_THROW(none = DocumentCheck::verdict(c.context, noRecord, std::nullopt));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->word, DocumentVerdict::Word::notSigned);
    EXPECT_FALSE(none->document);

    // A record that may hold still waits for them.
    EXPECT_THROW(DocumentCheck::verdict(c.context, answering(lease), std::nullopt), std::exception);
}

TEST(DocumentLookup, APublishedRecordThatFailsOnItsOwnIsNotSignedWhenTheDevicesCannotBeRead)
{
    Check c;
    const SignedDocument lease = c.signedBy({"Pay 300 to the bearer"});
    SignedDocument bent = lease;
    bent.text = "Pay 900 to the bearer";
    FailingSession failing;
    failing.failing = "/api/marks/";
    c.context.http = &failing;

    // Changed after signing: no device of anyone's makes it hold, so not
    // reading the mark's devices does not hide it.
    c.publish(lease.code, bent, c.theirs);
    const DocumentCheck::Lookup found = c.lookUp({lease.code});
    ASSERT_EQ(found.state.kind, State::Case::verdict);
    EXPECT_EQ(found.state.verdict->word, DocumentVerdict::Word::notSigned);

    // A record that may hold is not judged without them.
    Check sound;
    const SignedDocument kept = sound.signedBy({"Pay 300 to the bearer"});
    sound.publish(kept.code, kept, sound.theirs);
    sound.context.http = &failing;
    EXPECT_EQ(sound.lookUp({kept.code}).state, State::confirm());
}

// A state as the person would read it, for failure messages.
std::string shown(const State& state)
{
    static const char* const names[] = {"asking",    "verdict", "closed",  "failed",
                                        "lookingUp", "confirm", "sending", "unchecked"};
    std::string text = names[static_cast<int>(state.kind)];
    if (!state.text.empty()) text += " \"" + state.text + "\"";
    if (state.verdict)
        text += " " + std::string(DocumentVerdict::rawValue(state.verdict->word)) + " " +
                state.verdict->headline("UTC", "en_US");
    return text;
}

using testing::ImpatientSession;

TEST(DocumentLookup, ARecordThatCouldNotBeCheckedIsNeverToldAsNotSignedBesideABadOne)
{
    struct Failure {
        const char* what;
        testing::FakeDirectory::Reply reply;
        // How reading the device list fails; none when it is read.
        std::optional<int> transport;
    };
    const Failure failures[] = {
        {"the connection is lost", testing::FakeDirectory::Reply::cutOff(), URLError::networkConnectionLost},
        {"the directory does not answer in time", testing::FakeDirectory::Reply::silent(), URLError::timedOut},
        {"the answer is not JSON", testing::FakeDirectory::Reply::text(200, "<html>Service unavailable</html>", "text/html"),
         std::nullopt},
    };
    enum class Bad { changedText, anotherMark };
    for (const Failure& failure : failures) {
        for (const Bad bad : {Bad::changedText, Bad::anotherMark}) {
            for (const bool badFirst : {true, false}) {
                SCOPED_TRACE(std::string(failure.what) + (bad == Bad::changedText ? ", text changed" : ", another mark's") +
                             (badFirst ? ", bad record first" : ", good record first"));
                Check c;
                ImpatientSession impatient;
                c.context.http = &impatient;
                const SignedDocument lease = c.signedBy({"Pay 300 to the bearer"});
                SignedDocument wrong = lease;
                if (bad == Bad::changedText) {
                    wrong.text = "Pay 900 to the bearer";
                } else {
                    SoftwareSessionKey stranger = SoftwareSessionKey::generate();
                    const std::string strangerMark = c.registerKey(stranger.publicSPKI());
                    wrong = test::signedDocument(stranger, strangerMark, "Pay 300 to the bearer", "biometry_current_set",
                                                 timeString(c.clock.now()));
                }
                c.publish(lease.code, badFirst ? wrong : lease, c.theirs);
                c.publish(lease.code, badFirst ? lease : wrong, c.theirs);
                c.fake.script("GET", "/api/marks/" + c.theirs + "/roster", failure.reply);
                try {
                    HTTPRequest request;
                    request.url = appendingPath(c.context.base, "api/marks/" + c.theirs + "/roster");
                    const HTTPResponse read = impatient.send(request, {});
                    EXPECT_FALSE(failure.transport) << "the device list arrived";
                    EXPECT_FALSE(JsonReader::parseOrDiscarded(read.body).is_object());
                } catch (const URLError& error) {
                    EXPECT_EQ(error.code(), failure.transport);
                }

                // The good record could not be checked: the person may ask,
                // and is not told that it does not hold.
                const DocumentCheck::Lookup found = c.lookUp({lease.code});
                EXPECT_EQ(shown(found.state), shown(State::confirm()));
                EXPECT_EQ(found.code, std::nullopt);
                c.context.me.reset();
                EXPECT_EQ(shown(c.lookUp({lease.code}).state),
                          shown(State::failed("There is no mark on this phone to ask with.")));
            }
        }
    }
}

// Two codes read on the page: under one only a record that does not hold,
// and the records of the other could not be read. The search did not
// finish, so the bad record is not the answer: the person may ask.
TEST(DocumentLookup, ASearchThatCouldNotFinishIsNeverToldAsNotSigned)
{
    struct Failure {
        const char* what;
        testing::FakeDirectory::Reply reply;
    };
    const Failure failures[] = {
        {"the connection is lost", testing::FakeDirectory::Reply::cutOff()},
        {"the directory does not answer in time", testing::FakeDirectory::Reply::silent()},
        {"the answer is not JSON",
         testing::FakeDirectory::Reply::text(200, "<html>Service unavailable</html>", "text/html")},
        {"the directory is unavailable",
         testing::FakeDirectory::Reply::json(503, {{"error", "Try again in a minute."}})},
    };
    const std::string unread = "5555555555555555";
    for (const Failure& failure : failures) {
        for (const bool badFirst : {true, false}) {
            SCOPED_TRACE(std::string(failure.what) + (badFirst ? ", bad record's code first" : ", its code second"));
            Check c;
            ImpatientSession impatient;
            c.context.http = &impatient;
            const SignedDocument lease = c.signedBy({"Pay 300 to the bearer"});
            SignedDocument bent = lease;
            bent.text = "Pay 900 to the bearer";
            c.publish(lease.code, bent, c.theirs);
            const std::vector<std::string> codes =
                badFirst ? std::vector{lease.code, unread} : std::vector{unread, lease.code};

            // Read in full, the bad record is the answer.
            const DocumentCheck::Lookup finished = c.lookUp(codes);
            EXPECT_EQ(shown(finished.state), "verdict Not signed. The record does not hold for this mark.");

            c.fake.script("GET", "/api/documents/" + unread, failure.reply);
            const DocumentCheck::Lookup found = c.lookUp(codes);
            EXPECT_EQ(shown(found.state), shown(State::confirm()));
            EXPECT_EQ(found.code, std::nullopt);
            c.context.me.reset();
            EXPECT_EQ(shown(c.lookUp(codes).state), shown(State::failed("There is no mark on this phone to ask with.")));
        }
    }

    // A record that holds under the other code still settles it.
    Check c;
    const SignedDocument lease = c.signedBy({"Pay 300 to the bearer"});
    c.publish(lease.code, lease, c.theirs);
    c.fake.script("GET", "/api/documents/" + unread, testing::FakeDirectory::Reply::json(503, json::object()));
    const DocumentCheck::Lookup held = c.lookUp({unread, lease.code});
    EXPECT_EQ(held.state.verdict ? DocumentVerdict::rawValue(held.state.verdict->word) : "no verdict", "Signed.");
    EXPECT_EQ(held.code, lease.code);
}

std::vector<std::string> textsOf(const std::vector<OCRLine>& lines)
{
    std::vector<std::string> texts;
    for (const OCRLine& l : lines) texts.push_back(l.text);
    return texts;
}

// A white photograph the recogniser reads as its script says.
PageImage blankPhoto()
{
    const std::uint8_t white[4] = {255, 255, 255, 255};
    return PageImage{1, 1, std::make_shared<const std::vector<std::uint8_t>>(white, white + 4)};
}

// A page the scanner did not read is read by the check, in the writings of
// the record it is judged against; its lines come back with the verdict.
TEST(DocumentLookup, APageHandedUnreadIsReadAgainstTheRecordThatJudgesIt)
{
    struct Case {
        const char* what;
        std::vector<std::string> signedLines;
        std::vector<std::string> writings;
    };
    const std::vector<Case> cases = {
        {"an English lease", {"Lease of the flat", "Rent: 900 a month"}, {"Latn"}},
        {"a lease mostly in Russian", {"Lease of the flat", kKeys}, {"Cyrl", "Latn"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Check c;
        const SignedDocument lease = c.signedBy({k.signedLines[0] + "\n" + k.signedLines[1]});
        c.publish(lease.code, lease, c.theirs);
        ScriptedTextRecogniser recogniser;
        recogniser.script(ImageOrientation::up,
                          {RecognisedLine{k.signedLines[0], 0.95, 0.1, 0.1, 0.3, 0.03},
                           RecognisedLine{k.signedLines[1], 0.95, 0.1, 0.2, 0.6, 0.03},
                           RecognisedLine{"DOCUMENT " + groupedDocumentCode(lease.code), 0.95, 0.1, 0.5, 0.5, 0.03}});
        c.context.recogniser = &recogniser;
        c.context.photo = blankPhoto();
        // The line under the card, as the scanner read it from this photo:
        // the page's reading is told where it stands, and need not read it
        // again for the verdict, which takes the scanner's reading.
        OCRLine underCard;
        underCard.text = "DOCUMENT " + groupedDocumentCode(lease.code);
        underCard.box = {0.08, 0.48, 0.54, 0.07};
        c.context.lineUnderCard = {underCard};

        const DocumentCheck::Lookup found = c.lookUp({lease.code});
        EXPECT_EQ(recogniser.pageReads(), (std::vector<std::optional<std::vector<std::string>>>{k.writings}));
        EXPECT_EQ(recogniser.partsReadElsewhere(),
                  (std::vector<std::vector<ImagePart>>{{ImagePart{0.08, 0.48, 0.54, 0.07}}}));
        ASSERT_TRUE(found.page);
        const std::vector<OCRLine> against =
            PageReader::readAgainst(c.context.photo->view(), lease.text, recogniser, c.context.lineUnderCard);
        EXPECT_EQ(textsOf(*found.page), textsOf(against));
        EXPECT_EQ(textsOf(*found.page).front(), k.signedLines[0]);
        // Judged as the same lines handed in are judged, which read no page.
        const std::size_t reads = recogniser.pageReads().size();
        const DocumentCheck::Lookup handed = c.lookUp({lease.code}, against);
        EXPECT_EQ(recogniser.pageReads().size(), reads);
        EXPECT_FALSE(handed.page);
        ASSERT_EQ(found.state.kind, State::Case::verdict);
        EXPECT_EQ(shown(found.state), shown(handed.state));
        EXPECT_EQ(found.code, lease.code);
    }
}

// Where no record judges the page (nothing published under its code, a
// record that does not read, a fetch that failed), the page is read as any
// page is, so that the ask and its count are those of that reading.
TEST(DocumentLookup, APageNoRecordJudgesIsReadPlainly)
{
    struct Failure {
        const char* what;
        std::optional<testing::FakeDirectory::Reply> reply;
    };
    const std::vector<Failure> failures = {
        {"nothing is published under the code", std::nullopt},
        {"the record does not read",
         testing::FakeDirectory::Reply::text(200, "<html>Service unavailable</html>", "text/html")},
        {"the connection is lost", testing::FakeDirectory::Reply::cutOff()},
    };
    const std::string code = "5555555555555555";
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.what);
        Check c;
        if (failure.reply) c.fake.script("GET", "/api/documents/" + code, *failure.reply);
        ScriptedTextRecogniser recogniser;
        recogniser.script(ImageOrientation::up, {RecognisedLine{"Lease of the flat", 0.95, 0.1, 0.1, 0.3, 0.03},
                                                 RecognisedLine{"DOCUMENT 5555 5555 5555 5555", 0.95, 0.1, 0.5, 0.5,
                                                                0.03}});
        c.context.recogniser = &recogniser;
        c.context.photo = blankPhoto();
        const DocumentCheck::Lookup found = c.lookUp({code});
        EXPECT_EQ(shown(found.state), shown(State::confirm()));
        EXPECT_EQ(recogniser.pageReads(), (std::vector<std::optional<std::vector<std::string>>>{std::nullopt}));
        ASSERT_TRUE(found.page);
        EXPECT_EQ(textsOf(*found.page), (std::vector<std::string>{"Lease of the flat", "DOCUMENT 5555 5555 5555 5555"}));
    }
}

TEST(DocumentFollowing, AnAnswerTheSignerDidNotSignIsNotUsed)
{
    Check c;
    const std::string code = "9aec2ec9588bbb27";
    const std::string id = c.asked(code);
    c.answer(id, {answered("document:" + code, ClaimMode::predicate, ClaimValue::predicate(true)),
                  answered("field:legal_name", ClaimMode::disclose, ClaimValue::text("Ana Ruiz"))});
    // The directory turns their yes into a no and changes the name.
    c.fake.withState([](testing::FakeDirectory::State& state) {
        for (json& ask : state.data["asks"]) {
            if (!ask.contains("answer")) continue;
            ask["answer"]["claims"][0]["value"] = false;
            ask["answer"]["claims"][1]["value"] = "Someone Else";
        }
    });
    c.allow(1);
    const auto opened = DocumentCheck::openAnswer(c.context, id, {});
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->state, State::closed(std::string(DocumentCheck::notTheirAnswerSentence)));
    EXPECT_EQ(opened->verdictRequestID, std::nullopt);
}

// The list of requests sent reads answers itself; the same check decides
// whether one may become a verdict there.
TEST(DocumentFollowing, AnAnswerReadElsewhereBecomesAVerdictOnlyWhenTheSignerSignedIt)
{
    Check c;
    const SignedDocument lease = c.signedBy({"Lease of the flat", "Rent: 900 a month"});
    const std::string id = c.asked(lease.code);
    c.answer(id, {answered("document:" + lease.code, ClaimMode::predicate, ClaimValue::text(recordText(lease))),
                  answered("field:legal_name", ClaimMode::disclose, ClaimValue::text("Ana Ruiz"))});
    // The answer as the directory hands it on, with the values released.
    const auto relayed = [&] {
        json body;
        c.fake.withState([&](testing::FakeDirectory::State& state) {
            for (const json& ask : state.data["asks"]) {
                if (!ask.contains("answer") || ask.value("id", "") != id) continue;
                const json& answer = ask["answer"];
                body = {{"status", "answered"},
                        {"values_withheld", false},
                        {"attestation",
                         {{"locator", c.theirs},
                          {"claims", answer["claims"]},
                          {"signature", answer["signature"]},
                          {"signed_at", answer["signed_at"]},
                          {"domain", answer["domain"]}}}};
            }
        });
        const std::string text = body.dump();
        return Requests::Outgoing::resultFromBody(Bytes(text.begin(), text.end()));
    };

    const Requests::Outgoing::Result honest = relayed();
    const std::optional<DocumentVerdict> made = DocumentCheck::checkedVerdict(c.context, id, honest, std::nullopt);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->word, DocumentVerdict::Word::wasSigned);
    EXPECT_EQ(made->name, "Ana Ruiz");

    // Their record turned into a no on the way: no verdict at all.
    c.fake.withState([](testing::FakeDirectory::State& state) {
        for (json& ask : state.data["asks"])
            if (ask.contains("answer")) ask["answer"]["claims"][0]["value"] = false;
    });
    const Requests::Outgoing::Result bent = relayed();
    EXPECT_THROW(DocumentCheck::checkedVerdict(c.context, id, bent, std::nullopt), std::runtime_error);
}

// The result of request `id` as the directory hands it to the list of
// requests sent: the request as this mark signed it and the answer, each as
// `bend` leaves it.
Requests::Outgoing::Result relayedResult(Check& c, const std::string& id, const std::function<void(json&)>& bend = {})
{
    json body;
    c.fake.withState([&](testing::FakeDirectory::State& state) {
        for (const json& ask : state.data["asks"]) {
            if (ask.value("id", "") != id || !ask.contains("answer")) continue;
            const json& answer = ask["answer"];
            json request = ask;
            request.erase("answer");
            body = {{"status", "answered"},
                    {"values_withheld", false},
                    {"request", request},
                    {"attestation",
                     {{"locator", answer["locator"]},
                      {"claims", answer["claims"]},
                      {"signature", answer["signature"]},
                      {"signed_at", answer["signed_at"]},
                      {"domain", answer["domain"]}}}};
        }
    });
    if (bend) bend(body);
    const std::string text = body.dump();
    return Requests::Outgoing::resultFromBody(Bytes(text.begin(), text.end()));
}

// The list of requests sent knows only this computer's mark: the asked mark
// comes from the request as this mark signed it, not from the answer.
TEST(DocumentFollowing, AnAnswerReadElsewhereIsJudgedForTheMarkTheRequestWasSentTo)
{
    Check c;
    Impostor x(c);
    const SignedDocument lease = c.signedBy({"Lease of the flat"});
    const SignedDocument forged = x.record({"Lease of the flat"});
    const std::string id = c.asked(lease.code);
    const auto relayed = [&](const std::function<void(json&)>& bend = {}) { return relayedResult(c, id, bend); };
    DocumentCheck::Context listing{c.base(), c.mine, {}};
    listing.clock = &c.clock;
    listing.askedCode = lease.code;

    c.answer(id, {answered("document:" + lease.code, ClaimMode::predicate, ClaimValue::text(recordText(lease)))});
    const auto honest = DocumentCheck::checkedVerdict(listing, id, relayed(), std::nullopt);
    ASSERT_TRUE(honest);
    EXPECT_EQ(honest->word, DocumentVerdict::Word::wasSigned);
    EXPECT_EQ(honest->locator, c.theirs);

    // X's answer with X's record of the same document, relayed as theirs.
    x.answersInstead(id, {answered("document:" + forged.code, ClaimMode::predicate,
                                   ClaimValue::text(recordText(forged)))});
    EXPECT_THROW(DocumentCheck::checkedVerdict(listing, id, relayed(), std::nullopt), std::runtime_error);
    // The request's copy bent to name X as the mark asked: this mark's
    // signature does not cover that.
    EXPECT_THROW(DocumentCheck::checkedVerdict(
                     listing, id, relayed([&](json& body) { body["request"]["subject_locator"] = x.locator; }),
                     std::nullopt),
                 std::runtime_error);
    // Without this computer's mark nothing says which mark was asked.
    DocumentCheck::Context markless = listing;
    markless.me.reset();
    EXPECT_THROW(DocumentCheck::checkedVerdict(markless, id, relayed(), std::nullopt), std::runtime_error);
}

// This mark's own signed request to the signer, asking about each document
// of `codes` in that order and for their legal name; its id.
std::string sentAbout(Check& c, const std::vector<std::string>& codes)
{
    Asking::Draft draft;
    draft.requesterLocator = c.mine;
    draft.subjectLocator = c.theirs;
    draft.requester = "Bay Clinic";
    draft.purpose = "Did you sign these?";
    for (const std::string& code : codes) {
        Canonical::ClaimRequest claim;
        claim.key = "document:" + code;
        claim.mode = ClaimMode::predicate;
        draft.claims.push_back(claim);
    }
    draft.claims.push_back(test::disclose("field:legal_name"));
    const std::string at = timeString(c.clock.now());
    c.allow(1);
    const Bytes signature = IdentityKey::load().sign(draft.statement(at), "Send");
    const HTTPResponse made = c.post("/api/requests", draft.json(at, signature));
    EXPECT_EQ(made.status, 201) << std::string(made.body.begin(), made.body.end());
    return JsonReader::parseOrDiscarded(made.body).value("id", "");
}

// One request asks about two documents; the signer says no to the lease and
// sends their record of the parking space, in either order. Each row of the
// list is judged by the document its request asked, never by the first one
// the answer names.
TEST(DocumentFollowing, ARequestAboutTwoDocumentsIsJudgedByTheDocumentAsked)
{
    enum class Order { noFirst, recordFirst };
    for (const Order order : {Order::noFirst, Order::recordFirst}) {
        for (const bool leaseFirst : {true, false}) {
            SCOPED_TRACE(std::string(order == Order::noFirst ? "[lease no, parking record]" : "[parking record, lease no]") +
                         (leaseFirst ? ", asked lease then parking" : ", asked parking then lease"));
            Check c;
            const std::string at = timeString(c.clock.now());
            const SignedDocument lease =
                test::signedDocument(c.asker, c.theirs, "Lease of the flat", "biometry_current_set", at);
            const SignedDocument parking =
                test::signedDocument(c.asker, c.theirs, "Parking space 14", "biometry_current_set", at);
            ASSERT_NE(lease.code, parking.code);
            const std::string id =
                sentAbout(c, leaseFirst ? std::vector{lease.code, parking.code} : std::vector{parking.code, lease.code});
            const ClaimAnswer no = answered("document:" + lease.code, ClaimMode::predicate, ClaimValue::predicate(false));
            const ClaimAnswer record =
                answered("document:" + parking.code, ClaimMode::predicate, ClaimValue::text(recordText(parking)));
            c.answer(id, order == Order::noFirst ? std::vector{no, record} : std::vector{record, no});
            const Requests::Outgoing::Result result = relayedResult(c, id);
            ASSERT_TRUE(result.request);

            // The row stands for the request's first document question.
            const std::optional<std::string> rowCode = Requests::Sent::documentCode(*result.request);
            ASSERT_EQ(rowCode, leaseFirst ? lease.code : parking.code);

            // A verdict for each document asked, about that document.
            std::optional<DocumentVerdict> aboutLease;
            ASSERT_NO_THROW(aboutLease = DocumentCheck::sentRequestVerdict(c.base(), c.mine, result, lease.code,
                                                                           std::nullopt));
            ASSERT_TRUE(aboutLease);
            EXPECT_EQ(DocumentVerdict::rawValue(aboutLease->word), "Not signed.");
            EXPECT_TRUE(aboutLease->answeredNo);
            EXPECT_EQ(aboutLease->document, std::nullopt);
            EXPECT_EQ(aboutLease->headline("UTC", "en_US"), groupedDocumentCode(c.theirs) + " says they did not sign it.");

            std::optional<DocumentVerdict> aboutParking;
            ASSERT_NO_THROW(aboutParking = DocumentCheck::sentRequestVerdict(c.base(), c.mine, result, parking.code,
                                                                             std::nullopt));
            ASSERT_TRUE(aboutParking);
            EXPECT_EQ(DocumentVerdict::rawValue(aboutParking->word), "Signed.");
            EXPECT_EQ(aboutParking->document, parking);

            // A document the request never asked about has no verdict here.
            EXPECT_THROW(DocumentCheck::sentRequestVerdict(c.base(), c.mine, result, "0123456789abcdef", std::nullopt),
                         std::runtime_error);
        }
    }
}

TEST(DocumentFollowing, AnyShapeOfResultEndsInAState)
{
    Check c;
    const std::string id = c.asked("9aec2ec9588bbb27");
    const std::vector<std::string> bodies = {"", "[1,2]", R"({"status":5})", std::string(100000, '['),
                                             R"({"status":"answered","attestation":{"locator":1}})",
                                             R"({"status":"answered","attestation":{"locator":"x","claims":"no"}})"};
    for (const std::string& body : bodies) {
        c.fake.script("GET", "/api/requests/" + id + "/result", testing::FakeDirectory::Reply::text(200, body));
        c.allow(1);
        const auto opened = DocumentCheck::openAnswer(c.context, id, {});
        ASSERT_TRUE(opened);
        // The status said answered: an answer that does not read is not
        // read yet, never a failure to send.
        EXPECT_EQ(opened->state.kind, State::Case::unchecked) << body.substr(0, 60);
        if (body.find("answered") == std::string::npos) {
            EXPECT_THROW(DocumentCheck::requestStatus(c.context, id), std::exception) << body.substr(0, 60);
        }
    }
}

TEST(DocumentReporting, AReportAndItsBlockAreSignedApartAndSaidPlainly)
{
    Check c;
    TickingClock ticking(test::kRequestsNow);
    c.context.clock = &ticking;
    c.allow(2);
    EXPECT_EQ(DocumentCheck::report(c.context, "9aec2ec9588bbb27", "req_1x", true),
              "Reported and blocked. They were not told who, and nothing was sent.");
    json reports;
    json blocks;
    c.fake.withState([&](testing::FakeDirectory::State& state) {
        reports = state.data["reports"][c.mine];
        blocks = state.data["askBlocks"][c.mine];
    });
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(reports[0]["report"]["reason"], "forged_document");
    EXPECT_EQ(reports[0]["report"]["reported_locator"], c.theirs);
    EXPECT_EQ(reports[0]["report"]["document_code"], "9aec2ec9588bbb27");
    EXPECT_EQ(reports[0]["report"]["request_id"], "req_1x");
    EXPECT_EQ(blocks[0]["block"]["asker_locator"], c.theirs);
    EXPECT_NE(reports[0]["report"]["at"], blocks[0]["block"]["at"]);
    EXPECT_EQ(c.world.gate->requests()[0].prompt, "Report " + groupedDocumentCode(c.theirs));

    c.allow(1);
    EXPECT_EQ(DocumentCheck::report(c.context, "9aec2ec9588bbb27", "req_1x", false),
              "Reported. They were not told who, and nothing was sent.");

    // A refused report tries no block.
    c.fake.script("POST", "/api/marks/" + c.mine + "/reports",
                  testing::FakeDirectory::Reply::json(403, {{"error", "Reports from this mark are paused."}}));
    c.fake.clearLog();
    c.allow(2);
    EXPECT_EQ(DocumentCheck::report(c.context, "9aec2ec9588bbb27", "req_1x", true), "Reports from this mark are paused.");
    EXPECT_TRUE(c.fake.requestsTo("/api/marks/" + c.mine + "/ask-blocks").empty());

    // A declined confirmation sends nothing.
    c.world.gate->script({PresenceAnswer::cancel});
    c.fake.clearLog();
    EXPECT_EQ(DocumentCheck::report(c.context, "9aec2ec9588bbb27", "req_1x", true),
              "Confirmation was declined, so nothing was sent.");
    EXPECT_TRUE(c.fake.requests().empty());
}

// A directory that fails is never told as a forgery. Every read a verdict
// stands on is failed each way the directory, or the way to it, can fail
// it; the verdict stays open (the person may ask, or try again) and is never
// "Not signed.", "Signature doesn't match" or "Changed.". The same table's
// controls, a well-formed answer and the directory's plain 404, still give
// the verdicts they give.

// The signer of the checks below has a device list and signs on its device,
// so that its own key alone never checks what it signed.
struct ListedCheck : Check {
    ListedCheck() : signer(fake, clock.now())
    {
        context.subject = signer.locator;
        context.http = &impatient;
        testing::installKeysAndRotations(fake);
    }

    SignedDocument signedOnDevice(const std::vector<std::string>& lines)
    {
        const DocumentDraft draft =
            DocumentDraft::make(Bytes{'%', 'P', 'D', 'F', ' ', static_cast<std::uint8_t>(lines.size())}, lines,
                                std::nullopt);
        return SignedDocument::sign(draft, signer.locator, signer.deviceID(), "biometry_current_set",
                                    timeString(clock.now()), [&](const Bytes& statement) { return signer.sign(statement); });
    }

    // The signer answers request `id` about `document` with its record and a
    // name, signed on its device.
    void answerOnDevice(const std::string& id, const SignedDocument& document)
    {
        const HTTPResponse reply = test::answerRequest(
            fake, [&](const Bytes& statement) { return signer.sign(statement); }, signer.locator, id,
            {answered("document:" + document.code, ClaimMode::predicate, ClaimValue::text(recordText(document))),
             answered("field:legal_name", ClaimMode::disclose, ClaimValue::text("Ana Ruiz"))},
            timeString(clock.now()));
        ASSERT_EQ(reply.status, 200) << std::string(reply.body.begin(), reply.body.end());
    }

    std::string rosterPath() const { return "/api/marks/" + signer.locator + "/roster"; }

    test::ListedMark signer;
    ImpatientSession impatient;
};

// The directory's plain answer that there is no such thing.
testing::FakeDirectory::Reply notFound()
{
    return testing::FakeDirectory::Reply::json(404, {{"error", "There is no such mark."}});
}

// The verdict's word, or the state as shown when there is no verdict.
std::string outcome(const State& state)
{
    return state.verdict ? std::string(DocumentVerdict::rawValue(state.verdict->word)) : shown(state);
}

TEST(FailedDirectoryReads, APublishedLookUpWhoseDeviceListFailsOffersToAsk)
{
    const auto lookedUp = [](const std::optional<testing::FakeDirectory::Reply>& roster) {
        ListedCheck c;
        const SignedDocument lease = c.signedOnDevice({"Pay 300 to the bearer"});
        c.publish(lease.code, lease, c.signer.locator);
        if (roster) c.fake.script("GET", c.rosterPath(), *roster);
        return outcome(c.lookUp({lease.code}).state);
    };
    for (const testing::FailedRead& failure : testing::failedReads("chain")) {
        SCOPED_TRACE(failure.what);
        EXPECT_EQ(lookedUp(failure.reply), shown(State::confirm()));
    }
    EXPECT_EQ(lookedUp(std::nullopt), "Signed.");
    // The directory says plainly that the mark has no device list: only its
    // own key speaks for it, and that key did not sign.
    EXPECT_EQ(lookedUp(notFound()), "Not signed.");
}

TEST(FailedDirectoryReads, APublishedLookUpWhoseMarkRecordFailsOffersToAsk)
{
    const auto lookedUp = [](const std::optional<testing::FakeDirectory::Reply>& record) {
        Check c;
        ImpatientSession impatient;
        c.context.http = &impatient;
        const SignedDocument lease = c.signedBy({"Pay 300 to the bearer"});
        c.publish(lease.code, lease, c.theirs);
        if (record) c.fake.script("GET", "/api/marks/" + c.theirs, *record);
        return outcome(c.lookUp({lease.code}).state);
    };
    for (const testing::FailedRead& failure : testing::failedReads("mark")) {
        SCOPED_TRACE(failure.what);
        EXPECT_EQ(lookedUp(failure.reply), shown(State::confirm()));
    }
    EXPECT_EQ(lookedUp(std::nullopt), "Signed.");
    EXPECT_EQ(lookedUp(notFound()), shown(State::confirm()));
}

TEST(FailedDirectoryReads, TheSignersAnswerIsNeverAVerdictAgainstThemWhenAReadFails)
{
    // Which read fails: the signed read of the answer, or the signer's
    // device list that checks it.
    enum class Read { result, roster };
    const auto opened = [](Read read, const std::optional<testing::FakeDirectory::Reply>& reply) {
        ListedCheck c;
        const SignedDocument lease = c.signedOnDevice({"Lease of the flat"});
        const std::string id = c.asked(lease.code);
        c.answerOnDevice(id, lease);
        if (reply) c.fake.script("GET", read == Read::result ? "/api/requests/" + id + "/result" : c.rosterPath(), *reply);
        c.allow(1);
        const auto answer = DocumentCheck::openAnswer(c.context, id, {});
        return answer ? answer->state : State::lookingUp();
    };
    for (const Read read : {Read::result, Read::roster}) {
        for (const testing::FailedRead& failure : testing::failedReads(read == Read::result ? "status" : "chain")) {
            SCOPED_TRACE(std::string(read == Read::result ? "the answer: " : "the device list: ") + failure.what);
            // The signer has answered: nothing is told as not sent.
            const State state = opened(read, failure.reply);
            EXPECT_EQ(state.kind, State::Case::unchecked) << shown(state);
            EXPECT_FALSE(state.text.empty());
            EXPECT_FALSE(state.requestID.empty());
        }
    }
    EXPECT_EQ(outcome(opened(Read::result, std::nullopt)), "Signed.");
    EXPECT_EQ(opened(Read::result, notFound()).text, "There is no such mark.");
    // Without a device list the answer its device signed is not the mark's:
    // that is checked, and reading it again changes nothing.
    EXPECT_EQ(opened(Read::roster, notFound()), State::closed(std::string(DocumentCheck::notTheirAnswerSentence)));
}

TEST(FailedDirectoryReads, AnAnswerThatCameIsCheckedAgainAndNeverAskedForAgain)
{
    enum class Read { result, roster };
    for (const Read read : {Read::result, Read::roster}) {
        for (const testing::FailedRead& failure : testing::failedReads(read == Read::result ? "status" : "chain")) {
            SCOPED_TRACE(std::string(read == Read::result ? "the answer: " : "the device list: ") + failure.what);
            ListedCheck c;
            const SignedDocument lease = c.signedOnDevice({"Lease of the flat"});
            const std::string id = c.asked(lease.code);
            c.answerOnDevice(id, lease);
            // The directory fails once, then answers.
            c.fake.scriptOnce("GET", read == Read::result ? "/api/requests/" + id + "/result" : c.rosterPath(),
                              {failure.reply});
            c.allow(2);
            const auto first = DocumentCheck::openAnswer(c.context, id, {});
            ASSERT_TRUE(first);
            ASSERT_EQ(first->state.kind, State::Case::unchecked) << shown(first->state);
            EXPECT_EQ(first->state.requestID, id);
            EXPECT_FALSE(first->verdictRequestID);
            // Read once, the answer is checked again without reading it
            // (and asking for a confirmation) again: at the next poll.
            // Unread, it is read again: what "Try again" does.
            std::optional<DocumentCheck::Opened> again;
            ScriptedSleeper sleeper;
            if (read == Read::roster) {
                ASSERT_TRUE(first->held);
                again = DocumentCheck::recheck(c.context, id, *first->held, {}, sleeper, {});
                EXPECT_EQ(sleeper.waits, std::vector<double>{DocumentCheck::firstWait});
            } else {
                EXPECT_FALSE(first->held);
                again = DocumentCheck::openAnswer(c.context, id, {});
            }
            ASSERT_TRUE(again);
            EXPECT_EQ(outcome(again->state), "Signed.");
            EXPECT_EQ(again->verdictRequestID, id);
            std::size_t asks = 0;
            for (const auto& request : c.fake.requestsTo("/api/requests"))
                if (request.method == "POST") ++asks;
            EXPECT_EQ(asks, 1u);
        }
    }
}

TEST(FailedDirectoryReads, TheAskScreenNeverSaysTheSignatureDoesNotMatchWhenTheDeviceListFails)
{
    struct Followed {
        Requests::Outgoing::AnswerSignature signature;
        std::optional<Requests::Outgoing::DocumentCheck::Kind> record;
    };
    const auto followed = [](const std::optional<testing::FakeDirectory::Reply>& roster) {
        ListedCheck c;
        const SignedDocument lease = c.signedOnDevice({"Lease of the flat"});
        Requests::Outgoing::Follower follower;
        follower.sender = {c.base(), c.mine, &c.impatient, &c.clock};
        follower.subject = c.signer.locator;
        Requests::Outgoing::Composition draft;
        draft.subject = c.signer.locator;
        draft.me = c.mine;
        draft.requester = "Ada";
        draft.purpose = "Lease";
        EXPECT_TRUE(draft.addDocumentQuestion(lease.code));
        draft.askForLegalName();
        c.allow(1);
        const Requests::Outgoing::Made made = Requests::Outgoing::sendDraft(
            follower.sender, draft.draft(), Requests::Outgoing::sendPrompt(draft.subject, draft.pickSummary()));
        follower.asked = made.asked;
        c.answerOnDevice(made.id, lease);
        if (roster) c.fake.script("GET", c.rosterPath(), *roster);
        c.allow(1);
        Requests::Outgoing::FollowState state;
        Requests::Outgoing::refresh(follower, made.id, state);
        // The records in the answer, judged as they are once its values are
        // in hand.
        Requests::Outgoing::checkDocumentAnswers(follower, state);
        Followed out{state.answerSignature, std::nullopt};
        if (const auto found = state.documentChecks.find("document:" + lease.code); found != state.documentChecks.end())
            out.record = found->second.kind;
        return out;
    };
    using Signature = Requests::Outgoing::AnswerSignature;
    using Record = Requests::Outgoing::DocumentCheck::Kind;
    for (const testing::FailedRead& failure : testing::failedReads("chain")) {
        SCOPED_TRACE(failure.what);
        const Followed seen = followed(failure.reply);
        EXPECT_EQ(seen.signature, Signature::notYetCheckable);
        EXPECT_EQ(seen.record, Record::couldNotCheck);
    }
    const Followed honest = followed(std::nullopt);
    EXPECT_EQ(honest.signature, Signature::verified);
    EXPECT_EQ(honest.record, Record::yes);
    const Followed unlisted = followed(notFound());
    EXPECT_EQ(unlisted.signature, Signature::doesNotVerify);
    EXPECT_EQ(unlisted.record, Record::doesNotHold);
}

TEST(FailedDirectoryReads, TheListOfRequestsSentIsNeverEmptyOrUnsignedBecauseAReadFailed)
{
    // The listing itself: a read that failed is a failure, never a list.
    const auto listed = [](const std::optional<testing::FakeDirectory::Reply>& reply) {
        Check c;
        ImpatientSession impatient;
        c.asked("9aec2ec9588bbb27");
        Requests::Sent::Reader reader{c.base(), c.mine, nullptr, &impatient, &c.clock};
        if (reply) c.fake.script("GET", "/api/marks/" + c.mine + "/requests", *reply);
        c.allow(1);
        try {
            return std::to_string(Requests::Sent::readListing(reader).size()) + " requests";
        } catch (const std::exception& error) {
            return std::string("failed: ") + Requests::requestFailureText(error, c.base());
        }
    };
    for (const testing::FailedRead& failure : testing::failedReads("requests")) {
        SCOPED_TRACE(failure.what);
        EXPECT_TRUE(listed(failure.reply).starts_with("failed: ")) << listed(failure.reply);
    }
    EXPECT_EQ(listed(std::nullopt), "1 requests");
    EXPECT_EQ(listed(notFound()), "failed: There is no such mark.");

    // A row's answer: the device list of the mark asked that fails leaves it
    // unjudged, never "not signed by them".
    using Standing = Requests::Sent::AnswerStanding;
    const auto standing = [](const std::optional<testing::FakeDirectory::Reply>& roster) -> std::optional<Standing> {
        ListedCheck c;
        const SignedDocument lease = c.signedOnDevice({"Lease of the flat"});
        const std::string id = c.asked(lease.code);
        c.answerOnDevice(id, lease);
        Requests::Sent::Reader reader{c.base(), c.mine, nullptr, &c.impatient, &c.clock};
        c.allow(2);
        const std::vector<Requests::Ask> asks = Requests::Sent::readListing(reader);
        EXPECT_EQ(asks.size(), 1u);
        if (asks.size() != 1) return std::nullopt;
        const auto result = Requests::Sent::readResult(reader, asks[0]);
        EXPECT_TRUE(result);
        if (!result) return std::nullopt;
        if (roster) c.fake.script("GET", c.rosterPath(), *roster);
        try {
            return Requests::Sent::answerStanding(reader, asks[0], *result);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    for (const testing::FailedRead& failure : testing::failedReads("chain")) {
        SCOPED_TRACE(failure.what);
        EXPECT_EQ(standing(failure.reply), std::nullopt);
    }
    EXPECT_EQ(standing(std::nullopt), Standing::theirs);
    EXPECT_EQ(standing(notFound()), Standing::answerNotSigned);
}

TEST(FailedDirectoryReads, AnAskersStandingIsNeverForgedBecauseTheirDeviceListFailed)
{
    using Kind = Requests::AskerCheck::Kind;
    const auto checked = [](const std::optional<testing::FakeDirectory::Reply>& roster) {
        ListedCheck c;
        Requests::Context& requests = c.test::RequestsHarness::context;
        requests.http = &c.impatient;
        const std::string id =
            c.sendAs(c.signer.locator, [&](const Bytes& statement) { return c.signer.sign(statement); }, "Bay Clinic",
                     {test::disclose("field:legal_name")});
        c.allow(1);
        const std::vector<Requests::Ask> inbox = Requests::readInbox(requests);
        const auto ask = std::find_if(inbox.begin(), inbox.end(), [&](const Requests::Ask& a) { return a.id == id; });
        EXPECT_NE(ask, inbox.end());
        if (ask == inbox.end()) return Requests::AskerCheck::couldNotCheck("not listed");
        if (roster) c.fake.script("GET", c.rosterPath(), *roster);
        return Requests::checkAsker(requests, *ask);
    };
    for (const testing::FailedRead& failure : testing::failedReads("chain")) {
        SCOPED_TRACE(failure.what);
        const Requests::AskerCheck check = checked(failure.reply);
        EXPECT_EQ(check.kind, Kind::couldNotCheck) << check.text;
    }
    EXPECT_EQ(checked(std::nullopt).kind, Kind::verified);
    EXPECT_EQ(checked(notFound()).kind, Kind::forged);
}

TEST(FailedDirectoryReads, AnOfficialChecksKeysAreNeverNoneBecauseAReadFailed)
{
    enum class Read { roster, deviceKeys };
    const auto keys = [](Read read, const std::optional<testing::FakeDirectory::Reply>& reply) {
        ListedCheck c;
        const std::string path = read == Read::roster ? c.rosterPath() : "/api/marks/" + c.signer.locator + "/device-keys";
        if (reply) c.fake.script("GET", path, *reply);
        try {
            return std::to_string(EscrowGrants::processorKeys(c.base(), c.impatient, c.signer.locator).size()) + " keys";
        } catch (const std::exception& error) {
            return std::string("failed: ") + EscrowGrants::failureText(error, c.base());
        }
    };
    for (const Read read : {Read::roster, Read::deviceKeys}) {
        for (const testing::FailedRead& failure : testing::failedReads(read == Read::roster ? "chain" : "keys")) {
            SCOPED_TRACE(std::string(read == Read::roster ? "the device list: " : "the device keys: ") + failure.what);
            const std::string found = keys(read, failure.reply);
            EXPECT_TRUE(found.starts_with("failed: ")) << found;
            EXPECT_EQ(found.find("do not check out"), std::string::npos) << found;
        }
    }
    // A well-formed list that is empty: the processor published no key.
    EXPECT_EQ(keys(Read::deviceKeys, std::nullopt), "0 keys");
}

} } // namespace
} // namespace velmora
