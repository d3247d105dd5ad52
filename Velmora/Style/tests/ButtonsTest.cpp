/*
 * Checks the colours, sizes and click handling of the kit's tags, chips and buttons. The colour
 * tests read the tints and rules of the child widgets directly, without painting. The geometry
 * tests put a button in a shown box or Screen and let pending events run, because positions mean
 * nothing until the layout has done its work. Clicks are counted through the callback handed to
 * the constructor.
 */
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/Screen.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::app;

TEST(ButtonsTest, TagColourRule)
{
    struct Case {
        const char* name;
        bool quiet;
        std::optional<Tint> colour;
        PaletteMember expected;
    };
    const Case cases[] = {
        {"colour wins over quiet", true, Tint(PaletteMember::caution), PaletteMember::caution},
        {"colour wins when not quiet", false, Tint(PaletteMember::negative), PaletteMember::negative},
        {"quiet", true, std::nullopt, PaletteMember::inkQuiet},
        {"place tag", false, std::nullopt, PaletteMember::accent},
    };
    // The static rule and a built tag are both checked, so the widget cannot drift from the rule.
    // The tag is given lower-case text to show that it does the upper-casing itself.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Tag::colourFor(c.quiet, c.colour).member, c.expected);
        Tag tag(QStringLiteral("where"), c.quiet, c.colour);
        EXPECT_EQ(tag.tint().member, c.expected);
        EXPECT_EQ(tag.shownText(), QStringLiteral("WHERE"));
    }
}

TEST(ButtonsTest, StateChipTones)
{
    using Tone = StateChip::Tone;
    const std::pair<Tone, PaletteMember> cases[] = {
        {Tone::yes, PaletteMember::positive}, {Tone::no, PaletteMember::negative},
        {Tone::warn, PaletteMember::caution}, {Tone::neutral, PaletteMember::inkSoft},
        {Tone::quiet, PaletteMember::inkQuiet}, {Tone::ink, PaletteMember::ink},
    };
    for (const auto& [tone, member] : cases) {
        // A failure names the tone by its number in the enum, as the table carries no names.
        SCOPED_TRACE(static_cast<int>(tone));
        StateChip chip(QStringLiteral("ok"), tone);
        EXPECT_EQ(chip.tint().member, member);
        EXPECT_EQ(chip.shownText(), QStringLiteral("OK"));
    }
}

TEST(ButtonsTest, DisabledGoButtonIsQuietAndIgnoresClicks)
{
    int clicks = 0;
    GoButton go(QStringLiteral("Send"), PaletteMember::positive, false, [&] { ++clicks; });
    go.resize(300, 60);
    go.show();
    EXPECT_EQ(go.titleText()->tint(), Tint(PaletteMember::inkQuiet));
    EXPECT_EQ(go.arrowText()->tint(), Tint(PaletteMember::inkQuiet));
    // The rule is fainter than the words in both states: half strength when disabled, 0.6 when
    // enabled.
    EXPECT_EQ(go.rule()->tint(), Tint(PaletteMember::inkQuiet, 0.5));
    QTest::mouseClick(&go, Qt::LeftButton);
    EXPECT_EQ(clicks, 0);

    go.setGoEnabled(true);
    EXPECT_EQ(go.titleText()->tint(), Tint(PaletteMember::positive));
    EXPECT_EQ(go.rule()->tint(), Tint(PaletteMember::positive, 0.6));
    // The button is 300 wide, so this point near its right edge shows that the whole row takes
    // clicks, not just the words.
    QTest::mouseClick(&go, Qt::LeftButton, {}, QPoint(280, 30)); // far from the title
    EXPECT_EQ(clicks, 1);
    EXPECT_GE(go.height(), 48);

    // Inside a disabled container it is disabled too.
    QWidget box;
    auto* inner = new GoButton(QStringLiteral("Go"), PaletteMember::positive, true, [&] { ++clicks; }, &box);
    // Qt passes the disabled state down to children without a call to setGoEnabled, so the colours
    // have to follow the state the button really has, not just its own setting.
    box.setEnabled(false);
    EXPECT_EQ(inner->titleText()->tint(), Tint(PaletteMember::inkQuiet));
}

TEST(ButtonsTest, TinyButtonIsRuledInItsTint)
{
    int clicks = 0;
    TinyButton close(QStringLiteral("Close"), PaletteMember::inkSoft, std::nullopt, [&] { ++clicks; });
    // This button is not clicked here, so an empty callback will do.
    TinyButton remove(QStringLiteral("Remove"), PaletteMember::inkQuiet, std::nullopt, {});
    EXPECT_EQ(close.rule()->tint(), Tint(PaletteMember::inkSoft, 0.45));
    EXPECT_EQ(remove.rule()->tint(), Tint(PaletteMember::inkQuiet, 0.45));
    EXPECT_EQ(close.rule()->thickness(), 1);
    // A layout respects the minimum hint, so checking it there shows that the button cannot be
    // squeezed below 44 points.
    EXPECT_GE(close.minimumSizeHint().height(), 44);
    close.show();
    QTest::mouseClick(&close, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    // The third argument is optional: a button built with nullopt counts as not checked, one built
    // with true as checked.
    EXPECT_FALSE(remove.isChecked());
    TinyButton chosen(QStringLiteral("One"), PaletteMember::inkSoft, true, {});
    EXPECT_TRUE(chosen.isChecked()); // reported as selected
}

TEST(ButtonsTest, ChoiceButtonSelection)
{
    ChoiceButton choice(QStringLiteral("Yes or no"), false, PaletteMember::positive, {});
    EXPECT_EQ(choice.rule()->thickness(), 1.0);
    EXPECT_EQ(choice.rule()->tint(), Tint(PaletteMember::inkQuiet, 0.4));
    EXPECT_EQ(choice.titleText()->spec().weight, Weight::regular);
    EXPECT_EQ(choice.titleText()->tint(), Tint(PaletteMember::inkSoft));

    // Selection changes four things at once: the rule's thickness and tint, and the title's weight
    // and tint. The checked state must follow, so that the choice is not shown by looks alone.
    choice.setSelected(true);
    EXPECT_EQ(choice.rule()->thickness(), 1.5);
    EXPECT_EQ(choice.rule()->tint(), Tint(PaletteMember::positive));
    EXPECT_EQ(choice.titleText()->spec().weight, Weight::medium);
    EXPECT_EQ(choice.titleText()->tint(), Tint(PaletteMember::positive));
    EXPECT_TRUE(choice.isChecked());

    // A one-letter title would be far narrower than 44 by itself, so this tests the floor on the
    // size and not the text.
    ChoiceButton tiny(QStringLiteral("a"), true, PaletteMember::positive, {});
    tiny.show();
    EXPECT_GE(tiny.width(), 44);
    EXPECT_GE(tiny.height(), 44);
}

TEST(ButtonsTest, UnderlineTurnsPositiveWhileActive)
{
    // An empty widget is enough here, since the test looks at nothing but the rule's colour.
    Underline line(false, new QWidget());
    EXPECT_EQ(line.rule()->tint(), Tint(PaletteMember::inkQuiet));
    line.setActive(true);
    EXPECT_EQ(line.rule()->tint(), Tint(PaletteMember::positive));
}

TEST(ButtonsTest, RulesLieInsideTheSpaceUnderTheWords)
{
    // The rule of each button lies along the bottom of the space under its
    // words (5 points for a tiny button, 6 for a choice, the row's 12 for a
    // go button) instead of adding its own height below it.
    struct Case {
        const char* name;
        // Each round makes its own button, and adding it to the layout hands it to the box, which
        // deletes it when the round ends.
        std::function<KitButton*()> make;
        int space;
    };
    const Case cases[] = {
        {"tiny", [] { return new TinyButton(QStringLiteral("Close"), PaletteMember::inkSoft, std::nullopt, {}); }, 5},
        {"choice", [] { return new ChoiceButton(QStringLiteral("Yes or no"), false, PaletteMember::positive, {}); }, 6},
        {"choice, selected", [] { return new ChoiceButton(QStringLiteral("Yes or no"), true, PaletteMember::positive, {}); }, 6},
        // Two lines of title, so the row is higher than its 48-point minimum.
        {"go", [] { return new GoButton(QStringLiteral("Put my mark on the directory and keep going until it wraps"),
                                        PaletteMember::positive, true, {}); }, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget box;
        auto* layout = new QVBoxLayout(&box);
        KitButton* button = c.make();
        layout->addWidget(button);
        // Takes up the spare height; otherwise the layout could stretch the button over the box's
        // 200 points and the distances would change.
        layout->addStretch(1);
        box.resize(400, 200);
        box.show();
        // Lets the layout settle before any geometry is read.
        QCoreApplication::processEvents();
        auto* title = button->findChild<KitText*>();
        auto* rule = button->findChild<RuleLine*>();
        ASSERT_NE(title, nullptr);
        ASSERT_NE(rule, nullptr);
        // QRect::bottom() is the last row inside the rectangle, one less than its edge. A title at
        // y 12 and 40 high has a bottom of 51 and an edge of 52; a rule whose edge is at 64 then
        // gives a space of 12.
        const int titleBottom = title->geometry().bottom() + 1;
        const int ruleBottom = rule->geometry().bottom() + 1;
        EXPECT_EQ(ruleBottom - titleBottom, c.space);
        // Only the go row has a space of 12, so the number picks out that case. The title must
        // really wrap, or the row's minimum height could hide a wrong margin.
        if (c.space == 12) {
            ASSERT_GT(title->lineCount(title->width()), 1);
            EXPECT_EQ(title->y(), 12);
            EXPECT_EQ(ruleBottom, button->height()); // the rule is the button's bottom edge
        }
    }

    // Selecting a choice thickens its rule but keeps the button's height.
    ChoiceButton choice(QStringLiteral("Yes or no"), false, PaletteMember::positive, {});
    // The button is not shown, so its size hint is compared. The rule grows from 1 to 1.5 and has
    // to take the extra from the space under the words.
    const int plainHeight = choice.sizeHint().height();
    choice.setSelected(true);
    EXPECT_EQ(choice.sizeHint().height(), plainHeight);
}

TEST(ButtonsTest, GoButtonKeepsItsSpacingBothSidesOfTheFlexibleSpace)
{
    // Spacing 10, at least 8 points of flexible space, spacing 10 again: a
    // title that wraps stops 28 points short of the arrow.
    QWidget box;
    auto* layout = new QVBoxLayout(&box);
    // Without margins the button gets the full 300 points of the box, narrow enough to make this
    // title wrap.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* go = new GoButton(QStringLiteral("Put my mark on the directory and keep going until the line wraps"),
                            PaletteMember::positive, true, {});
    layout->addWidget(go);
    box.resize(300, 200);
    box.show();
    QCoreApplication::processEvents();
    // A title that fitted on one line would leave the flexible space wider than its minimum, and
    // the distance below would not be 28.
    ASSERT_GT(go->titleText()->lineCount(go->titleText()->width()), 1);
    // right() is also one short of the edge: a title ending at 250 reports 249, and an arrow at
    // 278 is then 28 away.
    EXPECT_EQ(go->arrowText()->x() - (go->titleText()->geometry().right() + 1), 28);
}

TEST(ButtonsTest, ARetitledHeaderButtonTakesItsNewWidthAtOnce)
{
    // The pairing sheet turns its "Close" into "Cancel" once the person has
    // chosen how to add a device; nothing painted after that may show the
    // longer word cut to the shorter one's width.
    auto* trailing = new TinyButton(QStringLiteral("Close"), PaletteMember::inkSoft, std::nullopt, {});
    Screen screen(QStringLiteral("Add a device"), SpineKind::none, false, std::nullopt, std::nullopt, trailing);
    screen.resize(600, 760);
    screen.show();
    QCoreApplication::processEvents();
    // Kept as a number, because the same title widget is resized below.
    const int closeWidth = trailing->titleText()->width();

    // No events are run between this call and the checks, so a width that is only corrected by a
    // later layout pass fails the test.
    trailing->titleText()->setText(QStringLiteral("Cancel"));
    KitText* title = trailing->titleText();
    EXPECT_GT(title->width(), closeWidth);
    EXPECT_GE(title->width(), title->sizeHint().width());
    // The button has to grow along with its title, since a child is clipped to its parent and the
    // word would still be cut.
    EXPECT_GE(trailing->width(), trailing->sizeHint().width());
    // Still inside the header's side margin.
    EXPECT_LE(trailing->mapTo(&screen, QPoint(trailing->width(), 0)).x(), screen.width() - Screen::sideInset);
}

} } // namespace
