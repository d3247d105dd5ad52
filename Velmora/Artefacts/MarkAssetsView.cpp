/*
 * Turns one mark into a screen of previews and files to save, with an optional name and line drawn
 * into them. The constructor makes the artefacts, builds the fixed widgets, draws the previews and
 * then fills the rows, which look their pictures up by key. Typing stores the text and, as a rule
 * after a pause, remakes set, previews and rows in that order. Saving asks for a destination
 * first, writes on a worker pool and reports back through a future watcher. Leaving cancels a
 * waiting remake, empties the texts and closes the folder.
 */
#include "Velmora/Artefacts/MarkAssetsView.h"

#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Frame/MacSheet.h"
#include "Velmora/Frame/WorkPool.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/InkField.h"
#include "Velmora/Style/Palette.h"
#include "Velmora/Style/Scheduler.h"
#include "Velmora/Style/Screen.h"
#include "Velmora/Style/TextBlocks.h"
#include "Velmora/Style/Typeface.h"
#include "VelmoraHome/Artefacts/ArtefactDrawing.h"
#include "VelmoraHome/Artefacts/Bundle.h"
#include "VelmoraVault/Directory/FailureWords.h"
#include "VelmoraVault/Support/Unicode.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QHideEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace velmora::app {

namespace MarkAssets {

namespace {

// Position of a key in the designed order, so "avatar" gives 0 and "sticker" 4. Unlisted keys
// share 99, which sorts them behind the listed ones.
int rank(std::string_view key)
{
    static constexpr std::string_view order[] = {"avatar",  "email-signature", "card-front",       "card-back",
                                                 "sticker", "letterhead-a4",   "letterhead-letter"};
    for (std::size_t i = 0; i < std::size(order); ++i) {
        if (order[i] == key) return static_cast<int>(i);
    }
    return 99;
}

// Searching backwards from position 0 can match only at the very start, so this is a prefix test
// that covers both letterhead sizes.
bool isLetterhead(std::string_view key) { return key.rfind("letterhead", 0) == 0; }

} // namespace

std::vector<Artefact> displayOrder(std::vector<Artefact> items)
{
    // Stability matters because unlisted keys have equal rank; they keep the order in which they
    // came.
    std::stable_sort(items.begin(), items.end(),
                     [](const Artefact& a, const Artefact& b) { return rank(a.key) < rank(b.key); });
    return items;
}

int previewPixels(std::string_view key) { return isLetterhead(key) ? 700 : 1100; }

// Letterheads are capped at 300, the sticker and the avatar at 220. Other keys, the cards and the
// signature among them, take the row's width.
std::optional<int> previewMaxWidth(std::string_view key)
{
    if (isLetterhead(key)) return 300;
    if (key == "sticker" || key == "avatar") return 220;
    return std::nullopt;
}

bool previewIsRound(std::string_view key) { return key == "avatar"; }
// The sticker differs from the avatar: its picture is clipped to the rectangle but outlined with a
// circle, so whatever is drawn in its corners stays visible.
bool outlineIsRound(std::string_view key) { return key == "avatar" || key == "sticker"; }

// When a piece has both values, the reading wins and the decoding is not shown. With neither, the
// row leaves the line out.
std::optional<QString> distanceLine(const Artefact& artefact)
{
    if (artefact.reads) return QStringLiteral("How close: ") + QString::fromStdString(artefact.reads->plain);
    if (artefact.decodes) return QStringLiteral("How close: ") + QString::fromStdString(artefact.decodes->plain);
    return std::nullopt;
}

// The kind picks the buttons and the key only refines them: the avatar changes a word, and the
// signature gains a copy button. That button's format is not used, since its row calls
// copySignature instead of share.
std::vector<Action> actionsFor(const Artefact& artefact)
{
    using F = ArtefactExport::Format;
    switch (artefact.kind) {
    case Artefact::Kind::print:
        return {{QStringLiteral("Share PDF"), F::pdf, false}, {QStringLiteral("Share image"), F::png, false}};
    case Artefact::Kind::screen: {
        std::vector<Action> out{
            {artefact.key == "avatar" ? QStringLiteral("Share picture") : QStringLiteral("Share image"), F::png, false}};
        if (artefact.key == "email-signature") out.push_back({QStringLiteral("Copy for email"), F::png, true});
        return out;
    }
    case Artefact::Kind::mark:
        return {{QStringLiteral("Share image"), F::png, false}, {QStringLiteral("Share SVG"), F::svg, false}};
    }
    return {};
}

// Counts graphemes, not UTF-16 units, so an emoji built from several code points uses up one place
// and is not cut in half. A text within the limit comes back unchanged, which lets typed() tell by
// comparison whether anything was cut.
QString limited(const QString& text, int limit)
{
    const std::string utf8 = text.toStdString();
    if (graphemeCount(utf8) <= static_cast<std::size_t>(limit)) return text;
    return QString::fromStdString(std::string(graphemePrefix(utf8, static_cast<std::size_t>(limit))));
}

} // namespace MarkAssets

namespace {

using Format = ArtefactExport::Format;

// The picture's own pixels, shown without a second copy.
QImage wrap(ArtefactDrawing::Picture picture)
{
    // The picture moves to the heap because the image only points at its pixels. Qt calls the
    // cleanup function once the last image sharing that buffer is gone, so copies in the preview
    // map and in the widgets stay valid independently.
    auto* kept = new ArtefactDrawing::Picture(std::move(picture));
    return QImage(kept->pixels.data(), kept->width, kept->height, kept->stride, QImage::Format_ARGB32_Premultiplied,
                  [](void* p) { delete static_cast<ArtefactDrawing::Picture*>(p); }, kept);
}

// A share action drawn as an upper-cased word, ruled under as every text
// button is.
class ShareLink : public KitButton {
public:
    // The accessible name keeps the words in their given case; upper-casing belongs to the drawn
    // text alone. The space around goes above and below the words, 6 for a row's links and 12 for
    // the bundle's.
    ShareLink(const QString& words, PaletteMember tint, int spaceAround, std::function<void()> action,
              QWidget* parent = nullptr)
        : KitButton(std::move(action), parent)
    {
        setAccessibleName(words);
        TypeSpec spec;
        spec.family = Family::mono;
        spec.size = 11;
        spec.style = TextStyle::caption;
        spec.tracking = 1.6;
        spec.upperCase = true;
        auto* shown = new ActionWords(words, spec, tint, this);
        shown->text()->setObjectName(QStringLiteral("shareWords"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, spaceAround, 0, spaceAround);
        layout->setSpacing(0);
        layout->addWidget(shown);
    }
};

// An artefact's preview: its picture fitted to the artefact's shape, or a
// faint placeholder, clipped and outlined by the piece's form.
class AssetPreview : public QWidget {
public:
    // The ratio is width over height, with heights below 1 counted as 1 to avoid dividing by zero.
    // A piece of 90 by 50 gets 1.8.
    AssetPreview(const Artefact& artefact, QImage image, QWidget* parent = nullptr)
        : QWidget(parent), m_key(artefact.key), m_image(std::move(image)),
          m_ratio(artefact.size.width / std::max(artefact.size.height, 1.0)),
          m_maxWidth(MarkAssets::previewMaxWidth(artefact.key))
    {
        // Written as a negated comparison so that a NaN is caught too. Zero, negative, NaN and
        // infinite ratios all become a square, which keeps the later divisions by the ratio
        // finite.
        if (!(m_ratio > 0) || !std::isfinite(m_ratio)) m_ratio = 1;
        setObjectName(QStringLiteral("preview"));
        setAccessibleName(QString::fromStdString(artefact.title) + QStringLiteral(", with your mark"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        if (m_maxWidth) setMaximumWidth(*m_maxWidth);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    const QImage& image() const { return m_image; }
    bool hasHeightForWidth() const override { return true; }
    // The layout asks with the row's width; a capped preview is only as
    // tall as its own width makes it.
    int heightForWidth(int width) const override
    {
        // With a cap of 220, a ratio of 1 and a row 600 wide, the height is 220; without the
        // minimum the layout would reserve 600.
        return static_cast<int>(std::lround(std::min(width, m_maxWidth.value_or(width)) / m_ratio));
    }
    QSize sizeHint() const override
    {
        // Uncapped previews take the whole row: the row gives no more than it has.
        const int width = m_maxWidth.value_or(MacSheet::maxWidth);
        return {width, heightForWidth(width)};
    }
    // A width of 40 is only a floor for shrinking; the height follows the same ratio, so the shape
    // holds there too.
    QSize minimumSizeHint() const override { return {40, heightForWidth(40)}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Largest box of the right shape that fits, placed at the top left. In a widget of 300 by
        // 100 with ratio 2, the width is min(300, 200) = 200 and the height 100.
        const double w = std::min<double>(width(), height() * m_ratio);
        const QRectF box(0, 0, w, w / m_ratio);
        QPainterPath shape;
        if (MarkAssets::previewIsRound(m_key)) shape.addEllipse(box);
        else shape.addRect(box);
        // The clip is saved and restored around the picture so that it does not also cut the
        // outline, whose form can differ from the clip's.
        painter.save();
        painter.setClipPath(shape);
        // A null image means that no picture could be drawn for this key; the row then still shows
        // the piece's shape and size.
        if (m_image.isNull()) painter.fillRect(box, Palette::colourFor(this, Tint(PaletteMember::ruleStrong, 0.15)));
        else painter.drawImage(box, m_image);
        painter.restore();
        QPen outline(Palette::colourFor(this, Tint(PaletteMember::ruleStrong, 0.6)), 1);
        outline.setCapStyle(Qt::FlatCap);
        outline.setJoinStyle(Qt::MiterJoin);
        outline.setMiterLimit(10);
        painter.setPen(outline);
        painter.setBrush(Qt::NoBrush);
        // Half a pixel inwards puts the whole one-pixel stroke inside the box; on the edge itself,
        // half of it would fall outside the widget.
        const QRectF inner = box.adjusted(0.5, 0.5, -0.5, -0.5);
        if (MarkAssets::outlineIsRound(m_key)) painter.drawEllipse(inner);
        else painter.drawRect(inner);
    }

private:
    std::string m_key;
    QImage m_image;
    double m_ratio;
    std::optional<int> m_maxWidth;
};

// The screen holds much wrapping text, whose minimum is its height at a
// word's width; added up, that would stretch the scrolling body far below
// its last row. The content's height follows from the width it is given.
class ContentBox : public QWidget {
public:
    QSize minimumSizeHint() const override { return {0, 0}; }
};

class SystemSaveChooser final : public MarkAssetsView::SaveChooser {
public:
    // Blocks in a modal dialog until the person answers. Qt returns an empty name on cancel, which
    // becomes no destination.
    std::optional<std::filesystem::path> chooseDestination(QWidget* parent, const QString& suggestedName) override
    {
        const QString chosen = QFileDialog::getSaveFileName(parent, QString(), suggestedName);
        if (chosen.isEmpty()) return std::nullopt;
        return std::filesystem::path(chosen.toStdString());
    }
};

// Passes the length along with the pointer, so the text need not end in a null character.
QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace

// One chooser for the whole process, made on first use. Views keep a reference to it, which the
// static storage keeps valid.
MarkAssetsView::SaveChooser& MarkAssetsView::SaveChooser::system()
{
    static SystemSaveChooser chooser;
    return chooser;
}

// Defined here because the header only forward-declares Scheduler, while the handle needs the full
// type. For the same reason the view's destructor has to stay in this file, where Pending is
// complete.
struct MarkAssetsView::Pending {
    std::unique_ptr<Scheduler::Handle> remake;
};

// Fills in the desktop's scheduler and save dialog; the other constructor does the work.
MarkAssetsView::MarkAssetsView(ArtefactMark mark, QWidget* parent)
    : MarkAssetsView(std::move(mark), Scheduler::system(), SaveChooser::system(), parent)
{
}

// m_made and m_pack are built from the member m_mark, not from the parameter, which has already
// been moved from. This relies on m_mark being declared before them. The pack depends on the mark
// alone, so it is made once and survives each remake. The scheduler and the chooser are held by
// reference and must outlive the view.
MarkAssetsView::MarkAssetsView(ArtefactMark mark, Scheduler& scheduler, SaveChooser& chooser, QWidget* parent)
    : QWidget(parent), m_mark(std::move(mark)), m_scheduler(scheduler), m_chooser(chooser),
      m_made(MarkArtefacts::make(m_mark, "", "")), m_pack(MarkArtefacts::pack(m_mark)),
      m_pending(std::make_unique<Pending>())
{
    setObjectName(QStringLiteral("markAssets"));
    // Must come first: fillRows puts its widgets into the layout made here. The previews come
    // before the rows because each row looks its picture up while it is built.
    build();
    // Shown with nothing typed: the previews are there at once.
    drawPreviews();
    fillRows();
}

// The child widgets are still alive here, since QWidget deletes them after this body, so leave()
// can clear the fields.
MarkAssetsView::~MarkAssetsView() { leave(); }

void MarkAssetsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A minimised window hides by itself; the screen leaves only when the
    // program takes it away.
    if (!event->spontaneous()) leave();
}

// Runs when the screen is hidden and again from the destructor, so every step has to bear being
// repeated. The set, the previews and the rows are left as they are.
void MarkAssetsView::leave()
{
    // Cancelled first, so no waiting callback can remake the set after the texts are gone.
    m_pending->remake.reset();
    m_name.clear();
    m_line.clear();
    for (QLineEdit* field : {m_nameField, m_lineField}) {
        // With signals blocked, emptying a field does not reach typed(), so leaving cannot start a
        // remake.
        const QSignalBlocker quiet(field);
        field->clear();
    }
    m_folder.close();
}

// Runs once, from the constructor. What it makes stays for the life of the view, except the
// contents of m_rows, which fillRows replaces.
void MarkAssetsView::build()
{
    // The button only asks to be closed. Hiding the screen is up to whoever listens, and that
    // hiding is what runs leave().
    auto* closeButton = new TinyButton(QStringLiteral("Close"), PaletteMember::inkSoft, std::nullopt,
                                       [this] { emit closeRequested(); });
    closeButton->setObjectName(QStringLiteral("close"));
    auto* screen = new Screen(QStringLiteral("Print or share my mark"), SpineKind::mark, false, std::nullopt,
                              HowSection::mark, closeButton, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(screen);

    auto* body = new ContentBox;
    auto* stack = new QVBoxLayout(body);
    // Keeps the layout from setting a minimum size on the body, which would undo the zero minimum
    // that ContentBox reports.
    stack->setSizeConstraint(QLayout::SetNoConstraint);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(22);
    screen->addContent(body);

    stack->addWidget(new Lede(QStringLiteral("The mark, as things you can hold."),
                              QStringLiteral("A profile picture, a signature for your email, business cards, "
                                             "letterhead and a sticker. Made here, on this device, from your mark. "
                                             "Put a name on them or leave them bare."),
                              DeviceWords::Tone::ink, 26));

    auto* inputs = new QWidget;
    auto* inputStack = new QVBoxLayout(inputs);
    inputStack->setContentsMargins(0, 0, 0, 0);
    inputStack->setSpacing(16);
    // Makes one labelled input and ties it to the string and limit it is given. The locals it
    // captures by reference are only used while build() runs.
    const auto field = [&](const QString& tag, const QString& objectName, QString& text, int limit) {
        auto* block = new QWidget;
        auto* blockStack = new QVBoxLayout(block);
        blockStack->setContentsMargins(0, 0, 0, 0);
        blockStack->setSpacing(8);
        blockStack->addWidget(new Tag(tag, true));
        // The field takes its ink as it paints, so it follows an appearance
        // forced after it was made.
        auto* edit = new InkField;
        edit->setObjectName(objectName);
        edit->setPlaceholderText(QStringLiteral("Optional"));
        TypeSpec spec;
        spec.family = Family::mono;
        spec.size = 16;
        edit->setFont(Typeface::font(spec));
        edit->setAccessibleName(tag);
        // The connection keeps a reference to the string passed in, so it has to be a member such
        // as m_name, not a local. The edit and the limit are captured by value.
        connect(edit, &QLineEdit::textChanged, this, [this, edit, &text, limit] { typed(edit, text, limit); });
        blockStack->addWidget(new Underline(false, edit));
        inputStack->addWidget(block);
        return edit;
    };
    m_nameField = field(QStringLiteral("Name to print"), QStringLiteral("assetsName"), m_name, MarkAssets::nameLimit);
    m_lineField = field(QStringLiteral("How to reach you"), QStringLiteral("assetsLine"), m_line, MarkAssets::lineLimit);
    inputStack->addWidget(new Why(QStringLiteral("Typed here, drawn into the files, and not kept. It is not saved on "
                                                 "this device and it is not sent anywhere. The files go when you "
                                                 "close this screen."),
                                  PaletteMember::inkQuiet));
    stack->addWidget(inputs);

    auto* rows = new QWidget;
    rows->setObjectName(QStringLiteral("assetRows"));
    // fillRows empties and refills this layout on each remake, so nothing permanent may be added
    // to it.
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(22);
    stack->addWidget(rows);

    auto* bundle = new QWidget;
    bundle->setObjectName(QStringLiteral("bundleSection"));
    auto* bundleStack = new QVBoxLayout(bundle);
    bundleStack->setContentsMargins(0, 10, 0, 0);
    bundleStack->setSpacing(10);
    bundleStack->addWidget(new Hairline(PaletteMember::rule));
    bundleStack->addWidget(new Heading(QStringLiteral("Everything, as one file"), 20));
    bundleStack->addWidget(new Why(QStringLiteral("Every piece above as PDF, image and SVG, with a page that says "
                                                  "which to send a printer and how close a phone has to be."),
                                   PaletteMember::inkQuiet));
    auto* shareAll = new ShareLink(QStringLiteral("Share all of them"), PaletteMember::positive, 12,
                                   [this] { shareBundle(); });
    shareAll->setObjectName(QStringLiteral("shareBundle"));
    bundleStack->addWidget(shareAll, 0, Qt::AlignLeft);
    stack->addWidget(bundle);

    // Starts without any text; setOutcome fills it after a copy or a failed save.
    m_outcome = new Outcome(std::nullopt, std::nullopt);
    stack->addWidget(m_outcome);
}

// Handles each change of a field: cut it, store it, then plan a remake. If the stored name has 40
// characters and one more is typed at the end, the cut gives the stored text again, so the second
// pass stops at the comparison and nothing is remade.
void MarkAssetsView::typed(QLineEdit* field, QString& text, int limit)
{
    const QString cut = MarkAssets::limited(field->text(), limit);
    if (cut != field->text()) {
        // Setting the text calls this again with the cut text.
        field->setText(cut);
        return;
    }
    // An unchanged text leaves a waiting remake in place, because that remake already covers it.
    if (cut == text) return;
    text = cut;
    // A newer change cancels the waiting remake; nothing runs on a stale text.
    m_pending->remake.reset();
    // With both texts empty the bare set is wanted, and it is made at once without the pause.
    if (m_name.isEmpty() && m_line.isEmpty()) {
        remake();
        return;
    }
    // The pause restarts with each change: edits at 0, 0.1 and 0.2 seconds lead to a single remake
    // at about 0.45. The callback uses this view, which is why leave() must drop the handle before
    // the view goes.
    m_pending->remake = m_scheduler.after(MarkAssets::remakePause, [this] {
        m_pending->remake.reset();
        remake();
    });
}

// The set is replaced first because the previews and the rows are both read from it. The counter
// leaves out the set made in the constructor, so it starts at 0.
void MarkAssetsView::remake()
{
    ++m_remakes;
    m_made = MarkArtefacts::make(m_mark, m_name.toStdString(), m_line.toStdString());
    // Files with the old texts go; the next export makes the folder again.
    m_folder.remove();
    drawPreviews();
    fillRows();
}

// Draws into a new map, so no picture of an earlier set lingers. Items and pack share the one map
// by key; if both held the same key, the pack's picture, drawn later, would show in both rows.
void MarkAssetsView::drawPreviews()
{
    std::map<std::string, QImage> drawn;
    const auto draw = [&drawn](const Artefact& a) {
        std::optional<ArtefactDrawing::Picture> picture =
            ArtefactDrawing::picture(a, MarkAssets::previewPixels(a.key));
        // A piece that cannot be drawn gets no entry, and its row falls back to the placeholder.
        if (picture) drawn[a.key] = wrap(std::move(*picture));
    };
    for (const Artefact& a : m_made.items) draw(a);
    for (const Artefact& a : m_pack) draw(a);
    m_previews = std::move(drawn);
}

// Throws the rows away and builds them again from m_made, m_previews and m_pack, so those three
// must be up to date before the call.
void MarkAssetsView::fillRows()
{
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion waits for the event loop, so the old row is hidden now to keep it from
            // showing among the new ones.
            w->hide();
            w->deleteLater();
        }
        // takeAt hands the layout item over to the caller; the widget is not part of it and is
        // released separately.
        delete item;
    }
    const auto row = [this](const Artefact& a) {
        auto* box = new QWidget;
        box->setObjectName(QStringLiteral("assetRow-") + q(a.key));
        auto* stack = new QVBoxLayout(box);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(10);
        stack->addWidget(new Hairline(PaletteMember::rule));
        // The image shares its pixels with the map, so replacing the map later does not disturb a
        // row that is still on screen.
        const auto found = m_previews.find(a.key);
        auto* preview = new AssetPreview(a, found == m_previews.end() ? QImage() : found->second);
        stack->addSpacing(8);
        stack->addWidget(preview, 0, Qt::AlignLeft);
        stack->addSpacing(8);
        auto* title = new Heading(q(a.title), 20);
        title->setObjectName(QStringLiteral("assetTitle"));
        stack->addWidget(title);
        stack->addWidget(new Why(q(a.note), PaletteMember::inkQuiet));
        if (const auto distance = MarkAssets::distanceLine(a)) {
            auto* line = new Why(*distance, PaletteMember::inkSoft);
            line->setObjectName(QStringLiteral("howClose"));
            stack->addWidget(line);
        }
        auto* actions = new QHBoxLayout;
        actions->setSpacing(22);
        for (const MarkAssets::Action& action : MarkAssets::actionsFor(a)) {
            QWidget* button = nullptr;
            // The buttons capture the artefact by value. The loop's list is a temporary that is
            // gone before anyone can press them.
            if (action.copiesSignature) {
                button = new TinyButton(action.words, PaletteMember::ink, std::nullopt,
                                        [this, a] { copySignature(a); });
                button->setObjectName(QStringLiteral("copyForEmail"));
            } else {
                button = new ShareLink(action.words, PaletteMember::ink, 6,
                                       [this, a, format = action.format] { share(a, format); });
                const char* suffix = action.format == Format::pdf ? "pdf" : action.format == Format::svg ? "svg" : "png";
                button->setObjectName(QStringLiteral("share-") + QLatin1String(suffix));
            }
            actions->addWidget(button, 0, Qt::AlignVCenter);
        }
        // Takes up the remaining width, so the buttons stay together at the left.
        actions->addStretch(1);
        stack->addLayout(actions);
        m_rows->addWidget(box);
    };
    // displayOrder sorts its own copy, so m_made keeps the order in which the set was made.
    for (const Artefact& a : MarkAssets::displayOrder(m_made.items)) row(a);
    // Pieces that were refused get their reason as a line after the ones that were made, without a
    // preview or buttons.
    for (const ArtefactRefusal& refusal : m_made.refused) {
        auto* why = new Why(q(refusal.reason()), PaletteMember::caution);
        why->setObjectName(QStringLiteral("refused"));
        m_rows->addWidget(why);
    }
    // This heading sits inside m_rows, so it is removed and made again along with the rows.
    auto* alone = new QWidget;
    auto* aloneStack = new QVBoxLayout(alone);
    aloneStack->setContentsMargins(0, 18, 0, 0);
    aloneStack->setSpacing(22);
    aloneStack->addWidget(new Tag(QStringLiteral("The mark on its own"), true));
    aloneStack->addWidget(new Why(QStringLiteral("The same geometry with no layout round it, for anywhere the pieces "
                                                 "above do not fit."),
                                  PaletteMember::inkQuiet));
    m_rows->addWidget(alone);
    // The pack is shown in its own order, without displayOrder.
    for (const Artefact& a : m_pack) row(a);
}

// Replaces both texts at once, and an absent value clears its line. A caller that wants to keep
// the earlier message passes m_said back in.
void MarkAssetsView::setOutcome(std::optional<QString> said, std::optional<QString> problem)
{
    m_said = std::move(said);
    m_problem = std::move(problem);
    m_outcome->setTexts(m_said, m_problem);
}

// Shared path of every save. The work gets the destination path and reports failure by throwing;
// the outcome travels back as a string, where empty means success.
template <typename Work>
void MarkAssetsView::exportOnWorker(const QString& suggestedName, Work work)
{
    const std::optional<std::filesystem::path> destination = m_chooser.chooseDestination(this, suggestedName);
    // Cancelling ends here: no work starts, the outcome line stays and exportFinished is not
    // emitted.
    if (!destination) return;
    auto* watcher = new QFutureWatcher<QString>(this);
    // Connected before the future is set, so even a very quick job cannot finish unheard. The slot
    // runs on the view's thread, where touching widgets is allowed.
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher] {
        const QString problem = watcher->result();
        watcher->deleteLater();
        // The share sheet this stands in for reports its own failures.
        if (!problem.isEmpty()) setOutcome(m_said, problem);
        emit exportFinished(problem);
    });
    // The task owns its work and a copy of the destination, because this function returns long
    // before the task ends. It does not capture the view.
    watcher->setFuture(QtConcurrent::run(workPool(), [work = std::move(work), to = *destination]() -> QString {
        try {
            work(to);
            // An Error already carries a sentence fit to show. Other standard exceptions are put
            // into words first, and in both cases the text is made on the worker, so that result()
            // simply returns it.
            return {};
        } catch (const Error& error) {
            return QString::fromStdString(error.sentence());
        } catch (const std::exception& error) {
            // A failure of the file system in the person's words.
            return QString::fromStdString(FailureWords::sentence(error));
        }
    }));
}

// The file name is read before the item is moved into the task; afterwards the local item must not
// be used.
void MarkAssetsView::share(const Artefact& artefact, ArtefactExport::Format format)
{
    ArtefactExport item{artefact, format, m_folder};
    const QString suggested = QString::fromStdString(item.fileName());
    exportOnWorker(suggested, [item = std::move(item)](const std::filesystem::path& to) { item.saveCopy(to); });
}

// Works from the mark and the texts stored now, not from m_made, so a change still waiting for its
// remake is already in the bundle.
void MarkAssetsView::shareBundle()
{
    BundleExport item{m_mark, m_name.toStdString(), m_line.toStdString(), m_folder};
    const QString suggested = QString::fromStdString(item.fileName());
    exportOnWorker(suggested, [item = std::move(item)](const std::filesystem::path& to) { item.saveCopy(to); });
}

// Draws and copies on the calling thread, without the worker or a file. If the picture fails, the
// clipboard is left untouched and only the problem line changes.
void MarkAssetsView::copySignature(const Artefact& artefact)
{
    const std::optional<Bytes> png = ArtefactDrawing::pngData(artefact);
    if (!png) {
        setOutcome(m_said, QStringLiteral("The signature could not be drawn on this device."));
        return;
    }
    const std::string name = m_name.toStdString();
    const std::string line = m_line.toStdString();
    const std::string html = MarkArtefacts::signatureHTML(*png, m_mark, name, line);
    const std::string text = MarkArtefacts::signatureText(m_mark, name, line);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // One copy carries HTML, a PNG and plain text, so the receiving program can take the richest
    // form it supports.
    auto* data = new QMimeData;
    data->setHtml(QString::fromStdString(html));
    // QByteArray copies the bytes, which it must, because the PNG buffer ends with this function.
    data->setData(QStringLiteral("image/png"),
                  QByteArray(reinterpret_cast<const char*>(png->data()), static_cast<qsizetype>(png->size())));
    data->setText(QString::fromStdString(text));
    // The clipboard takes ownership of the data here, so it is not deleted.
    clipboard->setMimeData(data);
    // Passing no problem clears a failure left over from an earlier try.
    setOutcome(QStringLiteral("Copied. Paste it into your email app's signature."), std::nullopt);
}

} // namespace velmora::app
