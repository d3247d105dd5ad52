/*
 * Sets up two registered marks that can exchange requests through a fake directory, plus helpers
 * to send an ask, build vault items, fake an unlock and look at what was posted. The constructor
 * scripts the confirmations, installs the directory's routes, registers both keys and only then
 * opens the model, which needs the finished locator. One mark signs with the shared IdentityKey,
 * the other with the in-memory key in asker. Tests read results from the model, from the
 * directory's request log or from the unlock counters.
 */
#pragma once

// This Mac's mark and an asker's mark over one fake directory, the shared
// requests model, and a signed document of this mark, for the inbox and
// request-list tests.

#include "Velmora/Details/ItemsModel.h"
#include "Velmora/Requests/RequestsModel.h"
#include "Velmora/Style/Palette.h"
#include "Velmora/Style/tests/ScreenCheck.h"
#include "VelmoraVault/Asks/Asking.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Documents/DocumentDraft.h"
#include "VelmoraVault/Documents/SignedDocument.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Roster/SessionKey.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Vault/VaultItem.h"
#include "tests/support/chain/TestKey.h"
#include "tests/support/directory/FakeDirectory.h"
#include "tests/support/directory/FakeMarks.h"
#include "tests/support/directory/FakeRequests.h"
#include "tests/support/identity/IdentityWorld.h"

#include <QDir>
#include <QFuture>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmora::app::test {

using nlohmann::json;

struct RequestsWorld {
    RequestsWorld()
    {
        // Answers are scripted as a list, so a test with many confirmations loads its own: the
        // inbox race asks for rounds * 4 + 8, which is 808 for 200 rounds.
        world.gate->script(std::vector<PresenceAnswer>(60, PresenceAnswer::allow));
        testing::FakeMarks::install(fake, SystemClock::shared());
        testing::installRequests(fake, SystemClock::shared());
        IdentityKey::create(PresencePolicy::userPresence);
        mine = testing::FakeMarks::registerKey(fake, IdentityKey::load().publicKeyDER(), SystemClock::shared().now());
        theirs = testing::FakeMarks::registerKey(fake, asker.publicSPKI(), SystemClock::shared().now());
        model = std::make_unique<RequestsModel>(base(), QString::fromStdString(mine));
    }
    // The model goes first, while the directory and the identity world it works with still stand.
    ~RequestsWorld() { model.reset(); }

    Url base() const { return *Url::parse(fake.baseText() + "/"); }

    // A signed ask from the asker to this mark; the directory's id for it.
    std::string send(const std::string& requester, const std::vector<std::pair<std::string, Canonical::ClaimMode>>& claims)
    {
        Asking::Draft draft;
        draft.requesterLocator = theirs;
        draft.subjectLocator = mine;
        draft.requester = requester;
        draft.purpose = "Check the lease";
        for (const auto& [key, mode] : claims) {
            Canonical::ClaimRequest claim;
            claim.key = key;
            claim.mode = mode;
            draft.claims.push_back(claim);
        }
        // Taken once and used for both the signed statement and the JSON body; a second reading of
        // the clock could differ and leave the signature over another time.
        const std::string at = timeString(SystemClock::shared().now());
        const Bytes signature = asker.sessionSign(draft.statement(at), "", {});
        HTTPRequest request;
        request.method = "POST";
        request.url = *Url::parse(fake.baseText() + "/api/requests");
        request.setHeader("content-type", "application/json");
        const std::string body = draft.json(at, signature).dump();
        request.body.assign(body.begin(), body.end());
        const HTTPResponse response = VelmoraHTTP::session().send(request);
        // Gives an empty string when the reply is an object without an id, as an error reply may
        // be; a body that is not JSON throws.
        return json::parse(response.body.begin(), response.body.end()).value("id", "");
    }

    // A document this mark signed, kept as a detail item.
    SignedDocument signedDocument(const std::string& title = "Lease of the flat") const
    {
        // One generated key serves every call in the test program, whichever world makes it, and
        // it is separate from the IdentityKey behind mine.
        static const velmora::test::TestKey key = velmora::test::TestKey::generate();
        // The title is part of the bytes, so documents with different titles also differ in
        // content; the default gives "%PDF Lease of the flat".
        const std::string text = "%PDF " + title;
        const DocumentDraft draft =
            DocumentDraft::make(Bytes(text.begin(), text.end()), {title}, std::nullopt);
        return SignedDocument::sign(draft, mine, "5a1f0c2e-3b4d-4e5f-8a9b-0c1d2e3f4a5b", "biometry_current_set",
                                    "2026-03-05T22:07:09.250Z", [](const Bytes& statement) { return key.signDER(statement); });
    }

    static std::vector<VaultItem> itemsWith(const SignedDocument& document)
    {
        const Date now = SystemClock::shared().now();
        const Field name{Uuid::random(), "legal_name", "Legal name", FieldValue::text("Ana Ruiz"),
                         Provenance{Provenance::SelfEntered{}}, false};
        // Ids are random on each call, so two calls with the same document give items that do not
        // share an id.
        return {VaultItem::make(Uuid::random(), ItemKind::secureNote, std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt, {name}, std::nullopt, std::nullopt, now, now),
                document.vaultItem(Uuid::random(), Date{1'772'748'429})};
    }

    // An unlock that opens the vault with these items, counting its calls.
    std::function<QFuture<void>(const std::shared_ptr<AuthContext>&)> unlockWith(ItemsModel& vault,
                                                                                  std::vector<VaultItem> items)
    {
        // Holds the world and the vault by reference, so both must outlive the function; the items
        // are copied, so it can be called again with the same contents.
        return [this, &vault, items](const std::shared_ptr<AuthContext>& context) {
            ++unlocks;
            // A null context is noted as an empty string, which keeps one reason for each counted
            // unlock.
            unlockReasons.push_back(context ? context->localizedReason() : std::string());
            // The items go in before the unlocked flag, so whatever reacts to the unlock finds
            // them there.
            vault.setItems(items);
            vault.setUnlocked(true);
            return QFuture<void>(QtFuture::makeReadyFuture());
        };
    }

    // Paths come in the order of the directory's log. send() posts as well, so clear the log after
    // it when only the model's own posts matter.
    std::vector<std::string> posted() const
    {
        std::vector<std::string> paths;
        for (const auto& request : fake.requests())
            if (request.method == "POST") paths.push_back(request.path);
        return paths;
    }

    // Returns the first POST whose path matches exactly, so a later one to the same path is not
    // seen; with no match the result is a JSON null.
    json postedBody(const std::string& path) const
    {
        for (const auto& request : fake.requests())
            if (request.method == "POST" && request.path == path) return request.json();
        return nullptr;
    }

    template <typename T>
    static void wait(const QFuture<T>& future)
    {
        // Runs the event loop for up to 20 seconds; running out fails the test but lets it go on.
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 20000));
    }

    velmora::test::IdentityWorld world;
    testing::FakeDirectory fake;
    // Generated before the constructor's body runs, which registers its public half to get theirs.
    SoftwareSessionKey asker = SoftwareSessionKey::generate();
    std::string mine;
    std::string theirs;
    std::unique_ptr<RequestsModel> model;
    int unlocks = 0;
    std::vector<std::string> unlockReasons;
};

using gallery::grabBoth;

} // namespace velmora::app::test
