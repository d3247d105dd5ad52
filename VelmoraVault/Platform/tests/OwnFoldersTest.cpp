#include "VelmoraVault/Platform/OwnFolders.h"

#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Platform/KeyStore.h"
#include "VelmoraVault/Platform/NotificationCentre.h"
#include "VelmoraVault/Platform/SecretStore.h"
#include "tests/support/common/StoreFiles.h"
#include "tests/support/common/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include <sys/stat.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
namespace fs = std::filesystem;

namespace {

// Each store, opened and read from only: the folder an earlier run left open
// to others is closed without waiting for a write, and a store with no
// folder yet makes none.
TEST(OwnFoldersTest, EachStoreClosesItsFolderWhenItOpens)
{
    test::TempHome home;
    const fs::path folder = home.root() / "store";
    const struct {
        const char* name;
        std::function<void()> openAndRead;
    } stores[] = {
        {"keys", [&] { FileKeyStore(folder).find(bytesOf("tag")); }},
        {"secrets", [&] { FileSecretStore(folder).read("service", "account"); }},
        {"defaults", [&] { FileDefaults("suite", folder).object("key"); }},
        {"notifications", [&] { NotificationCentre(folder / "notifications.json").pending(); }},
    };
    for (const auto& store : stores) {
        SCOPED_TRACE(store.name);
        fs::create_directories(folder);
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
        store.openAndRead();
        EXPECT_EQ(test::modeOf(folder), 0700u);
        fs::remove_all(folder);
        store.openAndRead();
        EXPECT_FALSE(fs::exists(folder));
    }
}

TEST(OwnFoldersTest, OnlyFoldersThatExistAreClosed)
{
    test::TempHome home;
    const fs::path open = home.root() / "open";
    const fs::path missing = home.root() / "missing";
    fs::create_directories(open);
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    std::string problem;
    EXPECT_TRUE(closeFoldersThatExist({missing, open}, problem));
    EXPECT_EQ(test::modeOf(open), 0700u);
    EXPECT_FALSE(fs::exists(missing));

    // Something there that is not a folder is reported; the rest are still
    // closed.
    const fs::path file = home.root() / "file";
    { std::ofstream(file) << "x"; }
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    EXPECT_FALSE(closeFoldersThatExist({file, open}, problem));
    EXPECT_FALSE(problem.empty());
    EXPECT_EQ(test::modeOf(open), 0700u);
}

} // namespace

} } // namespace
