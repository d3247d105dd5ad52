/*
 * Shows one document signed earlier, makes its stamped page again from the kept PDF, and lets the
 * person stop others from checking it by scan. The constructor draws what is known at once, then
 * load asks for the store's confirmation and stamp reads the PDF and hands the rendering to the
 * work pool. Results come back into the widget's fields, and rebuild draws the whole body from
 * those fields. Withdrawing takes the same path: askEachTime runs withdraw on the pool and turns
 * its outcome into fields. Code that changes a field has to call rebuild for it to show.
 */
#include "Velmora/Documents/SignedDocumentDetail.h"

#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Frame/WorkPool.h"
#include "Velmora/Style/Sentence.h"
#include "Velmora/Documents/DocumentControls.h"
#include "Velmora/Documents/DocumentVault.h"
#include "Velmora/Documents/SignDocumentModel.h"
#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/Screen.h"
#include "Velmora/Style/TextBlocks.h"
#include "VelmoraVault/Directory/FinishingWork.h"
#include "VelmoraVault/HolderMark/ScanCardRecord.h"
#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Documents/DocumentPublishing.h"
#include "VelmoraVault/Documents/PublishedStore.h"
#include "VelmoraVault/Documents/SignedPage.h"
#include "VelmoraVault/Documents/SigningFiles.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Push/PushClient.h"
#include "VelmoraVault/Push/PushTypes.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Vault/ItemStore.h"

#include <QFile>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace velmora::app {

namespace {

QString audienceSentence(bool open)
{
    return open ? QStringLiteral("Anyone holding the page can check it.") : QStringLiteral("You answer each check.");
}

// The signed page's last page, fitted to the width with its proportions, in
// a thin frame.
class PagePreview : public QWidget {
public:
    explicit PagePreview(QImage image, QWidget* parent = nullptr) : QWidget(parent), m_image(std::move(image))
    {
        setObjectName(QStringLiteral("pagePreview"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    // Makes the layout ask heightForWidth, so the preview grows in height with the sheet's width.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Multiplies before dividing, since whole-number division first would lose the proportion:
        // an image of 1000 by 1294 at width 400 gives 517. An image without width gives 0 instead
        // of a division by zero.
        return m_image.width() > 0 ? width * m_image.height() / m_image.width() : 0;
    }
    QSize sizeHint() const override { return {400, heightForWidth(400)}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The widget may be given a shape other than the image's, so the picture is fitted inside
        // and centred. In a space of 400 by 600, an image of 1000 by 1294 becomes 400 by 517 and
        // starts 41.5 from the top.
        const QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
        const QRectF area(QPointF((width() - fitted.width()) / 2.0, (height() - fitted.height()) / 2.0), fitted);
        painter.drawImage(area, m_image);
        painter.setPen(QPen(Palette::colourFor(this, Tint(PaletteMember::ruleStrong)), 0.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(area);
    }

private:
    QImage m_image;
};

// What the rendering worker hands back. No page means that something needed was missing or failed;
// a page without a preview is possible and still counts as made.
struct Made {
    std::optional<QString> page;
    std::optional<QImage> preview;
};

} // namespace

// The vault and the panels are kept as plain pointers and must outlive this widget. The document
// and the base are its own copies.
SignedDocumentDetail::SignedDocumentDetail(SignedDocument document, DocumentVault& vault, Url base,
                                           FilePanels& panels, std::function<void()> changed,
                                           std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), m_doc(std::move(document)), m_vault(&vault), m_base(std::move(base)), m_panels(&panels),
      m_changed(std::move(changed)), m_dismiss(std::move(dismiss))
{
    setObjectName(QStringLiteral("signedDocumentDetail"));
    auto* close = new TinyButton(QStringLiteral("Close"), PaletteMember::inkSoft, std::nullopt,
                                 [this] { if (m_dismiss) m_dismiss(); });
    close->setObjectName(QStringLiteral("closeButton"));
    m_screen = new Screen(QStringLiteral("Signed document"), SpineKind::mark, false,
                          QStringLiteral("Saved on this phone."), std::nullopt, close, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_screen);
    // Drawn before loading, so the title, the record link and the details are there while the
    // confirmation and the rendering are still to come.
    rebuild();
    load();
}

// Follows the document to its item, the item's "pdf" field, the attachment the field refers to and
// the bytes in the store. A gap at any step gives nothing, and so does a read that throws, so
// callers cannot tell a PDF that was never kept from one that could not be read.
std::optional<Bytes> SignedDocumentDetail::storedPDF(const SignedDocument& document, const DocumentVault& vault)
{
    const std::optional<VaultItem> item = vault.item(document);
    if (!item) return std::nullopt;
    const Field* field = item->field("pdf");
    if (!field) return std::nullopt;
    const AttachmentRef* ref = field->value.attachmentRef();
    // Holding the shared pointer keeps the store alive until the read is done.
    const std::shared_ptr<ItemStore> store = vault.store();
    if (!ref || !store) return std::nullopt;
    try {
        return store->attachmentData(ref->id);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QFuture<void> SignedDocumentDetail::load()
{
    // The kept PDF is read under a confirmation that covers now: the one the
    // details were opened with may have run out since.
    const QFuture<bool> confirmed = m_vault->confirmStore(nullptr);
    // With the confirmation already settled, the returned future is stamp's own and covers the
    // rendering. Otherwise it covers the confirmation and the start of stamp, whose own future is
    // dropped. The answer is not looked at: if the PDF cannot be read, storedPDF gives nothing and
    // the page is reported as missing.
    if (confirmed.isFinished()) return stamp();
    return afterWork(this, confirmed, [this](bool) { stamp(); });
}

// Settles who can check the document, then makes the stamped page and its preview away from this
// thread.
QFuture<void> SignedDocumentDetail::stamp()
{
    m_open = PublishedStore().isPublished(m_doc);
    // Shows the audience and, if it applies, the withdrawal link now, without waiting for the
    // rendering.
    rebuild();
    // The vault is read here, before the work is handed over. The worker gets copies of the bytes,
    // the font path and the document, and touches neither the vault nor this widget.
    const std::optional<Bytes> pdf = storedPDF(m_doc, *m_vault);
    const std::optional<std::filesystem::path> font = stampFontFile();
    const SignedDocument doc = m_doc;
    return afterWork(this, QtConcurrent::run(workPool(), [pdf, font, doc] {
               Made made;
               if (!pdf) return made;
               const std::optional<ScanCardRecord> card = SignedPage::ownScanCard();
               if (!card) return made;
               try {
                   const Bytes stamped = SignedPage::render(*pdf, doc, *card, {font});
                   // The page is recorded before the preview is tried. If the preview then throws,
                   // the catch below keeps the page, and only the picture is absent.
                   made.page = QString::fromStdString(SignedPage::write(stamped, doc).string());
                   if (auto picture = SignedPage::lastPagePreview(stamped, 1000)) {
                       QImage image(picture->width, picture->height, QImage::Format_RGB888);
                       // Copied row by row because QImage pads each row to a multiple of four
                       // bytes, while the picture's rows follow one another without gaps. At width
                       // 1001 a row has 3003 bytes in the picture but takes 3004 in the image, so
                       // one single copy would slant it. The offset is widened before multiplying,
                       // so a large picture does not overflow int.
                       for (int y = 0; y < picture->height; ++y)
                           std::memcpy(image.scanLine(y), picture->rgb.data() + static_cast<std::size_t>(y) * picture->width * 3,
                                       static_cast<std::size_t>(picture->width) * 3);
                       made.preview = std::move(image);
                   }
               } catch (const std::exception&) {
               }
               return made;
           }),
            [this](Made made) {
            // Each way of getting no page ends here as the same notice: no PDF, no scan card, or a
            // failed rendering or writing.
            if (!made.page) {
                m_pageMissing = true;
            } else {
                m_page = made.page;
                if (made.preview) m_preview = std::move(made.preview);
            }
            rebuild();
        });
}

// Asks the directory to stop answering checks and then notes it on this phone. It blocks on the
// person's confirmation and on the network, so it belongs on a worker. Any failure but the one let
// through below is thrown to the caller, and the local note then stays as it was.
void SignedDocumentDetail::withdraw(const SignedDocument& document, const Url& base)
{
    // Declared outside the try so that it lasts until the local note is written at the end. Inside
    // the block it would be gone as soon as the request returned.
    std::optional<VelmoraHTTP::Finishing> finishing;
    try {
        // One time text serves both the signed statement and the request. Taking the time twice
        // could send a time that the signature does not cover.
        const std::string at = iso8601UTC(SystemClock::shared().now());
        const std::optional<Bytes> statement =
            DocumentPublishing::unpublishStatement(document, PushClient::audienceOrigin(base), at);
        if (!statement) throw DocumentPublishing::Failure::unreadable();
        const IdentityKey key = IdentityKey::load();
        // The person is asked here, before the finishing guard exists, so waiting for the answer
        // does not hold up the end of the program.
        const Bytes signature = key.sign(*statement, "Stop anyone checking " + document.title + " by scan");
        // From the request to the record here, the end of the program lets
        // the withdrawal finish; once it is ending, nothing is sent.
        finishing.emplace();
        DocumentPublishing::unpublish(document, at, signature, base);
    } catch (const DocumentPublishing::Failure& failure) {
        // The directory holds no such statement: it is withdrawn already.
        if (failure.kind() != DocumentPublishing::Failure::Kind::refused || failure.status() != 404) throw;
    }
    // Reached after success and after status 404. So if an earlier withdrawal got through but was
    // not noted here, trying again completes it, whereas a refusal with another status, such as
    // 403, leaves the document marked as published.
    PublishedStore().setPublished(document, false);
}

// Only a declined confirmation gets its own sentence. Other key failures fall through to the
// general text, along with those from the directory or the network.
QString SignedDocumentDetail::withdrawFailureText(const std::exception& failure)
{
    if (const auto* key = dynamic_cast<const IdentityKey::Failure*>(&failure))
        if (key->kind() == IdentityKey::Failure::Case::denied)
            return QStringLiteral("Confirmation was declined, so nothing changed.");
    return closedSentence(QStringLiteral("Not changed: ") + displayText(DocumentPublishing::failureText(failure)));
}

// Runs withdraw on the pool and shows its outcome. Busy is set and drawn first, so the screen
// shows work from the click on.
QFuture<void> SignedDocumentDetail::askEachTime()
{
    m_busy = true;
    rebuild();
    const SignedDocument doc = m_doc;
    const Url base = m_base;
    // An empty result means success. Failures become sentences on the worker, so no standard
    // exception has to cross back to this thread.
    return afterWork(this, QtConcurrent::run(workPool(), [doc, base]() -> std::optional<QString> {
               try {
                   withdraw(doc, base);
                   return std::nullopt;
               } catch (const std::exception& failure) {
                   return withdrawFailureText(failure);
               }
           }),
            [this](std::optional<QString> problem) {
            if (!problem) {
                // Clearing m_open makes the rebuild drop the link and change the audience
                // sentence. On failure it stays set, so the link remains for another try beside
                // the problem.
                m_open = false;
                m_problem.reset();
                if (m_changed) m_changed();
            } else {
                m_problem = std::move(problem);
            }
            m_busy = false;
            rebuild();
        });
}

// Draws everything again from the fields, and is called after each change to them. Any widget
// pointer taken from the old body is invalid afterwards.
void SignedDocumentDetail::rebuild()
{
    if (m_body) {
        // The fold state lives in the widget about to go, so it is read before the discard and
        // given to the new details below. Otherwise each result that arrives would close details
        // the person had opened.
        if (auto* details = m_body->findChild<FoldedDetails*>()) m_detailsOpen = details->isOpen();
        discard(m_body);
    }
    m_screen->setWorking(m_busy);
    m_body = new QWidget;
    auto* stack = new QVBoxLayout(m_body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(named(new Heading(displayText(m_doc.title), 26, PaletteMember::ink), "detailTitle"));
    stack->addSpacing(12);
    stack->addWidget(named(new Note(audienceSentence(m_open), PaletteMember::inkSoft), "audienceNote"));
    if (m_preview) {
        stack->addSpacing(22);
        stack->addWidget(new PagePreview(*m_preview));
    }
    if (m_pageMissing) {
        stack->addSpacing(18);
        stack->addWidget(named(new Why(QStringLiteral("The page itself was not kept on this phone, only the record. "
                                                      "The app that holds the PDF prints the signed page from the "
                                                      "record."),
                                       PaletteMember::inkQuiet),
                               "pageMissingWhy"));
    }
    if (m_problem) {
        stack->addSpacing(14);
        stack->addWidget(named(new Said(*m_problem), "problemSaid"));
    }
    stack->addSpacing(22);
    // A share can fail after the details were closed. The guarded pointer is then null and the
    // sentence is dropped; otherwise it becomes the problem shown and the body is drawn again.
    QPointer<SignedDocumentDetail> self(this);
    const auto failed = [self](QString sentence) {
        if (!self) return;
        self->m_problem = sentence;
        self->rebuild();
    };
    auto* actions = new QWidget;
    actions->setObjectName(QStringLiteral("actions"));
    auto* list = new QVBoxLayout(actions);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    if (m_page) {
        const QString file = *m_page;
        list->addWidget(named(new ActionLabel(QStringLiteral("Share the signed page"), PaletteMember::ink, 12, true,
                                              [this, file, failed] { saveCopy(*m_panels, this, file, failed); }),
                              "shareSignedPage"));
        list->addWidget(new Why(QStringLiteral("The PDF with your mark, the document code and the time. Print it or "
                                               "send it."),
                                PaletteMember::inkQuiet));
        list->addSpacing(12);
    }
    // The record is written afresh each time the actions are built.
    try {
        // This call comes before any widget is added, so if the file cannot be written, the link
        // and its explanation are both left out and the rest of the body is still built.
        const QString file = QString::fromStdString(recordFileURL(m_doc).string());
        list->addWidget(named(new ActionLabel(QStringLiteral("Share the record"), PaletteMember::ink, 12, true,
                                              [this, file, failed] { saveCopy(*m_panels, this, file, failed); }),
                              "shareRecord"));
        list->addWidget(new Why(displayText(m_doc.fileName()) + QStringLiteral(": the signed record, text included, for "
                                                                         "anyone checking without the page."),
                                PaletteMember::inkQuiet));
        list->addSpacing(12);
    } catch (const std::exception&) {
    }
    // Offered only while the document is open to anyone, since there is otherwise nothing to
    // withdraw.
    if (m_open) {
        list->addWidget(named(new ActionLabel(QStringLiteral("Ask me each time"), PaletteMember::caution, 12, true,
                                              [this] { askEachTime(); }),
                              "askEachTime"));
        list->addWidget(new Why(QStringLiteral("A scan of the page then needs your answer. The record and the "
                                               "signature stay as they are. This cannot be undone without signing "
                                               "again."),
                                PaletteMember::inkQuiet));
        list->addSpacing(12);
    }
    list->addWidget(new Hairline(PaletteMember::rule));
    stack->addWidget(actions);
    stack->addSpacing(18);
    auto* details = new FoldedDetails;
    details->addContent(new Readout(QStringLiteral("Document code"), displayText(groupedDocumentCode(m_doc.code))));
    details->addContent(new Readout(QStringLiteral("signed"), displayText(pacificTimeText(m_doc.signed_at))));
    details->addContent(new Readout(QStringLiteral("pages"), QString::number(m_doc.pages)));
    details->addContent(new Readout(QStringLiteral("first"), displayText(m_doc.first_line)));
    details->addContent(new Readout(QStringLiteral("last"), displayText(m_doc.last_line)));
    details->setOpen(m_detailsOpen);
    stack->addWidget(details);
    m_screen->addContent(m_body);
    // Sent once the new body is in place, so a listener finds the current widgets. The first one
    // goes out inside the constructor, before the creator can connect, so the creator should read
    // the starting state directly.
    emit stateChanged();
}

} // namespace velmora::app
