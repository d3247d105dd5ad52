/*
 * Turns plain commands into enciphered and MACed ones and turns the chip's protected answers back
 * into plain data. protect and unprotect share one SmSession, whose counter enters each MAC and,
 * under AES, the IV. protect advances the counter at once and unprotect after the answer has
 * parsed, so they must alternate, one answer to one command, to stay in step with the chip.
 * Sending enciphers first and MACs the result; receiving checks the MAC before deciphering.
 */
#include "mrtd-core/SecureMessaging.h"

#include "mrtd-core/Apdu.h"
#include "mrtd-core/Tlv.h"

#include <utility>

namespace mrtd {

namespace {

constexpr std::uint16_t TAG_ODD_CRYPTOGRAM = 0x85;
constexpr std::uint16_t TAG_CRYPTOGRAM = 0x87;
constexpr std::uint16_t TAG_MAC = 0x8E;
constexpr std::uint16_t TAG_LE = 0x97;
constexpr std::uint16_t TAG_STATUS = 0x99;
constexpr std::uint8_t PADDING_INDICATOR = 0x01;

// The suite's MAC over the counter and what follows it. AES-CMAC gets the
// input padded to whole blocks, as secure messaging requires; the retail MAC
// pads by itself.
MrtdResult<Bytes> sm_mac(CipherSuite suite, ByteView key, const Bytes& input)
{
    if (suite == CipherSuite::TripleDes) {
        return mac(suite, key, input);
    }
    Bytes padded = pad(input, AES_BLOCK_BYTES);
    return mac(suite, key, padded);
}

} // namespace

SmSession::SmSession(CipherSuite suite, Bytes enc, Bytes mac, Bytes ssc)
    : m_suite(suite), m_enc(std::move(enc)), m_mac(std::move(mac)), m_ssc(std::move(ssc))
{
}

SmSession::SmSession(SmSession&& other) noexcept
    : m_suite(other.m_suite), m_enc(std::move(other.m_enc)), m_mac(std::move(other.m_mac)),
      m_ssc(std::move(other.m_ssc))
{
    // The source is emptied explicitly, so it keeps neither keys nor a counter that could be used
    // a second time.
    other.m_enc.clear();
    other.m_mac.clear();
    other.m_ssc.clear();
}

SmSession& SmSession::operator=(SmSession&& other) noexcept
{
    // Without this test a self-move would wipe the very keys it should keep. In a real move the
    // old keys are wiped first, because the assignments below would replace them without erasing
    // their bytes.
    if (this != &other) {
        forget_keys();
        m_suite = other.m_suite;
        m_enc = std::move(other.m_enc);
        m_mac = std::move(other.m_mac);
        m_ssc = std::move(other.m_ssc);
        other.m_enc.clear();
        other.m_mac.clear();
        other.m_ssc.clear();
    }
    return *this;
}

SmSession::~SmSession() { forget_keys(); }

void SmSession::forget_keys()
{
    wipe(m_enc);
    wipe(m_mac);
}

// Adds one to the counter as a big-endian number of its full width. A byte that wraps to zero
// carries into the one before it: 00 FF at the end becomes 01 00. If all bytes are FF the counter
// wraps to zero.
void SmSession::increment()
{
    for (std::size_t i = m_ssc.size(); i > 0; --i) {
        if (++m_ssc[i - 1] != 0) {
            break;
        }
    }
}

MrtdResult<SmSession> sm_session_new(CipherSuite suite, Bytes enc_key, Bytes mac_key, Bytes ssc)
{
    // Both checks lead to one exit, so the two key buffers are wiped whichever check fails. The
    // keys are tested first; if the counter is wrong too, the message names the session key.
    const char* problem = nullptr;
    if (enc_key.size() != key_length(suite) || mac_key.size() != enc_key.size()) {
        problem = "session key";
    } else if (ssc.size() != block_size(suite)) {
        problem = "send sequence counter";
    }
    if (problem != nullptr) {
        wipe(enc_key);
        wipe(mac_key);
        return MrtdError::bad_length(problem);
    }
    return MrtdResult<SmSession>(SmSession(suite, std::move(enc_key), std::move(mac_key), std::move(ssc)));
}

MrtdResult<SmSession> sm_session_from_keys(CipherSuite suite, Bytes enc_key, Bytes mac_key)
{
    return sm_session_new(suite, std::move(enc_key), std::move(mac_key), Bytes(block_size(suite), 0));
}

// The AES result depends on the counter's current value, so callers must increment before asking
// for it.
MrtdResult<Bytes> response_iv(const SmSession& session)
{
    if (session.m_suite == CipherSuite::TripleDes) {
        return Bytes(DES_BLOCK_BYTES, 0);
    }
    return encrypt_zero_iv(session.m_suite, session.m_enc, session.m_ssc);
}

MrtdResult<Bytes> protect(SmSession& session, std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                          ByteView data, std::optional<std::uint8_t> le)
{
    session.increment();
    const CipherSuite suite = session.m_suite;
    const std::size_t block = block_size(suite);
    // Data that cannot fit is refused before any of it is enciphered, so a
    // caller's huge buffer costs nothing.
    if (data.size() > MAX_COMMAND_DATA_BYTES) {
        return MrtdError::bad_length("command data field over 255 bytes");
    }

    Bytes cryptogram_object;
    if (!data.empty()) {
        // Commands use the same IV rule as answers: zero under triple DES,
        // the enciphered counter under AES.
        auto iv = response_iv(session);
        if (!iv) {
            return iv.error();
        }
        Bytes padded = pad(data, block);
        auto enciphered = cbc_encrypt(suite, session.m_enc, iv.value(), padded);
        // The padded copy holds the plain data, so it is wiped before the result of the encryption
        // is examined.
        wipe(padded);
        if (!enciphered) {
            return enciphered.error();
        }
        // The lowest bit of the instruction decides the form: 0xB0 gives 0x87 with the indicator,
        // 0xB1 gives 0x85 without it.
        if ((ins & 0x01) != 0) {
            cryptogram_object = write_tlv(TAG_ODD_CRYPTOGRAM, enciphered.value());
        } else {
            Bytes value{PADDING_INDICATOR};
            append(value, enciphered.value());
            cryptogram_object = write_tlv(TAG_CRYPTOGRAM, value);
        }
    }
    Bytes le_object;
    // An absent Le leaves the object empty, while a present Le of 0x00 still produces 97 01 00.
    if (le) {
        const std::uint8_t byte = *le;
        le_object = write_tlv(TAG_LE, ByteView(&byte, 1));
    }

    // The bits 0x0C announce secure messaging with an authenticated header, turning class 0x00
    // into 0x0C. The same masked byte is MACed and sent, as the chip computes its MAC over what it
    // receives.
    const std::uint8_t masked = static_cast<std::uint8_t>(cla | 0x0C);
    Bytes input = session.m_ssc;
    Bytes header{masked, ins, p1, p2, 0x80};
    // The header is filled to one block on its own, before the data objects: after the four header
    // bytes and 0x80 come three zeros under triple DES and eleven under AES.
    header.resize(block, 0);
    append(input, header);
    append(input, cryptogram_object);
    append(input, le_object);
    auto tag = sm_mac(suite, session.m_mac, input);
    if (!tag) {
        return tag.error();
    }

    // The objects go out in the order in which they were MACed, with the MAC last. A command with
    // Le but no data has a body of 3 + 10 = 13 bytes.
    Bytes body = std::move(cryptogram_object);
    append(body, le_object);
    append(body, write_tlv(TAG_MAC, tag.value()));
    return command_apdu(masked, ins, p1, p2, body, true, 0x00);
}

MrtdResult<Bytes> unprotect(SmSession& session, ByteView response)
{
    const auto split = split_response(response);
    if (!split) {
        return split.error();
    }
    if (split.value().status_word != SW_SUCCESS) {
        return MrtdError::card_status(split.value().status_word);
    }
    const auto objects = read_tlv_list(split.value().data);
    if (!objects) {
        return MrtdError::malformed_response();
    }
    const auto mac_object = find_tlv(objects.value(), TAG_MAC);
    if (!mac_object) {
        return MrtdError::malformed_response();
    }
    // The first cryptogram, whichever of the two forms the chip chose.
    std::optional<Tlv> cryptogram;
    for (const Tlv& t : objects.value()) {
        if (t.tag == TAG_CRYPTOGRAM || t.tag == TAG_ODD_CRYPTOGRAM) {
            cryptogram = t;
            break;
        }
    }
    const auto status = find_tlv(objects.value(), TAG_STATUS);

    // The answer has parsed by now, so the counter moves to the value the chip used for it. The
    // MAC input is then the counter, the cryptogram and the status object, in that order and as
    // received.
    session.increment();
    Bytes input = session.m_ssc;
    if (cryptogram) {
        append(input, cryptogram->whole);
    }
    if (status) {
        append(input, status->whole);
    }
    const auto expected = sm_mac(session.m_suite, session.m_mac, input);
    if (!expected) {
        return expected.error();
    }
    // The length is compared first, so a shortened MAC is refused outright. Nothing is deciphered
    // until this test has passed.
    if (mac_object->value.size() != MAC_BYTES || !constant_time_equal(mac_object->value, expected.value())) {
        return MrtdError::bad_mac();
    }
    // This status word is covered by the MAC, unlike the outer one. Bytes 90 00 combine to 0x9000;
    // another value is reported as the card's error.
    if (status && status->value.size() == 2) {
        const std::uint16_t sw = static_cast<std::uint16_t>(status->value[0] << 8 | status->value[1]);
        if (sw != SW_SUCCESS) {
            return MrtdError::card_status(sw);
        }
    }
    if (!cryptogram) {
        return Bytes{};
    }
    // Only the 0x87 form starts with an indicator byte, which must be removed because it is not
    // part of the ciphertext.
    ByteView enciphered = cryptogram->value;
    if (cryptogram->tag == TAG_CRYPTOGRAM) {
        if (enciphered.empty() || enciphered[0] != PADDING_INDICATOR) {
            return MrtdError::malformed_response();
        }
        enciphered = enciphered.subspan(1);
    }
    if (enciphered.empty()) {
        return Bytes{};
    }
    // The counter has already moved for this answer, so under AES this IV differs from that of the
    // command.
    const auto iv = response_iv(session);
    if (!iv) {
        return iv.error();
    }
    auto plain = cbc_decrypt(session.m_suite, session.m_enc, iv.value(), enciphered);
    if (!plain) {
        return plain.error();
    }
    auto data = unpad(plain.value());
    wipe(plain.value());
    return data;
}

} // namespace mrtd
