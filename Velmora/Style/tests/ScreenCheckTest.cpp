// The look check finds what a person cannot make out, measured from the
// picture itself: texts on painted grounds, faint controls, content that
// scrolls with no sign of it, and parts left outside the window.
#include "Velmora/Style/tests/ScreenCheck.h"
#include "Velmora/Style/KitCheckBox.h"
#include "Velmora/Style/KitScrollBar.h"
#include "Velmora/Style/KitSwitch.h"
#include "Velmora/Style/TextBlocks.h"
#include "Velmora/Style/Codes.h"
#include "Velmora/Style/Buttons.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::app;
using velmora::app::gallery::Finding;

namespace {

// Paper at the top turning to black at the bottom: a ground no palette
// colour describes.
class ShadedGround : public QWidget {
protected:
    // Paints the whole widget in one fill, since the gradient runs straight down from y = 0 to the
    // current height and so follows any resize.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QLinearGradient shade(0, 0, 0, height());
        shade.setColorAt(0, Palette::colourFor(this, PaletteMember::paper));
        // Black is reached at 0.4 of the height. In a ground 300 high that is y = 120, so a text
        // at y 240 lies wholly on black, while one ending at y = 26 is about a fifth of the way
        // from paper to black at its lowest.
        shade.setColorAt(0.4, Qt::black);
        shade.setColorAt(1, Qt::black);
        painter.fillRect(rect(), shade);
    }
};

// A window of paper 400 × 300 in the given appearance.
std::unique_ptr<QWidget> window(Appearance appearance, QWidget* ground = nullptr)
{
    // The caller owns the window. A ground passed in is handed over to it through the Qt parent,
    // so it is freed with the window and must not be deleted by the case that made it.
    auto root = std::make_unique<QWidget>();
    root->setObjectName(QStringLiteral("window"));
    root->setAutoFillBackground(true);
    Palette::force(root.get(), appearance);
    root->resize(400, 300);
    // With no ground, the window shows its own filled background. With one, the ground covers it
    // edge to edge. The geometry is set once, not by a layout, so it fits only as long as the
    // window keeps its 400 × 300.
    if (ground != nullptr) {
        ground->setParent(root.get());
        ground->setGeometry(root->rect());
    }
    return root;
}

// A button that draws its word and, while it has the keyboard, a ring in
// the given colour, or nothing more when none is given.
class MarkedButton : public QAbstractButton {
public:
    explicit MarkedButton(std::optional<PaletteMember> ring, Qt::Alignment words = Qt::AlignCenter)
        : m_ring(ring), m_words(words)
    {
        // Reached with Tab but not by a click, so the button can take the keyboard and be judged
        // on how it looks then.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(Palette::colourFor(this, PaletteMember::ink));
        painter.drawText(rect(), static_cast<int>(m_words), QStringLiteral("Send"));
        // Without a ring colour the button paints the same with and without the keyboard, which is
        // the state the "unmarked" case needs.
        if (hasFocus() && m_ring) {
            painter.setPen(QPen(Palette::colourFor(this, *m_ring), 2));
            // A pen 2 wide is centred on its path, so the inset of 1 keeps the whole stroke inside
            // the widget. On a 120 × 44 button the path starts at (1, 1) and the stroke covers x 0
            // to 2; without the inset its outer half would be clipped away.
            painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }

private:
    std::optional<PaletteMember> m_ring;
    Qt::Alignment m_words;
};

// A button whose word is a kit text starting at its very edge, as in the
// kit's buttons, so that the look check sees the word.
class EdgeWordButton : public QAbstractButton {
public:
    EdgeWordButton()
    {
        setFocusPolicy(Qt::TabFocus);
        auto* word = new Note(QStringLiteral("Unlock with confirmation"), PaletteMember::ink, this);
        // The word starts at x = 0, where the focus ring's left stroke also runs, so the two meet.
        // No layout manages the word, so it needs its size set by hand from its hint.
        word->move(0, 10);
        word->resize(word->sizeHint());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // At rest the button paints nothing itself; the word is a child widget that paints on its
        // own, after its parent and therefore over the ring.
        if (!hasFocus()) return;
        QPainter painter(this);
        painter.setPen(QPen(Palette::colourFor(this, PaletteMember::ink), 2));
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

// Hands the widget over to the parent, which then owns it, and puts it at a rectangle in the
// parent's coordinates. It returns the same widget so that a case can name it in the same
// statement.
QWidget* placed(QWidget* widget, QWidget* parent, const QRect& where)
{
    widget->setParent(parent);
    widget->setGeometry(where);
    return widget;
}

// Turns each finding into its kind, a space and the widget's name, such as "contrast overShade".
// Order and repeats are kept, so the expected lists must match in both.
std::vector<std::string> kindsOf(const std::vector<Finding>& findings)
{
    std::vector<std::string> kinds;
    for (const Finding& f : findings) kinds.push_back((f.kind + QLatin1Char(' ') + f.widget).toStdString());
    return kinds;
}

} // namespace

// Each case builds a small window, shows it, and compares what the look check reports with an
// exact list. Cases with an empty list matter as much as the others: they fail on a false alarm.
TEST(ScreenCheckTest, FindsWhatAPersonCannotMakeOut)
{
    struct Case {
        const char* name;
        Appearance appearance;
        // A function rather than a finished window, so that the widgets are built one case at a
        // time inside the loop and freed before the next case starts.
        std::function<std::unique_ptr<QWidget>(Appearance)> make;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"ink on the dark end of a painted shade", Appearance::light,
         [](Appearance a) {
             auto* ground = new ShadedGround;
             auto root = window(a, ground);
             // From y 240 to 270 in a ground 300 high, so the words stand on the part of the shade
             // that is plain black.
             placed(new Note(QStringLiteral("No mark in view yet")), ground, QRect(20, 240, 300, 30))
                 ->setObjectName(QStringLiteral("overShade"));
             return root;
         },
         {"contrast overShade"}},
        {"the same words on its paper end", Appearance::light,
         [](Appearance a) {
             auto* ground = new ShadedGround;
             auto root = window(a, ground);
             placed(new Note(QStringLiteral("No mark in view yet")), ground, QRect(20, 2, 300, 24));
             return root;
         },
         {}},
        {"the toolkit's own unticked box in dark", Appearance::dark,
         [](Appearance a) {
             auto root = window(a);
             placed(new QCheckBox, root.get(), QRect(20, 20, 30, 30))->setObjectName(QStringLiteral("plainBox"));
             return root;
         },
         // Its box is too faint to see; the toolkit's own focus frame,
         // drawn once the keyboard is used, is not.
         {"control plainBox"}},
        {"the kit's boxes, ticked or not, and a switch that is off", Appearance::dark,
         [](Appearance a) {
             auto root = window(a);
             placed(new KitCheckBox, root.get(), QRect(20, 20, 26, 26));
             auto* ticked = new KitCheckBox;
             ticked->setChecked(true);
             placed(ticked, root.get(), QRect(60, 20, 26, 26));
             placed(new KitSwitch(false, PaletteMember::positive), root.get(), QRect(100, 20, 40, 24));
             return root;
         },
         {}},
        {"buttons that show nothing, or only a faint ring, while they have the keyboard", Appearance::dark,
         [](Appearance a) {
             auto root = window(a);
             placed(new MarkedButton(std::nullopt), root.get(), QRect(20, 20, 120, 44))
                 ->setObjectName(QStringLiteral("unmarked"));
             placed(new MarkedButton(PaletteMember::rule), root.get(), QRect(20, 80, 120, 44))
                 ->setObjectName(QStringLiteral("faintRing"));
             // The ring in ink is the counterpart to the two before it: same button, same size,
             // but not expected among the findings. It therefore needs no name.
             placed(new MarkedButton(PaletteMember::ink), root.get(), QRect(20, 140, 120, 44));
             return root;
         },
         {"focus unmarked", "focus faintRing"}},
        {"a ring drawn inside a button whose word starts at its edge", Appearance::light,
         [](Appearance a) {
             auto root = window(a);
             placed(new EdgeWordButton, root.get(), QRect(20, 20, 300, 44))->setObjectName(QStringLiteral("ringOnWord"));
             return root;
         },
         {"focus ringOnWord"}},
        {"readouts of one column, one widened on its own after it was laid out", Appearance::light,
         [](Appearance a) {
             auto root = window(a);
             auto* column = new QWidget;
             auto* stack = new QVBoxLayout(column);
             stack->addWidget(new Readout(QStringLiteral("Id"), QStringLiteral("a1b2 c3d4")));
             auto* widened = new Readout(QStringLiteral("Directory"), QStringLiteral("example.org"));
             widened->setObjectName(QStringLiteral("widened"));
             stack->addWidget(widened);
             placed(column, root.get(), QRect(20, 20, 360, 80));
             // Showing the column comes before the widening. Were the second label widened first,
             // this would no longer be a column that changed after it was laid out.
             column->show();
             // Only this one label gets the minimum width of 140; the readout above it is left
             // alone, so the finding is expected for "widened" and not for its neighbour.
             widened->labelText()->setMinimumTextWidth(140);
             return root;
         },
         {"column widened"}},
        {"readouts with short and long labels, some in a line with a chip", Appearance::light,
         [](Appearance a) {
             auto root = window(a);
             auto* column = new QWidget;
             auto* stack = new QVBoxLayout(column);
             auto* line = new QWidget;
             auto* across = new QHBoxLayout(line);
             // The line is a layout inside a layout. Its default margins would push the first
             // readout in from the left edge that the readouts below it share, and the case would
             // then test something else.
             across->setContentsMargins(0, 0, 0, 0);
             across->addWidget(new Readout(QStringLiteral("Asked by"), QStringLiteral("a1b2 c3d4")));
             across->addWidget(new StateChip(QStringLiteral("signed"), StateChip::Tone::yes));
             stack->addWidget(line);
             stack->addWidget(new Readout(QStringLiteral("Checked by"), QStringLiteral("e5f6 0718")));
             stack->addWidget(new Readout(QStringLiteral("Document code"), QStringLiteral("9aec 2ec9 588b bb27")));
             stack->addWidget(new Readout(QStringLiteral("pages"), QStringLiteral("2")));
             placed(column, root.get(), QRect(20, 20, 360, 160));
             return root;
         },
         {}},
        {"the kit's buttons and codes", Appearance::light,
         [](Appearance a) {
             auto root = window(a);
             placed(new TinyButton(QStringLiteral("Close"), PaletteMember::inkSoft, std::nullopt, {}), root.get(),
                    QRect(20, 10, 80, 44));
             placed(new ChoiceButton(QStringLiteral("Other"), false, PaletteMember::positive, {}), root.get(),
                    QRect(120, 10, 80, 44));
             placed(new GoButton(QStringLiteral("Send"), PaletteMember::positive, true, {}), root.get(),
                    QRect(20, 70, 360, 48));
             placed(new LocatorText(QStringLiteral("0123456789abcdef"), 16, PaletteMember::ink, QStringLiteral("Copy")),
                    root.get(), QRect(20, 140, 360, 44));
             return root;
         },
         // "COPY" is quiet at rest by design; the gallery lists it as known.
         {"contrast copyWord"}},
        {"buttons drawn as words: bare, with a rule above them, and the kit's own", Appearance::dark,
         [](Appearance a) {
             auto root = window(a);
             // Makes a button with an empty column inside and returns both: the column to be
             // filled, the button to be placed. The layout belongs to the button, and the button
             // has no owner until it is placed. The spacing of 12 shows only where a column holds
             // more than one item.
             const auto wordsButton = [](const char* name) {
                 auto* button = new KitButton({});
                 button->setObjectName(QString::fromLatin1(name));
                 auto* stack = new QVBoxLayout(button);
                 stack->setContentsMargins(0, 0, 0, 0);
                 stack->setSpacing(12);
                 return std::pair{button, stack};
             };
             auto [bare, bareStack] = wordsButton("bareWords");
             bareStack->addWidget(new KitText(QStringLiteral("Remove this question"), TypeScale::tinyButton,
                                              PaletteMember::inkSoft));
             placed(bare, root.get(), QRect(20, 10, 300, 44));
             auto [above, aboveStack] = wordsButton("ruledAbove");
             // The rule stands above the words, and the button is still expected to be reported: a
             // line there does not count as marking the words as an action.
             aboveStack->addWidget(new Hairline(PaletteMember::rule));
             aboveStack->addWidget(new KitText(QStringLiteral("Share the record"), TypeScale::tinyButton,
                                               PaletteMember::ink));
             placed(above, root.get(), QRect(20, 70, 300, 60));
             auto [kit, kitStack] = wordsButton("kitWords");
             // Aligned left, the words keep their own width instead of being stretched across the
             // 300 of the button.
             kitStack->addWidget(new ActionWords(QStringLiteral("Share the record"), TypeScale::tinyButton,
                                                 PaletteMember::ink),
                                 0, Qt::AlignLeft);
             placed(kit, root.get(), QRect(20, 150, 300, 44));
             // A second button of the kit, in the quieter ink, which must also pass without a
             // finding.
             placed(new TinyButton(QStringLiteral("Remove"), PaletteMember::inkQuiet, std::nullopt, {}), root.get(),
                    QRect(20, 210, 80, 44));
             return root;
         },
         {"action bareWords", "action ruledAbove"}},
        {"a field line drawn as a faint rule", Appearance::light,
         [](Appearance a) {
             auto root = window(a);
             auto* line = new Underline(false, nullptr);
             // The tint is what sets this line apart from the idle one in the next case, which has
             // the same place, length and appearance and is expected to pass.
             line->rule()->setTint(Tint(PaletteMember::rule));
             placed(line, root.get(), QRect(20, 20, 300, 1));
             return root;
         },
         {"control underlineRule"}},
        {"the kit's field lines, idle and active", Appearance::light,
         [](Appearance a) {
             auto root = window(a);
             placed(new Underline(false, nullptr), root.get(), QRect(20, 20, 300, 1));
             placed(new Underline(true, nullptr), root.get(), QRect(20, 40, 300, 1));
             return root;
         },
         {}},
        {"content cut off with no sign that it scrolls", Appearance::light,
         [](Appearance a) {
             auto root = window(a);
             auto* area = new QScrollArea;
             area->setObjectName(QStringLiteral("longArea"));
             area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
             auto* page = new QWidget;
             // The page is 900 high in an area of 300, so about 600 of it is out of sight. Its
             // width of 360 stays under the area's 400, so nothing needs scrolling sideways.
             page->setFixedSize(360, 900);
             area->setWidget(page);
             placed(area, root.get(), QRect(0, 0, 400, 300));
             return root;
         },
         // Nor does it show that it has the keyboard when Tab gives it.
         {"focus longArea", "scroll longArea"}},
        {"the same content with the kit's scroll bar", Appearance::dark,
         [](Appearance a) {
             auto root = window(a);
             auto* area = new QScrollArea;
             // The expected list is empty for this area, so it must pass on the keyboard as well
             // as on scrolling, the two points on which the plain area is reported.
             showScrolling(area);
             auto* page = new QWidget;
             page->setFixedSize(360, 900);
             area->setWidget(page);
             placed(area, root.get(), QRect(0, 0, 400, 300));
             return root;
         },
         {}},
        {"words pushed below the window", Appearance::dark,
         [](Appearance a) {
             auto root = window(a);
             // The text runs from y 290 to 320 in a window 300 high: its top 10 are inside and 20
             // are cut off. Being partly outside is enough to be reported.
             placed(new Note(QStringLiteral("Says it is Ana.")), root.get(), QRect(20, 290, 300, 30))
                 ->setObjectName(QStringLiteral("pushedOut"));
             return root;
         },
         {"outside pushedOut"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto root = c.make(c.appearance);
        // The order matters: the window is shown, then settled, and only then measured, because
        // the check reads the picture as it stands. The window stays alive until the end of this
        // round, after the findings are compared.
        root->show();
        gallery::settleAsShown(*root);
        const auto findings = gallery::lookFindings(*root);
        std::string details;
        for (const Finding& f : findings) details += f.kind.toStdString() + ": " + f.detail.toStdString() + "\n";
        // An expectation, not an assertion, so one failing case does not hide those after it. The
        // details are printed only on a mismatch.
        EXPECT_EQ(kindsOf(findings), c.expected) << details;
    }
}

// The calls build on each other through the folder: each grab is compared with what earlier calls
// filed there, so changing their order changes the expected answers.
TEST(ScreenCheckTest, TwoStatesThatLookTheSameAreNamed)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QImage onboarding(40, 30, QImage::Format_RGB32);
    onboarding.fill(Qt::white);
    QImage checking = onboarding;
    QImage ready = onboarding;
    // The changed pixel is the last one of the 40 × 30 picture, so a comparison that left out the
    // final row or column would miss it. The copies share their data until written to, so the
    // other two pictures stay white.
    ready.setPixel(39, 29, qRgb(0, 0, 0)); // one pixel tells two states apart

    EXPECT_EQ(gallery::sameAsOtherStates(folder.path(), "home-onboarding-light", onboarding), QStringList());
    // The other appearance of one state may look the same.
    EXPECT_EQ(gallery::sameAsOtherStates(folder.path(), "home-onboarding-dark", onboarding), QStringList());
    EXPECT_EQ(gallery::sameAsOtherStates(folder.path(), "home-ready-light", ready), QStringList());
    // Both appearances of the other state are named, dark before light although light was filed
    // first, so the expected order is not the order of filing.
    EXPECT_EQ(gallery::sameAsOtherStates(folder.path(), "home-checking-light", checking),
              QStringList({"home-onboarding-dark", "home-onboarding-light"}));
    // Grabbed again once its state has come, it differs, and its old digest
    // no longer stands for it.
    checking.setPixel(0, 0, qRgb(0, 0, 0));
    EXPECT_EQ(gallery::sameAsOtherStates(folder.path(), "home-checking-light", checking), QStringList());
    // This picture equals the one first filed for "home-checking-light". That name is missing from
    // the expected list, which shows that the second grab replaced its earlier digest.
    EXPECT_EQ(gallery::sameAsOtherStates(folder.path(), "home-welcome-light", onboarding),
              QStringList({"home-onboarding-dark", "home-onboarding-light"}));
}

// Another test grabbing the same state side by side is caught half way
// through filing its digest: the digest stands under a passing name until
// it is whole. That is no other state, and the grab is not blamed for it.
TEST(ScreenCheckTest, ADigestStillBeingFiledIsNoOtherState)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QImage headings(40, 30, QImage::Format_RGB32);
    headings.fill(Qt::white);
    EXPECT_EQ(gallery::sameAsOtherStates(folder.path(), "headings-light", headings), QStringList());
    const QString digests = folder.path() + QStringLiteral("/.digests");
    QStringList filed = QDir(digests).entryList(QDir::Files);
    // An assertion, because the next steps take the first entry of this list and need it to be the
    // digest just filed.
    ASSERT_EQ(filed.size(), 1);
    // The same state being filed again by another test, caught before its
    // digest took its own name.
    ASSERT_TRUE(QFile::copy(digests + QLatin1Char('/') + filed.front(),
                            digests + QLatin1Char('/') + filed.front() + QStringLiteral(".xjSCcw")));
    // The copy holds the same digest as this picture under a longer name, so reading that name as
    // a state would give a match here.
    EXPECT_EQ(gallery::sameAsOtherStates(folder.path(), "headings-light", headings), QStringList());
    // The other appearance is tried too: neither the filed digest of "headings-light" nor the copy
    // beside it may be reported for it.
    EXPECT_EQ(gallery::sameAsOtherStates(folder.path(), "headings-dark", headings), QStringList());
}

} } // namespace
