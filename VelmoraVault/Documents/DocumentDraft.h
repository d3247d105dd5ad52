#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// What a person signs: the canonical text of a PDF with its hashes, a title,
// the page count and the first and last lines. Building one either succeeds
// or throws a Problem and leaves nothing behind.
struct DocumentDraft {
    // Lower-case hex SHA-256 of the PDF file's bytes.
    std::string docSHA256;
    // The canonical text (DocumentText).
    std::string text;
    // Lower-case hex SHA-256 of the UTF-8 of `text`.
    std::string textSHA256;
    // At most 120 Unicode scalars.
    std::string title;
    // The number of page texts the draft was built from, empty pages included.
    std::int64_t pages = 0;
    // The first and last lines of `text`, clipped to 120 Unicode scalars.
    std::string firstLine;
    std::string lastLine;

    class Problem : public Error {
    public:
        enum class Case { unreadable, noText, alreadySigned };
        explicit Problem(Case kind);
        Case kind() const noexcept { return m_case; }
        friend bool operator==(const Problem& a, const Problem& b) { return a.m_case == b.m_case; }

    private:
        Case m_case;
    };

    // From the PDF's bytes and its page texts in page order. Throws Problem
    // noText when the text has no line and alreadySigned when it carries a
    // signature block; the block test runs before anything is hashed.
    static DocumentDraft make(const Bytes& pdf, const std::vector<std::string>& pages,
                              const std::optional<std::string>& title);

    // Reads the page texts and Title from the PDF itself. Throws Problem
    // unreadable when it cannot be opened or has no pages, then as `make`.
    static DocumentDraft fromPDF(const Bytes& pdf);

    // The document code: the first sixteen characters of docSHA256.
    std::string code() const;

    friend bool operator==(const DocumentDraft&, const DocumentDraft&) = default;
};

namespace DocumentSigning {
// Lower-case hex SHA-256 of the bytes, for the document screens.
std::string sha256Hex(const Bytes& bytes);
} // namespace DocumentSigning

} // namespace velmora

template <>
struct std::hash<velmora::DocumentDraft> {
    std::size_t operator()(const velmora::DocumentDraft& d) const noexcept;
};
