#include "VelmoraVault/Directory/Url.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using velmora::Url;

TEST(Url, ParsesAndWritesBack)
{
    struct Case {
        const char* text;
        bool valid;
        const char* host = "";
        std::optional<int> port = std::nullopt;
        const char* path = "";
        const char* written = nullptr; // null: the text itself
    };
    const Case cases[] = {
        {"https://dir.example.org", true, "dir.example.org", std::nullopt, ""},
        {"http://127.0.0.1:8787/api/marks?after=x#f", true, "127.0.0.1", 8787, "/api/marks"},
        {"https://[fd00::1]:8443/dir", true, "fd00::1", 8443, "/dir"},
        {"https://u:p@h.example/", true, "h.example", std::nullopt, "/"},
        {"https://h.example:/x", true, "h.example", std::nullopt, "/x", "https://h.example/x"},
        {"https://h.example/a%20b", true, "h.example", std::nullopt, "/a%20b"},
        {"https://h.example/a b", false},
        {"https://h.example/caf\xC3\xA9", false},
        {"https://h.example/50%", false},
        {"https://h.example:65536", false},
        {"https://h.example:80a", false},
        {"https://[fd00::1/x", false},
        {"https://h ost", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = Url::parse(c.text);
        ASSERT_EQ(url.has_value(), c.valid);
        if (!url) continue;
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->path, c.path);
        EXPECT_EQ(url->absoluteString(), c.written ? c.written : c.text);
    }
    const auto relative = Url::parse("api/marks");
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->scheme, "");
    EXPECT_FALSE(relative->host);
}

} } // namespace
