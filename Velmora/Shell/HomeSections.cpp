/*
 * Builds the text of the home column from values handed in, so the same facts give the same rows.
 * homeRows turns a HomeFacts into the ordered list, each row carrying its words, chip, tone and
 * the action a tap leads to. The sentence functions below it word what depends on Touch ID, on App
 * Attest and on the directory. Only biometryUnavailable and appAttestSupported ask the platform;
 * the other functions take those answers as arguments, and so can be run for either case on one
 * computer.
 */
#include "Velmora/Shell/HomeSections.h"

#include "Velmora/Devices/DeviceDetailWords.h"
#include "VelmoraHome/Identity/IdentityWords.h"
#include "VelmoraVault/Custody/Attesting.h"
#include "VelmoraVault/Platform/PresenceGate.h"
#include "VelmoraVault/Support/TimeText.h"

namespace velmora::app {

namespace {

using Tone = StateChip::Tone;
using Standing = PushService::Standing::Kind;

QString number(int n) { return QString::number(n); }

// Changes the first letter only: "your confirmation" becomes "Your confirmation", while "Touch ID"
// stays as it is. The empty string is returned untouched.
QString upperFirst(const QString& text) { return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1); }

QString qt(const std::string& text) { return QString::fromStdString(text); }

} // namespace

bool biometryUnavailable() { return !PresenceGate::shared()->biometryAvailable(); }

bool appAttestSupported() { return AppAttestService::platform()->isSupported(); }

// These are the standings for which homeRows shows "not set up", so the chip and what a touch does
// agree. A standing added to one place needs a decision in the other.
bool notificationsRowTurnsOn(Standing standing)
{
    return standing == Standing::unknown || standing == Standing::notSetUp;
}

std::vector<HomeRow> homeRows(const HomeFacts& f)
{
    using A = HomeRowAction;
    std::vector<HomeRow> rows;
    // Appends one row for each call, so the order of the calls below is the order of the column.
    // The name is read as Latin-1 and must stay plain ASCII; the title is read as UTF-8.
    const auto row = [&rows](const char* name, const char* title, QString why, QString state, Tone tone, A action) {
        rows.push_back(HomeRow{QString::fromLatin1(name), QString::fromUtf8(title), std::move(why), std::move(state),
                               tone, action});
    };

    // A count of 3 gives "3 on your list" and the chip "3". Without a count both texts stay empty,
    // which leaves out the chip, and the warning tone is held back even if alone is set.
    row("yourDevicesRow", "Your devices", f.deviceCount ? number(*f.deviceCount) + QStringLiteral(" on your list") : QString(),
        f.deviceCount ? number(*f.deviceCount) : QString(), f.deviceCount && f.alone ? Tone::warn : Tone::quiet,
        A::openDevices);
    row("signDocumentRow", "Sign a document", QStringLiteral("A PDF. Or drop one on this window."), {}, Tone::quiet,
        A::chooseDocument);
    // The count is shown only with the vault open, where none signed reads "0". A locked vault
    // says "sealed" instead, so that a count that could not be read is not taken for zero.
    row("documentsSignedRow", "Documents you signed", QStringLiteral("What you signed, kept on this Mac."),
        f.vaultUnlocked ? number(f.signedDocuments) : QStringLiteral("sealed"), Tone::quiet, A::openSignedDocuments);

    const bool on = f.push == Standing::setUp;
    // Without a notification server there is nothing to set up; without a
    // push service only this Mac's own notices about the devices show.
    const bool noServer = f.push == Standing::noServer;
    const bool localOnly = f.push == Standing::localOnly;
    // Both texts start with the words for a standing that was not set up, and the tests below
    // replace them. Each test compares the same value with a different standing, so at most one
    // applies and their order does not matter. The standing offInSettings changes only the chip
    // and keeps the first explanation.
    QString pushState = QStringLiteral("not set up");
    if (on) pushState = QStringLiteral("on");
    if (f.push == Standing::offInSettings) pushState = QStringLiteral("off");
    if (noServer) pushState = QStringLiteral("unavailable");
    if (localOnly) pushState = QStringLiteral("devices only");
    QString pushWhy = QStringLiteral("Tell me when something is waiting.");
    if (on) pushWhy = QStringLiteral("This Mac is told when something is waiting.");
    if (noServer) pushWhy = QStringLiteral("Nothing on this desktop shows notifications.");
    if (localOnly) pushWhy = QStringLiteral("Velmora tells you here when your devices change.");
    // Quiet where notices do arrive, in full or about devices only; the remaining standings are
    // drawn in ink to stand out.
    row("notificationsRow", "Notifications", pushWhy, pushState, on || localOnly ? Tone::quiet : Tone::ink,
        A::notifications);

    row("scanRow", "Scan", QStringLiteral("A mark or a signed page, with this Mac's camera."), {}, Tone::quiet,
        A::openScan);
    row("sendRequestRow", "Send a request", QStringLiteral("To a mark you have. Signed by yours, answered in their app."),
        {}, Tone::quiet, A::openAskSomeone);

    // No requests model and an empty inbox look the same here: no chip and a quiet tone. With 2
    // requests the chip reads "2 waiting" in ink.
    const bool waiting = f.inbox && *f.inbox > 0;
    row("requestsForYouRow", "Requests for you",
        QStringLiteral("People who want to check something about you. Nothing is sent until you choose."),
        waiting ? number(*f.inbox) + QStringLiteral(" waiting") : QString(), waiting ? Tone::ink : Tone::quiet,
        A::openRequests);
    row("requestsSentRow", "Requests you sent", QStringLiteral("What you asked, and their answers."), {}, Tone::quiet,
        A::openAsks);

    // The same rule as for the inbox: a missing count and zero both leave the chip out.
    const bool asked = f.askedChecks && *f.askedChecks > 0;
    row("officialChecksRow", "Official checks",
        QStringLiteral("A check an authority runs about you. The party asking never sees the details."),
        asked ? number(*f.askedChecks) + QStringLiteral(" waiting") : QString(), asked ? Tone::ink : Tone::quiet,
        A::openOfficialChecks);
    row("myDetailsRow", "My details", QStringLiteral("Documents and details, each saying where it came from."),
        f.vaultUnlocked ? number(f.detailItems) + QStringLiteral(" saved") : QStringLiteral("Locked"), Tone::quiet,
        A::openItems);
    row("showMarkRow", "Show my mark", QStringLiteral("The card, for somebody's camera."), {}, Tone::quiet, A::showMark);
    row("shareMarkRow", "Print or share my mark",
        QStringLiteral("A profile picture, an email signature, cards, letterhead, a sticker."), {}, Tone::quiet,
        A::shareMark);
    // consentWords is written for the middle of a sentence, so its first letter is raised here,
    // giving "Your confirmation signs, ..." or "Touch ID signs, ...".
    row("signSomethingRow", "Sign something",
        upperFirst(consentWords(f.biometryUnavailable)) + QStringLiteral(" signs, and the signature is checked here."),
        f.signedSomething ? QStringLiteral("signed") : QString(), f.signedSomething ? Tone::ink : Tone::quiet,
        A::signSomething);
    // Purely informative: its action is nothing, so a tap leads nowhere.
    row("passportsRow", "Read passports on your iPhone", QStringLiteral("A Mac cannot read a passport's chip."), {},
        Tone::quiet, A::nothing);
    row("howRow", "How Velmora works", {}, {}, Tone::quiet, A::openHelp);
    return rows;
}

// Kept without a capital or a full stop because callers set it inside their own sentences,
// documentChoiceWhy among them.
QString consentWords(bool biometryUnavailable)
{
    // Without Touch ID this computer asks for a confirmation in a dialog; no
    // password is asked for.
    return biometryUnavailable ? QStringLiteral("your confirmation") : QStringLiteral("Touch ID");
}

QString presenceSentence(bool biometryUnavailable)
{
    return biometryUnavailable
               ? QStringLiteral("Your confirmation releases what this Mac signs with: this Mac cannot use Touch ID.")
               : QStringLiteral("Touch ID releases what this Mac signs with, and only the fingers enrolled now.");
}

QString appAttestSentence(bool supported)
{
    if (supported)
        return QStringLiteral("Apple can confirm this app on this Mac. Your devices will say what ")
               + qt(std::string(IdentityWords::serviceDomain)) + QStringLiteral(" made of that when this Mac was added.");
    return QStringLiteral(
        "Apple does not confirm Velmora on this Mac, so your devices will show it as one Apple did not check.");
}

// A missing listing and a listing without this Mac end in the same fallback, the App Attest
// sentence. The zone matters only when an entry was found, and appAttestSupported only when none
// was.
QString thisMacCustody(const std::optional<DeviceListing>& listing, const std::string& zone, bool appAttestSupported)
{
    const std::optional<DeviceSummary> mac = listing ? listing->thisDevice() : std::nullopt;
    if (!mac) return appAttestSentence(appAttestSupported);
    return qt(custodySentence(*mac, zone));
}

QString directoryName(const Url& base)
{
    // A host that is present but empty counts as missing, so the name falls back to the whole
    // address rather than to an empty string.
    if (base.host && !base.host->empty()) return qt(*base.host);
    return qt(base.absoluteString());
}

QString directoryLine(const Url& base) { return QStringLiteral("Directory: ") + directoryName(base) + QLatin1Char('.'); }

} // namespace velmora::app
