/*
 * Runs the terminal's side of one PACE exchange as a state machine: the caller passes chip answers
 * in and sends the returned commands out. begin names protocol and password to the chip; advance
 * then picks a handler by state, which checks the answer, derives the next value and stores what
 * the following step needs. The path leads from the decrypted nonce to a mapped generator, a
 * second key agreement on it, the session keys and the comparison of tokens. Secrets live in the
 * state between steps and are wiped once the step that uses them returns.
 */
#include "mrtd-core/PaceRun.h"

#include "mrtd-core/Apdu.h"
#include "mrtd-core/CurveOperations.h"
#include "mrtd-core/Kdf.h"
#include "mrtd-core/KeyPair.h"
#include "mrtd-core/ModpOperations.h"
#include "mrtd-core/Tlv.h"

#include <utility>

namespace mrtd {

namespace {

// Tags of the objects inside the 0x7C wrapper of GENERAL AUTHENTICATE, except 0x7F49, which wraps
// the MAC input of a token.
constexpr std::uint16_t TAG_ENCRYPTED_NONCE = 0x80;
constexpr std::uint16_t TAG_TERMINAL_MAPPING = 0x81;
constexpr std::uint16_t TAG_CHIP_MAPPING = 0x82;
constexpr std::uint16_t TAG_TERMINAL_EPHEMERAL = 0x83;
constexpr std::uint16_t TAG_CHIP_EPHEMERAL = 0x84;
constexpr std::uint16_t TAG_CHIP_TOKEN = 0x86;
constexpr std::uint16_t TAG_CHIP_AUTHENTICATION_DATA = 0x8A;
constexpr std::uint16_t TAG_PUBLIC_KEY = 0x7F49;

} // namespace

PaceRun::PaceRun(PaceProtocol protocol, DomainGroup group, Bytes password_key, std::uint8_t password_reference,
                 EntropySource& entropy, std::optional<std::uint8_t> parameter_id)
    : m_protocol(protocol), m_group(std::move(group)), m_password_key(std::move(password_key)),
      m_password_reference(password_reference), m_entropy(&entropy), m_parameter_id(parameter_id)
{
}

PaceRun::PaceRun(PaceRun&&) noexcept = default;
PaceRun& PaceRun::operator=(PaceRun&&) noexcept = default;

PaceRun::~PaceRun()
{
    wipe(m_password_key);
    // Any secrets of an unfinished step go with the state.
    if (auto* s = std::get_if<MappingSent>(&m_state)) {
        wipe(s->nonce);
        wipe(s->mapping_private);
    } else if (auto* k = std::get_if<KeySent>(&m_state)) {
        wipe(k->ephemeral_private);
    } else if (auto* t = std::get_if<TokenSent>(&m_state)) {
        wipe(t->k_enc);
        wipe(t->k_mac);
    }
}

MrtdResult<PaceRun> PaceRun::start(const PaceProtocol& protocol, DomainGroup group, const PacePassword& password,
                                   EntropySource& entropy, std::optional<std::uint8_t> parameter_id)
{
    const bool modp = std::holds_alternative<Modp>(group);
    // Both sides of the comparison test for classic Diffie-Hellman, so a start is refused when
    // just one holds, for example Ecdh with a Modp group. The handlers rely on this match: they
    // choose the arithmetic by the group but the encoding by elliptic().
    if ((protocol.key_agreement == KeyAgreement::Dh) != modp) {
        return MrtdError::unrecognised_protocol();
    }
    if (protocol.mapping == Mapping::Integrated) {
        return MrtdError::unsupported_mapping("integrated");
    }
    auto key = password_key(password, protocol.cipher);
    if (!key) {
        return key.error();
    }
    return MrtdResult<PaceRun>(PaceRun(protocol, std::move(group), std::move(key).value(), password.reference(),
                                       entropy, parameter_id));
}

bool PaceRun::finished() const { return std::holds_alternative<Finished>(m_state); }

MrtdResult<Bytes> PaceRun::begin()
{
    if (!std::holds_alternative<NotBegun>(m_state)) {
        return MrtdError::out_of_order("begin called twice");
    }
    // In MSE:Set AT these tag numbers mean something else than in the constants above: 0x80 holds
    // the protocol identifier, 0x83 the password reference and 0x84 the parameter set.
    Bytes data = write_tlv(0x80, protocol_oid(m_protocol));
    append(data, write_tlv(0x83, ByteView(&m_password_reference, 1)));
    if (m_parameter_id) {
        const std::uint8_t id = *m_parameter_id;
        append(data, write_tlv(0x84, ByteView(&id, 1)));
    }
    auto command = command_apdu(0x00, 0x22, 0xC1, 0xA4, data, false, 0);
    // The state moves only if the command could be built; after a failure the run is still
    // NotBegun and begin may be called again.
    if (command) {
        m_state = SetAtSent{};
    }
    return command;
}

MrtdResult<PaceStep> PaceRun::advance(ByteView response)
{
    // Failed is put in place before the answer is looked at, and a handler replaces it only on its
    // success path, so an early return ends the run without further code. The old state lives on
    // in the local variable, where the handlers read its secrets. A call before begin ends the run
    // in the same way.
    State state = std::exchange(m_state, Failed{});
    return std::visit(
        [&](auto& s) -> MrtdResult<PaceStep> {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, NotBegun>) {
                return MrtdError::out_of_order("advance called before begin");
            } else if constexpr (std::is_same_v<S, Finished>) {
                return MrtdError::out_of_order("the protocol already finished");
            } else if constexpr (std::is_same_v<S, Failed>) {
                return MrtdError::out_of_order("a previous step failed");
            } else if constexpr (std::is_same_v<S, SetAtSent>) {
                return on_set_at(response);
            } else if constexpr (std::is_same_v<S, NonceRequested>) {
                return on_nonce(response);
            } else if constexpr (std::is_same_v<S, MappingSent>) {
                // The result is held until the secrets are wiped, so they are erased whether the
                // handler succeeded or failed.
                auto r = on_mapping(s, response);
                wipe(s.nonce);
                wipe(s.mapping_private);
                return r;
            } else if constexpr (std::is_same_v<S, KeySent>) {
                auto r = on_key(s, response);
                wipe(s.ephemeral_private);
                return r;
            } else {
                // on_token copies the session keys into the outcome, so wiping the state's own
                // copies does not touch the keys handed to the caller.
                auto r = on_token(s, response);
                wipe(s.k_enc);
                wipe(s.k_mac);
                return r;
            }
        },
        state);
}

MrtdResult<PaceStep> PaceRun::on_set_at(ByteView response)
{
    const auto split = split_response(response);
    if (!split) {
        return split.error();
    }
    if (split.value().status_word != SW_SUCCESS) {
        return MrtdError::card_status(split.value().status_word);
    }
    m_state = NonceRequested{};
    // A chained GENERAL AUTHENTICATE (class 0x10) with two data bytes, an empty 0x7C object, and
    // Le 0x00; it asks the chip for the encrypted nonce.
    return MrtdResult<PaceStep>(std::in_place, Bytes{0x10, 0x86, 0x00, 0x00, 0x02, 0x7C, 0x00, 0x00});
}

MrtdResult<PaceStep> PaceRun::on_nonce(ByteView response)
{
    auto z = authentication_data(response, TAG_ENCRYPTED_NONCE);
    if (!z) {
        return z.error();
    }
    const std::size_t block = block_size(m_protocol.cipher);
    // CBC needs whole blocks: under AES 16 bytes pass and 20 are refused. Empty input has its own
    // test because 0 % block is 0 and would pass.
    if (z.value().empty() || z.value().size() % block != 0) {
        return MrtdError::bad_length("encrypted nonce is not a whole number of cipher blocks");
    }
    // The key comes from the password and the IV is one block of zeros. A wrong password is not
    // noticed here; it yields a different nonce, and the two sides then fail to agree later.
    auto s = cbc_decrypt(m_protocol.cipher, m_password_key, Bytes(block, 0), z.value());
    if (!s) {
        return s.error();
    }
    // No generator is passed, whereas on_mapping passes the mapped one. Until the nonce is moved
    // into the state, each failing path below has to wipe it.
    auto pair = generate_key_pair(m_group, *m_entropy, std::nullopt);
    if (!pair) {
        wipe(s.value());
        return pair.error();
    }
    auto command = general_authenticate(elliptic(), TAG_TERMINAL_MAPPING, pair.value().public_key);
    if (!command) {
        wipe(s.value());
        wipe(pair.value().private_key);
        return command.error();
    }
    m_state = MappingSent{std::move(s).value(), std::move(pair.value().private_key)};
    return MrtdResult<PaceStep>(std::in_place, std::move(command).value());
}

MrtdResult<PaceStep> PaceRun::on_mapping(MappingSent& state, ByteView response)
{
    auto chip = authentication_data(response, TAG_CHIP_MAPPING);
    if (!chip) {
        return chip.error();
    }
    MrtdResult<Bytes> mapped = Bytes{};
    if (const auto* modp = std::get_if<Modp>(&m_group)) {
        auto h = dh_shared_secret(*modp, state.mapping_private, chip.value());
        if (!h) {
            return h.error();
        }
        mapped = dh_map_generator(*modp, state.nonce, h.value());
        // Wiped before mapped is checked, so a failed mapping does not leave the shared value
        // behind.
        wipe(h.value());
    } else {
        const Curve curve = std::get<Curve>(m_group);
        auto h = ec_shared_point(curve, state.mapping_private, chip.value());
        if (!h) {
            return h.error();
        }
        mapped = ec_map_generator(curve, state.nonce, h.value());
        wipe(h.value());
    }
    if (!mapped) {
        return mapped.error();
    }
    // The second key pair is built on the mapped generator. That depends on the nonce, so both
    // sides work on the same generator only if they used the same password.
    auto pair = generate_key_pair(m_group, *m_entropy, ByteView(mapped.value()));
    if (!pair) {
        return pair.error();
    }
    auto command = general_authenticate(elliptic(), TAG_TERMINAL_EPHEMERAL, pair.value().public_key);
    if (!command) {
        wipe(pair.value().private_key);
        return command.error();
    }
    // The public key is kept because on_key needs it twice: to detect an echo and to compute the
    // token expected from the chip.
    m_state = KeySent{std::move(pair.value().private_key), std::move(pair.value().public_key)};
    return MrtdResult<PaceStep>(std::in_place, std::move(command).value());
}

// A token is the MAC over a 0x7F49 object holding the protocol identifier and a public key. With a
// 65-byte point the body is 12 + 67 = 79 bytes, so the MAC input begins 7F 49 4F. Both sides must
// encode the key identically, hence the removal of leading zeros from a Diffie-Hellman value.
MrtdResult<Bytes> PaceRun::token(ByteView mac_key, ByteView public_key) const
{
    const ProtocolOid oid = protocol_oid(m_protocol);
    Bytes body = write_tlv(0x06, oid);
    if (elliptic()) {
        append(body, write_tlv(0x86, public_key));
    } else {
        append(body, write_tlv(0x84, without_leading_zeros(public_key)));
    }
    return mac(m_protocol.cipher, mac_key, write_tlv(TAG_PUBLIC_KEY, body));
}

MrtdResult<PaceStep> PaceRun::on_key(KeySent& state, ByteView response)
{
    auto chip = authentication_data(response, TAG_CHIP_EPHEMERAL);
    if (!chip) {
        return chip.error();
    }
    // A Diffie-Hellman value travels without its leading zeros, so the echo
    // is found by value, not by encoding.
    const bool echoed = elliptic() ? std::ranges::equal(chip.value(), state.ephemeral_public)
                                   : std::ranges::equal(without_leading_zeros(chip.value()),
                                                        without_leading_zeros(state.ephemeral_public));
    // With equal keys both tokens would be the same, and the terminal's own token sent back would
    // pass the comparison in on_token.
    if (echoed) {
        return MrtdError::echoed_public_key();
    }
    Bytes secret;
    if (const auto* modp = std::get_if<Modp>(&m_group)) {
        auto k = dh_shared_secret(*modp, state.ephemeral_private, chip.value());
        if (!k) {
            return k.error();
        }
        secret = std::move(k).value();
    } else {
        const Curve curve = std::get<Curve>(m_group);
        auto point = ec_shared_point(curve, state.ephemeral_private, chip.value());
        if (!point) {
            return point.error();
        }
        const std::size_t size = curve_size(curve);
        // The expected form is 0x04, X, Y: 65 bytes for 32-byte coordinates, of which bytes 1 to
        // 32, the X coordinate, become the secret. Checking the length first keeps the index and
        // the copy inside the buffer.
        if (point.value().size() != 1 + 2 * size || point.value()[0] != 0x04) {
            wipe(point.value());
            return MrtdError::bad_public_key("not an uncompressed point");
        }
        secret.assign(point.value().begin() + 1, point.value().begin() + 1 + static_cast<std::ptrdiff_t>(size));
        wipe(point.value());
    }
    SessionKeys keys = session_keys(secret, m_protocol.cipher);
    wipe(secret);
    // Each token covers the other side's key: the one sent covers the chip's, the one expected
    // back covers the terminal's. Both use the new MAC key, so a match shows that the chip derived
    // the same keys.
    auto t_pcd = token(keys.mac, chip.value());
    auto t_picc = token(keys.mac, state.ephemeral_public);
    if (!t_pcd || !t_picc) {
        wipe(keys.enc);
        wipe(keys.mac);
        return !t_pcd ? t_pcd.error() : t_picc.error();
    }
    Bytes command = general_authenticate_last(std::span<const std::uint8_t, MAC_BYTES>(t_pcd.value().data(), MAC_BYTES));
    m_state = TokenSent{std::move(keys.enc), std::move(keys.mac), std::move(chip).value(), std::move(t_picc).value()};
    return MrtdResult<PaceStep>(std::in_place, std::move(command));
}

MrtdResult<PaceStep> PaceRun::on_token(TokenSent& state, ByteView response)
{
    // The whole list is read because this answer can carry two objects, the token and the
    // encrypted authentication data.
    const auto inner = authentication_objects(response);
    if (!inner) {
        return inner.error();
    }
    const auto chip_token = find_tlv(inner.value(), TAG_CHIP_TOKEN);
    if (!chip_token) {
        return MrtdError::missing_data_object(TAG_CHIP_TOKEN);
    }
    // The comparison takes constant time so that its duration does not tell how many bytes
    // matched. The session keys leave the run only after it succeeds.
    if (!constant_time_equal(chip_token->value, state.chip_token)) {
        return MrtdError::token_mismatch();
    }
    PaceOutcome outcome{
        .k_enc = state.k_enc,
        .k_mac = state.k_mac,
        .suite = m_protocol.cipher,
        .chip_public_key = std::move(state.chip_public),
        .chip_authentication_data = std::nullopt,
    };
    // The object is optional, and its bytes are copied because the view borrows the received
    // answer.
    if (const auto data = find_tlv(inner.value(), TAG_CHIP_AUTHENTICATION_DATA)) {
        outcome.chip_authentication_data = Bytes(data->value.begin(), data->value.end());
    }
    m_state = Finished{};
    return MrtdResult<PaceStep>(std::in_place, std::move(outcome));
}

} // namespace mrtd
