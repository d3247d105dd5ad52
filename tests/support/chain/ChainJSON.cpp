/*
 * Gives tests the JSON form of a builder's chain, and extends a chain with a device whose key was
 * made elsewhere.
 */
#include "tests/support/chain/ChainJSON.h"

#include "VelmoraVault/Directory/MarkEndpoints.h"
#include "VelmoraVault/Support/Base64.h"

namespace velmora::test {

// Reads the stored versions and not wire(), so a cosignature asked for in rotate() does not
// appear.
nlohmann::json chainJSON(const ChainBuilder& builder)
{
    nlohmann::json chain = nlohmann::json::array();
    for (const auto& version : builder.chain())
        chain.push_back({{"roster", jsonObject(version.roster)},
                         {"signature", base64URLString(version.signature)},
                         {"signed_by", base64URLString(version.signedBy)}});
    return chain;
}

// The builder gets only the public key, so keyOf() throws for the returned id; no admission is
// recorded either.
Uuid addDeviceKey(ChainBuilder& builder, const Bytes& publicKeyDER, std::string label)
{
    Roster next = builder.head();
    next.version += 1;
    next.previousHash = builder.head().hash();
    next.signedAt = builder.head().signedAt.adding(60);
    const Uuid id = Uuid::random();
    next.entries.emplace_back(id, RosterEntry::Kind::device, publicKeyDER, std::move(label), next.signedAt);
    builder.append(next, builder.firstDevice());
    return id;
}

} // namespace velmora::test
