/*
 * Answers recognition requests from tables filled beforehand and logs each request, so that a
 * caller can compare the two afterwards. The setters fill maps keyed by orientation or by a list
 * of writings; recogniseLines and readLineIn look answers up there, while the page readings log
 * themselves and hand over to the base class. One mutex guards tables and logs alike. Lists of
 * writings match only in the same order: Thai then Latn is another key than Latn then Thai.
 */
#include "VelmoraVault/Platform/TextRecogniser/ScriptedTextRecogniser.h"

namespace velmora {

void ScriptedTextRecogniser::script(ImageOrientation orientation, std::vector<RecognisedLine> lines)
{
    std::lock_guard lock(m_lock);
    // Without this an earlier fail() would still win, since recogniseLines looks at m_fails before
    // m_lines.
    m_fails.erase(orientation);
    m_lines[orientation] = std::move(lines);
}

void ScriptedTextRecogniser::fail(ImageOrientation orientation)
{
    std::lock_guard lock(m_lock);
    m_fails[orientation] = true;
}

void ScriptedTextRecogniser::scriptLineIn(std::vector<std::string> writings, std::vector<RecognisedLine> readings)
{
    std::lock_guard lock(m_lock);
    m_lineIn[std::move(writings)] = std::move(readings);
}

std::vector<std::vector<std::string>> ScriptedTextRecogniser::linesReadIn() const
{
    std::lock_guard lock(m_lock);
    return m_linesReadIn;
}

std::vector<RecognisedLine> ScriptedTextRecogniser::readLineIn(const TextImage&,
                                                               const std::vector<std::string>& writings) const
{
    std::lock_guard lock(m_lock);
    // Logged before the lookup, so a request that ends in Failure is listed too.
    m_linesReadIn.push_back(writings);
    const auto found = m_lineIn.find(writings);
    if (found == m_lineIn.end())
        throw Failure("The scripted recogniser has no reading of the line in these writings.");
    return found->second;
}

std::vector<ImageOrientation> ScriptedTextRecogniser::calls() const
{
    std::lock_guard lock(m_lock);
    return m_calls;
}

std::vector<std::string> ScriptedTextRecogniser::recognise(const TextImage& image, ImageOrientation orientation,
                                                           const TextRecognitionRequest& request) const
{
    return textsOf(recogniseLines(image, orientation, request));
}

void ScriptedTextRecogniser::scriptInWriting(std::vector<std::string> writings, std::vector<RecognisedLine> lines)
{
    std::lock_guard lock(m_lock);
    m_inWriting[std::move(writings)] = std::move(lines);
}

std::set<std::string> ScriptedTextRecogniser::readableWritings() const
{
    std::lock_guard lock(m_lock);
    std::set<std::string> readable;
    for (const auto& [writings, lines] : m_inWriting)
        readable.insert(writings.begin(), writings.end());
    // A line scripted in Thai and Latn adds Thai alone, whereas the lists of scriptInWriting above
    // go in whole.
    for (const auto& [writings, lines] : m_lineIn)
        for (const std::string& writing : writings)
            if (writing != "Latn")
                readable.insert(writing);
    return readable;
}

std::vector<std::optional<std::vector<std::string>>> ScriptedTextRecogniser::pageReads() const
{
    std::lock_guard lock(m_lock);
    return m_pageReads;
}

std::vector<std::vector<ImagePart>> ScriptedTextRecogniser::partsReadElsewhere() const
{
    std::lock_guard lock(m_lock);
    return m_partsReadElsewhere;
}

RecognisedPage ScriptedTextRecogniser::readPage(const TextImage& image) const
{
    {
        // The lock ends with this block: std::mutex is not recursive, and recogniseLines takes it
        // again if the base reading calls it.
        std::lock_guard lock(m_lock);
        m_pageReads.push_back(std::nullopt);
    }
    return TextRecogniser::readPage(image);
}

RecognisedPage ScriptedTextRecogniser::readPageExpecting(const TextImage& image,
                                                         const std::vector<std::string>& writings,
                                                         const std::function<bool(std::string_view)>&,
                                                         const std::vector<ImagePart>& readElsewhere) const
{
    {
        std::lock_guard lock(m_lock);
        m_pageReads.push_back(writings);
        // Plain readings add nothing here, so indexes differ from m_pageReads: after one plain
        // reading and one for a check, that log holds two entries and this one.
        m_partsReadElsewhere.push_back(readElsewhere);
    }
    return TextRecogniser::readPage(image);
}

std::vector<RecognisedLine> ScriptedTextRecogniser::recogniseLines(const TextImage&, ImageOrientation orientation,
                                                                   const TextRecognitionRequest& request) const
{
    std::lock_guard lock(m_lock);
    m_calls.push_back(orientation);
    if (m_fails.contains(orientation))
        throw Failure("The scripted recogniser was told to fail.");
    // As the real recogniser, ink no word was read in is returned only to
    // requests that ask for every line of ink.
    const auto asked = [&](std::vector<RecognisedLine> lines) {
        // `lines` is a copy, so a later request for every line of ink still finds the script
        // whole.
        if (!request.everyLineOfInk)
            std::erase_if(lines, [](const RecognisedLine& line) { return line.text.empty() || line.graphic; });
        return lines;
    };
    if (!request.writings.empty()) {
        const auto found = m_inWriting.find(request.writings);
        // Writings without a script, or a turn other than upright, fall through to the
        // orientation's own lines.
        if (orientation == ImageOrientation::up && found != m_inWriting.end())
            return asked(found->second);
    }
    const auto it = m_lines.find(orientation);
    return it == m_lines.end() ? std::vector<RecognisedLine>{} : asked(it->second);
}

} // namespace velmora
