#pragma once

#include "VelmoraVault/Directory/ReportReason.h"
#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Requests/RequestRecords.h"
#include "VelmoraVault/Support/Date.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
class AuthContext;
struct VaultItem;
} // namespace velmora

namespace velmora::Requests {

// What every read and act on the inbox needs: the directory, this mark,
// the clock, and the approval context that may cover several signatures.
// The identity key is loaded afresh by each call.
struct Context {
    Url base;
    std::string locator;
    HTTPSession* http = &VelmoraHTTP::session();
    const Clock* clock = &SystemClock::shared();
    std::shared_ptr<AuthContext> session;
    // The locale money is worded in.
    std::string locale = "en_US";
};

// What an act changes in the model's state once it ends. `busy` goes back to
// false after every act that ran.
struct Change {
    bool succeeded = false;
    // False only for an act refused before it began: nothing changes.
    bool ran = true;
    // The new `error`: outer none leaves it as it was; an inner none clears it.
    std::optional<std::optional<std::string>> error;
    std::optional<std::string> lastOutcome;
    // Asks that left the inbox.
    std::vector<std::string> removedAsks;
    // The agreements read again after the act.
    std::optional<std::vector<Binding>> bindings;
};

// The sentence shown for any failure of the reads and acts.
std::string failureText(const std::exception& error, const Url& base);
std::string failureText(const std::exception_ptr& error, const Url& base);

// --- Reads. Each throws its failure for the caller to word.

// The asks addressed to this mark, read with a signed query.
std::vector<Ask> readInbox(const Context& context);
// The agreements this mark made, read with the signed-read headers. No
// approval context is passed: this read always asks.
std::vector<Binding> readBindings(const Context& context);
// The public keys (DER) that may sign for a mark, from its verified device
// list or, without one, its own key when it derives the locator.
std::vector<Bytes> rosterOf(const Url& base, HTTPSession& http, const std::string& locator);
// The verdict on one ask's signature; every failure becomes couldNotCheck.
AskerCheck checkAsker(const Context& context, const Ask& ask);

// --- Answers.

// One answer per claim, from the person's documents and items.
std::vector<Canonical::ClaimAnswer> candidateAnswers(const Ask& ask, const std::vector<VaultItem>& items, Date now,
                                                     const std::string& locator);
// The candidates, with the legal name declined when a document is asked
// about, so that the name never travels beside a document check unasked.
std::vector<Canonical::ClaimAnswer> proposedAnswers(const Ask& ask, const std::vector<VaultItem>& items, Date now,
                                                    const std::string& locator);
// Why this computer will not approve an ask's payment, given its verdict.
std::optional<std::string> paymentRefusal(const Ask& ask, const std::optional<AskerCheck>& verdict,
                                          const std::string& locale);

// --- Acts. Each runs to its end and reports its change; none throws.

Change answer(const Context& context, const Ask& ask, const std::vector<Canonical::ClaimAnswer>& answers,
              const std::optional<AskerCheck>& verdict);
Change decline(const Context& context, const Ask& ask);
Change revoke(const Context& context, const Binding& binding);
Change report(const Context& context, const Ask& ask, ReportReason reason, bool block);

} // namespace velmora::Requests
