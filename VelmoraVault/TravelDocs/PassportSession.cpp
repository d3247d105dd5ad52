/*
 * Runs a chip read in a fixed order: open a channel, read, parse, verify. open() tries PACE first
 * and keeps the reason it failed, so that if basic access control fails too, one error can explain
 * both. read() gives the channel to a PassportFileReader and fetches EF.SOD before anything else,
 * because its hash list decides which data groups are read. The zone, the portrait and the final
 * report all come from the bytes collected in the result.
 */
#include "VelmoraVault/TravelDocs/PassportSession.h"

#include "VelmoraVault/TravelDocs/BAC.h"
#include "VelmoraVault/TravelDocs/PACE.h"
#include "VelmoraVault/TravelDocs/PassportTransport.h"
#include "VelmoraVault/TravelDocs/SecureChannel.h"
#include "VelmoraVault/TravelDocs/SecureMessagingSession.h"

namespace velmora {

namespace {

// Command data of the SELECT that open() sends through a new PACE channel.
const Bytes kApplication = {0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};

const char* const kNoCardAccess = "This chip publishes no EF.CardAccess, so it does not offer PACE.";

// Why PACE did not open the chip.
std::string paceText(const std::exception& failure)
{
    // The pointer form of dynamic_cast gives null for other exception types, such as a transport's
    // own failure, which then fall through to what().
    if (const auto* pace = dynamic_cast<const PACE::Failure*>(&failure)) {
        return pace->message();
    }
    return failure.what();
}

// The texts start in lower case because notOpened places them after "Basic access control: ".
// Kinds without a text of their own, and exceptions of other types, give what().
std::string basicAccessControlText(const std::exception& failure)
{
    if (const auto* bac = dynamic_cast<const BAC::Failure*>(&failure)) {
        switch (bac->kind()) {
        case BAC::Failure::Case::mutualAuthenticationFailed:
            return "the chip rejected the key from the printed page — either it was read wrong, or this document "
                   "does not do basic access control.";
        case BAC::Failure::Case::replay:
            return "the chip did not return our own nonce, so the exchange is not fresh.";
        case BAC::Failure::Case::bacNotSupported:
            return "the chip refused the ePassport application.";
        default:
            break;
        }
    }
    return failure.what();
}

} // namespace

PassportSession::Failure::Failure(Case kind, std::string pace, std::string basicAccessControl, std::string sentence)
    : Error(std::move(sentence)), m_case(kind), m_pace(std::move(pace)),
      m_basicAccessControl(std::move(basicAccessControl))
{
}

PassportSession::Failure PassportSession::Failure::notOpened(std::string pace, std::string basicAccessControl)
{
    // Must be built before the next statement, which moves both reasons into the failure and
    // leaves the parameters unspecified.
    std::string sentence = "This document did not open. PACE: " + pace + " Basic access control: " + basicAccessControl;
    return Failure(Case::notOpened, std::move(pace), std::move(basicAccessControl), std::move(sentence));
}

PassportSession::Failure PassportSession::Failure::noSecurityObject()
{
    return Failure(Case::noSecurityObject, {}, {},
                   "This chip carries no document security object, so nothing on it can be checked against the "
                   "issuing country.");
}

PassportSession::Failure PassportSession::Failure::noMachineReadableZone()
{
    return Failure(Case::noMachineReadableZone, {}, {}, "The chip opened but holds no machine-readable zone.");
}

const char* rawValue(PassportSession::Access access)
{
    return access == PassportSession::Access::pace ? "PACE" : "basic access control";
}

// Compares with rawValue's own output, so the two directions cannot drift apart. The match is
// exact: "PACE" is found and "pace" is not. A new access kind has to be added to this list to be
// recognised.
std::optional<PassportSession::Access> passportAccessFromRaw(const std::string& text)
{
    for (PassportSession::Access access : {PassportSession::Access::pace, PassportSession::Access::basicAccessControl}) {
        if (text == rawValue(access)) {
            return access;
        }
    }
    return std::nullopt;
}

std::pair<std::shared_ptr<SecureChannel>, PassportSession::Access> PassportSession::open(PassportTransport& transport,
                                                                                        const MRZ& mrz)
{
    // Outlives the first attempt, so the reason PACE failed is still there if the second attempt
    // fails as well.
    std::string pace;
    try {
        const std::optional<Bytes> cardAccess = PACE::readCardAccess(transport);
        if (!cardAccess) {
            // No exception is thrown when EF.CardAccess is absent; the reason is recorded in the
            // same wording a PACE failure would give, and control goes on to basic access control.
            pace = PACE::Failure::notAvailable(kNoCardAccess).message();
        } else {
            std::shared_ptr<SecureChannel> channel = PACE::establish(transport, *cardAccess, mrz);
            // The application is selected through the new channel; only the
            // success of the answer counts. A failure here drops the channel
            // before basic access control starts.
            channel->unprotect(transport.send(channel->protect(0x00, 0xA4, 0x04, 0x0C, kApplication, std::nullopt)));
            return {std::move(channel), Access::pace};
        }
    } catch (const std::exception& failure) {
        // Catches whatever the attempt throws, transport failures included, so each of them leads
        // to a try with basic access control before the caller hears of it.
        pace = paceText(failure);
    }
    try {
        return {BAC::perform(transport, mrz), Access::basicAccessControl};
    } catch (const std::exception& failure) {
        // Both reasons travel in one failure, whatever type the original exceptions had.
        throw Failure::notOpened(std::move(pace), basicAccessControlText(failure));
    }
}

PassportRead PassportSession::read(PassportTransport& transport, const MRZ& mrz,
                                   const std::vector<PassportFile>& files, const std::vector<X509Certificate>& anchors,
                                   Date at)
{
    auto [channel, access] = open(transport, mrz);
    // The reader takes over the channel here, and every later command goes through it one at a
    // time, which keeps the send sequence counter in step with the chip.
    PassportFileReader reader(transport, std::move(channel));

    PassportRead result;
    result.access = access;
    // Without this file there is no list to choose groups by, so a failure here ends the read
    // before any data group is requested.
    result.securityObjectFile = reader.read(PassportFile::sod);
    const PassiveAuthentication::SecurityObject object =
        PassiveAuthentication::SecurityObject::parse(result.securityObjectFile);

    for (PassportFile file : files) {
        const std::optional<int> number = dataGroup(file);
        // EF.COM and EF.SOD have no number; groups the security object does
        // not list are never read.
        if (!number || !object.hashes.contains(*number)) {
            continue;
        }
        // Keyed by group number, so a file listed twice is read twice but kept once.
        result.files[*number] = reader.read(file);
    }

    const auto dg1 = result.files.find(1);
    // DG1 is missing when the caller did not ask for it or the security object does not list it,
    // so callers have to include dg1 in files.
    if (dg1 == result.files.end()) {
        throw Failure::noMachineReadableZone();
    }
    result.mrz = ChipMRZ::fromDG1(dg1->second).mrz;

    // Only the decoded picture is optional: the DG2 bytes stay in result.files and still go into
    // the verification below.
    if (const auto dg2 = result.files.find(2); dg2 != result.files.end()) {
        try {
            result.portrait = FaceImage::fromDG2(dg2->second);
        } catch (const std::exception&) {
            // A portrait that does not parse is left out; the read stands.
        }
    }

    // Comes last because it needs all the groups, and it is given the same bytes the caller
    // receives, so the report speaks about exactly what is returned.
    result.report = PassiveAuthentication::verify(object, result.files, anchors, at);
    return result;
}

} // namespace velmora
