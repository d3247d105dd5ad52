#include "Velmora/Requests/AskText.h"
#include "Velmora/Style/Typeface.h"
#include "Velmora/Style/tests/ScreenCheck.h"

#include <QScrollBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::app;

// A reason longer than the field's lines scrolls inside it, and the scroll
// bar that says so can be made out in both appearances.
TEST(GrowingTextTest, ALongReasonShowsThatItScrolls)
{
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(appearance == Appearance::light ? "light" : "dark");
        auto* field = new GrowingText(TypeScale::note, QStringLiteral("What this is for"), 4);
        field->setPlainText(QStringLiteral("One.\nTwo.\nThree.\nFour.\nFive.\nSix.\nSeven."));
        gallery::PaperPanel panel(field, 480);
        Palette::force(&panel, appearance);
        panel.show();
        gallery::settleAsShown(panel);
        ASSERT_GT(field->verticalScrollBar()->maximum(), 0);
        for (const auto& finding : gallery::lookFindings(panel)) {
            ADD_FAILURE() << finding.kind.toStdString() << " " << finding.widget.toStdString() << ": "
                          << finding.detail.toStdString();
        }
    }
}

} } // namespace
