/*
 * Checks how a draft is built, either from page texts with make or from a PDF's bytes with
 * fromPDF. Both give one joined text, its page count, first and last line, a title, and two
 * hashes: one over the file's bytes, one over the text. Input that cannot be signed is refused by
 * throwing a Problem, whose kind the tests read through problemOf. The last test feeds damaged
 * files to the reader and accepts a draft or a Problem, nothing else.
 */
#include "VelmoraVault/Documents/DocumentDraft.h"

#include "VelmoraVault/Documents/DocumentText.h"
#include "tests/support/paper/Paper.h"

#include <gtest/gtest.h>

#include <random>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

using Problem = DocumentDraft::Problem;

// Gives the kind of Problem that was thrown, or nullopt if make returned. An exception of another
// type is not caught, so it fails the calling test instead of passing for a refusal.
std::optional<Problem::Case> problemOf(const std::function<void()>& make)
{
    try {
        make();
    } catch (const Problem& p) {
        return p.kind();
    }
    return std::nullopt;
}

TEST(DocumentDraftTest, FromPageTexts)
{
    const Bytes pdf = bytesOf("%PDF-1.4 three pages");
    const DocumentDraft d = DocumentDraft::make(pdf, {"A", "", "B"}, std::nullopt);
    // The empty middle page adds nothing between its two separators, so their line feeds meet. It
    // still counts: two separators make three pages.
    EXPECT_EQ(d.text, "A\n\f\n\n\f\nB");
    EXPECT_EQ(d.pages, 3);
    EXPECT_EQ(DocumentText::pageCount(d.text), 3);
    EXPECT_EQ(d.firstLine, "A");
    EXPECT_EQ(d.lastLine, "B");
    EXPECT_EQ(d.title, "A");
    EXPECT_EQ(d.docSHA256, DocumentSigning::sha256Hex(pdf));
    EXPECT_EQ(d.textSHA256, DocumentSigning::sha256Hex(bytesOf(d.text)));
    // The code comes from the hash of the file's bytes, not of its text.
    EXPECT_EQ(d.code(), d.docSHA256.substr(0, 16));

    const std::string longLine(130, 'x');
    // The title of two spaces counts as blank, so the first line stands in, already clipped from
    // 130 letters to 120.
    const DocumentDraft one = DocumentDraft::make(pdf, {longLine}, std::string("  "));
    EXPECT_EQ(one.firstLine, std::string(120, 'x'));
    EXPECT_EQ(one.lastLine, one.firstLine);
    EXPECT_EQ(one.title, std::string(120, 'x'));
}

TEST(DocumentDraftTest, Refusals)
{
    // In the page break row DOCUMENT ends page one and the digits stand on page two, so the search
    // has to run over the joined text, not page by page.
    struct Case {
        std::vector<std::string> pages;
        std::optional<Problem::Case> problem;
        const char* why;
    } cases[] = {
        {{}, Problem::Case::noText, "no pages"},
        {{" \t", "\u00A0\n\r\n"}, Problem::Case::noText, "only white space"},
        {{"Lease", "Signed 2024-01-31"}, Problem::Case::alreadySigned, "a dated signature line"},
        {{"Lease\nDOCUMENT", "9AEC2EC9\n588BBB27"}, Problem::Case::alreadySigned, "a code over a page break"},
        {{"Lease", "signed 2024-01-31"}, std::nullopt, "lower-case s is no stamp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The file bytes are empty in each row, yet the last one gives a draft: make judges the
        // page texts and leaves opening the PDF to fromPDF.
        EXPECT_EQ(problemOf([&] { DocumentDraft::make({}, c.pages, std::nullopt); }), c.problem);
    }
    EXPECT_STREQ(Problem(Problem::Case::unreadable).what(), "This file could not be opened as a PDF.");
    EXPECT_STREQ(Problem(Problem::Case::noText).what(),
                 "This PDF has no text in it, only images, so there is nothing a reader could check a page against.");
    EXPECT_STREQ(Problem(Problem::Case::alreadySigned).what(), "Sign the version without a signature block.");
}

TEST(DocumentDraftTest, FromPDFFiles)
{
    const std::vector<std::vector<std::string>> pages = {{"Lease of the flat", "Rent: 900 a month"},
                                                         {"Signatures of both parties"}};
    const Bytes pdf = paper::makePdf(pages, std::string("Lease  agreement"));
    const DocumentDraft d = DocumentDraft::fromPDF(pdf);
    EXPECT_EQ(d.pages, 2);
    EXPECT_EQ(d.text, "Lease of the flat\nRent: 900 a month\n\f\nSignatures of both parties");
    EXPECT_EQ(d.title, "Lease agreement");
    EXPECT_EQ(d.firstLine, "Lease of the flat");
    EXPECT_EQ(d.lastLine, "Signatures of both parties");

    // The same text in other bytes: same text hash, another code.
    const Bytes other = paper::makePdf(pages);
    // Without different bytes the hash and code comparisons below would prove nothing.
    ASSERT_NE(other, pdf);
    const DocumentDraft o = DocumentDraft::fromPDF(other);
    EXPECT_EQ(o.text, d.text);
    EXPECT_EQ(o.textSHA256, d.textSHA256);
    EXPECT_NE(o.docSHA256, d.docSHA256);
    EXPECT_NE(o.code(), d.code());
    EXPECT_EQ(o.title, "Lease of the flat") << "without a Title the first line";

    EXPECT_EQ(problemOf([] { DocumentDraft::fromPDF(paper::imageOnlyPdf()); }), Problem::Case::noText);
    EXPECT_EQ(problemOf([] { DocumentDraft::fromPDF(bytesOf("not a PDF at all")); }), Problem::Case::unreadable);
    EXPECT_EQ(problemOf([] { DocumentDraft::fromPDF({}); }), Problem::Case::unreadable);
    EXPECT_EQ(problemOf([&] { DocumentDraft::fromPDF(Bytes(pdf.begin(), pdf.begin() + 200)); }),
              Problem::Case::unreadable);

    // A document that opens but has no pages is as unreadable as one that
    // does not open; one empty page is a PDF without text.
    const auto tiny = [](int count, const char* kids) {
        // Object 3 is written in both cases; only Kids and Count decide whether it is a page.
        // There is no cross-reference table, so the reader has to find the objects without one.
        return bytesOf(std::string("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                                   "2 0 obj << /Type /Pages /Kids [") +
                       kids + "] /Count " + std::to_string(count) +
                       " >> endobj\n3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >> endobj\n"
                       "trailer << /Root 1 0 R >>\n%%EOF\n");
    };
    EXPECT_EQ(problemOf([&] { DocumentDraft::fromPDF(tiny(0, "")); }), Problem::Case::unreadable);
    EXPECT_EQ(problemOf([&] { DocumentDraft::fromPDF(tiny(1, "3 0 R")); }), Problem::Case::noText);
}

TEST(DocumentDraftTest, DamagedPDFsNeverCrash)
{
    const Bytes pdf = paper::makePdf({{"Lease of the flat"}, {"Page two"}}, std::string("Lease"));
    // The fixed seed repeats the same damage on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(7);
    int drafts = 0;
    for (int round = 0; round < 60; ++round) {
        Bytes damaged = pdf;
        std::uniform_int_distribution<std::size_t> at(0, damaged.size() - 1);
        // Overwrites one to eight bytes: round 0 writes one, round 7 eight, round 8 one again.
        for (int flips = 0; flips < 1 + round % 8; ++flips)
            damaged[at(random)] = static_cast<std::uint8_t>(random());
        // Each fifth round also cuts the file short, at any length from zero to one byte less than
        // the whole.
        if (round % 5 == 0)
            damaged.resize(at(random));
        try {
            DocumentDraft::fromPDF(damaged);
            ++drafts;
        } catch (const Problem&) {
        }
    }
    // Most small damage leaves the text readable; the point is that none of
    // it brought the reader down.
    EXPECT_GT(drafts, 0);
}

} } // namespace
} // namespace velmora
