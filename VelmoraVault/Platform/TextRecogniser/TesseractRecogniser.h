#pragma once

#include "VelmoraVault/Platform/TextRecogniser/TextRecogniser.h"

#include <filesystem>
#include <optional>
#include <mutex>

namespace velmora {

// Text recognition with tesseract 5's LSTM engine: its English model, and the
// script models installed beside it for requests that name other writing.
// OpenMP inside tesseract is held to one thread, as OMP_THREAD_LIMIT=1 would:
// callers run recognitions on their own workers. Each recognition makes its own
// engine, so several threads may recognise at once.
class TesseractRecogniser : public TextRecogniser {
public:
    // Models are looked for in `models`; an empty path means tesseract's own
    // data folder.
    explicit TesseractRecogniser(std::filesystem::path models = {});

    std::vector<std::string> recognise(const TextImage& image, ImageOrientation orientation,
                                       const TextRecognitionRequest& request) const override;
    // Confidence is tesseract's line confidence divided by 100; boxes are
    // those of the image after the orientation has turned it upright (for a
    // fixed-pitch block, after a crooked block has also been levelled).
    std::vector<RecognisedLine> recogniseLines(const TextImage& image, ImageOrientation orientation,
                                               const TextRecognitionRequest& request) const override;

    // The writings whose script model lies in the model folder: Cyrillic,
    // Greek, Arabic, Hebrew, Han, Hangul and Japanese ("Jpan") are known.
    // Looked up once per recogniser.
    std::set<std::string> readableWritings() const override;

    // The quarter turn and the writing of the page from tesseract's
    // orientation and script detection, its tilt from Leptonica; the page is
    // read once in the model of its main writing, and each line read unsure
    // again in the model of the writing found where its unsure words stand.
    // Ink is Leptonica's connected pieces after the paper's light is evened.
    // Engines are kept per thread.
    RecognisedPage readPage(const TextImage& image) const override;

    // The page read as readPage reads it, at the quarter turn given.
    RecognisedPage readPageAt(const TextImage& image, ImageOrientation turn) const override;

    // The page read first as it stands, levelled, in the model of the
    // writing named first, mended as readPage mends its reading; kept where
    // most of its letters read surely and most of its words stay in that
    // model. Its turn and its writing are then not told whole by the
    // detection (nor its turn by reading strips of it), only the places of
    // its unsure words. Any other page (turned, in another writing, or not
    // read surely) is read as readPage reads it. A writing with no model
    // here is as none named. A writing with marks over and under its
    // letters (Thai), whose model runs a page's Latin print into them, is
    // read so only where the detection surely names it for the band at the
    // top of the page's print as it stands, where readPage reads such a
    // page first in it too (unless the detection on the whole page names
    // a third writing, unsure); any other page is read as readPage reads
    // it.
    // On a page read in English or in a writing with marks over and under
    // its letters, a line found wholly in a part read elsewhere is left as
    // the page's model first read it: neither read again in English, nor
    // word by word, nor alone.
    RecognisedPage readPageExpecting(const TextImage& image, const std::vector<std::string>& writings,
                                     const std::function<bool(std::string_view)>& readsAsSigned,
                                     const std::vector<ImagePart>& readElsewhere) const override;

    // The line read as one line of print in the named writings' models
    // together ("Thai" in its language model, which reads it as written),
    // from its light evened; a writing with marks over and under its
    // letters (Thai, Lao, Khmer) is read again from the line as
    // photographed, so that a mark lost or taken for another in one shows
    // as readings that disagree (a line of Thai alone is read evened in
    // Thai's language and script models together).
    // Where the first reading's words show the line holds print of two of
    // the writings, each reading again reads each writing's part of the
    // line in that writing's model alone.
    std::vector<RecognisedLine> readLineIn(const TextImage& image,
                                           const std::vector<std::string>& writings) const override;

    // The line read as readLineIn reads it, each reading made with tesseract
    // taking the image as one raw line: its own finding of the line's
    // pieces, which drops or joins a small mark close under another, is
    // left out.
    std::vector<RecognisedLine> readLineUncutIn(const TextImage& image,
                                                const std::vector<std::string>& writings) const override;

    // The folder the models are loaded from; empty when not even the English
    // model loads.
    std::filesystem::path modelFolder() const;

    // The one instance callers share.
    static const TesseractRecogniser& shared();

private:
    // The models tesseract finds in the folder, by the names it loads them.
    const std::vector<std::string>& installedModels() const;

    // The page read at `quarters` (clockwise, 0 to 3), or at the turn found
    // for it when none is given.
    // With `expected` (a model's name), the page is first read upright in
    // that model as readPageExpecting says, and the words it reads poorly
    // are read again in the models of `alsoExpected` (none: in the models
    // of the writings told where they stand). With `asItStands`, what was
    // made of the same page read so, the page is read again without that
    // premise from it: at the turn it stands, it is neither levelled nor
    // its band told again. With `readsAsSigned`, a line read wholly in a
    // writing with marks over and under its letters whose reading already
    // says a line of the signed text is kept as it stands. A line found
    // wholly in one of `readElsewhere` at the turn the image stands is left
    // as first read.
    struct AsItStands;
    RecognisedPage readPageTurned(const TextImage& image, std::optional<int> quarters,
                                  const std::optional<std::string>& expected = std::nullopt,
                                  const std::optional<std::vector<std::string>>& alsoExpected = std::nullopt,
                                  const AsItStands* asItStands = nullptr,
                                  const std::function<bool(std::string_view)>& readsAsSigned = {},
                                  const std::vector<ImagePart>& readElsewhere = {}) const;

    // readLineIn's readings; with `uncut`, readLineUncutIn's.
    std::vector<RecognisedLine> readLineAs(const TextImage& image, const std::vector<std::string>& writings,
                                           bool uncut) const;

    std::filesystem::path m_models;
    mutable std::once_flag m_listed;
    mutable std::vector<std::string> m_installed;
    mutable std::filesystem::path m_folder;
};

} // namespace velmora
