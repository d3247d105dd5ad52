/*
 * Runs the handshake that turns the key seed of a passport's printed zone into a secure-messaging
 * session. perform selects the application, fetches the chip's random number, has challenge build
 * the authentication command, sends it and hands the answer to complete. The Challenge value links
 * the two halves: complete needs the very random values that went into the command to check the
 * echo, derive the session seed and start the counter. Key material held in local buffers is wiped
 * once it has served.
 */
#include "VelmoraVault/TravelDocs/BAC.h"

#include "VelmoraVault/TravelDocs/MRZ.h"
#include "VelmoraVault/TravelDocs/PassportTransport.h"
#include "VelmoraVault/TravelDocs/SecureMessagingCrypto.h"
#include "VelmoraVault/TravelDocs/SecureMessagingSession.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace velmora {

namespace SMC = SecureMessagingCrypto;

namespace {

const Bytes kZeroIV(8, 0);
const Bytes kSelectApplication = {0x00, 0xA4, 0x04, 0x0C, 0x07, 0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
const Bytes kGetChallenge = {0x00, 0x84, 0x00, 0x00, 0x08};

// An answer shorter than two bytes counts as no success, so callers may pass an empty one.
bool endsInSuccess(const Bytes& answer)
{
    return answer.size() >= 2 && answer[answer.size() - 2] == 0x90 && answer.back() == 0x00;
}

const char* caseName(BAC::Failure::Case c)
{
    switch (c) {
    case BAC::Failure::Case::challengeRefused: return "challengeRefused";
    case BAC::Failure::Case::mutualAuthenticationFailed: return "mutualAuthenticationFailed";
    case BAC::Failure::Case::replay: return "replay";
    case BAC::Failure::Case::badResponse: return "badResponse";
    case BAC::Failure::Case::bacNotSupported: return "bacNotSupported";
    }
    return "";
}

// A failed draw throws, because the buffer starts out as zeros and would otherwise pass for random
// bytes.
Bytes systemRandom(std::size_t count)
{
    Bytes out(count);
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1)
        throw std::runtime_error("the system's random source failed");
    return out;
}

// The destructor wipes both keys on every way out of a scope, including the throws in complete.
struct Keys {
    Bytes enc;
    Bytes mac;
    ~Keys()
    {
        OPENSSL_cleanse(enc.data(), enc.size());
        OPENSSL_cleanse(mac.data(), mac.size());
    }
};

// Counter 1 gives the encryption key and 2 the MAC key; complete repeats this numbering for the
// session keys, from a different seed.
Keys keysOf(const Bytes& seed) { return {SMC::deriveKey(seed, 1), SMC::deriveKey(seed, 2)}; }

} // namespace

BAC::Failure::Failure(Case kind) : Error(caseName(kind)), m_case(kind) {}

std::shared_ptr<SecureMessagingSession> BAC::perform(PassportTransport& transport, const MRZ& mrz)
{
    return perform(transport, mrz, systemRandom);
}

std::shared_ptr<SecureMessagingSession> BAC::perform(PassportTransport& transport, const MRZ& mrz,
                                                     const Random& random)
{
    if (!endsInSuccess(transport.send(kSelectApplication)))
        throw Failure(Failure::Case::bacNotSupported);
    Bytes answer = transport.send(kGetChallenge);
    // Eight random bytes and the two status bytes make 10; an answer of any other length counts as
    // a refused challenge.
    if (answer.size() != 10 || !endsInSuccess(answer))
        throw Failure(Failure::Case::challengeRefused);
    Bytes rndIC(answer.begin(), answer.begin() + 8);
    Bytes rndIFD = random(8);
    Bytes kIFD = random(16);
    Challenge sent = challenge(mrz.keySeed(), rndIC, rndIFD, kIFD);
    Bytes response = transport.send(sent.command);
    return complete(mrz.keySeed(), sent, response);
}

BAC::Challenge BAC::challenge(const Bytes& seed, const Bytes& rndIC, const Bytes& rndIFD, const Bytes& kIFD)
{
    Keys keys = keysOf(seed);
    // The plaintext is rndIFD, rndIC, kIFD: 8 + 8 + 16 = 32 bytes, or four whole cipher blocks.
    // The chip can find its own number in it and take the terminal's key half from the end.
    Bytes s = rndIFD;
    s.insert(s.end(), rndIC.begin(), rndIC.end());
    s.insert(s.end(), kIFD.begin(), kIFD.end());
    Bytes key = SMC::tripleDESKey(keys.enc);
    Bytes eIFD = SMC::crypt(SMC::Algorithm::tripleDES, SMC::Operation::encrypt, key, kZeroIV, s);
    OPENSSL_cleanse(key.data(), key.size());
    OPENSSL_cleanse(s.data(), s.size());
    // The MAC covers the ciphertext, not the plaintext, so the receiver can check it before
    // decrypting, as complete does with the chip's answer.
    Bytes mIFD = SMC::mac(eIFD, keys.mac);

    Challenge c;
    // The fifth byte is the data length, 32 + 8 = 40 or 0x28. With five header bytes and the
    // closing length byte the command comes to 46.
    c.command = {0x00, 0x82, 0x00, 0x00, static_cast<std::uint8_t>(eIFD.size() + mIFD.size())};
    c.command.insert(c.command.end(), eIFD.begin(), eIFD.end());
    c.command.insert(c.command.end(), mIFD.begin(), mIFD.end());
    // The expected answer is as long as the data sent: 32 encrypted bytes and an 8-byte MAC,
    // without the status word.
    c.command.push_back(0x28);
    c.rndIFD = rndIFD;
    c.kIFD = kIFD;
    c.rndIC = rndIC;
    return c;
}

std::shared_ptr<SecureMessagingSession> BAC::complete(const Bytes& seed, const Challenge& challenge,
                                                      const Bytes& response)
{
    Keys keys = keysOf(seed);
    // A chip that refuses the key answers with a bare status word such as
    // 63 00: look at the status before the length, so that a refused key is
    // reported as one and not as a malformed answer.
    if (response.size() < 2)
        throw Failure(Failure::Case::badResponse);
    if (!endsInSuccess(response))
        throw Failure(Failure::Case::mutualAuthenticationFailed);
    // 32 encrypted bytes, 8 of MAC and 2 of status make 42; the slices below rely on at least that
    // many.
    if (response.size() < 42)
        throw Failure(Failure::Case::badResponse);

    const Bytes body(response.begin(), response.end() - 2);
    const Bytes eIC(body.begin(), body.begin() + 32);
    const Bytes mIC(body.end() - 8, body.end());
    // Checked before anything is decrypted, and in constant time so that the duration does not
    // show how many bytes matched.
    if (!SMC::constantTimeEqual(mIC, SMC::mac(eIC, keys.mac)))
        throw Failure(Failure::Case::mutualAuthenticationFailed);

    Bytes key = SMC::tripleDESKey(keys.enc);
    Bytes r = SMC::crypt(SMC::Algorithm::tripleDES, SMC::Operation::decrypt, key, kZeroIV, eIC);
    OPENSSL_cleanse(key.data(), key.size());
    // Bytes 8 to 16 must repeat the number this terminal drew; another value means the answer
    // belongs to a different exchange. Bytes 16 to 32 are the chip's key half.
    if (!SMC::constantTimeEqual(Bytes(r.begin() + 8, r.begin() + 16), challenge.rndIFD)) {
        OPENSSL_cleanse(r.data(), r.size());
        throw Failure(Failure::Case::replay);
    }
    Bytes kIC(r.begin() + 16, r.end());
    OPENSSL_cleanse(r.data(), r.size());
    // Both halves enter the seed, so neither side fixes the session keys alone.
    Bytes sessionSeed = SMC::xorBytes(challenge.kIFD, kIC);
    OPENSSL_cleanse(kIC.data(), kIC.size());

    // The counter joins the last halves of both challenges, the chip's first.
    Bytes ssc;
    // The size checks keep the iterators inside the buffers. With 8-byte random numbers each side
    // gives its last four, making an 8-byte counter.
    if (challenge.rndIC.size() >= 4)
        ssc.insert(ssc.end(), challenge.rndIC.end() - 4, challenge.rndIC.end());
    if (challenge.rndIFD.size() >= 4)
        ssc.insert(ssc.end(), challenge.rndIFD.end() - 4, challenge.rndIFD.end());
    auto session = std::make_shared<SecureMessagingSession>(SMC::deriveKey(sessionSeed, 1),
                                                            SMC::deriveKey(sessionSeed, 2), std::move(ssc));
    OPENSSL_cleanse(sessionSeed.data(), sessionSeed.size());
    return session;
}

} // namespace velmora
