/*
 * Fills the main window once, in its constructor, from top to bottom: the example mark, its
 * number, its scan card and the start-up checks. Each piece is wrapped by spaced and handed to the
 * Screen, which is the central widget and so has to exist first. An example or a card that cannot
 * be made is replaced by a sentence, and the checks are still added after it.
 */
#include "Velmora/Shell/HomeWindow.h"

#include "Velmora/Artefacts/ScanCard.h"
#include "Velmora/Artefacts/SpineTrace.h"
#include "Velmora/Artefacts/VelmoraMark.h"
#include "Velmora/Shell/NotificationsHealth.h"
#include "Velmora/Style/Codes.h"
#include "Velmora/Style/Screen.h"
#include "Velmora/Style/TextBlocks.h"
#include "Velmora/Style/Typeface.h"
#include "Velmora/Style/Wordmark.h"

#include <QVBoxLayout>

namespace velmora::app {

namespace {
// The gap below comes from the bottom margin of a wrapping box. Adding the widget to the box's
// layout makes it a child of the box, so it is deleted with the box.
QWidget* spaced(QWidget* widget, int below)
{
    auto* box = new QWidget();
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, below);
    layout->addWidget(widget);
    return box;
}
} // namespace

HomeWindow::HomeWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("homeWindow"));
    setWindowTitle(QStringLiteral("Velmora"));
    resize(defaultWidth, defaultHeight);
    // Close to the default width but not the default height: from 980 by 820 the window can lose
    // 10 in width and 220 in height.
    setMinimumSize(970, 600);

    const std::optional<VelmoraMark::Mark>& example = VelmoraMark::demonstration();
    m_screen = new Screen(QStringLiteral("Velmora"), SpineKind::mark, false,
                          QStringLiteral("This computer has no mark yet. Below is an example of one."),
                          HowSection::mark, nullptr, this);
    setCentralWidget(m_screen);

    if (example) {
        MarkGeometry::publish(this, NoticeTrace{example->path, example->width});
        auto* lockup = new Lockup(NoticeTrace{example->path, example->width}, 40, QStringLiteral("Example"));
        m_screen->addContent(spaced(lockup, 24));
        auto* locator = new LocatorText(example->locator, 22, PaletteMember::ink,
                                        QStringLiteral("Copy the example mark number"));
        locator->setObjectName(QStringLiteral("exampleLocator"));
        m_screen->addContent(spaced(locator, 24));
        // A failure while making the card is caught here so that it does not leave the
        // constructor. The mark and its number are already on the screen by then and stay there.
        // With no key, neither a card nor a sentence is added.
        try {
            const std::optional<Bytes> key = VelmoraMark::demonstrationKey();
            if (key) {
                auto* card = new ScanCardView(ScanCard::make(*key), PaletteMember::markInk, PaletteMember::paper);
                card->setObjectName(QStringLiteral("exampleCard"));
                card->setMaximumWidth(520);
                m_screen->addContent(spaced(card, 24));
            }
        } catch (const ScanCard::Failure& failure) {
            m_screen->addContent(spaced(new Said(QString::fromStdString(failure.sentence())), 24));
        }
    } else {
        m_screen->addContent(spaced(new Said(QStringLiteral("The example mark could not be drawn.")), 24));
    }

    // Built outside the branch above, so the checks show with or without an example.
    auto* checks = new QWidget();
    auto* list = new QVBoxLayout(checks);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(6);
    list->addWidget(new Readout(QStringLiteral("Fonts"), Typeface::missingBrandFontsMessage()));
    list->addWidget(new Readout(QStringLiteral("Custody"), appAttestAvailabilityMessage()));
    m_screen->addContent(new Row(QStringLiteral("Start-up checks"), QString(), TypeScale::note, nullptr, checks));
}

} // namespace velmora::app
