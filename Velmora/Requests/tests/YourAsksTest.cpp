#include "Velmora/Frame/WorkPool.h"
#include "Velmora/Requests/YourAsksModel.h"
#include "Velmora/Requests/YourAsksView.h"

#include "RequestsWorld.h"
#include "Velmora/Identity/IdentityModel.h"
#include "Velmora/Requests/RowButton.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/TextBlocks.h"
#include "VelmoraVault/Documents/Check/DocumentCheck.h"
#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Requests/tests/RequestsHarness.h"
#include "tests/support/common/RawServer.h"
#include "tests/support/common/TempHome.h"
#include "tests/support/directory/FailedReads.h"

#include <QThreadPool>

#include <atomic>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

using test::json;
using test::RequestsWorld;
using Tone = StateChip::Tone;

struct SentWorld : RequestsWorld {
    // A request this mark signed and sent to the asker's mark (none: made as
    // a link), asking one question in `mode`.
    json sent(const std::string& id, const std::string& status, std::optional<std::string> subject,
              const std::string& key = "field:legal_name", double expiresIn = 86'400,
              Canonical::ClaimMode mode = Canonical::ClaimMode::predicate)
    {
        const Date now = SystemClock::shared().now();
        Asking::Draft draft;
        draft.requesterLocator = mine;
        draft.subjectLocator = subject.value_or("");
        draft.requester = "Ana";
        draft.purpose = "Check " + id;
        Canonical::ClaimRequest claim;
        claim.key = key;
        claim.mode = mode;
        draft.claims = {claim};
        const std::string signedAt = timeString(now.adding(-60));
        const Bytes signature = IdentityKey::load().sign(draft.statement(signedAt), "Send");
        json ask = {{"id", id},
                    {"requester", "Ana"},
                    {"requester_locator", mine},
                    {"requester_signature", base64URLString(signature)},
                    {"requester_signed_at", signedAt},
                    {"purpose", "Check " + id},
                    {"claims", json::array({{{"key", key}, {"mode", Canonical::rawValue(mode)}}})},
                    {"created_at", signedAt},
                    {"expires_at", timeString(now.adding(expiresIn))},
                    {"status", status}};
        if (subject) ask["subject_locator"] = *subject;
        testing::putFakeAsk(fake, ask);
        return ask;
    }

    // A request this mark signed and sent to the asker's mark, answered by
    // now, asking about each document of `codes` in that order and for their
    // legal name.
    void sentAbout(const std::string& id, const std::vector<std::string>& codes)
    {
        const Date now = SystemClock::shared().now();
        Asking::Draft draft;
        draft.requesterLocator = mine;
        draft.subjectLocator = theirs;
        draft.requester = "Ana";
        draft.purpose = "Check " + id;
        json claims = json::array();
        for (const std::string& code : codes) {
            Canonical::ClaimRequest claim;
            claim.key = "document:" + code;
            claim.mode = Canonical::ClaimMode::predicate;
            draft.claims.push_back(claim);
            claims.push_back({{"key", claim.key}, {"mode", "predicate"}});
        }
        Canonical::ClaimRequest name;
        name.key = "field:legal_name";
        name.mode = Canonical::ClaimMode::disclose;
        draft.claims.push_back(name);
        claims.push_back({{"key", name.key}, {"mode", "disclose"}});
        const std::string signedAt = timeString(now.adding(-60));
        const Bytes signature = IdentityKey::load().sign(draft.statement(signedAt), "Send");
        testing::putFakeAsk(fake, {{"id", id},
                                   {"requester", "Ana"},
                                   {"requester_locator", mine},
                                   {"requester_signature", base64URLString(signature)},
                                   {"requester_signed_at", signedAt},
                                   {"purpose", "Check " + id},
                                   {"claims", claims},
                                   {"created_at", signedAt},
                                   {"expires_at", timeString(now.adding(86'400))},
                                   {"status", "answered"},
                                   {"subject_locator", theirs}});
    }

    // A one-line document the asker's mark signed now.
    SignedDocument theirDocument(const std::string& line)
    {
        return velmora::test::signedDocument(asker, theirs, line, "biometry_current_set",
                                             timeString(SystemClock::shared().now()));
    }

    // The asker's mark answers request `id` with its own signature.
    void answer(const std::string& id, const std::vector<Canonical::ClaimAnswer>& answers)
    {
        const std::string at = timeString(SystemClock::shared().now());
        const Bytes statement = Canonical::attestationV1Bytes(Canonical::bindingID(id), theirs, at, answers);
        json claims = json::array();
        for (const auto& answer : answers) claims.push_back(Requests::answerJSON(answer));
        fake.withState([&](testing::FakeDirectory::State& state) {
            for (json& ask : state.data["asks"])
                if (ask["id"] == id)
                    ask["answer"] = {{"locator", theirs},
                                     {"claims", claims},
                                     {"signature", base64URLString(asker.sessionSign(statement, "", {}))},
                                     {"signed_at", at},
                                     {"domain", std::string(Canonical::attestationV1Tag)}};
        });
    }

    std::size_t resultReads() const
    {
        std::size_t n = 0;
        for (const auto& request : fake.requests())
            if (request.method == "GET" && request.path.find("/result") != std::string::npos) ++n;
        return n;
    }
};

TEST(YourAsksModel, ReadsTheFirstThirtyAnsweredResultsOnceAndNeverALink)
{
    SentWorld w;
    w.sent("req_link", "answered", std::nullopt);
    for (int i = 1; i <= 31; ++i) w.sent("req_" + std::to_string(i), "answered", w.theirs);
    YourAsksModel model(w.base(), QString::fromStdString(w.mine), nullptr);
    w.fake.clearLog();
    const std::size_t promptsBefore = w.world.gate->requests().size();
    RequestsWorld::wait(model.load());
    EXPECT_TRUE(model.loaded());
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(model.asks().size(), 32u);
    // The link is first in the list and counts among the thirty, unread.
    EXPECT_EQ(w.resultReads(), 29u);
    EXPECT_EQ(model.results().size(), 29u);
    EXPECT_FALSE(model.results().count("req_link"));
    EXPECT_FALSE(model.results().count("req_30"));
    EXPECT_EQ(model.status(model.asks()[0], SystemClock::shared().now()), (ChipWords{"answered", Tone::ink}));
    // One confirmation covered the listing and every read after it.
    EXPECT_EQ(w.world.gate->requests().size(), promptsBefore + 1);
    ASSERT_NE(model.session(), nullptr);

    // A second listing reads only what is still missing.
    w.fake.clearLog();
    RequestsWorld::wait(model.load());
    EXPECT_EQ(w.resultReads(), 0u);
}

TEST(YourAsksModel, ADocumentAnswerIsJudgedWithThePagePhotographed)
{
    SentWorld w;
    const std::string code = "9aec2ec9588bbb27";
    w.sent("req_doc", "answered", w.theirs, "document:" + code);
    w.sent("req_old", "answered", w.theirs, "document:0a1b2c3d4e5f6789");
    // The asked mark says no to each, with its own signature.
    for (const auto& [id, key] : {std::pair<std::string, std::string>{"req_doc", "document:" + code},
                                  {"req_old", "document:0a1b2c3d4e5f6789"}}) {
        Canonical::ClaimAnswer no;
        no.key = key;
        no.value = Canonical::ClaimValue::predicate(false);
        w.answer(id, {no});
    }
    Requests::PendingChecks checks(w.world.home.root() / "checks");
    checks.add({"req_doc", w.theirs, code, {{"RENT 900", 97.0}}, SystemClock::shared().now(), std::nullopt});

    std::vector<std::pair<std::string, std::optional<PaperDiff::Input>>> asked;
    std::mutex lock;
    YourAsksModel model(w.base(), QString::fromStdString(w.mine), nullptr,
                        [&](const YourAsksModel::Result&, const std::string& askedCode,
                            const std::optional<PaperDiff::Input>& page,
                            const Requests::Sent::Reader&) -> std::optional<DocumentVerdict> {
                            std::lock_guard guard(lock);
                            asked.emplace_back(askedCode, page);
                            DocumentVerdict verdict;
                            verdict.word = DocumentVerdict::Word::notSigned;
                            verdict.answeredNo = true;
                            return verdict;
                        });
    model.setPendingChecks(&checks);
    RequestsWorld::wait(model.load());
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].first, code);
    EXPECT_EQ(asked[0].second, PaperDiff::Input::lines({{"RENT 900", 97.0}}));
    // A check no longer pending is judged without a page.
    EXPECT_EQ(asked[1].second, std::nullopt);
    EXPECT_EQ(model.status(model.asks()[0], SystemClock::shared().now()), (ChipWords{"not signed", Tone::ink}));
}

TEST(YourAsksModel, AFailedListingKeepsWhatWasListedUntilALaterOneSucceeds)
{
    SentWorld w;
    const json first = w.sent("req_1", "pending", w.theirs);
    YourAsksModel model(w.base(), QString::fromStdString(w.mine), nullptr);
    RequestsWorld::wait(model.load());
    ASSERT_EQ(model.asks().size(), 1u);

    w.fake.script("GET", "/api/marks/" + w.mine + "/requests",
                  {testing::FakeDirectory::Reply::json(503, {{"error", "The directory is resting."}}),
                   testing::FakeDirectory::Reply::json(200, {{"requests", json::array({first})}})});
    RequestsWorld::wait(model.load());
    EXPECT_EQ(model.error(), "The directory is resting.");
    EXPECT_EQ(model.asks().size(), 1u);
    EXPECT_TRUE(model.loaded());
    EXPECT_FALSE(model.busy());

    RequestsWorld::wait(model.load());
    EXPECT_EQ(model.error(), std::nullopt);

    // A declined confirmation, with a fresh context.
    YourAsksModel declined(w.base(), QString::fromStdString(w.mine), nullptr);
    w.world.gate->script({PresenceAnswer::cancel});
    RequestsWorld::wait(declined.load());
    EXPECT_EQ(declined.error(), "Confirmation was declined, so nothing was sent.");
    EXPECT_FALSE(declined.loaded());

    const testing::ClosedPort gone;
    const std::string closed = gone.base() + "/";
    w.world.gate->script({PresenceAnswer::allow});
    YourAsksModel away(*Url::parse(closed), QString::fromStdString(w.mine), nullptr);
    RequestsWorld::wait(away.load());
    EXPECT_EQ(away.error(), "127.0.0.1 did not answer. Check this computer's connection to the internet, then try again.");
}

TEST(YourAsksWords, AnswersAndSentTimes)
{
    using Requests::Outgoing::Answer;
    using Requests::Outgoing::Value;
    const auto answer = [](std::string status, Value value) {
        Answer a;
        a.status = std::move(status);
        a.value = std::move(value);
        return a;
    };
    EXPECT_EQ(sentAnswerText(answer("answered", Value::predicate(true))), "yes");
    EXPECT_EQ(sentAnswerText(answer("answered", Value::predicate(false))), "no");
    EXPECT_EQ(sentAnswerText(answer("answered", Value::text(" Ana  Ruiz "))), " Ana  Ruiz ");
    EXPECT_EQ(sentAnswerText(answer("answered", Value::none())), "nothing");
    EXPECT_EQ(sentAnswerText(answer("absent", Value::text("x"))), "not saved there");
    EXPECT_EQ(sentAnswerText(answer("declined", Value::none())), "not sent");
    EXPECT_EQ(sentAnswerText(answer("unsupported", Value::none())), "can't answer this");
    EXPECT_EQ(sentAnswerText(answer("Answered", Value::predicate(true))), "no answer");

    const Date now = Date::fromMillis(1'797'066'000'000); // 2026-12-12T09:00:00Z
    EXPECT_EQ(sentTimeText("2026-12-12T08:05:00Z", now, "UTC"), "8:05 AM");
    EXPECT_EQ(sentTimeText("2026-03-04T08:05:00.000Z", now, "UTC"), "Mar 4");
    // The day is this computer's: in Tokyo it is already the 12th's evening.
    EXPECT_EQ(sentTimeText("2026-12-11T23:30:00Z", now, "Asia/Tokyo"), "8:30 AM");
    EXPECT_EQ(sentTimeText("2026-12-11T23:30:00Z", now, "UTC"), "Dec 11");
    EXPECT_EQ(sentTimeText("2026-12-12T08:05:00+00:00", now, "UTC"), "2026-12-12T08:05:00+00:00");
}

Canonical::ClaimAnswer disclosed(std::string key, std::string value,
                                 Canonical::ClaimMode mode = Canonical::ClaimMode::disclose)
{
    Canonical::ClaimAnswer answer;
    answer.key = std::move(key);
    answer.mode = mode;
    answer.value = Canonical::ClaimValue::text(std::move(value));
    return answer;
}

// Request `id` about `document`, sent by this mark and answered by the
// asked mark with its own record of it.
void answeredWithTheirRecord(SentWorld& w, const std::string& id, const SignedDocument& document)
{
    const Bytes record = document.jsonData();
    w.sentAbout(id, {document.code});
    w.answer(id, {disclosed("document:" + document.code, std::string(record.begin(), record.end()),
                            Canonical::ClaimMode::predicate)});
}

IdentityModel* readyIdentity(const std::string& locator)
{
    // The identity key is in the world's key store: loading finds the mark.
    auto* identity = new IdentityModel;
    identity->load();
    EXPECT_EQ(identity->state().kind, IdentityModel::State::Kind::ready);
    EXPECT_EQ(identity->state().locator.toStdString(), locator);
    return identity;
}

QString headingOf(QWidget& view)
{
    auto* heading = view.findChild<KitText*>(QStringLiteral("yourAsksHeading"));
    return heading == nullptr ? QString() : heading->text();
}

RowButton* rowOf(QWidget& view, const std::string& id)
{
    auto* holder = view.findChild<QWidget*>(QString::fromStdString("sent_" + id));
    return holder == nullptr ? nullptr : holder->findChild<RowButton*>(QStringLiteral("sentRow"));
}

TEST(YourAsksView, ListsTheRequestsAndOpensOneAtATime)
{
    SentWorld w;
    w.sent("req_wait", "pending", w.theirs);
    w.sent("req_link", "pending", std::nullopt);
    w.sent("req_expired", "pending", w.theirs, "field:legal_name", -60);
    w.sent("req_answered", "answered", w.theirs, "field:legal_name", 86'400, Canonical::ClaimMode::disclose);
    w.sent("req_doc", "declined", w.theirs, "document:9aec2ec9588bbb27");
    // The answer as the fake keeps it, released to this mark's signed read.
    w.answer("req_answered", {disclosed("field:legal_name", "Ana Ruiz")});
    std::unique_ptr<IdentityModel> identity(readyIdentity(w.mine));
    int closed = 0;
    YourAsksView view(w.base(), identity.get(), std::nullopt, nullptr, [&] { ++closed; });
    view.resize(640, 1000);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.model() && view.model()->loaded() && !view.model()->busy(); }, 20000));
    QCoreApplication::processEvents();
    EXPECT_EQ(headingOf(view), "2 waiting.");
    EXPECT_EQ(rowOf(view, "req_expired")->findChild<StateChip*>(QStringLiteral("sentStatus"))->text(), "expired");
    EXPECT_TRUE(rowOf(view, "req_link")->findChild<KitText*>(QStringLiteral("sentLine"))->text().startsWith("a link \u00B7 "));
    EXPECT_EQ(rowOf(view, "req_doc")->findChild<KitText*>(QStringLiteral("rowWhat"))->text(), "Document 9aec 2ec9 588b bb27");
    EXPECT_EQ(rowOf(view, "req_wait")->findChild<KitText*>(QStringLiteral("rowWhat"))->text(), "Check req_wait");

    const auto details = [&](const std::string& id) {
        auto* holder = view.findChild<QWidget*>(QString::fromStdString("sent_" + id));
        return holder->findChild<QWidget*>(QStringLiteral("sentDetails"));
    };
    rowOf(view, "req_answered")->click();
    QCoreApplication::processEvents();
    ASSERT_NE(details("req_answered"), nullptr);
    auto* readout = details("req_answered")->findChild<Readout*>();
    ASSERT_NE(readout, nullptr);
    EXPECT_EQ(readout->valueText()->text(), "Ana Ruiz");
    test::grabBoth(view, QStringLiteral("your-asks"));

    // Opening another row closes the first; the waiting one says so.
    rowOf(view, "req_wait")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(details("req_answered"), nullptr);
    EXPECT_EQ(static_cast<KitText*>(details("req_wait"))->text(), "Waiting for their answer.");
    rowOf(view, "req_wait")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.openRow(), std::nullopt);
    rowOf(view, "req_doc")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(static_cast<KitText*>(details("req_doc"))->text(), "Nothing came back.");

    view.findChild<TinyButton*>(QStringLiteral("yourAsksClose"))->click();
    EXPECT_EQ(closed, 1);
}

// The texts the view shows.
QStringList visibleTexts(QWidget& view)
{
    QStringList texts;
    for (KitText* text : view.findChildren<KitText*>())
        if (text->isVisibleTo(&view)) texts << text->text();
    return texts;
}

// As the home window builds verdicts: only from an answer the asked mark
// signed, to a request this mark signed, about the document the row's
// request asked.
YourAsksSetup homeSetup(const std::string& me)
{
    YourAsksSetup setup;
    setup.verdictBuilder = [me](const YourAsksModel::Result& result, const std::string& code,
                                const std::optional<PaperDiff::Input>& page, const Requests::Sent::Reader& reader) {
        return velmora::DocumentCheck::sentRequestVerdict(reader.base, me, result, code, page, reader.http);
    };
    return setup;
}

// The list of requests sent as the home window opens it, once it has read
// the listing and its answers.
std::unique_ptr<YourAsksView> openedAsAtHome(SentWorld& w, IdentityModel* identity)
{
    auto view = std::make_unique<YourAsksView>(w.base(), identity, std::nullopt, nullptr, [] {}, homeSetup(w.mine));
    view->resize(640, 1000);
    view->show();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return view->model() && view->model()->loaded() && !view->model()->busy(); }, 20000));
    QCoreApplication::processEvents();
    return view;
}

// One request asks about two documents; the asked mark says no to the lease
// and sends its record of the parking space. Whichever order the answer
// holds them in, the row, titled with the request's first document, tells
// of that document.
TEST(YourAsksView, ARequestAboutTwoDocumentsReadsAsTheDocumentItAsked)
{
    SentWorld w;
    const SignedDocument lease = w.theirDocument("Lease of the flat");
    const SignedDocument parking = w.theirDocument("Parking space 14");
    const Bytes record = parking.jsonData();
    Canonical::ClaimAnswer no;
    no.key = "document:" + lease.code;
    no.value = Canonical::ClaimValue::predicate(false);
    const Canonical::ClaimAnswer parked =
        disclosed("document:" + parking.code, std::string(record.begin(), record.end()), Canonical::ClaimMode::predicate);
    struct Row {
        std::string id;
        std::vector<std::string> asked;
        std::vector<Canonical::ClaimAnswer> answers;
        QString title;
        QString chip;
    };
    const QString leaseTitle = QString::fromStdString("Document " + groupedDocumentCode(lease.code));
    const QString parkingTitle = QString::fromStdString("Document " + groupedDocumentCode(parking.code));
    const std::vector<Row> rows = {
        {"req_lease_no_first", {lease.code, parking.code}, {no, parked}, leaseTitle, "not signed"},
        {"req_lease_record_first", {lease.code, parking.code}, {parked, no}, leaseTitle, "not signed"},
        {"req_parking_no_first", {parking.code, lease.code}, {no, parked}, parkingTitle, "signed"},
        {"req_parking_record_first", {parking.code, lease.code}, {parked, no}, parkingTitle, "signed"},
    };
    for (const Row& row : rows) {
        w.sentAbout(row.id, row.asked);
        w.answer(row.id, row.answers);
    }
    std::unique_ptr<IdentityModel> identity(readyIdentity(w.mine));
    const std::unique_ptr<YourAsksView> opened = openedAsAtHome(w, identity.get());
    YourAsksView& view = *opened;
    ASSERT_TRUE(view.model() && view.model()->loaded());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        RowButton* shown = rowOf(view, row.id);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->findChild<KitText*>(QStringLiteral("rowWhat"))->text(), row.title);
        EXPECT_EQ(shown->findChild<StateChip*>(QStringLiteral("sentStatus"))->text(), row.chip);
    }
    // Opened, the lease's row tells of the lease: their no, not the parking
    // space's record.
    rowOf(view, "req_lease_record_first")->click();
    QCoreApplication::processEvents();
    const QStringList texts = visibleTexts(view);
    const QString saysNo = QString::fromStdString(groupedDocumentCode(w.theirs) + " says they did not sign it.");
    EXPECT_TRUE(texts.contains(saysNo)) << texts.join(" | ").toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("Signed."))) << texts.join(" | ").toStdString();
}

// Opened, a request shows only an answer to the request this mark signed.
// Asked about one document, the asked mark's own signed answer about
// another of its documents, with its genuine record of that one, is no
// verdict and no "Signed."; a detail the request never asked for is not
// shown as answered.
TEST(YourAsksView, OnlyAnAnswerToWhatWasAskedIsShown)
{
    SentWorld w;
    const SignedDocument askedAbout = w.theirDocument("Lease of flat 2");
    const SignedDocument older = w.theirDocument("Lease of flat 2, first draft");
    ASSERT_NE(askedAbout.code, older.code);
    const Bytes record = older.jsonData();
    w.sent("req_doc", "answered", w.theirs, "document:" + askedAbout.code);
    w.answer("req_doc", {disclosed("document:" + older.code, std::string(record.begin(), record.end()),
                                   Canonical::ClaimMode::predicate)});
    w.sent("req_name", "answered", w.theirs, "field:legal_name", 86'400, Canonical::ClaimMode::disclose);
    w.answer("req_name", {disclosed("field:address", "1 Elm St")});

    std::unique_ptr<IdentityModel> identity(readyIdentity(w.mine));
    const std::unique_ptr<YourAsksView> opened = openedAsAtHome(w, identity.get());
    YourAsksView& view = *opened;
    ASSERT_TRUE(view.model() && view.model()->loaded());
    ASSERT_EQ(view.model()->results().size(), 2u);

    const auto chip = [&](const std::string& id) {
        return rowOf(view, id)->findChild<StateChip*>(QStringLiteral("sentStatus"))->text();
    };
    const auto shownTexts = [&] { return visibleTexts(view); };
    const QString notAsked =
        QStringLiteral("This answer does not match the questions your request asked, so none of it is shown.");
    EXPECT_EQ(chip("req_doc"), "answered");
    EXPECT_EQ(view.model()->verdicts().count("req_doc"), 0u);
    rowOf(view, "req_doc")->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(shownTexts().contains(QStringLiteral("Signed."))) << shownTexts().join(" | ").toStdString();
    EXPECT_TRUE(shownTexts().contains(notAsked)) << shownTexts().join(" | ").toStdString();
    test::grabBoth(view, QStringLiteral("your-asks-not-what-was-asked"));

    rowOf(view, "req_name")->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(shownTexts().contains(QStringLiteral("1 Elm St"))) << shownTexts().join(" | ").toStdString();
    EXPECT_TRUE(shownTexts().contains(notAsked));
}

TEST(YourAsksView, NoMarkNoModelAndAFailureOffersTryAgain)
{
    SentWorld w;
    {
        auto* identity = new IdentityModel;
        std::unique_ptr<IdentityModel> owned(identity);
        YourAsksView view(w.base(), identity, std::nullopt, nullptr, [] {});
        view.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(headingOf(view), "There is no mark on this phone.");
        EXPECT_EQ(view.model(), nullptr);
        EXPECT_TRUE(w.world.gate->requests().empty());
    }
    std::unique_ptr<IdentityModel> identity(readyIdentity(w.mine));
    w.fake.script("GET", "/api/marks/" + w.mine + "/requests",
                  {testing::FakeDirectory::Reply::json(500, json::object()),
                   testing::FakeDirectory::Reply::json(200, {{"requests", json::array()}})});
    YourAsksView view(w.base(), identity.get(), std::nullopt, nullptr, [] {});
    view.resize(640, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.model() && view.model()->error(); }, 20000));
    QCoreApplication::processEvents();
    EXPECT_EQ(headingOf(view), "Couldn't open your requests.");
    EXPECT_EQ(view.findChild<Why*>(QStringLiteral("yourAsksError"))->text(), "the directory said 500");
    test::grabBoth(view, QStringLiteral("your-asks-failed"));
    view.findChild<TinyButton*>(QStringLiteral("yourAsksTryAgain"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.model()->error(); }, 20000));
    QCoreApplication::processEvents();
    EXPECT_EQ(headingOf(view), "You haven't sent any requests yet.");
}

// A request about a document, answered with the asked mark's record of it;
// reading the answer or checking it fails once, in each way a read can
// fail, and then the directory answers. The answer came: the open row says
// so, never "Nothing came back.", and its "Try again" reads the answer again
// and gives the verdict.
TEST(YourAsksView, AnAnswerThatCameIsReadAgainAndNeverToldAsNothing)
{
    enum class Read { result, deviceList };
    for (const Read read : {Read::result, Read::deviceList}) {
        for (const testing::FailedRead& failure : testing::failedReads(read == Read::result ? "status" : "chain")) {
            // A directory that does not answer at all is given up on by the
            // shared session only after a minute: the other rows say enough.
            if (failure.what == "no answer") continue;
            SCOPED_TRACE((read == Read::result ? "the answer: " : "the device list: ") + failure.what);
            SentWorld w;
            answeredWithTheirRecord(w, "req_doc", w.theirDocument("Lease of the flat"));
            w.fake.scriptOnce("GET",
                              read == Read::result ? "/api/requests/req_doc/result"
                                                   : "/api/marks/" + w.theirs + "/roster",
                              {failure.reply});
            std::unique_ptr<IdentityModel> identity(readyIdentity(w.mine));
            const std::unique_ptr<YourAsksView> opened = openedAsAtHome(w, identity.get());
            YourAsksView& view = *opened;
            ASSERT_TRUE(view.model() && view.model()->loaded());
            EXPECT_EQ(view.model()->verdicts().count("req_doc"), 0u);
            rowOf(view, "req_doc")->click();
            QCoreApplication::processEvents();
            const QStringList texts = visibleTexts(view);
            EXPECT_FALSE(texts.contains(QStringLiteral("Nothing came back."))) << texts.join(" | ").toStdString();
            auto* why = view.findChild<Why*>(QStringLiteral("sentUncheckedWhy"));
            ASSERT_NE(why, nullptr) << texts.join(" | ").toStdString();
            EXPECT_TRUE(why->text().startsWith(
                QStringLiteral("Their answer came. It could not be checked yet, so it is not shown. ")))
                << why->text().toStdString();
            EXPECT_FALSE(why->text().contains(QStringLiteral("sent"))) << why->text().toStdString();
            if (read == Read::deviceList && failure.what == "500 with its error")
                test::grabBoth(view, QStringLiteral("your-asks-answer-not-checked-yet"));

            const std::size_t readsBefore = w.resultReads();
            auto* again = view.findChild<TinyButton*>(QStringLiteral("sentTryAgain"));
            ASSERT_NE(again, nullptr);
            again->click();
            ASSERT_TRUE(QTest::qWaitFor([&] { return view.model()->verdicts().count("req_doc") == 1; }, 20000));
            QCoreApplication::processEvents();
            EXPECT_EQ(w.resultReads(), readsBefore + 1);
            EXPECT_EQ(rowOf(view, "req_doc")->findChild<StateChip*>(QStringLiteral("sentStatus"))->text(), "signed");
            EXPECT_EQ(view.findChild<Why*>(QStringLiteral("sentUncheckedWhy")), nullptr);
        }
    }
}

// The verdict on a row reads the asked mark's devices through the list's own
// session: when the list goes, a read waiting on a directory that does not
// answer ends with it, as the row's other reads do.
TEST(YourAsksModel, AVerdictsReadsEndWithTheList)
{
    SentWorld w;
    answeredWithTheirRecord(w, "req_doc", w.theirDocument("Lease of the flat"));
    // The answer's standing reads the device list as the directory keeps
    // it; the verdict's read of it is taken and never answered.
    const std::string roster = "/api/marks/" + w.theirs + "/roster";
    HTTPRequest first;
    first.url = *Url::parse(w.fake.baseText() + roster);
    const HTTPResponse kept = VelmoraHTTP::session().send(first);
    ASSERT_EQ(kept.status, 200);
    const std::string body(kept.body.begin(), kept.body.end());
    std::atomic<int> reads{0};
    w.fake.on("GET", roster, [&reads, body](const auto&, const auto&, auto&) {
        if (++reads == 1) return testing::FakeDirectory::Reply::text(200, body, "application/json");
        return testing::FakeDirectory::Reply::silent();
    });
    auto model = std::make_unique<YourAsksModel>(w.base(), QString::fromStdString(w.mine), nullptr,
                                                 homeSetup(w.mine).verdictBuilder);
    model->load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reads.load() >= 2; }, 20000)) << "the verdict read nothing";
    model.reset();
    // Twenty seconds stand for "at once" on a busy machine: a third of the
    // time after which the read would give up by itself.
    EXPECT_TRUE(velmora::app::workPool()->waitForDone(20000)) << "a read went on without its list";
    velmora::app::workPool()->waitForDone();
}

} } // namespace
} // namespace velmora::app
