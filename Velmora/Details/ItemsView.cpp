/*
 * Shows the saved details as a list, one item's fields in an editable sheet, and a sheet for
 * adding a new item. The list draws itself from the shared ItemsModel and is built again whenever
 * the model signals a change; pressing a row or finishing the add sheet opens the detail sheet.
 * Both sheets edit private copies or drafts and go back to the model on an explicit press, so a
 * rebuild must find every typed value already written to a member. Bodies are replaced whole,
 * which is why presses that lead to a rebuild queue it instead of running it at once.
 */
#include "Velmora/Details/ItemsView.h"

#include "Velmora/Details/DetailsLayout.h"
#include "Velmora/Details/DetailsWords.h"
#include "Velmora/Details/ItemsModel.h"
#include "Velmora/Style/Baseline.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/InkField.h"
#include "Velmora/Style/Screen.h"
#include "Velmora/Style/TextBlocks.h"
#include "Velmora/Style/TierWord.h"
#include "Velmora/Style/Typeface.h"
#include "VelmoraVault/Asks/ClaimWords.h"
#include "VelmoraVault/Identity/IdentityKey.h"

#include <QBoxLayout>
#include <QDialog>
#include <QPointer>
#include <QResizeEvent>

namespace velmora::app {

using namespace detailsLayout;

namespace {

const TypeSpec kRowTitle{Family::serif, 20, TextStyle::title3, Weight::light};
const TypeSpec kDetailTitle{Family::serif, 34, TextStyle::largeTitle, Weight::light};
const TypeSpec kKindName{Family::serif, 19, TextStyle::title3, Weight::light};
const TypeSpec kTally{Family::mono, 11, TextStyle::caption, Weight::regular, 1.4, false};
const TypeSpec kFieldLabel{Family::mono, 11, TextStyle::caption, Weight::regular, 1.6, true};
const TypeSpec kFieldValue{Family::mono, 16, TextStyle::body, Weight::regular};
const TypeSpec kNewName{Family::mono, 14, TextStyle::body, Weight::regular};
const TypeSpec kAddTitle{Family::mono, 15, TextStyle::body, Weight::regular};
const TypeSpec kArrow{Family::mono, 14, TextStyle::body, Weight::regular};

// Builds the one-line inputs shared by both sheets. The text is set before the caller connects to
// textEdited, a signal Qt sends for typing and not for setText, so filling an input is never taken
// for an edit. The input hints ask on-screen keyboards to leave names and numbers as they are
// typed.
InkField* field_(const QString& text, const QString& placeholder, const TypeSpec& face, const char* name)
{
    auto* edit = named(new InkField, name);
    edit->setText(text);
    edit->setPlaceholderText(placeholder);
    edit->setFont(Typeface::font(face));
    edit->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    return edit;
}

} // namespace

// --- TierTally ------------------------------------------------------------

TierTally::TierTally(const std::vector<Field>& fields, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tierTally"));
    const std::vector<DetailsWords::TallyEntry> entries = DetailsWords::tally(fields);
    // With no tally entries a single chip stands in, so m_entries holds at least one widget. The
    // measuring methods rely on that: they compute size() - 1 on an unsigned count, which would
    // wrap round at zero.
    if (entries.empty()) {
        auto* empty = new StateChip(QStringLiteral("empty"), StateChip::Tone::quiet, this);
        empty->setObjectName(QStringLiteral("tallyEmpty"));
        empty->setNoWrap(true);
        m_entries.push_back(empty);
    }
    // The entries are children of this widget but sit in no layout; place() positions them by
    // hand. They must stay unwrapped, because the measuring below takes each size hint as one
    // whole line of text.
    for (const DetailsWords::TallyEntry& entry : entries) {
        auto* text = new KitText(entry.text, kTally, entry.colour, this);
        text->setObjectName(QStringLiteral("tallyEntry"));
        text->setNoWrap(true);
        m_entries.push_back(text);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Adds the entries' widths and a gap of 12 between neighbours. Three entries 40, 50 and 60 wide
// need 150 + 24 = 174, so a width of 174 still fits and 173 does not. Both heightForWidth and
// place ask this one test, which keeps the height reported in step with the arrangement drawn.
bool TierTally::fitsOneLine(int width) const
{
    int total = 0;
    for (const KitText* entry : m_entries) total += entry->sizeHint().width();
    total += 12 * static_cast<int>(m_entries.size() - 1);
    return total <= width;
}

// The preferred size is the one-line form: all widths with their gaps, and the height of the
// tallest entry. The gap of 12 has to match the one in fitsOneLine and place.
QSize TierTally::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (const KitText* entry : m_entries) {
        width += entry->sizeHint().width();
        height = std::max(height, entry->sizeHint().height());
    }
    return {width + 12 * static_cast<int>(m_entries.size() - 1), height};
}

QSize TierTally::minimumSizeHint() const { return {0, heightForWidth(0)}; }

// One line costs the tallest entry; otherwise the entries stack with a gap of 4. Three entries
// each 14 high give 42 + 8 = 50 when stacked.
int TierTally::heightForWidth(int width) const
{
    if (fitsOneLine(width)) return sizeHint().height();
    int height = 0;
    for (const KitText* entry : m_entries) height += entry->sizeHint().height();
    return height + 4 * static_cast<int>(m_entries.size() - 1);
}

// No layout manages the entries, so each change of size has to place them again; a change of width
// can switch between the line and the stack.
void TierTally::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void TierTally::place()
{
    const bool line = fitsOneLine(width());
    const int lineHeight = sizeHint().height();
    int x = 0;
    int y = 0;
    for (KitText* entry : m_entries) {
        const QSize size = entry->sizeHint();
        if (line) {
            // Centred on the line.
            entry->setGeometry(x, (lineHeight - size.height()) / 2, size.width(), size.height());
            x += size.width() + 12;
        } else {
            entry->setGeometry(0, y, size.width(), size.height());
            y += size.height() + 4;
        }
    }
}

// --- ItemsView ------------------------------------------------------------

ItemsView::ItemsView(ItemsModel& model, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), m_model(model), m_dismiss(std::move(dismiss))
{
    setObjectName(QStringLiteral("items"));
    // The model is shared with every screen that unlocks the details; a
    // failure one of them met is not about anything asked here.
    m_model.forgetFailure();
    // The callbacks hold a guarded pointer, because a press or a sheet's answer may reach them
    // after this view is gone; each one checks it before touching the view.
    QPointer<ItemsView> self(this);
    auto* done = named(new TinyButton(QStringLiteral("Done"), PaletteMember::inkSoft, std::nullopt,
                                      [self] {
                                          if (!self) return;
                                          // Closing with Done locks the details for every screen.
                                          self->m_model.lock();
                                          self->m_dismiss();
                                      }),
                       "itemsDone");
    m_screen = new Screen(QStringLiteral("My details"), SpineKind::mark, m_model.busy(),
                          QStringLiteral("Locked on this phone. Each detail says where it came from."), HowSection::keep,
                          done, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_screen);
    // All five signals take no arguments and so share one type, which lets a single loop connect
    // them. The count of unreadable details has no signal of its own; the model sets it just
    // before the items, so itemsChanged covers it.
    for (auto signal : {&ItemsModel::unlockedChanged, &ItemsModel::itemsChanged, &ItemsModel::errorChanged,
                        &ItemsModel::busyChanged, &ItemsModel::itemsReadChanged})
        connect(&m_model, signal, this, &ItemsView::scheduleRebuild);
    // The screen survives rebuilds, since only its body is replaced, so its working state is
    // updated directly rather than waiting for the queued rebuild.
    connect(&m_model, &ItemsModel::busyChanged, this, [this] { m_screen->setWorking(m_model.busy()); });
    rebuild();
}

void ItemsView::scheduleRebuild()
{
    // Deferred: a press that changes the model must not delete its own
    // button while it is being handled.
    if (m_rebuildPending) return;
    // Folds a burst of changes into one rebuild. A successful unlock may signal items, unlocked,
    // read state, error and busy in a row; the first queues the rebuild and the rest return early.
    // By the time it runs the model has settled, so no half-changed state is drawn. As this view
    // is the context of the queued call, Qt drops the call if the view is destroyed first.
    m_rebuildPending = true;
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void ItemsView::rebuild()
{
    // Cleared before anything is read from the model, so a change arriving from here on queues
    // another rebuild instead of being lost.
    m_rebuildPending = false;
    QVBoxLayout* body = nullptr;
    QWidget* fresh = column(0, &body);
    fresh->setObjectName(QStringLiteral("itemsBody"));
    // Taken once, so every row's chip and subtitle are judged against the same moment. They are
    // not refreshed as time passes, only at the next rebuild.
    const Date now = SystemClock::shared().now();
    QPointer<ItemsView> self(this);
    // The returned future is not needed: the outcome arrives through the model's signals, which
    // rebuild this body.
    const auto unlock = [self] {
        if (!self) return;
        self->m_model.unlock(IdentityKey::authContext("Open my details", 120));
    };
    // Must come before the plain locked case. A failed read also leaves unlocked() false, so
    // testing that first would show "Locked." for details whose store did open. This branch shows
    // the error itself and returns, so the error line at the end of the method is not added a
    // second time.
    if (!m_model.unlocked() && m_model.itemsRead() == ListRead::failed) {
        // The person confirmed and the store opened, but reading it did not
        // go through: the details are not locked, and not known to be empty.
        body->addWidget(named(new Heading(QStringLiteral("Couldn't open your details."), 34, PaletteMember::ink),
                              "itemsHeading"));
        if (m_model.error()) {
            space(body, 18);
            body->addWidget(named(new Said(*m_model.error()), "itemsError"));
        }
        space(body, 30);
        body->addWidget(named(new TinyButton(QStringLiteral("Try again"), PaletteMember::inkSoft,
                                             std::nullopt, [unlock] { unlock(); }),
                              "itemsTryAgain"),
                        0, Qt::AlignLeft);
        replaceBody(m_screen, m_body, fresh);
        return;
    }
    if (!m_model.unlocked()) {
        body->addWidget(named(new Heading(QStringLiteral("Locked."), 34, PaletteMember::ink), "itemsHeading"));
        space(body, 14);
        body->addWidget(named(new Note(QStringLiteral("Everything here is locked inside this phone's key store. "
                                                      "Opening it needs your confirmation."),
                                       PaletteMember::inkSoft),
                              "itemsNote"));
        space(body, 24);
        // The flag follows the model because busyChanged triggers a rebuild: it is false while an
        // unlock runs and true again once that ends.
        body->addWidget(named(new GoButton(QStringLiteral("Unlock with confirmation"), PaletteMember::positive,
                                           !m_model.busy(), unlock),
                              "unlockButton"));
    } else {
        // Signed documents are left out here, so a store holding two of them and nothing else
        // shows "Nothing yet.". Details that could not be read are missing too, but the sentence
        // after the list accounts for them.
        const std::vector<VaultItem> details = m_model.detailItems();
        if (details.empty()) {
            body->addWidget(named(new Heading(QStringLiteral("Nothing yet."), 34, PaletteMember::ink), "itemsHeading"));
            space(body, 14);
            body->addWidget(named(
                new Note(QStringLiteral("Documents, certifications, cards, notes: anything you might be asked about. "
                                        "None of it leaves this phone. When somebody asks a question, this phone "
                                        "answers that question and sends nothing else."),
                         PaletteMember::inkSoft),
                "itemsNote"));
        } else {
            body->addWidget(named(new Heading(QStringLiteral("My details."), 34, PaletteMember::ink), "itemsHeading"));
            space(body, 22);
            for (const VaultItem& item : details) {
                QWidget* trailing = nullptr;
                if (const auto chip = DetailsWords::rowChip(item, now))
                    trailing = named(new StateChip(chip->text, chip->tone), "itemRowChip");
                auto* row = new Row(fromUtf8(item.title), DetailsWords::rowSubtitle(item, now), kRowTitle, trailing,
                                    new TierTally(item.fields));
                // The press keeps its own copy of the item, because the local list ends with this
                // method. What opens is the item as it was when this row was built.
                body->addWidget(named(pressable(row,
                                                [self, item] {
                                                    if (self) self->open(item);
                                                }),
                                      "itemRow"));
            }
            body->addWidget(new Hairline(PaletteMember::rule));
        }
        // A detail that did not open is not dropped without a word.
        if (const auto unreadable = DetailsWords::unreadableSentence(m_model.unreadableDetails())) {
            space(body, 14);
            body->addWidget(named(new Note(*unreadable, PaletteMember::inkSoft), "itemsUnreadable"));
        }
        space(body, 28);
        body->addWidget(named(new GoButton(QStringLiteral("Add something"), PaletteMember::positive, true,
                                           [self] {
                                               if (self) self->startAdding();
                                           }),
                              "addSomething"));
    }
    // Reached both locked and unlocked: a declined confirmation leaves its sentence under the
    // unlock button, and a save or removal that did not go through leaves one under the list.
    if (m_model.error()) {
        space(body, 18);
        body->addWidget(named(new Said(*m_model.error()), "itemsError"));
    }
    replaceBody(m_screen, m_body, fresh);
}

// Shows the content in a sheet and returns at once, without waiting for it to close. The sheet is
// a child of the window, and the layout makes the content a child of the sheet, so both go
// together. It is deleted after closing, so a caller that keeps the pointer needs a guarded one.
// Qt defers that deletion, which lets a button inside the sheet close it and still finish its own
// handler.
QDialog* ItemsView::present(QWidget* content, const char* name)
{
    auto* dialog = new QDialog(window());
    dialog->setObjectName(QLatin1String(name));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* frame = new QVBoxLayout(dialog);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(content);
    dialog->resize(600, 760);
    dialog->show();
    return dialog;
}

void ItemsView::open(const VaultItem& item)
{
    if (m_openedDialog) m_openedDialog->close();
    // The sheet belongs to the window and may outlive this list: its Done
    // closes the sheet itself, never through this view.
    auto shown = std::make_shared<QPointer<QDialog>>();
    // The detail view needs its closing callback before the dialog exists, so the callback shares
    // a slot that is empty now and filled once present() has returned. The slot is a guarded
    // pointer and empties itself when the dialog is deleted.
    auto* view = new ItemDetailView(m_model, item, [shown] {
        if (*shown) (*shown)->close();
    });
    m_openedDialog = present(view, "itemDetailSheet");
    *shown = m_openedDialog;
}

void ItemsView::startAdding()
{
    // One add sheet at a time: a second press while it shows does nothing, so a half-typed title
    // is not thrown away.
    if (m_addingDialog) return;
    QPointer<ItemsView> self(this);
    // The first callback runs after the model has been asked to save the new item, so if the list
    // is gone by then, only the opening of the detail is skipped.
    auto* view = new AddItemView(
        m_model,
        [self](const VaultItem& item) {
            if (!self) return;
            // The add sheet gives way to the new item's detail.
            if (self->m_addingDialog) self->m_addingDialog->close();
            self->open(item);
        },
        [self] {
            if (self && self->m_addingDialog) self->m_addingDialog->close();
        });
    m_addingDialog = present(view, "addItemSheet");
}

// --- ItemDetailView -------------------------------------------------------

ItemDetailView::ItemDetailView(ItemsModel& model, VaultItem item, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), m_model(model), m_item(std::move(item)), m_dismiss(std::move(dismiss))
{
    setObjectName(QStringLiteral("itemDetail"));
    QPointer<ItemDetailView> self(this);
    // Edits collect in m_item, this sheet's own copy, and reach the store when Done saves it. The
    // model captures that copy by value, so the sheet may close while the person is still being
    // asked to confirm; a failure then appears in the model's error. Saving stamps a new time even
    // without edits, so the item moves to the top of the list.
    auto* done = named(new TinyButton(QStringLiteral("Done"), PaletteMember::inkSoft, std::nullopt,
                                      [self] {
                                          if (!self) return;
                                          self->m_model.save(self->m_item);
                                          self->m_dismiss();
                                      }),
                       "detailDone");
    m_screen = new Screen(fromUtf8(displayName(m_item.kind)), SpineKind::mark, false,
                          QStringLiteral("Each detail says who stands behind it."), HowSection::tiers, done, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_screen);
    rebuild();
}

void ItemDetailView::addField()
{
    // A name that gives no field changes nothing and stays in the input. Otherwise the field joins
    // this sheet's copy and is stored with it on Done.
    const std::optional<Field> field = DetailsWords::newField(m_newName);
    if (!field) return;
    m_item.fields.push_back(*field);
    // Cleared before the rebuild, which fills the new input from m_newName; otherwise the name
    // just used would appear again. The rebuild is queued because the button being pressed is part
    // of the body it replaces.
    m_newName.clear();
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

QWidget* ItemDetailView::fieldBlock(const Field& field)
{
    QVBoxLayout* block = nullptr;
    QWidget* holder = column(8, &block);
    holder->setObjectName(QStringLiteral("fieldBlock"));
    block->addWidget(new Hairline(PaletteMember::rule));
    block->addSpacing(6);

    auto* head = new QWidget;
    auto* line = new QHBoxLayout(head);
    line->setContentsMargins(0, 0, 0, 0);
    BaselineRow onLine(line);
    onLine.addWidget(named(new KitText(DetailsWords::fieldHeading(field), kFieldLabel, PaletteMember::inkQuiet),
                           "fieldLabel"));
    line->addStretch(1);
    QPointer<ItemDetailView> self(this);
    // The handlers remember the id and not the field itself: adding or removing a field can move
    // the others within the vector, which would leave a reference or an index pointing at the
    // wrong one.
    const Uuid id = field.id;
    onLine.addWidget(named(new TinyButton(QStringLiteral("Remove"), PaletteMember::inkQuiet, std::nullopt,
                                         [self, id] {
                                             if (!self) return;
                                             auto& fields = self->m_item.fields;
                                             fields.erase(std::remove_if(fields.begin(), fields.end(),
                                                                         [&](const Field& f) { return f.id == id; }),
                                                          fields.end());
                                             QMetaObject::invokeMethod(self, [self] {
                                                 if (self) self->rebuild();
                                             }, Qt::QueuedConnection);
                                         }),
                          "removeField"));
    block->addWidget(head);

    // Only what the person typed can be edited. A value with any other provenance is shown as
    // plain text, so it cannot change while the tier word below still names its source.
    const bool typed = std::holds_alternative<Provenance::SelfEntered>(field.provenance.value);
    if (typed) {
        auto* edit = field_(fromUtf8(plainText(field.value)), QString(), kFieldValue, "fieldValue");
        edit->setAccessibleName(fromUtf8(field.label));
        // Each keystroke goes straight into the sheet's copy, so a later rebuild loses nothing. It
        // does not itself cause a rebuild, which would replace the input being typed in.
        connect(edit, &QLineEdit::textEdited, this, [this, id](const QString& text) {
            for (Field& f : m_item.fields)
                if (f.id == id) f.value = FieldValue::text(text.toStdString());
        });
        block->addWidget(new Underline(false, edit));
    } else {
        auto* value = named(new KitText(fromUtf8(field.value.displayText()), kFieldValue, PaletteMember::ink),
                            "fieldValueShown");
        block->addWidget(value);
    }
    block->addWidget(new TierWord(field.provenance.tier(), DetailsWords::tierDetail(field.provenance), false));
    return holder;
}

// Builds the sheet from m_item and m_newName alone. Any input added here must write back to a
// member as these do, or adding or removing a field would wipe what had been typed into it.
void ItemDetailView::rebuild()
{
    QVBoxLayout* body = nullptr;
    QWidget* fresh = column(0, &body);
    fresh->setObjectName(QStringLiteral("detailBody"));

    auto* title = field_(fromUtf8(m_item.title), QStringLiteral("Title"), kDetailTitle, "detailTitle");
    connect(title, &QLineEdit::textEdited, this, [this](const QString& text) { m_item.title = text.toStdString(); });
    body->addWidget(new Underline(false, title));
    space(body, 12);
    body->addWidget(new TierTally(m_item.fields));
    space(body, 22);
    if (DetailsWords::isSecretKind(m_item.kind)) {
        body->addWidget(named(new Note(QStringLiteral("This is a secret rather than a document. It is never a candidate "
                                                      "for answering anybody's question, whatever they ask."),
                                       PaletteMember::ink),
                              "secretNote"));
        space(body, 18);
    }
    for (const Field& field : m_item.fields) {
        body->addWidget(fieldBlock(field));
        space(body, 14);
    }
    space(body, 30);
    body->addWidget(new Tag(QStringLiteral("Add a detail"), true));
    space(body, 10);

    auto* adding = new QWidget;
    auto* line = new QHBoxLayout(adding);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(16);
    auto* name = field_(m_newName, QStringLiteral("What it is, like Phone"), kNewName, "newFieldName");
    connect(name, &QLineEdit::textEdited, this, [this](const QString& text) { m_newName = text; });
    line->addWidget(new Underline(false, name), 1, Qt::AlignBottom);
    QPointer<ItemDetailView> self(this);
    line->addWidget(named(new TinyButton(QStringLiteral("Add"), PaletteMember::positive, std::nullopt,
                                         [self] {
                                             if (self) self->addField();
                                         }),
                          "addField"),
                    0, Qt::AlignBottom);
    body->addWidget(adding);
    space(body, 24);
    body->addWidget(new Note(QStringLiteral("Anything you type here is your own word, and it says so wherever it is used."),
                             PaletteMember::inkSoft));
    space(body, 30);
    body->addWidget(named(new TinyButton(QStringLiteral("Remove this entirely"), PaletteMember::negative,
                                         std::nullopt,
                                         [self] {
                                             if (!self) return;
                                             // The model removes by id, so unsaved edits in this
                                             // copy make no difference and are not stored first.
                                             // If confirmation is needed again, the removal waits
                                             // for it after the sheet has closed; on a refusal the
                                             // item stays and the model's error says so.
                                             self->m_model.deleteItem(self->m_item);
                                             self->m_dismiss();
                                         }),
                          "removeEntirely"),
                      0, Qt::AlignLeft);
    replaceBody(m_screen, m_body, fresh);
}

// --- AddItemView ----------------------------------------------------------

AddItemView::AddItemView(ItemsModel& model, std::function<void(const VaultItem&)> onCreate,
                         std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), m_model(model), m_onCreate(std::move(onCreate)), m_dismiss(std::move(dismiss))
{
    setObjectName(QStringLiteral("addItem"));
    QPointer<AddItemView> self(this);
    auto* cancel = named(new TinyButton(QStringLiteral("Cancel"), PaletteMember::inkSoft, std::nullopt,
                                        [self] {
                                            if (self) self->m_dismiss();
                                        }),
                         "addCancel");
    m_screen = new Screen(QStringLiteral("Add something"), SpineKind::none, false,
                          QStringLiteral("Anything you type here is your own word."), HowSection::keep, cancel, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_screen);
    rebuild();
}

void AddItemView::choose(ItemKind kind)
{
    // Rebuilding is what moves the arrow and the colour to the chosen row. It is queued because
    // the pressed row belongs to the body being replaced; the typed title survives in m_title.
    m_kind = kind;
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void AddItemView::rebuild()
{
    QVBoxLayout* body = nullptr;
    QWidget* fresh = column(0, &body);
    fresh->setObjectName(QStringLiteral("addBody"));
    body->addWidget(new Heading(QStringLiteral("What is it?"), 34, PaletteMember::ink));
    space(body, 18);
    QPointer<AddItemView> self(this);
    for (const ItemKind kind : addableItemKinds()) {
        const bool chosen = kind == m_kind;
        QVBoxLayout* stack = nullptr;
        QWidget* inside = column(0, &stack);
        stack->addWidget(new Hairline(PaletteMember::rule));
        stack->addSpacing(11);
        auto* line = new QWidget;
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        // An unchosen row gets a space in place of the arrow, and the fixed width keeps the kind
        // names aligned whichever row is chosen.
        auto* arrow = new KitText(chosen ? QStringLiteral("\u2192") : QStringLiteral(" "), kArrow, PaletteMember::positive);
        arrow->setFixedWidth(14);
        row->addWidget(arrow, 0, Qt::AlignBottom);
        auto* kindName =
            named(new KitText(fromUtf8(displayName(kind)), kKindName, chosen ? PaletteMember::positive : PaletteMember::ink),
                  "kindName");
        kindName->setNoWrap(true);
        row->addWidget(kindName, 0, Qt::AlignBottom);
        row->addStretch(1);
        if (DetailsWords::isSecretKind(kind))
            row->addWidget(new StateChip(QStringLiteral("Never shared"), StateChip::Tone::quiet), 0, Qt::AlignBottom);
        stack->addWidget(line);
        stack->addSpacing(11);
        auto* button = pressable(inside, [self, kind] {
            if (self) self->choose(kind);
        });
        // Built from the kind's raw value, not its shown name, so each row has its own object name
        // and a change of wording does not alter it.
        button->setObjectName(QStringLiteral("kind_") + fromUtf8(rawValue(kind)));
        body->addWidget(button);
    }
    body->addWidget(new Hairline(PaletteMember::rule));
    space(body, 26);
    auto* title = field_(m_title, QStringLiteral("What you call it"), kAddTitle, "addTitle");
    connect(title, &QLineEdit::textEdited, this, [this](const QString& text) { m_title = text; });
    body->addWidget(new Underline(false, title));
    space(body, 26);
    body->addWidget(named(new GoButton(QStringLiteral("Add it"), PaletteMember::positive, true,
                                       [self] {
                                           if (!self) return;
                                           // An empty title is allowed: the model then uses the
                                           // kind's name. A passport starts with five empty
                                           // fields, a birth certificate with two. The item comes
                                           // back even when nothing could be stored, so its detail
                                           // opens either way.
                                           const VaultItem item = self->m_model.add(self->m_kind, self->m_title.toStdString());
                                           // Comes last because it closes this sheet; the item is
                                           // a local copy, so it stays valid while the detail
                                           // sheet is opened from it.
                                           self->m_onCreate(item);
                                       }),
                          "addIt"));
    replaceBody(m_screen, m_body, fresh);
}

} // namespace velmora::app
