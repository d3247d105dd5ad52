/*
 * Supplies the wording, colours and class decisions for how a device keeps its key. One function
 * derives a custody class from a device's entry kind, platform and attestation status; others turn
 * a class, a reason, a presence word or a path word into a sentence by looking it up in fixed
 * tables and filling placeholders. The words are joined by spelling alone, so a key changed in one
 * table must change wherever it is produced or looked up. Words without an entry give no text
 * instead of a guess.
 */
#include "VelmoraVault/Custody/CustodyWords.h"

#include "VelmoraVault/Directory/DirectoryBase.h"

#include <unicode/ucal.h>

#include <cmath>

namespace velmora::CustodyWords {

namespace {

// Scans in order for an exact, case-sensitive match. The pointer refers into the table itself, so
// it stays valid here because the tables passed in are function-local statics.
const std::string* lookup(const Table& table, std::string_view key)
{
    for (const auto& [k, v] : table)
        if (k == key)
            return &v;
    return nullptr;
}

std::string replaced(std::string text, std::string_view placeholder, std::string_view with)
{
    // Only the first occurrence is replaced, and text without the placeholder comes back
    // unchanged. A sentence that used the same placeholder twice would show the second one raw.
    const auto at = text.find(placeholder);
    if (at != std::string::npos)
        text.replace(at, placeholder.size(), with);
    return text;
}

} // namespace

std::string_view rawValue(Colour colour) { return colour == Colour::amber ? "amber" : "quiet"; }

std::optional<Colour> colourFromRaw(std::string_view raw)
{
    if (raw == "quiet")
        return Colour::quiet;
    if (raw == "amber")
        return Colour::amber;
    // Unknown words are reported as absent, not mapped to a default colour.
    return std::nullopt;
}

const std::vector<std::string>& classes()
{
    static const std::vector<std::string> list = {"apple_attested", "apple_attested_development", "not_attested",
                                                  "attestation_refused", "software", "processor", "recovery_kit",
                                                  "not_stated"};
    return list;
}

// Full sentences by class. The {date} and {reason} marks are filled in by holder(), which knows by
// class name which sentences carry them; a mark added to another class would be shown as it
// stands.
const Table& sentences()
{
    static const Table table = {
        {"apple_attested",
         "Apple confirmed a genuine Velmora app on genuine Apple hardware when this device was added, {date}. "
         "What it signs with never leaves the device. That comes from how the app is built, and Apple did not "
         "check it."},
        {"apple_attested_development",
         "Apple confirmed that an app signed by Velmora's own developers ran on genuine Apple hardware when this "
         "device was added, {date}. It is a development build, so Apple did not confirm what code it runs."},
        {"not_attested",
         "It says it is held by the Velmora app; nobody has confirmed that. Apple has not confirmed this device: "
         "{reason}."},
        {"attestation_refused", "An Apple confirmation was sent for this device and did not hold up ({reason})."},
        {"software",
         "A web browser. It signs in software, runs code Velmora serves, and nothing asks for Face ID when it is "
         "used."},
        {"processor",
         "A Velmora processor. It says it signs inside its Mac's secure hardware; nobody has confirmed that."},
        {"recovery_kit",
         "A recovery kit kept offline. It can change your devices after a two-day wait that your devices can "
         "cancel. It cannot answer."},
        {"not_stated", "Nothing has been said about how this device signs."},
    };
    return table;
}

// Shorter lines used by relyingParty(). There is no entry for "recovery_kit", so that class yields
// no line, in step with its missing second colour in colours().
const Table& summaries()
{
    static const Table table = {
        {"apple_attested", "Apple confirmed a genuine Velmora app on genuine Apple hardware when it was added."},
        {"apple_attested_development",
         "A development build: Apple confirmed an app signed by Velmora's developers on genuine Apple hardware, "
         "not what code it runs."},
        {"not_attested", "It says it is held by the Velmora app. Nobody has confirmed the device."},
        {"attestation_refused", "An Apple confirmation for this device did not hold up."},
        {"software", "A web browser, signing in software with code Velmora served. Nobody has confirmed where."},
        {"processor",
         "A Velmora processor. It says it signs inside its Mac's secure hardware; nobody has confirmed that."},
        {"not_stated", "Nothing has been said about how that device signs."},
    };
    return table;
}

const std::vector<std::pair<std::string, ClassColours>>& colours()
{
    static const std::vector<std::pair<std::string, ClassColours>> table = {
        {"apple_attested", {Colour::quiet, Colour::quiet}},
        {"apple_attested_development", {Colour::quiet, Colour::quiet}},
        {"not_attested", {Colour::quiet, Colour::quiet}},
        {"attestation_refused", {Colour::amber, Colour::amber}},
        {"software", {Colour::amber, Colour::quiet}},
        {"processor", {Colour::quiet, Colour::quiet}},
        {"recovery_kit", {Colour::quiet, std::nullopt}},
        {"not_stated", {Colour::quiet, Colour::quiet}},
    };
    return table;
}

// Fragments that replace {reason} in the "not_attested" sentence, which supplies the full stop, so
// they carry none. The keys are the reasons set by derive() and, for "os_unknown", by
// CustodyVerifier::outcome().
const Table& notAttestedReasons()
{
    static const Table table = {
        {"mac_ios_app", "Apple does not confirm iPhone apps running on a Mac"},
        {"watch_unsupported", "Apple does not confirm apps on this watch"},
        {"not_supported", "this device cannot ask Apple"},
        {"apple_unreachable", "Apple could not be reached when it was added"},
        {"os_unknown", "Apple's confirmation did not say which system it ran on"},
    };
    return table;
}

// Fragments placed inside the parentheses of the "attestation_refused" sentence. CustodyVerifier
// produces "input", "app-id" and "platform-mismatch" itself and passes on the codes of attestation
// failures; a code without an entry here leaves holder() with no sentence.
const Table& refusedReasons()
{
    static const Table table = {
        {"cbor", "it could not be read"},
        {"format", "it was not in Apple's form"},
        {"x509", "Apple's certificate in it could not be read"},
        {"chain", "it was not signed by Apple"},
        {"expired", "Apple's certificate in it was not valid at the time"},
        {"nonce", "it was made for a different statement"},
        {"key-id", "it named a different device"},
        {"auth-data", "it could not be read"},
        {"trailing", "it carried more than Apple puts in one"},
        {"rp-id", "it was made for a different app"},
        {"counter", "it had been used before"},
        {"aaguid", "it came from an Apple service Velmora does not recognize"},
        {"credential-id", "it named a different device"},
        {"cose", "it named a different device"},
        {"extensions", "it could not be read"},
        {"category", "Apple did not say how the app was distributed"},
        {"acl", "the Mac was not at full security"},
        {"platform-mismatch", "it came from another type of device than this one says it is"},
        {"app-id", "it was made for a different app"},
        {"input", "it could not be checked"},
    };
    return table;
}

const Table& presenceSentences()
{
    static const Table table = {
        {"biometry_current_set", "Face ID or Touch ID each time, for anyone enrolled on this device"},
        {"user_presence", "Touch ID or the Mac's password each time"},
        {"watch_wrist", "Watch unlocked on a wrist"},
        {"none", "No check each time"},
    };
    return table;
}

// Sentences by path word. Only "kit_made" and "rotated" carry marks; path() fills them. "none"
// also serves when no path word was recorded.
const Table& pathSentences()
{
    static const Table table = {
        {"genesis", "The device this mark was made on."},
        {"migrated",
         "The device this mark was made on, before device lists existed. The mark's code comes from this device "
         "itself."},
        {"scanned", "Added by scanning the code on its screen."},
        {"typed", "Added by typing its code, so it waited a day before it could answer."},
        {"paired_watch", "Added through the iPhone it is paired with."},
        {"recovery", "Added with the recovery kit."},
        {"kit_made", "Made on your {device} on {date}."},
        {"rotated", "This device's secret was replaced on {date}."},
        {"none", "Added before Velmora recorded how devices join."},
    };
    return table;
}

// Agrees with the "typed" entry of pathSentences(), which tells the reader of the day's wait; the
// two should change together.
const std::set<std::string>& waitingPaths()
{
    static const std::set<std::string> paths = {"typed"};
    return paths;
}

// Gives day and short month in the given zone, without a year or leading zero: 86400 seconds after
// 1970 began is "2 Jan" in UTC. The month names are fixed here, so the text does not follow the
// computer's language.
std::string day(Date date, std::string_view timeZoneID)
{
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Widens each char to one UTF-16 unit, which is right only for ASCII, as zone identifiers are.
    // The length is passed explicitly below, so no terminator is relied on.
    std::u16string zone(timeZoneID.begin(), timeZoneID.end());
    UErrorCode status = U_ZERO_ERROR;
    UCalendar* cal = ucal_open(reinterpret_cast<const UChar*>(zone.data()), static_cast<int32_t>(zone.size()),
                               "en_US_POSIX", UCAL_GREGORIAN, &status);
    // These starting values are the fallback: if the calendar cannot be opened or read, the result
    // is "1 Jan".
    int dayOfMonth = 1;
    int month = 0;
    if (U_SUCCESS(status) && cal) {
        // ICU counts in milliseconds. Rounding down keeps moments before 1970 on the right side of
        // midnight: -0.0005 seconds becomes -1 ms, still 31 Dec in UTC, where cutting off the
        // fraction would give 0 and 1 Jan. Infinite or NaN dates are treated as 0.
        const double millis = std::isfinite(date.secondsSince1970) ? std::floor(date.secondsSince1970 * 1000.0) : 0.0;
        ucal_setMillis(cal, millis, &status);
        const int32_t d = ucal_get(cal, UCAL_DATE, &status);
        const int32_t m = ucal_get(cal, UCAL_MONTH, &status);
        // ICU calls do nothing once the status holds an error, so one test after the last call
        // covers all three.
        if (U_SUCCESS(status)) {
            dayOfMonth = d;
            // ICU months start at 0 for January and so index the table directly; the range test
            // guards that index.
            month = m >= 0 && m < 12 ? m : 0;
        }
    }
    // The calendar is closed after a failed read as well, since this function owns it.
    if (cal)
        ucal_close(cal);
    return std::to_string(dayOfMonth) + " " + months[month];
}

// Builds the sentence for one class, or none if the class is unknown or a needed reason is missing
// or unknown. With "attestation_refused", reason "nonce" and checkedHere true, the result ends
// "did not hold up (it was made for a different statement)."
std::optional<std::string> holder(std::string_view cls, const std::optional<std::string>& reason,
                                  std::optional<Date> date, bool checkedHere, std::string_view timeZoneID,
                                  const Clock& clock)
{
    const std::string* sentence = lookup(sentences(), cls);
    if (!sentence)
        return std::nullopt;
    if (cls == "apple_attested" || cls == "apple_attested_development") {
        // With no date given, today stands in for the day the device was added.
        const std::string filled = replaced(*sentence, "{date}", day(date.value_or(clock.now()), timeZoneID));
        // A claim not checked on this computer is attributed to the service instead of being
        // stated as fact.
        return checkedHere ? filled : std::string(DirectoryAddress::serviceName) + " says " + filled;
    }
    if (cls == "attestation_refused") {
        // Comes before the reason lookup, so a refusal only reported by the service gets this
        // sentence even when the reason is absent or unknown.
        if (!checkedHere)
            return std::string(DirectoryAddress::serviceName) + " says an Apple check for this device did not hold up.";
        const std::string* words = reason ? lookup(refusedReasons(), *reason) : nullptr;
        if (!words)
            return std::nullopt;
        return replaced(*sentence, "{reason}", *words);
    }
    // Here checkedHere plays no part: the sentence reads the same whoever found that the device is
    // not attested.
    if (cls == "not_attested") {
        const std::string* words = reason ? lookup(notAttestedReasons(), *reason) : nullptr;
        if (!words)
            return std::nullopt;
        return replaced(*sentence, "{reason}", *words);
    }
    // The classes that reach this point have sentences without placeholders.
    return *sentence;
}

std::optional<std::string> relyingParty(std::string_view cls)
{
    const std::string* line = lookup(summaries(), cls);
    return line ? std::optional<std::string>(*line) : std::nullopt;
}

std::optional<std::string> presence(std::string_view presenceWord)
{
    const std::string* sentence = lookup(presenceSentences(), presenceWord);
    // The added words mark the statement as the app's own claim about its setting. An unknown word
    // gives nothing, while "none" is a real entry and gets a sentence.
    return sentence ? std::optional<std::string>(*sentence + " (the app's own setting)") : std::nullopt;
}

std::optional<std::string> path(const std::optional<std::string>& pathWord,
                                const std::optional<std::string>& deviceName, std::optional<Date> date,
                                std::string_view timeZoneID, const Clock& clock)
{
    // An absent word reads as "none", but a word that is present and unknown gives no text.
    const std::string* sentence = lookup(pathSentences(), pathWord.value_or("none"));
    if (!sentence)
        return std::nullopt;
    // The date goes in first: a device name is the person's own text and is
    // shown as typed, even when it looks like a placeholder.
    std::string text = *sentence;
    // With the path "kit_made", a device named "{date}" and 2 Jan, the text becomes "Made on your
    // {date} on 2 Jan."
    if (text.find("{date}") != std::string::npos)
        text = replaced(text, "{date}", day(date.value_or(clock.now()), timeZoneID));
    return replaced(text, "{device}", deviceName.value_or("device"));
}

// Picks the class by the first rule that fits, so order matters: the entry kind outranks the
// platform, and browser or processor outranks any attestation status. A browser whose status is
// "sent" is still "software".
Custody derive(std::string_view entryKind, const std::optional<std::string>& platform,
               const std::optional<std::string>& attestationStatus, const std::optional<Custody>& reported)
{
    if (entryKind == "recovery")
        return Custody("recovery_kit", std::nullopt, std::nullopt);
    if (platform == "browser")
        return Custody("software", std::nullopt, std::nullopt);
    if (platform == "processor")
        return Custody("processor", std::nullopt, std::nullopt);
    if (!attestationStatus)
        return Custody("not_stated", std::nullopt, std::nullopt);
    // The reported custody is used only for this status; without a report, a sent attestation
    // counts as "not_stated", not as attested.
    if (*attestationStatus == "sent")
        return reported ? *reported : Custody("not_stated", std::nullopt, std::nullopt);
    // The platform only chooses the reason: "mac" with "unsupported" gives "mac_ios_app", which
    // holder() words as Apple not confirming iPhone apps on a Mac. An absent platform falls to
    // "not_supported".
    if (*attestationStatus == "unsupported") {
        if (platform == "mac")
            return Custody("not_attested", std::string("mac_ios_app"), std::nullopt);
        if (platform == "watch")
            return Custody("not_attested", std::string("watch_unsupported"), std::nullopt);
        return Custody("not_attested", std::string("not_supported"), std::nullopt);
    }
    // Takes "unreachable", the word Attesting::run writes, and also any status not recognized
    // above.
    return Custody("not_attested", std::string("apple_unreachable"), std::nullopt);
}

} // namespace velmora::CustodyWords
