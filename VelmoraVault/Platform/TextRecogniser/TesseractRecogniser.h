#pragma once

#include "VelmoraVault/Platform/TextRecogniser/TextRecogniser.h"

namespace velmora {

// Text recognition with tesseract 5's LSTM engine and its English model.
// OpenMP inside tesseract is held to one thread, as OMP_THREAD_LIMIT=1 would:
// callers run recognitions on their own workers. Each recognition makes its own
// engine, so several threads may recognise at once.
class TesseractRecogniser : public TextRecogniser {
public:
    std::vector<std::string> recognise(const TextImage& image, ImageOrientation orientation,
                                       const TextRecognitionRequest& request) const override;
    // Confidence is tesseract's line confidence divided by 100; boxes are
    // those of the image after the orientation has turned it upright (for a
    // fixed-pitch block, after a crooked block has also been levelled).
    std::vector<RecognisedLine> recogniseLines(const TextImage& image, ImageOrientation orientation,
                                               const TextRecognitionRequest& request) const override;

    // The one instance callers share.
    static const TesseractRecogniser& shared();
};

} // namespace velmora
