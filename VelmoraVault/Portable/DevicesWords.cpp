/*
 * Composes the English sentences shown for devices, waiting changes, join reviews and key
 * replacements. The functions keep no state beyond constant texts and are given the time and zone
 * by the caller. Small helpers supply dates, names and lists, and the platform words come from
 * DeviceWords. changeSummary is the shared piece: waitingSentence here and the watcher's notices
 * both place it after "asked to". Most functions return one finished text, while notes and
 * reviewLines return several in the order they are to be read.
 */
#include "VelmoraVault/Portable/DevicesWords.h"

#include "VelmoraVault/Directory/DirectoryBase.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Support/Unicode.h"

#include <array>
#include <utility>

namespace velmora::DevicesWords {

namespace {

using DeviceWords::Platform;
using DeviceWords::Tone;

// Built at start-up, like the two shared sentences further down, so functions that use them must
// not be called from a static initialiser in another source file.
const std::string kService(DirectoryAddress::serviceName);

// Seven days and thirty days; the second is a fixed span and not a calendar month.
constexpr double kWeekSeconds = 604800;
constexpr double kMonthSeconds = 2592000;

std::string shortDate(Date at, std::string_view zone) { return posixDateFormatter("MMM d", zone).string(at); }
std::string dayDate(Date at, std::string_view zone) { return posixDateFormatter("EEE, MMM d", zone).string(at); }

// The local name, or the platform's word; never the public label.
std::string shortName(const DeviceSummary& device)
{
    return device.localName.value_or(std::string(DeviceWords::name(device.platform)));
}

std::string spokenUpper(const DeviceSummary& device) { return upperCasedFirst(device.spokenName()); }

// Either sign is enough, so an entry that carries only the kit platform or only the recovery kind
// is still treated as a kit and spared the notes about checking in.
bool isKit(const DeviceSummary& device)
{
    return device.platform == Platform::kit || device.kind == DeviceWords::Kind::recovery;
}

// Three items read "a and b and c", without commas. The test looks at the text so far and not at
// the position, so a first item with an empty word leaves no stray "and" in front.
template <class T, class F> std::string joined(const std::vector<T>& items, F word)
{
    std::string out;
    for (const T& item : items) {
        if (!out.empty()) out += " and ";
        out += word(item);
    }
    return out;
}

// Each of these two sentences answers two refusal codes in the table below, and sharing them keeps
// the wording the same for both.
const std::string kNotSettled = "This device was added less than three days ago, so it cannot do that yet.";
const std::string kNoLongerWaiting = "That change is no longer waiting.";

} // namespace

std::string refusal(const std::optional<std::string_view>& code)
{
    // Built on the first call, which the language makes safe across threads. The size has to match
    // the rows: one row too many does not compile, but one too few leaves an entry with an empty
    // code and an empty sentence.
    static const std::array<std::pair<std::string_view, std::string>, 18> table{{
        {"not-settled", kNotSettled},
        {"claimer-not-settled", kNotSettled},
        {"typed-wait", "A device added by typing its code cannot do that until its day has passed."},
        {"pending-removal", "A waiting change removes this device, so it cannot do that."},
        {"hold-pending", "Another change to your devices is already waiting. Cancel it, or let it happen, first."},
        {"may-not-cancel", "This device cannot cancel that change. An older one of your devices can."},
        {"nothing-to-cancel", kNoLongerWaiting},
        {"hold-already-due", kNoLongerWaiting},
        {"kind-not-allowed", kService + " does not take that type of device yet. Nothing was changed."},
        {"needs-app-migration",
         kService + " could not confirm this is the Velmora app on an iPhone, so your mark was not changed."},
        {"kit-cooling-down", "Your recovery kit asked for a change recently, so it must wait before asking again."},
        {"kit-recovery-not-live", "Recovering with a kit turns on in a later version of Velmora."},
        {"too-many-entries", "Your list is full. Remove a device first."},
        {"offer-gone", "Another device answered this code first, so nothing was added."},
        {"not-on-list", "This device is not on your list any more."},
        {"not-fresh", "This device's clock is off. Check the date and time in Settings, then try again."},
        {"rate-limited", "Too many tries. Wait a minute, then try again."},
        {"unsupported", "This mark uses a kind of device this app does not know yet. Update Velmora."},
    }};
    // Codes match exactly. No code, or one the table does not know, falls through to the general
    // sentence, so there is text to show even for a code introduced later.
    if (code) {
        for (const auto& [known, sentence] : table)
            if (known == *code) return sentence;
    }
    return kService + " refused it. Nothing was changed.";
}

// Written to follow "asked to": adding an iPhone and a Mac gives "add an iPhone and a Mac". Added
// devices are named by platform alone, removed ones by their spoken name. A change that does
// neither gives empty text.
std::string changeSummary(const WaitingChange& change)
{
    std::string out;
    if (!change.adds.empty())
        out = "add " + joined(change.adds, [](const DeviceSummary& d) { return std::string(DeviceWords::aName(d.platform)); });
    if (!change.removes.empty()) {
        if (!out.empty()) out += " and ";
        out += "remove " + joined(change.removes, [](const DeviceSummary& d) { return d.spokenName(); });
    }
    return out;
}

std::string waitingSentence(const WaitingChange& change, Date now, std::string_view zone)
{
    // Comes before everything else, so that neither the asker, the content nor the time of an
    // unproved change is repeated as fact.
    if (!change.verifiedHere) return kService + " reports a change it cannot prove.";

    const std::string summary = changeSummary(change);
    // Carries its own full stop, so the branches below end with it and add none.
    const std::string happens = dayAndTimeText(change.happensAt, now, zone) + " unless you cancel.";
    std::string out;
    if (change.askedByKit()) {
        out = "Your recovery kit asked to " + summary + ". It happens " + happens;
    } else {
        // std::get throws when the asker is not a device, which is why the kit case is split off
        // first.
        const DeviceSummary& asker = std::get<DeviceSummary>(change.asker);
        const std::string asked = spokenUpper(asker) + " asked to " + summary + ".";
        // There is no default branch: a reason without a case here would leave the main sentence
        // empty and show only what is appended after the switch. A new reason needs its own case.
        switch (change.why) {
        case WaitingChange::Why::kit: out = asked + " It happens " + happens; break;
        case WaitingChange::Why::newDevice:
            out = asked + " Because the " + shortName(asker) + " was added less than three days ago, it happens " +
                  happens;
            break;
        case WaitingChange::Why::seniority: {
            // Only the first removed device is named, even when the change removes several. With
            // none to name, the text says "that device".
            std::string senior = "that device";
            if (!change.removes.empty()) {
                const DeviceSummary& first = change.removes.front();
                // Falls back to the public label and not to the platform's word as shortName does,
                // so a label such as "Mac 2" keeps the number that tells it from another Mac.
                senior = first.isThisDevice ? DeviceWords::thisName(first.platform)
                                            : "the " + first.localName.value_or(first.publicLabel);
            }
            out = asked + " Because " + senior + " was on your list before the " + shortName(asker) +
                  ", it happens " + happens;
            // Asked a second time because senior has fallback words, whereas front of an empty
            // list is undefined.
            if (!change.removes.empty())
                out += " Until then " + change.removes.front().spokenName() + " cannot answer for you.";
            break;
        }
        case WaitingChange::Why::lastSettled:
            // Unlike the other device cases, this one names neither the asker nor what was asked
            // for, only the effect on the list.
            out = "This change would leave no device that has been on your list for three days. It happens " + happens;
            break;
        case WaitingChange::Why::passwordMac:
            out = spokenUpper(asker) + ", which opens with only its password, asked to " + summary + ". It happens " +
                  happens;
            break;
        }
    }
    for (const WaitingChange::Use& use : change.usedWhileWaiting)
        out += " " + spokenUpper(use.device) + " answered for you at " + clockTimeText(use.at, zone) +
               " while this change was waiting.";
    // Said only when this device cannot cancel and another that can is known; in any other case
    // nothing is added.
    if (!change.cancelHere && change.canCancel) out += " " + spokenUpper(*change.canCancel) + " can cancel it.";
    return out;
}

std::string recentWarning(const DeviceSummary& device, Date now, std::string_view zone)
{
    // Does not test whether the device is recent, so the caller must choose when to show it.
    // 259200 seconds are three days: a device added on a Monday is normally said to be able to
    // change devices from Thursday.
    return "Your " + shortName(device) + " was added " + agoText(device.addedAt, now) + ". " +
           "It can change your devices from " + dayDate(device.addedAt.adding(259200), zone) + ". " +
           "If it is not your own " + std::string(DeviceWords::name(device.platform)) + ", remove it now.";
}

std::string historyLine(const HistoryLine& line, std::string_view zone)
{
    // The escape is a middle dot, so version 3 reads as "v3", the date and the text of the line
    // with dots between them.
    return "v" + std::to_string(line.version) + " \u00B7 " + shortDate(line.at, zone) + " \u00B7 " + line.said;
}

std::string addedLine(const DeviceSummary& device, Date now, std::string_view zone)
{
    std::string out = "added " + shortDate(device.addedAt, zone);
    // A device that was never used gets only the first half, with no dot left hanging.
    if (device.lastUsedAt) out += " \u00B7 last used " + dayAndTimeText(*device.lastUsedAt, now, zone);
    return out;
}

std::optional<std::string> notHeardFrom(const DeviceSummary& device, Date now, std::string_view zone)
{
    // This device, kits and browsers never get this line. For browsers, notes has its own wording
    // with a longer limit.
    if (device.isThisDevice || isKit(device) || device.platform == Platform::browser) return std::nullopt;
    // Without a time there is nothing to say. The comparison is strict, so exactly seven days of
    // silence gives no line yet, and eight days does.
    if (!device.lastHeardFrom || !(now.secondsSince(*device.lastHeardFrom) > kWeekSeconds)) return std::nullopt;
    return "Not heard from since " + shortDate(*device.lastHeardFrom, zone) + ".";
}

std::vector<std::string> notes(const DeviceSummary& device, Date now, std::string_view zone)
{
    std::vector<std::string> out;
    // Shown only while the time is still ahead, so the note goes away by itself once it has
    // passed.
    if (device.answersFrom && *device.answersFrom > now)
        out.push_back("Can answer for you from " + dayAndTimeText(*device.answersFrom, now, zone));
    const bool browser = device.platform == Platform::browser;
    if (!device.hasCheckedIn && !browser && !isKit(device) && !device.isThisDevice)
        out.push_back("Has not checked in since it was added");
    if (browser) {
        // A browser that was never used is measured from the day it was added, so it too is
        // reported after thirty days. The same date then appears in the text as the start of the
        // silence.
        const Date since = device.lastUsedAt.value_or(device.addedAt);
        if (now.secondsSince(since) > kMonthSeconds)
            out.push_back("Has not answered since " + shortDate(since, zone) + ". Remove it if you no longer use it.");
    } else if (device.platform == Platform::mac && device.presence == DeviceWords::Presence::userPresence) {
        // Only a Mac gets this note; another platform with the userPresence policy is passed over.
        out.push_back("Opens with only its password. Anyone who knows it can do what this Mac can do.");
    }
    // The last two notes depend on their flags alone and can follow any of those above.
    if (device.waitingForItemsGrant) out.push_back("Waiting for you to say it may have your details");
    if (device.watchCannotAnswer) out.push_back("This watch can no longer answer. Remove it.");
    return out;
}

std::string replaceExplainer(const DeviceSummary& device)
{
    // Says "this" whatever device is passed in, since only the platform is read. The summary must
    // therefore be that of the device in use.
    return upperCasedFirst(DeviceWords::thisName(device.platform)) +
           " makes a new secret to sign with, and the old one leaves your list in the same change. Your mark and its "
           "code stay the same. Use this if you think what it signs with may have been copied.";
}

std::string replaceOutcome(const ReplaceOutcome& outcome, const DeviceSummary& device, Date now,
                           std::string_view zone)
{
    const std::string n = DeviceWords::thisName(device.platform);
    // Gives the hour as well as the day, because it names the limit for confirming. The text for a
    // device that settles as new gives only the day.
    if (const auto* waiting = std::get_if<ReplaceOutcome::WaitingForConfirmation>(&outcome.value))
        return "Sent. Confirm it with Face ID on another of your devices that has been on your list three days. "
               "Without that, " +
               n + " counts as newly added from " + dayAndTimeText(waiting->until, now, zone) + ".";
    if (const auto* settles = std::get_if<ReplaceOutcome::SettlesAsNew>(&outcome.value))
        return "Done. No other device that has been on your list for three days confirmed it, so " + n +
               " counts as newly added until " + dayDate(settles->until, zone) +
               ": until then it cannot add or remove devices by itself.";
    // Whatever is neither of the two cases above is reported as finished with its place kept, so a
    // further kind of outcome must be handled before this line.
    return "Done. " + upperCasedFirst(n) + " signs with its new secret and keeps its place on your list.";
}

std::string rotationTitle(const RotationRequest& request)
{
    return spokenUpper(request.device) + " wants to replace what it signs with.";
}

std::string rotationExplainer(const RotationRequest& request, Date now, std::string_view zone)
{
    const std::string name = request.device.spokenName();
    // The three days are fixed words here and in several other sentences, while recentWarning
    // works them out as 259200 seconds. If the span changes, all of them have to change together.
    // The spoken name appears twice, so that the closing advice to remove the device says which
    // one is meant.
    return "Confirm only if you asked for this on " + name +
           " yourself. If you confirm, it keeps its place on your list. If nobody confirms by " +
           dayAndTimeText(request.settlesAsNewAt, now, zone) +
           ", it counts as newly added: for three days it cannot add or remove devices by itself. If you did not ask "
           "for this, remove " +
           name + ".";
}

// The argument is the platform of the other device, the one being added, so that the person
// reading this knows which screen to leave.
std::string mismatch(Platform on)
{
    return "Those do not match, so nothing was added. Do not use the " + std::string(DeviceWords::name(on)) +
           " with this code. Start again on it with a new code, and keep the new code off camera.";
}

std::string taken(Platform on)
{
    return "Another device answered this code first, so nothing was added. Do not continue on the " +
           std::string(DeviceWords::name(on)) + ": start again there, and keep the new code off camera.";
}

std::string tapTheseWords(Platform on)
{
    return "Tap these words on the " + std::string(DeviceWords::name(on)) +
           " yourself. Never read them out, type them anywhere or show them to a camera. Nobody from Velmora, a bank "
           "or support needs them.";
}

bool offersAnswerOnly(const JoinReview& review)
{
    const Platform p = review.platform;
    // True only for a device that could otherwise be given full rights. A typed or distant one, a
    // watch or a browser is already limited to answering, so a choice of answering only would
    // offer nothing.
    return !review.typed && review.nearby && (p == Platform::iphone || p == Platform::ipad || p == Platform::mac);
}

std::string notSettledYet(const JoinReview& review, Platform here, std::string_view zone)
{
    const std::string hereName(DeviceWords::name(here));
    // With both optional parts this reads "This iPhone was added less than three days ago. Add the
    // iPad from your Mac, or from this iPhone after Thu, Mar 5." Without a settled device
    // elsewhere the first choice is dropped, and without a settling time the ending is "later".
    std::string out = "This " + hereName + " was added less than three days ago. Add the " +
                      std::string(DeviceWords::name(review.platform)) + " ";
    if (review.settledElsewhere) out += "from your " + *review.settledElsewhere + ", or ";
    out += "from this " + hereName;
    out += review.admitterSettlesAt ? " after " + dayDate(*review.admitterSettlesAt, zone) : " later";
    return out + ".";
}

std::vector<Line> reviewLines(const JoinReview& review, Date now, std::string_view zone)
{
    const Platform p = review.platform;
    const bool browser = p == Platform::browser;
    std::vector<Line> out;
    // The platform is what the joining device states about itself, hence "says it is". The lines
    // appear in the order they are pushed, so moving a block changes what the person reads first.
    out.push_back({"A device that says it is " + std::string(DeviceWords::aName(p)) + " wants to join your mark.",
                   Tone::ink});
    // Full rights need both a scanned code and nearness, and are never offered to a watch or a
    // browser. One failed condition is enough to switch to the wording for answering only.
    const bool full = p != Platform::watch && !browser && !review.typed && review.nearby;
    out.push_back({full ? "Can answer for you and change your devices."
                        : "Can answer for you. Cannot change your devices.",
                   Tone::quiet});
    // A typed device gets no promise of items here; the amber line below tells what it may do
    // instead.
    if (!review.typed)
        out.push_back({"It gets everything you keep in Velmora from " + dayAndTimeText(review.itemsAt, now, zone) +
                           ", unless you remove it before then.",
                       Tone::ink});
    out.push_back({"Only add a device that is yours and in front of you. Velmora, banks, shops and support staff "
                   "never ask you to add a device. Velmora notifications never ask you to type, scan or add anything.",
                   Tone::ink});
    // The typed warning takes precedence, so a typed device that is also not nearby gets this line
    // alone. A browser never gets the line about the same room, since it has its own check of the
    // address further down.
    if (review.typed)
        out.push_back({"Typing a code is how scams work. If anyone asked you to type this code, stop here. A device "
                       "added this way can only answer for you, and not until tomorrow.",
                       Tone::amber});
    else if (!browser && !review.nearby)
        out.push_back({"The two devices could not tell that they are in the same room, so it can only answer for "
                       "you. To add it as a full device, bring it next to this one and scan again.",
                       Tone::amber});
    // Only a failed or an unreachable check is mentioned; any other state adds no line.
    if (review.appleCheck == JoinReview::AppleCheck::failed)
        out.push_back({"An Apple check was sent for this device and did not hold up. Add it only if you are sure it "
                       "is yours.",
                       Tone::amber});
    else if (review.appleCheck == JoinReview::AppleCheck::unreachable)
        out.push_back({"Apple could not be reached to check this device.", Tone::amber});

    if (browser) {
        out.push_back({"Check that the address on that computer is exactly " +
                           std::string(DirectoryAddress::browserAddress) +
                           ". A page anywhere else that shows a pairing code is trying to get into your mark.",
                       Tone::amber});
        // A browser's list ends here, as the lines that follow concern only Macs and iPads.
        return out;
    }
    if (p == Platform::mac) {
        out.push_back({"It says it is a Mac. Apple cannot confirm iPhone apps on a Mac, so nobody has checked that. "
                       "What makes it safe is that it is yours and in front of you.",
                       Tone::quiet});
        out.push_back({"Only a Velmora you installed from the App Store.", Tone::quiet});
        // For a Mac that opens with its password this is the last line, and it comes in amber
        // after the two quiet ones.
        if (review.presence == DeviceWords::Presence::userPresence) {
            out.push_back({"This Mac opens with only its password. Anyone who knows that password could change your "
                           "devices.",
                           Tone::amber});
            return out;
        }
    }
    // Of all platforms only Mac and iPad get the fingerprint line, and only under the
    // biometryCurrentSet policy. A typed device is left out because the line speaks of changing
    // devices, which the typed warning above rules out.
    if ((p == Platform::mac || p == Platform::ipad) && !review.typed &&
        review.presence == DeviceWords::Presence::biometryCurrentSet)
        out.push_back({"Anyone whose fingerprint opens this " + std::string(DeviceWords::name(p)) +
                           " can answer for you and change your devices.",
                       Tone::quiet});
    return out;
}

} // namespace velmora::DevicesWords
