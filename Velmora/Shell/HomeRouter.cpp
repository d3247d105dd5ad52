/*
 * Turns menu routes, notification taps, closed sheets and dropped files into decisions that the
 * caller carries out; nothing here opens a sheet or keeps state. routeStep and tapStep answer with
 * a HomeStep, which names the sheet's kind when a sheet is to open. sheetMinimumSize and
 * reloadsAfterClosing compare the strings that HomeSheet::id builds, so an identifier changed
 * there has to change in them too.
 */
#include "Velmora/Shell/HomeRouter.h"

#include "Velmora/Documents/SignDocumentModel.h"

#include <QFileInfo>

namespace velmora::app {

using Kind = HomeSheet::Kind;

QString HomeSheet::id() const
{
    switch (kind) {
    case Kind::signing:
        // A signing sheet without a document gets the bare "signing-", so two such sheets compare
        // equal.
        return QStringLiteral("signing-")
               + (document ? document->id().toString(QUuid::WithoutBraces).toUpper() : QString());
    case Kind::devices: return QStringLiteral("devices");
    case Kind::join: return QStringLiteral("join");
    case Kind::kit: return QStringLiteral("kit");
    case Kind::recover: return QStringLiteral("recover");
    case Kind::how: return QStringLiteral("how");
    case Kind::signed_: return QStringLiteral("signed");
    case Kind::present: return QStringLiteral("present");
    case Kind::assets: return QStringLiteral("assets");
    case Kind::scan: return QStringLiteral("scan");
    case Kind::asks: return QStringLiteral("asks");
    case Kind::items: return QStringLiteral("items");
    case Kind::inbox: return QStringLiteral("inbox");
    case Kind::notify: return QStringLiteral("notify");
    case Kind::escrow: return QStringLiteral("escrow");
    case Kind::askSomeone: return QStringLiteral("ask-someone");
    }
    return {};
}

HomeStep routeStep(MacCommands::Route route, bool markReady, bool hasCard)
{
    using Route = MacCommands::Route;
    const auto open = [](Kind kind) { return HomeStep{HomeStep::Kind::openSheet, kind}; };
    if (route == Route::how) return open(Kind::how);
    // Tested before the ready check below, so this route depends on the card alone.
    if (route == Route::present) return hasCard ? open(Kind::present) : HomeStep{};
    if (!markReady) return {};
    switch (route) {
    case Route::signDocument: return {HomeStep::Kind::chooseDocument, std::nullopt};
    case Route::devices: return open(Kind::devices);
    case Route::signed_: return {HomeStep::Kind::openSignedDocuments, std::nullopt};
    case Route::scan: return open(Kind::scan);
    case Route::inbox: return {HomeStep::Kind::openRequests, std::nullopt};
    case Route::asks: return open(Kind::asks);
    case Route::items: return open(Kind::items);
    case Route::escrow: return {HomeStep::Kind::openOfficialChecks, std::nullopt};
    case Route::askSomeone: return open(Kind::askSomeone);
    // Both were answered above; naming them keeps the switch free of a default.
    case Route::how:
    case Route::present: break;
    }
    return {};
}

// An empty optional and an empty step mean different things: the first leaves the tap pending, the
// second uses it up without opening anything, as for the kind "other".
std::optional<HomeStep> tapStep(const PushService::Route& route, bool markReady)
{
    if (!markReady) return std::nullopt;
    switch (route.kind) {
    case PushService::Route::Kind::documentAsk:
    case PushService::Route::Kind::ask: return HomeStep{HomeStep::Kind::openRequests, std::nullopt};
    case PushService::Route::Kind::answer: return HomeStep{HomeStep::Kind::openSheet, Kind::asks};
    case PushService::Route::Kind::other: break;
    }
    return HomeStep{};
}

QSize sheetMinimumSize(const QString& id)
{
    return id == QLatin1String("scan") ? QSize(820, 700) : QSize(560, 620);
}

bool sheetHasContent(Kind kind, const SheetNeeds& needs)
{
    switch (kind) {
    case Kind::present:
    case Kind::assets: return needs.hasCard && needs.markReady;
    case Kind::inbox: return needs.hasRequests;
    case Kind::escrow: return needs.hasEscrow;
    case Kind::askSomeone: return needs.markReady;
    // A kind not named above counts as having content, so a new sheet with needs of its own must
    // be added here.
    default: return true;
    }
}

bool reloadsAfterClosing(const std::optional<QString>& lastSheetID)
{
    return lastSheetID
           && (*lastSheetID == QLatin1String("join") || *lastSheetID == QLatin1String("recover")
               || *lastSheetID == QLatin1String("devices"));
}

// A PDF behind another file is not looked for: dropping notes.txt and then a.pdf gives none.
std::optional<QUrl> droppedDocument(const QList<QUrl>& urls)
{
    if (urls.isEmpty()) return std::nullopt;
    const QUrl& first = urls.first();
    if (!first.isValid() || first.isEmpty()) return std::nullopt;
    // The suffix is what follows the last dot of the path, so "lease.v2.PDF" gives "PDF" and
    // passes once lowered.
    if (QFileInfo(first.path()).suffix().toLower() != QLatin1String("pdf")) return std::nullopt;
    return first;
}

} // namespace velmora::app
