// Reads of the requests and official checks that wait on a directory which
// does not answer end with the model that asked for them, rather than hold a
// worker until the request gives up a minute later.
#include "Velmora/Details/EscrowModel.h"
#include "Velmora/Frame/WorkPool.h"
#include "Velmora/Requests/RequestsModel.h"
#include "Velmora/Requests/YourAsksModel.h"
#include "Velmora/Requests/tests/RequestsWorld.h"
#include "VelmoraVault/Requests/SentRequests.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

using test::RequestsWorld;
using velmora::testing::FakeDirectory;

TEST(ReadsEndWithTheirModel, EachLoadWaitingOnASilentDirectoryEndsWhenItsModelGoes)
{
    struct Case {
        const char* name;
        // Makes a model, starts its loads, and hands the model back.
        std::function<std::unique_ptr<QObject>(RequestsWorld&)> load;
    };
    const Case cases[] = {
        {"requests for you and the agreements",
         [](RequestsWorld& w) {
             auto model = std::make_unique<RequestsModel>(w.base(), QString::fromStdString(w.mine));
             model->loadInbox();
             model->loadBindings();
             return std::unique_ptr<QObject>(std::move(model));
         }},
        {"requests sent",
         [](RequestsWorld& w) {
             auto model = std::make_unique<YourAsksModel>(
                 w.base(), QString::fromStdString(w.mine),
                 IdentityKey::authContext(std::string(Requests::Sent::listingPrompt),
                                          Requests::Sent::contextReuseSeconds));
             model->load();
             return std::unique_ptr<QObject>(std::move(model));
         }},
        {"official checks",
         [](RequestsWorld& w) {
             const EscrowModel::AuthorisedKeys keys = [&w](const QString& mark) { return w.model->roster(mark); };
             auto model = std::make_unique<EscrowModel>(w.base(), QString::fromStdString(w.mine), keys);
             model->load();
             return std::unique_ptr<QObject>(std::move(model));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RequestsWorld w;
        // Whatever is read from here on is taken and never answered.
        for (const char* method : {"GET", "POST"})
            w.fake.on(method, "/api/.*", [](const auto&, const auto&, auto&) { return FakeDirectory::Reply::silent(); });
        const std::size_t before = w.fake.requests().size();
        std::unique_ptr<QObject> model = c.load(w);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.fake.requests().size() > before; }, 20000))
            << "nothing was read";
        model.reset();
        // Twenty seconds stand for "at once" on a busy machine: a third of
        // the time after which the read would give up by itself.
        EXPECT_TRUE(workPool()->waitForDone(20000)) << "a read went on without its model";
        workPool()->waitForDone();
    }
}

} } // namespace
} // namespace velmora::app
