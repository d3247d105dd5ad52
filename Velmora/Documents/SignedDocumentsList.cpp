/*
 * Builds the list of signed documents from the vault's items and swaps it with one document's
 * detail in a stacked layout. The screen stays for the life of the widget, while its body is
 * thrown away and built again when the vault signals a change, when the detail reports one, and
 * after the detail closes. A row carries only its index, and a tap reads the items again to turn
 * that index into a document. At most one detail is open, and m_detail is both the guard against a
 * second and the pointer that closing clears.
 */
#include "Velmora/Documents/SignedDocumentsList.h"

#include "Velmora/Documents/DocumentControls.h"
#include "Velmora/Documents/DocumentControls.h"
#include "Velmora/Documents/DocumentVault.h"
#include "Velmora/Documents/SignedDocumentDetail.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/Screen.h"
#include "Velmora/Style/TextBlocks.h"
#include "Velmora/Style/Typeface.h"
#include "VelmoraVault/Documents/DocumentAnswering.h"
#include "VelmoraVault/Documents/PublishedStore.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Support/TimeText.h"

#include <QStackedLayout>
#include <QVBoxLayout>

namespace velmora::app {

// The vault and the panels are kept as plain pointers, so both must outlive this widget. The base
// address and the callback are moved in and belong to it.
SignedDocumentsList::SignedDocumentsList(DocumentVault& vault, Url base, FilePanels& panels,
                                         std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), m_vault(&vault), m_base(std::move(base)), m_panels(&panels), m_dismiss(std::move(dismiss))
{
    setObjectName(QStringLiteral("signedDocumentsList"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    auto* close = new TinyButton(QStringLiteral("Close"), PaletteMember::inkSoft, std::nullopt,
                                 [this] { if (m_dismiss) m_dismiss(); });
    close->setObjectName(QStringLiteral("closeButton"));
    m_screen = new Screen(QStringLiteral("Documents you signed"), SpineKind::mark, false,
                          QStringLiteral("Saved on this phone. Tap one for its page."), std::nullopt, close);
    m_stack->addWidget(m_screen);
    // The list follows the details: an item saved or removed elsewhere
    // shows at once.
    connect(m_vault, &DocumentVault::changed, this, &SignedDocumentsList::rebuild);
    // The signal tells only of later changes, so the first body has to be built by hand.
    rebuild();
}

// Replaces the whole body with the unlock prompt, the empty note or the rows. It leaves m_stack
// alone, so an open detail stays in front while the list behind it is renewed.
void SignedDocumentsList::rebuild()
{
    if (m_body) {
        discard(m_body);
    }
    m_body = new QWidget;
    auto* stack = new QVBoxLayout(m_body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    if (!m_vault->unlocked()) {
        stack->addWidget(named(new Heading(QStringLiteral("Locked."), 26, PaletteMember::ink), "lockedHeading"));
        stack->addSpacing(20);
        auto* unlock = new GoButton(QStringLiteral("Unlock with confirmation"), PaletteMember::accent, true, [this] {
            // An unlock that fails or is declined leaves the list locked
            // without a word of its own.
            m_vault->unlock(IdentityKey::authContext("Open documents you signed", 120));
        });
        stack->addWidget(named(unlock, "unlockButton"));
    } else {
        // The items are read only on this side of the unlocked() test.
        const std::vector<SignedDocument> documents = signedDocuments(m_vault->items());
        if (documents.empty()) {
            stack->addWidget(
                named(new Heading(QStringLiteral("Nothing signed yet."), 26, PaletteMember::ink), "emptyHeading"));
            stack->addSpacing(14);
            stack->addWidget(named(new Note(QStringLiteral("Share a PDF to Velmora, or choose Sign a document on your "
                                                           "home screen."),
                                            PaletteMember::inkSoft),
                                   "emptyNote"));
        } else {
            // One store object, made anew for each build, answers for all the rows.
            const PublishedStore published;
            TypeSpec what;
            what.family = Family::serif;
            what.size = 20;
            what.style = TextStyle::title3;
            what.weight = Weight::light;
            TypeSpec arrowSpec;
            arrowSpec.family = Family::mono;
            arrowSpec.size = 12;
            for (std::size_t i = 0; i < documents.size(); ++i) {
                const SignedDocument& d = documents[i];
                const QString why = displayText(pacificTimeText(d.signed_at)) + QStringLiteral(". ") +
                                    (published.isPublished(d) ? QStringLiteral("Anyone holding the page can check it.")
                                                              : QStringLiteral("You answer each check."));
                // The button keeps the index and not a reference, because `documents` ends with
                // this function and the tap comes later.
                auto* button = new KitButton([this, i] { openDetail(i); });
                // Rows are rebuilt, and the store read again, after each change.
                button->setObjectName(QStringLiteral("row-") + displayText(d.statement_b64url.substr(0, 12)) +
                                      QStringLiteral("-") + QString::number(m_tick));
                button->setAccessibleName(displayText(d.title));
                auto* arrow = new KitText(QStringLiteral("→"), arrowSpec, PaletteMember::inkSoft);
                arrow->setAccessibleName(QString());
                auto* row = new Row(displayText(d.title), why, what, arrow);
                // The row covers the button, so mouse events are let through it and a press on its
                // text or arrow counts as a press on the button.
                row->setAttribute(Qt::WA_TransparentForMouseEvents);
                auto* rowLayout = new QVBoxLayout(button);
                rowLayout->setContentsMargins(0, 0, 0, 0);
                rowLayout->addWidget(row);
                stack->addWidget(button);
            }
            stack->addWidget(new Hairline(PaletteMember::rule));
        }
    }
    m_screen->addContent(m_body);
}

// The index was taken when the rows were built, so it is checked against a fresh reading: with
// three documents left, index 3 does nothing. A tap while a detail is open does nothing either.
void SignedDocumentsList::openDetail(std::size_t row)
{
    const std::vector<SignedDocument> documents = signedDocuments(m_vault->items());
    if (row >= documents.size() || m_detail) return;
    m_detail = new SignedDocumentDetail(
        documents[row], *m_vault, m_base, *m_panels,
        [this] {
            // The tick is part of a row's object name, so it has to go up before the rebuild: a
            // row named row-abcdefghijkl-0 comes back as row-abcdefghijkl-1.
            ++m_tick;
            rebuild();
        },
        [this] { closeDetail(); });
    m_stack->addWidget(m_detail);
    m_stack->setCurrentWidget(m_detail);
}

// Brings the list back to the front before the detail leaves the stack, then clears the pointer so
// that another row can open. A second call finds no detail and returns.
void SignedDocumentsList::closeDetail()
{
    if (!m_detail) return;
    m_stack->setCurrentWidget(m_screen);
    m_stack->removeWidget(m_detail);
    discard(m_detail);
    m_detail = nullptr;
    rebuild();
}

} // namespace velmora::app
