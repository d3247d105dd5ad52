/*
 * Builds a request from chosen questions, finds out whether this computer's key is the one the
 * directory publishes for the mark, and signs and posts the request. A Composition holds the picks
 * while they are edited; draft() copies them into an Asking::Draft, the value that canSend,
 * sendRefusal and sendDraft then work on. checkStanding has to run before a send, because both
 * gates read its Standing and sendDraft repeats neither of them. failureText turns failures into
 * sentences: checkStanding calls it itself, while sendDraft lets its failures out to the caller.
 */
#include "VelmoraVault/Requests/OutgoingAsk.h"

#include "VelmoraVault/Asks/ClaimWords.h"
#include "VelmoraVault/Directory/DirectoryBase.h"
#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Directory/FailureWords.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Requests/RequestsTransport.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/TimeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace velmora::Requests::Outgoing {

std::string directoryName(const Url& base)
{
    // A parsed host holds only characters a URL may carry, so it is already
    // in its percent-encoded form.
    if (!base.host || base.host->empty()) return std::string(DirectoryAddress::serviceName);
    return *base.host;
}

std::string failureText(const std::exception& error, const Url& base)
{
    // From the most particular words to the most general: a Failure brings its own text, two key
    // failures have fixed sentences, and other key failures fall through to FailureWords.
    if (const auto* failure = dynamic_cast<const Failure*>(&error)) return failure->text();
    if (const auto* key = dynamic_cast<const IdentityKey::Failure*>(&error)) {
        if (key->kind() == IdentityKey::Failure::Case::notFound) return "There is no mark on this device.";
        if (key->kind() == IdentityKey::Failure::Case::denied)
            return "Confirmation was declined, so nothing was signed and nothing was sent.";
    }
    if (auto clause = FailureWords::wayClause(error, directoryName(base))) return std::move(*clause);
    return FailureWords::sentence(error, base);
}

namespace {

// Null when the key is not chosen. The pointer leads into the vector, so it must not be used after
// a pick is added or erased.
Pick* firstPick(std::vector<Pick>& picks, const std::string& key)
{
    const auto found = std::find_if(picks.begin(), picks.end(), [&](const Pick& pick) { return pick.key == key; });
    return found == picks.end() ? nullptr : &*found;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

} // namespace

std::string groupedLocator(std::string_view text)
{
    std::string grouped;
    // substr stops at the end of the text, so a short tail makes a short last group: "4f2a9c1e77"
    // becomes "4f2a 9c1e 77".
    for (std::size_t i = 0; i < text.size(); i += 4) {
        if (i > 0) grouped += ' ';
        grouped += text.substr(i, 4);
    }
    return grouped;
}

void Composition::toggle(const std::string& key, Canonical::ClaimMode mode)
{
    if (Pick* pick = firstPick(picks, key)) {
        // The pick's distance from data() is its index, which gives the iterator to erase; the
        // pointer is dead after that.
        if (pick->mode == mode)
            picks.erase(picks.begin() + (pick - picks.data()));
        else
            pick->mode = mode;
        return;
    }
    picks.push_back({key, mode, {}, {}});
}

void Composition::remove(const std::string& key)
{
    std::erase_if(picks, [&](const Pick& pick) { return pick.key == key; });
}

void Composition::setReason(const std::string& text, const std::string& key)
{
    // Words for a question that is not chosen are dropped; they never add a pick.
    if (Pick* pick = firstPick(picks, key)) pick->reason = text;
}

void Composition::setExpect(const std::string& text, const std::string& key)
{
    if (Pick* pick = firstPick(picks, key)) pick->expect = text;
}

void Composition::askForLegalName()
{
    const std::string key(legalNameKey);
    if (Pick* pick = firstPick(picks, key)) {
        // Only the mode changes, so the reason already there stays, even an empty one. The
        // ready-made reason goes to a new pick alone.
        pick->mode = Canonical::ClaimMode::disclose;
        return;
    }
    picks.push_back({key, Canonical::ClaimMode::disclose, "Only if you choose to send it", {}});
}

// "4F2A-9c1e 0011 2233" gives "document:4f2a9c1e00112233". Capitals are lowered before the digit
// test, so one code typed two ways gives one key and addDocumentQuestion can see the repeat.
std::optional<std::string> documentQuestionKey(std::string_view typed)
{
    std::string digits;
    for (char c : typed) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        if (isHexDigit(c))
            digits += c;
        else if (c != ' ' && c != '-')
            return std::nullopt;
    }
    if (digits.size() != 16) return std::nullopt;
    return "document:" + digits;
}

bool Composition::addDocumentQuestion(std::string_view typed)
{
    const auto key = documentQuestionKey(typed);
    if (!key) return false;
    // A code already asked keeps its pick and mode and still returns true; false is kept for text
    // that is not a code.
    if (!firstPick(picks, *key)) picks.push_back({*key, Canonical::ClaimMode::predicate, {}, {}});
    return true;
}

Asking::Draft Composition::draft() const
{
    Asking::Draft draft;
    // A missing mark becomes empty text here; sendRefusal looks for that case in Sender::me before
    // it asks the draft.
    draft.requesterLocator = me.value_or("");
    draft.subjectLocator = subject;
    draft.requester = requester;
    draft.purpose = purpose;
    draft.ttlHours = ttlHours;
    for (const Pick& pick : picks) {
        Canonical::ClaimRequest claim;
        claim.key = pick.key;
        claim.mode = pick.mode;
        claim.reason = pick.reason;
        claim.expect = pick.expect;
        draft.claims.push_back(std::move(claim));
    }
    return draft;
}

std::string Composition::pickSummary() const
{
    std::string summary;
    for (std::size_t i = 0; i < picks.size() && i < 3; ++i) {
        if (i > 0) summary += ", ";
        summary += claimKeyTitle(picks[i].key);
    }
    if (picks.size() > 3) summary += ", \u2026";
    // Counts over all picks, not just the three named: five picks with two in disclose mode end in
    // ", … (2 as values)".
    const std::size_t values = static_cast<std::size_t>(std::count_if(
        picks.begin(), picks.end(), [](const Pick& pick) { return pick.mode == Canonical::ClaimMode::disclose; }));
    if (values > 0) summary += " (" + std::to_string(values) + " as values)";
    return summary;
}

std::string ownKeyText() { return base64URLString(IdentityKey::load().publicKeyDER()); }

// Goes from cheap to costly: the mark, then the key, then the network. A key that cannot be loaded
// therefore ends the check before a request is made.
Standing checkStanding(const Sender& sender, const std::optional<std::string>& keyText, std::stop_token stop)
{
    if (!sender.me) return Standing::of(Standing::Kind::noMark);
    std::string mine;
    try {
        mine = keyText ? *keyText : ownKeyText();
    } catch (const std::exception& error) {
        return Standing::couldNotCheck(failureText(error, sender.base));
    }
    HTTPResponse reply;
    try {
        HTTPRequest request;
        request.url = appendingPath(sender.base, "api/marks/" + DirectoryClient::segment(*sender.me));
        reply = sender.http->send(request, stop);
    } catch (const std::exception& error) {
        return Standing::couldNotCheck(failureText(error, sender.base));
    }
    // 404 is told apart from the other refusals because it is an answer in itself: the directory
    // does not have this mark.
    if (reply.status == 404) return Standing::of(Standing::Kind::unregistered);
    // Below 400 nothing was answered that the person could act on.
    if (reply.status != 200 && reply.status < 400)
        return Standing::couldNotCheck(FailureWords::refusalSentence(reply.status, {}));
    // Statuses from 400 up arrive here, 404 aside: a 503 reads as the directory's name and
    // "answered 503".
    if (reply.status != 200)
        return Standing::couldNotCheck(directoryName(sender.base) + " answered " + std::to_string(reply.status));
    try {
        // The keys are compared as text, so both must be spelled alike, in unpadded base64url. A
        // body that does not read throws and ends as couldNotCheck, not as differentKey.
        return Standing::of(markKeyFromBody(reply.body) == mine ? Standing::Kind::registered
                                                                : Standing::Kind::differentKey);
    } catch (const std::exception& error) {
        return Standing::couldNotCheck(failureText(error, sender.base));
    }
}

bool canSend(const Standing& standing, const Asking::Draft& draft, bool busy)
{
    return standing.kind == Standing::Kind::registered && !draft.problem() && !busy;
}

// The standing comes before the draft, so a person with both troubles hears about the mark first.
// None means the send may start.
std::optional<std::string> sendRefusal(const Sender& sender, const Standing& standing, const Asking::Draft& draft)
{
    if (!sender.me || standing.kind != Standing::Kind::registered)
        return "Your mark is not on " + directoryName(sender.base) + " yet, so it can't send requests.";
    return draft.problem();
}

std::string sendPrompt(const std::string& subject, const std::string& pickSummary)
{
    return "Send a request to " + groupedLocator(subject) + ": " + pickSummary;
}

Made sendDraft(const Sender& sender, const Asking::Draft& draft, const std::string& prompt)
{
    // Taken once and used for both the signed statement and the posted body; a second look at the
    // clock could give the body a time the signature does not cover.
    const std::string signedAt = timeString(sender.clock->now());
    const IdentityKey key = IdentityKey::load();
    // A declined prompt throws here, before the post, so nothing has been sent.
    const Bytes signature = key.sign(draft.statement(signedAt), prompt);
    const Bytes reply = postJSON(*sender.http, appendingPath(sender.base, "api/requests"), draft.json(signedAt, signature));
    const MadeEnvelope made = madeFromBody(reply);
    // Answers are later matched to these claims by exact key and mode, so the caller has to keep
    // them with the id.
    return {made.id, made.link, draft.trimmedClaims()};
}

} // namespace velmora::Requests::Outgoing
