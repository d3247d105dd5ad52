/*
 * Tests the banner for a change that waits and the one for a device that wants to replace what it
 * signs with. The phrase check and holdBannerState come first, as plain functions without widgets;
 * then real banners run on a DevicesModel over a scripted identity, which counts calls and can
 * hold or fail them. The clock and the zone are fixed, so texts with times can be compared
 * exactly. Work on the identity finishes later than the click that starts it, so the tests wait
 * until the model is no longer busy before they read what came of it.
 */
#include "Velmora/Devices/DeviceBanners.h"
#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Devices/DevicesModel.h"
#include "Velmora/Devices/tests/Finished.h"
#include "Velmora/Devices/tests/Grab.h"
#include "Velmora/Frame/CallWatch.h"
#include "Velmora/Style/TextBlocks.h"
#include "tests/support/portable/DeviceFixtures.h"
#include "tests/support/portable/ScriptedPortableIdentity.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::app;
using DeviceWords::Platform;
using DeviceWords::Tone;
using Shows = HoldBannerState::Shows;
using Answer = HoldBannerState::Answer;

namespace {

// 2026-03-03T05:10:00Z: Tuesday 00:10 EST in New York.
constexpr Date kNow{1772514600};
// 204600 seconds after kNow, which is 2 days, 8 hours and 50 minutes: from Tuesday 00:10 to
// Thursday 9:00 AM EST, the time the hold sentence below must show.
constexpr Date kThursday{1772719200};
// In 2026 New York moves its clocks on March 8, after both moments, so the expected texts say EST.
constexpr const char* kZone = "America/New_York";

using app::test::finished;

// The date passed on is 864000 seconds, or ten days, before kNow.
DeviceSummary device(const char* label, Platform platform, bool thisOne = false)
{
    return velmora::test::summaryOf(label, platform, kNow.adding(-864000), thisOne);
}

// The only one of the three marked as this computer. Tests put it among the removed devices to get
// the stricter answer, and leave it out to get the easy one.
const DeviceSummary kThisMac = device("Mac", Platform::mac, true);
const DeviceSummary kIPad = device("iPad", Platform::ipad);
const DeviceSummary kPhone = device("iPhone", Platform::iphone);

// Builds a change with the fewest obstacles: verified, and open to being cancelled here. A test
// then turns off the one field it is about, so a different result can be traced to that field.
WaitingChange change(WaitingChange::Asker asker, std::vector<DeviceSummary> removes, bool verified = true)
{
    WaitingChange c;
    c.id = "hold-7";
    c.asker = std::move(asker);
    c.why = WaitingChange::Why::newDevice;
    c.removes = std::move(removes);
    c.happensAt = kThursday;
    c.verifiedHere = verified;
    c.cancelHere = true;
    return c;
}

DeviceListing listingWithThisMac()
{
    DeviceListing listing;
    listing.devices = {kThisMac, kIPad, kPhone};
    return listing;
}

// Leaves lettingHappen, typed and closedHere at their defaults; the tests about those set them on
// the value returned.
HoldBannerInput input(bool onCall = false, bool busy = false)
{
    HoldBannerInput in;
    in.now = kNow;
    in.zone = kZone;
    in.onCall = onCall;
    in.busy = busy;
    return in;
}

// The extra detail line expected when the recovery kit asks, or when this computer is among the
// devices removed, provided the listing holds this computer.
const std::string kSecondLine =
    "You still have this Mac, so you do not need your recovery kit. Velmora, banks and support never ask you to use "
    "it. If anyone asked you to let this happen, cancel it.";

// The order of the members matters: the identity reference and the model are both made from held,
// so it must come first. The constructor body sets the listing once all of them exist. Tests
// declare their banners after the harness, so the banners are destroyed before the model and the
// watch they point to.
struct Harness {
    Harness() { identity.setListing(listingWithThisMac()); }
    const std::shared_ptr<velmora::test::ScriptedPortableIdentity> held =
        std::make_shared<velmora::test::ScriptedPortableIdentity>();
    velmora::test::ScriptedPortableIdentity& identity = *held;
    // The model asks this function for the time and gets the same moment at each call, so no text
    // changes while a test runs.
    DevicesModel model{held, [] { return kNow; }, QTimeZone(kZone)};
    CallWatch watch;
};

// A child that does not exist counts as not shown. A false result therefore does not tell a hidden
// widget from a missing or misspelt one; only a true result proves the name.
bool shown(QWidget* root, const char* name)
{
    auto* w = root->findChild<QWidget*>(QLatin1String(name));
    return w && w->isVisibleTo(root);
}

} // namespace

// Case and the spaces or tabs around the phrase are forgiven; a doubled space inside, a missing
// space, a full stop or a newline at the end is not. The newline row means QString::trimmed alone
// would not do, since it strips newlines as well.
TEST(DeviceBannersTest, TypedPhraseMustMatchExactly)
{
    const struct {
        const char* typed;
        bool confirms;
    } cases[] = {
        {"let it happen", true},     {"  LET IT HAPPEN\t", true}, {"Let It hAPPEN", true},
        {"let  it happen", false},   {"let it", false},           {"let it happen.", false},
        {"let it happen\n", false},  {"", false},                 {"letithappen", false},
    };
    for (const auto& c : cases) {
        // Adds the typed text to a failure message, as the rows share one expectation.
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(confirmsLetItHappen(QString::fromUtf8(c.typed)), c.confirms);
    }
}

TEST(DeviceBannersTest, HoldStateForEachKindOfChange)
{
    const std::optional<DeviceListing> listing = listingWithThisMac();
    {
        SCOPED_TRACE("not verified here, even with cancel allowed and a call");
        // The change allows cancelling here, yet the state offers neither that nor an answer nor
        // details: being unverified outweighs the rest.
        const HoldBannerState s = holdBannerState(change(kPhone, {kIPad}, false), listing, input(true));
        EXPECT_EQ(s.shows, Shows::unproven);
        EXPECT_EQ(s.line, "Velmora reports a change it cannot prove.");
        EXPECT_FALSE(s.offersCancel);
        EXPECT_EQ(s.answer, Answer::none);
        EXPECT_TRUE(s.details.empty());
    }
    // A call makes no difference when the kit asks: letItHappen is offered either way, unlike
    // itWasMe below, which a call takes away.
    for (const bool onCall : {false, true}) {
        SCOPED_TRACE(onCall ? "kit asker during a call" : "kit asker");
        const HoldBannerState s = holdBannerState(change(WaitingChange::Kit{}, {kPhone}), listing, input(onCall));
        EXPECT_EQ(s.shows, Shows::open);
        EXPECT_EQ(s.headline, "Your recovery kit asked to change your devices.");
        EXPECT_EQ(s.sentence, "It happens Thu, Mar 5 at 9:00 AM EST unless you cancel.");
        EXPECT_EQ(s.answer, Answer::letItHappen);
        // An assertion and not an expectation, because the lines after it index into the details.
        ASSERT_EQ(s.details.size(), 2u);
        EXPECT_EQ(s.details[0].tone, Tone::amber);
        EXPECT_EQ(s.details[1], (DevicesWords::Line{kSecondLine, Tone::ink}));
    }
    {
        SCOPED_TRACE("another device removing nobody here");
        // This computer is in the listing but not among the devices removed, so one press is
        // enough as an answer and the second line stays out.
        const WaitingChange c = change(kPhone, {kIPad});
        const HoldBannerState s = holdBannerState(c, listing, input());
        EXPECT_EQ(s.headline, "Your iPhone asked to remove your iPad.");
        EXPECT_EQ(s.answer, Answer::itWasMe);
        // The expected text comes from the same function the product code has for it, so this
        // checks which sentence is used and its tone, not its wording.
        EXPECT_EQ(s.details, (std::vector<DevicesWords::Line>{{DevicesWords::waitingSentence(c, kNow, kZone),
                                                                Tone::amber}}));
        EXPECT_EQ(holdBannerState(c, listing, input(true)).answer, Answer::none);
    }
    {
        SCOPED_TRACE("another device removing this computer");
        // The asker is the same iPhone as before; only the device removed differs, and that alone
        // turns itWasMe into letItHappen.
        const WaitingChange c = change(kPhone, {kThisMac});
        const HoldBannerState s = holdBannerState(c, listing, input());
        EXPECT_EQ(s.answer, Answer::letItHappen);
        ASSERT_EQ(s.details.size(), 2u);
        EXPECT_EQ(s.details[1].text, kSecondLine);
        // Without a listing, or one without this computer, there is no second line.
        EXPECT_EQ(holdBannerState(c, std::nullopt, input()).details.size(), 1u);
        // The change still names this Mac, but a listing with just the iPad does not hold it, so
        // only the waiting sentence is left.
        DeviceListing others;
        others.devices = {kIPad};
        EXPECT_EQ(holdBannerState(c, others, input()).details.size(), 1u);
    }
    {
        SCOPED_TRACE("another device may cancel it");
        WaitingChange c = change(kPhone, {kIPad});
        // Both fields are set: cancelHere takes the button away, and canCancel names the device
        // that the end of the sentence points to.
        c.cancelHere = false;
        c.canCancel = kIPad;
        const HoldBannerState s = holdBannerState(c, listing, input());
        EXPECT_FALSE(s.offersCancel);
        EXPECT_TRUE(s.details[0].text.ends_with(" Your iPad can cancel it."));
    }
    {
        SCOPED_TRACE("busy, closed and letting happen");
        // The kit as asker is enough to require the typed phrase, even with nothing to remove.
        const WaitingChange c = change(WaitingChange::Kit{}, {});
        // Being busy disables the cancel button, whereas an unverified change or one that cannot
        // be cancelled here does not offer it at all.
        EXPECT_FALSE(holdBannerState(c, listing, input(false, true)).cancelEnabled);
        EXPECT_TRUE(holdBannerState(c, listing, input()).cancelEnabled);
        HoldBannerInput letting = input();
        letting.lettingHappen = true;
        // Part of the phrase keeps the field open without the confirm button. The whole phrase,
        // with spaces around it and a capital letter, then brings the button up.
        letting.typed = "let it";
        EXPECT_EQ(holdBannerState(c, listing, letting).answer, Answer::typeToConfirm);
        EXPECT_FALSE(holdBannerState(c, listing, letting).confirmShown);
        letting.typed = " Let it happen ";
        EXPECT_TRUE(holdBannerState(c, listing, letting).confirmShown);
        HoldBannerInput closed = input();
        closed.closedHere = true;
        const HoldBannerState s = holdBannerState(c, listing, closed);
        EXPECT_EQ(s.shows, Shows::closed);
        EXPECT_EQ(s.line, "Closed on this device only. Your other devices will still be told, every 12 hours, until "
                          "it happens.");
    }
}

// Follows itWasMe from press to closed banner, and checks that closing is a matter of this one
// widget: the identity gets no call, and a second banner for the same change starts open.
TEST(DeviceBannersTest, ItWasMeClosesOnlyThisBanner)
{
    Harness h;
    ASSERT_TRUE(finished(h.model.refresh()));
    const WaitingChange c = change(kPhone, {kIPad});
    {
        // The inner scope destroys this banner before the next is built, so nothing it remembered
        // can carry over within the widget.
        HoldBanner banner(h.model, c, &h.watch);
        banner.resize(560, 600);
        banner.show();
        EXPECT_TRUE(shown(&banner, "itWasMe"));
        EXPECT_FALSE(shown(&banner, "letItHappen"));
        EXPECT_TRUE(shown(&banner, "cancelIt"));
        EXPECT_FALSE(shown(&banner, "holdLine"));

        // A call hides the answer; it comes back when the call ends.
        h.watch.setOnCall(true);
        // Checked right after the signal with no wait, so the banner has to follow the call watch
        // at once.
        EXPECT_FALSE(shown(&banner, "itWasMe"));
        h.watch.setOnCall(false);
        QTest::mouseClick(banner.findChild<QWidget*>("itWasMe"), Qt::LeftButton);
        EXPECT_TRUE(banner.closedHere());
        EXPECT_TRUE(shown(&banner, "holdLine"));
        EXPECT_FALSE(shown(&banner, "holdOpen"));
    }
    // Nothing was sent, and a banner built afresh is open again.
    EXPECT_EQ(h.identity.calls("cancelWaitingChange"), 0);
    HoldBanner again(h.model, c, &h.watch);
    again.resize(560, 600);
    again.show();
    EXPECT_FALSE(again.closedHere());
    EXPECT_TRUE(shown(&again, "itWasMe"));
}

// Goes the long way for a change asked for by the kit: press, type the phrase, confirm. The
// confirm button must stay away until the text matches.
TEST(DeviceBannersTest, LettingARiskyChangeHappenNeedsThePhrase)
{
    Harness h;
    ASSERT_TRUE(finished(h.model.refresh()));
    HoldBanner banner(h.model, change(WaitingChange::Kit{}, {kThisMac}), &h.watch);
    banner.resize(560, 700);
    banner.show();
    EXPECT_FALSE(shown(&banner, "itWasMe"));
    EXPECT_TRUE(shown(&banner, "letItHappen"));
    auto* lede = banner.findChild<Lede*>("holdLede");
    ASSERT_NE(lede, nullptr);
    EXPECT_EQ(lede->heading()->text(), QStringLiteral("Your recovery kit asked to change your devices."));
    EXPECT_EQ(lede->heading()->tint().member, PaletteMember::caution);

    QTest::mouseClick(banner.findChild<QWidget*>("letItHappen"), Qt::LeftButton);
    EXPECT_TRUE(banner.lettingHappen());
    auto* field = banner.findChild<QLineEdit*>("letItHappenField");
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isVisibleTo(&banner));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("type: let it happen"));
    EXPECT_EQ(field->accessibleName(), QStringLiteral("Type let it happen"));
    EXPECT_FALSE(shown(&banner, "letItHappen"));
    EXPECT_FALSE(shown(&banner, "letItHappenConfirm"));

    // Typed key by key with two spaces inside, the text looks right at a glance and must still not
    // confirm.
    QTest::keyClicks(field, QStringLiteral("let  it happen"));
    EXPECT_FALSE(shown(&banner, "letItHappenConfirm"));
    // Replaces what was typed before. Qt emits textChanged for setText but not textEdited, so the
    // banner has to listen for the former to notice this.
    field->setText(QStringLiteral("  LET IT HAPPEN\t"));
    ASSERT_TRUE(shown(&banner, "letItHappenConfirm"));
    QTest::mouseClick(banner.findChild<QWidget*>("letItHappenConfirm"), Qt::LeftButton);
    EXPECT_TRUE(banner.closedHere());
    EXPECT_EQ(banner.state().shows, Shows::closed);
}

TEST(DeviceBannersTest, BusyDisablesCancelAndBothRotationButtons)
{
    Harness h;
    ASSERT_TRUE(finished(h.model.refresh()));
    HoldBanner hold(h.model, change(kPhone, {kIPad}), &h.watch);
    // Both banners share one model, so work started from the first must also disable the buttons
    // of the second.
    RotationBanner rotation(h.model, RotationRequest{"rot-1", kIPad, kNow, kThursday});
    hold.resize(560, 600);
    hold.show();
    rotation.resize(560, 600);
    rotation.show();
    // These pointers are used before, during and after the busy time, so the banners must enable
    // and disable the buttons in place; rebuilding them would leave the pointers dangling.
    auto* cancel = hold.findChild<GoButton*>("cancelIt");
    auto* yes = rotation.findChild<GoButton*>("rotationYes");
    auto* remove = rotation.findChild<GoButton*>("rotationRemove");
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_TRUE(yes->isEnabled());

    // Keeps the call from finishing until release() below, so the busy state lasts long enough to
    // be looked at.
    h.identity.hold("cancelWaitingChange");
    QTest::mouseClick(cancel, Qt::LeftButton);
    // Waits until the identity has received the call, so the checks that follow run with the work
    // truly under way.
    ASSERT_TRUE(h.identity.waitForCalls("cancelWaitingChange", 1));
    EXPECT_TRUE(h.model.busy());
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_FALSE(yes->isEnabled());
    EXPECT_FALSE(remove->isEnabled());
    // View-state answers stay active.
    EXPECT_TRUE(hold.findChild<QWidget*>("itWasMe")->isEnabled());
    // A second press while busy starts nothing.
    QTest::mouseClick(yes, Qt::LeftButton);
    EXPECT_EQ(h.identity.calls("confirmRotation"), 0);

    h.identity.release("cancelWaitingChange");
    // qWaitFor runs the event loop while it waits, which lets the result reach the model; it gives
    // up after 10 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.model.busy(); }, 10000));
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_TRUE(yes->isEnabled());
    EXPECT_EQ(h.model.said(), QStringLiteral("Cancelled. Nothing on your list changed."));
}

// Takes one banner through a confirmation that works, one that is refused and a removal. The steps
// build on each other, since the model keeps what it said last.
TEST(DeviceBannersTest, RotationConfirmAndRemove)
{
    Harness h;
    const RotationRequest request{"rot-1", kIPad, kNow, kThursday};
    RotationBanner banner(h.model, request);
    banner.resize(560, 600);
    banner.show();
    const RotationBannerState& s = banner.state();
    EXPECT_EQ(s.headline, "Your iPad wants to replace what it signs with.");
    EXPECT_EQ(s.sentence, "Say yes only if you asked for this yourself.");
    EXPECT_EQ(s.details, (std::vector<DevicesWords::Line>{
                             {DevicesWords::rotationExplainer(request, kNow, kZone), Tone::quiet}}));

    QTest::mouseClick(banner.findChild<QWidget*>("rotationYes"), Qt::LeftButton);
    // Busy lasts until the list has been read again after the act.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.model.busy(); }, 10000));
    // The test has not refreshed the model itself, so this single reading is the one that follows
    // the confirmation.
    EXPECT_EQ(h.identity.calls("listing"), 1);
    EXPECT_EQ(h.model.said(), QStringLiteral("Done. Your iPad keeps its place on your list."));
    EXPECT_EQ(h.identity.confirmed(), std::vector<RotationRequest>{request});

    // Makes the next confirmation fail with a refusal, whose sentence must reach the model's
    // problem word for word.
    h.identity.fail("confirmRotation", PortableUnavailable::refused("Confirming a replaced device from here comes "
                                                                    "with the next Velmora update."));
    QTest::mouseClick(banner.findChild<QWidget*>("rotationYes"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.model.problem().has_value(); }, 10000));
    EXPECT_EQ(h.model.problem(), QStringLiteral("Confirming a replaced device from here comes with the next Velmora "
                                                "update."));
    // A failure fills problem() and leaves said() alone, so the message of the earlier success is
    // still there.
    EXPECT_EQ(h.model.said(), QStringLiteral("Done. Your iPad keeps its place on your list."));
    EXPECT_TRUE(banner.isVisible());

    // The problem can be known while the model is still busy, and a press during that time starts
    // nothing, so the removal has to wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.model.busy(); }, 10000));
    QTest::mouseClick(banner.findChild<QWidget*>("rotationRemove"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.model.busy(); }, 10000));
    ASSERT_EQ(h.identity.removed().size(), 1u);
    EXPECT_EQ(h.identity.removed().front(), kIPad);
    EXPECT_EQ(h.model.said(), QStringLiteral("Removed. 1 device left. Items added or changed from now on are sealed "
                                             "only to your other devices."));
}

TEST(DeviceBannersTest, BannersGrabbedInLightAndDark)
{
    Harness h;
    ASSERT_TRUE(finished(h.model.refresh()));
    CallWatch* watch = &h.watch;
    DevicesModel* model = &h.model;
    // The factory copies the two pointers and builds a new banner when it is called; the harness
    // outlives the grabs, so the pointers stay good.
    EXPECT_TRUE(app::test::grabLightAndDark("hold-banner-open", 560, [=] {
        auto* banner = new HoldBanner(*model, change(kPhone, {kIPad}), watch);
        banner->findChild<Details*>("holdDetails")->toggle();
        return banner;
    }));
    EXPECT_TRUE(app::test::grabLightAndDark("hold-banner-letting-happen", 560, [=] {
        auto* banner = new HoldBanner(*model, change(WaitingChange::Kit{}, {kThisMac}), watch);
        banner->findChild<Details*>("holdDetails")->toggle();
        // The press opens the typing step and the text set next brings up the confirm button, so
        // the picture shows the last state before closing.
        QTest::mouseClick(banner->findChild<QWidget*>("letItHappen"), Qt::LeftButton);
        banner->findChild<QLineEdit*>("letItHappenField")->setText(QStringLiteral("let it happen"));
        return banner;
    }));
    EXPECT_TRUE(app::test::grabLightAndDark("hold-banner-unproven", 560, [=] {
        // No details are opened here, because an unverified change has none.
        return new HoldBanner(*model, change(kPhone, {kIPad}, false), watch);
    }));
    EXPECT_TRUE(app::test::grabLightAndDark("rotation-banner", 560, [=] {
        auto* banner = new RotationBanner(*model, RotationRequest{"rot-1", kIPad, kNow, kThursday});
        banner->findChild<Details*>("rotationDetails")->toggle();
        return banner;
    }));
}

} } // namespace
