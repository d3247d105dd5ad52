#include "VelmoraVault/Platform/TextRecogniser/TesseractRecogniser.h"

#include "VelmoraVault/Platform/TempFolder.h"
#include "VelmoraVault/Platform/TextRecogniser/FixedPitchBlock.h"
#include "VelmoraVault/Platform/TextRecogniser/LineHeights.h"
#include "VelmoraVault/Platform/TextRecogniser/InkMask.h"
#include "VelmoraVault/Platform/TextRecogniser/LevelledGrey.h"
#include "VelmoraVault/Platform/TextRecogniser/OtsuThreshold.h"

#include "VelmoraVault/Support/Unicode.h"
#include "VelmoraVault/Support/Writing.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/publictypes.h>
#include <tesseract/resultiterator.h>

#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

namespace {

// The words the engine is to expect, one a line, in a file of this user's
// own for as long as the engine loads them (it reads them only from a file):
// the shared temporary folder would show them to others. The file is held
// while it is in use, so that the sweep at the next start removes it only
// when a read was killed before it could.
std::optional<HeldTempFile> wordFile(const std::vector<std::string>& words)
{
    if (words.empty())
        return std::nullopt;
    std::string text;
    for (const std::string& w : words)
        text += w + "\n";
    try {
        return std::optional<HeldTempFile>(std::in_place, HeldTempKind::wordList, text);
    } catch (const std::exception&) {
        throw TextRecogniser::Failure("Text recognition could not start: no temporary file could be made.");
    }
}

void limitThreads()
{
    // OpenMP threads inside tesseract would compete with our own workers and
    // make a single recognition slower on a loaded machine: the effect of
    // OMP_THREAD_LIMIT=1. That variable is read once, when the OpenMP runtime
    // loads with tesseract and before any code of ours runs, so the same limit
    // is set here through the runtime itself: with no active parallel level
    // allowed, every parallel region on this thread runs on it alone.
    omp_set_max_active_levels(0);
}

// The script models of the writings read besides Latin, each under the names
// it may be installed by: at the top of the data folder (Debian's packages)
// or in its script folder (tesseract's own layout).
struct ScriptModel {
    const char* writing;
    const char* model;
};
constexpr ScriptModel kScriptModels[] = {
    {"Arab", "Arabic"}, {"Cyrl", "Cyrillic"}, {"Grek", "Greek"},   {"Hang", "Hangul"},
    {"Hani", "HanS"},   {"Hebr", "Hebrew"},   {"Jpan", "Japanese"},
};

std::optional<std::string> installedModel(const std::vector<std::string>& installed, std::string_view model)
{
    const std::string names[] = {std::string(model), "script/" + std::string(model)};
    for (const std::string& name : names)
        if (std::find(installed.begin(), installed.end(), name) != installed.end())
            return name;
    return std::nullopt;
}

// The confidence of each word of the line the iterator stands on, one for
// each piece of its text between spaces; none when the two do not agree.
// In writing that sets no spaces (Thai) the recogniser's words are pieces
// of one run of letters: a piece made of several of them takes the least
// sure one's confidence, so that no letter read unsure passes for sure.
// The iterator is left where it was.
std::vector<double> wordConfidences(const tesseract::ResultIterator& line, std::string_view text)
{
    std::vector<std::pair<std::string, double>> words;
    tesseract::ResultIterator word(line);
    do {
        std::unique_ptr<char[]> piece(word.GetUTF8Text(tesseract::RIL_WORD));
        if (piece && piece[0] != 0)
            words.emplace_back(piece.get(), std::clamp(word.Confidence(tesseract::RIL_WORD) / 100.0, 0.0, 1.0));
        if (word.IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD))
            break;
    } while (word.Next(tesseract::RIL_WORD));
    std::vector<double> confidences;
    std::size_t next = 0;
    for (std::string_view piece : spaceSeparated(text)) {
        std::string covered;
        double least = 1.0;
        while (covered.size() < piece.size() && next < words.size()) {
            covered += words[next].first;
            least = std::min(least, words[next].second);
            ++next;
        }
        if (covered != piece)
            return {};
        confidences.push_back(least);
    }
    if (next != words.size())
        return {};
    return confidences;
}

// A glyph the recogniser weighed for another gets at least this share of
// its belief (tesseract's, 0 to 100) before it counts as offered: the rest
// it lists is what it all but ruled out.
constexpr float kOfferedGlyph = 10;

// The glyphs of the word the iterator stands on, each with the others the
// recogniser offered for it; with `boxes`, each glyph's box too (left, top,
// right, bottom in the image's pixels) where all are known. The iterator is
// left where it was.
std::vector<RecognisedGlyph> glyphsOfWord(const tesseract::ResultIterator& word,
                                          std::vector<std::array<int, 4>>* boxes = nullptr)
{
    std::vector<RecognisedGlyph> glyphs;
    std::vector<std::array<int, 4>> placed;
    bool allPlaced = true;
    tesseract::ResultIterator symbol(word);
    do {
        std::unique_ptr<char[]> text(symbol.GetUTF8Text(tesseract::RIL_SYMBOL));
        if (text && text[0] != 0) {
            RecognisedGlyph glyph{text.get()};
            tesseract::ChoiceIterator choice(symbol);
            do {
                const char* other = choice.GetUTF8Text();
                if (other && other[0] != 0 && glyph.text != other && choice.Confidence() >= kOfferedGlyph &&
                    std::find(glyph.alternatives.begin(), glyph.alternatives.end(), other) ==
                        glyph.alternatives.end())
                    glyph.alternatives.emplace_back(other);
            } while (choice.Next());
            glyphs.push_back(std::move(glyph));
            std::array<int, 4>& box = placed.emplace_back();
            allPlaced = allPlaced && symbol.BoundingBox(tesseract::RIL_SYMBOL, &box[0], &box[1], &box[2], &box[3]);
        }
        if (symbol.IsAtFinalElement(tesseract::RIL_WORD, tesseract::RIL_SYMBOL))
            break;
    } while (symbol.Next(tesseract::RIL_SYMBOL));
    if (boxes)
        *boxes = allPlaced ? std::move(placed) : std::vector<std::array<int, 4>>{};
    return glyphs;
}

// The glyphs of the line the iterator stands on; none when they do not
// spell its text.
std::vector<RecognisedGlyph> glyphsOfLine(const tesseract::ResultIterator& line, std::string_view text)
{
    std::vector<RecognisedGlyph> glyphs;
    tesseract::ResultIterator word(line);
    do {
        std::unique_ptr<char[]> piece(word.GetUTF8Text(tesseract::RIL_WORD));
        if (piece && piece[0] != 0)
            for (RecognisedGlyph& glyph : glyphsOfWord(word))
                glyphs.push_back(std::move(glyph));
        if (word.IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD))
            break;
    } while (word.Next(tesseract::RIL_WORD));
    std::string spelt, unspaced;
    for (const RecognisedGlyph& glyph : glyphs)
        spelt += glyph.text;
    for (const char c : text)
        if (c != ' ')
            unspaced += c;
    if (spelt != unspaced)
        return {};
    return glyphs;
}

// The page with its light evened and its contrast stretched tile by tile
// (Leptonica's contrast normalisation): in each tile the darkest ink becomes
// black and the paper white, so grey, faded or shaded print stands out of
// the paper as black print does and the recogniser's threshold keeps it.
// Tiles of paper alone, whose grey hardly varies, take their neighbours'
// range, so that paper grain is not stretched into ink. None when Leptonica
// cannot make the images.
struct PixDeleter {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixHolder = std::unique_ptr<Pix, PixDeleter>;

// The grey page as Leptonica holds it; none when it cannot be made.
PixHolder pixOf(const UprightGrey& page)
{
    PixHolder pix(pixCreate(page.width, page.height, 8));
    if (!pix)
        return nullptr;
    l_uint32* data = pixGetData(pix.get());
    const l_int32 wpl = pixGetWpl(pix.get());
    for (int y = 0; y < page.height; ++y) {
        l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
        const std::uint8_t* row = page.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(page.width);
        // A word of four pixels at a time, the first in its most significant
        // byte as Leptonica keeps them, and the pixels past the last whole
        // word one by one: a page is copied so for every reading.
        const int whole = page.width / 4;
        for (int k = 0; k < whole; ++k) {
            const std::uint8_t* four = row + 4 * static_cast<std::ptrdiff_t>(k);
            line[k] = static_cast<l_uint32>(four[0]) << 24 | static_cast<l_uint32>(four[1]) << 16 |
                      static_cast<l_uint32>(four[2]) << 8 | static_cast<l_uint32>(four[3]);
        }
        for (int x = 4 * whole; x < page.width; ++x)
            SET_DATA_BYTE(line, x, row[x]);
    }
    return pix;
}

PixHolder evenedPage(const UprightGrey& page)
{
    PixHolder pix = pixOf(page);
    if (!pix)
        return nullptr;
    // Tiles of about a line of print on an A4 page, whatever the image's
    // size; a grey range under a sixth of the scale is paper, not print.
    const l_int32 tile = std::max(12, std::max(page.width, page.height) / 90);
    return PixHolder(pixContrastNorm(nullptr, pix.get(), tile, tile, 40, 1, 1));
}

bool isImageBlock(tesseract::PolyBlockType type)
{
    return type == tesseract::PT_FLOWING_IMAGE || type == tesseract::PT_HEADING_IMAGE ||
           type == tesseract::PT_PULLOUT_IMAGE;
}

const char* folderOrDefault(const std::filesystem::path& models)
{
    return models.empty() ? nullptr : models.c_str();
}

struct EngineEnd {
    void operator()(tesseract::TessBaseAPI* api) const
    {
        api->End();
        delete api;
    }
};
using Engine = std::unique_ptr<tesseract::TessBaseAPI, EngineEnd>;

// An engine for reading pages with these models, kept for the thread: a
// page may need several models, and loading one costs about as much as
// reading a few lines. Engines are never shared between threads. None when
// the models do not load.
tesseract::TessBaseAPI* pageEngine(const std::filesystem::path& models, const std::string& languages)
{
    thread_local std::map<std::string, Engine> engines;
    const std::string key = models.string() + '\n' + languages;
    if (const auto found = engines.find(key); found != engines.end())
        return found->second.get();
    Engine api(new tesseract::TessBaseAPI);
    const bool orientation = languages == "osd";
    std::vector<std::string> names = {"load_system_dawg", "load_freq_dawg"};
    std::vector<std::string> values = {"0", "0"};
    // Print runs across the page as it is turned to be read: lines running
    // down it are the page read at the wrong quarter turn, never writing
    // set vertically, so that a turn that is wrong reads poorly.
    if (!orientation) {
        names.emplace_back("textord_tabfind_vertical_text");
        values.emplace_back("0");
    }
    if (api->Init(folderOrDefault(models), languages.c_str(),
                  orientation ? tesseract::OEM_TESSERACT_ONLY : tesseract::OEM_LSTM_ONLY, nullptr, 0, &names,
                  &values, false) != 0)
        return nullptr;
    api->SetVariable("debug_file", "/dev/null");
    // Each glyph's other candidates, for a reading that differs from what
    // was signed only where the recogniser doubted.
    if (!orientation)
        api->SetVariable("lstm_choice_mode", "2");
    // A line of print holds enough letters to tell its writing by.
    if (orientation)
        api->SetVariable("min_characters_to_try", "5");
    return engines.emplace(key, std::move(api)).first->second.get();
}


// The engine that reads a line of Thai alone in Thai's language and script
// models together (the script model reads ด where the language model alone
// reads ค): for `model` Thai's language model, whose engine `language` is,
// where the script model is installed and loads; else `language` itself.
tesseract::TessBaseAPI* withThaiScript(const std::filesystem::path& models, const std::vector<std::string>& installed,
                                       const std::string& model, tesseract::TessBaseAPI* language)
{
    if (model != "tha")
        return language;
    const std::optional<std::string> script = installedModel(installed, "Thai");
    tesseract::TessBaseAPI* both = script ? pageEngine(models, model + "+" + *script) : nullptr;
    return both ? both : language;
}

// The writings tesseract's orientation and script detection names, and the
// models and ISO 15924 codes they go by here where the names differ.
struct DetectedScript {
    const char* detected;
    const char* model;
    const char* code;
};
constexpr DetectedScript kDetectedScripts[] = {
    {"Latin", "eng", "Latn"},         {"Cyrillic", "Cyrillic", "Cyrl"}, {"Greek", "Greek", "Grek"},
    {"Han", "HanS", "Hani"},          {"Hangul", "Hangul", "Hang"},     {"Japanese", "Japanese", "Jpan"},
    {"Katakana", "Japanese", "Jpan"}, {"Hiragana", "Japanese", "Jpan"}, {"Arabic", "Arabic", "Arab"},
    {"Hebrew", "Hebrew", "Hebr"},     {"Thai", "Thai", "Thai"},         {"Devanagari", "Devanagari", "Deva"},
    {"Bengali", "Bengali", "Beng"},   {"Tamil", "Tamil", "Taml"},       {"Telugu", "Telugu", "Telu"},
    {"Kannada", "Kannada", "Knda"},   {"Malayalam", "Malayalam", "Mlym"}, {"Gujarati", "Gujarati", "Gujr"},
    {"Gurmukhi", "Gurmukhi", "Guru"}, {"Oriya", "Oriya", "Orya"},       {"Armenian", "Armenian", "Armn"},
    {"Georgian", "Georgian", "Geor"}, {"Ethiopic", "Ethiopic", "Ethi"}, {"Khmer", "Khmer", "Khmr"},
    {"Lao", "Lao", "Laoo"},           {"Myanmar", "Myanmar", "Mymr"},   {"Sinhala", "Sinhala", "Sinh"},
    {"Tibetan", "Tibetan", "Tibt"},   {"Thaana", "Thaana", "Thaa"},     {"Syriac", "Syriac", "Syrc"},
    {"Cherokee", "Cherokee", "Cher"}, {"Canadian_Aboriginal", "Canadian_Aboriginal", "Cans"},
    {"Fraktur", "Fraktur", "Latf"},
};

const DetectedScript* detectedScript(std::string_view name)
{
    for (const DetectedScript& script : kDetectedScripts)
        if (name == script.detected)
            return &script;
    return nullptr;
}

// The writing a record's four-letter script code names; none for a code
// the detection never tells.
const DetectedScript* scriptOfCode(std::string_view code)
{
    for (const DetectedScript& script : kDetectedScripts)
        if (code == script.code)
            return &script;
    return nullptr;
}

// The writing of the ink in a box of the page (the whole page when the box
// is empty) as tesseract's script detection tells it, with its quarter turn
// in degrees counter-clockwise; none when too little ink stands there to
// tell.
struct Detected {
    std::string script;
    int degrees = 0;
    float orientationConfidence = 0;
    float scriptConfidence = 0;
};

// The detection on a grey image, handed to tesseract already set one bit a
// pixel as it would set it itself: the detection looks at nothing but
// those bits, and tesseract's thresholding of a page costs a quarter of
// its detection there, this a quarter of that.
std::optional<Detected> detectOn(tesseract::TessBaseAPI& osd, Pix* image)
{
    PixHolder ink(thresholdedAsTesseractDoes(image));
    osd.SetPageSegMode(tesseract::PSM_OSD_ONLY);
    osd.SetImage(ink ? ink.get() : image);
    Detected found;
    const char* script = nullptr;
    const bool ok =
        osd.DetectOrientationScript(&found.degrees, &found.orientationConfidence, &script, &found.scriptConfidence);
    osd.Clear();
    if (!ok || !script)
        return std::nullopt;
    found.script = script;
    return found;
}

// The detection on the ink in `box` of `page` (on the whole page when none).
// Print in a box too small for it to tell is told again at twice the size
// unless `twiceWhenUntold` is false.
std::optional<Detected> detect(const std::filesystem::path& models, Pix* page, const Box* box,
                               bool twiceWhenUntold = true)
{
    tesseract::TessBaseAPI* osd = pageEngine(models, "osd");
    if (!osd)
        return std::nullopt;
    PixHolder part;
    if (box) {
        part.reset(pixClipRectangle(page, const_cast<Box*>(box), nullptr));
        if (!part)
            return std::nullopt;
        // The detection wants paper about the ink.
        part.reset(pixAddBorder(part.get(), 16, pixGetDepth(part.get()) == 1 ? 0 : 255));
        if (!part)
            return std::nullopt;
    }
    const std::optional<Detected> found = detectOn(*osd, part ? part.get() : page);
    if (!found)
        return std::nullopt;
    if (part && twiceWhenUntold && found->scriptConfidence <= 0) {
        // A word or two of print is too small for the detection to tell its
        // writing by (it takes Thai for Latin, unsure); at twice the size it
        // tells.
        if (PixHolder larger(pixScale(part.get(), 2.0f, 2.0f)); larger) {
            const std::optional<Detected> again = detectOn(*osd, larger.get());
            if (again && again->scriptConfidence > 0)
                return again;
        }
    }
    return found;
}

struct BoxDeleter {
    void operator()(Box* box) const { boxDestroy(&box); }
};
using BoxHolder = std::unique_ptr<Box, BoxDeleter>;
struct BoxaDeleter {
    void operator()(Boxa* boxes) const { boxaDestroy(&boxes); }
};

// The orientation detection is sure of a page's turn at or above this.
constexpr float kSureOrientation = 1.0f;
// At or above this, twice as sure, a quarter or half turn it gives is
// taken as it stands: on every page measured that it turned so surely,
// the print read best at the same turn.
constexpr float kPlainOrientation = 2 * kSureOrientation;

// Whether the print the iterator stands on runs across the image as it
// is read, the right way up, rather than up or down it.
bool runsAcross(const tesseract::PageIterator& it)
{
    tesseract::Orientation orientation = tesseract::ORIENTATION_PAGE_UP;
    tesseract::WritingDirection direction{};
    tesseract::TextlineOrder order{};
    float deskew = 0;
    it.Orientation(&orientation, &direction, &order, &deskew);
    return orientation == tesseract::ORIENTATION_PAGE_UP;
}

// How well a band of print reads in a model: each word's letters counted by
// how surely they were read, a word read poorly counting nothing.
double readingScore(tesseract::TessBaseAPI& api)
{
    double score = 0;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it)
        return score;
    do {
        std::unique_ptr<char[]> word(it->GetUTF8Text(tesseract::RIL_WORD));
        if (!word)
            continue;
        const double confidence = it->Confidence(tesseract::RIL_WORD) / 100.0;
        if (confidence < 0.6)
            continue;
        // Print the layout found running down the strip is the page at
        // another turn, read sideways: it says nothing for this one.
        if (!runsAcross(*it))
            continue;
        std::size_t letters = 0;
        for (const char* c = word.get(); *c; ++c)
            letters += (static_cast<unsigned char>(*c) & 0xC0) != 0x80;
        score += confidence * static_cast<double>(letters);
    } while (it->Next(tesseract::RIL_WORD));
    return score;
}

// The script detection is sure of the writing it names at or above this.
constexpr float kSureScript = 1.0f;

// The model a page in a writing is read in: English for Latin, Thai's
// language model for Thai (its script model sets a space after every
// letter and misses its marks; the language model reads it as written),
// else the writing's script model; none when it is not installed.
std::optional<std::string> pageModelOf(const std::vector<std::string>& installed, const DetectedScript& script)
{
    if (std::string_view(script.model) == "eng" || std::string_view(script.model) == "Fraktur")
        return "eng";
    if (std::string_view(script.model) == "Thai")
        if (const auto language = installedModel(installed, "tha"))
            return language;
    return installedModel(installed, script.model);
}

// The band of the page's print at each quarter turn (clockwise, as
// pixRotateOrth takes it), turned upright: the band of the turned page's
// height, a `parts`th of it, holding the most ink. None at a turn where no
// print stands. `letters` are the page's pieces of print by their top,
// left, bottom and right. With `acrossOnly`, the quarter turns are left
// out: none is cut.
std::array<PixHolder, 4> turnStrips(Pix* reading, l_int32 W, l_int32 H,
                                    const std::vector<std::array<l_int32, 4>>& letters, int parts, bool acrossOnly)
{
    std::array<PixHolder, 4> strips;
    const l_int32 rw = pixGetWidth(reading), rh = pixGetHeight(reading);
    for (int quarters = 0; quarters < 4; ++quarters) {
        if (acrossOnly && quarters % 2 == 1)
            continue;
        // The turned page's height.
        const l_int32 h = quarters % 2 ? rw : rh;
        // Where each piece's middle stands down the turned page, with its
        // size.
        std::vector<std::pair<l_int32, double>> middles;
        for (const auto& [top, left, bottom, right] : letters) {
            const double area = static_cast<double>(bottom - top) * static_cast<double>(right - left);
            switch (quarters) {
            case 0: middles.emplace_back((top + bottom) / 2, area); break;
            case 1: middles.emplace_back((left + right) / 2, area); break;
            case 2: middles.emplace_back(H - (top + bottom) / 2, area); break;
            default: middles.emplace_back(W - (left + right) / 2, area); break;
            }
        }
        std::sort(middles.begin(), middles.end());
        const l_int32 band = std::max<l_int32>(1, h / parts);
        l_int32 top = 0;
        double most = 0;
        for (std::size_t i = 0; i < middles.size(); ++i) {
            double inside = 0;
            for (std::size_t j = i; j < middles.size() && middles[j].first <= middles[i].first + band; ++j)
                inside += middles[j].second;
            if (inside > most) {
                most = inside;
                top = std::clamp<l_int32>(middles[i].first - band / 8, 0, std::max<l_int32>(0, h - band));
            }
        }
        if (most <= 0)
            continue;
        // The strip is cut from the page as it stands and turned alone:
        // the same pixels as cut from the whole page turned, for a fraction
        // of the turning. Rows down the turned page are columns of the page
        // at a quarter turn (from its left clockwise, from its right the
        // other way) and rows from its foot at a half.
        const l_int32 tall = std::min(band, h - top);
        BoxHolder place(quarters == 0   ? boxCreate(0, top, rw, tall)
                        : quarters == 1 ? boxCreate(top, 0, tall, rh)
                        : quarters == 2 ? boxCreate(0, rh - top - tall, rw, tall)
                                        : boxCreate(rw - top - tall, 0, tall, rh));
        PixHolder cut(place ? pixClipRectangle(reading, place.get(), nullptr) : nullptr);
        strips[static_cast<std::size_t>(quarters)].reset(cut ? pixRotateOrth(cut.get(), quarters) : nullptr);
    }
    return strips;
}

// How well each turn's strip reads: its best reading in each of `languages`,
// raising what `scores` already holds.
void scoreStrips(const std::filesystem::path& models, const std::array<PixHolder, 4>& strips,
                 const std::vector<std::string>& languages, std::vector<double>& scores)
{
    for (std::size_t quarters = 0; quarters < strips.size(); ++quarters) {
        if (!strips[quarters])
            continue;
        for (const std::string& language : languages) {
            tesseract::TessBaseAPI* api = pageEngine(models, language);
            if (!api)
                continue;
            api->SetPageSegMode(tesseract::PSM_AUTO);
            api->SetImage(strips[quarters].get());
            // A strip is scored by its words and how surely each was read,
            // which the other glyphs weighed for each letter leave as they
            // are: they are not weighed here, and are again for the pages
            // the engine reads next.
            api->SetVariable("lstm_choice_mode", "0");
            const double score = api->Recognize(nullptr) == 0 ? readingScore(*api) : 0;
            api->SetVariable("lstm_choice_mode", "2");
            api->Clear();
            scores[quarters] = std::max(scores[quarters], score);
        }
    }
}

// The quarter turn (clockwise, as pixRotateOrth takes it) at which the
// page's print reads best. At each turn the eighth of the page's height
// holding the most ink is read in each of `models`, and the turn scores its
// best reading. The page keeps the turn `detected` unless another reads a
// quarter better; none when nothing reads at any turn.
//
// Reading the eighths costs about as much as reading the whole page, so the
// sixteenth holding the most ink is read first. Where one turn reads there
// as many letters surely as an eighth must, and twice as well as any other
// turn, it is taken without reading the eighths: a lead that plain holds
// over the rest of the eighth (a page the right way up reads so, its other
// turns reading almost nothing). Anything closer is settled by the eighths.
//
// Where the eighths read almost nothing at any turn in those models, the
// page's writing was misnamed: the detection, unsure of the page's turn, is
// often unsure of its writing too, and names Latin or Cyrillic for a Thai
// page lying on its side, whose print English reads as nothing at its own
// turn and as a few confident letters upside down. The writing of each
// eighth is then told alone, and the eighths are read again in the model
// of the writing most of them are surely told in (`modelOf` gives it, none
// when it is not installed or is Latin): each turn scores its best reading
// in any model, so the turn wins at which the page's own writing reads.
// One model, not every one told: a strip now and then is told in another
// writing, and each model read costs about as much as the eighths did.
// Only for a page the detection, though unsure, says lies on its side
// (`sideways`): unsure, it still tells the way the lines run, and confuses
// only a page with the same page upside down; a page it says stands upright
// or upside down is read as it lies, as a photograph mostly is, without
// the cost of reading its strips again (over a second on a Thai photograph).
// For the same reason a page it says runs across as it stands or upside
// down (`across`) is read at those two turns alone: its strips at the
// quarter turns, read down its lines, cost as much as the other two and
// read next to nothing on such a page.
//
// A page first read against a record in a writing whose model (`expected`)
// is not among `languages` (a Thai page the detection named Latin, Greek
// or Cyrillic) reads next to nothing in them at any turn: where its
// sixteenths read under a quarter of those several words at both turns
// across, its eighths, of twice the print, fall far short of them too
// (from 5 to 8.3 on the pages checked), and the page keeps the detection's
// turn, as it would after reading them, without their cost (over a second
// on a Thai photograph). A page read without a record has no writing to
// expect, and its eighths are read as before.
std::optional<int> bestReadTurn(const std::filesystem::path& models, Pix* reading, Pix* mask,
                                const std::vector<std::string>& languages, int detected, bool sideways, bool across,
                                const std::function<std::optional<std::string>(std::string_view)>& modelOf,
                                const std::optional<std::string>& expected)
{
    const l_int32 W = pixGetWidth(mask), H = pixGetHeight(mask);
    Boxa* pieces = pixConnComp(mask, nullptr, 8);
    if (!pieces)
        return std::nullopt;
    // Each piece of print by its top, left, bottom and right: anything
    // short of the page's own size (a page's frame, a picture across it).
    std::vector<std::array<l_int32, 4>> letters;
    const l_int32 longer = std::max(W, H);
    for (l_int32 k = 0; k < boxaGetCount(pieces); ++k) {
        l_int32 x = 0, y = 0, bw = 0, bh = 0;
        if (boxaGetBoxGeometry(pieces, k, &x, &y, &bw, &bh) != 0)
            continue;
        if (std::min(bw, bh) >= longer / 300 && std::max(bw, bh) <= longer / 2)
            letters.push_back({y, x, y + bh, x + bw});
    }
    boxaDestroy(&pieces);
    // Several words read surely at the least (print in a writing neither
    // model reads makes a few letters at any turn).
    constexpr double kFewWords = 30;
    std::vector<double> narrow(4, 0);
    scoreStrips(models, turnStrips(reading, W, H, letters, 16, across), languages, narrow);
    std::vector<double> ranked = narrow;
    std::sort(ranked.begin(), ranked.end(), std::greater<>());
    if (ranked[0] >= kFewWords && 2 * ranked[1] <= ranked[0])
        return static_cast<int>(std::max_element(narrow.begin(), narrow.end()) - narrow.begin());
    if (across && expected && std::find(languages.begin(), languages.end(), *expected) == languages.end() &&
        ranked[0] < kFewWords / 4)
        return std::nullopt;
    const std::array<PixHolder, 4> eighths = turnStrips(reading, W, H, letters, 8, across);
    std::vector<double> scores(4, 0);
    scoreStrips(models, eighths, languages, scores);
    if (sideways && *std::max_element(scores.begin(), scores.end()) < kFewWords) {
        // Each writing told surely, with how many strips told it and how
        // surely in all: the one most strips tell is read.
        std::map<std::string, std::pair<int, double>> told;
        for (const PixHolder& strip : eighths) {
            if (!strip)
                continue;
            BoxHolder whole(boxCreate(0, 0, pixGetWidth(strip.get()), pixGetHeight(strip.get())));
            const std::optional<Detected> found = whole ? detect(models, strip.get(), whole.get()) : std::nullopt;
            if (!found || found->scriptConfidence < kSureScript)
                continue;
            const std::optional<std::string> model = modelOf(found->script);
            if (model && std::find(languages.begin(), languages.end(), *model) == languages.end()) {
                ++told[*model].first;
                told[*model].second += found->scriptConfidence;
            }
        }
        const auto most = std::max_element(told.begin(), told.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        if (most != told.end())
            scoreStrips(models, eighths, {most->first}, scores);
    }
    const auto best = std::max_element(scores.begin(), scores.end());
    if (*best < kFewWords)
        return std::nullopt;
    // Another turn wins only by reading a quarter better than the one the
    // detection gave.
    if (*best < 1.25 * scores[static_cast<std::size_t>(((detected % 4) + 4) % 4)])
        return detected;
    return static_cast<int>(best - scores.begin());
}

// The band at the top of a page's print, an eighth of its height from the
// top of its first piece of print of a letter's size; none when the page
// holds none. `pieces` are the page's pieces of ink, as its mask holds them.
std::optional<BoxHolder> topBand(Pix* mask, Boxa* pieces)
{
    const l_int32 W = pixGetWidth(mask), H = pixGetHeight(mask);
    if (!pieces)
        return std::nullopt;
    const l_int32 longer = std::max(W, H);
    std::optional<l_int32> top;
    for (l_int32 k = 0; k < boxaGetCount(pieces); ++k) {
        l_int32 x = 0, y = 0, bw = 0, bh = 0;
        if (boxaGetBoxGeometry(pieces, k, &x, &y, &bw, &bh) != 0)
            continue;
        if (std::min(bw, bh) >= longer / 300 && std::max(bw, bh) <= longer / 20 && (!top || y < *top))
            top = y;
    }
    if (!top)
        return std::nullopt;
    const l_int32 from = std::max<l_int32>(0, *top - H / 100);
    const l_int32 tall = std::min(H - from, H / 8);
    if (tall <= 0)
        return std::nullopt;
    return BoxHolder(boxCreate(0, from, W, tall));
}

// The writing the detection surely names for the band at the top of a
// page's print; none where the page holds no such band or the detection is
// unsure of its writing.
std::optional<std::string> surelyNamedAtTop(const std::filesystem::path& models, Pix* reading, Pix* mask,
                                            Boxa* pieces)
{
    const std::optional<BoxHolder> top = topBand(mask, pieces);
    if (!top || !*top)
        return std::nullopt;
    // The band holds lines of print of a letter's size, not the word or
    // two too small to tell that twice the size is for: where the
    // detection tells nothing of it, it is not told again so (on a
    // photographed Thai page that named it Latin, which leaves the page
    // read as it was named), and the page is read first in the model it
    // was named, then in the one that read most of its words.
    const std::optional<Detected> band = detect(models, reading, top->get(), false);
    if (!band || band->scriptConfidence < kSureScript)
        return std::nullopt;
    return band->script;
}

// The model of the writing the detection surely named for the band at the
// top of a page's print (`named`), where that differs from `pageModel`, the
// model the page would be read in first; none otherwise. Latin is never
// named so: the top of a page in another writing is often a title or names
// in Latin.
std::optional<std::string>
bandModel(const std::optional<std::string>& named, const std::string& pageModel,
          const std::function<std::optional<std::string>(const DetectedScript&)>& modelOf)
{
    const DetectedScript* script = named ? detectedScript(*named) : nullptr;
    if (!script || std::string_view(script->detected) == "Latin" || std::string_view(script->detected) == "Fraktur")
        return std::nullopt;
    std::optional<std::string> model = modelOf(*script);
    if (!model || *model == pageModel)
        return std::nullopt;
    return model;
}

// A word read below this confidence (tesseract's, 0 to 100) is likely in
// another writing than the model it was read with: a word of the model's
// own writing reads well above it even in a poor photograph.
constexpr float kForeignWord = 60;
// A word read at or above this is read surely.
constexpr float kSureWord = 80;
// A word read at or above this is read plainly: print in the model's own
// writing.
constexpr float kPlainWord = 90;
// How much surer another model's reading of a word read surely must be to
// replace it.
constexpr double kClearlySurer = 0.05;

// Whether a page read as it stands in the model of the writing it is
// expected in reads as a page the right way up does: most of its letters
// read surely, and more than a few words' worth.
bool readsSurely(std::size_t letters, std::size_t sureLetters)
{
    return sureLetters >= 100 && 3 * sureLetters >= 2 * letters;
}

// One word as read, with its place in the page's pixels.
struct WordRead {
    std::string text;
    double confidence = 0;
    std::array<int, 4> box{};
    std::vector<RecognisedGlyph> glyphs = {};
    // Each glyph's box as `box` is given; none when unknown.
    std::vector<std::array<int, 4>> glyphBoxes = {};
};

// The glyphs of words one after another; none when a word's are unknown.
std::vector<RecognisedGlyph> glyphsOf(const std::vector<WordRead>& words)
{
    std::vector<RecognisedGlyph> glyphs;
    for (const WordRead& word : words) {
        if (word.glyphs.empty())
            return {};
        glyphs.insert(glyphs.end(), word.glyphs.begin(), word.glyphs.end());
    }
    return glyphs;
}

// The lines of the page as one engine reads them, each with its words.
struct ReadLineWithWords {
    RecognisedLine line;
    int left = 0, top = 0, right = 0, bottom = 0;
    std::vector<WordRead> words;
};

std::vector<ReadLineWithWords> readLines(tesseract::TessBaseAPI& api, double w, double h)
{
    std::vector<ReadLineWithWords> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it)
        return lines;
    do {
        ReadLineWithWords read;
        if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &read.left, &read.top, &read.right, &read.bottom))
            continue;
        if (!PTIsTextType(it->BlockType()))
            continue;
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        std::string line(text ? trimmedWhiteSpace(text.get(), true) : std::string_view());
        if (line.empty())
            continue;
        read.line.text = line;
        read.line.confidence = std::clamp(it->Confidence(tesseract::RIL_TEXTLINE) / 100.0, 0.0, 1.0);
        read.line.wordConfidences = wordConfidences(*it, line);
        read.line.x = read.left / w;
        read.line.y = read.top / h;
        read.line.width = (read.right - read.left) / w;
        read.line.height = (read.bottom - read.top) / h;
        tesseract::ResultIterator word(*it);
        do {
            std::unique_ptr<char[]> piece(word.GetUTF8Text(tesseract::RIL_WORD));
            WordRead found;
            if (piece && piece[0] != 0 && word.BoundingBox(tesseract::RIL_WORD, &found.box[0], &found.box[1],
                                                           &found.box[2], &found.box[3])) {
                found.text = piece.get();
                found.confidence = std::clamp(word.Confidence(tesseract::RIL_WORD) / 100.0, 0.0, 1.0);
                found.glyphs = glyphsOfWord(word, &found.glyphBoxes);
                read.words.push_back(std::move(found));
            }
            if (word.IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD))
                break;
        } while (word.Next(tesseract::RIL_WORD));
        read.line.glyphs = glyphsOf(read.words);
        lines.push_back(std::move(read));
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return lines;
}

// The part of the page a line is read again from: its box with a margin
// of a quarter of its height, within the page.
struct LineArea {
    int left, top, right, bottom;
};
LineArea areaOf(const ReadLineWithWords& line, double w, double h)
{
    const int pad = std::max(2, (line.bottom - line.top) / 4);
    return {std::max(0, line.left - pad), std::max(0, line.top - pad), std::min(static_cast<int>(w), line.right + pad),
            std::min(static_cast<int>(h), line.bottom + pad)};
}

// A line as read again in pieces, its box kept: the pieces' texts, words
// and glyphs one after another, each word's box brought back to the page
// from an image `scale` times the page's, whose origin stands at (left,
// top) of the page.
ReadLineWithWords readAgainAs(const ReadLineWithWords& line, std::vector<ReadLineWithWords> pieces, int left, int top,
                              int scale)
{
    ReadLineWithWords out = line;
    out.words.clear();
    out.line.text.clear();
    out.line.wordConfidences.clear();
    double sum = 0;
    for (ReadLineWithWords& piece : pieces) {
        out.line.text += (out.line.text.empty() ? "" : " ") + piece.line.text;
        out.line.wordConfidences.insert(out.line.wordConfidences.end(), piece.line.wordConfidences.begin(),
                                        piece.line.wordConfidences.end());
        for (WordRead& word : piece.words) {
            for (std::size_t k = 0; k < 4; ++k)
                word.box[k] = (k % 2 == 0 ? left : top) + word.box[k] / scale;
            for (std::array<int, 4>& box : word.glyphBoxes)
                for (std::size_t k = 0; k < 4; ++k)
                    box[k] = (k % 2 == 0 ? left : top) + box[k] / scale;
            sum += word.confidence;
            out.words.push_back(std::move(word));
        }
    }
    out.line.confidence = out.words.empty() ? 0 : sum / static_cast<double>(out.words.size());
    out.line.glyphs = glyphsOf(out.words);
    return out;
}

// One line read again alone in another model, its box kept as the page's
// layout found it; none when nothing was read.
std::optional<ReadLineWithWords> readLineAgain(tesseract::TessBaseAPI& api, const ReadLineWithWords& line, double w,
                                               double h)
{
    const LineArea area = areaOf(line, w, h);
    api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    api.SetRectangle(area.left, area.top, area.right - area.left, area.bottom - area.top);
    if (api.Recognize(nullptr) != 0)
        return std::nullopt;
    std::vector<ReadLineWithWords> read = readLines(api, w, h);
    if (read.empty())
        return std::nullopt;
    return readAgainAs(line, std::move(read), 0, 0, 1);
}

// One line cut from `page` with its margin and read again alone, at the
// page's scale, in the models the engine holds; the words' boxes brought
// back to the page's pixels and the line's box kept. None when nothing was
// read.
// Read alone, the line's clusters are kept together: the page's layout now
// and then reads a line of Thai print cluster by cluster, spaced out, or
// drops a vowel where it cuts a word. At the page's scale, because a plain
// sans-serif Thai face reads worse larger: measured on the lines of
// scanned, photographed and desk-photographed pages, at 1.5 to 3 times ด
// is read as ค (or as both) in almost every line that holds it, and fewer
// lines read as printed than at the page's scale. Binarised as the page's
// ink is, far fewer lines read as printed; with tesseract's other
// thresholds, more paper about the line or a dictionary, about as many.
// With `scale` above 1 the line is read from its cut enlarged so many times
// (see `readInOwnWriting` for where that reads better).
std::optional<ReadLineWithWords> readLineAlone(tesseract::TessBaseAPI& api, const ReadLineWithWords& line, Pix* page,
                                               double w, double h, int scale = 1)
{
    const LineArea area = areaOf(line, w, h);
    BoxHolder box(boxCreate(area.left, area.top, std::max(1, area.right - area.left),
                            std::max(1, area.bottom - area.top)));
    PixHolder clip(box ? pixClipRectangle(page, box.get(), nullptr) : nullptr);
    if (clip && scale > 1)
        clip.reset(pixGetDepth(clip.get()) == 8
                       ? pixScaleGrayLI(clip.get(), static_cast<l_float32>(scale), static_cast<l_float32>(scale))
                       : pixScale(clip.get(), static_cast<l_float32>(scale), static_cast<l_float32>(scale)));
    if (!clip)
        return std::nullopt;
    api.SetImage(clip.get());
    api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    const bool read = api.Recognize(nullptr) == 0;
    std::vector<ReadLineWithWords> pieces =
        read ? readLines(api, pixGetWidth(clip.get()), pixGetHeight(clip.get())) : std::vector<ReadLineWithWords>{};
    api.Clear();
    ReadLineWithWords out = readAgainAs(line, std::move(pieces), area.left, area.top, scale);
    if (out.words.empty())
        return std::nullopt;
    return out;
}

// Whether a text holds Thai letters and no letter or figure of another
// writing, Latin or Arabic figures included.
bool thaiAlone(std::string_view text)
{
    return writingsBesidesLatin(text) == std::vector<std::string>{"Thai"} &&
           std::none_of(text.begin(), text.end(), [](char c) {
               return isAsciiLetter(static_cast<unsigned char>(c)) || isAsciiDigit(static_cast<unsigned char>(c));
           });
}

// Models of writing that sets marks over and under its letters (tone
// marks, vowels), small enough in print to be lost at a page's scale.
bool marksOverLetters(std::string_view model)
{
    for (std::string_view name : {"tha", "Thai", "Lao", "Khmer"})
        if (model == name || model == "script/" + std::string(name))
            return true;
    return false;
}

// Below this a word does not count as read surely (tesseract's, 0 to 1).
constexpr double kDoubtedWord = 0.5;

// A line read with another writing's model that may be Latin print all
// the same: a word it read less than plainly, or a Latin letter or an Arabic
// figure among what it read.
bool mayBeLatin(const ReadLineWithWords& line)
{
    for (const WordRead& word : line.words) {
        if (word.confidence < kPlainWord / 100)
            return true;
        for (const char c : word.text)
            if (isAsciiLetter(static_cast<unsigned char>(c)) || isAsciiDigit(static_cast<unsigned char>(c)))
                return true;
    }
    return line.words.empty();
}

// A run of letters read with another writing's model that holds Latin
// letters or Arabic figures among its own: such a model makes letters of
// its own of Latin print now and then, keeping the figures and letters it
// cannot make its own of, and in writing that sets no spaces (Thai) print
// does not run them together so. The runs are the line's pieces between
// spaces: such a model gives each of its letters a word of its own.
bool mixesLatinIntoWords(const ReadLineWithWords& line)
{
    for (std::string_view piece : spaceSeparated(line.line.text)) {
        bool latin = false, other = false;
        for (const char c : piece) {
            const unsigned char byte = static_cast<unsigned char>(c);
            latin = latin || isAsciiLetter(byte) || isAsciiDigit(byte);
            other = other || byte >= 0x80;
        }
        if (latin && other)
            return true;
    }
    return false;
}

// Whether one piece of the page's ink (`mask`) reaches into both boxes
// (left, top, right, bottom): a letter and a mark over or under it that
// the layout put on lines of their own.
bool oneInkAcross(Pix* mask, const ReadLineWithWords& a, const ReadLineWithWords& b)
{
    const int left = std::min(a.left, b.left), top = std::min(a.top, b.top);
    const int right = std::max(a.right, b.right), bottom = std::max(a.bottom, b.bottom);
    BoxHolder area(boxCreate(left, top, std::max(1, right - left), std::max(1, bottom - top)));
    PixHolder clip(area ? pixClipRectangle(mask, area.get(), nullptr) : nullptr);
    if (!clip)
        return false;
    const std::unique_ptr<Boxa, BoxaDeleter> pieces(pixConnComp(clip.get(), nullptr, 8));
    if (!pieces)
        return false;
    const auto meets = [&](const ReadLineWithWords& line, l_int32 x, l_int32 y, l_int32 pw, l_int32 ph) {
        return left + x < line.right && line.left < left + x + pw && top + y < line.bottom &&
               line.top < top + y + ph;
    };
    for (l_int32 k = 0; k < boxaGetCount(pieces.get()); ++k) {
        l_int32 x = 0, y = 0, pw = 0, ph = 0;
        if (boxaGetBoxGeometry(pieces.get(), k, &x, &y, &pw, &ph) == 0 && meets(a, x, y, pw, ph) &&
            meets(b, x, y, pw, ph))
            return true;
    }
    return false;
}

// The layout cuts a line of print in two now and then where a letter's
// marks stand high and low (Thai's do), and reads the piece cut off as a
// line of its own, poorly: side by side on one row, or a mark under or
// over the line's letters, joined to them in the page's ink (`mask`), as
// a line of its own no taller than half the line. Such pieces are read
// again together, as the one line they are, and kept so when that reads
// surely and surer than the poorer piece.
void joinPiecesOfRows(tesseract::TessBaseAPI& api, std::vector<ReadLineWithWords>& lines, Pix* mask, double w,
                      double h)
{
    for (std::size_t n = 0; n < lines.size(); ++n)
        for (std::size_t m = n + 1; m < lines.size();) {
            const ReadLineWithWords& a = lines[n];
            const ReadLineWithWords& b = lines[m];
            const int overlap = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
            const int lower = std::min(a.bottom - a.top, b.bottom - b.top);
            const int taller = std::max(a.bottom - a.top, b.bottom - b.top);
            const int gap = std::max(a.left, b.left) - std::min(a.right, b.right);
            const bool oneRow = 2 * overlap > lower && gap < taller;
            // A mark the layout cut off: within the span of the letters
            // it stands over or under, less than half the line's height
            // from them, and one piece of ink with them.
            const auto markOf = [&](const ReadLineWithWords& line, const ReadLineWithWords& mark) {
                const int tall = line.bottom - line.top;
                return 2 * (mark.bottom - mark.top) <= tall && mark.left >= line.left && mark.right <= line.right &&
                       2 * (mark.top - line.bottom) < tall && 2 * (line.top - mark.bottom) < tall &&
                       oneInkAcross(mask, line, mark);
            };
            if (!oneRow && !markOf(a, b) && !markOf(b, a)) {
                ++m;
                continue;
            }
            ReadLineWithWords joined = a;
            joined.left = std::min(a.left, b.left);
            joined.top = std::min(a.top, b.top);
            joined.right = std::max(a.right, b.right);
            joined.bottom = std::max(a.bottom, b.bottom);
            joined.line.x = joined.left / w;
            joined.line.y = joined.top / h;
            joined.line.width = (joined.right - joined.left) / w;
            joined.line.height = (joined.bottom - joined.top) / h;
            std::optional<ReadLineWithWords> again = readLineAgain(api, joined, w, h);
            if (!again || again->line.confidence < kSureWord / 100 ||
                again->line.confidence <= std::min(a.line.confidence, b.line.confidence)) {
                ++m;
                continue;
            }
            lines[n] = std::move(*again);
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(m));
            m = n + 1;
        }
}

// A sign (a quote, a dash, a full stop, a comma): print that is no letter
// and no figure of any writing.
bool isSign(std::string_view glyph)
{
    const std::vector<char32_t> each = scalars(glyph);
    return !each.empty() && std::all_of(each.begin(), each.end(), [](char32_t c) {
        return (c > U' ' && c < 0x7F && !isAsciiLetter(c) && !isAsciiDigit(c)) ||
               (c >= 0x2010 && c <= 0x205E);
    });
}

// Only ink is read. The recogniser now and then reads letters or marks out
// of bare paper beside a line (the grain of a photograph, a shadow's soft
// edge across the margin): a word whose box holds not one pixel of the
// page's ink (`mask`) is no print, and is left out, the line's box drawn
// again about the words that stand on ink. A line with no such word is
// left out whole. So is a sign read at the very start or end of a word on
// ink where not one pixel of ink stands between the word's edge and the
// glyph beside the sign (a quote read out of the shade before "The"): the
// rest of the word is kept as read. Letters and figures are never taken
// off a word that touches ink, and a sign that is printed is ink where it
// stands. Nor is a word of letters or figures taken off where it stands
// within the line's print, between two of its words on ink that stand no
// farther apart than the line is tall: the recogniser places the letters
// of a writing that sets no spaces only roughly (a vowel's box may fall in
// the gap after its letter, as Thai's า does), and a letter it read there
// is print. Taking it off would change what the line says.
void onInkAlone(std::vector<ReadLineWithWords>& lines, Pix* mask, double w, double h)
{
    const auto holdsInk = [&](const std::array<int, 4>& at) {
        BoxHolder box(boxCreate(at[0], at[1], std::max(1, at[2] - at[0]), std::max(1, at[3] - at[1])));
        l_int32 count = 0;
        // A box that cannot be measured is taken to hold ink.
        return !box || pixCountPixelsInRect(mask, box.get(), &count, nullptr) != 0 || count > 0;
    };
    const auto onInk = [&](const WordRead& word) { return holdsInk(word.box); };
    // Takes off the word's signs read on bare paper; whether it took any.
    const auto signsOffPaper = [&](WordRead& word) {
        if (word.glyphBoxes.size() != word.glyphs.size() || word.glyphs.size() < 2)
            return false;
        std::string spelt;
        for (const RecognisedGlyph& glyph : word.glyphs)
            spelt += glyph.text;
        if (spelt != word.text)
            return false;
        bool took = false;
        while (word.glyphs.size() > 1 && isSign(word.glyphs.front().text)) {
            const int from = std::min(word.box[0], word.glyphBoxes[0][0]), to = word.glyphBoxes[1][0];
            if (to <= from || holdsInk({from, word.box[1], to, word.box[3]}))
                break;
            word.text.erase(0, word.glyphs.front().text.size());
            word.glyphs.erase(word.glyphs.begin());
            word.glyphBoxes.erase(word.glyphBoxes.begin());
            word.box[0] = to;
            took = true;
        }
        while (word.glyphs.size() > 1 && isSign(word.glyphs.back().text)) {
            const std::size_t n = word.glyphs.size();
            const int from = word.glyphBoxes[n - 2][2], to = std::max(word.box[2], word.glyphBoxes[n - 1][2]);
            if (to <= from || holdsInk({from, word.box[1], to, word.box[3]}))
                break;
            word.text.erase(word.text.size() - word.glyphs.back().text.size());
            word.glyphs.pop_back();
            word.glyphBoxes.pop_back();
            word.box[2] = from;
            took = true;
        }
        return took;
    };
    for (std::size_t n = 0; n < lines.size();) {
        ReadLineWithWords& line = lines[n];
        if (line.words.empty()) {
            ++n;
            continue;
        }
        const std::size_t before = line.words.size();
        std::vector<bool> inked(line.words.size());
        for (std::size_t k = 0; k < line.words.size(); ++k)
            inked[k] = onInk(line.words[k]);
        std::vector<WordRead> kept;
        for (std::size_t k = 0; k < line.words.size(); ++k) {
            bool keep = inked[k];
            if (!keep && !isSign(line.words[k].text)) {
                std::optional<std::size_t> prior, next;
                for (std::size_t j = k; j-- > 0 && !prior;)
                    if (inked[j])
                        prior = j;
                for (std::size_t j = k + 1; j < line.words.size() && !next; ++j)
                    if (inked[j])
                        next = j;
                keep = prior && next &&
                       line.words[*next].box[0] - line.words[*prior].box[2] <= line.bottom - line.top;
            }
            if (keep)
                kept.push_back(std::move(line.words[k]));
        }
        line.words = std::move(kept);
        if (line.words.empty()) {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(n));
            continue;
        }
        bool changed = line.words.size() != before;
        for (WordRead& word : line.words)
            changed = signsOffPaper(word) || changed;
        if (!changed) {
            ++n;
            continue;
        }
        line.line.text.clear();
        line.line.wordConfidences.clear();
        double sum = 0;
        line.left = line.words.front().box[0], line.top = line.words.front().box[1];
        line.right = line.words.front().box[2], line.bottom = line.words.front().box[3];
        for (const WordRead& word : line.words) {
            line.line.text += (line.line.text.empty() ? "" : " ") + word.text;
            line.line.wordConfidences.push_back(word.confidence);
            sum += word.confidence;
            line.left = std::min(line.left, word.box[0]);
            line.top = std::min(line.top, word.box[1]);
            line.right = std::max(line.right, word.box[2]);
            line.bottom = std::max(line.bottom, word.box[3]);
        }
        line.line.confidence = sum / static_cast<double>(line.words.size());
        line.line.glyphs = glyphsOf(line.words);
        line.line.x = line.left / w;
        line.line.y = line.top / h;
        line.line.width = (line.right - line.left) / w;
        line.line.height = (line.bottom - line.top) / h;
        ++n;
    }
}

// A line as the page's columns hold it. The layout takes a row of print
// across a narrow gutter for one line; a gap between two words wider than
// the line is tall, and clear of ink (`mask`, the page's ink) over the
// line's height, is no space between words but the gutter between columns,
// and the words either side of it are lines of their own. A gap that ink
// crosses (large letters over the print, a stamp, a stroke) divides nothing,
// and a line no model read stays ink not read.
std::vector<RecognisedLine> splitAtGutters(ReadLineWithWords line, Pix* mask, double w, double h)
{
    const int tall = line.bottom - line.top;
    const auto clear = [&](int left, int right) {
        BoxHolder band(boxCreate(left, line.top, right - left, std::max(1, tall)));
        l_int32 ink = 0;
        if (!band || pixCountPixelsInRect(mask, band.get(), &ink, nullptr) != 0)
            return false;
        // A photograph's grain darkens a few pixels of a clear gap (two in a
        // hundred); letters across it cover far more than a tenth.
        return ink * 10 <= (right - left) * std::max(1, tall);
    };
    std::vector<std::size_t> starts = {0};
    for (std::size_t k = 1; k < line.words.size(); ++k) {
        const int left = line.words[k - 1].box[2], right = line.words[k].box[0];
        if (right - left > tall && clear(left, right))
            starts.push_back(k);
    }
    if (starts.size() == 1 || !line.line.unreadWriting.empty() || line.line.text.empty())
        return {std::move(line.line)};
    starts.push_back(line.words.size());
    std::vector<RecognisedLine> pieces;
    for (std::size_t s = 0; s + 1 < starts.size(); ++s) {
        RecognisedLine piece;
        piece.graphic = line.line.graphic;
        int left = line.words[starts[s]].box[0], right = left;
        double sum = 0;
        for (std::size_t k = starts[s]; k < starts[s + 1]; ++k) {
            const WordRead& word = line.words[k];
            piece.text += (piece.text.empty() ? "" : " ") + word.text;
            piece.wordConfidences.push_back(word.confidence);
            sum += word.confidence;
            left = std::min(left, word.box[0]);
            right = std::max(right, word.box[2]);
        }
        piece.confidence = sum / static_cast<double>(starts[s + 1] - starts[s]);
        piece.glyphs = glyphsOf(std::vector<WordRead>(line.words.begin() + static_cast<std::ptrdiff_t>(starts[s]),
                                                      line.words.begin() + static_cast<std::ptrdiff_t>(starts[s + 1])));
        piece.x = left / w;
        piece.y = line.top / h;
        piece.width = (right - left) / w;
        piece.height = tall / h;
        // The other readings were of the whole line: a piece of a line the
        // recogniser read two ways stays disputed.
        if (!line.line.otherReadings.empty())
            piece.otherReadings = {RecognisedReading{}};
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

// One word read again alone in another model: its text and confidence, none
// when nothing was read.
std::optional<WordRead> readWordAgain(tesseract::TessBaseAPI& api, const WordRead& word, const ReadLineWithWords& line,
                                      double w, double h)
{
    const int pad = std::max(2, (line.bottom - line.top) / 5);
    const int left = std::max(0, word.box[0] - pad), top = std::max(0, line.top - pad);
    const int right = std::min(static_cast<int>(w), word.box[2] + pad);
    const int bottom = std::min(static_cast<int>(h), line.bottom + pad);
    api.SetPageSegMode(tesseract::PSM_SINGLE_WORD);
    api.SetRectangle(left, top, right - left, bottom - top);
    if (api.Recognize(nullptr) != 0)
        return std::nullopt;
    std::unique_ptr<char[]> text(api.GetUTF8Text());
    const std::string_view read = text ? trimmedWhiteSpace(text.get(), true) : std::string_view();
    if (read.empty() || read.find_first_of(" \n") != std::string_view::npos)
        return std::nullopt;
    WordRead again{std::string(read), std::clamp(api.MeanTextConf() / 100.0, 0.0, 1.0), word.box};
    if (std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator()); it)
        again.glyphs = glyphsOfLine(*it, again.text);
    return again;
}

// A line holding print in two writings or more, cut where each writing's
// print stands: `words` are the line as read in the models of all its
// writings together, `writingModels` each writing's code ("Latn" for
// English) with the model it is read in. Each part runs from halfway
// across the gap before its first word to halfway across the gap after
// its last, the first from the line's start and the last to its end
// (`width`), so that no ink falls between parts. A word holding letters
// of one writing alone belongs to it; one of figures and signs alone goes
// with the word before it (the first such, with the one after). None
// where the words do not tell (a word mixing two writings' letters, or
// letters of a writing not named) or tell one writing alone.
struct LinePart {
    int left = 0;
    int right = 0;
    std::string model;
};
std::vector<LinePart> partsByWriting(const std::vector<WordRead>& words,
                                     const std::vector<std::pair<std::string, std::string>>& writingModels,
                                     int width)
{
    std::vector<std::string> modelOfWord;
    for (const WordRead& word : words) {
        const std::vector<std::string> others = writingsBesidesLatin(word.text);
        const std::vector<char32_t> letters = scalars(word.text);
        const bool latin = std::any_of(letters.begin(), letters.end(), isAsciiLetter);
        if (others.size() + (latin ? 1 : 0) > 1)
            return {};
        const std::string writing = latin ? "Latn" : others.empty() ? std::string() : others.front();
        if (writing.empty()) {
            modelOfWord.emplace_back();
            continue;
        }
        const auto named = std::find_if(writingModels.begin(), writingModels.end(),
                                        [&](const auto& named) { return named.first == writing; });
        if (named == writingModels.end())
            return {};
        modelOfWord.push_back(named->second);
    }
    // Figures and signs go with the word before them, or the first word
    // of a writing after them.
    std::string last;
    for (std::string& model : modelOfWord) {
        if (model.empty())
            model = last;
        else
            last = model;
    }
    const auto firstNamed = std::find_if(modelOfWord.begin(), modelOfWord.end(),
                                         [](const std::string& m) { return !m.empty(); });
    if (firstNamed == modelOfWord.end())
        return {};
    for (auto it = modelOfWord.begin(); it != firstNamed; ++it)
        *it = *firstNamed;
    std::vector<LinePart> parts;
    for (std::size_t k = 0; k < words.size(); ++k) {
        if (!parts.empty() && parts.back().model == modelOfWord[k]) {
            parts.back().right = words[k].box[2];
            continue;
        }
        if (!parts.empty()) {
            const int middle = (parts.back().right + words[k].box[0]) / 2;
            parts.back().right = middle;
            parts.push_back({middle, words[k].box[2], modelOfWord[k]});
        } else
            parts.push_back({0, words[k].box[2], modelOfWord[k]});
    }
    if (parts.size() < 2)
        return {};
    parts.back().right = width;
    return parts;
}

} // namespace

TesseractRecogniser::TesseractRecogniser(std::filesystem::path models) : m_models(std::move(models))
{
    // Tesseract's layout hands Leptonica boxes that fall off a strip's edge
    // now and then, and Leptonica says so on standard error in its own
    // English. Every call of ours checks what it gets back; those lines tell
    // nobody anything, as tesseract's own, sent to /dev/null, do not.
    setMsgSeverity(L_SEVERITY_NONE);
}

const TesseractRecogniser& TesseractRecogniser::shared()
{
    static const TesseractRecogniser instance;
    return instance;
}

const std::vector<std::string>& TesseractRecogniser::installedModels() const
{
    std::call_once(m_listed, [this] {
        limitThreads();
        tesseract::TessBaseAPI api;
        if (api.Init(folderOrDefault(m_models), "eng", tesseract::OEM_LSTM_ONLY) != 0)
            return;
        api.GetAvailableLanguagesAsVector(&m_installed);
        m_folder = api.GetDatapath();
    });
    return m_installed;
}

std::filesystem::path TesseractRecogniser::modelFolder() const
{
    installedModels();
    return m_folder;
}

std::set<std::string> TesseractRecogniser::readableWritings() const
{
    std::set<std::string> readable;
    for (const ScriptModel& script : kScriptModels)
        if (installedModel(installedModels(), script.model))
            readable.insert(script.writing);
    for (const DetectedScript& script : kDetectedScripts)
        if (std::string_view(script.code) != "Latn" && installedModel(installedModels(), script.model))
            readable.insert(script.code);
    return readable;
}

std::vector<RecognisedLine> TesseractRecogniser::readLineIn(const TextImage& image,
                                                            const std::vector<std::string>& writings) const
{
    return readLineAs(image, writings, false);
}

std::vector<RecognisedLine> TesseractRecogniser::readLineUncutIn(const TextImage& image,
                                                                 const std::vector<std::string>& writings) const
{
    return readLineAs(image, writings, true);
}

std::vector<RecognisedLine> TesseractRecogniser::readLineAs(const TextImage& image,
                                                            const std::vector<std::string>& writings,
                                                            bool uncut) const
{
    limitThreads();
    std::string languages;
    bool marks = false;
    std::vector<std::pair<std::string, std::string>> writingModels;
    for (const std::string& writing : writings) {
        std::optional<std::string> model;
        if (writing == "Latn")
            model = installedModel(installedModels(), "eng");
        else if (writing == "Thai")
            model = installedModel(installedModels(), "tha");
        else
            for (const DetectedScript& script : kDetectedScripts)
                if (writing == script.code && std::string_view(script.model) != "eng") {
                    model = installedModel(installedModels(), script.model);
                    break;
                }
        if (!model)
            throw TextRecogniser::Failure("Text recognition could not start: no model for the writing is installed.");
        if (("+" + languages + "+").find("+" + *model + "+") == std::string::npos)
            languages += (languages.empty() ? "" : "+") + *model;
        writingModels.emplace_back(writing, *model);
        marks = marks || marksOverLetters(*model);
    }
    if (languages.empty())
        throw TextRecogniser::Failure("Text recognition could not start: no writing was named.");
    tesseract::TessBaseAPI* api = pageEngine(m_models, languages);
    if (!api)
        throw TextRecogniser::Failure("Text recognition could not start: the models could not be loaded.");
    const UprightGrey upright = uprightGrey(image, ImageOrientation::up);
    PixHolder grey = pixOf(upright);
    if (!grey)
        throw TextRecogniser::Failure("The image could not be read by the text recogniser.");
    PixHolder evened = evenedPage(upright);
    if (!evened)
        evened.reset(pixClone(grey.get()));
    // In a writing with marks over and under its letters the line is read
    // twice, as a page's line is: evened, and as photographed; a line of
    // Thai alone, evened, in Thai's language and script models together.
    std::vector<Pix*> sources = {evened.get()};
    if (marks)
        sources.push_back(grey.get());
    tesseract::TessBaseAPI* first = withThaiScript(m_models, installedModels(), languages, api);
    // The line read in its writings' models together: in a line holding
    // two writings, each model now and then reads the other's print as
    // letters of its own (an English word as Thai letters). Where the
    // first reading's words tell where each writing's print stands, every
    // further reading reads each part in its own writing's model alone.
    std::vector<LinePart> parts;
    std::vector<RecognisedLine> readings;
    for (Pix* pix : sources) {
        const double w = pixGetWidth(pix), h = pixGetHeight(pix);
        const auto readIn = [&](tesseract::TessBaseAPI& engine, Pix* part) {
            engine.SetImage(part);
            engine.SetPageSegMode(uncut ? tesseract::PSM_RAW_LINE : tesseract::PSM_SINGLE_LINE);
            const bool read = engine.Recognize(nullptr) == 0;
            std::vector<ReadLineWithWords> pieces =
                read ? readLines(engine, pixGetWidth(part), pixGetHeight(part)) : std::vector<ReadLineWithWords>{};
            engine.Clear();
            if (!read)
                throw TextRecogniser::Failure("The image could not be read by the text recogniser.");
            return pieces;
        };
        std::vector<ReadLineWithWords> pieces;
        if (parts.empty()) {
            pieces = readIn(pix == sources.front() ? *first : *api, pix);
            // As on a page, a reading in the script model that holds letters
            // or figures of another writing is the language model's.
            std::string text;
            for (const ReadLineWithWords& piece : pieces)
                text += piece.line.text;
            if (pix == sources.front() && first != api && !thaiAlone(text))
                pieces = readIn(*api, pix);
        } else
            for (const LinePart& part : parts) {
                tesseract::TessBaseAPI* own = pageEngine(m_models, part.model);
                const int right = std::min(static_cast<int>(w), part.right);
                BoxHolder box(boxCreate(part.left, 0, std::max(1, right - part.left), static_cast<int>(h)));
                PixHolder clip(box ? pixClipRectangle(pix, box.get(), nullptr) : nullptr);
                if (!own || !clip)
                    throw TextRecogniser::Failure("The image could not be read by the text recogniser.");
                for (ReadLineWithWords& piece : readIn(*own, clip.get()))
                    pieces.push_back(std::move(piece));
            }
        ReadLineWithWords whole;
        whole.right = static_cast<int>(w);
        whole.bottom = static_cast<int>(h);
        ReadLineWithWords line = readAgainAs(whole, std::move(pieces), 0, 0, 1);
        if (line.words.empty())
            continue;
        if (readings.empty() && writingModels.size() > 1)
            parts = partsByWriting(line.words, writingModels, static_cast<int>(w));
        line.line.x = 0;
        line.line.y = 0;
        line.line.width = 1;
        line.line.height = 1;
        readings.push_back(std::move(line.line));
    }
    return readings;
}

std::vector<std::string> TesseractRecogniser::recognise(const TextImage& image, ImageOrientation orientation,
                                                        const TextRecognitionRequest& request) const
{
    return textsOf(recogniseLines(image, orientation, request));
}

std::vector<RecognisedLine> TesseractRecogniser::recogniseLines(const TextImage& image, ImageOrientation orientation,
                                                                const TextRecognitionRequest& request) const
{
    limitThreads();
    UprightGrey upright = uprightGrey(image, orientation);
    const std::optional<HeldTempFile> words = wordFile(request.customWords);

    std::vector<std::string> names;
    std::vector<std::string> values;
    if (!request.usesLanguageCorrection) {
        for (const char* dawg : {"load_system_dawg", "load_freq_dawg"}) {
            names.emplace_back(dawg);
            values.emplace_back("0");
        }
    }
    // Nor is a block of lines running down the page to be taken for
    // vertical writing.
    names.emplace_back("textord_tabfind_vertical_text");
    values.emplace_back("0");
    // Each glyph's other candidates, on a page.
    if (!request.fixedPitchBlock) {
        names.emplace_back("lstm_choice_mode");
        values.emplace_back("2");
    }
    if (words) {
        names.emplace_back("user_words_file");
        values.push_back(words->path().string());
    }

    // English always, and the model of each other writing asked for that is
    // installed; a writing without one is read as far as these can.
    std::string languages = "eng";
    // Each in the model its pages are read in (Thai's language model, where
    // the script models name no Thai): the recogniser tells it readable.
    for (const std::string& writing : request.writings) {
        const DetectedScript* script = scriptOfCode(writing);
        const std::optional<std::string> model = script ? pageModelOf(installedModels(), *script) : std::nullopt;
        if (model && *model != "eng" && languages.find("+" + *model) == std::string::npos)
            languages += "+" + *model;
    }

    // A request the page engines' own settings serve (no dictionary, no
    // words of its own, every glyph's candidates) is read with the engine
    // kept for the thread: loading the models costs more than reading a
    // short line, and a page's check reads some lines one by one. Any other
    // is read with an engine set up for it alone.
    const bool asPages =
        !request.usesLanguageCorrection && !words && request.characterSet.empty() && !request.fixedPitchBlock;
    Engine own;
    tesseract::TessBaseAPI* engine = asPages ? pageEngine(m_models, languages) : nullptr;
    if (!asPages) {
        own.reset(new tesseract::TessBaseAPI);
        if (own->Init(folderOrDefault(m_models), languages.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names,
                      &values, false) == 0) {
            own->SetVariable("debug_file", "/dev/null");
            engine = own.get();
        }
    }
    if (!engine)
        throw TextRecogniser::Failure("Text recognition could not start: the English model of tesseract is not "
                                      "installed.");
    // A kept engine lets go of this image when the read is done.
    struct Cleared {
        tesseract::TessBaseAPI* kept;
        ~Cleared()
        {
            if (kept)
                kept->Clear();
        }
    } cleared{asPages ? engine : nullptr};
    tesseract::TessBaseAPI& api = *engine;
    if (!request.characterSet.empty())
        api.SetVariable("tessedit_char_whitelist", request.characterSet.c_str());
    if (request.fixedPitchBlock)
        return fixedpitch::readBlock(api, upright, request);
    api.SetPageSegMode(tesseract::PSM_AUTO);
    PixHolder evened = request.everyLineOfInk ? evenedPage(upright) : nullptr;
    if (evened)
        api.SetImage(evened.get());
    else
        api.SetImage(upright.pixels.data(), upright.width, upright.height, 1, upright.width);
    // The engine keeps its own copy of the page.
    evened.reset();
    if (api.Recognize(nullptr) != 0)
        throw TextRecogniser::Failure("The image could not be read by the text recogniser.");

    std::vector<RecognisedLine> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it)
        return lines;
    const double minimumHeight = request.minimumTextHeight * upright.height;
    const double w = upright.width;
    const double h = upright.height;
    do {
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
            continue;
        if (bottom - top < minimumHeight)
            continue;
        const auto box = [&](std::string text, double confidence, std::vector<double> words, bool graphic) {
            return RecognisedLine{std::move(text), confidence, left / w, top / h, (right - left) / w,
                                  (bottom - top) / h, std::move(words), graphic};
        };
        const tesseract::PolyBlockType type = it->BlockType();
        if (!PTIsTextType(type)) {
            // Ink the layout took for a picture is ink all the same.
            if (request.everyLineOfInk && isImageBlock(type))
                lines.push_back(box({}, 0, {}, true));
            continue;
        }
        // Lines are read only as they stand in the oriented image: text that
        // runs up or down it is left for a pass at the matching orientation,
        // whose boxes then describe the page the right way up.
        if (!runsAcross(*it))
            continue;
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        std::string line(text ? trimmedWhiteSpace(text.get(), true) : std::string_view());
        if (line.empty()) {
            // A line of ink with no word read in it is still a line.
            if (request.everyLineOfInk)
                lines.push_back(box({}, 0, {}, false));
            continue;
        }
        const double confidence = std::clamp(it->Confidence(tesseract::RIL_TEXTLINE) / 100.0, 0.0, 1.0);
        std::vector<double> words = wordConfidences(*it, line);
        std::vector<RecognisedGlyph> glyphs = glyphsOfLine(*it, line);
        lines.push_back(box(std::move(line), confidence, std::move(words), false));
        lines.back().glyphs = std::move(glyphs);
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return lines;
}

// A page's grey, ink and evened images as it stands, and the same
// levelled, with what the detection surely named for the band at the top
// of its print when that was told.
struct TesseractRecogniser::AsItStands {
    // `reading` is none where the page was levelled before anything read
    // it as it stood: it is evened from `grey` when wanted.
    PixHolder grey, mask, reading;
    PixHolder levelledGrey, levelledMask, levelledReading;
    double levelledDegrees = 0;
    std::optional<std::optional<std::string>> band;
    // The model of the writing the page was read in first.
    std::optional<std::string> expected;
};

RecognisedPage TesseractRecogniser::readPage(const TextImage& image) const
{
    return readPageTurned(image, std::nullopt);
}

RecognisedPage TesseractRecogniser::readPageAt(const TextImage& image, ImageOrientation turn) const
{
    switch (turn) {
    case ImageOrientation::up:
        return readPageTurned(image, 0);
    case ImageOrientation::right:
        return readPageTurned(image, 1);
    case ImageOrientation::down:
        return readPageTurned(image, 2);
    case ImageOrientation::left:
        return readPageTurned(image, 3);
    default:
        throw TextRecogniser::Failure("The image could not be read by the text recogniser.");
    }
}

RecognisedPage TesseractRecogniser::readPageExpecting(const TextImage& image,
                                                      const std::vector<std::string>& writings,
                                                      const std::function<bool(std::string_view)>& readsAsSigned,
                                                      const std::vector<ImagePart>& readElsewhere) const
{
    const DetectedScript* script = writings.empty() ? nullptr : scriptOfCode(writings.front());
    const std::optional<std::string> model = script ? pageModelOf(installedModels(), *script) : std::nullopt;
    if (!model)
        return readPage(image);
    // The page holds the signed text and the stamp, whose print is Latin:
    // a word the page's model reads poorly is read again in the models of
    // the text's other writings and in English, rather than in the model
    // of whatever writing the detection tells where it stands (which names
    // a stamp's small capitals Devanagari, Hebrew or Arabic now and then,
    // and costs more than the page's reading of them; on a Thai page it
    // names the stamp's code Cyrillic with no confidence, whose model then
    // reads each of its poor words for nothing). Where one of the text's
    // writings has no model here, the detection still tells where such
    // print stands.
    std::vector<std::string> also;
    const auto addModel = [&](const std::string& other) {
        if (other != *model && std::find(also.begin(), also.end(), other) == also.end())
            also.push_back(other);
    };
    for (std::size_t k = 1; k < writings.size(); ++k) {
        const DetectedScript* known = scriptOfCode(writings[k]);
        const std::optional<std::string> other = known ? pageModelOf(installedModels(), *known) : std::nullopt;
        if (!other)
            return readPageTurned(image, std::nullopt, model, std::nullopt, nullptr, readsAsSigned, readElsewhere);
        addModel(*other);
    }
    addModel("eng");
    return readPageTurned(image, std::nullopt, model, also, nullptr, readsAsSigned, readElsewhere);
}

RecognisedPage TesseractRecogniser::readPageTurned(const TextImage& image, std::optional<int> given,
                                                   const std::optional<std::string>& expected,
                                                   const std::optional<std::vector<std::string>>& alsoExpected,
                                                   const AsItStands* asItStands,
                                                   const std::function<bool(std::string_view)>& readsAsSigned,
                                                   const std::vector<ImagePart>& readElsewhere) const
{
    limitThreads();
    const auto evenedOf = [](Pix* pix) {
        const l_int32 tile = std::max<l_int32>(12, std::max(pixGetWidth(pix), pixGetHeight(pix)) / 90);
        PixHolder evened(pixContrastNorm(nullptr, pix, tile, tile, 40, 1, 1));
        return evened ? std::move(evened) : PixHolder(pixClone(pix));
    };
    PixHolder grey, mask, reading;
    if (asItStands) {
        grey.reset(pixClone(asItStands->grey.get()));
        mask.reset(pixClone(asItStands->mask.get()));
        reading = asItStands->reading ? PixHolder(pixClone(asItStands->reading.get())) : evenedOf(grey.get());
    } else {
        const UprightGrey upright = uprightGrey(image, ImageOrientation::up);
        grey = pixOf(upright);
        mask.reset(grey ? inkMask(grey.get()) : nullptr);
        // A page read in the model expected is read at the turn it stands
        // at: nothing reads the evened page before it is levelled, and a
        // tilted photograph's is evened again after. It is evened once,
        // levelled or not (below).
        if (mask && !(expected && !given))
            reading = evenedOf(grey.get());
    }
    if (!grey || !mask || (!reading && !(expected && !given)))
        throw TextRecogniser::Failure("The image could not be read by the text recogniser.");
    // What is made of a page read first in the model expected, kept for
    // reading it again without that premise.
    AsItStands made;
    if (expected) {
        made.grey.reset(pixClone(grey.get()));
        made.mask.reset(pixClone(mask.get()));
    }
    const std::filesystem::path models = m_models;
    RecognisedPage page;

    // The page's quarter turn, found before anything is read. Tesseract
    // gives the clockwise turn the photograph was taken at; the page is
    // turned back by the quarters left to a whole turn.
    // At a turn given, the writing is told on the page at that turn.
    // A page expected in a writing is read as it stands first: only if it
    // does not read so are its turn and writing told.
    std::optional<Detected> whole;
    if (expected) {
    } else if (given) {
        PixHolder turned(*given != 0 ? pixRotateOrth(reading.get(), *given) : pixClone(reading.get()));
        if (turned)
            whole = detect(models, turned.get(), nullptr);
    } else
        whole = detect(models, reading.get(), nullptr);
    int quarters = given                                                                            ? *given
                   : whole && whole->orientationConfidence >= kSureOrientation && whole->degrees % 90 == 0
                       ? (4 - whole->degrees / 90 % 4) % 4
                       : 0;
    if (!given && !expected && (!whole || whole->orientationConfidence < kSureOrientation ||
                   (quarters != 0 && whole->orientationConfidence < kPlainOrientation))) {
        // The detection is unsure (a page upside down is told from one the
        // right way up by little), or would turn the page, which it does
        // now and then, and surely, to a slightly tilted photograph of a
        // page the right way up: the turn whose print reads best wins.
        // Reading the strips costs about as much as reading the page, so a
        // turn the detection is plainly sure of is taken as it stands.
        // Read in English and in the model of the writing the detection
        // named, which may be wrong when it is unsure of the turn.
        // A writing named with no confidence at all is not told: its model
        // would read the strips for nothing.
        // A writing's model for reading strips: none for Latin, which
        // English reads.
        const auto stripModel = [&](std::string_view detected) -> std::optional<std::string> {
            const DetectedScript* script = detectedScript(detected);
            if (!script)
                return std::nullopt;
            const std::string_view name = script->model;
            if (name == "eng" || name == "Fraktur")
                return std::nullopt;
            return installedModel(installedModels(), name == "Thai" ? "tha" : name);
        };
        std::vector<std::string> languages = {"eng"};
        if (whole && whole->scriptConfidence > 0)
            if (const std::optional<std::string> model = stripModel(whole->script))
                languages.push_back(*model);
        if (const std::optional<int> best =
                bestReadTurn(models, reading.get(), mask.get(), languages, quarters,
                             whole && whole->degrees % 180 == 90, whole && whole->degrees % 180 == 0, stripModel,
                             asItStands ? asItStands->expected : std::nullopt);
            best) {
            if (*best != quarters) {
                quarters = *best;
                // The writing is told again on the page the right way up.
                if (PixHolder turned(pixRotateOrth(reading.get(), quarters)); turned)
                    if (std::optional<Detected> again = detect(models, turned.get(), nullptr); again)
                        whole = again;
            }
        }
    }
    if (quarters != 0) {
        grey.reset(pixRotateOrth(grey.get(), quarters));
        mask.reset(pixRotateOrth(mask.get(), quarters));
        reading.reset(pixRotateOrth(reading.get(), quarters));
        if (!grey || !mask || !reading)
            throw TextRecogniser::Failure("The image could not be read by the text recogniser.");
        page.orientation = quarters == 1 ? ImageOrientation::right
                           : quarters == 2 ? ImageOrientation::down
                                           : ImageOrientation::left;
    }
    // Its tilt, up to a steep photograph's, levelled: the page keeps its
    // size and centre.
    if (asItStands && quarters == 0) {
        grey.reset(pixClone(asItStands->levelledGrey.get()));
        mask.reset(pixClone(asItStands->levelledMask.get()));
        reading.reset(pixClone(asItStands->levelledReading.get()));
        page.levelledDegrees = asItStands->levelledDegrees;
    } else {
        l_float32 angle = 0, confidence = 0;
        const auto findSkew = [&](Pix* ink, l_int32 sweep = 4, l_int32 search = 2) {
            return pixFindSkewSweepAndSearch(ink, &angle, &confidence, sweep, search, 20.0f, 1.0f, 0.01f) == 0;
        };
        bool found = findSkew(mask.get());
        if (!found || confidence < 2.0f) {
            // Marks over and under the letters (Thai's tone marks and vowels)
            // blur the rows of ink the tilt is told by, and the search is left
            // unsure. Told again from the letters' bodies alone, the pieces of
            // ink small both ways left out, at a finer scale, where the marks
            // do not run into the letters under them.
            const l_int32 small = std::max<l_int32>(
                3, static_cast<l_int32>(0.004 * std::max(pixGetWidth(mask.get()), pixGetHeight(mask.get()))));
            if (PixHolder bodies(
                    pixSelectBySize(mask.get(), small, small, 8, L_SELECT_IF_BOTH, L_SELECT_IF_GTE, nullptr));
                bodies)
                found = findSkew(bodies.get(), 2, 1);
        }
        if (found && confidence >= 2.0f && std::fabs(angle) >= 0.3f) {
            constexpr double radians = 3.14159265358979323846 / 180;
            const auto levelled = [&](Pix* pix, l_int32 type) {
                return PixHolder(pixRotate(pix, static_cast<l_float32>(angle * radians), type, L_BRING_IN_WHITE, 0, 0));
            };
            PixHolder levelledGrey = levelled(grey.get(), L_ROTATE_AREA_MAP);
            PixHolder levelledMask = levelled(mask.get(), L_ROTATE_SAMPLING);
            if (levelledGrey && levelledMask) {
                grey = std::move(levelledGrey);
                mask = std::move(levelledMask);
                reading = evenedOf(grey.get());
                page.levelledDegrees = angle;
            }
        }
    }
    if (!reading) {
        // Not levelled: the page as it stands is read.
        reading = evenedOf(grey.get());
        made.reading.reset(pixClone(reading.get()));
    }
    if (expected) {
        made.levelledGrey.reset(pixClone(grey.get()));
        made.levelledMask.reset(pixClone(mask.get()));
        made.levelledReading.reset(pixClone(reading.get()));
        made.levelledDegrees = page.levelledDegrees;
    }
    const double w = pixGetWidth(grey.get());
    const double h = pixGetHeight(grey.get());

    // The page is read in the model of the writing most of it is in; a line
    // it was unsure of is read again in the model of the writing found
    // where its unsure words stand, and in English, and keeps the surest
    // reading.
    const DetectedScript* latin = detectedScript("Latin");
    const auto modelOf = [&](const DetectedScript& script) { return pageModelOf(installedModels(), script); };
    const DetectedScript* main = whole ? detectedScript(whole->script) : nullptr;
    std::optional<std::string> detectedModel = expected ? expected : main ? modelOf(*main) : std::nullopt;
    if (!detectedModel)
        detectedModel = modelOf(*latin);

    // The page read in one writing's model, each line it was unsure of
    // mended as below; with the model that holds the most of its words in
    // the end.
    struct Reading {
        std::vector<ReadLineWithWords> lines;
        std::string mostWords;
        // The letters of the page's words as the model first read them, and
        // those of its words read surely.
        std::size_t letters = 0;
        std::size_t sureLetters = 0;
    };
    // The parts of the image whose line the caller read elsewhere, in the
    // pixels of the page as it is read: at the turn the image stands
    // alone, levelled as the page is (about its middle).
    std::vector<PixelBox> elsewhere;
    if (quarters == 0)
        for (const ImagePart& part : readElsewhere)
            elsewhere.push_back(levelledBox(part.x, part.y, part.width, part.height, w, h, page.levelledDegrees));
    // A line read elsewhere: its whole width and its middle height in such
    // a part. Not one that reaches out of it, which holds print the caller
    // did not read.
    const auto isReadElsewhere = [&](const ReadLineWithWords& line) {
        const double middle = (line.top + line.bottom) / 2.0;
        return std::any_of(elsewhere.begin(), elsewhere.end(), [&](const PixelBox& part) {
            return line.left >= part.left && line.right <= part.right && middle >= part.top && middle <= part.bottom;
        });
    };

    const auto readIn = [&](const std::string& pageModel) -> Reading {
        tesseract::TessBaseAPI* api = pageEngine(models, pageModel);
        if (!api)
            throw TextRecogniser::Failure("Text recognition could not start: the English model of tesseract is not "
                                          "installed.");
        api->SetPageSegMode(tesseract::PSM_AUTO);
        api->SetImage(reading.get());
        if (api->Recognize(nullptr) != 0) {
            api->Clear();
            throw TextRecogniser::Failure("The image could not be read by the text recogniser.");
        }
        std::vector<ReadLineWithWords> lines = readLines(*api, w, h);
        joinPiecesOfRows(*api, lines, mask.get(), w, h);
        onInkAlone(lines, mask.get(), w, h);
        // Lines the layout found running down the page are the page lying
        // on its side, which the model reads as well as it stands upright
        // (the layout turns such lines to read them): they count for none.
        std::size_t letters = 0, sureLetters = 0;
        for (const ReadLineWithWords& line : lines)
            for (const WordRead& word : line.words) {
                if (line.right - line.left <= line.bottom - line.top)
                    continue;
                const std::size_t count = scalars(word.text).size();
                letters += count;
                if (word.confidence >= kSureWord / 100)
                    sureLetters += count;
            }
        // The model each word was read in, as it stands after the mending.
        std::vector<std::vector<std::string>> wordModels(lines.size());
        for (std::size_t n = 0; n < lines.size(); ++n)
            wordModels[n].assign(lines[n].words.size(), pageModel);
        api->Clear();

        std::map<std::string, tesseract::TessBaseAPI*> others;
        const auto engineFor = [&](const std::string& languages) -> tesseract::TessBaseAPI* {
            tesseract::TessBaseAPI*& other = others[languages];
            if (!other) {
                other = pageEngine(models, languages);
                if (other)
                    other->SetImage(reading.get());
            }
            return other;
        };
        // A line of print in a writing with marks over and under its letters
        // that the page's reading, wholly in that writing's model, already
        // reads as a line of the signed text whole is kept as it stands: it
        // is read again neither in English, nor word by word, nor alone
        // (below), each of which reads the same ink again only to find what
        // the check would take for the signed line or to doubt it. Whether
        // it stands where that line belongs is still the check's to judge.
        // Not a line as tall as two rows of print, whose one reading may
        // pass over a row between.
        std::vector<bool> keptAsSigned(lines.size(), false);
        // A line the caller read elsewhere is left as the page's model read
        // it, on a page read in English or in a writing with marks over and
        // under its letters: the caller takes its own reading of the line,
        // and a reading here would only cost the time of one. Not on a page
        // read in another alphabet (Cyrillic, Greek), whose model reads the
        // stamp's Latin print as its own look-alike letters: the check finds
        // the stamp by the page's reading of that line in English.
        std::vector<bool> leftAsRead(lines.size(), false);
        if (pageModel == "eng" || marksOverLetters(pageModel))
            for (std::size_t n = 0; n < lines.size(); ++n)
                leftAsRead[n] = isReadElsewhere(lines[n]);
        if (readsAsSigned && marksOverLetters(pageModel)) {
            std::vector<double> heights;
            for (const ReadLineWithWords& line : lines)
                if (!line.words.empty())
                    heights.push_back(line.bottom - line.top);
            const std::optional<double> middle = LineHeights(std::move(heights)).middle();
            for (std::size_t n = 0; n < lines.size(); ++n) {
                const ReadLineWithWords& line = lines[n];
                keptAsSigned[n] = !line.words.empty() && !line.line.text.empty() &&
                                  !(middle && asTallAsTwoRows(line.bottom - line.top, *middle)) &&
                                  readsAsSigned(line.line.text);
            }
        }
        // Another writing's model reads Latin print as letters of its own, and
        // often surely: on a page found to be in another writing, every line
        // that may be Latin is read in English as well and keeps the surer
        // reading; on a page in a writing that sets no spaces, the English
        // one also where that is not poor and the other runs Latin into its
        // letters (the models' confidences are not measured alike, and a
        // line of Latin capitals and figures, a stamp's code, reads about as
        // surely in either; a stamp's small capitals read at the page's
        // scale in English alone at about two thirds). A line read plainly
        // in letters of the page's writing alone is not.
        if (pageModel != "eng")
            if (tesseract::TessBaseAPI* english = engineFor("eng"))
                for (std::size_t n = 0; n < lines.size(); ++n) {
                    if (keptAsSigned[n] || leftAsRead[n] || !mayBeLatin(lines[n]))
                        continue;
                    // A run that mixes Latin into the page's letters is
                    // Latin print that model made letters of: its English
                    // reading stands unless English read it poorly too.
                    std::optional<ReadLineWithWords> again = readLineAgain(*english, lines[n], w, h);
                    if (again && (again->line.confidence > lines[n].line.confidence ||
                                  (again->line.confidence >= kForeignWord / 100 && marksOverLetters(pageModel) &&
                                   mixesLatinIntoWords(lines[n])))) {
                        lines[n] = std::move(*again);
                        wordModels[n].assign(lines[n].words.size(), "eng");
                    }
                }
        // Words read poorly are likely in another writing. Where they stand
        // tells which: the span of each line's such words, and each of the
        // first few alone. Every writing found so on the page is tried for each
        // of them.
        std::vector<std::vector<std::size_t>> foreign(lines.size());
        // The models the page's other print is expected in, when known,
        // each tried where it is not the page's own.
        std::vector<std::string> candidates;
        if (alsoExpected)
            for (const std::string& model : *alsoExpected)
                if (model != pageModel)
                    candidates.push_back(model);
        std::vector<std::string> unreadWritings(lines.size());
        // Whether the span of a line's poorly read words is told in the
        // writing the page is read in.
        std::vector<bool> spanInPageWriting(lines.size(), false);
        // The writings told where a line's poorly read words stand: the span
        // of them, and each of the first few alone. A writing with a model
        // here becomes a candidate for every such word of the page.
        const auto tellWritings = [&](std::size_t n) {
            const ReadLineWithWords& line = lines[n];
            int l = line.words[foreign[n].front()].box[0], r = line.words[foreign[n].front()].box[2];
            for (std::size_t k : foreign[n]) {
                l = std::min(l, line.words[k].box[0]);
                r = std::max(r, line.words[k].box[2]);
            }
            std::vector<BoxHolder> places;
            places.emplace_back(boxCreate(l, line.top, std::max(1, r - l), std::max(1, line.bottom - line.top)));
            for (std::size_t m = 0; m < foreign[n].size() && m < 4 && foreign[n].size() > 1; ++m) {
                const std::array<int, 4>& box = line.words[foreign[n][m]].box;
                places.emplace_back(
                    boxCreate(box[0], line.top, std::max(1, box[2] - box[0]), std::max(1, line.bottom - line.top)));
            }
            for (const BoxHolder& place : places) {
                const std::optional<Detected> found = place ? detect(models, reading.get(), place.get()) : std::nullopt;
                const DetectedScript* script = found ? detectedScript(found->script) : nullptr;
                if (!script || std::string_view(script->detected) == "Fraktur")
                    continue;
                if (&place == &places.front() && modelOf(*script) == pageModel)
                    spanInPageWriting[n] = true;
                if (const std::optional<std::string> model = modelOf(*script)) {
                    if (*model != pageModel && std::find(candidates.begin(), candidates.end(), *model) == candidates.end())
                        candidates.push_back(*model);
                } else if (unreadWritings[n].empty()) {
                    unreadWritings[n] = script->code;
                }
            }
        };
        for (std::size_t n = 0; n < lines.size(); ++n) {
            ReadLineWithWords& line = lines[n];
            if (keptAsSigned[n] || leftAsRead[n])
                continue;
            for (std::size_t k = 0; k < line.words.size(); ++k)
                if (line.words[k].confidence < kForeignWord / 100)
                    foreign[n].push_back(k);
            if (foreign[n].empty())
                continue;
            // Where the page's other print is expected, its poor words are
            // read again in those models first, and their writing is told
            // only where they leave the line half unread (below).
            if (!alsoExpected)
                tellWritings(n);
        }
        // A line of the page's own writing (the span of its poor words told
        // in it, no other model reading any of them surely) that the page's
        // reading left half unread. The writing's model doubts words of
        // small print it reads as printed, and at the page's scale now and
        // then takes one glyph for two that look alike (a letter and a mark
        // read over it, the letter twice, once as the sign that looks like
        // it), where the same ink enlarged twice reads as printed: it is
        // read again so, from the evened page, and that reading stands in
        // the page's place where it is surer. Not in a writing with marks
        // over and under its letters, whose plain face reads worse larger
        // (see `readLineAlone`).
        const auto readInOwnWriting = [&](const std::string& model,
                                          const ReadLineWithWords& line) -> std::optional<ReadLineWithWords> {
            tesseract::TessBaseAPI* engine = pageEngine(models, model);
            if (!engine)
                return std::nullopt;
            std::optional<ReadLineWithWords> again = readLineAlone(*engine, line, reading.get(), w, h, 2);
            if (!again || again->line.confidence <= line.line.confidence)
                return std::nullopt;
            return again;
        };
        for (std::size_t n = 0; n < lines.size(); ++n) {
            ReadLineWithWords& line = lines[n];
            if (foreign[n].empty())
                continue;
            // Each such word is read again alone in each writing found, and
            // keeps the surest reading.
            bool still = false;
            std::vector<std::string> won;
            const auto tryIn = [&](std::size_t k, const std::string& languages) {
                WordRead& word = line.words[k];
                tesseract::TessBaseAPI* other = engineFor(languages);
                if (!other)
                    return;
                // Another model makes surely read letters of its own out of
                // almost any ink: only a sure reading replaces one, and a
                // reading already sure only one clearly surer (the models'
                // confidences are not measured alike).
                const double beat = word.confidence + (word.confidence >= kSureWord / 100 ? kClearlySurer : 0);
                // No reading is surer than wholly sure: a word so sure that
                // none could replace it is not read again.
                if (beat >= 1.0)
                    return;
                if (std::optional<WordRead> again = readWordAgain(*other, word, line, w, h);
                    again && again->confidence > beat && again->confidence >= kSureWord / 100) {
                    word = std::move(*again);
                    wordModels[n][k] = languages;
                    if (std::find(won.begin(), won.end(), languages) == won.end())
                        won.push_back(languages);
                }
            };
            // The candidates from the `from`th on.
            const auto tryCandidates = [&](std::size_t from) {
                still = false;
                for (std::size_t k : foreign[n]) {
                    for (std::size_t c = from; c < candidates.size(); ++c)
                        tryIn(k, candidates[c]);
                    still = still || line.words[k].confidence < kForeignWord / 100;
                }
                // Beside a word found in another writing, a word the page's
                // model read less than plainly may be in it too: that model
                // makes letters of its own out of another writing's, and at
                // times surely.
                const std::vector<std::string> found = won;
                for (std::size_t k = 0; k < line.words.size(); ++k)
                    if (std::find(foreign[n].begin(), foreign[n].end(), k) == foreign[n].end() &&
                        line.words[k].confidence < kPlainWord / 100)
                        for (const std::string& languages : found)
                            if (std::find(candidates.begin() + static_cast<std::ptrdiff_t>(from), candidates.end(),
                                          languages) != candidates.end())
                                tryIn(k, languages);
            };
            tryCandidates(0);
            if (alsoExpected && still) {
                // Left half unread by the models expected, the line may hold
                // print of another writing (a word put in): its writing is
                // told as on any page, and its models tried.
                int poorWidth = 0, width = 0;
                for (const WordRead& word : line.words) {
                    width += word.box[2] - word.box[0];
                    if (word.confidence < kForeignWord / 100)
                        poorWidth += word.box[2] - word.box[0];
                }
                if (2 * poorWidth >= width) {
                    const std::size_t known = candidates.size();
                    tellWritings(n);
                    if (candidates.size() > known)
                        tryCandidates(known);
                }
            }
            line.line.text.clear();
            line.line.wordConfidences.clear();
            double sum = 0;
            for (const WordRead& word : line.words) {
                line.line.text += (line.line.text.empty() ? "" : " ") + word.text;
                line.line.wordConfidences.push_back(word.confidence);
                sum += word.confidence;
            }
            line.line.confidence = line.words.empty() ? 0 : sum / static_cast<double>(line.words.size());
            line.line.glyphs = glyphsOf(line.words);
            // Ink no model read, as wide as the words read: what was read
            // beside it is as likely the wrong model's making of it.
            const auto unreadShare = [&](int& unreadWidth, int& wordsWidth) {
                unreadWidth = 0;
                wordsWidth = 0;
                for (const WordRead& word : line.words) {
                    wordsWidth += word.box[2] - word.box[0];
                    if (word.confidence < kForeignWord / 100)
                        unreadWidth += word.box[2] - word.box[0];
                }
            };
            int unreadWidth = 0, wordsWidth = 0;
            unreadShare(unreadWidth, wordsWidth);
            if (still && unreadWritings[n].empty() && 2 * unreadWidth >= wordsWidth && spanInPageWriting[n] &&
                won.empty() && !marksOverLetters(pageModel))
                if (std::optional<ReadLineWithWords> larger = readInOwnWriting(pageModel, line)) {
                    line = std::move(*larger);
                    wordModels[n].assign(line.words.size(), pageModel);
                    still = std::any_of(line.words.begin(), line.words.end(),
                                        [](const WordRead& word) { return word.confidence < kForeignWord / 100; });
                    unreadShare(unreadWidth, wordsWidth);
                }
            if (still && (!unreadWritings[n].empty() || 2 * unreadWidth >= wordsWidth)) {
                // Writing no model here reads, or no model found for it,
                // and no model read surely: the line is ink that could not
                // be read, and says in what where that is known.
                line.line.text.clear();
                line.line.wordConfidences.clear();
                line.line.glyphs.clear();
                line.line.otherReadings.clear();
                line.line.confidence = 0;
                line.line.unreadWriting = unreadWritings[n];
            }
        }
        // The model that read the most of the page's words, counted before
        // its lines are read again alone: a line read again is read in the
        // same model, but not always cut into as many words.
        std::map<std::string, std::size_t> counts;
        for (const std::vector<std::string>& line : wordModels)
            for (const std::string& model : line)
                ++counts[model];
        // Small print in a writing with marks over and under its letters
        // loses one now and then, or takes one for another, and a mark lost
        // leaves no word the recogniser doubted; the page's layout, besides,
        // now and then reads such a line cluster by cluster. Each line read
        // wholly in such a writing's model is read again alone, twice: from
        // the evened page in that model beside its writing's script model
        // where one is installed (Thai's reads ด where the language model
        // alone reads ค), and from the page as photographed in that model
        // alone. Those two readings are the line's, but for a line as tall
        // as two rows of print, whose layout's reading stands with them.
        // Where they agree with each other and with the layout's the line
        // stands; where any two differ, the surer reading is kept and none
        // of its words counts as read surely, since the recogniser
        // disagrees with itself, and the other readings go with it: a line
        // read two ways is never taken for either. A reading that reads
        // nothing leaves the layout's in its place.
        const auto inMarksModel = [&](std::size_t n) {
            const ReadLineWithWords& line = lines[n];
            return !line.words.empty() && !line.line.text.empty() && line.line.unreadWriting.empty() &&
                   marksOverLetters(wordModels[n].front()) &&
                   std::all_of(wordModels[n].begin(), wordModels[n].end(),
                               [&](const std::string& m) { return m == wordModels[n].front(); });
        };
        // The middle height of such lines: their marks over and under the
        // letters make them taller than a line of Latin print, a stamp's.
        std::vector<double> heights;
        for (std::size_t n = 0; n < lines.size(); ++n)
            if (inMarksModel(n))
                heights.push_back(lines[n].bottom - lines[n].top);
        const std::optional<double> middleHeight = LineHeights(std::move(heights)).middle();
        // A line whose words were read in such a model word by word (Thai
        // print on a page read in another writing's model) and now read as
        // a line of the signed text whole is kept so as well.
        const auto readAsSigned = [&](std::size_t n) {
            const ReadLineWithWords& line = lines[n];
            return keptAsSigned[n] ||
                   (readsAsSigned && !(middleHeight && asTallAsTwoRows(line.bottom - line.top, *middleHeight)) &&
                    readsAsSigned(line.line.text));
        };
        for (std::size_t n = 0; n < lines.size(); ++n) {
            ReadLineWithWords& line = lines[n];
            if (!inMarksModel(n) || readAsSigned(n) || leftAsRead[n])
                continue;
            const std::string model = wordModels[n].front();
            tesseract::TessBaseAPI* engine = pageEngine(models, model);
            if (!engine)
                continue;
            tesseract::TessBaseAPI* withScript = withThaiScript(models, installedModels(), model, engine);
            const auto unspaced = [](const std::string& text) {
                std::string out;
                for (const char c : text)
                    if (c != ' ')
                        out += c;
                return out;
            };
            const std::string layout = unspaced(line.line.text);
            std::vector<ReadLineWithWords> alone;
            for (const auto& [api, source] :
                 {std::pair<tesseract::TessBaseAPI*, Pix*>{withScript, reading.get()}, {engine, grey.get()}}) {
                std::optional<ReadLineWithWords> again = readLineAlone(*api, line, source, w, h);
                // The script model makes letters of other writings, or Latin
                // ones, of print that is not Thai (a stamp's code line read
                // so far in Thai): such a reading is the language model's.
                if (again && api != engine && !thaiAlone(again->line.text))
                    again = readLineAlone(*engine, line, source, w, h);
                alone.push_back(again ? std::move(*again) : line);
            }
            const bool agree = unspaced(alone[0].line.text) == unspaced(alone[1].line.text) &&
                               unspaced(alone[0].line.text) == layout;
            std::vector<ReadLineWithWords> besides;
            if (middleHeight && asTallAsTwoRows(line.bottom - line.top, *middleHeight)) {
                // As tall as two of the page's lines, it may hold two rows
                // of print, which read alone as one line make a reading of
                // neither: the layout's reading stands, the others with it.
                besides = std::move(alone);
            } else {
                const std::size_t kept = alone[1].line.confidence > alone[0].line.confidence ? 1 : 0;
                besides.push_back(std::move(alone[1 - kept]));
                line = std::move(alone[kept]);
                wordModels[n].assign(line.words.size(), model);
            }
            if (agree)
                continue;
            // The other readings go with their glyphs, so that one that
            // differs only where it doubted a glyph and offered another is
            // judged as the kept one is.
            for (const ReadLineWithWords& other : besides)
                if (unspaced(other.line.text) != unspaced(line.line.text) &&
                    std::none_of(line.line.otherReadings.begin(), line.line.otherReadings.end(),
                                 [&](const RecognisedReading& also) {
                                     return unspaced(also.text) == unspaced(other.line.text);
                                 }))
                    line.line.otherReadings.push_back({other.line.text, other.line.glyphs});
            for (double& confidence : line.line.wordConfidences)
                confidence = std::min(confidence, kDoubtedWord);
            for (WordRead& word : line.words)
                word.confidence = std::min(word.confidence, kDoubtedWord);
            line.line.confidence = std::min(line.line.confidence, kDoubtedWord);
        }
        for (const auto& [languages, engine] : others)
            if (engine)
                engine->Clear();
        Reading result{std::move(lines), pageModel, letters, sureLetters};
        std::size_t most = counts[pageModel];
        for (const auto& [model, count] : counts)
            if (count > most) {
                most = count;
                result.mostWords = model;
            }
        return result;
    };
    // The detection takes a page of some writings (Thai among them) for
    // Latin or Cyrillic now and then. Read in the wrong model, its lines
    // are cut into words where that model sees them and each is read again
    // alone, which loses letters at the cuts. When another writing's model
    // read the most of the page's words, the page is read once more in it.
    //
    // Read whole in the wrong model first, such a page costs two whole
    // readings or more, the first mended word by word. The detection names
    // the wrong writing of a whole page as surely as the right one (Thai
    // print it calls Cyrillic, Latin or Fraktur); told on the band at the
    // top of the page's print alone, a few lines of one writing, it is far
    // surer of the right one. So the page is read whole first in the model
    // of the writing the detection surely names for that band, where that
    // differs from the page's: for a page named in a writing other than
    // Latin, surely; for one named Latin, where the band's is a writing
    // that sets no spaces and marks over its letters, whose model runs the
    // Latin print it misreads (a stamp's code and check lines) into its
    // letters, so that those lines are read again in English as above.
    // That reading is kept when most of its own words stay in the band's
    // model; else the page is read from the model first named, as before.
    //
    // Every piece of ink on the page as it is read, whether or not a line
    // holds it: the band is found by them, and the page's ink is them.
    const std::unique_ptr<Boxa, BoxaDeleter> pieces(pixConnComp(mask.get(), nullptr, 8));
    // The band is told once on the page as it stands.
    std::optional<std::optional<std::string>> band;
    if (asItStands && quarters == 0)
        band = asItStands->band;
    const auto namedAtTop = [&]() -> const std::optional<std::string>& {
        if (!band)
            band = surelyNamedAtTop(models, reading.get(), mask.get(), pieces.get());
        return *band;
    };
    // A page that does not read in the model expected is read again
    // without that premise, from what was made of it so.
    const auto readWithoutPremise = [&] {
        made.band = band;
        made.expected = expected;
        return readPageTurned(image, std::nullopt, std::nullopt, std::nullopt, &made, readsAsSigned, readElsewhere);
    };
    std::optional<std::string> first;
    if (expected && marksOverLetters(*expected)) {
        // Read first in such a writing's model, a page's Latin print (a
        // stamp's small capitals and code, a word of Latin put in for one of
        // its own) runs into its letters past mending where, told by the
        // band at the top of its print, the page is read first in English.
        // So it is read first in that model only where the band is surely
        // in that writing, as it is read first without the premise where
        // the whole page's detection names it Latin or its own writing, or
        // another surely: the writing expected stands in for the whole
        // page's detection, not for the band's. Where that detection names
        // a third writing, unsure, the page is read without the premise
        // first in that writing's model, then in the one holding most of
        // its words, and may read otherwise. Any other page is read as it
        // is without the premise.
        const std::optional<std::string>& named = namedAtTop();
        const DetectedScript* script = named ? detectedScript(*named) : nullptr;
        if (!script || modelOf(*script) != *expected)
            return readWithoutPremise();
    } else if (expected) {
    } else if (main && *detectedModel != "eng" && whole->scriptConfidence >= kSureScript)
        first = bandModel(namedAtTop(), *detectedModel, modelOf);
    else if (*detectedModel == "eng") {
        first = bandModel(namedAtTop(), *detectedModel, modelOf);
        if (first && !marksOverLetters(*first))
            first.reset();
    }
    std::optional<Reading> guessed;
    if (first) {
        try {
            if (Reading read = readIn(*first); read.mostWords == *first)
                guessed = std::move(read);
        } catch (const TextRecogniser::Failure&) {
            // Not read so: the page is read as it was.
        }
    }
    Reading read;
    if (expected) {
        try {
            read = readIn(*expected);
        } catch (const TextRecogniser::Failure&) {
            return readWithoutPremise();
        }
        if (read.mostWords != *expected || !readsSurely(read.letters, read.sureLetters))
            return readWithoutPremise();
    } else if (guessed)
        read = std::move(*guessed);
    else {
        read = readIn(*detectedModel);
        // A reading in the band's model was just found not to hold most of
        // its words: it would not be kept.
        if (read.mostWords != *detectedModel && read.mostWords != first) {
            Reading again = readIn(read.mostWords);
            if (again.mostWords == read.mostWords)
                read = std::move(again);
        }
    }
    std::vector<ReadLineWithWords>& lines = read.lines;
    // Lines read again since (in English, at a larger scale) may have read
    // bare paper beside them once more.
    onInkAlone(lines, mask.get(), w, h);
    for (ReadLineWithWords& line : lines)
        for (RecognisedLine& piece : splitAtGutters(std::move(line), mask.get(), w, h))
            page.lines.push_back(std::move(piece));

    if (pieces) {
        const int speck = std::max(3, static_cast<int>(std::lround(0.0025 * std::max(w, h))));
        const l_int32 count = boxaGetCount(pieces.get());
        for (l_int32 k = 0; k < count; ++k) {
            l_int32 x = 0, y = 0, bw = 0, bh = 0;
            if (boxaGetBoxGeometry(pieces.get(), k, &x, &y, &bw, &bh) != 0)
                continue;
            if (bw < speck && bh < speck)
                continue;
            page.ink.push_back({x / w, y / h, bw / w, bh / h});
        }
    }
    return page;
}

} // namespace velmora
