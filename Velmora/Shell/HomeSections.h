#pragma once

// What the home column says: its fifteen rows with their state words and
// tones, and the lines of the This Mac block. Plain functions of what the
// models hold, no widgets.

#include "Velmora/Notify/PushService.h"
#include "Velmora/Style/Buttons.h"
#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Portable/PortableValues.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace velmora::app {

// What the rows read from the models.
struct HomeFacts {
    bool markReady = false;
    // The device entries of the listing (kit excluded); none without one.
    std::optional<int> deviceCount;
    // The listing's standing warns that one device alone can change it.
    bool alone = false;
    bool vaultUnlocked = false;
    int signedDocuments = 0;
    int detailItems = 0;
    PushService::Standing::Kind push = PushService::Standing::Kind::unknown;
    // Requests waiting; none before the requests model exists.
    std::optional<int> inbox;
    // Official checks in the state "asked"; none before that model exists.
    std::optional<int> askedChecks;
    bool signedSomething = false;
    bool biometryUnavailable = true;
};

// What a row leads to when tapped.
enum class HomeRowAction {
    openDevices,
    chooseDocument,
    openSignedDocuments,
    notifications,
    openScan,
    openAskSomeone,
    openRequests,
    openAsks,
    openOfficialChecks,
    openItems,
    showMark,
    shareMark,
    signSomething,
    nothing,
    openHelp,
};

struct HomeRow {
    // "yourDevicesRow", ...: the row's object name.
    QString name;
    QString title;
    QString why;
    // Empty for no chip.
    QString state;
    StateChip::Tone tone = StateChip::Tone::quiet;
    HomeRowAction action = HomeRowAction::nothing;
    bool operator==(const HomeRow&) const = default;
};

// The fifteen rows, in order; every row shows in every state of the mark.
std::vector<HomeRow> homeRows(const HomeFacts& facts);

// Touching the notifications row asks to turn them on only while they were
// never set up; otherwise it opens their settings.
bool notificationsRowTurnsOn(PushService::Standing::Kind standing);

// Asked afresh at every call: biometrics cannot be evaluated here; the
// platform's App Attest service is supported here.
bool biometryUnavailable();
bool appAttestSupported();

// What releases this Mac's key, as words inside a sentence.
QString consentWords(bool biometryUnavailable);

// How this Mac releases what it signs with.
QString presenceSentence(bool biometryUnavailable);

// How this Mac holds its key: what the device list says about this Mac, with
// the day it was added written "MMM d", or, without a listing or an entry
// for this Mac, whether Apple can confirm this app here.
QString thisMacCustody(const std::optional<DeviceListing>& listing, const std::string& zone,
                       bool appAttestSupported);

// The sentence used when the device list says nothing about this Mac.
QString appAttestSentence(bool supported);

// The directory's name: the base address's host, or the whole address when
// it has none.
QString directoryName(const Url& base);
// "Directory: " and its name, then a full stop.
QString directoryLine(const Url& base);

} // namespace velmora::app
