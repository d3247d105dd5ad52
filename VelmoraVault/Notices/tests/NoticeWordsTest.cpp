/*
 * Pins the exact wording of notice bodies and titles, along with the fallbacks for unknown kinds
 * and for missing or blank text.
 */
#include "VelmoraVault/Notices/NoticeWords.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

TEST(NoticeWords, BodiesByKindAndTheWaitingFallBack)
{
    // Counts the whole table, because the cases below spell out only five of its bodies: adding or
    // dropping one fails here.
    EXPECT_EQ(NoticeWords::bodies().size(), 11u);
    struct Case {
        const char* kind;
        const char* body;
    };
    // The last three cases show that matching is exact: "Ask" falls back just as an empty or
    // unknown kind does.
    const Case cases[] = {
        {"device_added", "A device was added to your mark."},
        {"ask", "Someone is asking you something."},
        {"confirm", "Someone asks you to confirm something."},
        {"kit_change", "Your recovery kit asked to change your devices. Open Velmora to see it."},
        {"ask_expired", "An ask you sent ran out of time."},
        {"", "Open Velmora to see what is waiting."},
        {"Ask", "Open Velmora to see what is waiting."},
        {"unheard_of", "Open Velmora to see what is waiting."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(NoticeWords::body(c.kind), c.body);
    }
}

TEST(NoticeWords, TitlesTrimTheirTextOrFallBack)
{
    // Spaces and the newline go from both ends, while the inner space stays.
    EXPECT_EQ(NoticeWords::documentAskTitle(std::string("  Lease 2026 \n")), "Did you sign \u201CLease 2026\u201D?");
    // Text that is blank once trimmed counts as absent.
    EXPECT_EQ(NoticeWords::documentAskTitle(std::string(" \t ")), "Did you sign a document?");
    EXPECT_EQ(NoticeWords::documentAskTitle(std::nullopt), "Did you sign a document?");
    EXPECT_EQ(NoticeWords::askerTitle(std::string(" Dana ")), "Dana is asking");
    EXPECT_EQ(NoticeWords::askerTitle(std::string("")), "Someone is asking");
    EXPECT_EQ(NoticeWords::askerTitle(std::nullopt), "Someone is asking");
}

} } // namespace
