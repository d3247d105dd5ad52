// Comparing one photographed page with a signed text of three full pages
// (60 lines of 60 characters each) when the camera read 60 lines, some of
// them misread: the work the document check does before it shows a verdict.
// Goal: under 100 ms.
//
// Stamping a signed ten-page A4 text PDF: every page redrawn, the last one
// measured, the card and the stamp lines drawn. Goal: under 500 ms on one
// core.
#include "VelmoraVault/HolderMark/ScanCardRecord.h"
#include "VelmoraVault/Documents/DocumentText.h"
#include "VelmoraVault/Documents/PaperDiff.h"
#include "VelmoraVault/Documents/SignedDocument.h"
#include "VelmoraVault/Documents/SignedPage.h"
#include "tests/support/paper/Paper.h"
#include "velmora-decode/velmora_engine.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace velmora;

namespace {

const char* const kWords[] = {"lease", "rent", "tenant", "landlord", "deposit", "month", "notice", "repair",
                              "water", "keys",  "$1,200.50", "2025",   "shall",   "pay",  "within", "days"};

// A line of words cut to exactly 60 characters.
std::string line(std::mt19937& random)
{
    std::string text;
    while (text.size() < 60)
        text += std::string(text.empty() ? "" : " ") + kWords[random() % std::size(kWords)];
    text.resize(60);
    while (text.back() == ' ')
        text.back() = 'x';
    return text;
}

struct Fixture {
    std::string signedText;
    PaperDiff::Input read;

    Fixture()
    {
        std::mt19937 random(11);
        std::vector<std::string> pages;
        std::vector<std::string> middle;
        for (int p = 0; p < 3; ++p) {
            std::string page;
            for (int k = 0; k < 60; ++k) {
                const std::string l = line(random);
                if (p == 1)
                    middle.push_back(l);
                page += (k ? "\n" : "") + l;
            }
            pages.push_back(page);
        }
        signedText = DocumentText::canonicalText(pages);

        // The middle page as a camera reads it: every seventh line with a
        // few characters wrong.
        std::vector<PaperDiff::ReadLine> lines;
        for (std::size_t k = 0; k < middle.size(); ++k) {
            std::string l = middle[k];
            if (k % 7 == 3)
                for (std::size_t at : {5u, 23u, 41u})
                    l[at] = 'l';
            lines.push_back({l, 80.0 + static_cast<double>(k % 20)});
        }
        read = PaperDiff::Input::lines(std::move(lines));
    }
};

void BM_CompareThreePagesWithOneRead(benchmark::State& state)
{
    static const Fixture fixture;
    for (auto _ : state) {
        PaperDiff::Result result = PaperDiff::compare(fixture.signedText, fixture.read, std::string("9aec2ec9588bbb27"));
        benchmark::DoNotOptimize(result);
        if (result.page != 2 || !result.this_document)
            state.SkipWithError("the middle page was not chosen");
    }
}
BENCHMARK(BM_CompareThreePagesWithOneRead)->Unit(benchmark::kMillisecond);

struct StampFixture {
    Bytes pdf;
    SignedDocument document;
    ScanCardRecord card;

    StampFixture()
    {
        std::mt19937 random(3);
        std::vector<std::vector<std::string>> pages(10);
        for (auto& page : pages)
            for (int k = 0; k < 48; ++k)
                page.push_back(line(random));
        pdf = paper::makePdf(pages, std::string("Lease"));
        document.code = "9aec2ec9588bbb27";
        document.title = "Lease";
        document.signed_at = "2026-03-05T22:07:31.123Z";
        std::vector<std::uint8_t> material(91);
        for (std::size_t i = 0; i < material.size(); ++i)
            material[i] = static_cast<std::uint8_t>(i * 31 + 7);
        const auto size = static_cast<std::uint32_t>(material.size());
        const VelmoraRenderResult query = velmora_scan_card(material.data(), size, nullptr, 0);
        std::string json(query.length, '\0');
        velmora_scan_card(material.data(), size, reinterpret_cast<std::uint8_t*>(json.data()), query.length);
        card = ScanCardRecord::fromWire(json);
    }
};

void BM_RenderSignedPageOfTenA4Pages(benchmark::State& state)
{
    static const StampFixture fixture;
    const SignedPage::StampFont font{std::filesystem::path(VELMORA_FONT_DIR) / "spline-sans-mono-latin-400-normal.woff"};
    for (auto _ : state) {
        Bytes stamped = SignedPage::render(fixture.pdf, fixture.document, fixture.card, font);
        benchmark::DoNotOptimize(stamped);
    }
}
BENCHMARK(BM_RenderSignedPageOfTenA4Pages)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
