#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"
#include "VelmoraVault/Support/Error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The directory's answer about one mark (the GET of the mark and both POSTs
// of registration and naming). Keys not listed are ignored; a missing
// "locator" or a listed key of another JSON type fails the whole answer.
struct MarkResponse {
    struct Mark {
        std::string locator;
        // Unpadded base64url of the DER key the entry was registered with.
        std::optional<std::string> publicKey;
        std::optional<std::string> createdAt;
        std::optional<std::string> label;
        friend bool operator==(const Mark&, const Mark&) = default;
    };
    Mark mark;

    // Throws AnswerUnreadable.
    static MarkResponse decode(const Bytes& body);

    friend bool operator==(const MarkResponse&, const MarkResponse&) = default;
};

// The head of a mark's device list: how many versions the chain holds (their
// contents are not read) and the current version, 0 when there is none.
struct ListHead {
    std::size_t chainCount = 0;
    std::int64_t version = 0;

    // Throws AnswerUnreadable.
    static ListHead decode(const Bytes& body);
};

// A directory answer that does not have the shape its reader needs.
class AnswerUnreadable : public Error {
public:
    AnswerUnreadable() : Error("The directory's answer could not be read.") {}
};

// An internet date-time with fractional seconds (such as
// 2026-12-10T13:45:00.250Z); a text without the fraction gives none.
std::optional<Date> registrationDate(std::string_view text);

} // namespace velmora
