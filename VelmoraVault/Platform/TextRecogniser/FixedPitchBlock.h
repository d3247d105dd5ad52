// Reading one block of uniform lines printed in a fixed-pitch typeface, for
// the tesseract recogniser: not part of the module's interface.
#pragma once

#include "VelmoraVault/Platform/TextRecogniser/TextRecogniser.h"

namespace tesseract {
class TessBaseAPI;
}

namespace velmora::fixedpitch {

// The lines of the upright image, top to bottom. `api` is initialised, with
// its dictionaries off and its character set limited as the caller wants.
// Lines past the first few hundred characters are left out.
std::vector<RecognisedLine> readBlock(tesseract::TessBaseAPI& api, const UprightGrey& image,
                                      double minimumTextHeight);

} // namespace velmora::fixedpitch
