#pragma once

#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Directory/MarkEndpoints.h"
#include "VelmoraVault/Identity/IdentityRecord.h"
#include "VelmoraVault/Portable/LivePortableIdentity.h"
#include "tests/support/chain/TestKey.h"
#include "tests/support/directory/FakeDirectory.h"
#include "tests/support/identity/IdentityWorld.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

// 2026-12-12T10:00:00Z
inline constexpr Date kMarkWorldStart{1'797'069'600};

// A fresh home with memory keys, record and defaults, a fake directory on
// 127.0.0.1 whose marks, device keys and rotations keep their state, a fixed
// clock, and a live portable identity over them whose sentences use UTC.
// Prompts are answered "allow" unless a test scripts otherwise.
class MarkWorld {
public:
    // `session` carries every request of the identity and the client.
    explicit MarkWorld(Date start = kMarkWorldStart, HTTPSession& session = VelmoraHTTP::session());
    ~MarkWorld();

    // Every prompt from now on is allowed (up to a generous count).
    void allowPrompts();

    // Makes the mark through the identity and returns the stored record.
    IdentityRecord make();
    // The locator of the mark made.
    std::string locator() const;
    // The head the directory serves now.
    Roster head() const;

    // Another device of the mark, with its own software key.
    struct Other {
        Uuid id;
        TestKey key;
        std::string label;
    };
    // Publishes, as signed by this Mac's identity key, the next version
    // adding an entry of that kind with its admission by `path`. The entry's
    // time is the clock's; its key is the other device's unless `publicKey`
    // is given. Throws unless the directory applies or holds it.
    Other add(const RosterEntry::Kind& kind, const std::string& label, JoinPath path = JoinPath::scanned,
              const std::optional<Bytes>& publicKey = std::nullopt);
    // Publishes the next version without the entry, signed by `signer` (this
    // Mac's key when none).
    void removeEntry(const Uuid& id, const Other* signer = nullptr);
    // Another Mac, "Studio", is added; four days on it takes this Mac off
    // the list.
    Other droppedByAnotherMac();
    // Signs a version with this Mac's identity key, or with `signer`.
    SignedRoster sign(const Roster& version, const Other* signer = nullptr) const;
    PublishResult publish(const Roster& version, const std::vector<SignedAdmission>& admissions,
                          const Other* signer = nullptr) const;

    IdentityWorld world;
    testing::FakeDirectory fake;
    FixedClock clock;
    std::shared_ptr<DirectoryClient::Pacer> pacer;
    DirectoryClient client;
    // Held as a screen's work holds it; `identity` names the same one.
    std::shared_ptr<LivePortableIdentity> held;
    LivePortableIdentity& identity;

private:
    std::string m_locator;
};

// A version as the directory keeps and serves it.
nlohmann::json wireJSON(const SignedRoster& version);

// The directory's answers to a published version that every operation words
// for the person: a conflict and a refusal, with their sentences.
struct RefusedPublish {
    const char* name;
    testing::FakeDirectory::Reply reply;
    const char* sentence;
};
std::vector<RefusedPublish> refusedPublishes();

// The code of a refused publication; "(not refused)" for any other answer.
std::string refusedCode(const PublishResult& result);

// The sentence of a PortableUnavailable thrown by the call, "(nothing thrown)"
// otherwise; other failures pass through.
std::string refusalOf(const std::function<void()>& call);

} // namespace velmora::test
