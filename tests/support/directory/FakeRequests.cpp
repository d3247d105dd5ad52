/*
 * Keeps asks, the agreements made from their answers, reports and ask blocks, and checks the
 * mark's signature on what is posted. An ask begins as "pending" in postAsk; answerAsk turns it
 * into "declined" or "answered", and an answer also makes a binding under the answering mark.
 * readResult puts the ask, its answer and the binding's withdrawal together for the asker.
 * Signatures are checked through markKeys against the records under "marks", so a mark must be
 * stored there before it can sign. Times come from the clock given at install.
 */
#include "tests/support/directory/FakeRequests.h"

#include "VelmoraVault/Forms/Claims.h"
#include "VelmoraVault/Forms/MarkLocator.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Roster/P256Signature.h"
#include "VelmoraVault/Roster/RosterChain.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Sha256.h"
#include "VelmoraVault/Forms/WireRecords.h"
#include "VelmoraVault/Support/TimeText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velmora::testing {

using json = nlohmann::json;
using Reply = FakeDirectory::Reply;
using Request = FakeDirectory::Request;

namespace {

Reply refuse(int status, const std::string& error) { return Reply::json(status, {{"error", error}}); }

std::optional<std::string> text(const json& object, const char* key)
{
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// The keys that may sign for a mark: its verified device list's acting
// keys, or, with no list, its own key.
std::vector<Bytes> markKeys(FakeDirectory::State& state, const std::string& locator)
{
    // Stays empty when the mark is unknown or its record is not an object, and an empty list makes
    // each signature check for that mark fail.
    std::vector<Bytes> keys;
    const auto marks = state.data.find("marks");
    if (marks == state.data.end() || !marks->is_object()) return keys;
    const auto record = marks->find(locator);
    if (record == marks->end() || !record->is_object()) return keys;
    const json chain = record->value("chain", json::array());
    // The mark's own key counts only when there is no list or an empty one. A list that is present
    // but does not verify gives no keys at all: falling back to the own key would let a damaged
    // list restore a key that the list may have retired.
    if (chain.is_array() && !chain.empty()) {
        try {
            for (const auto& entry : RosterChain::verifyParsed(chain, locator, &MarkLocator::of).acting)
                keys.push_back(entry.publicKey);
        } catch (const std::exception&) {
        }
        return keys;
    }
    if (const auto key = text(*record, "public_key"))
        if (auto bytes = base64URLDecodeStrict(*key)) keys.push_back(*bytes);
    return keys;
}

bool signedBy(FakeDirectory::State& state, const std::string& locator, const std::string& signatureText,
              const Bytes& statement)
{
    // An undecodable signature is false here, so callers give the same 401 as for a signature that
    // does not verify.
    const auto signature = base64URLDecodeStrict(signatureText);
    if (!signature) return false;
    const auto keys = markKeys(state, locator);
    return std::any_of(keys.begin(), keys.end(), [&](const Bytes& key) {
        return verifyP256(key, *signature, statement, SignatureForm::derThenRaw);
    });
}

// A signed read: its time within 300 seconds of now and its signature over
// the read's statement made by the mark.
bool signedRead(FakeDirectory::State& state, const std::string& locator, const std::optional<std::string>& at,
                const std::optional<std::string>& sig, const Clock& clock,
                Bytes (*statement)(std::string_view, std::int64_t))
{
    if (!at || !sig) return false;
    std::int64_t seconds = 0;
    const auto [end, error] = std::from_chars(at->data(), at->data() + at->size(), seconds);
    // The text must be a number to its last character: "170x" leaves the end pointer before the
    // "x" and is refused, as is a value out of range.
    if (error != std::errc() || end != at->data() + at->size()) return false;
    // The window is open on both sides and includes its edges. With the clock at 1000, times from
    // 700 to 1300 pass, while 699 and 1301 are refused.
    if (std::fabs(clock.now().secondsSince1970 - static_cast<double>(seconds)) > 300) return false;
    // The caller supplies the function that forms the statement, so the inbox, bindings and
    // sent-requests reads share this check and each has its own statement.
    return signedBy(state, locator, *sig, statement(locator, seconds));
}

json& asks(FakeDirectory::State& state)
{
    // A null from the first access becomes an array, so callers can loop, count and append at
    // once.
    json& list = state.data["asks"];
    if (!list.is_array()) list = json::array();
    return list;
}

// Gives the first ask with that id, or a null pointer. The pointer goes into the array's own
// storage, so it must not be used after an ask has been appended, which may move the elements.
json* askNamed(FakeDirectory::State& state, const std::string& id)
{
    for (json& ask : asks(state))
        if (ask.value("id", "") == id) return &ask;
    return nullptr;
}

json& bindingsOf(FakeDirectory::State& state, const std::string& locator)
{
    json& list = state.data["bindings"][locator];
    if (!list.is_array()) list = json::array();
    return list;
}

// Reads one claim of an ask into the form that is signed. None means the claim is malformed, and
// postAsk then refuses the whole ask.
std::optional<Canonical::ClaimRequest> claimRequest(const json& object)
{
    if (!object.is_object() || !text(object, "key") || !text(object, "mode")) return std::nullopt;
    Canonical::ClaimRequest claim;
    claim.key = *text(object, "key");
    try {
        // A mode that cannot be converted throws; it is turned into none so that a bad claim
        // becomes a 400 reply.
        claim.mode = object["mode"].get<Canonical::ClaimMode>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // These fields are optional, and a value that is not a text is read as absent. The statement
    // is then built without it.
    claim.reason = text(object, "reason");
    claim.expect = text(object, "expect");
    claim.words = text(object, "words");
    claim.code = text(object, "code");
    claim.expiresAt = text(object, "expires_at");
    if (object.contains("amount")) {
        // An amount must be a JSON integer, so 5.0 and "5" are refused. A missing currency or
        // payee is passed to Money::make as "", and the claim is refused when that gives no money.
        if (!object["amount"].is_number_integer()) return std::nullopt;
        claim.money = Canonical::ClaimRequest::Money::make(object["amount"].get<std::int64_t>(),
                                                           text(object, "currency").value_or(""),
                                                           text(object, "payee").value_or(""));
        if (!claim.money) return std::nullopt;
    }
    return claim;
}

std::optional<Canonical::ClaimAnswer> claimAnswer(const json& object)
{
    if (!object.is_object() || !text(object, "key") || !object.contains("value")) return std::nullopt;
    Canonical::ClaimAnswer answer;
    try {
        // `at` throws for a missing field just as the conversions do for an unusable one, so a
        // single catch covers both.
        answer.key = *text(object, "key");
        answer.mode = object.at("mode").get<Canonical::ClaimMode>();
        answer.tier = object.at("tier").get<Canonical::ClaimTier>();
        answer.status = object.at("status").get<Canonical::ClaimStatus>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const json& value = object["value"];
    // The JSON type chooses the kind of value: true or false is a predicate, a string is a text
    // and null is no value. Numbers, arrays and objects are refused. The "value" key itself must
    // be present even when it holds null.
    if (value.is_boolean()) answer.value = Canonical::ClaimValue::predicate(value.get<bool>());
    else if (value.is_string()) answer.value = Canonical::ClaimValue::text(value.get<std::string>());
    else if (value.is_null()) answer.value = Canonical::ClaimValue::none();
    else return std::nullopt;
    answer.supportVouchID = text(object, "support_vouch_id");
    answer.supportCredentialID = text(object, "support_credential_id");
    answer.askHash = text(object, "ask_hash");
    answer.presence = text(object, "presence");
    return answer;
}

Reply postAsk(const Request& request, FakeDirectory::State& state, const Clock& clock)
{
    const json body = request.json();
    const auto locator = text(body, "requester_locator");
    const auto signature = text(body, "signature");
    const auto signedAt = text(body, "signed_at");
    const auto requester = text(body, "requester");
    const auto purpose = text(body, "purpose");
    if (!locator || !signature || !signedAt || !requester || !purpose || !body.contains("claims") ||
        !body["claims"].is_array())
        return refuse(400, "An ask needs its asker, purpose, claims and signature.");
    std::vector<Canonical::ClaimRequest> claims;
    for (const json& claim : body["claims"]) {
        auto read = claimRequest(claim);
        if (!read) return refuse(400, "A claim does not read.");
        claims.push_back(std::move(*read));
    }
    const std::optional<std::string> subject = text(body, "subject_locator");
    const auto callback = text(body, "callback_url");
    // The claims are moved into the statement and cannot be used afterwards, which is why the
    // stored ask takes its claims from the body. The statement is kept because a notice must carry
    // its hash.
    const Bytes statement =
        Canonical::requestBytes(*locator, subject, *requester, *purpose, *signedAt, callback, std::move(claims));
    if (!signedBy(state, *locator, *signature, statement)) return refuse(401, "The ask's signature does not verify.");
    // An ask that brings a notice for its subject: the notice must describe
    // this ask and be signed by the same mark.
    std::optional<AskNoticeFields> notice;
    if (body.contains("notice")) {
        notice = AskNoticeFields::fromJSON(body["notice"]);
        const auto noticeSignature = text(body, "notice_signature");
        if (!notice || !noticeSignature) return refuse(400, "A notice needs its fields and signature.");
        // The notice has its own signature, so these comparisons are what tie it to this ask: same
        // asker, subject and time, and a content hash equal to the SHA-256 of the ask's statement.
        // An ask with no subject needs a notice whose subject is "".
        if (notice->kind != "ask" || notice->askerLocator != *locator || notice->subjectLocator != subject.value_or("") ||
            notice->signedAt != *signedAt || notice->contentHash != base64URLString(sha256(statement)))
            return refuse(400, "The notice does not describe its ask.");
        if (!signedBy(state, *locator, *noticeSignature, Canonical::askNoticeBytes(*notice)))
            return refuse(401, "The notice's signature does not verify.");
    }
    // The number is the length of the list plus one: "req_1x" for the first ask, "req_3x" when two
    // are stored. Asks placed by putFakeAsk count too.
    const std::string id = "req_" + std::to_string(asks(state).size() + 1) + "x";
    const Date now = clock.now();
    // The lifetime is "ttl_hours" times 3600 seconds. Without that field it is 24 hours, so the
    // ask expires 86400 seconds after the clock's present time.
    json ask = {{"id", id},
                {"requester", *requester},
                {"requester_locator", *locator},
                {"requester_signature", *signature},
                {"requester_signed_at", *signedAt},
                {"purpose", *purpose},
                {"claims", body["claims"]},
                {"created_at", timeString(now)},
                {"expires_at", timeString(now.adding(3600.0 * body.value("ttl_hours", 24)))},
                {"status", "pending"}};
    if (subject) ask["subject_locator"] = *subject;
    if (callback) ask["callback_url"] = *callback;
    if (notice) ask["notice"] = body["notice"];
    // The list receives a copy, so later changes to the local `ask` would not reach the stored
    // one.
    asks(state).push_back(ask);
    json made = {{"id", id},
                 {"status", "pending"},
                 {"request", {{"id", id}, {"expires_at", ask["expires_at"]}}},
                 {"link", "https://velmora.example/r/" + id}};
    if (notice) made["asker_event_id"] = "evt_" + id;
    return Reply::json(201, made);
}

Reply answerAsk(const Request& request, const std::string& id, FakeDirectory::State& state, const Clock& clock)
{
    json* ask = askNamed(state, id);
    if (ask == nullptr) return refuse(404, "There is no such request.");
    const json body = request.json();
    const auto locator = text(body, "locator");
    const auto signature = text(body, "signature");
    const auto signedAt = text(body, "signed_at");
    if (!locator || !signature || !signedAt || !body.contains("decline") || !body["decline"].is_boolean())
        return refuse(400, "An answer needs its locator, time, signature and decline flag.");
    // Both sides are optional texts and the right one is known to be set, so an ask that names no
    // subject is refused here too.
    if (text(*ask, "subject_locator") != locator) return refuse(403, "That request is not addressed to this mark.");
    // Only a pending ask can be answered, so a second answer or a decline after an answer gets 409
    // and the first outcome stands.
    if ((*ask)["status"] != "pending") return refuse(409, "That request is no longer waiting.");
    if (body["decline"].get<bool>()) {
        // A decline has a statement of its own and needs neither claims nor a domain, so it is
        // settled before those are asked for.
        if (!signedBy(state, *locator, *signature, Canonical::declineBytes(id, *locator, *signedAt)))
            return refuse(401, "The decline's signature does not verify.");
        (*ask)["status"] = "declined";
        return Reply::json(200, {{"status", "declined"}});
    }
    const auto domain = text(body, "domain");
    if (!domain || !body.contains("claims") || !body["claims"].is_array())
        return refuse(400, "An answer needs its claims and domain.");
    std::vector<Canonical::ClaimAnswer> answers;
    for (const json& claim : body["claims"]) {
        auto read = claimAnswer(claim);
        if (!read) return refuse(400, "An answer does not read.");
        answers.push_back(std::move(*read));
    }
    // The binding's id is derived from the ask's id. readResult derives it again in the same way
    // to find this binding, so the two must go on using the same function.
    const std::string bindingID = Canonical::bindingID(id);
    Bytes statement;
    const auto endsWith = [&](std::string_view tail) {
        // The length is tested first because the subtraction is unsigned: for the 15-character
        // tail "/attestation/v1" a domain of 2 characters would wrap to a huge position and
        // `compare` would throw.
        return domain->size() >= tail.size() && domain->compare(domain->size() - tail.size(), tail.size(), tail) == 0;
    };
    try {
        // The end of the domain chooses which statement form is rebuilt, and any other ending is
        // refused. An answer that cannot be put into the chosen form throws and becomes a 400.
        if (endsWith("/attestation/v1")) statement = Canonical::attestationV1Bytes(bindingID, *locator, *signedAt, answers);
        else if (endsWith("/attestation/v2"))
            statement = Canonical::attestationV2Bytes(bindingID, *locator, *signedAt, answers);
        else return refuse(400, "Unknown answer domain.");
    } catch (const std::exception&) {
        return refuse(400, "The answer does not form a statement.");
    }
    // Nothing is stored until the signature holds, so a refused answer leaves the ask pending and
    // open to another try.
    if (!signedBy(state, *locator, *signature, statement)) return refuse(401, "The answer's signature does not verify.");
    (*ask)["status"] = "answered";
    (*ask)["answer"] = body;
    json binding = {{"id", bindingID},
                    {"locator", *locator},
                    {"purpose", (*ask)["purpose"]},
                    {"created_at", timeString(clock.now())},
                    {"request", *ask}};
    // By now the ask contains the answer, and the binding took a copy of it. Removing it from the
    // copy keeps the answer's values out of the bindings read.
    binding["request"].erase("answer");
    bindingsOf(state, *locator).push_back(binding);
    return Reply::json(200, {{"binding_id", bindingID}});
}

// A request's result as its asker reads it. The answer's values travel only
// to a read signed by the asker's mark; a withdrawn answer has none left.
Reply readResult(const Request& request, const std::string& id, FakeDirectory::State& state, const Clock& clock)
{
    // Scripted steps stand in for the unsigned status reads, one each.
    if (!request.hasHeader("x-velmora-sig")) {
        // Steps are used before the ask is looked up, so a script works even for an id with no
        // ask. A signed read goes past this block and uses up no step.
        json& steps = state.data["resultScripts"][id];
        if (steps.is_array() && !steps.empty()) {
            const json step = steps[0];
            steps.erase(steps.begin());
            if (step.is_number_integer()) return Reply::text(step.get<int>(), "<html>busy</html>", "text/html");
            return Reply::json(200, {{"status", step}});
        }
    }
    const json* ask = askNamed(state, id);
    if (ask == nullptr) return refuse(404, "There is no such request.");
    std::string status = ask->value("status", "pending");
    const Date now = clock.now();
    // Expiry is worked out at each read and never written back to the ask. An ask whose expiry
    // time does not parse stays pending.
    if (status == "pending") {
        const auto expires = parseTimeMillis(ask->value("expires_at", ""));
        if (expires && now >= Date::fromMillis(*expires)) status = "expired";
    }
    json shown = *ask;
    shown.erase("answer");
    json result = {{"status", status}, {"request", shown}, {"your_receipts", {{{"kind", "request.created"}}}}};
    const auto answer = ask->find("answer");
    // Pending, expired and declined asks end here, without an attestation.
    if (status != "answered" || answer == ask->end()) return Reply::json(200, result);

    std::optional<std::string> revokedAt;
    const std::string locator = answer->value("locator", "");
    // The answer is stored with the ask and its withdrawal with the binding, so the mark that
    // answered has to be searched for the binding with the derived id.
    for (const json& binding : bindingsOf(state, locator))
        if (binding.value("id", "") == Canonical::bindingID(id) && binding.contains("revoked_at"))
            revokedAt = binding["revoked_at"].get<std::string>();
    json attestation = {{"locator", locator},
                        {"claims", (*answer)["claims"]},
                        {"signature", (*answer)["signature"]},
                        {"signed_at", (*answer)["signed_at"]},
                        {"domain", (*answer)["domain"]}};
    // Values stay withheld unless each check below passes. A missing or bad signature does not
    // refuse the read: the reply is still 200, with the values blanked.
    bool released = false;
    if (!revokedAt) {
        const auto requester = text(*ask, "requester_locator");
        const auto at = request.header("x-velmora-at");
        const auto sig = request.header("x-velmora-sig");
        std::int64_t seconds = 0;
        if (requester && at && sig && request.header("x-velmora-by") == requester) {
            const auto [end, error] = std::from_chars(at->data(), at->data() + at->size(), seconds);
            // The same time rules as signedRead, repeated here because this statement also names
            // the request, which that function's statement parameter has no place for. The tests
            // stop at the first failure, so the number is used only when it was read in full.
            released = error == std::errc() && end == at->data() + at->size() &&
                       std::fabs(now.secondsSince1970 - static_cast<double>(seconds)) <= 300 &&
                       signedBy(state, *requester, *sig, Canonical::resultReadBytes(id, *requester, seconds));
        }
    }
    if (!released)
        for (json& claim : attestation["claims"]) claim["value"] = nullptr;
    if (revokedAt) {
        // A withdrawn answer is reported as "revoked" with the time of withdrawal, and
        // "values_withheld" is left out: no signature could release the values. For a live answer
        // that flag tells the asker whether signing the read would help.
        result["status"] = "revoked";
        attestation["values_purged_at"] = *revokedAt;
    } else {
        result["values_withheld"] = !released;
    }
    result["attestation"] = attestation;
    return Reply::json(200, result);
}

} // namespace

json fakeAsk(FakeDirectory& directory, const std::string& id)
{
    // The result is a copy, or null when there is no such ask; changing it does not change the
    // stored one.
    json found;
    directory.withState([&](FakeDirectory::State& state) {
        if (const json* ask = askNamed(state, id)) found = *ask;
    });
    return found;
}

void putFakeAsk(FakeDirectory& directory, const json& ask)
{
    // The ask goes in as given, past the checks postAsk makes. The handlers find it by its "id"
    // and go by its "status", so it needs both.
    directory.withState([&](FakeDirectory::State& state) { asks(state).push_back(ask); });
}

void scriptResultStatuses(FakeDirectory& directory, const std::string& id, const json& steps)
{
    // Replaces any script already set for the id. With [503, "pending"] the first unsigned read
    // gets status 503 with an HTML body, the second gets 200 with "pending", and the third gets
    // the ask's real state.
    directory.withState([&](FakeDirectory::State& state) { state.data["resultScripts"][id] = steps; });
}

void installRequests(FakeDirectory& directory, const Clock& clock)
{
    // The handlers keep this pointer and read the clock on each request, so the clock must outlive
    // the directory's use of them.
    const Clock* c = &clock;
    const std::string audience = directory.baseText();

    directory.on("POST", "/api/requests", [c](const Request& request, const std::smatch&, auto& state) {
        return postAsk(request, state, *c);
    });

    directory.on("GET", "/api/marks/([^/]+)/inbox", [c](const Request& request, const std::smatch& match, auto& state) {
        const std::string locator = FakeDirectory::decoded(match[1].str());
        if (!signedRead(state, locator, request.param("at"), request.param("sig"), *c, &Canonical::inboxReadBytes))
            return refuse(401, "The inbox is read only with a signature of its mark.");
        json pending = json::array();
        // An ask without a subject gives none, which never equals the locator, so it appears in no
        // inbox.
        for (const json& ask : asks(state))
            if (text(ask, "subject_locator") == locator && ask["status"] == "pending") pending.push_back(ask);
        return Reply::json(200, {{"requests", pending}});
    });

    directory.on("GET", "/api/marks/([^/]+)/bindings",
                 [c](const Request& request, const std::smatch& match, auto& state) {
                     const std::string locator = FakeDirectory::decoded(match[1].str());
                     // This read carries its time and signature in headers, while the inbox and
                     // sent-requests reads take them from the query.
                     if (!signedRead(state, locator, request.header("x-velmora-at"), request.header("x-velmora-sig"),
                                     *c, &Canonical::bindingsReadBytes))
                         return refuse(401, "Agreements are read only with a signature of their mark.");
                     return Reply::json(200, {{"bindings", bindingsOf(state, locator)}});
                 });

    directory.on("GET", "/api/marks/([^/]+)/requests",
                 [c](const Request& request, const std::smatch& match, auto& state) {
                     const std::string locator = FakeDirectory::decoded(match[1].str());
                     if (!signedRead(state, locator, request.param("at"), request.param("sig"), *c,
                                     &Canonical::requestsReadBytes))
                         return refuse(401, "Sent requests are read only with a signature of their mark.");
                     json sent = json::array();
                     // Each ask is copied on purpose: the answer is removed from the copy, and the
                     // stored ask keeps it for readResult.
                     for (json ask : asks(state)) {
                         if (text(ask, "requester_locator") != locator) continue;
                         ask.erase("answer");
                         sent.push_back(std::move(ask));
                     }
                     return Reply::json(200, {{"requests", sent}});
                 });

    directory.on("POST", "/api/requests/([^/]+)/answer",
                 [c](const Request& request, const std::smatch& match, auto& state) {
                     return answerAsk(request, FakeDirectory::decoded(match[1].str()), state, *c);
                 });

    directory.on("GET", "/api/requests/([^/]+)/result",
                 [c](const Request& request, const std::smatch& match, auto& state) {
                     return readResult(request, FakeDirectory::decoded(match[1].str()), state, *c);
                 });

    directory.on("POST", "/api/bindings/([^/]+)/revoke",
                 [c](const Request& request, const std::smatch& match, auto& state) {
                     const std::string id = FakeDirectory::decoded(match[1].str());
                     const json body = request.json();
                     const auto locator = text(body, "locator");
                     const auto signature = text(body, "signature");
                     const auto signedAt = text(body, "signed_at");
                     if (!locator || !signature || !signedAt) return refuse(400, "A withdrawal needs its signature.");
                     // The signature must come from the mark the body names, and only that mark's
                     // bindings are searched. A mark that tries to withdraw another's agreement
                     // therefore gets 404 even with a good signature.
                     if (!signedBy(state, *locator, *signature, Canonical::revokeBytes(id, *locator, *signedAt)))
                         return refuse(401, "The withdrawal's signature does not verify.");
                     for (json& binding : bindingsOf(state, *locator)) {
                         if (binding["id"] != id) continue;
                         // The binding stays in the list with this mark on it, and readResult
                         // looks for the field. Withdrawing again is accepted and moves the time
                         // to the later one.
                         binding["revoked_at"] = timeString(c->now());
                         return Reply::json(200, {{"status", "revoked"}});
                     }
                     return refuse(404, "There is no such agreement.");
                 });

    directory.on("POST", "/api/marks/([^/]+)/reports",
                 [audience](const Request& request, const std::smatch& match, auto& state) {
                     const std::string locator = FakeDirectory::decoded(match[1].str());
                     const json body = request.json();
                     // `value` throws on anything but an object, so the body is tested first. A
                     // null report then fails the field checks below and is answered with 400.
                     const json report = body.is_object() ? body.value("report", json()) : json();
                     const auto signature = text(body, "signature");
                     const auto reported = text(report, "reported_locator");
                     const auto reason = text(report, "reason");
                     const auto requestID = text(report, "request_id");
                     const auto code = text(report, "document_code");
                     const auto at = text(report, "at");
                     // The reporter must be the mark in the path and the audience this directory,
                     // so a report signed for another mark or directory is refused before its
                     // signature is looked at.
                     if (!signature || !reported || !reason || !requestID || !code || !at ||
                         text(report, "reporter_locator") != locator || text(report, "audience") != audience)
                         return refuse(400, "A report needs its fields and signature.");
                     const Bytes statement =
                         Canonical::reportBytes(audience, locator, *reported, *reason, *requestID, *code, *at);
                     if (!signedBy(state, locator, *signature, statement))
                         return refuse(401, "The report's signature does not verify.");
                     json& list = state.data["reports"][locator];
                     if (!list.is_array()) list = json::array();
                     // The whole body is kept, signature included, in order of arrival, and the
                     // reply has no content.
                     list.push_back(body);
                     return Reply::text(204, "");
                 });

    directory.on("POST", "/api/marks/([^/]+)/ask-blocks",
                 [audience](const Request& request, const std::smatch& match, auto& state) {
                     const std::string locator = FakeDirectory::decoded(match[1].str());
                     const json body = request.json();
                     const json block = body.is_object() ? body.value("block", json()) : json();
                     const auto signature = text(body, "signature");
                     const auto asker = text(block, "asker_locator");
                     const auto at = text(block, "at");
                     // The tests run from left to right, so "blocked" is read only once it is
                     // known to be there. It must be a real boolean, because it goes into the
                     // signed statement.
                     if (!signature || !asker || !at || !block.contains("blocked") || !block["blocked"].is_boolean() ||
                         text(block, "locator") != locator || text(block, "audience") != audience)
                         return refuse(400, "A block needs its fields and signature.");
                     const Bytes statement =
                         Canonical::askBlockBytes(audience, locator, *asker, block["blocked"].get<bool>(), *at);
                     if (!signedBy(state, locator, *signature, statement))
                         return refuse(401, "The block's signature does not verify.");
                     json& list = state.data["askBlocks"][locator];
                     if (!list.is_array()) list = json::array();
                     // Each accepted statement is appended, so a block followed by its lifting
                     // leaves two entries, the later one last.
                     list.push_back(body);
                     return Reply::json(200, {{"status", "ok"}});
                 });
}

} // namespace velmora::testing
