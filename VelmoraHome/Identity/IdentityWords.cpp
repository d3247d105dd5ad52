#include "VelmoraHome/Identity/IdentityWords.h"

#include "VelmoraHome/Identity/MarkAnswers.h"
#include "VelmoraVault/Directory/FailureWords.h"
#include "VelmoraVault/Forms/DomainTags.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Platform/Keychain.h"
#include "VelmoraVault/Support/Unicode.h"

#include <array>
#include <charconv>

namespace velmora::IdentityWords {

std::string directoryName(const Url& base)
{
    if (base.host && !base.host->empty()) return *base.host;
    return std::string(serviceDomain);
}

std::string failureText(const std::exception& error)
{
    if (const auto* key = dynamic_cast<const IdentityKey::Failure*>(&error)) {
        using Case = IdentityKey::Failure::Case;
        switch (key->kind()) {
        case Case::keychain:
            if (key->status() == Keychain::userCanceled) return "Confirmation was declined.";
            return std::string(FailureWords::keysTrouble);
        case Case::underlying:
            return key->description();
        case Case::enclaveUnavailable:
            return "No secure hardware for a mark.";
        case Case::alreadyExists:
            return "An identity already exists.";
        case Case::notFound:
            return "No identity on this device.";
        case Case::denied:
            return "Confirmation was declined.";
        }
    }
    // An answer without the shape asked for reads as on every screen.
    if (dynamic_cast<const AnswerUnreadable*>(&error)) {
        // Appended: GCC 12 misreads `std::string(...) + " "` as writing past
        // the string (a false -Warray-bounds).
        std::string text(FailureWords::unreadableAnswer);
        text += ' ';
        text += FailureWords::tryLater;
        return text;
    }
    return FailureWords::sentence(error);
}

std::optional<std::string> nameProblem(std::string_view trimmed)
{
    if (utf16Length(trimmed) > 64) return "A name can be at most 64 characters.";
    // Each of these scalars always begins a character of its own (a carriage
    // return takes a following line feed with it), so testing every scalar
    // is the same as testing each character's first one; a tab is always a
    // character alone.
    for (const char32_t scalar : scalars(trimmed)) {
        const bool lineBreak = (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028
                               || scalar == 0x2029;
        if (lineBreak || scalar == U'\t') return "A name is one line.";
    }
    return std::nullopt;
}

std::string appProofText(Date now)
{
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), now.secondsSince1970);
    std::string seconds(buffer.data(), error == std::errc() ? end : buffer.data());
    if (seconds.find_first_of(".eEn") == std::string::npos) seconds += ".0";
    // Appended, not `std::string(...) + " "`: GCC 12 misreads that as
    // writing past the string (a false -Warray-bounds).
    std::string text(Canonical::appProofTag);
    text += ' ';
    text += seconds;
    return text;
}

} // namespace velmora::IdentityWords
