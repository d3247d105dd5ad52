#include "VelmoraVault/Requests/RequestActs.h"

#include "VelmoraVault/Support/Sentence.h"
#include "VelmoraVault/Asks/ClaimAnswering.h"
#include "VelmoraVault/Asks/ConfirmAnswer.h"
#include "VelmoraVault/Asks/MoneyWords.h"
#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Directory/FailureWords.h"
#include "VelmoraVault/Directory/DirectoryWire.h"
#include "VelmoraVault/Directory/MarkKeys.h"
#include "VelmoraVault/Directory/SignedRead.h"
#include "VelmoraVault/Documents/DocumentAnswering.h"
#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Roster/RosterWire.h"
#include "VelmoraVault/Requests/AnswerForms.h"
#include "VelmoraVault/Requests/AskerSignature.h"
#include "VelmoraVault/Requests/DealtWith.h"
#include "VelmoraVault/Requests/RequestsTransport.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Vault/VaultItem.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <set>

namespace velmora::Requests {

using json = nlohmann::json;

namespace {

const char* const unknownKindRefusal =
    "This ask holds a kind of question this version of Velmora does not know yet. Update Velmora, or answer it on "
    "your iPhone.";
const char* const noAskHashRefusal = "This ask carries no signature to bind an answer to. Ask them to send it again.";
const char* const notCheckedYet =
    "The store's signature over this amount could not be checked here yet, so it cannot be paid yet. It is checked "
    "against the store's own device list, not taken from the ask.";

std::int64_t wholeSeconds(const Clock& clock) { return static_cast<std::int64_t>(std::trunc(clock.now().secondsSince1970)); }

Bytes signWithIdentity(const Bytes& statement, const std::string& reason, const std::shared_ptr<AuthContext>& context)
{
    return IdentityKey::load().sign(statement, reason, context);
}

DirectoryClient client(const Context& context) { return DirectoryClient(context.base, *context.http); }

Url actURL(const Context& context, const std::string& path) { return client(context).url(path); }

std::string segment(const std::string& text) { return DirectoryClient::segment(text); }

Change failed(const std::exception& error, const Url& base)
{
    Change change;
    change.error = std::optional<std::string>(failureText(error, base));
    return change;
}

std::string derivedLocator(const Bytes& key)
{
    const auto mark = engineMark(key);
    return mark ? mark->locator : std::string();
}

} // namespace

std::string failureText(const std::exception& error, const Url& base)
{
    if (const auto* failure = dynamic_cast<const Failure*>(&error)) {
        if (failure->kind() != Failure::Kind::badURL) return failure->text();
        return failure->what();
    }
    if (const auto* pay = dynamic_cast<const Canonical::PayFormError*>(&error)) {
        switch (pay->code()) {
        case Canonical::PayFormError::badAskHash:
            return "This phone could not bind the answer to the ask, so nothing was signed.";
        case Canonical::PayFormError::badPresence:
            return "This device could not confirm how its key is protected, so it will not approve a payment.";
        case Canonical::PayFormError::badStatus:
            return std::string("This phone would not sign that answer (") + "bad-status" + "), so nothing was sent.";
        case Canonical::PayFormError::badRow:
            return std::string("This phone would not sign that answer (") + "bad-row" + "), so nothing was sent.";
        }
    }
    if (const auto* key = dynamic_cast<const IdentityKey::Failure*>(&error)) {
        if (key->kind() == IdentityKey::Failure::Case::notFound) return "There is no identity on this device.";
        if (key->kind() == IdentityKey::Failure::Case::denied) return "Confirmation was declined, so nothing was signed.";
    }
    if (const auto* url = dynamic_cast<const URLError*>(&error)) {
        if (url->code() == URLError::cannotConnectToHost || url->code() == URLError::cannotFindHost)
            return "Could not reach " + base.absoluteString() + ". Check your connection and try again.";
    }
    return FailureWords::sentence(error, base);
}

std::string failureText(const std::exception_ptr& error, const Url& base)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return failureText(caught, base);
    } catch (...) {
        return "Something went wrong.";
    }
}

std::vector<Ask> readInbox(const Context& context)
{
    const std::int64_t now = wholeSeconds(*context.clock);
    const Bytes signature = signWithIdentity(Canonical::inboxReadBytes(context.locator, now),
                                             "Check who has asked you something", context.session);
    HTTPRequest request;
    request.url = client(context).url("api/marks/" + segment(context.locator) + "/inbox",
                                      {{"at", std::to_string(now)}, {"sig", base64URLString(signature)}});
    request.timeoutSeconds = 60;
    return fetchInbox(*context.http, request);
}

std::vector<Binding> readBindings(const Context& context)
{
    const std::int64_t now = wholeSeconds(*context.clock);
    const Bytes bytes = Canonical::bindingsReadBytes(context.locator, now);
    const Bytes signature = signWithIdentity(bytes, "See what you have agreed to", nullptr);
    const HTTPRequest request = SignedRead::request(
        client(context).url("api/marks/" + segment(context.locator) + "/bindings"), {now, signature}, std::nullopt);
    return fetchBindings(*context.http, request);
}

std::vector<Bytes> rosterOf(const Url& base, HTTPSession& http, const std::string& locator)
{
    if (!MarkKeys::isLocator(locator)) throw Failure::server("that is not a mark");
    // Only the directory's plain word that the asker has no device list lets
    // its own key stand for it; a read that failed throws.
    const PublishedKeys published = publishedKeys(http, base, locator);
    try {
        if (!published.chain.empty()) return MarkKeys::authorised(locator, published.record, std::nullopt, &derivedLocator);
        return MarkKeys::authorised(locator, std::vector<SignedRosterWire>{}, published.markKey, &derivedLocator);
    } catch (const MarkKeys::Failure& failure) {
        // A record that does not read is worded as every answer that does not.
        throw Failure::server(FailureWords::sentence(failure));
    }
}

AskerCheck checkAsker(const Context& context, const Ask& ask)
{
    // What a signed ask shows wrong on its own is known without its asker's
    // devices or the kinds of its questions, and is told before anything
    // that could not be checked.
    if (ask.requester_signature && ask.requester_locator && ask.requester_signed_at) {
        // The asker's signature covers the mark the ask was sent to; an ask
        // signed for another mark is not an ask to this one, whoever relays it.
        if (ask.subject_locator && !ask.subject_locator->empty() && *ask.subject_locator != context.locator)
            return AskerCheck::forged("it was signed for another mark, not for yours");
        if (!base64URLDecodedLenient(*ask.requester_signature)) return AskerCheck::forged("the signature is not readable");
    }
    if (auto verdict = kindCheck(ask)) return *verdict;
    if (!ask.requester_signature || !signedStatement(ask)) return AskerCheck::unsignedAsk();
    std::vector<Bytes> keys;
    try {
        keys = rosterOf(context.base, *context.http, *ask.requester_locator);
    } catch (const std::exception& error) {
        return AskerCheck::couldNotCheck(failureText(error, context.base));
    }
    if (keys.empty()) return AskerCheck::couldNotCheck("that mark publishes no key to check against");
    return checkSignature(ask, keys);
}

std::vector<Canonical::ClaimAnswer> candidateAnswers(const Ask& ask, const std::vector<VaultItem>& items, Date now,
                                                     const std::string& locator)
{
    std::vector<Canonical::ClaimAnswer> answers;
    for (const Claim& claim : ask.claims) {
        const Canonical::ClaimRequest request = claimRequest(claim);
        // A document question is answered only from this mark's own signed
        // documents; everything else from the person's items.
        if (auto fromDocuments = DocumentAnswering::answer(request, items, locator))
            answers.push_back(std::move(*fromDocuments));
        else
            answers.push_back(ClaimAnswering::answer(request, items, now));
    }
    return answers;
}

std::vector<Canonical::ClaimAnswer> proposedAnswers(const Ask& ask, const std::vector<VaultItem>& items, Date now,
                                                    const std::string& locator)
{
    std::vector<Canonical::ClaimAnswer> answers = candidateAnswers(ask, items, now, locator);
    bool asksForDocument = false;
    for (const Claim& claim : ask.claims)
        if (documentCodeFromClaimKey(claim.key)) asksForDocument = true;
    if (!asksForDocument) return answers;
    for (Canonical::ClaimAnswer& answer : answers) {
        if (answer.key != "field:legal_name" || answer.status != Canonical::ClaimStatus::answered) continue;
        Canonical::ClaimAnswer declined;
        declined.key = answer.key;
        declined.mode = answer.mode;
        declined.tier = Canonical::ClaimTier::selfAsserted;
        declined.status = Canonical::ClaimStatus::declined;
        declined.value = Canonical::ClaimValue::none();
        answer = std::move(declined);
    }
    return answers;
}

std::optional<std::string> paymentRefusal(const Ask& ask, const std::optional<AskerCheck>& verdict,
                                          const std::string& locale)
{
    const Claim* claim = ask.paymentClaim();
    if (!claim) return std::nullopt;
    if (!MoneyWords::formatted(*claim->money, locale)) {
        std::string code = claim->money->currency;
        for (char& c : code)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return "This phone does not know the currency " + code
            + ", so it cannot show you the amount, and it will not approve an amount it cannot show.";
    }
    if (!verdict) return std::string(notCheckedYet);
    switch (verdict->kind) {
    case AskerCheck::Kind::verified: return std::string("A Mac does not approve payments. Approve it on your iPhone.");
    case AskerCheck::Kind::forged:
        return std::string(
            "The store's signature over this amount does not hold. Treat the ask as unknown. It cannot be paid.");
    case AskerCheck::Kind::couldNotCheck: return std::string(notCheckedYet);
    case AskerCheck::Kind::unsigned_:
        return std::string("This payment ask carries no signature from the store, so the amount on it is only what "
                           "somebody typed. It cannot be paid.");
    }
    return std::string(notCheckedYet);
}

Change answer(const Context& context, const Ask& ask, const std::vector<Canonical::ClaimAnswer>& answers,
              const std::optional<AskerCheck>& verdict)
{
    try {
        const std::string signedAt = timeString(context.clock->now());
        const std::string bindingID = Canonical::bindingID(ask.id);
        if (kindCheck(ask)) throw Failure::refused(unknownKindRefusal);
        ConfirmAnswer::Form form;
        if (!ask.hasConfirm()) {
            form = ConfirmAnswer::formV1(bindingID, context.locator, signedAt, answers);
        } else {
            if (auto refusal = paymentRefusal(ask, verdict, context.locale)) throw Failure::refused(*refusal);
            const auto hash = askHash(ask);
            if (!hash) throw Failure::refused(noAskHashRefusal);
            std::set<std::string, std::less<>> payKeys;
            for (const Claim& claim : ask.claims)
                if (claim.mode == "confirm" && claim.money) payKeys.insert(claim.key);
            form = ConfirmAnswer::formV2(bindingID, context.locator, signedAt, answers, *hash,
                                         IdentityKey::storedPolicy(), payKeys);
        }
        const IdentityKey key = IdentityKey::load();
        const std::string reason = "Answer " + ask.requester + ": " + sentSummary(form.claims);
        const Bytes signature = key.sign(form.bytes, reason, context.session);
        json claims = json::array();
        for (const Canonical::ClaimAnswer& claim : form.claims) claims.push_back(answerJSON(claim));
        const json body = {{"locator", context.locator},    {"signature", base64URLString(signature)},
                           {"signed_at", signedAt},         {"claims", std::move(claims)},
                           {"domain", form.domain},         {"decline", false}};
        postJSON(*context.http, actURL(context, "api/requests/" + segment(ask.id) + "/answer"), body);
        if (verdict && verdict->kind == AskerCheck::Kind::verified)
            DealtWith::shared().record(verdict->text, context.base, *context.http);
        Change change;
        change.succeeded = true;
        change.removedAsks.push_back(ask.id);
        change.lastOutcome = closedSentence("Answered " + ask.requester);
        change.error = std::optional<std::string>();
        return change;
    } catch (const std::exception& error) {
        return failed(error, context.base);
    }
}

Change decline(const Context& context, const Ask& ask)
{
    try {
        const std::string signedAt = timeString(context.clock->now());
        const IdentityKey key = IdentityKey::load();
        const Bytes signature = key.sign(Canonical::declineBytes(ask.id, context.locator, signedAt),
                                         "Decline " + ask.requester, context.session);
        const json body = {{"locator", context.locator},
                           {"decline", true},
                           {"signed_at", signedAt},
                           {"signature", base64URLString(signature)}};
        postJSON(*context.http, actURL(context, "api/requests/" + segment(ask.id) + "/answer"), body);
        Change change;
        change.succeeded = true;
        change.removedAsks.push_back(ask.id);
        change.lastOutcome = "Declined. Nothing was sent, and they learned nothing.";
        change.error = std::optional<std::string>();
        return change;
    } catch (const std::exception& error) {
        return failed(error, context.base);
    }
}

Change revoke(const Context& context, const Binding& binding)
{
    try {
        const std::string signedAt = timeString(context.clock->now());
        const IdentityKey key = IdentityKey::load();
        const std::string whom = binding.request ? binding.request->requester : std::string("them");
        // No approval context: withdrawing always asks afresh.
        const Bytes signature =
            key.sign(Canonical::revokeBytes(binding.id, context.locator, signedAt), "Withdraw what you sent " + whom);
        const json body = {{"locator", context.locator},
                           {"signature", base64URLString(signature)},
                           {"signed_at", signedAt}};
        postJSON(*context.http, actURL(context, "api/bindings/" + segment(binding.id) + "/revoke"), body);
        Change change;
        change.succeeded = true;
        try {
            change.bindings = readBindings(context);
        } catch (const std::exception&) {
            // The withdrawal stands; its outcome clears this read's failure.
        }
        change.lastOutcome = "Withdrawn. It stops future use; it does not un-send what was sent.";
        change.error = std::optional<std::string>();
        return change;
    } catch (const std::exception& error) {
        return failed(error, context.base);
    }
}

Change report(const Context& context, const Ask& ask, ReportReason reason, bool block)
{
    if (!ask.requester_locator) {
        Change untouched;
        untouched.ran = false;
        return untouched;
    }
    const std::string& reported = *ask.requester_locator;
    try {
        const IdentityKey key = IdentityKey::load();
        const std::string audience = client(context).audience();
        const std::string at = timeString(context.clock->now());
        const std::string why(rawValue(reason));
        const Bytes signature = key.sign(
            Canonical::reportBytes(audience, context.locator, reported, why, ask.id, std::string(), at),
            "Report " + ask.requester, context.session);
        const DirectoryClient directory = client(context);
        try {
            directory.report(context.locator, reported, reason, ask.id, std::string(), at, signature);
            if (block) {
                const std::string blockAt = timeString(context.clock->now());
                const Bytes blockSignature =
                    key.sign(Canonical::askBlockBytes(audience, context.locator, reported, true, blockAt),
                             "Block " + ask.requester, context.session);
                directory.block(context.locator, reported, true, blockAt, blockSignature);
            }
        } catch (const DirectoryClient::Refusal& refusal) {
            // Worded as every other refusal of the directory here.
            throw Failure::server(refusal.error.empty() ? "the server said " + std::to_string(refusal.status)
                                                        : refusal.error);
        }
    } catch (const std::exception& error) {
        return failed(error, context.base);
    }
    Change change = decline(context, ask);
    // The report was taken whatever became of the decline.
    change.succeeded = true;
    change.lastOutcome = block ? "Reported and blocked. They were not told who, and nothing was sent."
                               : "Reported. They were not told who, and nothing was sent.";
    return change;
}

} // namespace velmora::Requests
