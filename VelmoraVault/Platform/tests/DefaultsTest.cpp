#include "VelmoraVault/Platform/Defaults.h"

#include "VelmoraVault/Platform/Keychain.h"
#include "VelmoraVault/Support/AtomicFile.h"
#include "tests/support/common/ChildProcess.h"
#include "tests/support/common/Links.h"
#include "tests/support/common/StoreFiles.h"
#include "tests/support/common/TempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
namespace fs = std::filesystem;

namespace {

struct Backend {
    const char* name;
    std::function<std::shared_ptr<Defaults>()> make;
};

const Backend kBackends[] = {
    {"file", [] { return std::make_shared<FileDefaults>("id.velmora.test"); }},
    {"memory", [] { return std::make_shared<MemoryDefaults>(); }},
};

} // namespace

TEST(DefaultsTest, TypedReadsOfEachStoredType)
{
    struct Case {
        const char* key;
        std::optional<Defaults::Value> value;
        bool boolean;
        std::int64_t integer;
        double number;
        std::optional<std::string> string;
    };
    const Case cases[] = {
        {"absent", std::nullopt, false, 0, 0, std::nullopt},
        {"true", true, true, 1, 1, std::nullopt},
        {"false", false, false, 0, 0, std::nullopt},
        {"int", std::int64_t{-42}, true, -42, -42, std::nullopt},
        {"zero", std::int64_t{0}, false, 0, 0, std::nullopt},
        {"double", 2.75, true, 2, 2.75, std::nullopt},
        {"huge", 1e300, true, INT64_MAX, 1e300, std::nullopt},
        {"yes", std::string("YES"), true, 0, 0, "YES"},
        {"digits", std::string("17"), false, 17, 17, "17"},
        {"text", std::string("velmora \xE2\x80\x94 mark"), false, 0, 0, "velmora \xE2\x80\x94 mark"},
    };
    for (const Backend& backend : kBackends) {
        SCOPED_TRACE(backend.name);
        test::TempHome home;
        auto defaults = backend.make();
        for (const Case& c : cases) {
            if (c.value) {
                ASSERT_TRUE(defaults->set(c.key, *c.value));
            }
        }
        // Read through a fresh instance where there is a file behind it.
        if (std::string(backend.name) == "file") {
            defaults = backend.make();
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.key);
            EXPECT_EQ(defaults->object(c.key), c.value);
            EXPECT_EQ(defaults->boolean(c.key), c.boolean);
            EXPECT_EQ(defaults->integer(c.key), c.integer);
            EXPECT_EQ(defaults->number(c.key), c.number);
            EXPECT_EQ(defaults->string(c.key), c.string);
        }
        EXPECT_TRUE(defaults->remove("int"));
        EXPECT_TRUE(defaults->remove("never there"));
        EXPECT_FALSE(defaults->object("int").has_value());
        EXPECT_TRUE(defaults->boolean("true"));
    }
}

TEST(FileDefaultsTest, OneFilePerSuiteWrittenAtomically)
{
    test::TempHome home;
    FileDefaults standard;
    FileDefaults other("../escape/suite");
    EXPECT_EQ(standard.file(), home.configHome() / "velmora" / "standard.json");
    EXPECT_EQ(other.file().parent_path(), home.configHome() / "velmora");

    ASSERT_TRUE(standard.set("velmora.hadIdentity", true));
    ASSERT_TRUE(other.set("velmora.hadIdentity", false));
    EXPECT_TRUE(standard.boolean("velmora.hadIdentity"));
    EXPECT_FALSE(other.boolean("velmora.hadIdentity"));
    std::string text;
    ASSERT_EQ(readWholeFile(standard.file(), text), FileRead::ok);
    EXPECT_EQ(text, "{\"velmora.hadIdentity\":true}");

    // A failed write reports false and keeps the old file and value.
    {
        AtomicFile::InjectedFailure inject(AtomicFile::Step::rename);
        EXPECT_FALSE(standard.set("velmora.hadIdentity", false));
    }
    EXPECT_TRUE(standard.boolean("velmora.hadIdentity"));

    // A damaged file (cut off, or JSON but no object) reads as an empty suite.
    // A change keeps it aside, whole, and starts the suite again, so that no
    // later change is refused for good. Nested 100,000 deep, a file must not
    // exhaust the stack either.
    const std::string deep = R"({"velmora.hadIdentity":true,"a":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    std::vector<std::string> keptSoFar;
    for (const std::string& damaged :
         {std::string(R"({"velmora.hadIdentity":true,"count":)"), std::string("[1,2"), std::string("[]"),
          std::string("null"), deep}) {
        SCOPED_TRACE(damaged.substr(0, 40));
        {
            std::ofstream out(standard.file(), std::ios::trunc);
            out << damaged;
        }
        EXPECT_FALSE(standard.object("velmora.hadIdentity").has_value());
        EXPECT_TRUE(standard.remove("velmora.hadIdentity"));
        keptSoFar.push_back(damaged);
        EXPECT_EQ(test::keptAside(standard.file()), keptSoFar);
        EXPECT_TRUE(standard.set("count", std::int64_t{3}));
        EXPECT_EQ(standard.integer("count"), 3);
        EXPECT_EQ(test::keptAside(standard.file()).size(), keptSoFar.size()) << "a file that reads is not kept";
    }
    // An empty file holds nothing a write could lose.
    std::ofstream(standard.file(), std::ios::trunc).close();
    EXPECT_TRUE(standard.set("count", std::int64_t{3}));
    EXPECT_EQ(standard.integer("count"), 3);
    EXPECT_EQ(test::keptAside(standard.file()).size(), keptSoFar.size());

    // A suite file that is a link to something that does not read (an I/O
    // error) is not replaced: the change is not stored.
    {
        const std::filesystem::path broken = home.configHome() / "velmora" / "broken.json";
        std::filesystem::create_symlink("/proc/self/mem", broken);
        FileDefaults unreadable("broken");
        ASSERT_EQ(unreadable.file(), broken);
        EXPECT_FALSE(unreadable.object("count").has_value());
        EXPECT_FALSE(unreadable.set("count", std::int64_t{1}));
        EXPECT_TRUE(std::filesystem::is_symlink(broken));
    }
    // A suite file that is a fifo is not waited on.
    {
        const std::filesystem::path fifo = home.configHome() / "velmora" / "fifo.json";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        EXPECT_TRUE(test::returnsWithin(std::chrono::seconds(5), [] {
            FileDefaults waiting("fifo");
            if (waiting.object("count").has_value() || !waiting.set("count", std::int64_t{1})) std::_Exit(1);
        }));
    }

    // Whole numbers written by hand beyond the signed 64-bit range saturate
    // rather than wrap round to negative numbers.
    {
        std::ofstream out(standard.file(), std::ios::trunc);
        out << "{\"largest\":9223372036854775807,\"past\":9223372036854775808,"
               "\"top\":18446744073709551615,\"lowest\":-9223372036854775808}";
    }
    struct Case {
        const char* key;
        std::int64_t integer;
    };
    const Case wide[] = {
        {"largest", INT64_MAX},
        {"past", INT64_MAX},
        {"top", INT64_MAX},
        {"lowest", INT64_MIN},
    };
    for (const Case& c : wide) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(standard.integer(c.key), c.integer);
        EXPECT_EQ(standard.object(c.key), Defaults::Value(c.integer));
        EXPECT_TRUE(standard.boolean(c.key));
    }
}

// A suite file that is a link of the person's own to their own file is read
// and changed through it; any other link reads as an empty suite, and a
// change is refused, leaving the link and what it leads to as they are.
TEST(FileDefaultsTest, ASuiteFileIsALinkOnlyWhenItIsThePersonsOwn)
{
    for (const test::LinkCase& c : test::linkCases()) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        FileDefaults suite("linked");
        const fs::path leadsTo = home.root() / "dotfiles" / "linked.json";
        test::plantLink(c, suite.file(), leadsTo, R"({"kept":"yes","count":2})");

        EXPECT_EQ(suite.string("kept"), c.followed ? std::optional<std::string>("yes") : std::nullopt);
        EXPECT_EQ(suite.set("count", std::int64_t{3}), c.followed);
        EXPECT_EQ(suite.integer("count"), c.followed ? 3 : 0);
        EXPECT_TRUE(fs::is_symlink(suite.file()));
        if (c.followed) {
            EXPECT_EQ(nlohmann::json::parse(test::contentsOf(leadsTo)), nlohmann::json({{"kept", "yes"}, {"count", 3}}));
        } else if (fs::is_regular_file(leadsTo)) {
            EXPECT_EQ(test::contentsOf(leadsTo), R"({"kept":"yes","count":2})");
        }
        EXPECT_TRUE(test::keptAside(suite.file()).empty());
    }
}

TEST(DefaultsTest, DictionaryRoundTripsAndReadsAsNothingElse)
{
    const Defaults::Dictionary marker{{"by", std::string("Anna's iPhone")}, {"on", 1765403200.5}, {"n", std::int64_t{3}},
                                      {"flag", true}};
    for (const Backend& backend : kBackends) {
        SCOPED_TRACE(backend.name);
        test::TempHome home;
        auto defaults = backend.make();
        ASSERT_TRUE(defaults->set("marker", marker));
        EXPECT_EQ(defaults->dictionary("marker"), marker);
        EXPECT_EQ(defaults->object("marker"), Defaults::Value(marker));
        EXPECT_FALSE(defaults->boolean("marker"));
        EXPECT_EQ(defaults->integer("marker"), 0);
        EXPECT_EQ(defaults->number("marker"), 0);
        EXPECT_EQ(defaults->string("marker"), std::nullopt);
        ASSERT_TRUE(defaults->set("text", std::string("x")));
        EXPECT_EQ(defaults->dictionary("text"), std::nullopt);
        EXPECT_EQ(defaults->dictionary("absent"), std::nullopt);
    }
}

TEST(DefaultsTest, StoredDictionaryReadsPlainMembersAndKeepsTheRest)
{
    test::TempHome home;
    FileDefaults defaults("id.velmora.test");
    fs::create_directories(defaults.file().parent_path());
    std::ofstream(defaults.file()) << R"({"marker":{"on":12,"deep":{"x":1},"list":[1],"none":null,"by":"Mac"}})";
    const Defaults::Dictionary expected{{"on", std::int64_t{12}},
                                        {"deep", Defaults::Unknown{R"({"x":1})"}},
                                        {"list", Defaults::Unknown{"[1]"}},
                                        {"none", Defaults::Unknown{"null"}},
                                        {"by", std::string("Mac")}};
    EXPECT_EQ(defaults.dictionary("marker"), expected);
}

TEST(FileDefaultsTest, ProcessesWritingOneSuiteKeepEachOthersKeys)
{
    velmora::test::TempHome home;
    constexpr int processes = 4;
    constexpr int keys = 40;
    std::vector<pid_t> children;
    const std::array<velmora::test::ChildOutput, processes> outputs;
    std::fflush(nullptr);
    for (int p = 0; p < processes; ++p) {
        const pid_t child = velmora::test::forkChild();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(outputs[static_cast<std::size_t>(p)].fd(), 2);
            FileDefaults suite("shared");
            bool stored = true;
            for (int k = 0; k < keys; ++k)
                stored = suite.set("p" + std::to_string(p) + ".k" + std::to_string(k), std::int64_t{k}) && stored;
            velmora::test::endChild(stored ? 0 : 1);
        }
        children.push_back(child);
    }
    for (std::size_t p = 0; p < children.size(); ++p) {
        int status = 0;
        ASSERT_EQ(::waitpid(children[p], &status, 0), children[p]);
        velmora::test::expectCleanEnd({.started = true, .ended = true, .waitStatus = status, .output = outputs[p].text()},
                                      "Writer " + std::to_string(p) + " (status 1: a set reported a failure)");
    }
    // Every set that reported success is in the file.
    FileDefaults suite("shared");
    for (int p = 0; p < processes; ++p)
        for (int k = 0; k < keys; ++k) {
            const std::string key = "p" + std::to_string(p) + ".k" + std::to_string(k);
            EXPECT_EQ(suite.object(key), std::optional<Defaults::Value>(std::int64_t{k})) << key;
        }
}

TEST(FileDefaultsTest, OpeningASuiteSweepsTemporariesOfKilledWrites)
{
    velmora::test::TempHome home;
    const std::filesystem::path folder = home.configHome() / "velmora";
    std::filesystem::create_directories(folder);
    const std::filesystem::path stale = folder / ".standard.json.tmp-00112233445566ff";
    std::ofstream(stale) << R"({"velmora.hadIdentity":true})";
    FileDefaults suite;
    EXPECT_FALSE(std::filesystem::exists(stale));
}

// The lock every writer of a suite shares follows the rule of the suite file:
// a link of the person's own to a file of theirs locks through it and stays;
// at any other link nothing is made where it leads, and the change is not
// stored. One the person made read-only still locks, since a lock needs no
// more than reading.
TEST(FileDefaultsTest, TheSuiteLockIsALinkOnlyWhenThePersonsOwnAndNeedsOnlyReading)
{
    for (const test::LinkCase& c : test::linkCases()) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        FileDefaults suite("linked");
        const fs::path lock = suite.file().parent_path() / ".linked.json.lock";
        const fs::path leadsTo = home.root() / "elsewhere" / "linked.lock";
        test::plantLink(c, lock, leadsTo, "");
        const fs::file_type leadsToType = fs::symlink_status(leadsTo).type();
        EXPECT_EQ(suite.set("count", std::int64_t{1}), c.followed);
        EXPECT_EQ(suite.object("count").has_value(), c.followed);
        EXPECT_TRUE(fs::is_symlink(lock));
        EXPECT_EQ(fs::symlink_status(leadsTo).type(), leadsToType) << "nothing is made or replaced through the link";
    }

    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can act as an ordinary account here";
    // The superuser may write any file: the change is made as an ordinary
    // account, whose own folder and read-only lock these are.
    const uid_t nobody = 65534;
    test::TempHome home;
    ASSERT_EQ(::chmod(home.root().c_str(), 0755), 0);
    const fs::path folder = home.configHome() / "velmora";
    fs::create_directories(folder);
    for (const fs::path& f : {home.configHome(), folder}) {
        ASSERT_EQ(::chown(f.c_str(), nobody, nobody), 0);
        ASSERT_EQ(::chmod(f.c_str(), 0700), 0);
    }
    const fs::path lock = folder / ".standard.json.lock";
    std::ofstream(lock.string()) << "";
    ASSERT_EQ(::chown(lock.c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chmod(lock.c_str(), 0400), 0);
    EXPECT_EXIT(
        {
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) std::_Exit(2);
            FileDefaults suite;
            test::endChild(suite.set("count", std::int64_t{4}) && suite.integer("count") == 4 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(test::modeOf(lock), 0400u) << "a lock closed to others is left as it is";
}

} } // namespace
