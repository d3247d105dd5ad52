/*
 * Runs a live identity and a directory client against a fake directory, and moves a mark's roster
 * on through them. A change reads the head, has RosterEditor build the next version, signs it and
 * publishes it, so it builds on what the directory then serves. make() has to come first, because
 * head() reads by the locator it stores, and add() and removeEntry() start from head(). One clock
 * is shared by the fakes, the pacer, the client and the identity.
 */
#include "MarkWorld.h"

#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Roster/RosterEditor.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/TimeText.h"
#include "tests/support/directory/FakeKeysAndRotations.h"
#include "tests/support/directory/FakeMarks.h"

namespace velmora::test {

// Members are built in the order the class declares them: fake and clock exist before the pacer
// and client that use them, and held before identity is bound to it.
MarkWorld::MarkWorld(Date start, HTTPSession& session)
    : clock(start),
      pacer(std::make_shared<DirectoryClient::Pacer>(1.0, 5, clock)),
      client(*Url::parse(fake.baseText()), session, pacer, clock),
      held(std::make_shared<LivePortableIdentity>(client, clock, "UTC")),
      identity(*held)
{
    testing::FakeMarks::install(fake, clock);
    testing::installKeysAndRotations(fake);
    allowPrompts();
}

MarkWorld::~MarkWorld() = default;

void MarkWorld::allowPrompts() { world.gate->script(std::vector<PresenceAnswer>(200, PresenceAnswer::allow)); }

IdentityRecord MarkWorld::make()
{
    identity.makeMark();
    IdentityRecord record = *IdentityRecord::load();
    m_locator = record.locator;
    return record;
}

std::string MarkWorld::locator() const { return m_locator; }

Roster MarkWorld::head() const { return client.chainRead(locator()).state.head; }

SignedRoster MarkWorld::sign(const Roster& version, const Other* signer) const
{
    // Either way the public key of the key that signed goes with the signature.
    if (signer) return SignedRoster{version, signer->key.signDER(version.canonicalBytes()), signer->key.publicKeyDER()};
    const IdentityKey key = IdentityKey::load();
    return SignedRoster{version, key.sign(version.canonicalBytes(), "Sign for a test"), key.publicKeyDER()};
}

PublishResult MarkWorld::publish(const Roster& version, const std::vector<SignedAdmission>& admissions,
                                 const Other* signer) const
{
    return client.publish(sign(version, signer), admissions);
}

MarkWorld::Other MarkWorld::add(const RosterEntry::Kind& kind, const std::string& label, JoinPath path,
                               const std::optional<Bytes>& publicKey)
{
    Other other{Uuid::random(), TestKey::generate(), label};
    const Roster current = head();
    // One time serves the entry, the new version and the admission. It is worked out from the
    // current head as well as the clock.
    const Date at = RosterEditor::signingTime(current, clock.now());
    // When publicKey is given, the entry carries that key while the returned Other keeps its own
    // generated one.
    const RosterEntry entry(other.id, kind, publicKey.value_or(other.key.publicKeyDER()), label, at);
    const Roster next = RosterEditor::adding(entry, at, current);
    AdmissionFields fields;
    fields.locator = next.locator;
    fields.version = next.version;
    fields.entryID = other.id.lowerText();
    // Read from the entry, so the admission names the roster's key even when publicKey replaced
    // the generated one.
    fields.entryPublicKey = base64URLString(entry.publicKey);
    fields.kind = kind.rawValue();
    fields.path = std::string(rawValue(path));
    fields.signedAt = timeString(at);
    const IdentityKey key = IdentityKey::load();
    const SignedAdmission admission =
        SignedAdmission::make(fields, [&](const Bytes& bytes) { return key.sign(bytes, "Sign for a test"); });
    const PublishResult result = publish(next, {admission});
    if (!result.asApplied() && !result.asHeld()) throw Error("the fake did not take the added entry");
    return other;
}

void MarkWorld::removeEntry(const Uuid& id, const Other* signer)
{
    const Roster current = head();
    const std::optional<Roster> next =
        RosterEditor::removing({id}, RosterEditor::signingTime(current, clock.now()), current);
    // Unlike add(), this takes nothing but an applied answer.
    if (!next || !publish(*next, {}, signer).asApplied()) throw Error("the fake did not apply the removal");
}

MarkWorld::Other MarkWorld::droppedByAnotherMac()
{
    const Uuid mine = IdentityRecord::load()->entryID;
    Other studio = add(RosterEntry::Kind::device, "Studio");
    // 96 * 3600 is 345,600 seconds, passed on the fixture's clock alone.
    clock.advance(96 * 3600);
    removeEntry(mine, &studio);
    return studio;
}

nlohmann::json wireJSON(const SignedRoster& version)
{
    return {{"roster", jsonObject(version.roster)},
            {"signature", base64URLString(version.wireSignature().value())},
            {"signed_by", base64URLString(version.signedBy)}};
}

std::vector<RefusedPublish> refusedPublishes()
{
    using Reply = testing::FakeDirectory::Reply;
    return {
        {"conflict", Reply::json(409, {{"error", "taken"}, {"code", "version-conflict"}}),
         "Your list changed while you were looking. Nothing was changed; try again."},
        {"refusal", Reply::json(422, {{"error", "wait"}, {"code", "hold-pending"}}),
         "Another change to your devices is already waiting. Cancel it, or let it happen, first."},
    };
}

std::string refusedCode(const PublishResult& result)
{
    const auto* refused = result.asRefused();
    // A refusal without a code gives an empty string, which stays distinct from "(not refused)".
    return refused ? refused->refusal.code.value_or("") : "(not refused)";
}

std::string refusalOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const PortableUnavailable& failure) {
        return PortableUnavailable::sentence(failure);
    }
    return "(nothing thrown)";
}

} // namespace velmora::test
