#pragma once

#include "VelmoraVault/Platform/TextRecogniser/TextRecogniser.h"

#include <map>
#include <mutex>
#include <optional>

namespace velmora {

// A recogniser that answers from a script, for tests of its callers: per
// orientation a list of lines or a failure; an orientation without a script
// reads no lines. Lines may also be scripted for a request that names other
// writing, as a model for it would read them. The pixels are never looked
// at. Thread-safe.
class ScriptedTextRecogniser : public TextRecogniser {
public:
    void script(ImageOrientation orientation, std::vector<RecognisedLine> lines);
    void fail(ImageOrientation orientation);
    // What is read upright when the request names exactly these writings;
    // the writings become readable.
    void scriptInWriting(std::vector<std::string> writings, std::vector<RecognisedLine> lines);
    // The readings of a line read again in exactly these writings; a line
    // asked for in writings without a script cannot be read so (Failure).
    void scriptLineIn(std::vector<std::string> writings, std::vector<RecognisedLine> readings);
    // The orientations asked for, in order.
    std::vector<ImageOrientation> calls() const;
    // The writings each line was asked to be read again in, in order.
    std::vector<std::vector<std::string>> linesReadIn() const;
    // The whole-page readings asked for, in order: the writings a reading
    // for a check was told to expect, or none for a plain reading. Both
    // read the page as the plain reading does.
    std::vector<std::optional<std::vector<std::string>>> pageReads() const;
    // The parts read elsewhere that each reading for a check was handed, in
    // order.
    std::vector<std::vector<ImagePart>> partsReadElsewhere() const;

    RecognisedPage readPage(const TextImage& image) const override;
    RecognisedPage readPageExpecting(const TextImage& image, const std::vector<std::string>& writings,
                                     const std::function<bool(std::string_view)>& readsAsSigned,
                                     const std::vector<ImagePart>& readElsewhere) const override;

    std::vector<std::string> recognise(const TextImage& image, ImageOrientation orientation,
                                       const TextRecognitionRequest& request) const override;
    std::vector<RecognisedLine> recogniseLines(const TextImage& image, ImageOrientation orientation,
                                               const TextRecognitionRequest& request) const override;
    std::set<std::string> readableWritings() const override;
    std::vector<RecognisedLine> readLineIn(const TextImage& image,
                                           const std::vector<std::string>& writings) const override;

private:
    mutable std::mutex m_lock;
    std::map<ImageOrientation, std::vector<RecognisedLine>> m_lines;
    std::map<ImageOrientation, bool> m_fails;
    std::map<std::vector<std::string>, std::vector<RecognisedLine>> m_inWriting;
    mutable std::vector<ImageOrientation> m_calls;
    std::map<std::vector<std::string>, std::vector<RecognisedLine>> m_lineIn;
    mutable std::vector<std::vector<std::string>> m_linesReadIn;
    mutable std::vector<std::optional<std::vector<std::string>>> m_pageReads;
    mutable std::vector<std::vector<ImagePart>> m_partsReadElsewhere;
};

} // namespace velmora
