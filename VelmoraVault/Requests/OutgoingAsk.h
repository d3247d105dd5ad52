#pragma once

// Composing a request to another mark, this mark's standing with the
// directory, and sending it. The state lives in the ask model; these are the
// steps it runs, free of any screen.

#include "VelmoraVault/Asks/Asking.h"
#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Requests/OutgoingRecords.h"
#include "VelmoraVault/Support/Date.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::Requests::Outgoing {

inline constexpr std::string_view documentCodeSentence = "A document code is sixteen characters: 0 to 9 and a to f.";
inline constexpr std::string_view legalNameKey = "field:legal_name";
inline constexpr std::string_view requesterDefaultsKey = "velmora.ask.requester";

// What the directory made of a request, and the questions this computer
// signed in it: every answer is read against those, never against the
// questions an answer says it answers.
struct Made {
    std::string id;
    std::string link;
    std::vector<Canonical::ClaimRequest> asked;
    friend bool operator==(const Made&, const Made&) = default;
};

// The directory and the mark that sends through it.
struct Sender {
    Url base;
    std::optional<std::string> me;
    HTTPSession* http = &VelmoraHTTP::session();
    const Clock* clock = &SystemClock::shared();
};

// The directory as the sentences name it: the host of the address, or the
// service's name when the address has none.
std::string directoryName(const Url& base);

// The sentence shown for a failure met while checking, sending or following.
std::string failureText(const std::exception& error, const Url& base);

// The questions chosen so far and the words around them.
struct Composition {
    std::string subject;
    std::optional<std::string> me;
    std::string requester;
    std::string purpose;
    std::int64_t ttlHours = Asking::defaultTTLHours;
    std::vector<Pick> picks;

    // Chooses the question in that mode; the same mode again drops it,
    // another mode changes it and keeps its reason and expectation.
    void toggle(const std::string& key, Canonical::ClaimMode mode);
    void remove(const std::string& key);
    void setReason(const std::string& text, const std::string& key);
    void setExpect(const std::string& text, const std::string& key);
    // Asks the legal name for its value, keeping a reason already given.
    void askForLegalName();
    // Adds the document question for a typed code; false when the text is not
    // sixteen hexadecimal digits with only spaces and hyphens between them.
    bool addDocumentQuestion(std::string_view typed);

    Asking::Draft draft() const;
    // The first three question titles, "…" when there are more, and how many
    // are asked as values.
    std::string pickSummary() const;
};

// "document:" and the sixteen digits of a typed code, when it is one.
std::optional<std::string> documentQuestionKey(std::string_view typed);

// This computer's key as the directory publishes it: the DER of its identity
// public key in unpadded base64url. Throws the key's failure.
std::string ownKeyText();

// Whether this computer's mark may send; every failure becomes
// couldNotCheck with its sentence. `keyText` stands in for the identity key
// when given. A stop asked for ends the directory's answer early, as a
// failure.
Standing checkStanding(const Sender& sender, const std::optional<std::string>& keyText = std::nullopt,
                       std::stop_token stop = {});

bool canSend(const Standing& standing, const Asking::Draft& draft, bool busy);

// Why a send will not start, before anything is signed.
std::optional<std::string> sendRefusal(const Sender& sender, const Standing& standing, const Asking::Draft& draft);

// A mark number as people read it: groups of four joined by spaces.
std::string groupedLocator(std::string_view locator);

// The signing prompt: "Send a request to " and the subject grouped in fours.
std::string sendPrompt(const std::string& subject, const std::string& pickSummary);

// Signs the draft with the identity key, posts it and reads what the
// directory made. Throws the failure of the key, the prompt, the network,
// the directory or the reply.
Made sendDraft(const Sender& sender, const Asking::Draft& draft, const std::string& prompt);

} // namespace velmora::Requests::Outgoing
