/*
 * Checks two helpers that fit a message into running text: closedSentence makes it end as a
 * sentence, and openClause turns a sentence into a clause that can follow other words. Both are
 * run over tables of input and expected text.
 */
#include "VelmoraVault/Support/Sentence.h"

#include <gtest/gtest.h>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

TEST(SentenceTest, ClosesWithExactlyOneStop) {
    struct Case {
        const char* text;
        const char* closed;
    };
    // A stop inside a closing quotation mark or bracket counts as the end, but the dot within
    // "1.2" does not. Blank text gives an empty string, not a lone stop.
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

TEST(SentenceTest, OpensASentenceIntoAClause) {
    struct Case {
        const char* sentence;
        const char* clause;
    };
    // A final full stop is dropped, while a question mark or ellipsis stays because it carries
    // meaning. "A server" loses its capital, but "URL" keeps its own.
    const Case cases[] = {
        {"The network connection was lost.", "the network connection was lost"},
        {"A server with the specified hostname could not be found.",
         "a server with the specified hostname could not be found"},
        {"URL refused.", "URL refused"},
        {"the download did not finish in time", "the download did not finish in time"},
        {"Waiting…", "waiting…"},
        {"Is this yours? ", "is this yours?"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(openClause(c.sentence), c.clause) << c.sentence;
    }
}

} } // namespace
} // namespace velmora
