#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"
#include "VelmoraVault/Support/Error.h"
#include "VelmoraVault/TravelDocs/MRZ.h"
#include "VelmoraVault/TravelDocs/PassiveAuthentication.h"
#include "VelmoraVault/TravelDocs/PassportFile.h"
#include "VelmoraVault/TravelDocs/X509Certificate.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

class PassportTransport;
class SecureChannel;
struct PassportRead;

// One chip read from end to end: the chip is opened with PACE when it offers
// it and with basic access control otherwise, EF.SOD and the wanted data
// groups are read through the channel, and passive authentication runs over
// them. Keeps nothing between calls; every call opens a fresh channel. Its
// calls block on the transport, so callers run them off the main thread.
struct PassportSession {
    enum class Access { pace, basicAccessControl };

    class Failure : public Error {
    public:
        enum class Case { notOpened, noSecurityObject, noMachineReadableZone };

        static Failure notOpened(std::string pace, std::string basicAccessControl);
        static Failure noSecurityObject();
        static Failure noMachineReadableZone();

        Case kind() const noexcept { return m_case; }
        // Why each protocol failed (notOpened only).
        const std::string& pace() const noexcept { return m_pace; }
        const std::string& basicAccessControl() const noexcept { return m_basicAccessControl; }
        // The English sentence shown to the person unchanged.
        const std::string& message() const noexcept { return sentence(); }

        friend bool operator==(const Failure& a, const Failure& b)
        {
            return a.m_case == b.m_case && a.m_pace == b.m_pace && a.m_basicAccessControl == b.m_basicAccessControl;
        }

    private:
        Failure(Case kind, std::string pace, std::string basicAccessControl, std::string sentence);
        Case m_case;
        std::string m_pace;
        std::string m_basicAccessControl;
    };

    // The open channel and the protocol that opened it; the channel is the
    // caller's. Throws Failure (notOpened) only.
    static std::pair<std::shared_ptr<SecureChannel>, Access> open(PassportTransport& transport, const MRZ& mrz);

    // Opens the chip with the zone, reads EF.SOD and each listed data group
    // that the security object lists (in the list's order), and runs passive
    // authentication with the anchors at the date. Failures of the file
    // reader, the transport, the security object, DG1 and passive
    // authentication pass unchanged.
    static PassportRead read(PassportTransport& transport, const MRZ& mrz, const std::vector<PassportFile>& files,
                             const std::vector<X509Certificate>& anchors, Date at);
};

const char* rawValue(PassportSession::Access access);
std::optional<PassportSession::Access> passportAccessFromRaw(const std::string& text);

// The outcome of one chip read.
struct PassportRead {
    // Every data group read, by its number; never EF.COM or EF.SOD.
    std::map<int, Bytes> files;
    Bytes securityObjectFile;
    // The zone of the chip's DG1, not the one that opened it.
    MRZ mrz;
    std::optional<FaceImage> portrait;
    PassiveAuthentication::Report report;
    PassportSession::Access access = PassportSession::Access::pace;
};

} // namespace velmora
