/*
 * Draws one of two stages inside a Screen that is built once: with no file chosen, the advice and
 * the file button; with one chosen, the field for the words and the notice that recovering comes
 * later. Whether m_chosen is set is all that picks the stage. The panel's answer sets it, and
 * redraw() then builds the content again from scratch. The path is only held and the typed words
 * stay in their field; neither is read here.
 */
#include "Velmora/Devices/RecoverView.h"

#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Devices/FilePanels.h"
#include "Velmora/Devices/WordsField.h"
#include "Velmora/Style/Screen.h"
#include "Velmora/Style/TextBlocks.h"
#include "VelmoraVault/Directory/DirectoryBase.h"

#include <QPointer>
#include <QVBoxLayout>

namespace velmora::app {

namespace {

using DeviceWords::Tone;

constexpr qreal kLedeSize = 26;

const std::string kService(DirectoryAddress::serviceName);
// Shown in both stages: as an amber line under Details before a file is chosen, then as the
// sentence of the lede above the words field.
const std::string kOwnKitOnly = "Use a recovery kit only if you made it yourself and saw its seven words when it was "
                                "made. A kit someone else gave you belongs to them.";

} // namespace

RecoverView::RecoverView(FilePanels& panels, QWidget* parent) : QWidget(parent), m_panels(&panels)
{
    setObjectName(QStringLiteral("recoverView"));
    // Close only emits closeRequested(); taking the view away is left to the receiver.
    auto* closeButton = new TinyButton(QStringLiteral("Close"), PaletteMember::inkQuiet, std::nullopt,
                                       [this] { emit closeRequested(); });
    closeButton->setObjectName(QStringLiteral("closeButton"));
    m_screen = new Screen(QStringLiteral("Recover my mark"), SpineKind::carrier, false, std::nullopt,
                          HowSection::devices, closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_screen);
    redraw();
}

void RecoverView::choose()
{
    // The answer comes through a callback, by which time the view may be gone, so the callback
    // holds a QPointer and tests it before anything else. An empty answer leaves the stage as it
    // was.
    m_panels->open(this, [view = QPointer<RecoverView>(this)](std::optional<QString> file) {
        if (!view || !file) return;
        view->m_chosen = *file;
        view->redraw();
    });
}

void RecoverView::redraw()
{
    if (m_content) {
        // The old content goes through deleteLater() because a redraw can start from a button
        // inside it, which must survive its own click. Hiding it first keeps the two contents from
        // showing together until then.
        m_content->hide();
        m_content->deleteLater();
    }
    // The old field goes with the old content, so field() must stop returning it. Only the second
    // stage sets it again.
    m_field = nullptr;
    m_content = new QWidget();
    auto* stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(20);
    if (!m_chosen) {
        stack->addWidget(new Lede(QStringLiteral("Choose your recovery kit."),
                                  QStringLiteral("The file you saved when you made it."), Tone::ink, kLedeSize));
        auto* details = new Details(
            QStringLiteral("Details"),
            new ToneLines({{kOwnKitOnly, Tone::amber},
                           {"The words are only ever typed into the Velmora app, on a phone, under Recover my mark. "
                            "No web page and no person ever needs them, and "
                                + kService + " has no page that reads a kit.",
                            Tone::ink}}));
        details->setObjectName(QStringLiteral("details"));
        stack->addWidget(details);
        // The local variable hides the member function of the same name, hence this->choose() in
        // the action.
        auto* choose = new GoButton(QStringLiteral("Choose the file"), PaletteMember::positive, true,
                                    [this] { this->choose(); });
        choose->setObjectName(QStringLiteral("chooseButton"));
        stack->addWidget(choose);
        auto* noKit = new Details(
            QStringLiteral("No kit"),
            new ToneLines({{"Without a recovery kit or another device, this mark cannot come back. You can make a new "
                            "mark. It will have a different code, and printed cards will still point at the old one. "
                                + kService
                                + " can still tell the two marks came from this iPhone if you use notifications or "
                                  "Wallet on both. Reading your passport again brings back what came from the chip.",
                            Tone::quiet}}));
        noKit->setObjectName(QStringLiteral("noKit"));
        stack->addWidget(noKit);
    } else {
        stack->addWidget(new Lede(QStringLiteral("Type its seven words."), QString::fromStdString(kOwnKitOnly),
                                  Tone::amber, kLedeSize));
        m_field = new WordsField();
        m_field->setObjectName(QStringLiteral("typedWords"));
        stack->addWidget(new Underline(true, m_field));
        auto* later = new Why(QStringLiteral("Recovering with a kit turns on in a later version of Velmora. Keep the "
                                             "file and the words."),
                              PaletteMember::caution);
        later->setObjectName(QStringLiteral("later"));
        stack->addWidget(later);
    }
    m_screen->addContent(m_content);
}

} // namespace velmora::app
