/*
 * Checks that a push's user info is read only when its "vm" object holds version 1, a well-formed
 * event id and a known kind. Each row of the table bends one of these, and parse must answer with
 * no value instead of throwing. Further keys, inside or beside "vm", are ignored.
 */
#include "VelmoraVault/Push/NoticePayload.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using json = nlohmann::json;

namespace {
const std::string kEvent = "ev_0123456789abcdef0123456789abcdef";
}

TEST(NoticePayload, ReadsOnlyTheExactVmDictionary)
{
    const json valid = {{"v", 1}, {"ev", kEvent}, {"k", "ask"}};
    struct Case {
        const char* name;
        json userInfo;
        bool read;
    };
    // The version is compared as a number: 1.0 passes as 1, while the text "1" and the boolean
    // true do not. The id lengths come from cutting kEvent: 34 characters are "ev_" plus 31
    // digits, and dropping the first 3 removes the prefix.
    const Case cases[] = {
        {"valid", {{"vm", valid}}, true},
        {"version 1.0", {{"vm", {{"v", 1.0}, {"ev", kEvent}, {"k", "ask"}}}}, true},
        {"version 2", {{"vm", {{"v", 2}, {"ev", kEvent}, {"k", "ask"}}}}, false},
        {"version as text", {{"vm", {{"v", "1"}, {"ev", kEvent}, {"k", "ask"}}}}, false},
        {"version 1.5", {{"vm", {{"v", 1.5}, {"ev", kEvent}, {"k", "ask"}}}}, false},
        {"version true", {{"vm", {{"v", true}, {"ev", kEvent}, {"k", "ask"}}}}, false},
        {"no version", {{"vm", {{"ev", kEvent}, {"k", "ask"}}}}, false},
        {"upper-case event id", {{"vm", {{"v", 1}, {"ev", "ev_0123456789ABCDEF0123456789abcdef"}, {"k", "ask"}}}}, false},
        {"31 digits", {{"vm", {{"v", 1}, {"ev", kEvent.substr(0, 34)}, {"k", "ask"}}}}, false},
        {"33 digits", {{"vm", {{"v", 1}, {"ev", kEvent + "0"}, {"k", "ask"}}}}, false},
        {"no prefix", {{"vm", {{"v", 1}, {"ev", kEvent.substr(3)}, {"k", "ask"}}}}, false},
        {"capital kind", {{"vm", {{"v", 1}, {"ev", kEvent}, {"k", "Ask"}}}}, false},
        {"unknown kind", {{"vm", {{"v", 1}, {"ev", kEvent}, {"k", "confirm"}}}}, false},
        {"answer received", {{"vm", {{"v", 1}, {"ev", kEvent}, {"k", "answer_received"}}}}, true},
        {"no vm", {{"aps", {{"alert", "x"}}}}, false},
        {"vm an array", {{"vm", json::array({1})}}, false},
        {"not an object", json::array(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NoticePayload::parse(c.userInfo).has_value(), c.read);
    }
    // The added code and asker must not reach the payload, which equals the one built from event
    // and kind alone.
    json extra = valid;
    extra["code"] = "0123456789abcdef";
    extra["asker"] = "fedcba9876543210";
    EXPECT_EQ(NoticePayload::parse({{"vm", extra}, {"aps", 1}}), (NoticePayload{kEvent, "ask"}));
    EXPECT_EQ(NoticePayload::parse({{"vm", extra}}), NoticePayload::parse({{"vm", valid}}));
}

TEST(NoticePayload, EventIds)
{
    EXPECT_TRUE(NoticePayload::isEventID("ev_" + std::string(32, '0')));
    EXPECT_FALSE(NoticePayload::isEventID(""));
    // The right length, 31 digits and one more character, but "g" is not a hex digit.
    EXPECT_FALSE(NoticePayload::isEventID("ev_" + std::string(31, '0') + "g"));
    // Fails when a kind is added or dropped, a prompt to look at the tables of kinds in the tests
    // as well.
    EXPECT_EQ(NoticePayload::kindWords().size(), 10u);
}

} } // namespace
