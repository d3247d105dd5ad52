#include "VelmoraVault/Support/Sentence.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(SentenceTest, ClosesWithExactlyOneStop) {
    struct Case {
        const char* text;
        const char* closed;
    };
    const Case cases[] = {
        {"Could not connect to the server", "Could not connect to the server."},
        {"Could not connect to the server.", "Could not connect to the server."},
        {"The directory's answer could not be read.  ", "The directory's answer could not be read."},
        {"Is this yours?", "Is this yours?"},
        {"Stop!", "Stop!"},
        {"It said \u201CNo.\u201D", "It said \u201CNo.\u201D"},
        {"(See the log.)", "(See the log.)"},
        {"Waiting\u2026", "Waiting\u2026"},
        {"Version 1.2", "Version 1.2."},
        {"", ""},
        {"   ", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(closedSentence(c.text), c.closed) << c.text;
    }
}

} // namespace
} // namespace velmora
