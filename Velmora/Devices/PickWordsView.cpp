/*
 * Builds the screen where a person picks the row of words another device shows, and takes that
 * pick to the portable identity. A press calls choose, which hands a copy of the row to m_choice;
 * unless an earlier choice still runs, that calls the finish function built in the constructor.
 * There finishJoin runs as work of the model, and the stage it returns comes back through the
 * application's event loop to m_next. The model's busy state switches the word rows on and off.
 */
#include "Velmora/Devices/PickWordsView.h"

#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Devices/DevicesModel.h"
#include "Velmora/Devices/DevicesViewParts.h"
#include "Velmora/Devices/PairingChrome.h"
#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Style/Beam.h"
#include "Velmora/Style/Codes.h"
#include "Velmora/Style/TextBlocks.h"
#include "VelmoraVault/Portable/PortableIdentity.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QVBoxLayout>

namespace velmora::app {

namespace {

using DeviceWords::Tone;

const TypeSpec kLocator{Family::mono, 11, TextStyle::caption, Weight::regular, 1.6};

// One row of words as a button: a hairline, the words, and room around them.
class WordRowButton : public KitButton {
public:
    WordRowButton(const std::vector<std::string>& words, std::function<void()> action) : KitButton(std::move(action))
    {
        QStringList texts;
        for (const std::string& word : words) texts << QString::fromStdString(word);
        setAccessibleName(texts.join(QStringLiteral(", ")));
        auto* stack = plainStack(this, 0);
        auto* rule = new Hairline(PaletteMember::rule, this);
        auto* row = new WordRow(texts, 20, this);
        row->setObjectName(QStringLiteral("rowWords"));
        // Clicks on the rule or the words pass through to the button, so the whole row answers as
        // one target.
        for (QWidget* part : {static_cast<QWidget*>(rule), static_cast<QWidget*>(row)})
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
        stack->addWidget(rule);
        stack->addSpacing(12);
        stack->addWidget(row);
        stack->addSpacing(12);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
};

} // namespace

PickWordsView::PickWordsView(DevicesModel& model, std::string locator, std::string path, std::int64_t width,
                             std::vector<std::vector<std::string>> rows, std::function<void(const JoinStage&)> next,
                             QWidget* parent)
    : QWidget(parent), m_model(&model), m_rows(std::move(rows)), m_next(std::move(next)),
      m_choice([this](std::optional<std::vector<std::string>> choosing, std::function<void()> done) {
          // The work holds its own share of the identity, which stays alive until finishJoin ends
          // even if its other holders go.
          const std::shared_ptr<PortableIdentity> identity = m_model->sharedIdentity();
          // Turns null when the view is destroyed. The work only carries it; it is read in the
          // queued call on the main thread.
          QPointer<PickWordsView> view(this);
          afterWork(this, m_model
              ->run([identity, choosing, view]() -> std::optional<std::string> {
                  const JoinStage stage = identity->finishJoin(choosing);
                  // Handed over before the list is read again, on the main
                  // thread, where the view may have gone meanwhile.
                  QMetaObject::invokeMethod(
                      QCoreApplication::instance(),
                      [view, stage] {
                          // Calling an empty std::function throws, so m_next is tested along with
                          // the view.
                          if (view && view->m_next) view->m_next(stage);
                      },
                      Qt::QueuedConnection);
                  // The result is empty whatever the stage, since the outcome travels through
                  // m_next.
                  return std::nullopt;
              }),
                  [done = std::move(done)](bool) { done(); });
      })
{
    setObjectName(QStringLiteral("pickWordsView"));
    auto* stack = plainStack(this, 16);
    const QString mark = QString::fromStdString(locator);
    // The last four characters are shown, so "a1b2c3d4" gives "c3d4"; a shorter locator appears
    // whole.
    stack->addWidget(namedLede(QStringLiteral("Joining the mark ending ") + mark.right(4),
                               QStringLiteral("Tap the words your iPhone is showing. If your iPhone is not showing "
                                              "words, stop."),
                               Tone::ink));

    auto* trace = new Beam(NoticeTrace{QString::fromStdString(path), width}, 1.6, false, true, 1.0);
    trace->setObjectName(QStringLiteral("markTrace"));
    trace->setAccessibleName(QStringLiteral("The mark you would join"));
    trace->setFixedHeight(44);
    stack->addWidget(trace);

    auto* shown = new KitText(groupedInFours(mark), kLocator, PaletteMember::inkQuiet);
    shown->setNoWrap(true);
    auto* number = new CopyableCode(mark, QStringLiteral("Copy mark number"), shown);
    number->setObjectName(QStringLiteral("markNumber"));
    stack->addWidget(number, 0, Qt::AlignLeft);

    stack->addWidget(namedDetails(QStringLiteral("Details"),
                                  {{"It must be your own mark, made on another of your own devices. If someone else "
                                    "set this up for you, they will see everything you keep here. Make your own "
                                    "mark instead.",
                                    Tone::amber}},
                                  "details"));

    auto* block = new QWidget();
    block->setObjectName(QStringLiteral("wordRows"));
    auto* rowsStack = plainStack(block, 0);
    for (std::size_t index = 0; index < m_rows.size(); ++index) {
        // Each row is its own button, so two equal rows are both shown.
        auto* button = new WordRowButton(m_rows[index], [this, index] { choose(index); });
        button->setObjectName(QStringLiteral("wordRow%1").arg(index));
        // Only the word rows are kept here, so refreshRows leaves "None of these match" as it is.
        m_rowButtons.push_back(button);
        rowsStack->addWidget(button);
    }
    auto* none = new Choice(QStringLiteral("None of these match"), QString(), QString(), StateChip::Tone::quiet,
                            [this] { choose(std::nullopt); });
    none->setObjectName(QStringLiteral("noneMatch"));
    rowsStack->addWidget(none);
    // A word row draws its rule above its words, so the block needs one more to close it below.
    rowsStack->addWidget(new Hairline(PaletteMember::rule));
    stack->addWidget(block);

    connect(m_model, &DevicesModel::busyChanged, this, &PickWordsView::refreshRows);
    // The signal tells only of later changes, so a model that is already busy needs this first
    // call.
    refreshRows();
}

void PickWordsView::refreshRows()
{
    for (QWidget* button : m_rowButtons) button->setEnabled(!m_model->busy());
}

bool PickWordsView::choose(std::optional<std::size_t> index)
{
    // With three rows, index 2 passes and 3 is refused before any choice starts. Having no index
    // passes too.
    if (index && *index >= m_rows.size()) return false;
    // The row is copied, so m_rows keeps its contents for a later press. No index becomes no row
    // at all, which is not the same as a row without words.
    return m_choice.choose(index ? std::optional(m_rows[*index]) : std::nullopt);
}

} // namespace velmora::app
