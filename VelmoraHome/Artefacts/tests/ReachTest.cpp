/*
 * Pins the reading grade, the sentences and the stored names that follow from a card's width in
 * millimetres. The grades fall from good through close and marginal to too small as the card
 * narrows, and the sentences depend on the grade.
 */
#include "VelmoraHome/Artefacts/Reach.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using Reach::Grade;

TEST(ReachTest, GradesAndSentencesAtTheThresholds)
{
    struct Case {
        double widthMM;
        Grade grade;
        const char* plain;
    };
    // Neighbouring rows stand on either side of each limit: 137.82 and 137.8, 66.16 and 66.15,
    // 45.8 and 45.79. Lengths in the sentences are whole numbers, so 45.79 is reported as 46 mm,
    // and at 66.16 both ends of the range read 12 cm.
    const Case cases[] = {
        {171.9, Grade::good, "Reads from a hand's width out to about 31 cm."},
        {166, Grade::good, "Reads from a hand's width out to about 30 cm."},
        {137.82, Grade::good, "Reads from a hand's width out to about 25 cm."},
        {137.8, Grade::close, "Reads held close, about 12 to 25 cm. Not across a desk."},
        {85.6, Grade::close, "Reads held close, about 12 to 16 cm. Not across a desk."},
        {66.16, Grade::close, "Reads held close, about 12 to 12 cm. Not across a desk."},
        {66.15, Grade::marginal,
         "Only reads pressed right up close, and not every time. It wants to be 67 mm across or wider."},
        {45.8, Grade::marginal,
         "Only reads pressed right up close, and not every time. It wants to be 67 mm across or wider."},
        {45.79, Grade::tooSmall, "Too small to read. 26 mm is the floor and this is 46 mm."},
        {0, Grade::tooSmall, "Too small to read. 26 mm is the floor and this is 0 mm."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widthMM);
        const Reach::Reads r = Reach::reads(c.widthMM);
        EXPECT_EQ(r.grade, c.grade);
        EXPECT_EQ(r.plain, c.plain);
        // A card too small to read gets no instruction to print on it; the other three grades do.
        EXPECT_EQ(r.onArtefact.has_value(), c.grade != Grade::tooSmall);
    }
    EXPECT_EQ(Reach::reads(166).onArtefact, "Point a phone at it.");
    EXPECT_EQ(Reach::reads(85.6).onArtefact, "Hold a phone a hand's width away.");
    EXPECT_EQ(Reach::reads(50).onArtefact, "Hold a phone right up to it. It may take a few tries.");
}

TEST(ReachTest, RawValues)
{
    EXPECT_EQ(Reach::rawValue(Grade::tooSmall), "too-small");
    // Each grade must survive the trip to its raw text and back.
    for (Grade g : {Grade::good, Grade::close, Grade::marginal, Grade::tooSmall}) {
        EXPECT_EQ(Reach::gradeFromRaw(Reach::rawValue(g)), g);
    }
    // Matching is exact: the enumerator's spelling is not the raw value, and unknown or empty text
    // gives no grade instead of a default.
    EXPECT_FALSE(Reach::gradeFromRaw("tooSmall").has_value());
    EXPECT_FALSE(Reach::gradeFromRaw("").has_value());
}

} } // namespace
