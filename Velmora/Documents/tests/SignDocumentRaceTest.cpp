// The sign sheet closed as its PDF finishes reading, and a signing that
// waits on the person's details as its sheet, its details or both go.
#include "Velmora/Documents/SignDocumentModel.h"

#include "Velmora/Documents/tests/DocumentWorld.h"
#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Frame/tests/TeardownRace.h"
#include "tests/support/identity/IdentityWorld.h"
#include "tests/support/paper/Paper.h"

#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

TEST(SignDocumentRace, AFileReadEndingAsTheSheetClosesReachesNoFreedModel)
{
    velmora::test::IdentityWorld world;
    const Bytes pdf = paper::rawPdf({paper::linesPage({"Lease of the flat at 12 Harbour Road"})}, std::string("Lease"));
    const auto file = world.home.root() / "lease.pdf";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
    const QUrl source = QUrl::fromLocalFile(QString::fromStdString(file.string()));
    const Url base = *Url::parse("http://127.0.0.1:9/");
    const QString locator = QStringLiteral("0123456789abcdef");

    std::vector<QFuture<void>> reads;
    test::driveTeardowns(test::raceRounds(300), [&] {
        auto* model = new SignDocumentModel(source, base, locator);
        reads.push_back(model->load());
        return test::ending(model);
    });
    for (const QFuture<void>& read : reads) EXPECT_TRUE(read.isFinished());

    // A sheet that stays has the document read and ready.
    SignDocumentModel kept(source, base, locator);
    QFuture<void> read = kept.load();
    test::settleWork();
    ASSERT_TRUE(read.isFinished());
    EXPECT_EQ(kept.stage().kind, SignDocumentModel::Stage::Kind::ready);
}

// The person's details over the world's store, as the home window's details
// model holds them: opening them and confirming a change answer only when
// the test says so, and what they hand back goes with them, cancelled, as
// the details model's work goes with its window.
class HeldVault final : public DocumentVault {
public:
    explicit HeldVault(test::TestVault& store) : m_store(store) {}

    int unlocks = 0;
    int confirms = 0;

    bool unlocked() const override { return m_store.unlocked(); }
    const std::vector<VaultItem>& items() const override { return m_store.items(); }
    std::optional<QString> error() const override { return m_store.error(); }
    void setError(std::optional<QString> error) override { m_store.setError(std::move(error)); }
    std::shared_ptr<ItemStore> store() const override { return m_store.store(); }
    void save(VaultItem item) override { m_store.save(std::move(item)); }
    QString failureText(const std::exception& failure) const override { return m_store.failureText(failure); }

    QFuture<void> unlock(const std::shared_ptr<AuthContext>& context) override
    {
        ++unlocks;
        m_context = context;
        m_opening = std::make_shared<QPromise<void>>();
        m_opening->start();
        return afterWork(this, m_opening->future(), [] {});
    }
    QFuture<bool> confirmStore(const std::shared_ptr<AuthContext>& act) override
    {
        ++confirms;
        m_context = act;
        m_confirming = std::make_shared<QPromise<bool>>();
        m_confirming->start();
        return afterWork(this, m_confirming->future(), [](bool confirmed) { return confirmed; });
    }

    // The person confirms: the details open, or the change may be made.
    void answer()
    {
        if (m_opening) {
            m_store.open(m_context);
            m_opening->finish();
            m_opening.reset();
        } else if (m_confirming) {
            m_confirming->addResult(true);
            m_confirming->finish();
            m_confirming.reset();
        }
    }

private:
    test::TestVault& m_store;
    std::shared_ptr<AuthContext> m_context;
    std::shared_ptr<QPromise<void>> m_opening;
    std::shared_ptr<QPromise<bool>> m_confirming;
};

// A signing waits on the details at each of its steps (their opening, the
// confirmation of the record's keeping) as its sheet closes, the details go
// (the mark changed) or both (the home window closed). The model is
// destroyed once, when its signing has ended, and never inside a watcher of
// its own; a sheet that stays shows the document signed and not kept.
TEST(SignDocumentRace, ASigningWaitingOnTheDetailsEndsOnceWhateverGoes)
{
    enum class Step { opening, confirming };
    enum class Going { sheet, details, window };
    const struct Case {
        const char* name;
        Step step;
        Going going;
    } cases[] = {
        {"sheet closed while the details open", Step::opening, Going::sheet},
        {"mark changed while the details open", Step::opening, Going::details},
        {"window closed while the details open", Step::opening, Going::window},
        {"sheet closed while the keeping is confirmed", Step::confirming, Going::sheet},
        {"mark changed while the keeping is confirmed", Step::confirming, Going::details},
        {"window closed while the keeping is confirmed", Step::confirming, Going::window},
    };
    test::DocumentWorld w;
    w.world.gate->script(std::vector<PresenceAnswer>(64, PresenceAnswer::allow));
    const Bytes pdf = paper::rawPdf({paper::linesPage({"Lease of the flat at 12 Harbour Road"})}, std::string("Lease"));
    const auto file = w.world.home.root() / "lease.pdf";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
    const QUrl source = QUrl::fromLocalFile(QString::fromStdString(file.string()));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestVault store;
        if (c.step == Step::confirming) store.open();
        auto* details = new HeldVault(store);
        QPointer<HeldVault> detailsGuard(details);
        auto model = std::make_shared<SignDocumentModel>(source, w.base(), w.locator());
        ASSERT_TRUE(test::finished(model->load()));
        ASSERT_TRUE(model->stage().draft);
        const std::weak_ptr<SignDocumentModel> held = model;
        int destroyed = 0;
        QObject::connect(model.get(), &QObject::destroyed, [&destroyed] { ++destroyed; });

        const QFuture<void> done = model->sign(*model->stage().draft, *details);
        ASSERT_TRUE(test::until([&] { return c.step == Step::opening ? details->unlocks == 1 : details->confirms == 1; }));
        if (c.going != Going::details) model.reset();
        if (c.going == Going::sheet) {
            // The person still answers: the details open, the keeping is
            // confirmed, and the record is kept with its sheet gone.
            ASSERT_TRUE(test::until([&] {
                details->answer();
                return details->confirms == 1 && store.items().size() == 1;
            }));
        } else {
            delete details;
        }
        ASSERT_TRUE(test::finished(done));
        test::settleWork();

        if (c.going == Going::details) {
            ASSERT_TRUE(model);
            EXPECT_FALSE(model->busy());
            EXPECT_EQ(model->stage().kind, SignDocumentModel::Stage::Kind::signed_);
            EXPECT_EQ(model->notKept(), QStringLiteral("your details stayed locked"));
            EXPECT_TRUE(store.items().empty());
            EXPECT_EQ(destroyed, 0);
            model.reset();
        } else if (c.going == Going::window) {
            EXPECT_TRUE(store.items().empty());
        }
        // Let go on the next turn of the event loop.
        EXPECT_TRUE(test::until([&] { return held.expired(); })) << "the model outlived its signing";
        EXPECT_EQ(destroyed, 1);
        if (detailsGuard) delete details;
    }
}

} } // namespace
} // namespace velmora::app
