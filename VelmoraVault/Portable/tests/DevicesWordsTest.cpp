/*
 * Fixes, word for word, the sentences shown about a person's devices: refusals, waiting changes,
 * device lines and notes, secret replacement and pairing. Each test builds plain summaries,
 * changes or join reviews with the helpers below, alters the few fields that matter, and compares
 * the whole text. Time never comes from the system clock: kNow and kZone are passed in, so day
 * boundaries and week or month limits can be tested to the second.
 */
#include "VelmoraVault/Portable/DevicesWords.h"
#include "tests/support/portable/DeviceFixtures.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::DevicesWords;
using DeviceWords::Kind;
using DeviceWords::Platform;
using DeviceWords::Presence;
using DeviceWords::Tone;

namespace {

// 2026-03-03T05:10:00Z: Tuesday 00:10 EST in New York.
constexpr Date kNow{1772514600};
// With this zone kNow lies ten minutes after local midnight. One hour earlier is Mar 2 at 11:10 PM
// here but still Mar 3 in UTC, so a sentence that formatted in UTC would show the wrong day.
constexpr const char* kZone = "America/New_York";

// The default age, 864000 seconds, is ten days, well past the three days that the sentences treat
// as newly added. Tests about new devices pass their own time.
DeviceSummary device(const char* label, Platform platform, Date addedAt = kNow.adding(-864000))
{
    return test::summaryOf(label, platform, addedAt);
}

// The last argument marks the device the app runs on, which the sentences call "this Mac" where
// another device would be "your iPad".
DeviceSummary thisMac() { return test::summaryOf("Mac", Platform::mac, kNow.adding(-864000), true); }

// Starts as a proven change that can be cancelled here, with nothing in adds or removes. Tests
// fill those lists and switch off verifiedHere or cancelHere to reach the other wordings.
WaitingChange change(WaitingChange::Asker asker, WaitingChange::Why why)
{
    WaitingChange c;
    c.id = "hold-1";
    c.asker = std::move(asker);
    c.why = why;
    // Thursday 9:00 AM EST.
    c.happensAt = Date{1772719200};
    c.verifiedHere = true;
    c.cancelHere = true;
    return c;
}

// The defaults stand for a device that stated no presence and sent no Apple check, so neither adds
// a line. settledElsewhere and admitterSettlesAt stay unset, which notSettledYet answers with its
// vaguer sentence.
JoinReview reviewOf(Platform platform, bool typed, bool nearby, Presence presence = Presence::none,
                    JoinReview::AppleCheck check = JoinReview::AppleCheck::notSent)
{
    JoinReview r;
    r.code = "0123456789abcdef";
    r.platform = platform;
    r.typed = typed;
    r.nearby = nearby;
    r.presence = presence;
    r.appleCheck = check;
    r.itemsAt = Date{1772719200};
    return r;
}

} // namespace

TEST(DevicesWordsTest, RefusalCodes)
{
    // Codes are matched exactly. A null, empty, differently cased or blank-padded code falls
    // through to the general sentence instead of a near match, and several codes may share one
    // sentence.
    const struct {
        std::optional<std::string_view> code;
        const char* sentence;
    } cases[] = {
        {"not-settled", "This device was added less than three days ago, so it cannot do that yet."},
        {"claimer-not-settled", "This device was added less than three days ago, so it cannot do that yet."},
        {"typed-wait", "A device added by typing its code cannot do that until its day has passed."},
        {"pending-removal", "A waiting change removes this device, so it cannot do that."},
        {"hold-pending", "Another change to your devices is already waiting. Cancel it, or let it happen, first."},
        {"may-not-cancel", "This device cannot cancel that change. An older one of your devices can."},
        {"nothing-to-cancel", "That change is no longer waiting."},
        {"hold-already-due", "That change is no longer waiting."},
        {"kind-not-allowed", "Velmora does not take that type of device yet. Nothing was changed."},
        {"needs-app-migration",
         "Velmora could not confirm this is the Velmora app on an iPhone, so your mark was not changed."},
        {"kit-cooling-down", "Your recovery kit asked for a change recently, so it must wait before asking again."},
        {"kit-recovery-not-live", "Recovering with a kit turns on in a later version of Velmora."},
        {"too-many-entries", "Your list is full. Remove a device first."},
        {"offer-gone", "Another device answered this code first, so nothing was added."},
        {"not-on-list", "This device is not on your list any more."},
        {"not-fresh", "This device's clock is off. Check the date and time in Settings, then try again."},
        {"rate-limited", "Too many tries. Wait a minute, then try again."},
        {"unsupported", "This mark uses a kind of device this app does not know yet. Update Velmora."},
        {std::nullopt, "Velmora refused it. Nothing was changed."},
        {"", "Velmora refused it. Nothing was changed."},
        {"Not-Settled", "Velmora refused it. Nothing was changed."},
        {"rate-limited ", "Velmora refused it. Nothing was changed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code.value_or("(none)"));
        EXPECT_EQ(refusal(c.code), c.sentence);
    }
}

TEST(DevicesWordsTest, ChangeSummaries)
{
    // Additions come before removals whichever list was filled first. Added devices take "a" or
    // "an" since they are not owned yet; removed ones take "this" or "your". With both lists empty
    // the result is an empty string, not a broken phrase.
    WaitingChange c = change(WaitingChange::Kit{}, WaitingChange::Why::kit);
    EXPECT_EQ(changeSummary(c), "");
    c.adds = {device("iPhone", Platform::iphone), device("Browser", Platform::browser)};
    EXPECT_EQ(changeSummary(c), "add an iPhone and a web browser");
    c.removes = {thisMac(), device("iPad", Platform::ipad)};
    EXPECT_EQ(changeSummary(c), "add an iPhone and a web browser and remove this Mac and your iPad");
    c.adds.clear();
    EXPECT_EQ(changeSummary(c), "remove this Mac and your iPad");
}

TEST(DevicesWordsTest, WaitingSentences)
{
    DeviceSummary phone = device("iPhone 2", Platform::iphone);
    phone.localName = "Work phone";
    DeviceSummary ipad = device("iPad", Platform::ipad);
    // 1772719200 is Thursday 14:00 UTC, which is 9:00 AM in kZone. The cases share this ending, so
    // a change in date style shows up in nearly all of them.
    const std::string when = "Thu, Mar 5 at 9:00 AM EST unless you cancel.";

    struct Case {
        const char* name;
        WaitingChange change;
        std::string sentence;
    };
    std::vector<Case> cases;
    {
        WaitingChange c = change(WaitingChange::Kit{}, WaitingChange::Why::kit);
        c.removes = {thisMac()};
        cases.push_back({"kit asker", c, "Your recovery kit asked to remove this Mac. It happens " + when});
    }
    {
        // The kit reason adds no "Because" clause, even when a device and not the kit is the
        // asker.
        WaitingChange c = change(phone, WaitingChange::Why::kit);
        c.adds = {device("Mac", Platform::mac)};
        cases.push_back({"device asker, kit reason", c, "Your Work phone asked to add a Mac. It happens " + when});
    }
    {
        // The local name "Work phone" replaces the label "iPhone 2" in both places: "Your" opens
        // the sentence, and "the" is used when the reason mentions the device again.
        WaitingChange c = change(phone, WaitingChange::Why::newDevice);
        c.removes = {ipad};
        cases.push_back({"new device", c,
                         "Your Work phone asked to remove your iPad. Because the Work phone was added less than three "
                         "days ago, it happens " + when});
    }
    {
        // The short name is the platform's word, never the public label.
        WaitingChange c = change(ipad, WaitingChange::Why::seniority);
        // A seniority removal also warns that the removed device cannot answer meanwhile. The
        // new-device case above removes a device too but gets no such warning.
        c.removes = {thisMac()};
        cases.push_back({"seniority over this computer", c,
                         "Your iPad asked to remove this Mac. Because this Mac was on your list before the iPad, it "
                         "happens " + when + " Until then this Mac cannot answer for you."});
    }
    {
        WaitingChange c = change(ipad, WaitingChange::Why::seniority);
        c.removes = {phone};
        cases.push_back({"seniority over another", c,
                         "Your iPad asked to remove your Work phone. Because the Work phone was on your list before "
                         "the iPad, it happens " + when + " Until then your Work phone cannot answer for you."});
    }
    {
        // With nothing removed there is no older device to name, so the reason falls back to "that
        // device" and the closing "Until then" sentence is dropped.
        WaitingChange c = change(ipad, WaitingChange::Why::seniority);
        c.adds = {device("iPhone", Platform::iphone)};
        cases.push_back({"seniority without removals", c,
                         "Your iPad asked to add an iPhone. Because that device was on your list before the iPad, it "
                         "happens " + when});
    }
    {
        // This reason replaces the usual opening altogether: neither the asker nor the removed
        // device is named.
        WaitingChange c = change(ipad, WaitingChange::Why::lastSettled);
        c.removes = {phone};
        cases.push_back({"last settled", c,
                         "This change would leave no device that has been on your list for three days. It happens " +
                             when});
    }
    {
        DeviceSummary mac = device("Mac 2", Platform::mac);
        WaitingChange c = change(mac, WaitingChange::Why::passwordMac);
        c.removes = {ipad};
        // Each use while waiting gets its own sentence, in list order. 3600 seconds before kNow
        // reads 11:10 PM, with no day given. The device in canCancel is then named last, because
        // cancelHere is false.
        c.usedWhileWaiting = {{phone, kNow.adding(-3600)}, {thisMac(), kNow}};
        c.cancelHere = false;
        c.canCancel = ipad;
        cases.push_back({"password Mac, used while waiting, another may cancel", c,
                         "Your Mac 2, which opens with only its password, asked to remove your iPad. It happens " +
                             when + " Your Work phone answered for you at 11:10 PM EST while this change was waiting."
                                    " This Mac answered for you at 12:10 AM EST while this change was waiting."
                                    " Your iPad can cancel it."});
    }
    {
        WaitingChange c = change(phone, WaitingChange::Why::newDevice);
        // An unproven change outranks everything else. The uses and the canceller are filled in on
        // purpose, to show that none of these details reach the sentence.
        c.verifiedHere = false;
        c.usedWhileWaiting = {{ipad, kNow}};
        c.cancelHere = false;
        c.canCancel = ipad;
        cases.push_back({"not verified here", c, "Velmora reports a change it cannot prove."});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(waitingSentence(c.change, kNow, kZone), c.sentence);
    }
}

TEST(DevicesWordsTest, DeviceLines)
{
    // Two hours before kNow is Mar 2 at 10:10 PM local time. Three days on is Thursday, Mar 5
    // there but already Friday in UTC, so both the warning and the "added" line depend on the
    // zone.
    DeviceSummary phone = device("iPhone 2", Platform::iphone, kNow.adding(-2 * 3600));
    EXPECT_EQ(recentWarning(phone, kNow, kZone),
              "Your iPhone was added 2 hours ago. It can change your devices from Thu, Mar 5. If it is not your own "
              "iPhone, remove it now.");
    EXPECT_EQ(historyLine(HistoryLine{12, kNow, "Added your iPad."}, kZone), "v12 \u00B7 Mar 3 \u00B7 Added your iPad.");
    // One hour before kNow moves the line to Mar 2, although the UTC date is still Mar 3.
    EXPECT_EQ(historyLine(HistoryLine{1, kNow.adding(-3600), "Made."}, kZone), "v1 \u00B7 Mar 2 \u00B7 Made.");
    EXPECT_EQ(addedLine(phone, kNow, kZone), "added Mar 2");
    phone.lastUsedAt = kNow.adding(-60);
    EXPECT_EQ(addedLine(phone, kNow, kZone), "added Mar 2 \u00B7 last used today at 12:09 AM EST");
}

TEST(DevicesWordsTest, NotHeardFromAfterAWeek)
{
    DeviceSummary phone = device("iPhone", Platform::iphone);
    EXPECT_EQ(notHeardFrom(phone, kNow, kZone), std::nullopt);
    // 604800 seconds is exactly seven days and still gives nothing; one second more gives the
    // sentence. A device with no lastHeardFrom, as above, also gives nothing.
    phone.lastHeardFrom = kNow.adding(-604800);
    EXPECT_EQ(notHeardFrom(phone, kNow, kZone), std::nullopt);
    phone.lastHeardFrom = kNow.adding(-604801);
    EXPECT_EQ(notHeardFrom(phone, kNow, kZone), "Not heard from since Feb 24.");
    // Thirty days of silence is far past the limit, yet this device, browsers and kits are exempt,
    // so silence alone says nothing about them.
    for (DeviceSummary silent : {thisMac(), device("Browser", Platform::browser), device("Recovery kit", Platform::kit)}) {
        silent.lastHeardFrom = kNow.adding(-30 * 86400);
        EXPECT_EQ(notHeardFrom(silent, kNow, kZone), std::nullopt) << silent.publicLabel;
    }
}

TEST(DevicesWordsTest, DetailNotes)
{
    // Browsers have a limit of thirty days, 2592000 seconds. Never used, this one is counted from
    // its adding, one second beyond the limit. Once lastUsedAt lies exactly on the limit the note
    // goes away. hasCheckedIn is false throughout and adds no note for a browser.
    DeviceSummary browser = device("Browser", Platform::browser, kNow.adding(-2592001));
    browser.hasCheckedIn = false;
    EXPECT_EQ(notes(browser, kNow, kZone),
              std::vector<std::string>{"Has not answered since Feb 1. Remove it if you no longer use it."});
    browser.lastUsedAt = kNow.adding(-2592000);
    EXPECT_TRUE(notes(browser, kNow, kZone).empty());

    // Four conditions hold at once so that the order of the notes is tested as well as their text.
    // Presence::userPresence is what brings the note about the password.
    DeviceSummary mac = device("Mac 2", Platform::mac);
    mac.presence = Presence::userPresence;
    mac.hasCheckedIn = false;
    mac.answersFrom = kNow.adding(3600);
    mac.waitingForItemsGrant = true;
    EXPECT_EQ(notes(mac, kNow, kZone),
              (std::vector<std::string>{"Can answer for you from today at 1:10 AM EST",
                                        "Has not checked in since it was added",
                                        "Opens with only its password. Anyone who knows it can do what this Mac can do.",
                                        "Waiting for you to say it may have your details"}));

    DeviceSummary watch = device("Apple Watch", Platform::watch);
    watch.watchCannotAnswer = true;
    // A start time equal to now is no longer ahead, and no "Can answer for you from" note appears
    // beside the watch's own.
    watch.answersFrom = kNow;
    EXPECT_EQ(notes(watch, kNow, kZone), std::vector<std::string>{"This watch can no longer answer. Remove it."});

    // The device in hand is not told that it has not checked in, unlike the Mac above with the
    // same flag.
    DeviceSummary self = thisMac();
    self.hasCheckedIn = false;
    EXPECT_TRUE(notes(self, kNow, kZone).empty());
}

TEST(DevicesWordsTest, ReplacingAndRotation)
{
    const DeviceSummary mac = thisMac();
    EXPECT_EQ(replaceExplainer(mac),
              "This Mac makes a new secret to sign with, and the old one leaves your list in the same change. Your "
              "mark and its code stay the same. Use this if you think what it signs with may have been copied.");
    // The same moment reads differently by outcome. While confirmation is awaited it is when the
    // Mac starts to count as new, shown with its hour; once settled as new it is when that state
    // ends, shown as a day. A device that kept its place has no date.
    EXPECT_EQ(replaceOutcome({ReplaceOutcome::WaitingForConfirmation{Date{1772719200}}}, mac, kNow, kZone),
              "Sent. Confirm it with Face ID on another of your devices that has been on your list three days. "
              "Without that, this Mac counts as newly added from Thu, Mar 5 at 9:00 AM EST.");
    EXPECT_EQ(replaceOutcome({ReplaceOutcome::SettlesAsNew{Date{1772719200}}}, mac, kNow, kZone),
              "Done. No other device that has been on your list for three days confirmed it, so this Mac counts as "
              "newly added until Thu, Mar 5: until then it cannot add or remove devices by itself.");
    EXPECT_EQ(replaceOutcome({ReplaceOutcome::KeptItsPlace{}}, mac, kNow, kZone),
              "Done. This Mac signs with its new secret and keeps its place on your list.");

    // The last field is the deadline that the explainer prints. The explainer tells the owner what
    // follows from confirming, from doing nothing, and from not having asked.
    const RotationRequest request{"r1", device("iPad", Platform::ipad), kNow, Date{1772719200}};
    EXPECT_EQ(rotationTitle(request), "Your iPad wants to replace what it signs with.");
    EXPECT_EQ(rotationExplainer(request, kNow, kZone),
              "Confirm only if you asked for this on your iPad yourself. If you confirm, it keeps its place on your "
              "list. If nobody confirms by Thu, Mar 5 at 9:00 AM EST, it counts as newly added: for three days it "
              "cannot add or remove devices by itself. If you did not ask for this, remove your iPad.");
}

TEST(DevicesWordsTest, PairingSentences)
{
    EXPECT_EQ(mismatch(Platform::watch),
              "Those do not match, so nothing was added. Do not use the Apple Watch with this code. Start again on it "
              "with a new code, and keep the new code off camera.");
    EXPECT_EQ(taken(Platform::browser),
              "Another device answered this code first, so nothing was added. Do not continue on the Browser: start "
              "again there, and keep the new code off camera.");
    EXPECT_EQ(tapTheseWords(Platform::iphone),
              "Tap these words on the iPhone yourself. Never read them out, type them anywhere or show them to a "
              "camera. Nobody from Velmora, a bank or support needs them.");

    // With no settled device and no settling time known, the advice can only say "later". Setting
    // both fields below lets it name the other device and the day from which this Mac will do.
    JoinReview review = reviewOf(Platform::iphone, false, true);
    EXPECT_EQ(notSettledYet(review, Platform::mac, kZone),
              "This Mac was added less than three days ago. Add the iPhone from this Mac later.");
    review.settledElsewhere = "Work phone";
    review.admitterSettlesAt = Date{1772719200};
    EXPECT_EQ(notSettledYet(review, Platform::mac, kZone),
              "This Mac was added less than three days ago. Add the iPhone from your Work phone, or from this Mac "
              "after Thu, Mar 5.");
}

TEST(DevicesWordsTest, AnswerOnlyIsOfferedToNearbyScannedComputersAndTablets)
{
    for (const Platform p : DeviceWords::allPlatforms()) {
        SCOPED_TRACE(std::string(DeviceWords::name(p)));
        // The choice appears only where full rights were possible: a scanned, nearby iPhone, iPad
        // or Mac. The line tests below show typed, distant and watch devices already limited to
        // answering, so there is nothing to offer them.
        const bool expected = p == Platform::iphone || p == Platform::ipad || p == Platform::mac;
        EXPECT_EQ(offersAnswerOnly(reviewOf(p, false, true)), expected);
        EXPECT_FALSE(offersAnswerOnly(reviewOf(p, true, true)));
        EXPECT_FALSE(offersAnswerOnly(reviewOf(p, false, false)));
    }
}

namespace {

// These lines recur across the expected lists below. Comparison covers tone as well as text, so
// changing ink to amber fails just like a changed word.
const Line kStep1Mac{"A device that says it is a Mac wants to join your mark.", Tone::ink};
const Line kStep4{"Only add a device that is yours and in front of you. Velmora, banks, shops and support staff never "
                  "ask you to add a device. Velmora notifications never ask you to type, scan or add anything.",
                  Tone::ink};
const Line kAnswerOnly{"Can answer for you. Cannot change your devices.", Tone::quiet};
const Line kMacLines[] = {
    {"It says it is a Mac. Apple cannot confirm iPhone apps on a Mac, so nobody has checked that. What makes it safe "
     "is that it is yours and in front of you.",
     Tone::quiet},
    {"Only a Velmora you installed from the App Store.", Tone::quiet}};

} // namespace

TEST(DevicesWordsTest, ReviewLinesOfATypedMac)
{
    // Typing outweighs nearness: the Mac is nearby yet may only answer, and the line saying when
    // it gets the items is absent although itemsAt is set. The typing warning comes before the
    // Apple result, and the Mac lines close the list. Biometry adds nothing for a Mac.
    const JoinReview review =
        reviewOf(Platform::mac, true, true, Presence::biometryCurrentSet, JoinReview::AppleCheck::unreachable);
    const std::vector<Line> expected{
        kStep1Mac,
        kAnswerOnly,
        kStep4,
        {"Typing a code is how scams work. If anyone asked you to type this code, stop here. A device added this way "
         "can only answer for you, and not until tomorrow.",
         Tone::amber},
        {"Apple could not be reached to check this device.", Tone::amber},
        kMacLines[0],
        kMacLines[1],
    };
    EXPECT_EQ(reviewLines(review, kNow, kZone), expected);
}

TEST(DevicesWordsTest, ReviewLinesOfScannedDevices)
{
    const Line itemsLine{"It gets everything you keep in Velmora from Thu, Mar 5 at 9:00 AM EST, unless you remove it "
                         "before then.",
                         Tone::ink};
    const Line notNearby{"The two devices could not tell that they are in the same room, so it can only answer for "
                         "you. To add it as a full device, bring it next to this one and scan again.",
                         Tone::amber};
    {
        SCOPED_TRACE("browser not nearby");
        // A browser gets the address check where a distant iPad gets the "same room" warning, so
        // being far away is not mentioned here.
        const JoinReview review = reviewOf(Platform::browser, false, false);
        const std::vector<Line> expected{
            {"A device that says it is a web browser wants to join your mark.", Tone::ink},
            kAnswerOnly,
            itemsLine,
            kStep4,
            {"Check that the address on that computer is exactly https://velmora.id. A page anywhere else that shows "
             "a pairing code is trying to get into your mark.",
             Tone::amber},
        };
        EXPECT_EQ(reviewLines(review, kNow, kZone), expected);
    }
    {
        SCOPED_TRACE("nearby Mac that opens with its password");
        // Scanned and nearby, this Mac gets full rights. The failed Apple check comes before the
        // general Mac lines, and the password warning from userPresence comes last.
        const JoinReview review =
            reviewOf(Platform::mac, false, true, Presence::userPresence, JoinReview::AppleCheck::failed);
        const std::vector<Line> expected{
            kStep1Mac,
            {"Can answer for you and change your devices.", Tone::quiet},
            itemsLine,
            kStep4,
            {"An Apple check was sent for this device and did not hold up. Add it only if you are sure it is yours.",
             Tone::amber},
            kMacLines[0],
            kMacLines[1],
            {"This Mac opens with only its password. Anyone who knows that password could change your devices.",
             Tone::amber},
        };
        EXPECT_EQ(reviewLines(review, kNow, kZone), expected);
    }
    {
        SCOPED_TRACE("iPad far away with biometry");
        // A passed Apple check adds no line; only failed and unreachable ones are reported.
        // Distance limits the iPad to answering, and biometry adds the fingerprint line at the
        // end.
        const JoinReview review =
            reviewOf(Platform::ipad, false, false, Presence::biometryCurrentSet, JoinReview::AppleCheck::passed);
        const std::vector<Line> expected{
            {"A device that says it is an iPad wants to join your mark.", Tone::ink},
            kAnswerOnly,
            itemsLine,
            kStep4,
            notNearby,
            {"Anyone whose fingerprint opens this iPad can answer for you and change your devices.", Tone::quiet},
        };
        EXPECT_EQ(reviewLines(review, kNow, kZone), expected);
    }
    {
        SCOPED_TRACE("nearby watch");
        // Nearness does not give a watch full rights, and its biometry brings no fingerprint line,
        // so only the common lines remain.
        const JoinReview review = reviewOf(Platform::watch, false, true, Presence::biometryCurrentSet);
        const std::vector<Line> expected{
            {"A device that says it is an Apple Watch wants to join your mark.", Tone::ink},
            kAnswerOnly,
            itemsLine,
            kStep4,
        };
        EXPECT_EQ(reviewLines(review, kNow, kZone), expected);
    }
}

} } // namespace
