// "My devices" over a directory whose read of the list fails once, each way
// it can fail: the words the person reads, and that "Try again" reads the
// list again and shows it.
#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Devices/DevicesModel.h"
#include "Velmora/Devices/DevicesView.h"
#include "Velmora/Devices/tests/KitTestSupport.h"
#include "Velmora/Devices/tests/Shown.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Frame/CallWatch.h"
#include "Velmora/Style/Screen.h"
#include "Velmora/Style/TextBlocks.h"
#include "tests/support/directory/FailedReads.h"
#include "tests/support/portable/MarkWorld.h"

#include <QTest>
#include <gtest/gtest.h>

#include <map>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::app;
using app::test::AnsweredPanels;
using app::test::grabTo;
using app::test::waitUntil;
using velmora::testing::FakeDirectory;

// Each round builds a new world and view, lets the first read fail in one scripted way, checks the
// sentence shown, then presses the button and waits for the list. The trace names the failure, so
// a broken round can be told from the others.
TEST(DevicesFailedReads, EachFailedReadIsSaidPlainlyAndTryAgainReadsTheListAgain)
{
    const QString unreadable = QStringLiteral("The directory's answer could not be read. Try again later.");
    // Keyed by the failure's own name, which must match letter for letter. A kind of failure added
    // to failedReads needs a sentence here too, or its round stops at the count check below.
    const std::map<std::string, QString> words = {
        {"500 with its error", QStringLiteral("Something went wrong on our side. Try again later.")},
        {"502 with an empty object", QStringLiteral("The directory could not do this just now. Try again later.")},
        {"503", QStringLiteral("The directory could not do this just now. Try again later.")},
        {"429 with Retry-After", QStringLiteral("Too many requests. Try again later.")},
        {"200 with an empty object", unreadable},
        {"200 that is not JSON", unreadable},
        {"200 with chain of another type", unreadable},
        {"a cut connection",
         QStringLiteral("The connection was lost. Check this computer's connection to the internet, then try again.")},
        {"no answer", QStringLiteral("The directory did not answer. Try again later.")},
    };
    // Declared outside the loop because every round's world is handed this one session setup, and
    // it has to outlive them all.
    velmora::testing::ImpatientSession impatient;
    for (const velmora::testing::FailedRead& failed : velmora::testing::failedReads("chain")) {
        SCOPED_TRACE(failed.what);
        velmora::test::MarkWorld w(velmora::test::kMarkWorldStart, impatient);
        w.make();
        // The list as the directory serves it, for every read after the failed one.
        const std::string path = "/api/marks/" + w.locator() + "/roster";
        // The good answer is fetched before the path is scripted. Asked for afterwards, this
        // request could itself be given the failed reply meant for the screen.
        HTTPRequest get;
        get.url = *Url::parse(w.fake.baseText() + path);
        const HTTPResponse good = VelmoraHTTP::session().send(get);
        ASSERT_EQ(good.status, 200);
        FakeDirectory::Reply served = FakeDirectory::Reply::text(200, std::string(good.body.begin(), good.body.end()),
                                                                 "application/json");
        // Order matters: the failed reply answers the screen's first read, the saved answer the
        // one after "Try again".
        w.fake.script("GET", path, {failed.reply, served});

        DevicesModel model(w.held, [&] { return w.clock.now(); }, QTimeZone(QByteArray("UTC")));
        // The panels and the watch are declared before the view that refers to them, so they are
        // destroyed after it.
        AnsweredPanels panels;
        CallWatch watch;
        DevicesView view(model, panels, &watch);
        view.resize(600, 1000);
        view.show();
        // The sentence in place of the list, once the screen has been rebuilt.
        const auto readFailed = [&] {
            app::test::settle();
            return view.findChild<Lede*>(QStringLiteral("readFailed"));
        };
        ASSERT_TRUE(waitUntil([&] { return readFailed() != nullptr && !model.busy(); }));
        Lede* lede = readFailed();
        ASSERT_NE(lede->sentence(), nullptr);
        // Checked before the lookup because at() throws on a missing key, which would end the
        // whole test instead of pointing to the absent sentence.
        ASSERT_EQ(words.count(failed.what), 1u);
        EXPECT_EQ(lede->sentence()->text(), words.at(failed.what));
        if (failed.what == "500 with its error") {
            EXPECT_TRUE(grabTo(&view, QStringLiteral("devices-read-failed-500")));
        }
        if (failed.what == "a cut connection") {
            EXPECT_TRUE(grabTo(&view, QStringLiteral("devices-read-failed-cut")));
        }

        auto* again = view.findChild<TinyButton*>(QStringLiteral("readAgain"));
        ASSERT_NE(again, nullptr);
        // Counted just before the key press, since the path has already been asked for by the
        // setup and by the failed read. Only growth from here shows a new read.
        const std::size_t readsBefore = w.fake.requestsTo(path).size();
        QTest::keyClick(again, Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return readFailed() == nullptr && !model.busy(); }));
        // The sentence going away would not prove that the list came back, so the listing and the
        // request count are checked as well.
        EXPECT_TRUE(model.listing().has_value());
        EXPECT_GT(w.fake.requestsTo(path).size(), readsBefore);
    }
}

} } // namespace ::VELMORA_UNITY_ID
