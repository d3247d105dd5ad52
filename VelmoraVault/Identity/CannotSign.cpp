/*
 * Sorts a signing failure into a case and gives the sentence shown for it. Exceptions are told
 * apart by their dynamic type, and those that carry a status or an error domain and code are
 * sorted further by these. Whatever is not recognised ends as other. The sentence depends on the
 * case and the platform alone, and a cancel has none.
 */
#include "VelmoraVault/Identity/CannotSign.h"

#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Platform/Keychain.h"
#include "VelmoraVault/Roster/SigningSession.h"

namespace velmora {

namespace {

// Shared by fromDomain and by key failures of kind keychain, so a status gives the same case
// whichever way it arrives.
CannotSign::Case fromStatus(std::int64_t status)
{
    if (status == Keychain::itemNotFound) {
        return CannotSign::Case::secretGone;
    }
    if (status == Keychain::userCanceled) {
        return CannotSign::Case::cancelled;
    }
    return CannotSign::Case::other;
}

} // namespace

CannotSign CannotSign::fromDomain(std::string_view domain, std::int64_t code)
{
    if (domain == authenticationDomain) {
        switch (code) {
        case -10: return CannotSign(Case::sessionEnded); // invalid context
        case -9:                                         // application cancel
        case -4:                                         // system cancel
        case -2: return CannotSign(Case::cancelled);     // user cancel
        case -8: return CannotSign(Case::lockedOut);     // biometry lockout
        case -7:                                         // biometry not enrolled
        case -6:                                         // biometry not available
        case -5: return CannotSign(Case::notSetUp);      // passcode not set
        default: return CannotSign(Case::other);
        }
    }
    if (domain == Keychain::statusDomain) {
        return CannotSign(fromStatus(code));
    }
    return CannotSign(Case::other);
}

// The pointer form of dynamic_cast gives null on a mismatch, so an exception of another type keeps
// the initial other.
CannotSign::CannotSign(const std::exception& error) : m_case(Case::other)
{
    if (const auto* session = dynamic_cast<const SigningSession::Failure*>(&error)) {
        const auto kind = session->kind();
        m_case = kind == SigningSession::Failure::Case::expired || kind == SigningSession::Failure::Case::invalidated
                     ? Case::sessionEnded
                     : Case::other;
    } else if (const auto* key = dynamic_cast<const IdentityKey::Failure*>(&error)) {
        switch (key->kind()) {
        case IdentityKey::Failure::Case::keychain: m_case = fromStatus(key->status()); break;
        case IdentityKey::Failure::Case::notFound: m_case = Case::secretGone; break;
        // IdentityKey::sign throws denied when the store reports that the person cancelled.
        case IdentityKey::Failure::Case::denied: m_case = Case::cancelled; break;
        default: m_case = Case::other; break;
        }
    } else if (const auto* signing = dynamic_cast<const IdentityKey::SigningError*>(&error)) {
        // SigningError still holds the domain and code of the failed call, so it goes through the
        // same table as fromDomain.
        m_case = fromDomain(signing->domain(), signing->code()).kind();
    }
}

CannotSign CannotSign::from(const std::exception_ptr& error)
{
    // std::rethrow_exception must not be given a null pointer, so an empty one is answered first.
    if (!error) {
        return CannotSign(Case::other);
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return CannotSign(e);
    } catch (...) {
        return CannotSign(Case::other);
    }
}

std::optional<std::string> CannotSign::words(DevicePlatform platform) const
{
    const std::string device(publicLabel(platform));
    // Platforms other than the Mac all get the Face ID wording.
    const std::string sensor = platform == DevicePlatform::mac ? "Touch ID" : "Face ID";
    switch (m_case) {
    case Case::cancelled: return std::nullopt;
    case Case::lockedOut: return sensor + " is locked on this " + device + ". Unlock it with its passcode, then try again.";
    case Case::notSetUp: return "This " + device + " has no " + sensor + " or passcode set up, so it cannot sign.";
    case Case::secretGone:
        return "This " + device + " can no longer sign for your mark. Remove it from another device and add it again.";
    case Case::sessionEnded: return "That took too long, so nothing was signed. Try again.";
    case Case::other: return "This " + device + " could not sign. Nothing was changed.";
    }
    // Each enumerator returns above, so only a value outside the enumeration gets here.
    return std::nullopt;
}

} // namespace velmora
