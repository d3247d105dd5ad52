#pragma once

#include "mrtd-core/Bytes.h"
#include "mrtd-core/Cipher.h"
#include "mrtd-core/MrtdError.h"

#include <cstdint>
#include <optional>

namespace mrtd {

// The state of one secure-messaging channel: the agreed suite, the two
// session keys and the send sequence counter (8 bytes under triple DES, 16
// under AES), which is the only thing that changes. Used by one caller at a
// time; its keys are wiped when it goes.
class SmSession {
public:
    SmSession(const SmSession&) = delete;
    SmSession& operator=(const SmSession&) = delete;
    SmSession(SmSession&& other) noexcept;
    SmSession& operator=(SmSession&& other) noexcept;
    ~SmSession();

    CipherSuite suite() const { return m_suite; }
    const Bytes& send_sequence_counter() const { return m_ssc; }

private:
    friend MrtdResult<SmSession> sm_session_new(CipherSuite, Bytes, Bytes, Bytes);
    friend MrtdResult<Bytes> protect(SmSession&, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, ByteView,
                                     std::optional<std::uint8_t>);
    friend MrtdResult<Bytes> unprotect(SmSession&, ByteView);
    friend MrtdResult<Bytes> response_iv(const SmSession&);

    SmSession(CipherSuite suite, Bytes enc, Bytes mac, Bytes ssc);
    void increment();
    void forget_keys();

    CipherSuite m_suite = CipherSuite::Aes128;
    Bytes m_enc;
    Bytes m_mac;
    Bytes m_ssc;
};

// Keys of the suite's length and a counter of its block size, else BadLength
// ("session key" or "send sequence counter"); the key material given is wiped
// either way.
MrtdResult<SmSession> sm_session_new(CipherSuite suite, Bytes enc_key, Bytes mac_key, Bytes ssc);
// A session whose counter starts at zero, as after PACE.
MrtdResult<SmSession> sm_session_from_keys(CipherSuite suite, Bytes enc_key, Bytes mac_key);

// The protected form of a plain command. The counter moves first, and stays
// moved if the command then turns out too long. Data of an even instruction
// travel enciphered in 0x87 behind the padding-content indicator; data of an
// odd instruction are BER-TLV already and travel in 0x85 without it. `le` is
// the plain command's Le byte (0x00 standing for 256); the protected command
// always ends in Le 0x00.
MrtdResult<Bytes> protect(SmSession& session, std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                          ByteView data, std::optional<std::uint8_t> le);

// The chip's plain answer data after the outer status word, the MAC and the
// protected status word have been checked. Answers carry their data in 0x87
// (indicator 0x01 first) or, to odd instructions, in 0x85; either is MACed
// exactly as received. Failures before the MAC check leave the counter where
// it was; later ones have moved it.
MrtdResult<Bytes> unprotect(SmSession& session, ByteView response);

// The IV for deciphering: zero under triple DES, the enciphered counter
// under AES.
MrtdResult<Bytes> response_iv(const SmSession& session);

} // namespace mrtd
