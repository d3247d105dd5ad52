// Pages whose lines are not one text line under another: a rental form set
// as a table (labels down the margin, each value on its label's row in a
// column of its own), and a sheet that holds nothing of the signed text.
// Each is signed by the product's own signing, stamped as the signing
// stamps it, printed, then scanned or photographed, and goes through the
// real page reader and the real verdict.
#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Documents/DocumentVerdict.h"

#include "tests/support/paper/Lease.h"
#include "tests/support/paper/SignedPaper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <string_view>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

using paper::Capture;
using paper::FormChange;
using paper::Writing;
using paper::shown;
using paper::writingName;
using paper::rowsOf;

// The form as signed, in one writing: its text as the signing reads it
// from the PDF, and its page stamped. One for the whole run.
const paper::SignedPaper& signedForm(Writing writing)
{
    static std::map<Writing, paper::SignedPaper> made;
    auto at = made.find(writing);
    if (at == made.end())
        at = made.try_emplace(writing, paper::makePrintedPdf({paper::printedForm(writing)})).first;
    return at->second;
}

// The stamped form, printed as `change` says, rendered flat at 200 dpi:
// one render for every capture of it.
const text::GreyImage& formScan(Writing writing, FormChange change)
{
    static std::map<std::pair<Writing, FormChange>, text::GreyImage> made;
    const auto key = std::make_pair(writing, change);
    auto at = made.find(key);
    if (at == made.end()) {
        const paper::SignedPaper& form = signedForm(writing);
        const Bytes printed = form.stamped(paper::makePrintedPdf({paper::printedForm(writing, change)}));
        at = made.try_emplace(key, paper::renderPage(printed, 0, 200)).first;
    }
    return at->second;
}

struct Form {
    Writing writing;
    FormChange change;
};

std::string formName(const Form& form)
{
    const char* const changes[] = {"Unchanged", "Figure", "Name"};
    return std::string(writingName(form.writing)) + "_" + changes[static_cast<int>(form.change)];
}

class PrintedFormPage : public ::testing::TestWithParam<Form> {};

// The signing reads the table's cells row by row, each label then its
// value. The table as it was signed reads "Signed." scanned and
// photographed, flat or on a desk. A value printed otherwise
// is never "Signed."; scanned it is "Changed.", the changed value shown on
// its row and no other row differing; photographed it may be left
// "Partly checked.", where the camera was unsure of it.
TEST_P(PrintedFormPage, ReadsRowByRow)
{
    const Form& c = GetParam();
    const paper::SignedPaper& form = signedForm(c.writing);
    ASSERT_TRUE(form.check.isVerified());
    const text::GreyImage& scan = formScan(c.writing, c.change);
    for (Capture capture : {Capture::scan200, Capture::photo, Capture::deskPhoto}) {
        SCOPED_TRACE(static_cast<int>(capture));
        const DocumentVerdict v = form.judged(paper::captured(scan, capture));
        std::cout << "[ outcome  ] Form_" << writingName(c.writing) << "_" << static_cast<int>(c.change) << "_"
                  << static_cast<int>(capture) << ": " << shown(v) << "\n";
        EXPECT_NE(v.word, DocumentVerdict::Word::notSigned) << rowsOf(v);
        if (c.change == FormChange::none) {
            EXPECT_EQ(v.word, DocumentVerdict::Word::wasSigned) << shown(v) << "\n" << rowsOf(v);
            continue;
        }
        EXPECT_NE(v.word, DocumentVerdict::Word::wasSigned) << rowsOf(v);
        if (capture != Capture::scan200 && v.word == DocumentVerdict::Word::partlyChecked)
            continue;
        EXPECT_EQ(v.word, DocumentVerdict::Word::changed) << shown(v) << "\n" << rowsOf(v);
        EXPECT_EQ(v.differingSignedLines(), 1) << shown(v) << "\n" << rowsOf(v);
        EXPECT_FALSE(v.unsignedLinesText()) << shown(v) << "\n" << rowsOf(v);
        const std::vector<PaperDiff::Row> rows = v.differingRows();
        ASSERT_EQ(rows.size(), 1u) << rowsOf(v);
        const auto words = DocumentVerdict::changeWords(rows[0]);
        const std::pair<std::vector<std::string>, std::vector<std::string>> changed =
            c.change == FormChange::figure
                ? std::make_pair(std::vector<std::string>{"2,500"}, std::vector<std::string>{"9,500"})
                : std::make_pair(std::vector<std::string>{"omar"}, std::vector<std::string>{"oleg"});
        EXPECT_EQ(words, changed) << rowsOf(v);
    }
}

INSTANTIATE_TEST_SUITE_P(Form, PrintedFormPage,
                         ::testing::Values(Form{Writing::latin, FormChange::none},
                                           Form{Writing::latin, FormChange::figure},
                                           Form{Writing::latin, FormChange::name},
                                           Form{Writing::cyrillic, FormChange::none},
                                           Form{Writing::cyrillic, FormChange::figure}),
                         [](const ::testing::TestParamInfo<Form>& info) { return formName(info.param); });

// A sheet that holds the signed page's code and nothing of what was
// signed, under the stamp as the signing draws it or under the code line
// alone: every signed line is missing where nothing at all stands, and
// that is what the page is said to be, not a page the camera could not
// read.
TEST(EmptySheet, SaysItIsNotTheDocument)
{
    const paper::SignedPaper& form = signedForm(Writing::latin);
    const std::pair<const char*, Bytes> sheets[] = {
        {"Stamped", form.stamped(paper::makePrintedPdf({paper::PrintedPage{}}))},
        {"CodeLine",
         paper::makePrintedPdf({paper::PrintedPage{{{""}, {"DOCUMENT " + groupedDocumentCode(form.record.code)}}}})}};
    for (const auto& [name, pdf] : sheets) {
        const text::GreyImage scan = paper::renderPage(pdf, 0, 200);
        for (Capture capture : {Capture::scan200, Capture::photo, Capture::deskPhoto}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(static_cast<int>(capture)));
            const DocumentVerdict v = form.judged(paper::captured(scan, capture));
            std::cout << "[ outcome  ] EmptySheet_" << name << "_" << static_cast<int>(capture) << ": " << shown(v)
                      << "\n";
            EXPECT_EQ(v.word, DocumentVerdict::Word::changed) << shown(v) << "\n" << rowsOf(v);
            EXPECT_EQ(v.differenceSummary(), "This page is not the document that was signed.") << shown(v);
            EXPECT_FALSE(v.pageNotComparedText()) << shown(v);
            // Scanned, the stamp is read and accounted for: nothing is
            // left that could not be read.
            if (capture == Capture::scan200) {
                EXPECT_TRUE(v.unreadInk.empty()) << rowsOf(v);
            }
        }
    }
}

} } // namespace
} // namespace velmora
