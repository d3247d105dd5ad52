#pragma once

// What the home window decides when a request arrives: which sheet a menu
// route or a tapped notification leads to, how big each sheet is, which
// sheets show content and which stay empty, when closing a sheet reloads the
// identity, and which dropped file is opened. Plain functions, no widgets.

#include "Velmora/Notify/PushService.h"
#include "Velmora/Shell/MacCommands.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace velmora::app {

class SignDocumentModel;

// One sheet of the home window. Only a signing sheet carries a value: the
// document being signed.
struct HomeSheet {
    enum class Kind {
        signing,
        devices,
        join,
        kit,
        recover,
        how,
        signed_,
        present,
        assets,
        scan,
        asks,
        items,
        inbox,
        notify,
        escrow,
        askSomeone,
    };

    Kind kind = Kind::how;
    std::shared_ptr<SignDocumentModel> document;

    static HomeSheet of(Kind kind) { return HomeSheet{kind, nullptr}; }
    static HomeSheet signing(std::shared_ptr<SignDocumentModel> document)
    {
        return HomeSheet{Kind::signing, std::move(document)};
    }

    // "devices", "ask-someone", ...; a signing sheet is "signing-" and its
    // document's identifier in upper case, so two documents never share one.
    QString id() const;
    // Sheets are the same sheet when their identifiers are.
    bool operator==(const HomeSheet& other) const { return id() == other.id(); }
};

// What a request leads to.
struct HomeStep {
    enum class Kind {
        nothing,
        // Shows the file chooser.
        chooseDocument,
        openSheet,
        openSignedDocuments,
        openRequests,
        openOfficialChecks,
    };
    Kind kind = Kind::nothing;
    // For openSheet.
    std::optional<HomeSheet::Kind> sheet;

    bool operator==(const HomeStep&) const = default;
};

// A menu route: only help opens without a ready mark, and showing the mark
// needs a scan card; everything else needs a ready mark and is dropped
// without a word otherwise.
HomeStep routeStep(MacCommands::Route route, bool markReady, bool hasCard);

// A tapped notification: none while the mark is not ready (the tap then
// stays pending); answers open the requests sent, requests the inbox.
std::optional<HomeStep> tapStep(const PushService::Route& route, bool markReady);

// The smallest size of a routed sheet: the scanner needs more room.
QSize sheetMinimumSize(const QString& id);

// What a routed sheet's content needs that may be missing.
struct SheetNeeds {
    bool markReady = false;
    bool hasCard = false;
    bool hasRequests = false;
    bool hasEscrow = false;
};

// False when the sheet opens empty because something it needs is absent.
bool sheetHasContent(HomeSheet::Kind kind, const SheetNeeds& needs);

// Closing these sheets reloads the identity: a mark made, joined or brought
// back in them reaches the window that way.
bool reloadsAfterClosing(const std::optional<QString>& lastSheetID);

// Of the files dropped on the window, the one to open for signing: the first
// only, and only when it is a PDF by its extension in any letter case.
std::optional<QUrl> droppedDocument(const QList<QUrl>& urls);

} // namespace velmora::app
