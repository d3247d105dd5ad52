/*
 * Pins the wording, colours and derivation rules of CustodyWords. Apart from the short-date
 * checks, the tests walk tables of inputs and expected results, where an expected std::nullopt
 * means that no sentence may be given. The reason and class tables are compared with the module's
 * own lists position by position, so they fix order and length as well as content. Dates and time
 * zones are passed in, and a FixedClock stands in where the date is left out, so the results do
 * not depend on when the tests run.
 */
#include "VelmoraVault/Custody/CustodyWords.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
namespace words = velmora::CustodyWords;

namespace {

// 2024-03-07T12:00:00Z
constexpr Date march7 = Date{1709812800};
// 2024-03-07T23:30:00Z: still the 7th in UTC, already the 8th in Berlin.
constexpr Date lateMarch7 = Date{1709854200};

} // namespace

// Checks the sentence for a device's holder, given class, reason, day and whether the check was
// made here. A check made here is stated as fact; otherwise the attested and refused classes speak
// through "Velmora says".
TEST(CustodyWordsTest, HolderSentencesForEveryClass)
{
    struct Case {
        const char* cls;
        std::optional<std::string> reason;
        bool checkedHere;
        // No value where class and reason do not fit together or the class is unknown.
        std::optional<std::string> expected;
    };
    // A refused check made here needs a reason from the refused list: "counter" gives a sentence,
    // while no reason or "mac_ios_app", which belongs to the other list, gives none. Reported by
    // Velmora, the reason is not shown, so the sentence is the same with or without it. The class
    // "not_attested" needs a reason from its own list in either case, which is why "counter"
    // yields nothing there.
    const Case cases[] = {
        {"apple_attested", std::nullopt, true,
         "Apple confirmed a genuine Velmora app on genuine Apple hardware when this device was added, 7 Mar. What "
         "it signs with never leaves the device. That comes from how the app is built, and Apple did not check it."},
        {"apple_attested", std::nullopt, false,
         "Velmora says Apple confirmed a genuine Velmora app on genuine Apple hardware when this device was added, "
         "7 Mar. What it signs with never leaves the device. That comes from how the app is built, and Apple did "
         "not check it."},
        {"apple_attested_development", std::nullopt, true,
         "Apple confirmed that an app signed by Velmora's own developers ran on genuine Apple hardware when this "
         "device was added, 7 Mar. It is a development build, so Apple did not confirm what code it runs."},
        {"apple_attested_development", std::nullopt, false,
         "Velmora says Apple confirmed that an app signed by Velmora's own developers ran on genuine Apple hardware "
         "when this device was added, 7 Mar. It is a development build, so Apple did not confirm what code it runs."},
        {"attestation_refused", std::nullopt, false, "Velmora says an Apple check for this device did not hold up."},
        {"attestation_refused", "counter", false, "Velmora says an Apple check for this device did not hold up."},
        {"attestation_refused", "counter", true,
         "An Apple confirmation was sent for this device and did not hold up (it had been used before)."},
        {"attestation_refused", std::nullopt, true, std::nullopt},
        {"attestation_refused", "mac_ios_app", true, std::nullopt},
        {"not_attested", "os_unknown", false,
         "It says it is held by the Velmora app; nobody has confirmed that. Apple has not confirmed this device: "
         "Apple's confirmation did not say which system it ran on."},
        {"not_attested", "os_unknown", true,
         "It says it is held by the Velmora app; nobody has confirmed that. Apple has not confirmed this device: "
         "Apple's confirmation did not say which system it ran on."},
        {"not_attested", std::nullopt, false, std::nullopt},
        {"not_attested", "counter", false, std::nullopt},
        {"software", std::nullopt, false,
         "A web browser. It signs in software, runs code Velmora serves, and nothing asks for Face ID when it is "
         "used."},
        {"processor", std::nullopt, true,
         "A Velmora processor. It says it signs inside its Mac's secure hardware; nobody has confirmed that."},
        {"recovery_kit", std::nullopt, false,
         "A recovery kit kept offline. It can change your devices after a two-day wait that your devices can "
         "cancel. It cannot answer."},
        {"not_stated", std::nullopt, false, "Nothing has been said about how this device signs."},
        {"apple", std::nullopt, true, std::nullopt},
    };
    for (const auto& c : cases) {
        // The rows have no names, so class, reason and flag together identify the failing one.
        SCOPED_TRACE(std::string(c.cls) + " " + c.reason.value_or("-") + (c.checkedHere ? " here" : ""));
        // The same date goes to each row, though only the attested classes show a day.
        EXPECT_EQ(words::holder(c.cls, c.reason, march7, c.checkedHere, "UTC"), c.expected);
    }

    // Without a date the day is today's, read from the clock.
    const FixedClock clock(march7);
    // Looks only for the day, since the table already covers the full sentence. The date argument
    // is missing, so "7 Mar" can come only from the clock.
    EXPECT_NE(words::holder("apple_attested", std::nullopt, std::nullopt, true, "UTC", clock)->find(", 7 Mar."),
              std::string::npos);
}

// Each reason key must keep its place in the list and its words in the sentence. For instance
// "counter" becomes "it had been used before" inside the brackets of the refusal sentence.
TEST(CustodyWordsTest, ReasonWordsFillThePlaceholders)
{
    // Some keys share their words, such as "cbor", "auth-data" and "extensions", so the keys are
    // compared separately from the sentences.
    const std::pair<const char*, const char*> refused[] = {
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
    // A fatal check, because the loop indexes both lists and must not run past the end of the
    // shorter one.
    ASSERT_EQ(words::refusedReasons().size(), std::size(refused));
    for (std::size_t k = 0; k < std::size(refused); ++k) {
        SCOPED_TRACE(refused[k].first);
        EXPECT_EQ(words::refusedReasons()[k].first, refused[k].first);
        EXPECT_EQ(words::holder("attestation_refused", std::string(refused[k].first), march7, true, "UTC"),
                  std::string("An Apple confirmation was sent for this device and did not hold up (") +
                      refused[k].second + ").");
    }

    // The first four are reasons that derive gives in the last test; "os_unknown" is what the
    // verifier reports when an attestation names no system it recognizes.
    const std::pair<const char*, const char*> notAttested[] = {
        {"mac_ios_app", "Apple does not confirm iPhone apps running on a Mac"},
        {"watch_unsupported", "Apple does not confirm apps on this watch"},
        {"not_supported", "this device cannot ask Apple"},
        {"apple_unreachable", "Apple could not be reached when it was added"},
        {"os_unknown", "Apple's confirmation did not say which system it ran on"},
    };
    ASSERT_EQ(words::notAttestedReasons().size(), std::size(notAttested));
    for (std::size_t k = 0; k < std::size(notAttested); ++k) {
        SCOPED_TRACE(notAttested[k].first);
        EXPECT_EQ(words::notAttestedReasons()[k].first, notAttested[k].first);
        // Neither date nor clock is passed: this sentence contains no day.
        EXPECT_EQ(words::holder("not_attested", std::string(notAttested[k].first), std::nullopt, false, "UTC"),
                  std::string("It says it is held by the Velmora app; nobody has confirmed that. Apple has not "
                              "confirmed this device: ") +
                      notAttested[k].second + ".");
    }
}

// Covers the one-line summary and the colours of each class, then the reading and writing of
// colour names.
TEST(CustodyWordsTest, SummariesAndColours)
{
    struct Case {
        const char* cls;
        // Without a value there is no summary, as for "recovery_kit", which is a known class all
        // the same.
        std::optional<std::string> summary;
        // A pair whose second colour may be missing: "software" is amber and then quiet, while
        // "recovery_kit" has only the first.
        words::ClassColours colours;
    };
    using C = words::Colour;
    const Case cases[] = {
        {"apple_attested", "Apple confirmed a genuine Velmora app on genuine Apple hardware when it was added.", {C::quiet, C::quiet}},
        {"apple_attested_development",
         "A development build: Apple confirmed an app signed by Velmora's developers on genuine Apple hardware, not "
         "what code it runs.",
         {C::quiet, C::quiet}},
        {"not_attested", "It says it is held by the Velmora app. Nobody has confirmed the device.", {C::quiet, C::quiet}},
        {"attestation_refused", "An Apple confirmation for this device did not hold up.", {C::amber, C::amber}},
        {"software", "A web browser, signing in software with code Velmora served. Nobody has confirmed where.", {C::amber, C::quiet}},
        {"processor", "A Velmora processor. It says it signs inside its Mac's secure hardware; nobody has confirmed that.", {C::quiet, C::quiet}},
        {"recovery_kit", std::nullopt, {C::quiet, std::nullopt}},
        {"not_stated", "Nothing has been said about how that device signs.", {C::quiet, C::quiet}},
    };
    // Ends the test on a length mismatch, before the lists are indexed. A new class therefore
    // needs a row here, at the same position.
    ASSERT_EQ(words::classes().size(), std::size(cases));
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.cls);
        EXPECT_EQ(words::classes()[k], c.cls);
        EXPECT_EQ(words::relyingParty(c.cls), c.summary);
        // The colour list must keep the same order as the class list, because both are read with
        // the same index.
        EXPECT_EQ(words::colours()[k].first, c.cls);
        EXPECT_EQ(words::colours()[k].second, c.colours);
    }
    // An unknown class gives the same empty result as a class without a summary.
    EXPECT_EQ(words::relyingParty("unknown"), std::nullopt);

    EXPECT_EQ(words::colourFromRaw("amber"), C::amber);
    EXPECT_EQ(words::colourFromRaw("quiet"), C::quiet);
    // Names are matched exactly, including case, so only "amber" and "quiet" in lower case are
    // read.
    EXPECT_EQ(words::colourFromRaw("Amber"), std::nullopt);
    EXPECT_EQ(words::colourFromRaw("AMBER"), std::nullopt);
    EXPECT_EQ(words::rawValue(C::amber), "amber");
}

// Checks the sentences for how use is confirmed on a device and for how the device was added.
TEST(CustodyWordsTest, PresenceAndPaths)
{
    const std::pair<const char*, const char*> presence[] = {
        {"biometry_current_set", "Face ID or Touch ID each time, for anyone enrolled on this device (the app's own setting)"},
        {"user_presence", "Touch ID or the Mac's password each time (the app's own setting)"},
        {"watch_wrist", "Watch unlocked on a wrist (the app's own setting)"},
        {"none", "No check each time (the app's own setting)"},
    };
    for (const auto& [word, sentence] : presence) {
        SCOPED_TRACE(word);
        EXPECT_EQ(words::presence(word), sentence);
    }
    // An unlisted word gets no sentence at all, not a general one.
    EXPECT_EQ(words::presence("face_id"), std::nullopt);

    struct PathCase {
        std::optional<std::string> path;
        std::optional<std::string> device;
        std::optional<std::string> expected;
    };
    // A missing path and "none" share one sentence, while the unknown "carried" gets none. The
    // device named "{date} {device}" must appear unchanged: inserted text may not be searched for
    // placeholders again. If the device were filled in first and the date afterwards, that name
    // would wrongly turn into "7 Mar {device}".
    const PathCase paths[] = {
        {"genesis", std::nullopt, "The device this mark was made on."},
        {"migrated", std::nullopt,
         "The device this mark was made on, before device lists existed. The mark's code comes from this device "
         "itself."},
        {"scanned", std::nullopt, "Added by scanning the code on its screen."},
        {"typed", std::nullopt, "Added by typing its code, so it waited a day before it could answer."},
        {"paired_watch", std::nullopt, "Added through the iPhone it is paired with."},
        {"recovery", std::nullopt, "Added with the recovery kit."},
        {"kit_made", std::nullopt, "Made on your device on 7 Mar."},
        {"kit_made", "MacBook Air", "Made on your MacBook Air on 7 Mar."},
        {"kit_made", "{date} {device}", "Made on your {date} {device} on 7 Mar."},
        {"rotated", std::nullopt, "This device's secret was replaced on 7 Mar."},
        {std::nullopt, std::nullopt, "Added before Velmora recorded how devices join."},
        {"none", std::nullopt, "Added before Velmora recorded how devices join."},
        {"carried", std::nullopt, std::nullopt},
    };
    for (const auto& c : paths) {
        // The two "kit_made" rows with a name and the one without share this label; the compared
        // texts tell them apart.
        SCOPED_TRACE(c.path.value_or("(none)"));
        EXPECT_EQ(words::path(c.path, c.device, march7, "UTC"), c.expected);
    }
    const FixedClock clock(march7);
    // With no date given, the day is taken from the clock, as in the holder sentences.
    EXPECT_EQ(words::path("rotated", std::nullopt, std::nullopt, "UTC", clock),
              "This device's secret was replaced on 7 Mar.");
    // Only "typed" makes a device wait, which agrees with its sentence about waiting a day.
    EXPECT_EQ(words::waitingPaths(), std::set<std::string>{"typed"});
}

// The day is worked out in the given time zone and written without a year or leading zero.
TEST(CustodyWordsTest, ShortDateFollowsTheTimeZone)
{
    EXPECT_EQ(words::day(lateMarch7, "UTC"), "7 Mar");
    // Berlin is one hour ahead of UTC in early March, so 23:30 on the 7th is 00:30 on the 8th
    // there.
    EXPECT_EQ(words::day(lateMarch7, "Europe/Berlin"), "8 Mar");
    EXPECT_EQ(words::day(Date{1704067200 - 1}, "UTC"), "31 Dec");       // 2023-12-31T23:59:59Z
    // Nine hours ahead, the same second is 08:59:59 on the first day of the new year.
    EXPECT_EQ(words::day(Date{1704067200 - 1}, "Asia/Tokyo"), "1 Jan");
    // 12:00 UTC is 07:00 in New York, so the day is the same in both.
    EXPECT_EQ(words::day(Date{1709208000}, "America/New_York"), "29 Feb"); // leap day, morning there
}

// Inputs are weighed in turn: a recovery kind decides alone, then the browser and processor
// platforms, then the status. The reported custody counts only when an ordinary device's status is
// "sent".
TEST(CustodyWordsTest, DeriveTakesKindAndPlatformFirst)
{
    // Also passed to rows that must ignore it, so that letting it through by mistake would show.
    // It carries a date, which the freshly derived results do not have.
    const Custody reported("apple_attested", std::nullopt, Date{1709812800});
    struct Case {
        const char* name;
        const char* kind;
        std::optional<std::string> platform;
        std::optional<std::string> status;
        std::optional<Custody> reported;
        Custody expected;
    };
    // The first row says "mac" and "sent" and has a report, yet the recovery kind wins. Without a
    // status the result is "not_stated" even with a report, and so is "sent" with nothing
    // reported. For "unsupported" the platform picks the reason: "mac" gives "mac_ios_app",
    // "watch" gives "watch_unsupported", and a phone or a missing platform gives "not_supported".
    // The unlisted status "maybe" is treated like "unreachable".
    const Case cases[] = {
        {"recovery kit", "recovery", "mac", "sent", reported, Custody("recovery_kit", std::nullopt, std::nullopt)},
        {"browser sending", "device", "browser", "sent", reported, Custody("software", std::nullopt, std::nullopt)},
        {"processor", "device", "processor", std::nullopt, std::nullopt, Custody("processor", std::nullopt, std::nullopt)},
        {"no status", "device", "iphone", std::nullopt, reported, Custody("not_stated", std::nullopt, std::nullopt)},
        {"sent and reported", "device", "iphone", "sent", reported, reported},
        {"sent, nothing reported", "device", "iphone", "sent", std::nullopt, Custody("not_stated", std::nullopt, std::nullopt)},
        {"unsupported mac", "device", "mac", "unsupported", reported, Custody("not_attested", std::string("mac_ios_app"), std::nullopt)},
        {"unsupported watch", "device", "watch", "unsupported", std::nullopt, Custody("not_attested", std::string("watch_unsupported"), std::nullopt)},
        {"unsupported phone", "device", "iphone", "unsupported", std::nullopt, Custody("not_attested", std::string("not_supported"), std::nullopt)},
        {"unsupported, no platform", "device", std::nullopt, "unsupported", std::nullopt, Custody("not_attested", std::string("not_supported"), std::nullopt)},
        {"unreachable", "device", "ipad", "unreachable", reported, Custody("not_attested", std::string("apple_unreachable"), std::nullopt)},
        {"unknown status", "device", "ipad", "maybe", std::nullopt, Custody("not_attested", std::string("apple_unreachable"), std::nullopt)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole value is compared, so a right class with a wrong reason fails as well.
        EXPECT_EQ(words::derive(c.kind, c.platform, c.status, c.reported), c.expected);
    }
}

} } // namespace
