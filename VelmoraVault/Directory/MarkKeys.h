#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Error.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace velmora {

struct Roster;
struct RosterState;
struct SignedRoster;
struct SignedRosterWire;
struct SignedDeviceKey;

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

    // --- Which keys may sign for a mark, and which wrapping keys belong to it.
    // Pure; callable from any thread. Every chain is verified in full first,
    // against the locator; `deriveLocator` gives a DER key's locator, or "".
    using DeriveLocator = std::function<std::string(const Bytes& publicKeyDER)>;

    // The entry kinds whose keys may sign for a mark: "device" and "member".
    static const std::set<std::string>& signingKinds();

    // The keys of the head version's signing entries, in its order; with no
    // chain, the mark key alone when it derives the locator. Throws Failure.
    // The chain is verified exactly as received, as the chain read verifies
    // it: texts are never decoded leniently and re-encoded first. There is
    // deliberately no overload for typed versions: re-encoding one would
    // hide a padded key or a foreign signing domain it was read from.
    static std::vector<Bytes> authorised(std::string_view locator, const std::vector<SignedRosterWire>& chain,
                                         const std::optional<Bytes>& markKey, const DeriveLocator& deriveLocator);
    // The same for the directory's record of the mark: its "chain" member as
    // received (empty: no chain). Throws Failure unreadable with "no chain"
    // when the record has none, and "chain is not a list" when it is not an
    // array.
    static std::vector<Bytes> authorised(std::string_view locator, const nlohmann::json& record,
                                         const std::optional<Bytes>& markKey, const DeriveLocator& deriveLocator);

    // The wrapping keys of the device keys the head version vouches for (or,
    // with no chain, those the mark key signed), newest publication first.
    static std::vector<Bytes> wrapping(std::string_view locator, const std::vector<SignedRosterWire>& chain,
                                       const std::optional<Bytes>& markKey,
                                       const std::vector<SignedDeviceKey>& deviceKeys,
                                       const DeriveLocator& deriveLocator);
    static std::vector<Bytes> wrapping(std::string_view locator, const nlohmann::json& record,
                                       const std::optional<Bytes>& markKey,
                                       const std::vector<SignedDeviceKey>& deviceKeys,
                                       const DeriveLocator& deriveLocator);

    // The verified head version. Throws Failure.
    static Roster roster(std::string_view locator, const std::vector<SignedRosterWire>& chain,
                         const DeriveLocator& deriveLocator);

    // Kept device keys ordered by publication, newest first (ties keep
    // their order), reduced to their wrapping keys.
    static std::vector<Bytes> wrappingKeysNewestFirst(std::vector<SignedDeviceKey> keys);
    // --- end of signing and wrapping keys.

    // A mark's device list verified against its locator: the settled state of
    // the chain, or, with no chain, a state of version 0 holding only the
    // mark key, which must derive the locator. Throws Failure:
    // rosterDoesNotVerify with the chain verifier's sentence, noKey,
    // keyDoesNotDerive.
    static RosterState verifiedState(std::string_view locator, const std::vector<SignedRoster>& chain,
                                     const std::optional<Bytes>& markKey, const DeriveLocator& deriveLocator);
};

} // namespace velmora
