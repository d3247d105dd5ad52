/*
 * Drives a DocumentAnswerModel from ask to posted answer and checks what leaves the phone. A test
 * sends an ask, reads it back from the inbox, builds a model for its document code, calls send
 * with yes or no, and then looks at the body posted to the answer path. The unlock step has to be
 * set before send. Besides the posted claims, the tests look at what the model reports afterwards:
 * done, an error sentence, or an ask that needs the full screen.
 */
#include "Velmora/Requests/DocumentAnswerModel.h"

#include "RequestsWorld.h"
#include "VelmoraVault/Notices/NoticeStores.h"
#include "VelmoraVault/Requests/DocumentsIndex.h"

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

using test::json;
using test::RequestsWorld;
using Mode = Canonical::ClaimMode;

// Every claim gets the predicate mode, so the cases that use this differ only in their keys.
Requests::Ask askWith(std::vector<std::string> keys)
{
    Requests::Ask ask;
    for (auto& key : keys) {
        Requests::Claim claim;
        claim.key = std::move(key);
        claim.mode = "predicate";
        ask.claims.push_back(claim);
    }
    return ask;
}

// The ask must contain the question about this very code, and may hold nothing else but the legal
// name. Repeating the document key is fine; the name alone, another code, the code in capitals or
// an empty ask does not fit.
TEST(DocumentAnswerModel, FitsOnlyTheDocumentQuestionAndTheLegalName)
{
    const std::string code = "9aec2ec9588bbb27";
    const std::string key = "document:" + code;
    struct Case {
        std::vector<std::string> keys;
        bool fits;
    };
    const std::vector<Case> cases{
        {{key}, true},
        {{key, key}, true},
        {{"field:legal_name", key}, true},
        {{"field:legal_name"}, false},
        {{key, "field:date_of_birth"}, false},
        {{key, "document:0a1b2c3d4e5f6789"}, false},
        {{"document:9AEC2EC9588BBB27"}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        // The empty list is handled apart because calling back() on an empty vector is undefined.
        SCOPED_TRACE(c.keys.empty() ? std::string("no claims") : c.keys.back());
        EXPECT_EQ(DocumentAnswerModel::fitsSheet(askWith(c.keys), code), c.fits);
    }
}

struct AnswerWorld : RequestsWorld {
    // Loads the inbox afresh and returns a copy of the ask. A missing one is recorded as a failure
    // and an empty ask returned, since the ASSERT macros cannot be used in a function that returns
    // a value.
    Requests::Ask inboxAsk(const std::string& id)
    {
        wait(model->loadInbox());
        for (const auto& ask : model->inbox())
            if (ask.id == id) return ask;
        ADD_FAILURE() << "no ask " << id;
        return {};
    }

    // Passing no ask is allowed; the model then has to find it in the inbox during send.
    std::unique_ptr<DocumentAnswerModel> answering(const std::string& code, std::optional<Requests::Ask> ask)
    {
        auto made = std::make_unique<DocumentAnswerModel>(QString::fromStdString(code), QString::fromStdString(theirs),
                                                          *model, vault, base(), std::move(ask));
        made->setUnlock(unlockWith(vault, items));
        return made;
    }

    // A body without claims gives a null value of size 0, so the size checks fail before any
    // element is read.
    json answerClaims(const std::string& id) { return postedBody("/api/requests/" + id + "/answer").value("claims", json()); }

    // Must stay above items, which is built from it: members are initialized in the order of
    // declaration.
    SignedDocument document = signedDocument();
    std::vector<VaultItem> items = itemsWith(document);
    ItemsModel vault;
};

TEST(DocumentAnswerModel, YesSendsTheRecordAndDeclinesTheNameUnlessChosen)
{
    AnswerWorld w;
    const std::string id = w.send("Bay Clinic", {{"document:" + w.document.code, Mode::predicate},
                                                 {"field:legal_name", Mode::disclose}});
    auto model = w.answering(w.document.code, w.inboxAsk(id));
    EXPECT_TRUE(model->asksForName());
    // Drops the traffic from setting up, so that the log starts with the answer itself.
    w.fake.clearLog();
    RequestsWorld::wait(model->send(true));

    EXPECT_EQ(model->done(), true);
    EXPECT_EQ(model->error(), std::nullopt);
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(w.model->session(), nullptr);
    // Comparing the whole list also proves that the details were opened just once, with the reason
    // that belongs to a yes.
    EXPECT_EQ(w.unlockReasons, std::vector<std::string>{"Say you signed this document"});
    const json claims = w.answerClaims(id);
    ASSERT_EQ(claims.size(), 2u);
    EXPECT_EQ(claims[0]["key"], "document:" + w.document.code);
    EXPECT_EQ(claims[0]["status"], "answered");
    // A yes carries the record as a string, not a bare true; a no, in the next test, carries a
    // plain false.
    EXPECT_TRUE(claims[0]["value"].is_string()) << claims[0].dump();
    EXPECT_EQ(claims[1]["key"], "field:legal_name");
    EXPECT_EQ(claims[1]["status"], "declined");
    EXPECT_TRUE(claims[1]["value"].is_null());
    // The asker is known now, and the signed document is in the index.
    EXPECT_TRUE(KnownMarks().isKnown(w.theirs));
    EXPECT_EQ(Requests::DocumentsIndex::title(w.document.code), "Lease of the flat");

    // With the name chosen, a yes sends it.
    const std::string second = w.send("Bay Clinic", {{"document:" + w.document.code, Mode::predicate},
                                                     {"field:legal_name", Mode::disclose}});
    auto withName = w.answering(w.document.code, w.inboxAsk(second));
    withName->setSendName(true);
    RequestsWorld::wait(withName->send(true));
    EXPECT_EQ(w.answerClaims(second)[1]["value"], "Ana Ruiz");
}

TEST(DocumentAnswerModel, NoSendsTheNegativeAnswerAndNeverTheName)
{
    AnswerWorld w;
    const std::string id = w.send("Bay Clinic", {{"document:" + w.document.code, Mode::predicate},
                                                 {"field:legal_name", Mode::disclose}});
    auto model = w.answering(w.document.code, w.inboxAsk(id));
    // The name is chosen on purpose here: a no must still decline it.
    model->setSendName(true);
    RequestsWorld::wait(model->send(false));
    EXPECT_EQ(model->done(), false);
    // No still opens the details: the candidate answers come from them.
    EXPECT_EQ(w.unlockReasons, std::vector<std::string>{"Say you did not sign this document"});
    const json claims = w.answerClaims(id);
    ASSERT_EQ(claims.size(), 2u);
    EXPECT_EQ(claims[0]["status"], "answered");
    EXPECT_EQ(claims[0]["value"], false);
    EXPECT_EQ(claims[0]["tier"], "self_asserted");
    EXPECT_EQ(claims[1]["status"], "declined");
}

TEST(DocumentAnswerModel, EachRefusalLeavesASentenceAndSendsNothing)
{
    AnswerWorld w;
    const std::string code = w.document.code;

    // An ask that also asks for a date of birth goes to the full screen.
    const std::string wider =
        w.send("Bay Clinic", {{"document:" + code, Mode::predicate}, {"field:date_of_birth", Mode::disclose}});
    auto handedOver = w.answering(code, w.inboxAsk(wider));
    // The loop at the end covers every post from here on, so clearing the log again further down
    // would hide answers from it.
    w.fake.clearLog();
    RequestsWorld::wait(handedOver->send(true));
    ASSERT_TRUE(handedOver->needsFullScreen());
    EXPECT_EQ(handedOver->needsFullScreen()->id, wider);
    EXPECT_EQ(handedOver->error(), std::nullopt);
    // The hand-over is decided before unlocking, so nobody is asked to confirm for an answer this
    // sheet cannot give.
    EXPECT_EQ(w.unlocks, 0);

    // A yes without this mark's own record of the code.
    const std::string other = "0a1b2c3d4e5f6789";
    // The trailing underscore is needed because unsigned is a keyword.
    const std::string unsigned_ = w.send("Bay Clinic", {{"document:" + other, Mode::predicate}});
    auto noRecord = w.answering(other, w.inboxAsk(unsigned_));
    RequestsWorld::wait(noRecord->send(true));
    EXPECT_EQ(noRecord->error(), "This phone has no record of signing that document.");
    EXPECT_EQ(noRecord->done(), std::nullopt);

    // The details stay locked.
    const std::string lockedAsk = w.send("Bay Clinic", {{"document:" + code, Mode::predicate}});
    ItemsModel locked;
    DocumentAnswerModel stayLocked(QString::fromStdString(code), QString::fromStdString(w.theirs), *w.model, locked,
                                   w.base(), w.inboxAsk(lockedAsk));
    // This unlock finishes without error but opens nothing, so send has to notice that the details
    // are still locked and not rely on the future having finished.
    stayLocked.setUnlock([](const std::shared_ptr<AuthContext>&) { return QFuture<void>(QtFuture::makeReadyFuture()); });
    RequestsWorld::wait(stayLocked.send(false));
    EXPECT_EQ(stayLocked.error(), "My details stayed locked, so nothing was sent.");
    // When the vault has an error of its own, that sentence replaces the general one. The same
    // model is sent again, so a refusal does not block another try.
    locked.setError(QStringLiteral("Confirmation was declined, so your details stayed locked."));
    RequestsWorld::wait(stayLocked.send(false));
    EXPECT_EQ(stayLocked.error(), "Confirmation was declined, so your details stayed locked.");

    // Without an ask and with none waiting from that asker for that code.
    auto gone = w.answering("ffffffffffffffff", std::nullopt);
    RequestsWorld::wait(gone->send(true));
    EXPECT_EQ(gone->error(), "This request is no longer waiting.");
    // Giving up early must also clear the busy state.
    EXPECT_FALSE(gone->busy());

    for (const std::string& path : w.posted()) EXPECT_EQ(path.find("/answer"), std::string::npos) << path;
}

TEST(DocumentAnswerModel, WithoutAnAskTheInboxIsReadAndTheAskFoundIsAnswered)
{
    AnswerWorld w;
    const std::string id = w.send("Bay Clinic", {{"document:" + w.document.code, Mode::predicate}});
    auto model = w.answering(w.document.code, std::nullopt);
    // Until the ask is known the model says that the name is asked for. Once send has found this
    // one, which has no name claim, that turns false.
    EXPECT_TRUE(model->asksForName());
    RequestsWorld::wait(model->send(true));
    ASSERT_TRUE(model->ask());
    EXPECT_EQ(model->ask()->id, id);
    EXPECT_EQ(model->done(), true);
    EXPECT_FALSE(model->asksForName());
}

} } // namespace
} // namespace velmora::app
