#pragma once

// What people are told about how a device of their mark holds its signing
// key, why Apple did not confirm it, what it asks for before it signs and how
// it joined. Constant tables and pure text functions; every text is English.

#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Support/Date.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::CustodyWords {

enum class Colour { quiet, amber };

std::string_view rawValue(Colour colour);
// Exactly "quiet" or "amber"; nothing for any other text, letter case included.
std::optional<Colour> colourFromRaw(std::string_view raw);

// The colour of a class's sentence, and of its summary when it has one.
struct ClassColours {
    Colour sentence = Colour::quiet;
    std::optional<Colour> summary;

    friend bool operator==(const ClassColours&, const ClassColours&) = default;
};

using Table = std::vector<std::pair<std::string, std::string>>;

// The custody class words, in their fixed order.
const std::vector<std::string>& classes();
// Each class's full sentence ({date} and {reason} are placeholders).
const Table& sentences();
// Each class's summary line; "recovery_kit" has none.
const Table& summaries();
const std::vector<std::pair<std::string, ClassColours>>& colours();
// Why Apple did not confirm a device, with the words for {reason}.
const Table& notAttestedReasons();
// Why an Apple confirmation did not hold up, keyed by the check's code.
const Table& refusedReasons();
// Presence words with their sentences (without the suffix).
const Table& presenceSentences();
// Join-path words with their sentences; "none" is for a device without one.
const Table& pathSentences();
// The path words whose devices wait before they can answer.
const std::set<std::string>& waitingPaths();

// The sentence about a device's custody. `date` is the day the device was
// added (now when absent); `checkedHere` says whether this device itself
// verified the device's attestation. Nothing for an unknown class or a
// missing or unknown reason where the class needs one.
std::optional<std::string> holder(std::string_view cls, const std::optional<std::string>& reason,
                                  std::optional<Date> date, bool checkedHere, std::string_view timeZoneID,
                                  const Clock& clock = SystemClock::shared());

// The day of the month without padding and the month's three-letter name in
// the given time zone, such as "7 Mar".
std::string day(Date date, std::string_view timeZoneID);

// The class's summary line; nothing for "recovery_kit" and unknown classes.
std::optional<std::string> relyingParty(std::string_view cls);

// The presence sentence with " (the app's own setting)"; nothing for an
// unknown word.
std::optional<std::string> presence(std::string_view presenceWord);

// The join-path sentence, with {device} ("device" when absent) and {date}
// (now when absent) filled in; nothing for an unknown word.
std::optional<std::string> path(const std::optional<std::string>& pathWord,
                                const std::optional<std::string>& deviceName, std::optional<Date> date,
                                std::string_view timeZoneID, const Clock& clock = SystemClock::shared());

// The custody that follows from an entry's kind, its platform and its
// statement's attestation status, taking the directory's report only for a
// statement that sent an attestation.
Custody derive(std::string_view entryKind, const std::optional<std::string>& platform,
               const std::optional<std::string>& attestationStatus, const std::optional<Custody>& reported);

} // namespace velmora::CustodyWords
