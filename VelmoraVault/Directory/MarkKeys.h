#pragma once

#include "VelmoraVault/Support/Error.h"

#include <string>
#include <string_view>

namespace velmora {

// What every reader of a mark's directory record shares.
struct MarkKeys {
    // Exactly sixteen characters, each "0" to "9" or "a" to "f".
    static bool isLocator(std::string_view text);

    class Failure : public Error {
    public:
        enum class Kind { unreadable, rosterDoesNotVerify, keyDoesNotDerive, noKey };
        static Failure unreadable(std::string text);
        static Failure rosterDoesNotVerify(std::string description);
        static Failure keyDoesNotDerive();
        static Failure noKey();

        Kind kind() const noexcept { return m_kind; }
        const std::string& text() const noexcept { return m_text; }
        friend bool operator==(const Failure& a, const Failure& b) { return a.m_kind == b.m_kind && a.m_text == b.m_text; }

    private:
        Failure(Kind kind, std::string text, std::string sentence);
        Kind m_kind;
        std::string m_text;
    };
};

} // namespace velmora
