/*
 * Feeds fromWire one good card and a set of damaged ones, and checks both the values read and the
 * sentence of the failure.
 */
#include "VelmoraVault/HolderMark/ScanCardRecord.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

TEST(ScanCardRecordTest, ReadsTheEngineJSON)
{
    const std::string base = R"("trace_path":"M0 0 L1 1","anchor_paths":["M0 0 L1 0 L0 1"],"corner_paths":[],)"
                             R"("check_paths":["M2 2 L3 3"],"view_box":[-1,-2,30,10])";
    const ScanCardRecord card = ScanCardRecord::fromWire("{" + base + R"(,"extra":true})");
    EXPECT_EQ(card.tracePath, "M0 0 L1 1");
    EXPECT_EQ(card.anchorPaths, std::vector<std::string>{"M0 0 L1 0 L0 1"});
    EXPECT_TRUE(card.cornerPaths.empty());
    EXPECT_EQ(card.checkPaths.size(), 1u);
    EXPECT_EQ(card.viewBox, (std::vector<std::int64_t>{-1, -2, 30, 10}));

    // The app's card wraps this reader and its tests walk the type errors;
    // here the shapes a stored or damaged text could take.
    const std::string bad[] = {
        R"({"trace_path":"M0 0","anchor_paths":[],"corner_paths":[],"view_box":[0,0,1,1]})",
        R"({"trace_path":"","anchor_paths":[],"corner_paths":[],"check_paths":[],"view_box":[0,0,1,9223372036854775808]})",
        std::string(100000, '[') + std::string(100000, ']'),
        "{" + base + R"(,"extra":")" + std::string(5 * 1024 * 1024, 'x') + R"("})",
    };
    // In turn: check_paths is missing; the last number is one past the signed 64-bit range; arrays
    // are nested 100000 deep with no object around them; a well-formed card is larger than the 4
    // MiB limit.
    for (const std::string& json : bad) {
        // Cut short because the last two texts run to 200000 and over five million characters.
        SCOPED_TRACE(json.substr(0, 80));
        try {
            ScanCardRecord::fromWire(json);
            // Reached only when fromWire returned without throwing.
            ADD_FAILURE() << "decoded";
        } catch (const ScanCardRecord::Malformed& failure) {
            EXPECT_EQ(failure.sentence(), "The card geometry did not parse.");
        }
    }
}

} } // namespace
