/*
 * Builds the help page from fixed texts and opens it in a window-modal sheet when a "?" button is
 * clicked. The functions in How supply the words; the HowView constructor turns them into one
 * block per section, in the order of How::allSections, and remembers each block and title under
 * its section. A view given a section colours that title differently and scrolls to its block
 * after it is shown. HelpButton keeps a section until it is clicked, passes it to the view it
 * creates, and holds on to the sheet so that a second one cannot open from the same button
 * meanwhile.
 */
#include "Velmora/Frame/HowItWorks.h"

#include "Velmora/Frame/MacSheet.h"
#include "Velmora/Style/Screen.h"
#include "Velmora/Style/TextBlocks.h"
#include "Velmora/Style/TierWord.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace velmora::app {

namespace How {

QString introduction()
{
    return QStringLiteral("What your mark is, what the directory holds, and what happens when somebody sends you "
                          "a request. Plain, and including what it does not do.");
}

// Ends the tiers section: the constructor places it under the last tier, inside the same list
// widget.
QString tierClosing()
{
    return QStringLiteral("Nothing in this app marks your own word as verified.");
}

// The order of the entries is part of the meaning. The tiers text in textOf ends with "From
// weakest to strongest:" and the constructor lists these pairs beneath it as they come, from
// selfAsserted to chipVerified. A tier left out here is simply missing from the page; nothing
// reports it.
std::vector<std::pair<Canonical::ClaimTier, QString>> tierSentences()
{
    using Canonical::ClaimTier;
    return {
        {ClaimTier::selfAsserted, QStringLiteral("You typed it. Nobody else has checked it.")},
        {ClaimTier::selfCaptured, QStringLiteral("This phone read it off your own document.")},
        {ClaimTier::peerAttested, QStringLiteral("Another mark signed that it is true. Their word, not an issuer's.")},
        {ClaimTier::walletVerified, QStringLiteral("The ID in your Apple Wallet confirmed it.")},
        {ClaimTier::issuerAttested, QStringLiteral("The body that issues it signed it.")},
        {ClaimTier::chipVerified,
         QStringLiteral("Read from your passport's chip and checked against the issuing country's signature.")},
    };
}

// Gives the title and paragraphs of one section by value, so the caller owns its copy. Each
// paragraph becomes a separate Note on the page, which makes the splits between the strings the
// visible paragraph breaks.
SectionText textOf(HowSection section)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a section added without a text.
    switch (section) {
    case HowSection::mark:
        return {QString::fromUtf8("Your mark"),
                {QString::fromUtf8("Your mark is made on this phone, in a key file that only your account on it can read. The private key is made there and never leaves. Your confirmation releases it for a moment each time something is signed."),
                 QString::fromUtf8("The line you see is drawn from the public half of that key. The same key always draws the same line, and no other key draws it. The sixteen characters under it, your mark number, are worked out from the same public half, and they are how your mark is looked up."),
                 QString::fromUtf8("It says nothing about you on its own. It is an address, not a profile.")}};
    // The trailing underscore is needed because register is a reserved word in C++.
    case HowSection::register_:
        return {QString::fromUtf8("On the directory"),
                {QString::fromUtf8("Putting your mark on the directory sends it the public half of your key. The directory keeps that, and the list of devices allowed to speak for your mark. Nothing else: no name, no documents, no answers."),
                 QString::fromUtf8("The directory works your mark number out again from the key it was sent, so it cannot be told a different number. Your home screen says whether the directory has your mark and since when."),
                 QString::fromUtf8("Being on the directory is what lets somebody who scans you check that the mark is yours, and send you a request. Making a mark and signing with it need no server at all.")}};
    case HowSection::present:
        return {QString::fromUtf8("Showing your mark"),
                {QString::fromUtf8("Show my mark puts the scan card on screen: the same line, with the anchors and corner marks a camera can lock onto. It carries only your mark number."),
                 QString::fromUtf8("The phone that scans it reads the mark number, asks the directory for the public key published for it, and checks that the key works out to that same mark number. It asks for every mark starting with the same four characters and picks yours out itself, so the directory does not learn which mark was scanned.")}};
    // The half second, the two further photos and the 2× lens are plain words here, not values
    // taken from the scanning code, so a change there has to be repeated by hand. The × is not
    // ASCII, which is why the literal has to reach fromUtf8 as UTF-8.
    case HowSection::scan:
        return {QString::fromUtf8("Scanning"),
                {QString::fromUtf8("Point the camera at their card, on their screen or on paper. The line above the words says what to do: come closer, move back, keep all of it in view, bring it to the middle, or hold still. When it says hold still, keep it there: after half a second, once it has focused on the card, the camera takes a full-size photo and reads that. If that photo does not read, it takes up to two more before saying so. For a small card it uses its 2× lens by itself. The phone can be upright or sideways."),
                 QString::fromUtf8("A read gives you their mark number. This phone then asks the directory for the key behind it and checks the key works out to that mark number. If it does, the mark is theirs. If the directory has no key, nobody has put that mark there. If the key works out to a different mark number, the screen tells you not to trust it."),
                 QString::fromUtf8("Then you can send them a request, from this phone. You pick what to ask and how: a yes or no, which never moves the detail; the detail itself, which is amber because it comes to you and you can keep it; or from the issuer, which nobody issues yet and says so. You say who is asking and why, in your words. Your confirmation signs the request with your mark, addressed to theirs, and it goes to their Requests for you. Their answer comes back here with who stands behind each part, in words. If they take it back, this screen says so and any detail they sent is gone."),
                 QString::fromUtf8("Your mark has to be on the directory to send a request, because the directory only carries a request signed by a mark it has. If it is not, the request screen says so and offers to put it there.")}};
    case HowSection::asked:
        // The scanning text above refers to this title by name, so renaming it means changing
        // both.
        return {QString::fromUtf8("Requests for you"),
                {QString::fromUtf8("Somebody who has your mark can send you a request with questions in it. Each one says who is asking, why, and exactly what they want to know, and whether their request is signed by their own mark."),
                 QString::fromUtf8("This phone works out the answers from your details saved here and shows them to you before anything is sent. Most questions are a yes or a no, and the detail itself stays here. Where a question needs the detail itself, it is shown in amber as shares the detail."),
                 QString::fromUtf8("Nothing is sent until you send it. Declining sends nothing, and they learn nothing from it.")}};
    // The single paragraph ends in a colon because the constructor adds the list from
    // tierSentences() right after it, for this section only.
    case HowSection::tiers:
        return {QString::fromUtf8("What an answer is worth"),
                {QString::fromUtf8("Every answer says who stands behind it, and the person asking sees that. From weakest to strongest:")}};
    case HowSection::escrow:
        return {QString::fromUtf8("Official checks"),
                {QString::fromUtf8("Some checks need the details themselves: a background check, a license looked up. The party asking names an accredited authority to do the check."),
                 QString::fromUtf8("If you agree, this phone locks the details to that authority's key before they leave. The directory, which holds them, cannot open them, and the person who asked never receives them. They get only the result."),
                 QString::fromUtf8("A receipt is recorded on your mark when the deposit is opened and when it is destroyed. You can take it back until its window closes. Once it has been read, it has been read.")}};
    case HowSection::withdraw:
        return {QString::fromUtf8("Taking back"),
                {QString::fromUtf8("You can see every request you have answered, and take back any answer. Taking back is signed by this phone and stops any further use of the answer."),
                 QString::fromUtf8("It does not un-send what was sent. Nothing can, and this app will not say otherwise.")}};
    case HowSection::keep:
        return {QString::fromUtf8("My details"),
                {QString::fromUtf8("Documents and details are locked on this phone, under a key only your account on it can use. Opening them needs your confirmation. They are not uploaded."),
                 QString::fromUtf8("Every detail says where it came from. Typing something makes it your own word. Reading a passport's chip makes it the issuing country's.")}};
    case HowSection::devices:
        // The waits named here, a day for a typed pairing code, three days for a new device and
        // two days for a recovery, are written out as text. Nothing ties them to the code that
        // keeps them, so they must be updated together.
        return {QString::fromUtf8("My devices"),
                {QString::fromUtf8("Each device makes its own secret inside its own secure hardware and keeps it. Nothing is copied between them, and your mark number never changes."),
                 QString::fromUtf8("The list of your devices is public, and every change to it is signed by a device already on it. A watch and a web browser can answer for you but cannot change your devices. A device added by typing its pairing code instead of scanning it waits a day before it can answer, and gets your details only when you say so on another device."),
                 QString::fromUtf8("A device you just added can ask and answer at once, but for its first three days it cannot add or remove devices by itself, and your other devices can undo anything it tries. The waits exist so that someone who gets a device onto your list cannot lock you out before you notice. They protect you only when your devices can tell you: iOS decides when the background check runs, and a phone where Velmora was force-quit, a Mac where it is not open, and a watch check only when opened."),
                 QString::fromUtf8("The words you tap when you add a device are tapped on the device being added, because that is the one they protect. Velmora notifications never ask you to type, scan or add anything."),
                 QString::fromUtf8("A recovery kit is a file and seven words. With both, you can get your mark back if you lose every device, after a two-day wait your devices can cancel. Anyone with the file and its words can also open copies of your details. The words are only ever typed into the Velmora app, on a phone, under Recover my mark. No web page and no person ever needs them."),
                 QString::fromUtf8("A device you remove keeps whatever it already had until it is erased. Use Find My to erase a lost one. Changing Face ID on a phone makes that phone unable to sign; you remove it from another device and add it again."),
                 QString::fromUtf8("Apple's check proves a genuine Velmora app on genuine Apple hardware, and nothing about whose device it is. You can check Apple's confirmation again yourself with custody-recheck-tool, published with the directory."),
                 QString::fromUtf8("If the directory itself were broken into, it could skip the waits and keep devices that have not checked lately from seeing a change. It could not sign a change to your list, because only your devices can. A list checked away from the directory proves each change was signed by a device allowed to make it, not that it is the latest list or that the waits were kept.")}};
    case HowSection::limits:
        return {QString::fromUtf8("What this does not do yet"),
                {QString::fromUtf8("Most answers are your own word today. They are tied to an identity that cannot be borrowed, which is better than a typed form, but an answer only becomes independent when whoever issued a document vouches for it directly. Until then it is described as yours, not as verified."),
                 QString::fromUtf8("Someone still has to look at you. Checking that a face matches a document happens between two people. What changes is that afterwards nobody keeps a copy."),
                 QString::fromUtf8("Your mark lives on your devices. What each one signs with cannot leave it, so it cannot be backed up: a recovery kit is how a mark comes back when every device is gone.")}};
    }
    // Reached only by a value without a case above. The constructor would then draw a block with
    // an empty title and no paragraphs.
    return {};
}

} // namespace How

// Builds the whole page once; afterwards the view only looks up blocks and scrolls. Without a
// section no title is singled out and the page stays at its top when shown.
HowView::HowView(std::optional<HowSection> section, QWidget* parent) : QWidget(parent), m_section(section)
{
    setObjectName(QStringLiteral("howView"));
    // The button only emits closeRequested, because the view does not know what holds it.
    // HelpButton::open connects that signal to the dialog's reject; another holder has to connect
    // it as well, or Close does nothing.
    auto* close = new TinyButton(QStringLiteral("Close"), PaletteMember::inkSoft, std::nullopt,
                                 [this] { emit closeRequested(); });
    close->setObjectName(QStringLiteral("howClose"));
    m_screen = new Screen(QStringLiteral("How Velmora works"), SpineKind::carrier, false, std::nullopt,
                          std::nullopt, close, this);
    // No margins, so the screen fills the view to its edges.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_screen);

    // Widgets made without a parent in this constructor get one when they join a layout that
    // belongs to a widget; here introLayout hands the note to introBlock.
    auto* intro = new Note(How::introduction(), PaletteMember::inkSoft);
    intro->setObjectName(QStringLiteral("howIntro"));
    auto* introBlock = new QWidget();
    auto* introLayout = new QVBoxLayout(introBlock);
    introLayout->setContentsMargins(0, 0, 0, 24);
    introLayout->addWidget(intro);
    m_screen->addContent(introBlock);

    // The order of allSections is the order on the page, and a section missing from it has neither
    // a block nor a title to look up later.
    for (HowSection s : How::allSections) {
        const How::SectionText text = How::textOf(s);
        auto* block = new QWidget();
        block->setObjectName(QStringLiteral("howBlock_") + How::rawValue(s));
        auto* stack = new QVBoxLayout(block);
        stack->setContentsMargins(0, 0, 0, 26);
        stack->setSpacing(12);
        auto* rule = new Hairline(PaletteMember::rule);
        // The rule has its own box so that it can stand further from the title than the other
        // parts do from each other: 8 of bottom margin plus the stack's spacing of 12 makes 20,
        // against 12 between the title and the first paragraph.
        auto* ruleBox = new QVBoxLayout();
        ruleBox->setContentsMargins(0, 0, 0, 8);
        ruleBox->addWidget(rule);
        // The box has no parent until now; adding it to the stack also moves the rule inside it
        // under the block.
        stack->addLayout(ruleBox);
        // An empty optional equals no section, so a view opened without one draws every title in
        // ink.
        auto* title = new KitText(text.title, TypeScale::sectionTitle(),
                                  section == s ? PaletteMember::positive : PaletteMember::ink);
        title->setObjectName(QStringLiteral("howTitle_") + How::rawValue(s));
        // The title is a plain text widget, so its role as a heading is told to assistive
        // technology through the description.
        title->setAccessibleDescription(QStringLiteral("header"));
        stack->addWidget(title);
        for (const QString& paragraph : text.paragraphs) {
            stack->addWidget(new Note(paragraph, PaletteMember::inkSoft));
        }
        if (s == HowSection::tiers) {
            auto* list = new QWidget();
            list->setObjectName(QStringLiteral("howTierList"));
            auto* entries = new QVBoxLayout(list);
            entries->setContentsMargins(0, 0, 0, 0);
            // Entries stand 10 apart while a tier word and its sentence are only 3 apart, so each
            // pair reads as one item.
            entries->setSpacing(10);
            // The vector is a temporary, but the loop binds it to a reference and so keeps it
            // alive until the last entry is made.
            for (const auto& [tier, sentence] : How::tierSentences()) {
                auto* entry = new QWidget(list);
                auto* pair = new QVBoxLayout(entry);
                pair->setContentsMargins(0, 0, 0, 0);
                pair->setSpacing(3);
                pair->addWidget(new TierWord(tier, std::nullopt, false, entry));
                pair->addWidget(new Why(sentence, PaletteMember::inkQuiet, entry));
                entries->addWidget(entry);
            }
            auto* closing = new Note(How::tierClosing(), PaletteMember::inkSoft);
            closing->setObjectName(QStringLiteral("howTierClosing"));
            // The extra box adds 4 on top of the list's spacing of 10, which puts the closing
            // sentence 14 below the last tier instead of 10.
            auto* closingBox = new QVBoxLayout();
            closingBox->setContentsMargins(0, 4, 0, 0);
            closingBox->addWidget(closing);
            entries->addLayout(closingBox);
            stack->addWidget(list);
        }
        // The maps are only an index for block() and title(); they do not own the widgets. If a
        // section were listed twice, the later block would replace the earlier one as the target
        // of a scroll.
        m_blocks[s] = block;
        m_titles[s] = title;
        m_screen->addContent(block);
    }
    // Each section draws its rule above itself, so the last one needs this line to be closed off
    // below.
    m_screen->addContent(new Hairline(PaletteMember::rule));
}

// Gives null for a section that was not built. It uses find because operator[] would insert an
// empty entry and cannot be called on a const map.
QWidget* HowView::block(HowSection section) const
{
    const auto it = m_blocks.find(section);
    return it == m_blocks.end() ? nullptr : it->second;
}

// Looks the title up as block() does, with null for a section that was not built.
KitText* HowView::title(HowSection section) const
{
    const auto it = m_titles.find(section);
    return it == m_titles.end() ? nullptr : it->second;
}

// The size the help sheet opens at: HelpButton::open resizes its dialog to this.
QSize HowView::sizeHint() const
{
    return {MacSheet::idealWidth, MacSheet::idealHeight};
}

// Besides guiding layouts, this is set as the dialog's minimum size by HelpButton::open, so the
// person cannot shrink the sheet below it.
QSize HowView::minimumSizeHint() const
{
    return {MacSheet::minWidth, MacSheet::minHeight};
}

// Runs at every show, not just the first, so a view that is hidden and shown again returns to its
// section even if the reader had scrolled away.
void HowView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_section) {
        return;
    }
    // One step later, once the sheet has its size and layout.
    QPointer<HowView> self(this);
    // With this view as the timer's context, Qt drops the call if the view is destroyed before the
    // event loop gets to it.
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_section) {
            self->m_screen->scrollToTop(self->block(*self->m_section));
        }
    });
}

// The section is only stored here; it takes effect in open(), when the view is made. The button
// draws its label with child widgets in its own layout instead of a button text.
HelpButton::HelpButton(std::optional<HowSection> section, QWidget* parent)
    : KitButton(nullptr, parent), m_section(section)
{
    // The visible label is a bare "?", so the button itself carries the words a screen reader
    // should speak.
    setAccessibleName(QStringLiteral("How Velmora works"));
    auto* mark = new KitText(QStringLiteral("?"), TypeScale::helpMark, PaletteMember::inkSoft, this);
    mark->setObjectName(QStringLiteral("helpMark"));
    mark->setNoWrap(true);
    mark->setAccessibleName(QString());
    // The mark and the line lie on top of the button. Letting mouse events through both makes the
    // whole area behave as one target, with presses going straight to the button.
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* rule = new RuleLine(Tint(PaletteMember::inkSoft, 0.35), 1, this);
    rule->setAttribute(Qt::WA_TransparentForMouseEvents);

    // The underline is as wide as the "?" and lies under its 5 points of
    // space; around both, 6 points above and below and 9 at the sides.
    rule->setFixedWidth(mark->sizeHint().width());
    auto* label = new QVBoxLayout();
    label->setContentsMargins(9, 6, 9, 6);
    label->setSpacing(4);
    label->addWidget(mark, 0, Qt::AlignHCenter);
    label->addWidget(rule, 0, Qt::AlignHCenter);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    // Equal stretches on both sides, and above and below in the frame, keep the label centred when
    // the button is larger than it.
    row->addStretch(1);
    row->addLayout(label);
    row->addStretch(1);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addStretch(1);
    frame->addLayout(row);
    frame->addStretch(1);
    // The smallest clickable area, whatever the size of the glyph. A "?" 10 wide gives a label of
    // 10 + 9 + 9 = 28, and the remaining 16 is split by the stretches into 8 on each side.
    setMinimumSize(44, 44);
    // Keeps a surrounding layout from stretching the button past its size hint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &HelpButton::open);
}

// Hands Screen a function that makes help buttons, so Screen is given them without having to name
// this class.
void HelpButton::installInScreens()
{
    // The function captures nothing, so it can be kept for the rest of the run without depending
    // on the life of another object.
    Screen::setHelpButtonMaker([](HowSection section, QWidget* parent) { return new HelpButton(section, parent); });
}

// Opens the help at this button's section. m_sheet is set while the sheet is up and cleared when
// it finishes, which limits each button to one sheet at a time.
void HelpButton::open()
{
    if (m_sheet != nullptr) {
        return;
    }
    // Not wrapped in the sheet frame: the help sheet has only a paper ground.
    auto* dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("helpSheet"));
    // Blocks the window this button is in, which is the dialog's parent, and leaves unrelated
    // windows usable.
    dialog->setWindowModality(Qt::WindowModal);
    // The dialog deletes itself once it is closed, taking the view with it, so nothing may use
    // either of them after that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new HowView(m_section, dialog);
    layout->addWidget(view);
    // Opened at the view's own size: left to itself a window would shrink to
    // a fraction of the screen, below what the help can be read in.
    dialog->setMinimumSize(view->minimumSizeHint());
    // Only the width has an upper limit; the sheet can be made as tall as the screen allows. Both
    // limits are set before the resize, which Qt keeps within them.
    dialog->setMaximumWidth(MacSheet::maxWidth);
    dialog->resize(view->sizeHint());
    // Close takes the same path as the Escape key: reject() ends the dialog, which emits finished
    // and so clears m_sheet below.
    connect(view, &HowView::closeRequested, dialog, &QDialog::reject);
    QPointer<HelpButton> self(this);
    // finished comes however the dialog is ended, accepted or rejected, so this one connection is
    // enough to let the button open a sheet again. The button is the context object, so the
    // connection ends with it.
    connect(dialog, &QDialog::finished, this, [self] {
        if (self) {
            self->m_sheet = nullptr;
        }
    });
    m_sheet = dialog;
    // open() shows the sheet and returns at once, unlike exec(), so the end of the sheet is
    // learned only through finished.
    dialog->open();
}

} // namespace velmora::app
