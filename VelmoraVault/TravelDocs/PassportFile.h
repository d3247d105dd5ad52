#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Error.h"
#include "VelmoraVault/TravelDocs/MRZ.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

class PassportTransport;
class SecureChannel;

// The chip files this system knows, by their file identifiers.
enum class PassportFile : std::uint16_t {
    com = 0x011E,
    dg1 = 0x0101,
    dg2 = 0x0102,
    dg7 = 0x0107,
    dg11 = 0x010B,
    dg12 = 0x010C,
    dg14 = 0x010E,
    dg15 = 0x010F,
    sod = 0x011D,
};

// Every file, in the order of the enumeration.
const std::vector<PassportFile>& allPassportFiles();
// The file of exactly one of the nine identifiers.
std::optional<PassportFile> passportFileFromRaw(std::uint16_t identifier);
// The data-group number; none for com and sod.
std::optional<int> dataGroup(PassportFile file);
const char* displayName(PassportFile file);

// Reads chip files whole through an established secure channel: every command
// is protected, sent and its answer unprotected before the next one. Holds no
// state of its own; serves one reading task at a time.
class PassportFileReader {
public:
    // Carries no sentence; its text is the case name with its value.
    class Failure : public Error {
    public:
        enum class Case { selectFailed, readFailed, fileTooLarge, empty };

        static Failure selectFailed(std::uint16_t statusWord);
        static Failure readFailed();
        static Failure fileTooLarge();
        static Failure empty();

        Case kind() const noexcept { return m_case; }
        std::uint16_t statusWord() const noexcept { return m_statusWord; }

        friend bool operator==(const Failure& a, const Failure& b)
        {
            return a.m_case == b.m_case && a.m_statusWord == b.m_statusWord;
        }

    private:
        Failure(Case kind, std::uint16_t statusWord, std::string text);
        Case m_case;
        std::uint16_t m_statusWord;
    };

    // The largest file, and the largest offset, a read accepts.
    static constexpr std::size_t kMaximumFileSize = 0x100000;
    // Bytes asked for per READ BINARY after the head.
    static constexpr std::size_t kChunk = 160;

    PassportFileReader(PassportTransport& transport, std::shared_ptr<SecureChannel> session);

    // SELECT of the file under the current application. A chip status other
    // than success is selectFailed; every other failure passes unchanged.
    void select(PassportFile file);

    // One READ BINARY: instruction B0 below offset 32,768, B1 with an offset
    // data object from there on. Offsets above 1 MiB and lengths outside 1 to
    // 255 fail with readFailed before anything is sent.
    Bytes readAt(std::size_t offset, int length);

    // Selects the file and reads it from its first tag octet to its last
    // content octet.
    Bytes read(PassportFile file);

private:
    PassportTransport* m_transport;
    std::shared_ptr<SecureChannel> m_session;
};

// EF.COM decoded.
struct FileList {
    std::string ldsVersion;
    std::string unicodeVersion;
    std::vector<int> dataGroups;

    friend bool operator==(const FileList&, const FileList&) = default;

    // Throws DER::Failure.
    static FileList fromCOM(const Bytes& com);
};

// EF.DG1 decoded: the zone as stored and as parsed.
struct ChipMRZ {
    std::string raw;
    MRZ mrz;

    friend bool operator==(const ChipMRZ&, const ChipMRZ&) = default;

    // Throws DER::Failure or MRZ::Failure.
    static ChipMRZ fromDG1(const Bytes& dg1);
};

// EF.DG2 decoded: the portrait from its format signature on.
struct FaceImage {
    enum class Format { jpeg, jpeg2000, unknown };

    Bytes data;
    Format format = Format::unknown;

    friend bool operator==(const FaceImage&, const FaceImage&) = default;

    // Throws DER::Failure.
    static FaceImage fromDG2(const Bytes& dg2);
};

const char* rawValue(FaceImage::Format format);
std::optional<FaceImage::Format> faceImageFormatFromRaw(const std::string& text);

} // namespace velmora
