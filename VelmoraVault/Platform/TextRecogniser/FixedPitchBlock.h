// Reading one block of uniform lines printed in OCR-B, for the tesseract
// recogniser: not part of the module's interface.
#pragma once

#include "VelmoraVault/Platform/TextRecogniser/TextRecogniser.h"

namespace tesseract {
class TessBaseAPI;
}

namespace velmora::fixedpitch {

// The lines of the upright image, top to bottom, each character cell read
// against the glyphs of the OCR-B face; `api` (initialised, dictionaries off,
// character set limited as the request asks) gives a second opinion where
// a cell is in doubt. Lines past the first few hundred characters are left
// out. Throws TextRecogniser::Failure when the face is not installed.
std::vector<RecognisedLine> readBlock(tesseract::TessBaseAPI& api, const UprightGrey& image,
                                      const TextRecognitionRequest& request);

} // namespace velmora::fixedpitch
