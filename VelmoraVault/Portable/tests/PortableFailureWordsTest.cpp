// What the person reads when making a mark fails at the directory: each way
// the directory or the way to it fails, as it comes over the wire.
#include "tests/support/directory/FailedReads.h"
#include "tests/support/portable/MarkWorld.h"

#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Portable/PortableUnavailable.h"

#include <gtest/gtest.h>

#include <map>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using test::MarkWorld;

// Each failed reply is scripted for the challenge request, and the sentence made from the
// resulting exception is compared with the table. The three unreadable 200 replies must read
// alike, while a cut connection and a missing answer are told apart.
TEST(PortableFailureWords, AMarkNotMadeSaysWhatHappenedAtTheDirectory)
{
    const std::string unreadable = "The directory's answer could not be read. Try again later.";
    // The keys must match the "what" texts that failedReads gives, letter for letter.
    const std::map<std::string, std::string> words = {
        {"500 with its error", "Something went wrong on our side. Try again later."},
        {"502 with an empty object", "The directory could not do this just now. Try again later."},
        {"503", "The directory could not do this just now. Try again later."},
        {"429 with Retry-After", "Too many requests. Try again later."},
        {"200 with an empty object", unreadable},
        {"200 that is not JSON", unreadable},
        {"200 with challenge of another type", unreadable},
        {"a cut connection", "The connection was lost. Check this computer's connection to the internet, then try again."},
        {"no answer", "The directory did not answer. Try again later."},
    };
    // Declared outside the loop so that it outlives every MarkWorld it is handed to.
    velmora::testing::ImpatientSession impatient;
    for (const velmora::testing::FailedRead& failed : velmora::testing::failedReads("challenge")) {
        SCOPED_TRACE(failed.what);
        MarkWorld w(test::kMarkWorldStart, impatient);
        w.fake.script("POST", "/api/attest/challenge", failed.reply);
        // This stays as it is if makeMark returns, and then matches none of the sentences.
        std::string said = "made";
        try {
            w.identity.makeMark();
        } catch (const std::exception& error) {
            said = PortableUnavailable::sentence(error);
        }
        // Asserted first, so a failure without a sentence in the table stops here under its name
        // and not with an exception from at().
        ASSERT_EQ(words.count(failed.what), 1u);
        EXPECT_EQ(said, words.at(failed.what));
        // A mark that fails at the challenge must leave no device list behind.
        EXPECT_FALSE(w.identity.hasDeviceList());
    }
}

} } // namespace ::VELMORA_UNITY_ID
