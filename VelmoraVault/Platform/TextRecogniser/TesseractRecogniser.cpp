#include "VelmoraVault/Platform/TextRecogniser/TesseractRecogniser.h"

#include "VelmoraVault/Platform/TempFolder.h"
#include "VelmoraVault/Platform/TextRecogniser/FixedPitchBlock.h"

#include "VelmoraVault/Support/Unicode.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/publictypes.h>
#include <tesseract/resultiterator.h>

#include <omp.h>

#include <algorithm>
#include <exception>
#include <filesystem>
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
// The iterator is left where it was.
std::vector<double> wordConfidences(const tesseract::ResultIterator& line, std::string_view text)
{
    std::vector<double> confidences;
    tesseract::ResultIterator word(line);
    do {
        std::unique_ptr<char[]> piece(word.GetUTF8Text(tesseract::RIL_WORD));
        if (piece && piece[0] != 0)
            confidences.push_back(std::clamp(word.Confidence(tesseract::RIL_WORD) / 100.0, 0.0, 1.0));
        if (word.IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD))
            break;
    } while (word.Next(tesseract::RIL_WORD));
    if (confidences.size() != spaceSeparated(text).size())
        return {};
    return confidences;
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

PixHolder evenedPage(const UprightGrey& page)
{
    PixHolder pix(pixCreate(page.width, page.height, 8));
    if (!pix)
        return nullptr;
    l_uint32* data = pixGetData(pix.get());
    const l_int32 wpl = pixGetWpl(pix.get());
    for (int y = 0; y < page.height; ++y) {
        l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
        const std::uint8_t* row = page.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(page.width);
        for (int x = 0; x < page.width; ++x)
            SET_DATA_BYTE(line, x, row[x]);
    }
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

} // namespace

TesseractRecogniser::TesseractRecogniser(std::filesystem::path models) : m_models(std::move(models)) {}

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
    return readable;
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
    if (words) {
        names.emplace_back("user_words_file");
        values.push_back(words->path().string());
    }

    // English always, and the model of each other writing asked for that is
    // installed; a writing without one is read as far as these can.
    std::string languages = "eng";
    for (const std::string& writing : request.writings) {
        const auto script = std::find_if(std::begin(kScriptModels), std::end(kScriptModels),
                                         [&](const ScriptModel& s) { return writing == s.writing; });
        if (script == std::end(kScriptModels))
            continue;
        if (const auto model = installedModel(installedModels(), script->model);
            model && languages.find("+" + *model) == std::string::npos)
            languages += "+" + *model;
    }

    tesseract::TessBaseAPI api;
    if (api.Init(folderOrDefault(m_models), languages.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values,
                 false) != 0)
        throw TextRecogniser::Failure("Text recognition could not start: the English model of tesseract is not "
                                      "installed.");
    api.SetVariable("debug_file", "/dev/null");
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
        tesseract::Orientation lineOrientation = tesseract::ORIENTATION_PAGE_UP;
        tesseract::WritingDirection direction{};
        tesseract::TextlineOrder order{};
        float deskew = 0;
        it->Orientation(&lineOrientation, &direction, &order, &deskew);
        if (lineOrientation != tesseract::ORIENTATION_PAGE_UP)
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
        lines.push_back(box(std::move(line), confidence, std::move(words), false));
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return lines;
}

} // namespace velmora
