/*
 * Fetches files from a passport chip over a protected channel and turns the raw bytes of three of
 * them into values. Reading goes in a fixed order: a file is selected, its first bytes are decoded
 * to learn the total size, and the remainder is then fetched in chunks, since reads address
 * whichever file was selected last. The parsers at the end hold no state and take the bytes of a
 * whole file, so they work without a reader. Problems in the reading steps surface as the reader's
 * own failure type, while the parsers throw DER or MRZ failures.
 */
#include "VelmoraVault/TravelDocs/PassportFile.h"

#include "VelmoraVault/Support/Unicode.h"
#include "VelmoraVault/TravelDocs/DER.h"
#include "VelmoraVault/TravelDocs/PassportTransport.h"
#include "VelmoraVault/TravelDocs/SecureChannel.h"
#include "VelmoraVault/TravelDocs/SecureMessagingSession.h"

#include <algorithm>

namespace velmora {

// Built on first use and kept for the life of the program, so the reference stays valid.
// Identifier lookup walks this list, so a file left out of it is not recognised from its raw
// identifier.
const std::vector<PassportFile>& allPassportFiles()
{
    static const std::vector<PassportFile> files = {
        PassportFile::com,  PassportFile::dg1,  PassportFile::dg2,  PassportFile::dg7, PassportFile::dg11,
        PassportFile::dg12, PassportFile::dg14, PassportFile::dg15, PassportFile::sod,
    };
    return files;
}

std::optional<PassportFile> passportFileFromRaw(std::uint16_t identifier)
{
    for (PassportFile f : allPassportFiles())
        if (static_cast<std::uint16_t>(f) == identifier)
            return f;
    return std::nullopt;
}

// Relies on the low byte of a data group's identifier being its number. The file list and the
// security object are not data groups, so they are turned away before that byte is read.
std::optional<int> dataGroup(PassportFile file)
{
    if (file == PassportFile::com || file == PassportFile::sod)
        return std::nullopt;
    return static_cast<int>(static_cast<std::uint16_t>(file) & 0xFF);
}

const char* displayName(PassportFile file)
{
    switch (file) {
    case PassportFile::com: return "file list";
    case PassportFile::dg1: return "machine-readable zone";
    case PassportFile::dg2: return "photograph";
    case PassportFile::dg7: return "signature image";
    case PassportFile::dg11: return "additional personal detail";
    case PassportFile::dg12: return "additional document detail";
    case PassportFile::dg14: return "security options";
    case PassportFile::dg15: return "active authentication key";
    case PassportFile::sod: return "document security object";
    }
    // Reached only by a value outside the listed cases. With no default label, the compiler can
    // still warn when a new enumerator is not handled.
    return "";
}

namespace {

const char* caseName(PassportFileReader::Failure::Case c)
{
    switch (c) {
    case PassportFileReader::Failure::Case::selectFailed: return "selectFailed";
    case PassportFileReader::Failure::Case::readFailed: return "readFailed";
    case PassportFileReader::Failure::Case::fileTooLarge: return "fileTooLarge";
    case PassportFileReader::Failure::Case::empty: return "empty";
    }
    return "";
}

// Where the head of a file says its content starts and how long it is.
struct Head {
    // Tag and length octets together, so the content starts at this offset.
    std::size_t headerLength = 0;
    std::size_t contentLength = 0;
};

// Position of the length byte after the tag; readFailed when the tag runs past
// the bytes read.
std::size_t lengthPosition(const Bytes& head)
{
    std::size_t i = 1;
    // Low five bits all set mean the tag number continues in further bytes. Each continuation byte
    // but the last has its top bit set, so the loop stops on the last one and the extra step moves
    // past it: for 5F 1F the result is 2. The head must not be empty, which read() ensures.
    if ((head[0] & 0x1F) == 0x1F) {
        while (i < head.size() && (head[i] & 0x80))
            ++i;
        ++i;
    }
    if (i >= head.size())
        throw PassportFileReader::Failure::readFailed();
    return i;
}

// Below 0x80 the byte is the length itself; 0x81 to 0x83 announce one to three big-endian octets.
// The indefinite form 0x80 and longer forms are refused. For 75 82 12 34 the header is 4 bytes and
// the content 0x1234, or 4660.
Head decodeHead(const Bytes& head)
{
    const std::size_t at = lengthPosition(head);
    const std::uint8_t l = head[at];
    if (l < 0x80)
        return {at + 1, l};
    if (l < 0x81 || l > 0x83)
        throw PassportFileReader::Failure::readFailed();
    const std::size_t count = l - 0x80u;
    if (at + 1 + count > head.size())
        throw PassportFileReader::Failure::readFailed();
    std::size_t c = 0;
    for (std::size_t i = 0; i < count; ++i)
        c = (c << 8) | head[at + 1 + i];
    return {at + 1 + count, c};
}

// How many length octets the head announces beyond the bytes it holds.
std::size_t missingLengthOctets(const Bytes& head)
{
    const std::size_t at = lengthPosition(head);
    const std::uint8_t l = head[at];
    if (l < 0x81 || l > 0x83)
        return 0;
    // For 75 83 01 00 the length byte is at 1, so the header ends at 5 and one octet is missing. A
    // two-byte tag followed by 82 also runs one past a 4-byte head.
    const std::size_t end = at + 1 + (l - 0x80u);
    return end > head.size() ? end - head.size() : 0;
}

} // namespace

PassportFileReader::Failure::Failure(Case kind, std::uint16_t statusWord, std::string text)
    : Error(std::move(text)), m_case(kind), m_statusWord(statusWord)
{
}

PassportFileReader::Failure PassportFileReader::Failure::selectFailed(std::uint16_t statusWord)
{
    // The status word appears in decimal: 0x6A82 gives "selectFailed(27266)".
    return Failure(Case::selectFailed, statusWord,
                   std::string(caseName(Case::selectFailed)) + "(" + std::to_string(statusWord) + ")");
}

PassportFileReader::Failure PassportFileReader::Failure::readFailed()
{
    return Failure(Case::readFailed, 0, caseName(Case::readFailed));
}

PassportFileReader::Failure PassportFileReader::Failure::fileTooLarge()
{
    return Failure(Case::fileTooLarge, 0, caseName(Case::fileTooLarge));
}

PassportFileReader::Failure PassportFileReader::Failure::empty() { return Failure(Case::empty, 0, caseName(Case::empty)); }

// The transport is kept as a plain pointer and not owned, so it must outlive the reader; the
// session is shared.
PassportFileReader::PassportFileReader(PassportTransport& transport, std::shared_ptr<SecureChannel> session)
    : m_transport(&transport), m_session(std::move(session))
{
}

void PassportFileReader::select(PassportFile file)
{
    const auto id = static_cast<std::uint16_t>(file);
    // Selects an elementary file by its two-byte identifier, high byte first, and asks for no file
    // information in return.
    Bytes command = m_session->protect(0x00, 0xA4, 0x02, 0x0C,
                                       Bytes{static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id)},
                                       std::nullopt);
    Bytes answer = m_transport->send(command);
    try {
        m_session->unprotect(answer);
    } catch (const SecureMessagingSession::Failure& failure) {
        // A refusal by the card becomes selectFailed with its status word; other channel failures
        // pass through unchanged.
        if (failure.kind() == SecureMessagingSession::Failure::Case::cardError)
            throw Failure::selectFailed(failure.statusWord());
        throw;
    }
}

Bytes PassportFileReader::readAt(std::size_t offset, int length)
{
    if (offset > kMaximumFileSize || length < 1 || length > 255)
        throw Failure::readFailed();
    // The plain read instruction carries the offset in its two parameter bytes, and a set top bit
    // in the first would mean a short file identifier, which leaves 15 bits for the offset.
    if (offset < 0x8000) {
        Bytes command = m_session->protect(0x00, 0xB0, static_cast<std::uint8_t>(offset >> 8),
                                           static_cast<std::uint8_t>(offset), std::nullopt, length);
        return m_session->unprotect(m_transport->send(command));
    }
    // Past 15 bits the offset travels in data object 54, shortest form.
    Bytes offsetBytes;
    // Puts the lowest byte in first and each higher one before it, so 0x8000 becomes 54 02 80 00
    // and no leading zero is sent.
    for (std::size_t rest = offset; rest != 0; rest >>= 8)
        offsetBytes.insert(offsetBytes.begin(), static_cast<std::uint8_t>(rest));
    Bytes data = {0x54, static_cast<std::uint8_t>(offsetBytes.size())};
    data.insert(data.end(), offsetBytes.begin(), offsetBytes.end());
    Bytes command = m_session->protect(0x00, 0xB1, 0x00, 0x00, data, length);
    Bytes plain = m_session->unprotect(m_transport->send(command));
    if (plain.empty())
        return plain;
    // The answer to the odd instruction wraps the file's bytes in DO'53'.
    try {
        auto [element, rest] = DER::read(plain);
        if (element.tag != "53")
            throw Failure::readFailed();
        return std::move(element.value);
    } catch (const DER::Failure&) {
        throw Failure::readFailed();
    }
}

Bytes PassportFileReader::read(PassportFile file)
{
    select(file);
    Bytes kept = readAt(0, 4);
    if (kept.size() < 2)
        throw Failure::empty();
    // Four bytes were asked for; a longer answer is refused, here and for the chunks below,
    // because later offsets are taken from the number of bytes kept.
    if (kept.size() > 4)
        throw Failure::readFailed();

    // A content of 65,536 bytes or more needs three length octets, which a
    // 4-byte head cannot hold: fetch the rest of the length first.
    if (std::size_t missing = missingLengthOctets(kept); missing > 0 && kept.size() == 4) {
        Bytes more = readAt(kept.size(), static_cast<int>(missing));
        if (more.size() != missing)
            throw Failure::readFailed();
        kept.insert(kept.end(), more.begin(), more.end());
    }
    const Head head = decodeHead(kept);
    const std::size_t total = head.headerLength + head.contentLength;
    // Checked before reserving memory, since three length octets can announce almost 16 MB.
    if (total > kMaximumFileSize)
        throw Failure::fileTooLarge();

    kept.reserve(total);
    while (kept.size() < total) {
        // The next offset follows from what actually arrived, so a chunk shorter than asked for is
        // simply continued.
        const std::size_t ask = std::min(total - kept.size(), kChunk);
        Bytes chunk = readAt(kept.size(), static_cast<int>(ask));
        if (chunk.empty())
            break;
        if (chunk.size() > ask)
            throw Failure::readFailed();
        kept.insert(kept.end(), chunk.begin(), chunk.end());
    }
    // Only the initial 4-byte read can overshoot, for a very small file: a head of 60 01 gives a
    // total of 3, so the fourth byte is dropped.
    if (kept.size() > total)
        kept.resize(total);
    return kept;
}

namespace {

// The position in the table plus one is the group number, so 0x61 gives 1 and 0x75 gives 2. Zero
// stands for an unknown tag, which the caller skips.
int dataGroupOfTag(std::uint8_t tag)
{
    static const std::uint8_t tags[16] = {0x61, 0x75, 0x63, 0x76, 0x65, 0x66, 0x67, 0x68,
                                          0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70};
    for (int i = 0; i < 16; ++i)
        if (tags[i] == tag)
            return i + 1;
    return 0;
}

} // namespace

FileList FileList::fromCOM(const Bytes& com)
{
    auto list = DER::find("60", com);
    if (!list)
        throw DER::Failure::notFound("60");
    FileList out;
    // These flags make the first element of each kind win; later duplicates are ignored, even when
    // the first was empty.
    bool lds = false, unicode = false, groups = false;
    for (const DER::Element& e : DER::elements(list->value)) {
        if (e.tag == "5F01" && !lds) {
            out.ldsVersion = wellFormedUTF8(textOf(e.value));
            lds = true;
        } else if (e.tag == "5F36" && !unicode) {
            out.unicodeVersion = wellFormedUTF8(textOf(e.value));
            unicode = true;
        } else if (e.tag == "5C" && !groups) {
            for (std::uint8_t b : e.value)
                if (int group = dataGroupOfTag(b))
                    out.dataGroups.push_back(group);
            groups = true;
        }
    }
    return out;
}

ChipMRZ ChipMRZ::fromDG1(const Bytes& dg1)
{
    auto outer = DER::find("61", dg1);
    std::optional<DER::Element> zone = outer ? DER::find("5F1F", outer->value) : std::nullopt;
    if (!zone)
        throw DER::Failure::notFound("5F1F");
    // Bytes outside ASCII are rejected before the zone is treated as text, so that one byte is one
    // character in the size check and the line split.
    for (std::uint8_t b : zone->value)
        if (b & 0x80)
            throw MRZ::Failure::invalidCharacter();
    std::string raw = textOf(zone->value);
    std::size_t width = 0;
    // The zone is stored without line breaks, so its total size decides the layout: 90 is three
    // lines of 30, 72 two of 36, 88 two of 44.
    switch (raw.size()) {
    case 90: width = 30; break;
    case 72: width = 36; break;
    case 88: width = 44; break;
    default: throw MRZ::Failure::unknownFormat();
    }
    std::string lines;
    for (std::size_t at = 0; at < raw.size(); at += width) {
        if (at > 0)
            lines += '\n';
        lines += raw.substr(at, width);
    }
    // Keeps the characters as stored beside the parsed result; the line breaks exist only for the
    // parser.
    return {raw, MRZ::fromText(lines)};
}

FaceImage FaceImage::fromDG2(const Bytes& dg2)
{
    auto group = DER::find("75", dg2);
    std::optional<DER::Element> portrait;
    if (group) {
        // The image may sit under either the primitive or the constructed form of the tag; the
        // primitive one is preferred.
        portrait = DER::find("5F2E", group->value);
        if (!portrait)
            portrait = DER::find("7F2E", group->value);
    }
    if (!portrait)
        throw DER::Failure::notFound("5F2E");
    const Bytes& b = portrait->value;
    // The image data can be preceded by other header bytes, so its start is found by searching for
    // a format's opening bytes. The result points into the portrait's value, or to its end when
    // nothing matches.
    auto startOf = [&b](std::initializer_list<std::uint8_t> signature) {
        return std::search(b.begin(), b.end(), signature.begin(), signature.end());
    };
    if (auto at = startOf({0xFF, 0xD8, 0xFF}); at != b.end())
        return {Bytes(at, b.end()), Format::jpeg};
    // JPEG 2000 comes either in its file format, which opens with a signature box, or as a bare
    // codestream, tried next.
    if (auto at = startOf({0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50}); at != b.end())
        return {Bytes(at, b.end()), Format::jpeg2000};
    if (auto at = startOf({0xFF, 0x4F, 0xFF, 0x51}); at != b.end())
        return {Bytes(at, b.end()), Format::jpeg2000};
    // With no known signature the whole value is returned, leading bytes included.
    return {b, Format::unknown};
}

const char* rawValue(FaceImage::Format format)
{
    switch (format) {
    case FaceImage::Format::jpeg: return "jpeg";
    case FaceImage::Format::jpeg2000: return "jpeg2000";
    case FaceImage::Format::unknown: return "unknown";
    }
    return "";
}

// Inverse of rawValue; the match is exact and case-sensitive.
std::optional<FaceImage::Format> faceImageFormatFromRaw(const std::string& text)
{
    for (auto f : {FaceImage::Format::jpeg, FaceImage::Format::jpeg2000, FaceImage::Format::unknown})
        if (text == rawValue(f))
            return f;
    return std::nullopt;
}

} // namespace velmora
