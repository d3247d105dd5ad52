#pragma once

#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Push/PushTypes.h"
#include "VelmoraVault/Support/Date.h"
#include "VelmoraVault/Support/Error.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

class Defaults;
class HTTPSession;
class NotifyPrefs;
struct PushDeviceFields;

// The steps behind this computer's push set-up with the directory: the
// registration, the token act of a new token and the turn-off, and the
// fingerprint that records what the directory was last told. Each step is
// synchronous and may wait on the network or on the person's confirmation,
// so callers run it off the main thread. Steps that throw leave the stored
// fingerprint as it was.
namespace PushSteps {

// Standard defaults: "<locator>|<token hash>|<detail>,<live>".
inline constexpr const char* registeredKey = "velmora.push.registered.v1";
inline constexpr const char* bundleID = "com.corvane.velmora.mac";

class Failure : public Error {
public:
    enum class Case { noToken, noNoticeKey };
    static Failure noToken();
    static Failure noNoticeKey();
    Case kind() const noexcept { return m_case; }

private:
    Failure(Case kind, std::string sentence) : Error(std::move(sentence)), m_case(kind) {}
    Case m_case;
};

struct Fingerprint {
    std::string locator;
    std::string tokenHash;
    std::string detail;
    bool live = false;

    static Fingerprint of(std::string locator, std::string_view token, std::string detail, bool live);
    // None for a text not of the stored form.
    static std::optional<Fingerprint> parse(std::string_view text);
    std::string text() const;
    friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

// Where the directory is and for which mark; every step needs both.
struct Setup {
    Url base;
    std::string locator;
    HTTPSession* session = nullptr;
    const Clock* clock = &SystemClock::shared();
    APNsEnvironment environment = APNsEnvironment::production;
};

// True when a fingerprint is stored for this locator.
bool isRegistered(const std::optional<std::string>& stored, const std::optional<std::string>& locator);

enum class Reconcile {
    nothing,      // no locator, token or fingerprint, or one for another mark
    current,      // the directory knows this token
    sendTokenAct, // the token changed
};
// What to do after a new token or mark. The preferences never call for a
// token act: it carries none, and the settings sheet re-registers for them.
Reconcile reconcileStep(const std::optional<std::string>& locator, const std::optional<std::string>& token,
                        const std::optional<std::string>& stored);
// The stored fingerprint after a token act: only its token part changes.
std::string afterTokenAct(const std::string& stored, std::string_view token);

// The registration record, every kind subscribed.
PushDeviceFields registration(const Setup& setup, std::string_view entryID, std::string_view token,
                              std::string_view noticeKey, const NotifyPrefs& prefs);

// Signs the registration with the identity key (after the person confirms)
// and sends it; on success stores and returns the new fingerprint. Throws.
std::string registerDevice(const Setup& setup, const std::string& token, const NotifyPrefs& prefs,
                           Defaults& standard);
// Tells the directory the new token with a notice-key act, no confirmation
// asked; on success stores the fingerprint with the new token. Throws.
void sendTokenAct(const Setup& setup, const std::string& token, Defaults& standard);
// Signs the push-off statement with the identity key and sends it; on
// success removes the fingerprint. Throws.
void turnOff(const Setup& setup, Defaults& standard);

// The sentence shown for a failure of these steps.
std::string failureText(const std::exception& failure);
// Whether the person declined the confirmation the identity key asked for.
bool isDeclined(const std::exception& failure);
inline constexpr std::string_view declinedAtTurnOn = "Your confirmation was declined, so this Mac was not set up.";
inline constexpr std::string_view declinedAtTurnOff = "Your confirmation was declined, so this Mac is still set up.";

} // namespace PushSteps

} // namespace velmora
