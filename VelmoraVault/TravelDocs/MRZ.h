#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Error.h"

#include <array>
#include <string>
#include <string_view>

namespace velmora {

// The printed machine-readable zone of a travel document: TD1 (3 × 30), TD2
// (2 × 36) or TD3 (2 × 44) text parsed with its check digits, or three typed
// fields. Gives the access text and the key seed of basic access control.
struct MRZ {
    // Without fillers; a long number continues from the optional data.
    std::string documentNumber;
    // YYMMDD exactly as in the zone.
    std::string dateOfBirth;
    std::string dateOfExpiry;
    std::string documentCode;
    std::string issuingState;
    std::string surname;
    std::string givenNames;
    std::string nationality;
    // ISO/IEC 5218: "1" male, "2" female, "0" anything else.
    std::string sex;
    // TD3 only; empty for TD1 and TD2.
    std::string optionalData;

    friend bool operator==(const MRZ&, const MRZ&) = default;

    // Carries no sentence; its text is the case name, with the field for
    // checkDigitFailed: checkDigitFailed(field: "composite").
    class Failure : public Error {
    public:
        enum class Case { checkDigitFailed, wrongLineLength, unknownFormat, invalidCharacter };

        static Failure checkDigitFailed(std::string field);
        static Failure wrongLineLength();
        static Failure unknownFormat();
        static Failure invalidCharacter();

        Case kind() const noexcept { return m_case; }
        // "document number", "date of birth", "date of expiry" or "composite".
        const std::string& field() const noexcept { return m_field; }

        friend bool operator==(const Failure& a, const Failure& b)
        {
            return a.m_case == b.m_case && a.m_field == b.m_field;
        }

    private:
        Failure(Case kind, std::string field, std::string text);
        Case m_case;
        std::string m_field;
    };

    // Parses zone text, its lines separated by any line break. Throws Failure.
    static MRZ fromText(std::string_view text);

    // A zone made of three typed fields, taken as given; the others are empty.
    static MRZ fromFields(std::string documentNumber, std::string dateOfBirth, std::string dateOfExpiry);

    // The 7-3-1 check digit of any text (lower-case ASCII counts as upper).
    static int checkDigit(std::string_view text);

    // Document number (filled with '<' to nine characters), date of birth and
    // date of expiry, each followed by its freshly computed check digit and
    // upper-cased: the pieces of the access text, as PACE takes them.
    std::array<std::string, 3> accessPieces() const;

    // The three access pieces in one text.
    std::string mrzInformation() const;

    // The first 16 bytes of the SHA-1 of the access text.
    Bytes keySeed() const;
};

} // namespace velmora
