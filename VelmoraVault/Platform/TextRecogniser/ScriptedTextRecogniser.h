#pragma once

#include "VelmoraVault/Platform/TextRecogniser/TextRecogniser.h"

#include <map>
#include <mutex>

namespace velmora {

// A recogniser that answers from a script, for tests of its callers: per
// orientation a list of lines or a failure; an orientation without a script
// reads no lines. The pixels are never looked at. Thread-safe.
class ScriptedTextRecogniser : public TextRecogniser {
public:
    void script(ImageOrientation orientation, std::vector<RecognisedLine> lines);
    void fail(ImageOrientation orientation);
    // The orientations asked for, in order.
    std::vector<ImageOrientation> calls() const;

    std::vector<std::string> recognise(const TextImage& image, ImageOrientation orientation,
                                       const TextRecognitionRequest& request) const override;
    std::vector<RecognisedLine> recogniseLines(const TextImage& image, ImageOrientation orientation,
                                               const TextRecognitionRequest& request) const override;

private:
    mutable std::mutex m_lock;
    std::map<ImageOrientation, std::vector<RecognisedLine>> m_lines;
    std::map<ImageOrientation, bool> m_fails;
    mutable std::vector<ImageOrientation> m_calls;
};

} // namespace velmora
