/*
 * Checks that the program's own group identifier yields a private folder under the data home, and
 * that another identifier or a blocked path yields nullopt.
 */
#include "VelmoraVault/Platform/AppGroup.h"

#include "tests/support/common/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

namespace {

TEST(AppGroupTest, TheProgramsOwnGroupOnly)
{
    test::TempHome home;
    const auto container = appGroupContainer(appGroupIdentifier);
    ASSERT_TRUE(container);
    EXPECT_EQ(*container, home.dataHome() / "velmora" / "group");
    struct stat info {};
    ASSERT_EQ(::stat(container->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(appGroupContainer("group.example.other"), std::nullopt);
}

TEST(AppGroupTest, NoContainerWhenTheFolderCannotBeMade)
{
    test::TempHome home;
    std::filesystem::create_directories(home.dataHome());
    // A regular file now holds the name velmora, so no group folder can be made beneath it.
    std::ofstream(home.dataHome() / "velmora") << "a file, not a folder";
    EXPECT_EQ(appGroupContainer(appGroupIdentifier), std::nullopt);
}

} // namespace

} } // namespace
