// Grabs every kit component, the mark and the scan card, in light and dark,
// into PNG files under the build tree for review by eye.
#include "Velmora/Style/tests/ScreenCheck.h"
#include "Velmora/Style/Beam.h"
#include "Velmora/Artefacts/ScanCard.h"
#include "Velmora/Artefacts/VelmoraMark.h"
#include "Velmora/Frame/HowItWorks.h"
#include "Velmora/Frame/MacSheet.h"
#include "Velmora/Style/Codes.h"
#include "Velmora/Style/InkField.h"
#include "Velmora/Style/Screen.h"
#include "Velmora/Style/TextBlocks.h"
#include "Velmora/Style/TierWord.h"
#include "Velmora/Style/Wordmark.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::app;

namespace {

// A paper panel holding one component, as a screen would.
using velmora::app::gallery::PaperPanel;

// Gives the trace-drawing exhibits a shape even when there is no demonstration mark. The fallback
// is a plain V whose points run from x = 0 to x = 100, matching the width of 100 passed with it.
NoticeTrace exampleTrace()
{
    const auto& mark = VelmoraMark::demonstration();
    return mark ? NoticeTrace{mark->path, mark->width} : NoticeTrace{QStringLiteral("M0 0 L50 200 L100 0"), 100};
}

// One picture to take. The name becomes part of the file name, and make is called once for each
// appearance, so it must build a new widget every time and not hand out a shared one.
struct Exhibit {
    const char* name;
    int width;
    std::function<QWidget*()> make;
};

// Stacks widgets from top to bottom in one parentless box for the caller to take over. Adding a
// widget to the layout makes it a child of the box, so deleting the box deletes the widgets too.
QWidget* column(std::initializer_list<QWidget*> widgets)
{
    auto* box = new QWidget();
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    for (QWidget* w : widgets) {
        layout->addWidget(w);
    }
    // The stretch takes up spare height, so the components stay together at the top instead of
    // being spread down the panel.
    layout->addStretch(1);
    return box;
}

} // namespace

TEST(GalleryTest, EveryComponentInLightAndDark)
{
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR);
    // Comes first because the pictures need the folder. mkpath also succeeds when the folder
    // already exists, so repeated runs work.
    ASSERT_TRUE(QDir().mkpath(folder));

    // Nine exhibits, each grabbed in light and dark. With the help view added in the loop below, a
    // full run makes 20 grabs.
    const std::vector<Exhibit> exhibits = {
        {"headings", 480,
         [] {
             // The two long texts are there to show wrapping within the 480 width, so shortening
             // them would lose that case.
             return column({new Heading(QStringLiteral("Your mark"), 34), new Heading(QStringLiteral("On the directory"), 26),
                            new Note(QStringLiteral("What your mark is, what the directory holds, and what happens when "
                                                    "somebody sends you a request.")),
                            new Why(QStringLiteral("Small print that explains why, wrapping onto a second line when it "
                                                   "needs one."))});
         }},
        {"rows", 480,
         [] {
             // The second row has an empty explanation, so the pictures show a row both with and
             // without its lower text.
             return column({new Row(QStringLiteral("Registered"), QStringLiteral("The directory has your mark."),
                                    TypeScale::note, new StateChip(QStringLiteral("Yes"), StateChip::Tone::yes)),
                            new Row(QStringLiteral("No explanation"), QString(), TypeScale::note,
                                    new StateChip(QStringLiteral("Waiting"), StateChip::Tone::warn)),
                            new Readout(QStringLiteral("Id"), QStringLiteral("a1b2 c3d4")),
                            new Readout(QStringLiteral("Directory"), QStringLiteral("example.org"))});
         }},
        {"said", 480,
         [] {
             return column({new Said(QStringLiteral("The operation couldn\u2019t be completed. (Network error 3.)")),
                            new Said(QStringLiteral("The card geometry did not parse."))});
         }},
        {"chips", 480,
         [] {
             return column({new Tag(QStringLiteral("Place")), new Tag(QStringLiteral("Quiet caption"), true),
                            new StateChip(QStringLiteral("yes"), StateChip::Tone::yes),
                            new StateChip(QStringLiteral("no"), StateChip::Tone::no),
                            new StateChip(QStringLiteral("warn"), StateChip::Tone::warn),
                            new StateChip(QStringLiteral("neutral"), StateChip::Tone::neutral),
                            new StateChip(QStringLiteral("quiet"), StateChip::Tone::quiet),
                            new StateChip(QStringLiteral("ink"), StateChip::Tone::ink), new Hairline(),
                            new TierWord(velmora::Canonical::ClaimTier::chipVerified, QStringLiteral("checked today"), false),
                            new TierWord(velmora::Canonical::ClaimTier::selfAsserted, std::nullopt, true)});
         }},
        {"buttons", 480,
         [] {
             // Made first because the underline and the paste button are both handed this same
             // field. It is not listed in the column by itself.
             auto* field = new InkField();
             return column({new TinyButton(QStringLiteral("Close"), PaletteMember::inkSoft, std::nullopt, {}),
                            new GoButton(QStringLiteral("Put my mark on the directory"), PaletteMember::positive, true, {}),
                            new GoButton(QStringLiteral("Disabled"), PaletteMember::positive, false, {}),
                            new ChoiceButton(QStringLiteral("Chosen"), true, PaletteMember::positive, {}),
                            new ChoiceButton(QStringLiteral("Other"), false, PaletteMember::positive, {}),
                            new Underline(true, field), new PasteCodeButton(field)});
         }},
        {"codes", 480,
         [] {
             // The same component at two sizes and in two inks, 22 in ink and 16 in the softer
             // ink, for comparison side by side.
             return column({new LocatorText(QStringLiteral("0123456789abcdef"), 22, PaletteMember::ink,
                                            QStringLiteral("Copy")),
                            new LocatorText(QStringLiteral("fedcba9876543210"), 16, PaletteMember::inkSoft,
                                            QStringLiteral("Copy"))});
         }},
        {"wordmark", 480,
         [] {
             // The lockup appears once with a name and once with std::nullopt, to show its layout
             // in both cases.
             return column({new Wordmark(34), new Lockup(exampleTrace(), 40, QStringLiteral("Example")),
                            new Lockup(exampleTrace(), 30, std::nullopt)});
         }},
        {"mark", 480,
         [] {
             auto* beam = new Beam(exampleTrace(), 1.5, false, false, 1.0);
             // Both drawings are held to a height of 120, so the column gives them equal room
             // whatever size they would ask for themselves.
             beam->setFixedHeight(120);
             auto* still = new StillTrace(exampleTrace(), 2, PaletteMember::markInk, 1.0);
             still->setFixedHeight(120);
             return column({beam, still});
         }},
        {"scancard", 640,
         []() -> QWidget* {
             // The lambda spells out its QWidget* return type because its two return statements
             // give different widget classes, which could not be deduced as one type.
             const auto key = VelmoraMark::demonstrationKey();
             try {
                 return new ScanCardView(ScanCard::make(*key), PaletteMember::markInk, PaletteMember::paper);
             } catch (const ScanCard::Failure& failure) {
                 // A card that cannot be made is shown as its own failure sentence, so the
                 // remaining exhibits are still grabbed. Other kinds of exception are not caught
                 // here.
                 return new Said(QString::fromStdString(failure.sentence()));
             }
         }},
    };

    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        // Keeps the two passes from sharing a name: "rows" is grabbed as "rows-light" and then as
        // "rows-dark".
        const QString suffix = appearance == Appearance::light ? QStringLiteral("-light") : QStringLiteral("-dark");
        for (const Exhibit& exhibit : exhibits) {
            // Adds the exhibit's name to a failure message, since the same check line serves all
            // the exhibits.
            SCOPED_TRACE(exhibit.name);
            PaperPanel panel(exhibit.make(), exhibit.width);
            // Set after the panel has its component but before it is shown, so the first painting
            // already uses the wanted colours.
            Palette::force(&panel, appearance);
            panel.show();
            // A failed grab is recorded without ending the test, so one bad component does not
            // keep the others from being drawn.
            EXPECT_TRUE(velmora::app::gallery::grabAndCheck(panel, QLatin1String(exhibit.name) + suffix));
        }

        // The help view is grabbed as a window of its own, without a paper panel, and so needs its
        // own size. It sits outside the exhibit loop and is taken once for each appearance.
        HowView how(HowSection::tiers);
        how.resize(600, 760);
        Palette::force(&how, appearance);
        how.show();
        // Lets pending layout and paint events run before the picture is taken.
        QCoreApplication::processEvents();
        EXPECT_TRUE(velmora::app::gallery::grabAndCheck(how, QStringLiteral("help-tiers") + suffix));
    }
}

} } // namespace
