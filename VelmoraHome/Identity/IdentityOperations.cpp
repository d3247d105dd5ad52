/*
 * Carries out the identity model's work with the directory and the identity key: putting a mark on
 * the directory, checking that it is there, naming it, and signing a self-test statement. Each
 * operation works from values handed in at the start and reports through the sink, with failures
 * caught and turned into sentences; setLabel returns its sentence instead. Registering and
 * checking use identityBytes(), which may be a device list's root key, while naming and proving
 * sign with this device's own key. A check reads the device list's head only after the directory
 * has shown the same key.
 */
#include "VelmoraHome/Identity/IdentityOperations.h"

#include "VelmoraHome/Identity/IdentityWords.h"
#include "VelmoraHome/Identity/MarkAnswers.h"
#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Directory/FailureWords.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Portable/PortableIdentity.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Support/Unicode.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace velmora {

namespace {

using IdentityWords::directoryName;
using IdentityWords::failureText;

Url urlFor(const Url& base, std::string_view path) { return DirectoryClient(base).url(path); }

// Registering and naming post to the same path and differ only in the body's members. dump()
// throws on text that is not valid UTF-8, so this must be called inside the caller's try block, as
// both callers do.
HTTPRequest postRequest(const Url& base, const nlohmann::json& body)
{
    HTTPRequest request;
    request.method = "POST";
    request.url = urlFor(base, "api/marks");
    request.setHeader("content-type", "application/json");
    request.timeoutSeconds = 60;
    const std::string text = body.dump();
    request.body.assign(text.begin(), text.end());
    return request;
}

HTTPRequest getRequest(const Url& base, const std::string& path)
{
    HTTPRequest request;
    request.url = urlFor(base, path);
    return request;
}

// The body as text; the empty text when it is not well-formed UTF-8.
std::string wellFormedOrEmpty(const Bytes& body)
{
    const std::string text(body.begin(), body.end());
    return wellFormedUTF8(text) == text ? text : std::string();
}

// Why the directory named `name` gave no answer, as a clause: a failure of
// the way says what happened and what to do here (a cut connection is no
// computer out of reach); any other failure its own sentence.
std::string whyNot(const std::exception& error, const std::string& name)
{
    return FailureWords::wayClause(error, name).value_or(failureText(error));
}

// Not identityBytes(): setLabel signs with the device's own key, and the public key it sends has
// to belong to that signature even when a device list has another root key.
std::string ownKeyText() { return base64URLString(IdentityKey::load().publicKeyDER()); }

// The "error" of a refusal whose body is an object of texts only.
std::optional<std::string> refusalText(const Bytes& body)
{
    // Parsing without exceptions turns a broken body into a value that is not an object, so it
    // leaves by the same return as an array or a number.
    const nlohmann::json json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!json.is_object()) return std::nullopt;
    // One member that is not text voids the whole refusal: {"error":"x","code":3} gives none, and
    // setLabel falls back to its fixed sentence. It also means that the get below cannot meet a
    // wrong type.
    for (const auto& [key, value] : json.items())
        if (!value.is_string()) return std::nullopt;
    const auto error = json.find("error");
    if (error == json.end()) return std::nullopt;
    return error->get<std::string>();
}

} // namespace

IdentityOperations::IdentityOperations(HTTPSession& session, std::shared_ptr<const PortableIdentity> portable)
    : m_session(&session), m_portable(std::move(portable))
{
}

Bytes IdentityOperations::identityBytes() const
{
    // With a root key at hand the device's own key is not loaded at all, so its absence does not
    // matter here.
    if (std::optional<Bytes> root = m_portable->rootPublicKey()) return *root;
    return IdentityKey::load().publicKeyDER();
}

// Posts the key and takes over what the directory answers. On failure only registerProblem is
// written, so what an earlier check found about the registration stays in place.
void IdentityOperations::registerMark(const IdentitySnapshot& snapshot, IdentitySink& sink) const
{
    if (!snapshot.locator) return;
    const std::string& locator = *snapshot.locator;
    const std::string name = directoryName(snapshot.base);
    try {
        // The key the mark is derived from, so that the directory files the
        // entry under this mark's locator even when it has a device list.
        nlohmann::json body = {{"public_key", base64URLString(identityBytes())}};
        // The default label goes along only when a check has finished and found no entry. Before
        // any check, or with an entry known, the request carries no label.
        if (snapshot.registrationChecked && !snapshot.serverLocator) body["label"] = "Mac";
        const HTTPResponse response = m_session->send(postRequest(snapshot.base, body));
        // Status 0 ends the operation silently: no line, no update, and an earlier problem text
        // stays.
        if (response.status == 0) return;
        if (response.status != 200) {
            sink.say("Server refused: " + wellFormedOrEmpty(response.body));
            IdentityFieldUpdates updates;
            updates.registerProblem = name + " didn't take your mark (" + std::to_string(response.status)
                                      + "). Try again.";
            sink.update(updates);
            return;
        }
        const MarkResponse answer = MarkResponse::decode(response.body);
        IdentityFieldUpdates updates;
        updates.serverLocator = answer.mark.locator;
        updates.registeredAt = answer.mark.createdAt ? registrationDate(*answer.mark.createdAt) : std::nullopt;
        updates.registrationChecked = true;
        // The inner empty optional matters: it tells the model to clear the field. Assigning
        // std::nullopt would empty the outer optional, which means "leave as it is". The date
        // above works the same way, so an answer without one clears the old date.
        updates.registrationProblem = std::optional<std::string>();
        updates.registerProblem = std::optional<std::string>();
        sink.update(updates);
        // The fields have already gone out, so a mismatch is only logged; serverLocator then holds
        // the directory's locator and not the app's.
        if (answer.mark.locator == locator)
            sink.say("Server agrees: " + answer.mark.locator + ".");
        else
            sink.say("Mismatch: app says " + locator + ", server says " + answer.mark.locator + ".");
    } catch (const std::exception& error) {
        // Only these two codes get the hint about starting the worker, and only in the log. Every
        // failure caught here sets registerProblem below.
        const auto* url = dynamic_cast<const URLError*>(&error);
        if (url && (url->code() == URLError::cannotConnectToHost || url->code() == URLError::cannotFindHost))
            sink.say("Could not reach " + snapshot.base.absoluteString()
                     + ". Start the worker with --ip 0.0.0.0, then set the address in Settings.");
        else
            sink.say("Register failed: " + failureText(error));
        IdentityFieldUpdates updates;
        updates.registerProblem = "Your mark wasn't put on " + name + ": " + whyNot(error, name);
        sink.update(updates);
    }
}

// Sorts the answer three ways: 200 is an entry to compare, 404 is a definite "not there", and
// anything else is a problem that leaves registrationChecked and the earlier findings untouched.
void IdentityOperations::checkRegistration(const IdentitySnapshot& snapshot, IdentitySink& sink) const
{
    if (!snapshot.locator) return;
    const std::string& locator = *snapshot.locator;
    const std::string name = directoryName(snapshot.base);
    bool readHead = false;
    try {
        // Worked out before the request, so a key that fails to load is reported as the problem
        // and nothing is sent.
        const std::string keyText = base64URLString(identityBytes());
        const HTTPResponse response = m_session->send(getRequest(snapshot.base, "api/marks/" + locator));
        if (response.status == 200) {
            const MarkResponse answer = MarkResponse::decode(response.body);
            IdentityFieldUpdates updates;
            updates.publicLabel = answer.mark.label;
            updates.registrationChecked = true;
            updates.registrationProblem = std::optional<std::string>();
            updates.registeredAt = answer.mark.createdAt ? registrationDate(*answer.mark.createdAt) : std::nullopt;
            // The encoded texts are compared as they are. An answer without a public key counts as
            // a different mark.
            const bool same = answer.mark.publicKey && *answer.mark.publicKey == keyText;
            const std::string server = same ? answer.mark.locator : "a different mark";
            // For a foreign key this holds words, not a locator, so the comparison with the own
            // locator below fails and the device list is not asked for.
            updates.serverLocator = server;
            sink.update(updates);
            readHead = server == locator && !m_portable->hasDeviceList();
        } else if (response.status == 404) {
            // Checked, with no server locator, is the very state in which registerMark adds its
            // default label.
            IdentityFieldUpdates updates;
            updates.serverLocator = std::optional<std::string>();
            updates.registeredAt = std::optional<Date>();
            updates.registrationChecked = true;
            updates.registrationProblem = std::optional<std::string>();
            sink.update(updates);
        } else {
            IdentityFieldUpdates updates;
            // Below 400 nothing the directory meant to say came back.
            updates.registrationProblem = response.status >= 400
                                              ? name + " answered " + std::to_string(response.status)
                                              : FailureWords::refusalSentence(response.status, {});
            sink.update(updates);
        }
    } catch (const std::exception& error) {
        IdentityFieldUpdates updates;
        updates.registrationProblem = whyNot(error, name);
        sink.update(updates);
    }
    // Done after the try block, so the registration fields have reached the sink before the second
    // request begins.
    if (readHead) checkDeviceListHead(snapshot, locator, sink);
}

// Decides whether the mark still needs a device list. Only a readable head with version 0 and an
// empty chain says yes: {"chain":[],"version":0} gives true, while version 1 gives false. Failures
// and unreadable answers give false.
void IdentityOperations::checkDeviceListHead(const IdentitySnapshot& snapshot, const std::string& locator,
                                             IdentitySink& sink) const
{
    IdentityFieldUpdates updates;
    try {
        const HTTPResponse response =
            m_session->send(getRequest(snapshot.base, "api/marks/" + locator + "/roster"));
        // Returns without an update, so another status keeps the earlier needsDeviceList, unlike
        // an exception, which sets it to false.
        if (response.status != 200) return;
        try {
            const ListHead head = ListHead::decode(response.body);
            updates.needsDeviceList = head.version == 0 && head.chainCount == 0;
        } catch (const AnswerUnreadable&) {
            updates.needsDeviceList = false;
        }
    } catch (const std::exception&) {
        updates.needsDeviceList = false;
    }
    sink.update(updates);
}

std::optional<std::string> IdentityOperations::setLabel(const IdentitySnapshot& snapshot,
                                                        const std::string& requested, Date now,
                                                        IdentitySink& sink) const
{
    if (!snapshot.locator) return "There is no mark on this Mac.";
    // Trimmed before the checks, so the length limit applies to what is sent. A name of white
    // space becomes empty, which passes nameProblem and means removal.
    const std::string name(trimmedWhiteSpace(requested, true));
    if (std::optional<std::string> problem = IdentityWords::nameProblem(name)) return problem;
    try {
        const IdentityKey key = IdentityKey::load();
        // One text serves both the signed statement and the body. Formatting the time twice, or
        // sending the untrimmed name, could make the body differ from what was signed.
        const std::string signedAt = timeString(now);
        const Bytes statement = Canonical::labelBytes(*snapshot.locator, name, signedAt);
        const Bytes signature =
            key.sign(statement, name.empty() ? "Remove the name beside your mark" : "Name your mark " + name);
        const nlohmann::json body = {{"public_key", ownKeyText()},
                                     {"label", name},
                                     {"signed_at", signedAt},
                                     {"signature", base64URLString(signature)}};
        const HTTPResponse response = m_session->send(postRequest(snapshot.base, body));
        if (response.status != 200) return refusalText(response.body).value_or("The directory refused it.");
        const MarkResponse answer = MarkResponse::decode(response.body);
        IdentityFieldUpdates updates;
        // The label comes from the directory's answer, not from the request, so the model shows
        // what was stored there.
        updates.publicLabel = answer.mark.label;
        sink.update(updates);
        sink.say(name.empty() ? "The name beside your mark was removed." : "Your mark is now shown as " + name + ".");
        return std::nullopt;
    } catch (const IdentityKey::Failure& failure) {
        // Handled apart because failureText would not say that nothing changed. This handler has
        // to stay ahead of the one for std::exception, which would catch the failure first.
        if (failure.kind() == IdentityKey::Failure::Case::denied) return "Confirmation was declined, so nothing changed.";
        return failureText(failure);
    } catch (const std::exception& error) {
        return failureText(error);
    }
}

// Signs a statement and verifies it on the spot with the same key's public half; the directory
// takes no part.
void IdentityOperations::appProof(Date now, IdentitySink& sink) const
{
    try {
        const IdentityKey key = IdentityKey::load();
        const std::string text = IdentityWords::appProofText(now);
        const Bytes message(text.begin(), text.end());
        // Said before signing, because sign() may wait for the person's answer.
        sink.say("Asking for confirmation\u2026");
        const Bytes signature = key.sign(message, "Prove this device holds your mark");
        IdentityFieldUpdates updates;
        // Stored before verification, so the signature is kept even when the last line reports
        // that it does not verify.
        updates.lastSignature = base64URLString(signature);
        sink.update(updates);
        const Bytes publicKey = key.publicKeyDER();
        sink.say(IdentityKey::verify(signature, message, publicKey) ? "Signed, and it verifies locally."
                                                                     : "Signed, but it does NOT verify.");
    } catch (const std::exception& error) {
        sink.say("Signing failed: " + failureText(error));
    }
}

} // namespace velmora
