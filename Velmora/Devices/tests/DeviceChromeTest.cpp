/*
 * Checks the small widgets that the device screens are put together from, and the function that
 * decides whether to offer the notification permission. The tests build a piece directly and read
 * back its text, palette member and child pointers; a part with nothing to say is expected to be a
 * null pointer, not an empty widget. Pieces are resized and shown before they are clicked or
 * measured. Some parts fade out after their state has changed, so state is read at once and
 * disappearance is waited for. The last test renders the pieces together in one column.
 */
#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Devices/tests/Grab.h"
#include "Velmora/Style/TextBlocks.h"

#include <QAccessible>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::app;
using DeviceWords::Tone;

namespace {

QString accessible(QWidget* widget, QAccessible::Text what)
{
    // Asks Qt for the same interface a screen reader would use. The placeholder text makes a
    // widget without an interface fail the comparison with readable words instead of crashing on a
    // null pointer.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(what) : QStringLiteral("(no interface)");
}

} // namespace

TEST(DeviceChromeTest, LedeRecoloursOnlyForAmber)
{
    // Alarm sits with ink and quiet on purpose: a Lede turns to caution for amber alone, and then
    // in both headline and sentence. Red belongs to ToneLines, tested below.
    const struct {
        Tone tone;
        PaletteMember headline, sentence;
    } cases[] = {
        {Tone::ink, PaletteMember::ink, PaletteMember::inkSoft},
        {Tone::quiet, PaletteMember::ink, PaletteMember::inkSoft},
        {Tone::alarm, PaletteMember::ink, PaletteMember::inkSoft},
        {Tone::amber, PaletteMember::caution, PaletteMember::caution},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.tone));
        Lede lede(QStringLiteral("Nothing was added."), QStringLiteral("Only your own devices."), c.tone, 26);
        EXPECT_EQ(lede.heading()->tint().member, c.headline);
        EXPECT_EQ(lede.heading()->spec().size, 26);
        // The sentence is optional, so its pointer has to be checked before the tint is read
        // through it.
        ASSERT_NE(lede.sentence(), nullptr);
        EXPECT_EQ(lede.sentence()->tint().member, c.sentence);
    }
    // With no sentence, one KitText in the tree proves that no blank second text was created that
    // would still take up room in the layout.
    Lede alone(QStringLiteral("Waiting for the other device."), std::nullopt, Tone::ink, 26);
    EXPECT_EQ(alone.sentence(), nullptr);
    EXPECT_EQ(alone.findChildren<KitText*>().size(), 1);
}

TEST(DeviceChromeTest, ToneLinesShowEveryLineInItsColour)
{
    // An empty list is valid input and must ask for no height, so that it leaves no gap where it
    // stands.
    const ToneLines none({});
    EXPECT_TRUE(none.lineTexts().isEmpty());
    EXPECT_EQ(none.sizeHint().height(), 0);

    // The same line is given twice to show that duplicates are kept: two equal lines and three
    // others must give five texts, in the order they were passed.
    const DevicesWords::Line same{"Same words.", Tone::amber};
    const ToneLines lines({same, same, {"Quiet.", Tone::quiet}, {"Danger.", Tone::alarm}, {"Plain.", Tone::ink}});
    const QList<KitText*> texts = lines.lineTexts();
    ASSERT_EQ(texts.size(), 5);
    EXPECT_EQ(texts[0]->text(), QStringLiteral("Same words."));
    EXPECT_EQ(texts[1]->text(), QStringLiteral("Same words."));
    EXPECT_EQ(texts[0]->tint().member, PaletteMember::caution);
    // The tones map differently here than in a Lede: quiet becomes inkQuiet and alarm becomes
    // negative, where a Lede shows ink headlines for both.
    EXPECT_EQ(texts[2]->tint().member, PaletteMember::inkQuiet);
    EXPECT_EQ(texts[3]->tint().member, PaletteMember::negative);
    EXPECT_EQ(texts[4]->tint().member, PaletteMember::ink);
}

TEST(DeviceChromeTest, ChoiceWithAndWithoutState)
{
    int runs = 0;
    // An empty state string means no chip at all, so the chip tone passed beside it has nothing to
    // colour.
    Choice plain(QStringLiteral("Mine"), QString(), QString(), StateChip::Tone::quiet, [&] { ++runs; });
    EXPECT_EQ(plain.chip(), nullptr);
    EXPECT_EQ(plain.arrow()->text(), QStringLiteral("\u2192"));
    EXPECT_EQ(plain.arrow()->tint().member, PaletteMember::ruleStrong);
    EXPECT_EQ(plain.row()->whatText()->spec().family, Family::serif);
    EXPECT_EQ(plain.row()->whatText()->spec().size, 20);
    // The height follows from the width, so it is asked for at 400 before resizing. The click
    // below then lands in the middle of the piece, at x 200 and half that height.
    plain.resize(400, plain.heightForWidth(400));
    plain.show();
    QTest::mouseClick(&plain, Qt::LeftButton, {}, QPoint(200, plain.height() / 2));
    EXPECT_EQ(runs, 1);

    Choice stated(QStringLiteral("Only let it answer"), QStringLiteral("It can answer for you."),
                  QStringLiteral("chosen"), StateChip::Tone::ink, {});
    ASSERT_NE(stated.chip(), nullptr);
    EXPECT_EQ(stated.chip()->text(), QStringLiteral("chosen"));
    EXPECT_EQ(stated.chip()->tint().member, PaletteMember::ink);
}

TEST(DeviceChromeTest, OutcomeShowsSuccessAboveProblem)
{
    Outcome empty(std::nullopt, std::nullopt);
    EXPECT_EQ(empty.saidText(), nullptr);
    EXPECT_EQ(empty.problemText(), nullptr);
    EXPECT_EQ(empty.sizeHint().height(), 0);

    Outcome both(QStringLiteral("Removed. 1 device left."), QStringLiteral("Too many tries."));
    // The two texts get their real positions from the layout, which needs a size, a shown widget
    // and a turn of the event loop before the geometry can be compared.
    both.resize(400, 300);
    both.show();
    QCoreApplication::processEvents();
    ASSERT_NE(both.saidText(), nullptr);
    ASSERT_NE(both.problemText(), nullptr);
    EXPECT_EQ(both.saidText()->tint().member, PaletteMember::ink);
    EXPECT_LT(both.saidText()->geometry().bottom(), both.problemText()->geometry().top());

    // New texts replace both old ones; passing nothing for the first removes it. The count below
    // is taken without running the event loop, so a replaced text may not linger among the
    // children until a later delete.
    both.setTexts(std::nullopt, QStringLiteral("Later."));
    EXPECT_EQ(both.saidText(), nullptr);
    ASSERT_NE(both.problemText(), nullptr);
    EXPECT_EQ(both.findChildren<Said*>().size(), 1);
}

TEST(DeviceChromeTest, DetailsOpensAndClosesWithItsAccessibleState)
{
    // The pointer is kept because Details shows and hides this widget itself, and its visibility
    // is what the test follows.
    auto* content = new Why(QStringLiteral("Inside."));
    Details details(QStringLiteral("Details"), content);
    details.resize(400, 200);
    details.show();
    KitButton* toggle = details.toggleButton();
    EXPECT_FALSE(details.isOpen());
    EXPECT_FALSE(content->isVisible());
    // The name stays the same in both states. The value tells the present state and the help tells
    // what the next press will do, so those two have to change together.
    EXPECT_EQ(accessible(toggle, QAccessible::Name), QStringLiteral("Details"));
    EXPECT_EQ(accessible(toggle, QAccessible::Value), QStringLiteral("Closed"));
    EXPECT_EQ(accessible(toggle, QAccessible::Help), QStringLiteral("Shows the details"));
    EXPECT_GE(toggle->minimumHeight(), 44);

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(details.isOpen());
    EXPECT_TRUE(content->isVisible());
    // The open indicator is U+2212, the minus sign, not the hyphen on the keyboard; a comparison
    // with a plain hyphen would fail.
    EXPECT_EQ(details.findChild<KitText*>(QStringLiteral("detailsIndicator"))->text(), QStringLiteral("\u2212"));
    EXPECT_EQ(accessible(toggle, QAccessible::Value), QStringLiteral("Open"));
    EXPECT_EQ(accessible(toggle, QAccessible::Help), QStringLiteral("Hides the details"));

    QTest::mouseClick(toggle, Qt::LeftButton);
    // Closing changes the state, the indicator and the accessible words at once, before the
    // content has gone. Only the content's visibility has to be waited for.
    EXPECT_FALSE(details.isOpen());
    EXPECT_EQ(details.findChild<KitText*>(QStringLiteral("detailsIndicator"))->text(), QStringLiteral("+"));
    EXPECT_EQ(accessible(toggle, QAccessible::Value), QStringLiteral("Closed"));
    // The content fades out, then leaves.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !content->isVisible(); }, 10000));

    // A block built afresh starts closed.
    Details fresh(QStringLiteral("Details"), new Why(QStringLiteral("Again.")));
    EXPECT_FALSE(fresh.isOpen());
}

TEST(DeviceChromeTest, WordRowJoinsWordsForEyesAndForAssistiveTechnology)
{
    const QStringList words{"amber", "river", "stone", "candle", "orbit", "maple"};
    WordRow row(words, 26);
    // Two spaces part the words on screen, while the accessible name uses commas. Each form is
    // checked, since a change to one does not show in the other.
    EXPECT_EQ(row.text(), QStringLiteral("amber  river  stone  candle  orbit  maple"));
    EXPECT_EQ(row.accessibleName(), QStringLiteral("amber, river, stone, candle, orbit, maple"));
    EXPECT_EQ(row.spec().family, Family::serif);
    EXPECT_EQ(row.spec().size, 26);
    EXPECT_EQ(row.tint().member, PaletteMember::ink);
}

TEST(DeviceChromeTest, PermissionOfferFollowsTheSettings)
{
    using NotificationsHealth::Authorization;
    using NotificationsHealth::Snapshot;
    // Nothing is offered while the health is unknown, once it was asked, or when notifications are
    // authorised and time-sensitive. Otherwise notDetermined gives an offer without chip words and
    // with its flag true, and the rest give a warning "Off". Authorised with time-sensitive false
    // therefore still reads "Off". The "already asked" and "not determined" cases differ in the
    // asked flag alone.
    const struct {
        const char* name;
        std::optional<Snapshot> health;
        bool asked;
        std::optional<PermissionOffer> offer;
    } cases[] = {
        {"not read yet", std::nullopt, false, std::nullopt},
        {"authorised and time-sensitive", Snapshot{Authorization::authorized, true}, false, std::nullopt},
        {"already asked", Snapshot{Authorization::notDetermined, true}, true, std::nullopt},
        {"not determined", Snapshot{Authorization::notDetermined, true}, false,
         PermissionOffer{QString(), StateChip::Tone::quiet, true}},
        {"denied", Snapshot{Authorization::denied, true}, false, PermissionOffer{"Off", StateChip::Tone::warn, false}},
        {"provisional", Snapshot{Authorization::provisional, true}, false,
         PermissionOffer{"Off", StateChip::Tone::warn, false}},
        {"ephemeral", Snapshot{Authorization::ephemeral, true}, false,
         PermissionOffer{"Off", StateChip::Tone::warn, false}},
        {"authorised without time-sensitive", Snapshot{Authorization::authorized, false}, false,
         PermissionOffer{"Off", StateChip::Tone::warn, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(permissionOffer(c.health, c.asked), c.offer);
    }
}

TEST(DeviceChromeTest, PermissionRowGoesAfterOneUse)
{
    using NotificationsHealth::Authorization;
    using NotificationsHealth::Snapshot;
    int opened = 0;
    const auto opener = [&] {
        ++opened;
        return true;
    };
    {
        SCOPED_TRACE("denied opens the settings");
        PermissionRow row(Snapshot{Authorization::denied, true}, opener);
        ASSERT_NE(row.choice(), nullptr);
        EXPECT_EQ(row.choice()->row()->whatText()->text(), QStringLiteral("Tell me when my devices change"));
        EXPECT_EQ(row.choice()->chip()->text(), QStringLiteral("Off"));
        row.resize(400, 120);
        row.show();
        // The point is in the choice's own coordinates, near its top left, so it stays inside as
        // long as the choice is wider than 100 and taller than 20.
        QTest::mouseClick(row.choice(), Qt::LeftButton, {}, QPoint(100, 20));
        EXPECT_TRUE(row.asked());
        // The row lets go of its choice at once, so it cannot be used twice, but the widget may
        // stay among the children for a while. That is why its removal is waited for below.
        EXPECT_EQ(row.choice(), nullptr);
        EXPECT_EQ(opened, 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return row.findChildren<Choice*>().isEmpty(); }, 10000));
    }
    // The block above left the count at 1; without this reset the check for zero below would fail.
    opened = 0;
    {
        SCOPED_TRACE("not determined is granted here without opening anything");
        PermissionRow row(Snapshot{Authorization::notDetermined, true}, opener);
        ASSERT_NE(row.choice(), nullptr);
        EXPECT_EQ(row.choice()->chip(), nullptr);
        row.resize(400, 120);
        row.show();
        QTest::mouseClick(row.choice(), Qt::LeftButton, {}, QPoint(100, 20));
        EXPECT_TRUE(row.asked());
        EXPECT_EQ(opened, 0);
        EXPECT_EQ(row.choice(), nullptr);
    }
    {
        SCOPED_TRACE("settings that cannot be opened are not offered");
        // Denied can only be put right in the settings, so without an opener there is nothing to
        // offer. Not determined is asked for in place and keeps its choice even with an empty
        // opener.
        PermissionRow row(Snapshot{Authorization::denied, true}, PermissionRow::Opener());
        EXPECT_EQ(row.choice(), nullptr);
        PermissionRow asks(Snapshot{Authorization::notDetermined, true}, PermissionRow::Opener());
        EXPECT_NE(asks.choice(), nullptr);
    }
    PermissionRow hidden(std::nullopt, opener);
    EXPECT_EQ(hidden.choice(), nullptr);
}

TEST(DeviceChromeTest, PiecesGrabbedInLightAndDark)
{
    // The builder returns the root of a new tree. The layout belongs to box, so adding a piece
    // makes it a child of box, and the whole column goes away with that one widget.
    EXPECT_TRUE(app::test::grabLightAndDark("device-pieces", 560, [] {
        auto* box = new QWidget();
        auto* stack = new QVBoxLayout(box);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(16);
        stack->addWidget(new Lede(QStringLiteral("A device that says it is an iPhone wants to join your mark."),
                                  QStringLiteral("It can only answer for you, and not until tomorrow."), Tone::amber,
                                  26));
        stack->addWidget(new Lede(QStringLiteral("Waiting for the other device."),
                                  QStringLiteral("It shows its words when it is ready."), Tone::ink, 26));
        auto* details = new Details(
            QStringLiteral("Details"),
            new ToneLines({{"Can answer for you. Cannot change your devices.", Tone::quiet},
                           {"Typing a code is how scams work.", Tone::amber},
                           {"Only add a device that is yours and in front of you.", Tone::ink},
                           {"Danger line.", Tone::alarm}}));
        // Opened before it is shown, so that all four line tones appear in the picture. The next
        // Details stays closed to show the other state.
        details->toggle();
        stack->addWidget(details);
        stack->addWidget(new Details(QStringLiteral("More about this device"), new Why(QStringLiteral("Hidden."))));
        stack->addWidget(new Choice(QStringLiteral("Mine"), QString(), QString(), StateChip::Tone::quiet, {}));
        stack->addWidget(new Choice(QStringLiteral("Only let it answer"),
                                    QStringLiteral("It can answer for you but cannot change your devices."),
                                    QStringLiteral("not chosen"), StateChip::Tone::quiet, {}));
        stack->addWidget(new WordRow({"amber", "river", "stone", "candle", "orbit", "maple"}, 26));
        stack->addWidget(new PermissionRow(
            NotificationsHealth::Snapshot{NotificationsHealth::Authorization::denied, true}, [] { return true; }));
        stack->addWidget(new Outcome(QStringLiteral("Removed. 1 device left. Items added or changed from now on are "
                                                    "sealed only to your other devices."),
                                     QStringLiteral("Too many tries. Wait a minute, then try again.")));
        return box;
    }));
}

} } // namespace
