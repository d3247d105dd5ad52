/*
 * Reads back the requests a mark has sent and judges what came of them. readListing gets the list,
 * resultsToRead picks the answered ones whose results are not held yet, and loadResult or
 * readResult fetches one result. answerStanding decides whether an answer may be shown as the
 * asked mark's, and status folds verdict, result and the request's own state into one short label.
 * Nothing is stored here: the Reader brings the directory, clock and confirmation session, and the
 * caller passes in the results it holds.
 */
#include "VelmoraVault/Requests/SentRequests.h"

#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Directory/SignedRead.h"
#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Documents/DocumentVerdict.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Forms/StrictDecoders.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Requests/AskerSignature.h"
#include "VelmoraVault/Requests/OutgoingFollow.h"
#include "VelmoraVault/Requests/RequestFailure.h"
#include "VelmoraVault/Support/Base64.h"

#include <cmath>

namespace velmora::Requests::Sent {

namespace {

// Cuts the fraction off toward zero, so 1700000000.9 becomes 1700000000.
std::int64_t wholeSeconds(const Clock& clock)
{
    return static_cast<std::int64_t>(std::trunc(clock.now().secondsSince1970));
}

} // namespace

std::vector<Ask> readListing(const Reader& reader)
{
    // Taken once, because the signed bytes and the "at" value must carry the same second. A second
    // look at the clock could give the next one and leave the signature over a different time than
    // the one sent.
    const std::int64_t now = wholeSeconds(*reader.clock);
    const Bytes signature = IdentityKey::load().sign(Canonical::requestsReadBytes(reader.me, now),
                                                     std::string(listingPrompt), reader.session);
    // The signature travels in the query, not in the signed-read headers.
    HTTPRequest request;
    request.url = DirectoryClient(reader.base, *reader.http)
                      .url("api/marks/" + DirectoryClient::segment(reader.me) + "/requests",
                           {{"at", std::to_string(now)}, {"sig", base64URLString(signature)}});
    const HTTPResponse response = reader.http->send(request);
    throwUnlessSuccess(response);
    // The listing has the inbox's shape: {"requests": [...]}.
    return inboxFromBody(response.body, "listing of requests sent");
}

std::string resultPrompt(std::string_view subject)
{
    return "See what " + groupedDocumentCode(subject) + " answered";
}

std::optional<Outgoing::Result> loadResult(const Reader& reader, const Ask& ask)
{
    // Tested before the key is loaded, so a request without a subject costs neither a signature
    // nor a network call. The prompt's wording needs the subject too.
    if (!ask.subject_locator) return std::nullopt;
    const std::int64_t now = wholeSeconds(*reader.clock);
    const Bytes signature = IdentityKey::load().sign(Canonical::resultReadBytes(ask.id, reader.me, now),
                                                     resultPrompt(*ask.subject_locator), reader.session);
    const Url url =
        DirectoryClient(reader.base, *reader.http).url("api/requests/" + DirectoryClient::segment(ask.id) + "/result");
    const HTTPRequest request = SignedRead::request(url, {now, signature}, reader.me);
    const HTTPResponse response = reader.http->send(request);
    throwUnlessSuccess(response);
    return Outgoing::resultFromBody(response.body);
}

std::optional<Outgoing::Result> readResult(const Reader& reader, const Ask& ask)
{
    try {
        return loadResult(reader, ask);
    } catch (const std::exception&) {
        // Tried again at the next listing: nothing is held for it.
        return std::nullopt;
    }
}

AnswerStanding answerStanding(const Reader& reader, const Ask& ask, const Outgoing::Result& result)
{
    // The two tests on fields already in hand come first, so no list of devices is read when one
    // of them settles the matter. A request with no requester_locator stops at the second, since
    // an empty optional never equals reader.me.
    if (!result.attestation) return AnswerStanding::answerNotSigned;
    if (!ask.subject_locator || ask.requester_locator != reader.me) return AnswerStanding::requestNotSigned;
    // The directory lists the request; only this mark's own signature makes
    // its questions and the mark it went to the ones this mark asked.
    std::vector<Bytes> mine;
    for (const auto& key : Outgoing::deviceKeys(reader.base, *reader.http, reader.me)) mine.push_back(key.publicKey);
    const AskerCheck signedByMe = checkSignature(ask, mine);
    // Forged, unsigned and could-not-check all end the same way here, and a verified signature
    // must also name this mark.
    if (signedByMe.kind != AskerCheck::Kind::verified || signedByMe.text != reader.me)
        return AnswerStanding::requestNotSigned;
    if (Outgoing::checkAttestation(reader.base, *reader.http, ask.id, result, *ask.subject_locator) !=
        Outgoing::AnswerSignature::verified)
        return AnswerStanding::answerNotSigned;
    std::vector<Canonical::ClaimRequest> asked;
    for (const Claim& claim : ask.claims) asked.push_back(claimRequest(claim));
    return Outgoing::answersWhatWasAsked(*result.attestation, asked) ? AnswerStanding::theirs
                                                                     : AnswerStanding::notWhatWasAsked;
}

std::vector<Ask> resultsToRead(const std::vector<Ask>& asks, const std::map<std::string, Outgoing::Result>& held)
{
    std::vector<Ask> out;
    // The cut is by position and comes before the filter: of 45 requests only indexes 0 to 29 are
    // looked at, so an answered one at index 30 is left out even when few before it qualify.
    // Taking the smaller size keeps a short listing in bounds.
    const std::size_t reach = std::min(asks.size(), resultsPerListing);
    for (std::size_t i = 0; i < reach; ++i)
        if (asks[i].status == "answered" && !held.count(asks[i].id)) out.push_back(asks[i]);
    return out;
}

std::optional<std::string> documentCode(const Ask& ask)
{
    // Claims whose key gives no document code are passed over and do not end the search.
    for (const Claim& claim : ask.claims)
        if (auto code = documentCodeFromClaimKey(claim.key)) return code;
    return std::nullopt;
}

std::optional<PaperDiff::Input> pageOf(const std::optional<PendingChecks::Entry>& check)
{
    if (!check || check->lines.empty()) return std::nullopt;
    std::vector<PaperDiff::ReadLine> lines;
    lines.reserve(check->lines.size());
    for (const PendingChecks::Line& line : check->lines) lines.push_back({line.text, line.conf});
    return PaperDiff::Input::lines(std::move(lines));
}

Status status(const Ask& ask, const DocumentVerdict* verdict, const Outgoing::Result* result, Date now)
{
    using Tone = Status::Tone;
    if (verdict != nullptr) {
        switch (verdict->word) {
        case DocumentVerdict::Word::wasSigned: return {"signed", Tone::yes};
        case DocumentVerdict::Word::changed: return {"changed", Tone::warn};
        case DocumentVerdict::Word::partlyChecked: return {"partly checked", Tone::warn};
        // One word with two tones: an answer of no is shown in ink, the other unsigned outcomes in
        // the tone for no.
        case DocumentVerdict::Word::notSigned: return {"not signed", verdict->answeredNo ? Tone::ink : Tone::no};
        }
    }
    // Has to stand before the "answered" test, or a request listed as answered whose result is
    // revoked would show "answered".
    if (result != nullptr && result->status == "revoked") return {"taken back", Tone::neutral};
    if (ask.status == "answered") return {"answered", Tone::ink};
    if (ask.status == "declined") return {"declined", Tone::neutral};
    if (ask.status == "expired") return {"expired", Tone::quiet};
    std::int64_t expires = 0;
    try {
        expires = Canonical::parseTime(ask.expires_at);
    } catch (const std::exception&) {
        // An expiry that cannot be parsed does not show that the time is past, so the request
        // stays waiting.
        return {"waiting", Tone::quiet};
    }
    if (now > Date::fromMillis(expires)) return {"expired", Tone::quiet};
    return {"waiting", Tone::quiet};
}

} // namespace velmora::Requests::Sent
