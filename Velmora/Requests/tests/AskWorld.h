#pragma once

// This Mac's mark and another mark ("Bay Clinic", a software key that can
// answer) registered with one fake directory that also resolves mark
// numbers, and a recording address opener for the request screens.

#include "Velmora/Requests/AskView.h"
#include "VelmoraVault/Requests/tests/RequestsHarness.h"
#include "tests/support/directory/FakeResolve.h"

#include <QUrl>

#include <vector>

namespace velmora::app::asktest {

struct AskWorld {
    AskWorld()
    {
        testing::FakeMarks::install(fake, SystemClock::shared());
        testing::installRequests(fake, SystemClock::shared());
        testing::FakeResolve::install(fake);
        IdentityKey::create(PresencePolicy::userPresence);
        mine = registerKey(IdentityKey::load().publicKeyDER(), "");
        theirs = registerKey(subjectKey.publicSPKI(), "Bay Clinic");
        fake.clearLog();
    }

    Url base() const { return *Url::parse(fake.baseText() + "/"); }

    std::string registerKey(const Bytes& key, const std::string& label)
    {
        nlohmann::json body{{"public_key", base64URLString(key)}};
        if (!label.empty()) body["label"] = label;
        velmora::test::postJSON(fake, "/api/marks", body);
        return MarkLocator::of(key);
    }

    // Every path the directory was asked for that starts with `prefix`.
    std::vector<std::string> paths(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const auto& request : fake.requests())
            if (request.path.rfind(prefix, 0) == 0) found.push_back(request.path);
        return found;
    }

    void allow(int times)
    {
        world.gate->script(std::vector<PresenceAnswer>(static_cast<std::size_t>(times), PresenceAnswer::allow));
    }

    // Addresses opened, recorded; times in German in UTC so that they can be
    // written out exactly.
    AskSetup setup()
    {
        AskSetup s;
        s.openURL = [this](const QUrl& url, std::function<void()> unopened) {
            opened.push_back(url);
            if (nothingOpens && unopened) unopened();
        };
        s.locale = "de_DE";
        s.zone = "UTC";
        return s;
    }

    velmora::test::IdentityWorld world;
    testing::FakeDirectory fake;
    SoftwareSessionKey subjectKey = SoftwareSessionKey::generate();
    std::string mine;
    std::string theirs;
    std::vector<QUrl> opened;
    // Nothing on this computer opens an address.
    bool nothingOpens = false;
};

// One answer as the directory relays it.
inline Requests::Outgoing::Answer answer(std::string key, std::string status, Requests::Outgoing::Value value,
                                         std::string tier = "self_asserted", std::string mode = "predicate")
{
    Requests::Outgoing::Answer a;
    a.key = std::move(key);
    a.mode = std::move(mode);
    a.tier = std::move(tier);
    a.status = std::move(status);
    a.value = std::move(value);
    return a;
}

// A mark number as people type it: capitals, a hyphen and spaces.
inline QString typedForm(const std::string& locator)
{
    const QString upper = QString::fromStdString(locator).toUpper();
    return upper.mid(0, 4) + "-" + upper.mid(4, 4) + " " + upper.mid(8, 4) + " " + upper.mid(12, 4);
}

} // namespace velmora::app::asktest
