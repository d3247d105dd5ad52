#pragma once

#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Forms/Claims.h"
#include "VelmoraVault/Requests/RequestRecords.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"

#include <nlohmann/json_fwd.hpp>

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {
struct VaultItem;
}

namespace velmora::Requests {
struct Context;
}

// Official checks from the subject's side: the grants the directory holds for
// this mark, the standing of each relying party's task signature, the details
// a check would be given, and the three signed answers (send the details
// sealed to the processor, refuse, take back). The reads and answers block
// their thread on the confirmation and the network; run them off the main
// thread. Everything else is pure.
namespace velmora::EscrowGrants {

// One official check as the directory serves it, under its wire names. Times
// stay the server's text.
struct Grant {
    std::string id;
    std::string binding_id;
    std::string subject_locator;
    std::string relying_locator;
    std::string processor_locator;
    std::string task;
    std::string basis;
    std::string reason;
    std::vector<std::string> fields;
    std::string asked_at;
    std::string task_signature;
    std::string state;
    std::string expires_at;
    std::optional<std::string> granted_at;
    std::optional<std::string> sealed_hash;
    std::optional<std::string> refused_at;
    std::optional<std::string> revoked_at;
    std::optional<std::string> revoked_by;
    std::optional<std::string> purged_at;

    friend bool operator==(const Grant&, const Grant&) = default;

    // Throws Canonical::DecodingError for a required key that is missing or
    // not text (a list of texts for "fields"); an optional key may be absent
    // or null. Other keys are ignored.
    static Grant fromJSON(const nlohmann::json& value);
};

// The "grants" of a reply body. Throws JsonReader::Unreadable for a body that
// is not JSON and Canonical::DecodingError for one that does not read.
std::vector<Grant> grantsFromReply(const Bytes& body);

// One detail offered to a check: the value the person's items give for the
// asked key (none when they give none), its tier, and whether a signed
// document travelling with the deposit covers the key.
struct Line {
    std::string key;
    std::optional<std::string> value;
    std::optional<Canonical::ClaimTier> tier;
    bool evidenced = false;

    friend bool operator==(const Line&, const Line&) = default;
};

// One line per asked key, in the grant's order (a repeated key repeats).
std::vector<Line> lines(const Grant& grant, const std::vector<VaultItem>& items, Date now);

// --- Words.

// "A background check" and the other known tasks; any other code with its
// underscores as spaces.
std::string taskTitle(std::string_view task);
// What the state means for the person ("waiting on you", ...; "over" for a
// state this version does not know).
std::string stateWords(const Grant& grant);
// A sixteen-character mark number as its first two groups of four ("4f2a
// 9c1e"); any other text unchanged.
std::string shortMark(std::string_view locator);
// The confirmation reasons of the three answers.
std::string grantPrompt(std::size_t detailCount, const Grant& grant);
std::string refusePrompt(const Grant& grant);
std::string revokePrompt(const Grant& grant);
// The sentence of any failure of the reads and answers.
std::string failureText(const std::exception& error, const Url& base);

// --- The relying party's task signature.

// The statement the relying party signed for the task.
Bytes taskStatement(const Grant& grant);
// The signature bytes (base64url or base64); none when they do not read.
std::optional<Bytes> taskSignature(const Grant& grant);
// Whether the check is about the mark `locator`. The relying party signs the
// mark it names, so a check naming another mark is none of this one's,
// whoever lists it here.
bool isAbout(const Grant& grant, std::string_view locator);
// The standing that is known before any key is read, for the mark
// `locator`: a signature that does not read, or a check about another mark.
// None when only the relying mark's keys can tell.
std::optional<Requests::AskerCheck> standingWithoutKeys(const Grant& grant, std::string_view locator);
// The standing of the task signature against the keys the relying mark
// authorises, tried in order, for the mark `locator`.
Requests::AskerCheck taskStanding(const Grant& grant, const Bytes& signature, const std::vector<Bytes>& keys,
                                  std::string_view locator);

// --- Reads.

// The grants addressed to this mark, read with a signed query (the person is
// asked every time). Throws its failure.
std::vector<Grant> readGrants(const Requests::Context& context);
// The processor's device wrapping keys that its verified device list (or,
// without one, its own mark key) vouches for. Throws Requests::Failure
// server "that processor is not a mark" before any request for a text that
// is not a mark number, and "that processor's keys do not check out: ..."
// when it published keys and none of them is vouched for.
std::vector<Bytes> processorKeys(const Url& base, HTTPSession& http, const std::string& locator);

// --- Answers. None throws; a failure comes back as its sentence.

struct Answer {
    bool succeeded = false;
    std::optional<std::string> error;
    std::optional<std::string> lastOutcome;
};

// Seals the values the items give for the asked keys to the processor's
// device keys, signs the grant statement over the sealed text's hash and
// deposits it; succeeds only when the directory hashed the same text. A
// check about another mark is refused before anything is read or sealed.
Answer grant(const Requests::Context& context, const Grant& grant, const std::vector<VaultItem>& items);
Answer refuse(const Requests::Context& context, const Grant& grant, const std::string& note);
// `siteHost` names where the deposit was kept.
Answer revoke(const Requests::Context& context, const Grant& grant, std::string_view siteHost);

} // namespace velmora::EscrowGrants
