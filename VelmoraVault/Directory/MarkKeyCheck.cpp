/*
 * Decides which keys may sign for a mark and which wrapping keys belong to it, from its roster
 * chain or, when that chain is empty, from the mark key alone. The JSON overloads turn the
 * record's chain into wire versions and hand them to the typed overloads, so both entry points
 * apply the same checks. Before authorised or wrapping returns a key, either the chain has
 * verified for the locator or the mark key has derived it. Whatever breaks that link surfaces as a
 * MarkKeys::Failure.
 */
#include "VelmoraVault/Directory/DeviceKey.h"
#include "VelmoraVault/Directory/KeyDirectory.h"
#include "VelmoraVault/Directory/MarkKeys.h"
#include "VelmoraVault/Roster/RosterChain.h"
#include "VelmoraVault/Roster/RosterWire.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace velmora {

namespace {

RosterState verified(std::string_view locator, const std::vector<SignedRosterWire>& chain,
                     const MarkKeys::DeriveLocator& deriveLocator)
{
    // Only RosterChain::Failure is translated; any other exception passes through unchanged.
    try {
        return RosterChain::verify(chain, locator, deriveLocator);
    } catch (const RosterChain::Failure& failure) {
        throw MarkKeys::Failure::rosterDoesNotVerify(failure.sentence());
    }
}

// The "chain" member as received, each version read without decoding any
// text; none for a record without a chain.
std::vector<SignedRosterWire> receivedChain(const nlohmann::json& record)
{
    if (!record.is_object()) throw MarkKeys::Failure::unreadable("not an object");
    const auto chain = record.find("chain");
    // Only a list that is empty says the mark has none; a record without one
    // did not come from a read that worked.
    if (chain == record.end()) throw MarkKeys::Failure::unreadable("no chain");
    if (!chain->is_array()) throw MarkKeys::Failure::unreadable("chain is not a list");
    // All items are checked before one is read, so a non-object at the end is reported ahead of an
    // unreadable version at the start.
    for (const auto& item : *chain)
        if (!item.is_object()) throw MarkKeys::Failure::unreadable("chain is not a list");
    std::vector<SignedRosterWire> out;
    std::size_t position = 0;
    for (const auto& item : *chain) {
        // Counted before the read, so positions start at 1: a failure in the second item says
        // "roster 2".
        ++position;
        auto read = SignedRosterWire::read(item);
        if (!read) throw MarkKeys::Failure::unreadable("roster " + std::to_string(position));
        out.push_back(std::move(*read));
    }
    return out;
}

// Returns a reference into the caller's optional, so it is good only while that optional lives and
// keeps its value.
const Bytes& derivingMarkKey(std::string_view locator, const std::optional<Bytes>& markKey,
                             const MarkKeys::DeriveLocator& deriveLocator)
{
    if (!markKey) throw MarkKeys::Failure::noKey();
    if (deriveLocator(*markKey) != locator) throw MarkKeys::Failure::keyDoesNotDerive();
    return *markKey;
}

} // namespace

const std::set<std::string>& MarkKeys::signingKinds()
{
    static const std::set<std::string> kinds = {"device", "member"};
    return kinds;
}

std::vector<Bytes> MarkKeys::authorised(std::string_view locator, const std::vector<SignedRosterWire>& chain,
                                        const std::optional<Bytes>& markKey, const DeriveLocator& deriveLocator)
{
    // The mark key counts only while there is no chain. Once there is one, markKey is not looked
    // at, even if it is absent or derives another locator.
    if (chain.empty()) return {derivingMarkKey(locator, markKey, deriveLocator)};
    const auto state = verified(locator, chain, deriveLocator);
    std::vector<Bytes> keys;
    // Entries of other kinds are skipped, so a verified roster can still give an empty list.
    for (const auto& entry : state.head.entries)
        if (signingKinds().count(entry.kind.rawValue())) keys.push_back(entry.publicKey);
    return keys;
}

std::vector<Bytes> MarkKeys::authorised(std::string_view locator, const nlohmann::json& record,
                                        const std::optional<Bytes>& markKey, const DeriveLocator& deriveLocator)
{
    return authorised(locator, receivedChain(record), markKey, deriveLocator);
}

std::vector<Bytes> MarkKeys::wrapping(std::string_view locator, const std::vector<SignedRosterWire>& chain,
                                      const std::optional<Bytes>& markKey,
                                      const std::vector<SignedDeviceKey>& deviceKeys, const DeriveLocator& deriveLocator)
{
    std::vector<SignedDeviceKey> kept;
    if (!chain.empty()) {
        const auto state = verified(locator, chain, deriveLocator);
        // Device keys the verified state does not vouch for are dropped without an error. The
        // directory is a local copy, which the loop below uses up.
        auto [directory, failures] = KeyDirectory::verifying(deviceKeys, state);
        (void)failures;
        // The directory keeps one key per entry; keep the records in the order
        // they came so that equal times keep their order.
        for (const auto& record : deviceKeys) {
            const auto held = directory.keys.find(record.key.id);
            if (held != directory.keys.end() && held->second == record.key) {
                kept.push_back(record);
                // Erasing the match lets each directory key be claimed once: of two identical
                // records the first is kept and the second finds nothing.
                directory.keys.erase(held);
            }
        }
    } else {
        const Bytes& key = derivingMarkKey(locator, markKey, deriveLocator);
        // Without a roster, a device key must both name the mark key as its signer and carry a
        // signature that verifies; naming it alone proves nothing.
        for (const auto& record : deviceKeys)
            if (record.key.signingKey == key && record.verify()) kept.push_back(record);
    }
    return wrappingKeysNewestFirst(std::move(kept));
}

std::vector<Bytes> MarkKeys::wrapping(std::string_view locator, const nlohmann::json& record,
                                      const std::optional<Bytes>& markKey,
                                      const std::vector<SignedDeviceKey>& deviceKeys, const DeriveLocator& deriveLocator)
{
    return wrapping(locator, receivedChain(record), markKey, deviceKeys, deriveLocator);
}

Roster MarkKeys::roster(std::string_view locator, const std::vector<SignedRosterWire>& chain,
                        const DeriveLocator& deriveLocator)
{
    // There is no fallback to a mark key here: an empty chain goes to the verifier like any other.
    return verified(locator, chain, deriveLocator).head;
}

std::vector<Bytes> MarkKeys::wrappingKeysNewestFirst(std::vector<SignedDeviceKey> keys)
{
    // The sort has to be stable for ties to keep their order: records A, B, C published at 5, 9, 5
    // come out as B, A, C.
    std::stable_sort(keys.begin(), keys.end(), [](const SignedDeviceKey& a, const SignedDeviceKey& b) {
        return a.key.publishedAt > b.key.publishedAt;
    });
    std::vector<Bytes> out;
    for (const auto& k : keys) out.push_back(k.key.wrappingKey);
    return out;
}

} // namespace velmora
