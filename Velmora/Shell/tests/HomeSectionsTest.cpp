/*
 * Checks the words, state chips and tones of the home rows, and the sentences about confirmation,
 * custody and the directory. homeRows builds a new list from a HomeFacts value, so a test changes
 * a fact, builds the list again and looks up one row by its name; a row taken earlier does not
 * follow later changes. The sentences come from separate functions that are given their facts as
 * arguments.
 */
#include "Velmora/Shell/HomeSections.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::app;
using Tone = StateChip::Tone;
using Standing = PushService::Standing::Kind;

namespace {

// Returns a reference into the list it is given. Most callers pass a temporary list, so they must
// copy the row or read it within the same expression; a reference kept longer would dangle.
const HomeRow& row(const std::vector<HomeRow>& rows, const char* name)
{
    for (const HomeRow& r : rows)
        if (r.name == QLatin1String(name)) return r;
    // Ends the test with the name of the absent row, where returning some default row would let
    // checks for empty text pass.
    throw std::runtime_error(name);
}

} // namespace

TEST(HomeSectionsTest, FifteenRowsInOrderWhateverTheState)
{
    // Comparing the whole list of titles catches a row that is missing, added or moved, even with
    // no facts known.
    const std::vector<HomeRow> rows = homeRows(HomeFacts{});
    std::vector<QString> titles;
    for (const HomeRow& r : rows) titles.push_back(r.title);
    EXPECT_EQ(titles, (std::vector<QString>{"Your devices", "Sign a document", "Documents you signed", "Notifications",
                                            "Scan", "Send a request", "Requests for you", "Requests you sent",
                                            "Official checks", "My details", "Show my mark", "Print or share my mark",
                                            "Sign something", "Read passports on your iPhone", "How Velmora works"}));
    // The passports row is listed but has no action on this Mac.
    EXPECT_EQ(row(rows, "passportsRow").action, HomeRowAction::nothing);
    EXPECT_EQ(row(rows, "howRow").why, QString());
}

TEST(HomeSectionsTest, DeviceRow)
{
    HomeFacts f;
    // With no count known the row stays blank instead of claiming 0 devices.
    const HomeRow none = row(homeRows(f), "yourDevicesRow");
    EXPECT_EQ(none.why, QString());
    EXPECT_EQ(none.state, QString());
    EXPECT_EQ(none.tone, Tone::quiet);

    f.deviceCount = 3;
    const HomeRow three = row(homeRows(f), "yourDevicesRow");
    EXPECT_EQ(three.why, QStringLiteral("3 on your list"));
    EXPECT_EQ(three.state, QStringLiteral("3"));
    EXPECT_EQ(three.tone, Tone::quiet);
    // The count is still 3, so the warning comes from this flag and not from the number.
    f.alone = true;
    EXPECT_EQ(row(homeRows(f), "yourDevicesRow").tone, Tone::warn);
}

TEST(HomeSectionsTest, VaultCountsAppearOnceItIsOpen)
{
    HomeFacts f;
    // Counts are set while the vault is still locked, to show that the rows hold them back: the
    // chips must read "sealed" and "Locked", not 4 and 5.
    f.signedDocuments = 4;
    f.detailItems = 5;
    EXPECT_EQ(row(homeRows(f), "documentsSignedRow").state, QStringLiteral("sealed"));
    EXPECT_EQ(row(homeRows(f), "myDetailsRow").state, QStringLiteral("Locked"));
    f.vaultUnlocked = true;
    // Once open, a count of zero is shown as "0" and not left blank.
    f.signedDocuments = 0;
    f.detailItems = 2;
    EXPECT_EQ(row(homeRows(f), "documentsSignedRow").state, QStringLiteral("0"));
    EXPECT_EQ(row(homeRows(f), "myDetailsRow").state, QStringLiteral("2 saved"));
}

TEST(HomeSectionsTest, NotificationsRowFollowsTheStanding)
{
    // Only the states that are not set up or unknown let the row turn notifications on. A failed
    // attempt has the same chip, tone and words as those two, but does not offer it.
    const struct {
        Standing standing;
        const char* state;
        Tone tone;
        const char* why;
        bool turnsOn;
    } cases[] = {
        {Standing::setUp, "on", Tone::quiet, "This Mac is told when something is waiting.", false},
        {Standing::offInSettings, "off", Tone::ink, "Tell me when something is waiting.", false},
        {Standing::notSetUp, "not set up", Tone::ink, "Tell me when something is waiting.", true},
        {Standing::unknown, "not set up", Tone::ink, "Tell me when something is waiting.", true},
        {Standing::failed, "not set up", Tone::ink, "Tell me when something is waiting.", false},
        // Nothing to set up: no setting or turning on can help, so the row
        // says so and opens the sheet that explains it.
        {Standing::noServer, "unavailable", Tone::ink, "Nothing on this desktop shows notifications.", false},
        // No push service: this Mac's own notices about its devices are all
        // there is, and nothing can be turned on.
        {Standing::localOnly, "devices only", Tone::quiet, "Velmora tells you here when your devices change.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        HomeFacts f;
        f.push = c.standing;
        const HomeRow r = row(homeRows(f), "notificationsRow");
        EXPECT_EQ(r.state, QLatin1String(c.state));
        EXPECT_EQ(r.tone, c.tone);
        EXPECT_EQ(r.why, QLatin1String(c.why));
        // This is the one check that tells failed from notSetUp, since their rows are identical.
        EXPECT_EQ(notificationsRowTurnsOn(c.standing), c.turnsOn);
    }
}

TEST(HomeSectionsTest, WaitingRequestsAndChecks)
{
    HomeFacts f;
    EXPECT_EQ(row(homeRows(f), "requestsForYouRow").state, QString());
    // A count of zero reads the same as no count: an empty chip in the quiet tone. Only something
    // waiting turns it to ink.
    f.inbox = 0;
    EXPECT_EQ(row(homeRows(f), "requestsForYouRow").state, QString());
    EXPECT_EQ(row(homeRows(f), "requestsForYouRow").tone, Tone::quiet);
    f.inbox = 2;
    EXPECT_EQ(row(homeRows(f), "requestsForYouRow").state, QStringLiteral("2 waiting"));
    EXPECT_EQ(row(homeRows(f), "requestsForYouRow").tone, Tone::ink);

    EXPECT_EQ(row(homeRows(f), "officialChecksRow").state, QString());
    f.askedChecks = 1;
    EXPECT_EQ(row(homeRows(f), "officialChecksRow").state, QStringLiteral("1 waiting"));
    EXPECT_EQ(row(homeRows(f), "officialChecksRow").tone, Tone::ink);
}

TEST(HomeSectionsTest, SigningWordsFollowWhatThisMacCanUse)
{
    HomeFacts f;
    // This fact chooses between "Your confirmation" and "Touch ID" in the explanation;
    // signedSomething separately fills the chip.
    f.biometryUnavailable = true;
    EXPECT_EQ(row(homeRows(f), "signSomethingRow").why,
              QStringLiteral("Your confirmation signs, and the signature is checked here."));
    f.biometryUnavailable = false;
    f.signedSomething = true;
    const HomeRow r = row(homeRows(f), "signSomethingRow");
    EXPECT_EQ(r.why, QStringLiteral("Touch ID signs, and the signature is checked here."));
    EXPECT_EQ(r.state, QStringLiteral("signed"));
    EXPECT_EQ(r.tone, Tone::ink);

    // True means that Touch ID is unavailable, the same sense as the fact above.
    EXPECT_EQ(presenceSentence(true),
              QStringLiteral("Your confirmation releases what this Mac signs with: this Mac cannot use Touch ID."));
    EXPECT_EQ(presenceSentence(false),
              QStringLiteral("Touch ID releases what this Mac signs with, and only the fingers enrolled now."));
    // This computer has neither Touch ID nor App Attest.
    EXPECT_TRUE(biometryUnavailable());
    EXPECT_FALSE(appAttestSupported());
}

TEST(HomeSectionsTest, ThisMacCustodyAndDirectory)
{
    const QString unsupported = QStringLiteral(
        "Apple does not confirm Velmora on this Mac, so your devices will show it as one Apple did not check.");
    // Without a listing only the last argument counts: whether App Attest is supported.
    EXPECT_EQ(thisMacCustody(std::nullopt, "UTC", false), unsupported);
    EXPECT_EQ(thisMacCustody(std::nullopt, "UTC", true),
              QStringLiteral("Apple can confirm this app on this Mac. Your devices will say what velmora.id made of "
                             "that when this Mac was added."));

    DeviceSummary mac;
    mac.isThisDevice = true;
    // The zone decides the day: 03:00 UTC is 22:00 the evening before in New York, five hours
    // behind.
    mac.addedAt = Date{1772506800}; // 2026-03-03T03:00:00Z, still 2 March in New York
    mac.custody = DeviceWords::Custody::appleAttested;
    mac.custodyCheckedHere = true;
    // The phone copies the Mac's custody and date, so the listing holds an attested device that is
    // not this one.
    DeviceSummary phone = mac;
    phone.isThisDevice = false;
    DeviceListing listing;
    listing.devices = {phone};
    // A listing that lacks this Mac gives the same sentence as no listing; the phone's attestation
    // must not be taken for the Mac's.
    EXPECT_EQ(thisMacCustody(listing, "UTC", false), unsupported);

    // This Mac comes second, so it has to be found by isThisDevice and not by its place.
    listing.devices = {phone, mac};
    const QString sentence = thisMacCustody(listing, "America/New_York", false);
    EXPECT_TRUE(sentence.contains(QStringLiteral("when this device was added, Mar 2.")))
        << sentence.toStdString();
    EXPECT_FALSE(sentence.contains(QStringLiteral("2 Mar")));

    // Index 1 is this Mac. As it is listed, it gets a sentence of its own and not the one for an
    // unsupported Mac.
    listing.devices[1].custody = DeviceWords::Custody::notAttested; // no reason given: no wording
    EXPECT_EQ(thisMacCustody(listing, "UTC", false),
              QStringLiteral("Nothing has been said about how this device signs."));

    EXPECT_EQ(directoryLine(*Url::parse("https://directory.velmora.id/")),
              QStringLiteral("Directory: directory.velmora.id."));
    // Only the host is named: port 8080 and the path are dropped.
    EXPECT_EQ(directoryLine(*Url::parse("http://127.0.0.1:8080/api/")), QStringLiteral("Directory: 127.0.0.1."));
    // A file URL has no host, so its whole text stands in for the name.
    EXPECT_EQ(directoryName(*Url::parse("file:///srv/dir/")), QStringLiteral("file:///srv/dir/"));
}

} } // namespace
