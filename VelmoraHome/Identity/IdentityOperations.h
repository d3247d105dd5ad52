#pragma once

// What the identity model does with the directory and the identity key, off
// the main thread: each operation reports its outcome to a sink as log lines
// and field updates, in the order they happen, and the model applies them on
// its own thread.

#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"

#include <memory>
#include <optional>
#include <string>

namespace velmora {

class HTTPSession;
class PortableIdentity;

// The registration fields of the identity model to write; a field left none
// is left as it is.
struct IdentityFieldUpdates {
    std::optional<std::optional<std::string>> serverLocator;
    std::optional<std::optional<Date>> registeredAt;
    std::optional<std::optional<std::string>> publicLabel;
    std::optional<bool> registrationChecked;
    std::optional<std::optional<std::string>> registrationProblem;
    std::optional<std::optional<std::string>> registerProblem;
    std::optional<bool> needsDeviceList;
    std::optional<std::optional<std::string>> lastSignature;

    friend bool operator==(const IdentityFieldUpdates&, const IdentityFieldUpdates&) = default;
};

class IdentitySink {
public:
    virtual ~IdentitySink() = default;
    virtual void say(const std::string& line) = 0;
    virtual void update(const IdentityFieldUpdates& updates) = 0;
};

// What an operation needs to know of the model when it starts.
struct IdentitySnapshot {
    Url base;
    // The locator of the ready state; none in any other state.
    std::optional<std::string> locator;
    bool registrationChecked = false;
    std::optional<std::string> serverLocator;
};

class IdentityOperations {
public:
    // `session` must outlive the object. The identity is held: the
    // operations run off the model's thread and may outlive the model and
    // whatever it took the identity from.
    IdentityOperations(HTTPSession& session, std::shared_ptr<const PortableIdentity> portable);

    // The bytes the mark is derived from: the stored device list's root key
    // when there is one, otherwise this device's own key in DER form. Throws
    // the key's failure.
    Bytes identityBytes() const;

    void registerMark(const IdentitySnapshot& snapshot, IdentitySink& sink) const;
    void checkRegistration(const IdentitySnapshot& snapshot, IdentitySink& sink) const;
    // None when the directory took the name; otherwise the sentence to show.
    std::optional<std::string> setLabel(const IdentitySnapshot& snapshot, const std::string& requested,
                                        Date now, IdentitySink& sink) const;
    void appProof(Date now, IdentitySink& sink) const;

private:
    void checkDeviceListHead(const IdentitySnapshot& snapshot, const std::string& locator, IdentitySink& sink) const;

    HTTPSession* m_session;
    std::shared_ptr<const PortableIdentity> m_portable;
};

} // namespace velmora
