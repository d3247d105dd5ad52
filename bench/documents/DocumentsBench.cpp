// Comparing one photographed page with a signed text of three full pages
// (60 lines of 60 characters each) when the camera read 60 lines, some of
// them misread: the work the document check does before it shows a verdict.
// Goal: under 100 ms.
//
// Stamping a signed ten-page A4 text PDF: every page redrawn, the last one
// measured, the card and the stamp lines drawn. Goal: under 500 ms on one
// core.
//
// Checking one printed page of a signed lease: the page's turn, tilt and
// writing found, the page read once in the model of its writing and each
// unsure word again in the writing found where it stands, its ink gathered,
// and the whole judged against the four signed pages. A person holds the
// phone and waits for this, so it is timed by the clock on the wall, on a
// 200 dpi scan and on a phone's photograph, in English and in Russian, beside
// one plain English pass of the recogniser over the same page. Goal: an
// English page within 1.5 times that one pass, on one core
// (OMP_THREAD_LIMIT=1 taskset -c 0).
//
// Measured on one core of a machine loaded by other work (load about 9 on 8
// cores; medians of 6, wall clock, ms), the lease's deposit page:
//                         one plain pass   read and judged   ratio
//   English, scanned            256              325          1.27
//   English, photographed       260              369          1.42
//   Russian, scanned            286              392          1.37
//   Russian, photographed       293              433          1.48
// Before each line was read in its own writing, the same check took 261 and
// 268 ms in English and 1,052 and 2,412 ms in Russian (scanned,
// photographed), beside one plain pass of 248 to 282 ms: the Russian page
// was read whole again in Cyrillic, and ink no line held was not looked at.
//
// The signing's own stamped page (the lease's last page with the scan card,
// code line and check line), warm, on one core (OMP_THREAD_LIMIT=1
// taskset -c 4 and -c 5, the old and the new binary side by side, then
// again with the cores swapped, since one of the two cores ran half as fast
// again as the other): ms, each the mean of the two runs' medians of three
// runs of three, wall clock. On this machine the figures move by a third
// from run to run; only differences larger than that mean anything.
// Goal: the whole check within 1.5 times one plain pass, for scans and
// photographs in English and Thai. None reaches it.
//                          one plain pass   whole check   ratio   reads
//   English, scanned             237             582        2.5    Signed.
//   English, photographed        320            1107        3.5    Signed.
//   English, on a desk           337             696        2.1    Signed.
//   beside Thai, scanned         226            1482        6.5    Signed.
//   beside Thai, photographed    305            1771        5.8    Signed.
//   beside Thai, on a desk       332            1340        4.0    Signed.
//   Thai, scanned                224            1800        8.0    Partly checked.
//   Thai, photographed           276            1909        6.9    Partly checked.
//   Thai, on a desk              310            1300        4.2    Partly checked.
// Since then a page the detection surely names in a writing other than
// Latin (it names Thai print Cyrillic) is read first in the writing told
// on the band at the top of its print, where that is surely a third one;
// and a page's turn is read in English alone where its writing was named
// with no confidence. Measured on one core (taskset -c 7, the old and
// the new binary one after the other, page by page, three rounds on a
// machine loaded by other work; ms, the fastest round's mean of three runs):
//                          before                after
//   Thai, scanned            163 / 1402 = 8.6      164 / 670 = 4.1
//   beside Thai, photographed 241 / 1685 = 7.0     239 / 1190 = 5.0
// (the second in an earlier pair of rounds, of the turn alone). The other
// pages read as before, and cost the same within the noise: English
// scanned 190 / 422 against 185 / 415, on a desk 264 / 622 against
// 255 / 611; Thai photographed (the detection calls it Fraktur, so read in
// English first) 209 / 1660 against 205 / 1674. Thai photographed now reads
// "Signed." in both.
// The check before the photograph was set upright once per verdict and the
// turn read from a sixteenth of the page first, in the same runs: 586,
// 1114, 1007; 1767, 2492, 1818; 2188, 2323 and 1591 ms, with one plain pass
// of 283, 321, 342; 237, 296, 359; 236, 300 and 310 ms. Measured alone on
// a quiet core (thread CPU), finding the turn of the English page on a
// desk went from 290-320 ms to 160-190; on the English photograph it went
// from 320-340 to 330-380 (its sixteenths read slower than its eighths).
// Where the whole check goes now (thread CPU, quiet core):
//   English photo: the turn about 330 (its strips read 130-160 each the
//   right way up and upside down, 25-35 each sideways), the writing of
//   the page told 85-100, the page read about 500, the card about 130.
//   Thai scan: the writing is told as Cyrillic (surely), so the page is
//   read whole in Cyrillic (1,170-1,250, of which its lines read again in
//   English 410-430) before it is read again in Thai (850-960); Thai lines
//   read again at twice the scale 460-510 over the two. (Now read in Thai
//   alone: about 550 on a loaded core, of which the Thai lines read again
//   larger 180, its lines that may be Latin read again in English 115.)
//   English scan, on a loaded core: the page read 310-340 (its writing
//   and turn told 57, read whole 182, unsure words' writings told 27),
//   the stamp's lines read again in English 86-92 (the page's reading of
//   them does not say them).
// Last stop's figures, for the same pages (taskset -c 6 and -c 7, side by
// side on a machine loaded by other work): a plain pass of 267, 346, 411;
// 259, 332, 383; 174, 230 and 246 ms, and the whole check 445, 850, 801;
// 1226, 1741, 1239; 1456, 1647 and 1213 ms.
// The same runs of the check as it stood before its stamp was read where
// it prints and each line in its signed line's writing, on the other core:
// 373, 898, 959; 1151, 1731, 1073; 1454, 1517 and 1167 ms, with one plain
// pass of 253, 320, 368; 263, 308, 335; 243, 294 and 311 ms; beside Thai and
// Thai on a desk then read "Changed.". The stamp's lines are read again in
// English run by run where the page's reading does not say them, which a
// kept engine makes cheap (a new engine for each run took the English scan
// to 812 ms). The card search stops after twelve attempts at each of its
// sizes instead of 1.2 s of the wall clock.
// Where the whole check goes (one run each, thread CPU ms, before):
//   English photo: finding the turn by reading strips 308 (the detection
//   is unsure of the upright page), the page read 324 of which words read
//   again in other models 61, the card 131.
//   English on a desk: the page cut out 57, the turn 283, the page read
//   298, the card 126.
//   Thai scan: the page read whole in one model 749 and again in the model
//   that read most of its words 530; within those two, Thai lines read
//   again at twice the scale 295, lines that may be Latin read again in
//   English 249, unsure words again in other models 220.
//
// Where the whole check goes beyond one plain pass (wall clock, one run on
// each of three loaded cores, ms; the plain pass 200-290):
//   English scan: the photograph set upright, its ink found and evened 50,
//   the page's writing and turn told 60-95, read whole 270-390, the
//   writings of its unsure words told 45-70 and those words read again
//   20-45, the stamp's lines read again in English 130 (once, at four
//   pixels a point), the card 17-44.
//   English photo: the same, and the turn read from strips 270 (the
//   detection is all but unsure of the page's turn), the tilt 40, the
//   card 95.
//   English on a desk: the page cut out 50-110, the turn 150 (the
//   detection names Latin surely, and a half turn unsurely), the card
//   100-120.
//   Thai pages are named Latin whole: read in English first, each unsure
//   word's writing told (270-450) and the word read again in Thai
//   (380-1270), its Thai lines again larger (250-530); the desk photo is
//   then read whole again in Thai (about 1,100). Read first in the Thai
//   its top band is surely told in, the desk photo's check went from 2,700
//   to 1,700 ms and the scan's from 960 to 890, beside a plain pass of
//   260 and 200; but the scan's stamp lines then stayed in the Thai model
//   and its block was not found, so a page named Latin is read in English
//   first still.
// Finding the page on a desk turns the photograph grey once, where it did
// twice; the page's ink is gathered once for its top band and its pieces.
// Old and new one after the other on one core (taskset -c 7), medians of
// three runs of three, ms, plain pass / whole check: English scanned
// 286 / 616 against 213 / 456, photographed 272 / 863 against 349 / 852, on
// a desk 276 / 692 against 278 / 679; beside Thai 185 / 598 against
// 186 / 584, 242 / 995 against 253 / 994, 286 / 1005 against 271 / 976;
// Thai 184 / 911 against 184 / 915, 230 / 1557 against 244 / 2119,
// 348 / 3443 against 240 / 2510. The two read every page alike; the
// differences are the machine's (the same binary's figure moved by a
// third between runs). None is within 1.5 times.
#include "VelmoraVault/HolderMark/ScanCardRecord.h"
#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Documents/DocumentDraft.h"
#include "VelmoraVault/Documents/DocumentText.h"
#include "VelmoraVault/Documents/DocumentVerdict.h"
#include "VelmoraVault/Documents/PageReader.h"
#include "VelmoraVault/Documents/PaperDiff.h"
#include "VelmoraVault/Documents/SignedDocument.h"
#include "VelmoraVault/Documents/SignedPage.h"
#include "VelmoraVault/Support/TimeText.h"
#include "tests/support/chain/TestKey.h"
#include "tests/support/paper/Lease.h"
#include "tests/support/paper/Paper.h"
#include "tests/support/paper/SignedPaper.h"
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

// The lease signed in one writing, and its deposit page printed unchanged
// and captured.
struct LeaseFixture {
    static constexpr std::string_view locator = "0123456789abcdef";
    static constexpr std::string_view entry = "6C0C2D4E-8B1A-4F57-9E0D-3A2B1C4D5E6F";
    test::TestKey key = test::TestKey::generate();
    SignedDocument record;
    SignedDocument::Verdict check;
    PageImage page;

    LeaseFixture(paper::Writing writing, paper::Capture capture)
        : record(SignedDocument::sign(
              DocumentDraft::make(paper::leasePdf(writing), paper::leasePageTexts(writing), std::string("Lease")),
              locator, entry, "biometry_current_set", timeString(Date{1'746'100'800}),
              [this](const Bytes& statement) { return key.signDER(statement); })),
          check(record.verify(locator, record.code, {{std::string(entry), key.publicKeyDER()}}))
    {
        const text::GreyImage grey = paper::captured(
            paper::printedLeasePage({writing, paper::kDepositPage}, groupedDocumentCode(record.code)), capture);
        page = {grey.width, grey.height, std::make_shared<const std::vector<std::uint8_t>>(text::toBGRA(grey))};
    }
};

void BM_ReadAndJudgeALeasePage(benchmark::State& state)
{
    const auto writing = state.range(0) ? paper::Writing::cyrillic : paper::Writing::latin;
    const auto capture = state.range(1) ? paper::Capture::photo : paper::Capture::scan200;
    const LeaseFixture fixture(writing, capture);
    for (auto _ : state) {
        const std::vector<OCRLine> lines = PageReader::read(fixture.page.view());
        DocumentVerdict verdict =
            DocumentAsk::verdict(fixture.record, fixture.check, false, LeaseFixture::locator, fixture.record.code,
                                 std::nullopt, PageReader::diffInput(lines), DocumentVerdict::Source::published,
                                 fixture.page);
        benchmark::DoNotOptimize(verdict);
        if (verdict.word != DocumentVerdict::Word::wasSigned)
            state.SkipWithError("the unchanged page did not read \"Signed.\"");
    }
}
// One plain pass of the recogniser over the same page, in its English model
// alone: what reading and judging the page is measured against. The whole
// check finds the page's turn, tilt and writings and accounts for its ink
// besides, and should stay within half as long again as this.
void BM_ASingleReadOfALeasePage(benchmark::State& state)
{
    const auto writing = state.range(0) ? paper::Writing::cyrillic : paper::Writing::latin;
    const auto capture = state.range(1) ? paper::Capture::photo : paper::Capture::scan200;
    const LeaseFixture fixture(writing, capture);
    for (auto _ : state) {
        std::vector<std::string> lines =
            TesseractRecogniser::shared().recognise(fixture.page.view(), ImageOrientation::up, {});
        benchmark::DoNotOptimize(lines);
    }
}
// English and Russian, scanned and photographed, by the wall clock.
void leasePages(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"russian", "photo"})
        ->Args({0, 0})
        ->Args({0, 1})
        ->Args({1, 0})
        ->Args({1, 1})
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_ASingleReadOfALeasePage)->Apply(leasePages);
BENCHMARK(BM_ReadAndJudgeALeasePage)->Apply(leasePages);

// The lease signed by the product's own signing, its last page as the
// signing stamps it (the signer's scan card, the code line and the check
// line under the lease's lines), printed and captured: scanned at 200 dpi,
// photographed flat, or photographed lying on a darker desk (the page
// found, straightened and read). In English, in English beside Thai names
// and all in Thai.
struct StampedFixture {
    paper::Writing writing;
    paper::SignedPaper lease;
    PageImage page;

    StampedFixture(paper::Writing w, paper::Capture capture)
        : writing(w), lease(paper::leasePdf(w), paper::leasePageTexts(w))
    {
        const int last = static_cast<int>(paper::leasePageTexts(w).size()) - 1;
        const text::GreyImage grey = paper::captured(paper::renderPage(lease.stamped(), last, 200), capture);
        page = {grey.width, grey.height, std::make_shared<const std::vector<std::uint8_t>>(text::toBGRA(grey))};
    }

    static StampedFixture of(const benchmark::State& state)
    {
        static constexpr paper::Writing writings[] = {paper::Writing::latin, paper::Writing::besideThai,
                                                      paper::Writing::thai};
        static constexpr paper::Capture captures[] = {paper::Capture::scan200, paper::Capture::photo,
                                                      paper::Capture::deskPhoto};
        return StampedFixture(writings[state.range(0)], captures[state.range(1)]);
    }
};

// The whole check of the stamped page, as the document check runs it on a
// photograph: the page cut out of it, read whole, judged with its crops.
// The word it reads is kept as a counter (1 "Signed.", 2 "Partly
// checked.", 3 "Changed.").
void BM_CheckAStampedLeasePage(benchmark::State& state)
{
    const StampedFixture fixture = StampedFixture::of(state);
    const auto check = [&] {
        const PageImage page = PageReader::pageOnly(fixture.page);
        const std::vector<OCRLine> lines = PageReader::read(page.view());
        return DocumentAsk::verdict(fixture.lease.record, fixture.lease.check, false, fixture.lease.locator,
                                    fixture.lease.record.code, std::nullopt, PageReader::diffInput(lines),
                                    DocumentVerdict::Source::published, page);
    };
    // Warm: the models this thread reads with are loaded once, before the
    // clock starts, as they are by the time a person checks a second page.
    DocumentVerdict::Word word = check().word;
    for (auto _ : state) {
        DocumentVerdict verdict = check();
        word = verdict.word;
        benchmark::DoNotOptimize(verdict);
    }
    state.counters["word"] = word == DocumentVerdict::Word::wasSigned       ? 1
                             : word == DocumentVerdict::Word::partlyChecked ? 2
                             : word == DocumentVerdict::Word::changed       ? 3
                                                                            : 0;
}
// One plain pass of the recogniser over the same image, in English and the
// model of the page's other writing when it has one.
void BM_ASingleReadOfAStampedLeasePage(benchmark::State& state)
{
    const StampedFixture fixture = StampedFixture::of(state);
    TextRecognitionRequest request;
    request.usesLanguageCorrection = false;
    if (fixture.writing != paper::Writing::latin)
        request.writings = {"Thai"};
    TesseractRecogniser::shared().recognise(fixture.page.view(), ImageOrientation::up, request);
    for (auto _ : state) {
        std::vector<std::string> lines =
            TesseractRecogniser::shared().recognise(fixture.page.view(), ImageOrientation::up, request);
        benchmark::DoNotOptimize(lines);
    }
}
// English, English beside Thai and Thai; scanned, photographed flat and on
// a desk; by the wall clock, a few runs each.
void stampedPages(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"writing", "capture"});
    for (int writing : {0, 1, 2})
        for (int capture : {0, 1, 2})
            b->Args({writing, capture});
    b->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_ASingleReadOfAStampedLeasePage)->Apply(stampedPages);
BENCHMARK(BM_CheckAStampedLeasePage)->Apply(stampedPages);

} // namespace

BENCHMARK_MAIN();
