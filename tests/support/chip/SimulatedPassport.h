// A simulated travel-document chip for tests: it holds its files, opens with
// basic access control and answers SELECT and READ BINARY (B0 and B1) under
// triple-DES secure messaging. Its cryptography is its own, written directly
// against OpenSSL, so that it checks the library rather than mirrors it.
#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/TravelDocs/PassportTransport.h"

#include <cstdint>
#include <map>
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

    // Scripting: what the chip gets wrong on purpose.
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

private:
    Bytes answerPlain(const Bytes& command);
    Bytes answerProtected(const Bytes& command);
    Bytes externalAuthenticate(const Bytes& command);
    // Returns the plain answer data and the status word of a plain command.
    std::pair<Bytes, std::uint16_t> execute(std::uint8_t ins, std::uint8_t p1, std::uint8_t p2, const Bytes& data,
                                            std::optional<std::size_t> le);
    Bytes protectAnswer(std::uint8_t ins, const Bytes& data, std::uint16_t status);
    void step();

    Bytes m_seed;
    std::map<std::uint16_t, Bytes> m_files;
    std::optional<Bytes> m_fixedChallenge;
    Bytes m_rndIC;
    bool m_applicationSelected = false;
    bool m_sessionOpen = false;
    Bytes m_ksEnc, m_ksMac, m_ssc;
    std::optional<std::uint16_t> m_current;
    bool m_spoilMac = false;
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
