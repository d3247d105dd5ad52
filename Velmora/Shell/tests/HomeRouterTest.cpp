/*
 * Checks the routing rules of the home window: where a menu route or a tapped notification leads,
 * how a sheet is named and sized, whether it has anything to show, and which dropped file is
 * taken. Each test hands plain values to a function and compares what comes back, so no window is
 * built. Two kinds of "nothing" must stay apart: a missing step leaves a tap pending, while a
 * default HomeStep is an answer that opens nothing.
 */
#include "Velmora/Documents/SignDocumentModel.h"
#include "Velmora/Shell/HomeRouter.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::app;
using Kind = HomeSheet::Kind;
using Route = MacCommands::Route;
using Step = HomeStep::Kind;

TEST(HomeRouterTest, SheetIdentifiersAndSizes)
{
    // sheetMinimumSize and reloadsAfterClosing take the identifier rather than the kind, so a
    // changed string would drop out of those rules without a compile error. Signing is left out
    // because its identifier depends on the document.
    const struct {
        Kind kind;
        const char* id;
    } ids[] = {{Kind::devices, "devices"}, {Kind::join, "join"},       {Kind::kit, "kit"},
               {Kind::recover, "recover"}, {Kind::how, "how"},         {Kind::signed_, "signed"},
               {Kind::present, "present"}, {Kind::assets, "assets"},   {Kind::scan, "scan"},
               {Kind::asks, "asks"},       {Kind::items, "items"},     {Kind::inbox, "inbox"},
               {Kind::notify, "notify"},   {Kind::escrow, "escrow"},   {Kind::askSomeone, "ask-someone"}};
    for (const auto& c : ids) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(HomeSheet::of(c.kind).id(), QLatin1String(c.id));
        EXPECT_EQ(sheetMinimumSize(QLatin1String(c.id)),
                  c.kind == Kind::scan ? QSize(820, 700) : QSize(560, 620));
    }

    const Url base = *Url::parse("http://127.0.0.1:8080/");
    // Built from equal arguments, so only the id each model carries can tell the two apart.
    auto first = std::make_shared<SignDocumentModel>(QUrl::fromLocalFile("/tmp/a.pdf"), base, "0123456789abcdef");
    auto second = std::make_shared<SignDocumentModel>(QUrl::fromLocalFile("/tmp/a.pdf"), base, "0123456789abcdef");
    const QString id = HomeSheet::signing(first).id();
    // Groups of 8, 4, 4, 4 and 12 hex digits, in capitals. QUuid writes lower case, so the
    // identifier has to be raised to match.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^signing-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(id)
                    .hasMatch())
        << id.toStdString();
    EXPECT_EQ(id, QStringLiteral("signing-") + first->id().toString(QUuid::WithoutBraces).toUpper());
    // Opening the same file again counts as a new sheet; equality follows the model, not its
    // source.
    EXPECT_FALSE(HomeSheet::signing(first) == HomeSheet::signing(second));
    EXPECT_TRUE(HomeSheet::signing(first) == HomeSheet::signing(first));
    EXPECT_EQ(sheetMinimumSize(id), QSize(560, 620));
}

TEST(HomeRouterTest, MenuRoutes)
{
    const HomeStep nothing{};
    const auto open = [](Kind kind) { return HomeStep{Step::openSheet, kind}; };
    // Of these routes only the help opens without a ready mark. Steps that carry no kind do more
    // than open a sheet.
    const struct {
        Route route;
        HomeStep ready;
        HomeStep notReady;
    } cases[] = {
        {Route::signDocument, {Step::chooseDocument, std::nullopt}, nothing},
        {Route::devices, open(Kind::devices), nothing},
        {Route::signed_, {Step::openSignedDocuments, std::nullopt}, nothing},
        {Route::how, open(Kind::how), open(Kind::how)},
        {Route::scan, open(Kind::scan), nothing},
        {Route::inbox, {Step::openRequests, std::nullopt}, nothing},
        {Route::asks, open(Kind::asks), nothing},
        {Route::items, open(Kind::items), nothing},
        {Route::escrow, {Step::openOfficialChecks, std::nullopt}, nothing},
        {Route::askSomeone, open(Kind::askSomeone), nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.route));
        // The second argument is whether the mark is ready and the third whether there is a card.
        // The card stays true here, so only readiness varies.
        EXPECT_EQ(routeStep(c.route, true, true), c.ready);
        EXPECT_EQ(routeStep(c.route, false, true), c.notReady);
    }
    // Showing the mark needs a card, not a ready mark.
    EXPECT_EQ(routeStep(Route::present, false, true), open(Kind::present));
    EXPECT_EQ(routeStep(Route::present, true, false), nothing);
}

TEST(HomeRouterTest, TappedNotifications)
{
    using R = PushService::Route::Kind;
    const auto route = [](R kind) { return PushService::Route{kind, QStringLiteral("e1"), {}, {}, std::nullopt}; };
    for (R kind : {R::documentAsk, R::ask, R::answer, R::other}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // Not ready: the tap is left pending.
        EXPECT_EQ(tapStep(route(kind), false), std::nullopt);
    }
    EXPECT_EQ(tapStep(route(R::documentAsk), true), (HomeStep{Step::openRequests, std::nullopt}));
    EXPECT_EQ(tapStep(route(R::ask), true), (HomeStep{Step::openRequests, std::nullopt}));
    EXPECT_EQ(tapStep(route(R::answer), true), (HomeStep{Step::openSheet, Kind::asks}));
    // The result has a value, unlike the case that is not ready, so the tap does not stay pending.
    EXPECT_EQ(tapStep(route(R::other), true), HomeStep{});
}

TEST(HomeRouterTest, SheetsThatNeedSomethingAbsentOpenEmpty)
{
    // In order: a ready mark, a card, what the inbox needs, what the escrow sheet needs. Each
    // failing row below takes away just one of them.
    const SheetNeeds all{true, true, true, true};
    const struct {
        Kind kind;
        SheetNeeds needs;
        bool content;
    } cases[] = {
        {Kind::present, all, true},
        {Kind::present, {false, true, true, true}, false}, // a card but no ready mark
        {Kind::present, {true, false, true, true}, false},
        {Kind::assets, {true, false, true, true}, false},
        {Kind::inbox, {true, true, false, true}, false},
        {Kind::inbox, all, true},
        {Kind::escrow, {true, true, true, false}, false},
        {Kind::askSomeone, {false, true, true, true}, false},
        {Kind::askSomeone, all, true},
        {Kind::how, {}, true},
        {Kind::scan, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(HomeSheet::of(c.kind).id().toStdString());
        EXPECT_EQ(sheetHasContent(c.kind, c.needs), c.content);
    }
}

TEST(HomeRouterTest, ClosingRuleAndDrops)
{
    for (const char* id : {"join", "recover", "devices"}) EXPECT_TRUE(reloadsAfterClosing(QString::fromLatin1(id)));
    for (const char* id : {"scan", "how", "kit", "signed"}) EXPECT_FALSE(reloadsAfterClosing(QString::fromLatin1(id)));
    EXPECT_FALSE(reloadsAfterClosing(std::nullopt));

    // The test creates none of these files, so the choice rests on the URL alone.
    const QUrl a = QUrl::fromLocalFile("/tmp/a.pdf");
    const QUrl b = QUrl::fromLocalFile("/tmp/b.pdf");
    const QUrl upper = QUrl::fromLocalFile("/tmp/C.PDF");
    const QUrl text = QUrl::fromLocalFile("/tmp/notes.txt");
    EXPECT_EQ(droppedDocument({a, b}), a);
    // The extension is matched whatever its case.
    EXPECT_EQ(droppedDocument({upper}), upper);
    EXPECT_EQ(droppedDocument({text}), std::nullopt);
    // Only the first item counts, even when a later one is a PDF.
    EXPECT_EQ(droppedDocument({text, a}), std::nullopt);
    EXPECT_EQ(droppedDocument({}), std::nullopt);
    // A file merely named "pdf" has no extension and is refused.
    EXPECT_EQ(droppedDocument({QUrl::fromLocalFile("/tmp/pdf")}), std::nullopt);
}

} } // namespace
