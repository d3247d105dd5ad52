/*
 * Checks which directory addresses are accepted and how a stored override replaces the built-in
 * one. DirectoryAddress::check judges an address in general, with plain http allowed only on
 * request and only to local hosts, while DirectoryBase::parse applies a narrower rule to
 * overrides. DirectoryBase then reads, drops or changes the override kept in a defaults store,
 * depending on the build. Most tests run a table of cases, and refusals arrive as exceptions whose
 * kind, and sometimes wording, is compared.
 */
#include "VelmoraVault/Directory/DirectoryBase.h"

#include "VelmoraVault/Platform/Defaults.h"

#include <gtest/gtest.h>

#include <map>

namespace { namespace VELMORA_UNITY_ID {

using velmora::DirectoryAddress;
using velmora::DirectoryBase;
using velmora::Url;
using AddressKind = DirectoryAddress::Failure::Kind;
using BaseKind = DirectoryBase::Failure::Kind;

namespace {

const std::string kProduction = "https://directory.velmora.id";

} // namespace

TEST(DirectoryAddress, CheckAcceptsAndRefuses)
{
    // A case without `accepted` must be refused with `kind`. The wording is compared only where
    // `sentence` is filled in.
    struct Case {
        const char* text;
        bool allowLocal;
        std::optional<std::string> accepted; // the URL's text when accepted
        AddressKind kind = AddressKind::notAnAddress;
        std::string sentence = {};
    };
    const Case cases[] = {
        {"  https://dir.example.org/base/path \n", false, "https://dir.example.org/base/path"},
        {"HTTPS://dir.example.org:8443", false, "HTTPS://dir.example.org:8443"},
        {"https://user:pw@dir.example.org", false, std::nullopt, AddressKind::notAnAddress,
         "\"https://user:pw@dir.example.org\" is not a directory address (https://host, optionally a path)"},
        {"https://dir.example.org/?q=1", false, std::nullopt, AddressKind::notAnAddress},
        {"https://dir.example.org/#top", false, std::nullopt, AddressKind::notAnAddress},
        {"dir.example.org", false, std::nullopt, AddressKind::notAnAddress},
        {"https://", false, std::nullopt, AddressKind::notAnAddress},
        {"https:///path", false, std::nullopt, AddressKind::notAnAddress},
        {"ftp://dir.example.org", true, std::nullopt, AddressKind::notAnAddress},
        {"https://dir example.org", false, std::nullopt, AddressKind::notAnAddress,
         "\"https://dir example.org\" is not a directory address (https://host, optionally a path)"},
        {"say \"hi\"\t\\", false, std::nullopt, AddressKind::notAnAddress,
         "\"say \\\"hi\\\"\\t\\\\\" is not a directory address (https://host, optionally a path)"},
        {"http://192.168.1.20:8787", false, std::nullopt, AddressKind::notHTTPS,
         "http://192.168.1.20:8787 is not https; plain http is only for a development worker on this machine or "
         "network"},
        {"http://192.168.1.20:8787", true, "http://192.168.1.20:8787"},
        {"http://[fd12::5]:8787/dir", true, "http://[fd12::5]:8787/dir"},
        {"http://[::1]", true, "http://[::1]"},
        {"http://localhost:9000", true, "http://localhost:9000"},
        {"http://printer.local", true, "http://printer.local"},
        {"http://fdroid.example", true, std::nullopt, AddressKind::insecureHostNotLocal,
         "plain http to fdroid.example would cross a network nobody here controls; use https"},
        {"http://172.32.0.1", true, std::nullopt, AddressKind::insecureHostNotLocal},
        {"http://172.31.0.1", true, "http://172.31.0.1"},
        {"http://1.2.3", true, std::nullopt, AddressKind::insecureHostNotLocal},
        {"http://100.64.0.1", true, "http://100.64.0.1"},
        {"http://100.128.0.1", true, std::nullopt, AddressKind::insecureHostNotLocal},
        {"http://8.8.8.8", true, std::nullopt, AddressKind::insecureHostNotLocal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            const Url url = DirectoryAddress::check(c.text, c.allowLocal);
            // ASSERT rather than EXPECT, because the next line dereferences `accepted`. A failure
            // here leaves the whole test, so later cases do not run.
            ASSERT_TRUE(c.accepted) << "accepted " << url.absoluteString();
            EXPECT_EQ(url.absoluteString(), *c.accepted);
        } catch (const DirectoryAddress::Failure& failure) {
            ASSERT_FALSE(c.accepted) << "refused: " << failure.sentence();
            EXPECT_EQ(failure.kind(), c.kind);
            if (!c.sentence.empty()) {
                EXPECT_EQ(failure.sentence(), c.sentence);
            }
        }
    }
}

TEST(DirectoryAddress, LocalHosts)
{
    struct Case {
        const char* host;
        bool local;
    };
    const Case cases[] = {
        {"LOCALHOST", true}, {"dev.localhost", true}, {"box.local", true}, {"10.1.2.3", true},
        {"127.0.0.1", true}, {"100.127.255.255", true}, {"169.254.1.1", true}, {"172.16.0.1", true},
        {"192.168.0.1", true}, {"[::1]", true}, {"fd00::1", true}, {"FC00::1", true}, {"fe80::1", true},
        {"fdroid", false}, {"fe80", false}, {"1.2.3", false}, {"1.2.3.4.5", false}, {"192.168.1.256", false},
        {"+10.0.0.1", true}, {"-0.0.0.0", false}, {"10.0.0.0001", false}, {"localhost.example", false},
        {"11.0.0.1", false}, {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(DirectoryAddress::isLocalHost(c.host), c.local);
    }
    EXPECT_EQ(DirectoryAddress::ipv4Octets("+1.-0.2.3"), (std::array<int, 4>{1, 0, 2, 3}));
}

TEST(DirectoryAddress, Production)
{
    EXPECT_EQ(DirectoryAddress::official().absoluteString(), kProduction);
    // Scheme and host compare without regard to case and the path does not matter, but a written
    // port does: even :443, the https default, makes the address a different one.
    EXPECT_TRUE(DirectoryAddress::isProduction(*Url::parse("HTTPS://Directory.Velmora.ID/any/path")));
    EXPECT_FALSE(DirectoryAddress::isProduction(*Url::parse("https://directory.velmora.id:443")));
    EXPECT_FALSE(DirectoryAddress::isProduction(*Url::parse("http://directory.velmora.id")));
    EXPECT_EQ(DirectoryBase::compiled(), DirectoryAddress::official());
}

TEST(DirectoryBase, ParseOverrides)
{
    struct Case {
        const char* text;
        std::optional<std::string> accepted;
        BaseKind kind = BaseKind::address;
        std::string sentence = {};
    };
    const Case cases[] = {
        {"http://localhost:9999", "http://localhost:9999"},
        {"HTTP://127.0.0.1:8787/dir", "http://127.0.0.1:8787/dir"},
        {" http://worker.tail1234.ts.net ", "http://worker.tail1234.ts.net"},
        {"http://[::1]:80", "http://[::1]:80"},
        {"http://100.100.1.1", "http://100.100.1.1"},
        {"https://dir.example.org/base", "https://dir.example.org/base"},
        {"http://box.local", std::nullopt, BaseKind::plainHTTPNotLocal,
         "plain http to box.local would cross a network nobody here controls; use https, or a worker on this "
         "machine or the tailnet"},
        {"http://10.0.0.5", std::nullopt, BaseKind::plainHTTPNotLocal},
        {"http://192.168.1.20", std::nullopt, BaseKind::plainHTTPNotLocal},
        {"http://[fd12::5]", std::nullopt, BaseKind::plainHTTPNotLocal},
        {"not an address", std::nullopt, BaseKind::address,
         "\"not an address\" is not a directory address (https://host, optionally a path)"},
        {"http://user@localhost", std::nullopt, BaseKind::address,
         "\"https://user@localhost\" is not a directory address (https://host, optionally a path)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            const Url url = DirectoryBase::parse(c.text);
            ASSERT_TRUE(c.accepted) << "accepted " << url.absoluteString();
            EXPECT_EQ(url.absoluteString(), *c.accepted);
        } catch (const DirectoryBase::Failure& failure) {
            ASSERT_FALSE(c.accepted) << "refused: " << failure.sentence();
            EXPECT_EQ(failure.kind(), c.kind);
            if (!c.sentence.empty()) {
                EXPECT_EQ(failure.sentence(), c.sentence);
            }
        }
    }
}

TEST(DirectoryBase, ResolveInEachBuild)
{
    const std::string key(DirectoryBase::storageKey);
    // The literal is pinned because overrides already stored are found under this exact key; a
    // different one would leave them unread.
    EXPECT_EQ(key, "velmora.base");
    struct Case {
        const char* name;
        DirectoryBase::Build build;
        std::optional<std::string> stored;
        std::string resolved;
        std::optional<std::string> storedAfter;
        std::string background;
    };
    using B = DirectoryBase::Build;
    // Release ends at the production address whatever is stored, and also clears the stored value.
    // Debug keeps a readable override and clears one it cannot parse. The last case sets the two
    // readings apart: resolve() returns the https override, while background work stays with
    // production.
    const Case cases[] = {
        {"release drops a valid override", B::release, "http://localhost:9000", kProduction, std::nullopt, kProduction},
        {"release with nothing stored", B::release, std::nullopt, kProduction, std::nullopt, kProduction},
        {"debug honours a valid override", B::debug, "http://localhost:9000", "http://localhost:9000",
         "http://localhost:9000", "http://localhost:9000"},
        {"debug drops an unreadable override", B::debug, "no address", kProduction, std::nullopt, kProduction},
        {"debug with nothing stored", B::debug, std::nullopt, kProduction, std::nullopt, kProduction},
        {"debug: https override elsewhere is not for background work", B::debug, "https://dir.example.org",
         "https://dir.example.org", "https://dir.example.org", kProduction},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velmora::MemoryDefaults store;
        if (c.stored) store.set(key, *c.stored);
        // The background reading goes first, because resolve() may remove the stored value and
        // would hide whether forBackground() had touched it.
        EXPECT_EQ(DirectoryBase::forBackground(c.build, store).absoluteString(), c.background);
        EXPECT_EQ(store.string(key), c.stored) << "the background reading removes nothing";
        EXPECT_EQ(DirectoryBase::resolve(c.build, store).absoluteString(), c.resolved);
        EXPECT_EQ(store.string(key), c.storedAfter);
    }
}

TEST(DirectoryBase, ChangeStoresOnlyAfterConfirmation)
{
    const std::string key(DirectoryBase::storageKey);
    // Returns the failure that `f` throws, or nothing if it finishes, so one call can be checked
    // for both kind and wording. Exceptions of other types pass through and fail the test.
    auto failureOf = [](auto&& f) -> std::optional<DirectoryBase::Failure> {
        try {
            f();
        } catch (const DirectoryBase::Failure& failure) {
            return failure;
        }
        return std::nullopt;
    };

    velmora::MemoryDefaults store;
    // Starts from an override that no later call asks for, so a write that should not have
    // happened would show.
    store.set(key, "http://localhost:1");
    int asked = 0;
    auto yes = [&asked] { ++asked; return true; };
    auto no = [&asked] { ++asked; return false; };

    // The text is malformed as well, yet the failure is about the build: the build is checked
    // before the text is read.
    const auto release = failureOf([&] { DirectoryBase::change("%%%", DirectoryBase::Build::release, store, yes); });
    ASSERT_TRUE(release);
    EXPECT_EQ(*release, DirectoryBase::Failure::notInThisBuild());
    EXPECT_EQ(release->sentence(), "this build always uses directory.velmora.id");

    const auto declined = failureOf([&] { DirectoryBase::change("http://localhost:2", DirectoryBase::Build::debug, store, no); });
    ASSERT_TRUE(declined);
    EXPECT_EQ(declined->sentence(), "nothing was changed: the device owner did not confirm");
    EXPECT_EQ(store.string(key), "http://localhost:1");

    const auto bad = failureOf([&] { DirectoryBase::change("http://10.0.0.5", DirectoryBase::Build::debug, store, yes); });
    ASSERT_TRUE(bad);
    EXPECT_EQ(*bad, DirectoryBase::Failure::plainHTTPNotLocal("10.0.0.5"));
    // The count stands at 1 from the declined change alone, so neither the release build nor the
    // refused address put the question.
    EXPECT_EQ(asked, 1) << "only a valid text reaches the question";

    EXPECT_EQ(DirectoryBase::change(" http://localhost:2/dir ", DirectoryBase::Build::debug, store, yes).absoluteString(),
              "http://localhost:2/dir");
    // What is stored is the trimmed address, not the text as typed.
    EXPECT_EQ(store.string(key), "http://localhost:2/dir");

    EXPECT_EQ(DirectoryBase::change(kProduction, DirectoryBase::Build::debug, store, yes), DirectoryBase::compiled());
    EXPECT_FALSE(store.string(key)) << "choosing the production address removes the override";
}

TEST(DirectoryBase, OverrideHost)
{
    EXPECT_EQ(DirectoryBase::overrideHost(DirectoryBase::compiled()), std::nullopt);
    // The production host on another port still counts as an override, so its host is reported.
    EXPECT_EQ(DirectoryBase::overrideHost(*Url::parse("https://directory.velmora.id:8443")), "directory.velmora.id");
    EXPECT_EQ(DirectoryBase::overrideHost(*Url::parse("http://localhost:9000/dir")), "localhost");
    // A URL without a host is reported by its whole text, so the override does not go unnoticed.
    EXPECT_EQ(DirectoryBase::overrideHost(*Url::parse("urn:example")), "urn:example");
}

} } // namespace
