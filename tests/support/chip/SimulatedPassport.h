// A simulated travel-document chip for tests: it holds its files, opens with
// basic access control or PACE (generic mapping on the four curves and the
// 1024-bit MODP group) and answers SELECT and READ BINARY (B0 and B1) under
// triple-DES or AES secure messaging. Its cryptography is its own, written directly
// against OpenSSL, so that it checks the library rather than mirrors it.
#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/TravelDocs/PassportTransport.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::chip {

class SimulatedPassport : public PassportTransport {
public:
    // The chip of a document whose access text (number, birth date and expiry,
    // each with its check digit) is `mrzInformation`.
    explicit SimulatedPassport(std::string mrzInformation);

    // Files by identifier (EF.COM 011E, DG1 0101, DG2 0102, EF.SOD 011D, ...).
    void setFile(std::uint16_t identifier, Bytes contents);

    // The chip's next GET CHALLENGE answer instead of random bytes.
    void setChallenge(Bytes rndIC) { m_fixedChallenge = std::move(rndIC); }

    // Adds a PACEInfo to EF.CardAccess (file 011C, readable without a
    // session): the mapping byte of the protocol identifier (1 DH generic,
    // 2 ECDH generic, 6 ECDH chip authentication), its cipher byte (1 3DES to
    // 4 AES-256) and the standardized parameter id (0, 12, 13, 15 or 16).
    void offerPace(std::uint8_t mapping, std::uint8_t cipher, std::uint8_t parameterId);

    // Scripting: what the chip gets wrong on purpose.
    // MSE:Set AT is answered with this status word alone.
    std::optional<std::uint16_t> refuseSetAt;
    // The chip's ephemeral key in PACE is the terminal's own, sent back.
    bool echoTerminalKey = false;
    // The chip's PACE token has one bit flipped.
    bool sendWrongToken = false;
    // The next protected answer keeps its data but carries this status in
    // DO'99' (a warning such as 62 82, end of file).
    void warnNextAnswer(std::uint16_t status) { m_warning = status; }
    // The application SELECT is answered with 6A 82.
    bool refuseApplication = false;
    // EXTERNAL AUTHENTICATE is answered with 63 00 alone.
    bool refuseKey = false;
    // The chip's cryptogram returns another RND.IFD than the terminal sent.
    bool returnWrongNonce = false;
    // The MAC of the next protected answer has one bit flipped.
    void spoilNextMac() { m_spoilMac = true; }
    // Errors under secure messaging come back protected, in DO'99' under an
    // outer 90 00, instead of as a bare status word.
    bool protectErrors = false;

    Bytes send(const Bytes& command) override;

    // Every plain command the chip understood after removing secure messaging
    // (header, then the decrypted data, then Le when present), in order.
    const std::vector<Bytes>& plainCommands() const { return m_plain; }
    // Every command exactly as received.
    const std::vector<Bytes>& received() const { return m_received; }
    bool sessionOpen() const { return m_sessionOpen; }
    // The secure-messaging cipher byte of the open session: 1 for triple
    // DES (basic access control included) to 4 for AES-256.
    std::uint8_t sessionCipher() const { return m_cipher; }

    struct Pace;

private:
    Bytes answerPlain(const Bytes& command);
    Bytes answerProtected(const Bytes& command);
    Bytes externalAuthenticate(const Bytes& command);
    // Returns the plain answer data and the status word of a plain command.
    std::pair<Bytes, std::uint16_t> execute(std::uint8_t ins, std::uint8_t p1, std::uint8_t p2, const Bytes& data,
                                            std::optional<std::size_t> le);
    Bytes protectAnswer(std::uint8_t ins, const Bytes& data, std::uint16_t status);
    void step();
    Bytes paceCommand(const Bytes& command);
    Bytes smEncrypt(const Bytes& data, bool encrypt);
    Bytes smMac(const Bytes& input);
    std::size_t smBlock() const { return m_cipher == 1 ? 8 : 16; }

    Bytes m_seed;
    std::map<std::uint16_t, Bytes> m_files;
    std::optional<Bytes> m_fixedChallenge;
    Bytes m_rndIC;
    bool m_applicationSelected = false;
    bool m_sessionOpen = false;
    Bytes m_ksEnc, m_ksMac, m_ssc;
    std::optional<std::uint16_t> m_current;
    bool m_spoilMac = false;
    std::optional<std::uint16_t> m_warning;
    std::uint8_t m_cipher = 1;
    std::string m_mrzInformation;
    std::vector<Bytes> m_paceInfos;
    std::shared_ptr<Pace> m_pace;
    std::vector<Bytes> m_plain;
    std::vector<Bytes> m_received;
};

// A transport that expects an exact list of commands and plays back the
// answers beside them; a command out of script fails the test and is answered
// with 6F 00.
class ReplayTransport : public PassportTransport {
public:
    struct Exchange {
        Bytes command;
        Bytes answer;
    };
    explicit ReplayTransport(std::vector<Exchange> script) : m_script(std::move(script)) {}

    Bytes send(const Bytes& command) override;
    std::size_t sent() const { return m_next; }

private:
    std::vector<Exchange> m_script;
    std::size_t m_next = 0;
};

// Bytes from hexadecimal text in which spaces carry no meaning.
Bytes hex(const std::string& text);

} // namespace velmora::chip
