/*
 * Tests the sheet on which a person picks a reason, decides whether to block the asker, and sends
 * a report. The presenter takes the place of the code that opens the sheet: it notes what was
 * reported and hands back a future that stays open until the test settles it. That leaves room to
 * act between the press and its result. Success leads to the done callback, while a failure leaves
 * the sheet as it was, and its error text is set from outside. Report has to be pressed before
 * settling, since the press creates the promise.
 */
#include "Velmora/Requests/ReportSheet.h"

#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/KitSwitch.h"
#include "Velmora/Style/TextBlocks.h"

#include <QPromise>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

const QString kDeclined = QStringLiteral("This request is declined, and nothing is sent.");

// A presenter whose report waits until the test settles it.
struct Presenter {
    // The reason and the block as they were handed over at the press, in order.
    std::vector<std::pair<ReportReason, bool>> reports;
    // Null until the first report, and replaced by each later one.
    std::unique_ptr<QPromise<bool>> pending;
    int done = 0;
    // Counted apart from done, because the sheet may be closed while its report is still under
    // way.
    int closed = 0;

    // The callbacks hold a pointer to the presenter, so it must outlive the sheet and any report
    // still open. Without a note for the switched-off block, the sheet shows none.
    std::unique_ptr<ReportSheet> sheet(std::vector<ReportReason> reasons, std::optional<QString> offNote = kDeclined)
    {
        return std::make_unique<ReportSheet>(
            std::move(reasons), std::move(offNote),
            [this](ReportReason reason, bool block) {
                reports.emplace_back(reason, block);
                pending = std::make_unique<QPromise<bool>>();
                // Started at once, so the future handed to the sheet is already running while the
                // test decides how it ends.
                pending->start();
                return pending->future();
            },
            [this] { ++done; }, [this] { ++closed; });
    }
    void settle(bool ok)
    {
        // The result has to go in before the promise is finished, as a finished one takes no more
        // results. The second round of events runs whatever the first may have left queued.
        pending->addResult(ok);
        pending->finish();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

std::vector<ReportReason> consentReasons()
{
    const auto reasons = askReportReasons();
    return {reasons.begin(), reasons.end()};
}

TEST(ReportSheet, OpensWithNothingChosenAndTheBlockOn)
{
    Presenter presenter;
    auto sheet = presenter.sheet(consentReasons());
    std::vector<QString> labels;
    for (ChoiceButton* choice : sheet->findChildren<ChoiceButton*>()) {
        labels.push_back(choice->titleText()->text());
        EXPECT_FALSE(choice->selected());
    }
    EXPECT_EQ(labels, (std::vector<QString>{"Tried to trick me", "Pretends to be someone it is not",
                                            "Requests I didn't want", "Pressured me", "Something else"}));
    EXPECT_TRUE(sheet->findChild<KitSwitch*>("blockSwitch")->isChecked());
    EXPECT_EQ(sheet->findChild<KitText*>("blockNote")->text(), "Its requests stop reaching you. It is not told.");
    // The block is on from the start, but it does not count as a reason, so there is nothing to
    // report yet.
    EXPECT_FALSE(sheet->findChild<GoButton*>("reportGo")->isEnabled());
    // This reason is not among the five offered for a request, so its label is read directly.
    EXPECT_EQ(reportReasonLabel(ReportReason::forgedDocument), "The page is not what they signed");
}

TEST(ReportSheet, TheSwitchOffNoteIsThePresentersOwn)
{
    Presenter presenter;
    auto consent = presenter.sheet(consentReasons());
    consent->findChild<KitSwitch*>("blockSwitch")->click();
    EXPECT_FALSE(consent->block());
    EXPECT_EQ(consent->findChild<KitText*>("blockNote")->text(), kDeclined);

    // A document check declines nothing, so it says nothing about declining.
    auto document = presenter.sheet({ReportReason::forgedDocument}, std::nullopt);
    document->findChild<KitSwitch*>("blockSwitch")->click();
    EXPECT_TRUE(document->findChild<KitText*>("blockNote")->isHidden());
    // With the block off and no text supplied there is no note at all, which is why the sheet
    // hides the label.
    EXPECT_EQ(blockNote(false, std::nullopt), std::nullopt);
}

TEST(ReportSheet, ReportIsEnabledOnlyWithAReasonWhileNotBusy)
{
    const struct {
        std::optional<ReportReason> reason;
        bool busy;
        bool enabled;
    } cases[] = {
        {std::nullopt, false, false},
        {std::nullopt, true, false},
        {ReportReason::spam, true, false},
        {ReportReason::spam, false, true},
    };
    for (const auto& c : cases) EXPECT_EQ(reportEnabled(c.reason, c.busy), c.enabled);

    Presenter presenter;
    auto sheet = presenter.sheet(consentReasons());
    sheet->findChild<ChoiceButton*>("reason_spam")->click();
    auto* go = sheet->findChild<GoButton*>("reportGo");
    EXPECT_TRUE(go->isEnabled());
    // The reason stays chosen, yet being busy wins, as in the third case of the table.
    sheet->setBusy(true);
    EXPECT_FALSE(go->isEnabled());
}

TEST(ReportSheet, AFailedReportKeepsTheChoiceAndShowsTheError)
{
    Presenter presenter;
    auto sheet = presenter.sheet(consentReasons());
    sheet->findChild<ChoiceButton*>("reason_scam_ask")->click();
    sheet->findChild<KitSwitch*>("blockSwitch")->click();
    sheet->findChild<GoButton*>("reportGo")->click();
    ASSERT_EQ(presenter.reports.size(), 1u);
    // The switch starts on and was pressed once, so the block arrives as false.
    EXPECT_EQ(presenter.reports[0], std::make_pair(ReportReason::scamAsk, false));
    presenter.settle(false);
    EXPECT_EQ(presenter.done, 0);
    EXPECT_EQ(sheet->reason(), ReportReason::scamAsk);
    EXPECT_FALSE(sheet->block());
    // Settling with false carries no words, so the sentence is given to the sheet separately.
    sheet->setError(QStringLiteral("The directory did not answer."));
    ASSERT_NE(sheet->findChild<Said*>("reportError"), nullptr);
    EXPECT_EQ(sheet->findChild<Said*>("reportError")->headline()->text(), "The directory did not answer.");
    // Clearing the error removes its widget rather than leaving an empty one.
    sheet->setError(std::nullopt);
    EXPECT_EQ(sheet->findChild<Said*>("reportError"), nullptr);
}

TEST(ReportSheet, ClosingMidReportStillCallsDoneOnSuccess)
{
    Presenter presenter;
    auto sheet = presenter.sheet(consentReasons());
    sheet->findChild<ChoiceButton*>("reason_other")->click();
    sheet->findChild<GoButton*>("reportGo")->click();
    // The block is read at the press: a later change does not reach it.
    sheet->findChild<KitSwitch*>("blockSwitch")->click();
    sheet->findChild<TinyButton*>("reportClose")->click();
    EXPECT_EQ(presenter.closed, 1);
    // The sheet is destroyed while its report is open, so the result has to reach the done
    // callback without going through the sheet.
    sheet.reset();
    presenter.settle(true);
    EXPECT_EQ(presenter.done, 1);
    EXPECT_EQ(presenter.reports[0], std::make_pair(ReportReason::other, true));
}

} } // namespace
} // namespace velmora::app
