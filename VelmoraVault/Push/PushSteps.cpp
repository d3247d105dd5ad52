/*
 * Registers this Mac for notices, reports a changed token and turns notices off, keeping a
 * fingerprint in Defaults of what was last sent. Each step loads a key, builds a statement, signs
 * its canonical bytes, sends it through PushClient and touches Defaults last. The identity key
 * signs the registration and the turn-off; the notice key signs the token act, so a notice key
 * must already exist by then. reconcileStep decides from the stored fingerprint whether a token
 * act is due, and failureText words what the steps throw.
 */
#include "VelmoraVault/Push/PushSteps.h"

#include "VelmoraVault/Notices/NoticeStores.h"
#include "VelmoraVault/Directory/OwnRosterEntry.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Forms/WireRecords.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Push/NoticeKey.h"
#include "VelmoraVault/Push/PushClient.h"
#include "VelmoraVault/Support/Base64.h"

namespace velmora {

namespace PushSteps {

namespace {

// Sent by both the registration and the token act; it must stay equal to the word for
// PushTokenKind::alert.
constexpr const char* tokenKind = "alert";

// The client copies the base but keeps only a pointer to the session, so a session given in the
// setup must outlive the client.
PushClient clientFor(const Setup& setup)
{
    return PushClient(setup.base, setup.session ? *setup.session : VelmoraHTTP::session());
}

// The id is looked up from the public key each time, because the fingerprint does not hold it.
std::string entryIDOf(const Setup& setup, const IdentityKey& key)
{
    return ownRosterEntryID(setup.base, setup.locator, key.publicKeyDER(),
                            setup.session ? *setup.session : VelmoraHTTP::session());
}

} // namespace

Failure Failure::noToken()
{
    return Failure(Case::noToken, "Apple has not given this Mac a notification address yet. Try again in a moment.");
}

// failureText passes on only the noToken sentence; this case reaches its last line, which has the
// same words.
Failure Failure::noNoticeKey() { return Failure(Case::noNoticeKey, "The directory could not be reached."); }

// Only the token's hash is kept, which is enough to notice a change without storing the token.
Fingerprint Fingerprint::of(std::string locator, std::string_view token, std::string detail, bool live)
{
    return Fingerprint{std::move(locator), Canonical::sha256HexOfString(token), std::move(detail), live};
}

// Splits at the first two bars and the last comma: "m1|9f|trace,true" gives locator "m1", hash
// "9f", detail "trace" and live true. Empty parts are accepted, and the hash is not checked for
// length or digits.
std::optional<Fingerprint> Fingerprint::parse(std::string_view text)
{
    const std::size_t first = text.find('|');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = text.find('|', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const std::string_view prefs = text.substr(second + 1);
    // Searching from the end lets the detail hold commas: "a,b,false" gives the detail "a,b".
    const std::size_t comma = prefs.rfind(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string_view live = prefs.substr(comma + 1);
    if (live != "true" && live != "false") return std::nullopt;
    return Fingerprint{std::string(text.substr(0, first)), std::string(text.substr(first + 1, second - first - 1)),
                       std::string(prefs.substr(0, comma)), live == "true"};
}

// The inverse of parse as long as neither the locator nor the hash holds a bar.
std::string Fingerprint::text() const
{
    return locator + "|" + tokenHash + "|" + detail + "," + (live ? "true" : "false");
}

bool isRegistered(const std::optional<std::string>& stored, const std::optional<std::string>& locator)
{
    // The added bar stops the locator "m1" from matching a fingerprint of "m10". Only this prefix
    // is tested, so a text that parse rejects can still count as registered.
    return locator && stored && stored->starts_with(*locator + "|");
}

Reconcile reconcileStep(const std::optional<std::string>& locator, const std::optional<std::string>& token,
                        const std::optional<std::string>& stored)
{
    // isRegistered is true only when both optionals hold a value, which makes the dereference of
    // `stored` below valid. A mark that is not registered gets nothing, since registering needs
    // the person's confirmation.
    if (!token || !isRegistered(stored, locator)) return Reconcile::nothing;
    const std::optional<Fingerprint> old = Fingerprint::parse(*stored);
    // A fingerprint that cannot be read is not trusted to say which token the
    // directory holds: the token is sent again.
    if (old && old->tokenHash == Canonical::sha256HexOfString(*token)) return Reconcile::current;
    return Reconcile::sendTokenAct;
}

std::string afterTokenAct(const std::string& stored, std::string_view token)
{
    std::optional<Fingerprint> fingerprint = Fingerprint::parse(stored);
    // A text that cannot be parsed comes back unchanged, so no detail or live value is made up for
    // it.
    if (!fingerprint) return stored;
    fingerprint->tokenHash = Canonical::sha256HexOfString(token);
    return fingerprint->text();
}

PushDeviceFields registration(const Setup& setup, std::string_view entryID, std::string_view token,
                              std::string_view noticeKey, const NotifyPrefs& prefs)
{
    PushDeviceFields fields;
    fields.audience = clientFor(setup).audience();
    fields.locator = setup.locator;
    fields.entryID = std::string(entryID);
    fields.tokenHash = Canonical::sha256HexOfString(token);
    fields.tokenKind = tokenKind;
    fields.environment = std::string(rawValue(setup.environment));
    fields.bundleID = bundleID;
    fields.noticeKey = std::string(noticeKey);
    // The kinds go in table order here; PushClient::deviceObject sorts its own copy for sending.
    for (const NoticeKind kind : allNoticeKinds()) fields.kinds.emplace_back(rawValue(kind));
    fields.detail = prefs.detail();
    fields.liveActivity = prefs.live();
    fields.signedAt = iso8601UTC(setup.clock->now());
    return fields;
}

std::string registerDevice(const Setup& setup, const std::string& token, const NotifyPrefs& prefs,
                           Defaults& standard)
{
    // Both checks run before a key is loaded or the entry looked up. failureText words this one as
    // the directory not being reached.
    if (setup.locator.empty()) throw PushClient::Failure::unreadable();
    if (token.empty()) throw Failure::noToken();
    const IdentityKey key = IdentityKey::load();
    const std::string entryID = entryIDOf(setup, key);
    // The notice key is obtained before the signature is asked for, because its public half is
    // part of what gets signed.
    const NoticeKey noticeKey = NoticeKey::loadOrCreate(setup.locator);
    // The same record is signed and sent. Building it twice could read the clock twice and send a
    // time that differs from the signed one.
    const PushDeviceFields fields =
        registration(setup, entryID, token, base64URLString(noticeKey.publicKeyDER()), prefs);
    const Bytes signature = key.sign(Canonical::pushDeviceBytes(fields), "Let this Mac be told when something is waiting");
    clientFor(setup).registerDevice(fields, token, signature);
    // Taken from the sent fields, so the fingerprint matches what the directory was told.
    const std::string fingerprint = Fingerprint::of(setup.locator, token, fields.detail, fields.liveActivity).text();
    standard.set(registeredKey, fingerprint);
    return fingerprint;
}

void sendTokenAct(const Setup& setup, const std::string& token, Defaults& standard)
{
    if (setup.locator.empty()) throw Failure::noNoticeKey();
    // Loads and never creates: a new key would be one that no registration has sent to the
    // directory.
    const std::optional<NoticeKey> noticeKey = NoticeKey::load(setup.locator);
    if (!noticeKey) throw Failure::noNoticeKey();
    const PushClient client = clientFor(setup);
    NoticeKeyActFields act;
    act.audience = client.audience();
    act.locator = setup.locator;
    act.noticeKey = base64URLString(noticeKey->publicKeyDER());
    act.action = "token";
    // The act carries the hash of the same token that is passed beside it below.
    act.tokenHash = Canonical::sha256HexOfString(token);
    act.tokenKind = tokenKind;
    act.environment = std::string(rawValue(setup.environment));
    act.at = iso8601UTC(setup.clock->now());
    client.noticeKeyAct(act, token, noticeKey->sign(Canonical::noticeKeyBytes(act)));
    // With nothing stored, nothing is written: a token act does not make a registration record.
    if (const std::optional<std::string> stored = standard.string(registeredKey))
        standard.set(registeredKey, afterTokenAct(*stored, token));
}

void turnOff(const Setup& setup, Defaults& standard)
{
    if (setup.locator.empty()) return;
    const IdentityKey key = IdentityKey::load();
    const std::string entryID = entryIDOf(setup, key);
    // Read once, because the signed text and the sent text must be identical.
    const std::string at = iso8601UTC(setup.clock->now());
    const PushClient client = clientFor(setup);
    const Bytes statement = Canonical::pushOffBytes(client.audience(), setup.locator, entryID, at);
    const Bytes signature = key.sign(statement, "Stop telling this Mac about your mark");
    client.turnOff(setup.locator, entryID, at, signature);
    // Reached only when the directory accepted, so after a refusal the Mac still counts as
    // registered.
    standard.remove(registeredKey);
}

// Callers should ask this before failureText, which has no case for an identity key failure and
// would say that the directory could not be reached.
bool isDeclined(const std::exception& failure)
{
    const auto* identity = dynamic_cast<const IdentityKey::Failure*>(&failure);
    return identity && identity->kind() == IdentityKey::Failure::Case::denied;
}

std::string failureText(const std::exception& failure)
{
    if (const auto* own = dynamic_cast<const Failure*>(&failure); own && own->kind() == Failure::Case::noToken)
        return own->sentence();
    if (const auto* key = dynamic_cast<const NoticeKey::Failure*>(&failure)) {
        switch (key->kind()) {
        case NoticeKey::Failure::Case::keychain:
            return "This Mac's keychain refused the notice key (" + std::to_string(key->status()) + ").";
        case NoticeKey::Failure::Case::underlying:
            return "The notice key could not be made: " + key->description();
        case NoticeKey::Failure::Case::enclaveUnavailable: return "This Mac has no secure hardware for the notice key.";
        }
    }
    if (const auto* refused = dynamic_cast<const PushClient::Failure*>(&failure);
        refused && refused->kind() == PushClient::Failure::Case::refused) {
        // A missing code becomes empty text, matches none of the words below and leaves the choice
        // to the status: 404 reads as a refusal, 503 as a problem at the directory.
        const std::string code = refused->code().value_or("");
        if (code == "not-fresh") return "This Mac's clock is off, so the directory refused it.";
        if (code == "platform-not-allowed") return "Only an iPhone, iPad or Mac can be told.";
        if (code == "typed-wait") return "This device was added by typing its code, so it waits a day first.";
        if (code == "token-in-use") return "Another mark is using this Mac's notifications.";
        return refused->status() < 500 ? "The directory refused it." : "The directory had a problem. Try again.";
    }
    // Also the answer for unreadable answers, a missing notice key and session errors.
    return "The directory could not be reached.";
}

} // namespace PushSteps

} // namespace velmora
