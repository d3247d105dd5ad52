/*
 * Drives the consent sheet through its real buttons and checks what is shown, what is sent and
 * when the sheet closes. ConsentWorld supplies a fake directory holding this mark, and a
 * RequestsModel that reads its inbox from there; the sheet takes an ask from that inbox, and a
 * click travels through the model back to the directory. The tests of deadlines, payments, layout
 * and documents skip the directory and parse an ask straight from JSON. Widgets are found by
 * object name and looked up again after a change, because the view may replace them.
 */
#include "Velmora/Requests/ConsentView.h"

#include "Velmora/Requests/ReportSheet.h"
#include "Velmora/Requests/tests/GrabBoth.h"
#include "Velmora/Requests/RequestsModel.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/Palette.h"
#include <nlohmann/json.hpp>
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Platform/KeyStore.h"
#include "VelmoraVault/Platform/PresenceGate.h"
#include "VelmoraVault/Vault/VaultItem.h"
#include "VelmoraVault/Documents/DocumentDraft.h"
#include "VelmoraVault/Documents/SignedDocument.h"
#include "tests/support/chain/TestKey.h"
#include "tests/support/directory/FakeDirectory.h"
#include "tests/support/directory/FakeMarks.h"
#include "tests/support/directory/FakeRequests.h"
#include "tests/support/identity/IdentityWorld.h"

#include <QDialog>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

using nlohmann::json;

// A clock that stands still until it is told to move. It announces nothing when set, so a view has
// to look at it again by itself to notice a deadline. The view is given a pointer, so the clock
// must outlive it.
class SetClock final : public Clock {
public:
    explicit SetClock(Date now) : m_now(now) {}
    Date now() const override { return m_now; }
    void set(Date now) { m_now = now; }

private:
    Date m_now;
};

// This mark registered with the fake directory, and its requests model.
struct ConsentWorld {
    ConsentWorld()
    {
        // Presence checks are answered from a script prepared in advance, so no person is needed
        // while the tests run.
        gate->script(std::vector<PresenceAnswer>(40, PresenceAnswer::allow));
        // Store and gate are put in place before the identity key is made, since
        // IdentityKey::create is handed a policy and nothing else.
        KeyStore::setShared(store);
        PresenceGate::setShared(gate);
        testing::FakeMarks::install(fake, SystemClock::shared());
        testing::installRequests(fake, SystemClock::shared());
        IdentityKey::create(PresencePolicy::userPresence);
        // Registration goes to the fake directory, so its handlers must be installed first. The
        // returned mark number is needed by the model on the next line and as the subject of each
        // ask.
        mine = testing::FakeMarks::registerKey(fake, IdentityKey::load().publicKeyDER(), SystemClock::shared().now());
        model = std::make_unique<RequestsModel>(*Url::parse(fake.baseText() + "/"), QString::fromStdString(mine));
    }
    // The model is released before the directory and the key store it works with, whatever order
    // the members are declared in.
    ~ConsentWorld() { model.reset(); }

    json ask(const std::string& id, json claims) const
    {
        return {{"id", id},
                {"requester", "Bay Clinic"},
                {"requester_locator", "0123456789abcdef"},
                {"subject_locator", mine},
                {"purpose", "Registration"},
                {"claims", std::move(claims)},
                {"created_at", "2026-12-12T09:00:00.000Z"},
                {"expires_at", "2026-12-13T09:00:00.000Z"},
                {"status", "pending"}};
    }

    RequestsModel::Ask loaded(const std::string& id)
    {
        const QFuture<void> read = model->loadInbox();
        // Waiting this way keeps the event loop running, which a blocking wait on the future would
        // not do. It gives up after twenty seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return read.isFinished(); }, 20000));
        for (const auto& ask : model->inbox())
            if (ask.id == id) return ask;
        // ADD_FAILURE is used because FAIL returns without a value and cannot stand in a function
        // that returns one. The caller then goes on with an empty ask in a test already marked as
        // failed.
        ADD_FAILURE() << "no ask " << id;
        return {};
    }

    // Compares the end of the path, so "/reports" matches whatever comes before it. The length is
    // checked first: a path shorter than the ending would make the unsigned subtraction wrap round
    // to a huge position, and compare would throw.
    bool posted(const std::string& pathEnd) const
    {
        for (const auto& request : fake.requests())
            if (request.method == "POST" && request.path.size() >= pathEnd.size()
                && request.path.compare(request.path.size() - pathEnd.size(), pathEnd.size(), pathEnd) == 0)
                return true;
        return false;
    }

    test::IdentityWorld world;
    // The gate is declared before the store because members are initialised in this order and the
    // store is built from the gate.
    std::shared_ptr<ScriptedPresenceGate> gate = std::make_shared<ScriptedPresenceGate>();
    std::shared_ptr<MemoryKeyStore> store = std::make_shared<MemoryKeyStore>(gate);
    testing::FakeDirectory fake;
    std::string mine;
    std::unique_ptr<RequestsModel> model;
};

// A vault with one self-entered name. Its field key, legal_name, is what the claim
// "field:legal_name" asks for; without it the sheet would have no name to send.
std::vector<VaultItem> nameItems()
{
    const Date now = SystemClock::shared().now();
    const Field name{Uuid::random(), "legal_name", "Legal name", FieldValue::text("Ana Ruiz"),
                     Provenance{Provenance::SelfEntered{}}, false};
    return {VaultItem::make(Uuid::random(), ItemKind::secureNote, std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt, {name}, std::nullopt, std::nullopt, now, now)};
}

void grab(QWidget& view, const QString& name) { gallery::grabBoth(view, QStringLiteral("consent-") + name); }

// Gives null when there is no such button, which the tests use to check that a choice is not
// offered. Hidden buttons are found too, so null means more than invisible.
GoButton* go(QWidget& view, const char* name) { return view.findChild<GoButton*>(QLatin1String(name)); }

TEST(ConsentView, SendDeclineAndReportEachCloseTheSheet)
{
    ConsentWorld w;
    const json nameClaim = json::array({{{"key", "field:legal_name"}, {"mode", "disclose"}}});
    testing::putFakeAsk(w.fake, w.ask("req_send", nameClaim));
    testing::putFakeAsk(w.fake, w.ask("req_decline", nameClaim));
    testing::putFakeAsk(w.fake, w.ask("req_report", nameClaim));

    // Counts on through the four parts below, so each waits for one more than the part before. The
    // callback refers to this variable, which is why it is declared outside their scopes.
    int closed = 0;
    {
        ConsentView view(*w.model, w.loaded("req_send"), nameItems(), [&] { ++closed; });
        view.resize(600, 900);
        view.show();
        grab(view, QStringLiteral("ordinary"));
        GoButton* send = go(view, "sendAnswers");
        ASSERT_NE(send, nullptr);
        EXPECT_EQ(send->titleText()->text(), "Send answers, including 1 detail");
        send->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return closed == 1; }, 20000));
        // The outcome is optional and must be present before its text is read in the next check.
        ASSERT_TRUE(w.model->lastOutcome());
        EXPECT_TRUE(w.model->lastOutcome()->startsWith(QStringLiteral("Answered"))) << w.model->lastOutcome()->toStdString();
    }
    {
        ConsentView view(*w.model, w.loaded("req_decline"), nameItems(), [&] { ++closed; });
        go(view, "declineAsk")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return closed == 2; }, 20000));
    }
    {
        ConsentView view(*w.model, w.loaded("req_report"), nameItems(), [&] { ++closed; });
        view.show();
        // The log is emptied after the ask has been loaded and the sheet opened, so what posted()
        // finds further down comes from reporting.
        w.fake.clearLog();
        view.findChild<TinyButton*>("reportMark")->click();
        ASSERT_NE(view.reportDialog(), nullptr);
        // Closing may delete the dialog. A QPointer turns null by itself in that case, so the
        // later check accepts a deleted dialog as well as a hidden one.
        QPointer<QDialog> dialog = view.reportDialog();
        grab(*dialog, QStringLiteral("report"));
        dialog->findChild<ChoiceButton*>("reason_scam_ask")->click();
        EXPECT_EQ(dialog->findChild<ChoiceButton*>("reason_scam_ask")->titleText()->text(), "Tried to trick me");
        dialog->findChild<GoButton*>("reportGo")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return closed == 3; }, 20000));
        QCoreApplication::processEvents();
        EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());
        // One press of the report button leads to three posts: the report, the block on further
        // asks, and an answer to this ask so that it does not stay open.
        EXPECT_TRUE(w.posted("/reports"));
        EXPECT_TRUE(w.posted("/ask-blocks"));
        EXPECT_TRUE(w.posted("/api/requests/req_report/answer"));
    }
    {
        // "No, it wasn't me" declines the whole ask rather than answering no.
        testing::putFakeAsk(w.fake, w.ask("req_confirm", json::array({{{"key", "confirm:login"}, {"mode", "confirm"}}})));
        ConsentView view(*w.model, w.loaded("req_confirm"), {}, [&] { ++closed; });
        w.fake.clearLog();
        GoButton* no = go(view, "confirmSecond");
        ASSERT_NE(no, nullptr);
        EXPECT_EQ(no->titleText()->text(), "No, it wasn't me");
        no->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return closed == 4; }, 20000));
        EXPECT_EQ(w.model->lastOutcome(), QStringLiteral("Declined. Nothing was sent, and they learned nothing."));
        // Read from the directory's own copy, so it shows that the refusal arrived and not just
        // that the sheet says so. A missing status would compare as empty text and fail the check.
        EXPECT_EQ(testing::fakeAsk(w.fake, "req_confirm").value("status", ""), "declined");
    }
}

// Builds an ask from a confirmation and an ordinary email claim. The extra members are merged into
// the confirmation and win over those of the same name, so one helper serves both the sign-in with
// a deadline and the payment.
Requests::Ask confirmAsk(json extra)
{
    json claim = {{"key", "confirm:login"}, {"mode", "confirm"}};
    claim.update(extra);
    const json ask = {{"id", "req_c"},
                      {"requester", "Bay Clinic"},
                      {"subject_locator", "0123456789abcdef"},
                      {"purpose", "Sign in at the desk"},
                      {"claims", json::array({claim, {{"key", "field:email"}, {"mode", "disclose"}}})},
                      {"created_at", "2026-12-12T09:00:00.000Z"},
                      {"expires_at", "2026-12-13T09:00:00.000Z"},
                      {"status", "pending"}};
    return Requests::askFromJSON(ask);
}

TEST(ConsentView, AConfirmationTurnsToCloseWithinASecondOfItsDeadline)
{
    test::IdentityWorld world;
    RequestsModel model(*Url::parse("http://127.0.0.1:9/"), QStringLiteral("fedcba9876543210"));
    const Date deadline = Date::fromMillis(1772751840000); // 2026-03-05T23:04:00Z
    // Starts shortly before the deadline, so the sheet opens while an answer is still possible.
    // The clock is declared before the view and is therefore destroyed after it.
    SetClock clock(deadline.adding(-5));
    int closed = 0;
    ConsentView view(model, confirmAsk({{"expires_at", "2026-03-05T23:04:00.000Z"}}), {}, [&] { ++closed; },
                     {&clock, "America/Los_Angeles", "en_US", nullptr});
    view.resize(600, 900);
    view.show();
    // The deadline comes from the claim, not from the ask, which runs until December. 23:04 UTC is
    // 3:04 PM in Los Angeles, eight hours behind in early March.
    EXPECT_EQ(view.findChild<KitText*>("deadline")->text(), "Answer by 3:04 PM PST.");
    EXPECT_EQ(view.findChild<KitText*>("shownWords")->text(), "Sign in at the desk");
    EXPECT_EQ(view.findChild<QWidget*>("confirmCode"), nullptr);
    // With no code on the screen, none is named as one to compare.
    EXPECT_EQ(view.findChild<KitText*>("confirmNote")->text(), "Only say yes if you just started this on Bay Clinic.");
    EXPECT_EQ(go(view, "confirmYes")->titleText()->text(), "Yes, it was me");
    EXPECT_EQ(go(view, "confirmSecond")->titleText()->text(), "No, it wasn't me");
    grab(view, QStringLiteral("confirmation"));

    // Set to the deadline itself and not past it: reaching that moment already counts as too late.
    // Nobody tells the view, so the wait gives it time to look at the clock again.
    clock.set(deadline);
    ASSERT_TRUE(QTest::qWaitFor([&] { return go(view, "confirmYes") == nullptr; }, 2500));
    EXPECT_EQ(go(view, "confirmSecond")->titleText()->text(), "Close");
    EXPECT_TRUE(go(view, "confirmSecond")->isVisible());
    EXPECT_EQ(view.findChild<KitText*>("deadline")->text(), "This ran out of time. Nothing was sent.");
    grab(view, QStringLiteral("confirmation-expired"));
    go(view, "confirmSecond")->click();
    // One call, made by the click. Running out of time changes the buttons but does not close the
    // sheet, so the person can read what happened.
    EXPECT_EQ(closed, 1);
}

// An amount is given in the currency's smallest unit, and for an unknown currency there is no
// telling where the decimal point belongs. The sheet then shows the raw number and withholds the
// button that agrees to pay.
TEST(ConsentView, APaymentInAnUnknownCurrencyOffersOnlyDontPay)
{
    test::IdentityWorld world;
    RequestsModel model(*Url::parse("http://127.0.0.1:9/"), QStringLiteral("fedcba9876543210"));
    ConsentView view(model,
                     confirmAsk({{"amount", 1999}, {"currency", "zzz"}, {"payee", "shop_abcdefgh"}, {"code", "4812"}}),
                     {}, [] {}, {&SystemClock::shared(), "America/Los_Angeles", "en_US", nullptr});
    view.resize(600, 1100);
    view.show();
    EXPECT_EQ(view.findChild<KitText*>("payAmount")->text(), "an amount this phone cannot show");
    // 1999 is shown as it came, with no decimal point put in and the code zzz raised to capitals.
    EXPECT_EQ(view.findChild<Readout*>("plainAmount")->valueText()->text(), "1999 ZZZ, smallest unit");
    EXPECT_EQ(view.findChild<KitText*>("shownWords")->text(), "\u201CSign in at the desk\u201D");
    // The digits are spaced out in the accessible name, so that a screen reader reads them one by
    // one instead of as a single number.
    EXPECT_EQ(view.findChild<KitText*>("confirmCode")->accessibleName(), "Code 4 8 1 2");
    // This ask carries a code, so the note tells the person to compare it; the sign-in test has
    // none and its note leaves that out.
    EXPECT_EQ(view.findChild<KitText*>("confirmNote")->text(),
              "Only pay if you are paying Bay Clinic right now, this code matches its screen, and the amount above is "
              "the one you expect.");
    EXPECT_NE(view.findChild<KitText*>("paymentProblem"), nullptr);
    EXPECT_EQ(go(view, "confirmYes"), nullptr);
    EXPECT_EQ(go(view, "confirmSecond")->titleText()->text(), "Don't pay");
    grab(view, QStringLiteral("payment"));
}

TEST(ConsentView, SummaryChipsStackWhenTheirRowDoesNotFit)
{
    test::IdentityWorld world;
    RequestsModel model(*Url::parse("http://127.0.0.1:9/"), QStringLiteral("fedcba9876543210"));
    const json ask = {{"id", "req_s"},
                      {"requester", "Bay Clinic"},
                      {"subject_locator", "fedcba9876543210"},
                      {"purpose", "Registration"},
                      {"claims", json::array({{{"key", "field:legal_name"}, {"mode", "disclose"}},
                                              {{"key", "field:email"}, {"mode", "disclose"}}})},
                      {"created_at", "2026-12-12T09:00:00.000Z"},
                      {"expires_at", "2026-12-13T09:00:00.000Z"},
                      {"status", "pending"}};
    ConsentView view(model, Requests::askFromJSON(ask), nameItems(), [] {});
    view.resize(600, 900);
    view.show();
    QCoreApplication::processEvents();
    // Searched afresh at each use, so the checks after resizing do not hold pointers to chips the
    // view may have replaced.
    auto chips = [&] { return view.findChild<QWidget*>("summaryChips")->findChildren<StateChip*>(); };
    ASSERT_EQ(chips().size(), 3);
    // The first and last chip share a height, so at 600 wide they stand in one row. At 330 the
    // three heights must increase and the left edges line up.
    EXPECT_EQ(chips()[0]->y(), chips()[2]->y());
    EXPECT_LT(chips()[0]->x(), chips()[2]->x());

    view.resize(330, 900);
    QCoreApplication::processEvents();
    EXPECT_LT(chips()[0]->y(), chips()[1]->y());
    EXPECT_LT(chips()[1]->y(), chips()[2]->y());
    EXPECT_EQ(chips()[0]->x(), chips()[2]->x());
}

// The row must exist and contain a chip, since neither search result is checked before it is used.
QString chipOf(QWidget& view, const char* row)
{
    return view.findChild<QWidget*>(QLatin1String(row))->findChild<StateChip*>()->text();
}

TEST(ConsentView, ADocumentQuestionOffersYesNoAndNoAnswerAndTheNameApart)
{
    test::IdentityWorld world;
    const std::string mine = "fedcba9876543210";
    RequestsModel model(*Url::parse("http://127.0.0.1:9/"), QString::fromStdString(mine));
    // Static, so that the signing callback below can use the key without capturing it.
    static const test::TestKey key = test::TestKey::generate();
    const DocumentDraft draft = DocumentDraft::make(bytesOf("%PDF Lease of the flat"), {"Lease of the flat"}, std::nullopt);
    const SignedDocument record =
        SignedDocument::sign(draft, mine, "5a1f0c2e-3b4d-4e5f-8a9b-0c1d2e3f4a5b", "biometry_current_set",
                             "2026-03-05T22:07:09.250Z", [](const Bytes& statement) { return key.signDER(statement); });
    std::vector<VaultItem> items = nameItems();
    // The signed record goes into the vault next to the name. The claim further down is built from
    // the same record's code, which is how the sheet finds it.
    items.push_back(record.vaultItem(Uuid::random(), Date{1'772'748'429}));

    const json ask = {{"id", "req_d"},
                      {"requester", "Bay Clinic"},
                      {"subject_locator", mine},
                      {"purpose", "Your lease"},
                      {"claims", json::array({{{"key", "document:" + record.code}, {"mode", "predicate"}},
                                              {{"key", "field:legal_name"}, {"mode", "disclose"}}})},
                      {"created_at", "2026-12-12T09:00:00.000Z"},
                      {"expires_at", "2026-12-13T09:00:00.000Z"},
                      {"status", "pending"}};
    ConsentView view(model, Requests::askFromJSON(ask), items, [] {},
                     {&SystemClock::shared(), "America/Los_Angeles", "en_US", nullptr});
    view.resize(600, 1300);
    view.show();
    auto title = [&] { return go(view, "sendAnswers")->titleText()->text(); };
    auto press = [&](const char* name) {
        view.findChild<KitButton*>(QLatin1String(name))->click();
        QCoreApplication::processEvents();
    };

    // The document is answered with yes from the start because the vault holds the record, while
    // the name stays out until the person adds it. In the first test, where the name is asked for
    // alone, it is included at once.
    EXPECT_EQ(chipOf(view, "answerRow0"), "yes, with the record");
    EXPECT_EQ(chipOf(view, "answerRow1"), "not sent");
    EXPECT_EQ(title(), "Yes, send the signed record");
    // Starts false, so the check fails as well when no readout carries the label "signed". The
    // record's 22:07 UTC becomes 2:07 PM, eight hours earlier.
    bool signedShown = false;
    for (Readout* readout : view.findChildren<Readout*>())
        if (readout->labelText()->text() == "signed")
            signedShown = readout->valueText()->text() == "March 5, 2026, 2:07 PM Pacific";
    EXPECT_TRUE(signedShown);
    EXPECT_TRUE(view.findChild<ChoiceButton*>("documentYes")->selected());

    // The text is absent until asked for, and gone again after the second press. As findChild also
    // finds hidden widgets, null shows that it was taken out and not just hidden.
    EXPECT_EQ(view.findChild<QWidget*>("documentText"), nullptr);
    press("documentTextToggle");
    ASSERT_NE(view.findChild<KitText*>("documentText"), nullptr);
    EXPECT_EQ(view.findChild<TinyButton*>("documentTextToggle")->titleText()->text(), "Hide the text");
    grab(view, QStringLiteral("document"));
    press("documentTextToggle");
    EXPECT_EQ(view.findChild<QWidget*>("documentText"), nullptr);

    // The button's title follows the choice, so the person reads what will be sent before pressing
    // it. Answering no is sent as an answer; declining sends nothing about the document.
    press("documentNo");
    EXPECT_EQ(chipOf(view, "answerRow0"), "no");
    EXPECT_EQ(title(), "Send: I didn't sign it");
    press("documentDecline");
    EXPECT_EQ(chipOf(view, "answerRow0"), "not sent");
    EXPECT_EQ(view.findChild<KitText*>("documentNote")->text(), "Nothing about the document is sent.");
    EXPECT_EQ(title(), "Send answers");
    press("documentYes");
    EXPECT_EQ(title(), "Yes, send the signed record");
    press("sendName");
    EXPECT_EQ(chipOf(view, "answerRow1"), "shares the detail");
    // Two details, because the signed record counts as one and the name as the other.
    EXPECT_EQ(title(), "Send answers, including 2 details");
    // Answers keep the order of the claims, so the name, asked second, is at index 1.
    EXPECT_EQ(view.answers()[1].value, Canonical::ClaimValue::text("Ana Ruiz"));
}

} } // namespace
} // namespace velmora::app
