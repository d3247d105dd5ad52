/*
 * Plays the chip's side of a passport conversation in memory. Each command enters through send,
 * which logs it and hands it to answerPlain or, once a session is open, to answerProtected. A
 * session opens through externalAuthenticate or the last step of paceCommand; both leave keys,
 * cipher byte and send counter in the same members, so the secure messaging code serves either.
 * answerProtected checks and decrypts a command, execute runs it on the file map, and
 * protectAnswer wraps the result. The counter must rise once per protected message, before that
 * message's cryptography, or the two sides drift apart.
 */
#include "tests/support/chip/SimulatedPassport.h"

#include "VelmoraVault/Support/Hex.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>

#include <memory>
#include <utility>

namespace velmora::chip {

namespace {

// Runs one CBC pass in either direction. OpenSSL's own padding is off, so the data must already be
// whole cipher blocks; callers pad with padded() or pass lengths that fit.
Bytes cbc(const EVP_CIPHER* cipher, const Bytes& key, const Bytes& iv, const Bytes& data, bool encrypt)
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // The spare 16 bytes cover the largest block OpenSSL may write beyond the input; the final
    // resize trims the buffer to what was written.
    Bytes out(data.size() + 16);
    int n = 0, m = 0;
    EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    EVP_CipherUpdate(ctx.get(), out.data(), &n, data.data(), static_cast<int>(data.size()));
    EVP_CipherFinal_ex(ctx.get(), out.data() + n, &m);
    out.resize(static_cast<std::size_t>(n + m));
    return out;
}

// Two-key triple DES in CBC mode with a zero IV.
Bytes tdes(const Bytes& key16, const Bytes& data, bool encrypt)
{
    return cbc(EVP_des_ede_cbc(), key16, Bytes(8, 0), data, encrypt);
}

// The 0x80 marker is added even to data that already fills its blocks, so that removal is
// unambiguous: with block 8, five bytes become 8 and eight bytes become 16. The result is never
// empty.
Bytes padded(Bytes data, std::size_t block = 8)
{
    data.push_back(0x80);
    while (data.size() % block)
        data.push_back(0);
    return data;
}

// Skips trailing zeros, then drops one more byte, which is the 0x80 marker in data made by
// padded(). Empty or all-zero input gives an empty result.
Bytes unpadded(const Bytes& data)
{
    std::size_t i = data.size();
    while (i > 0 && data[i - 1] == 0)
        --i;
    return i > 0 ? Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(i - 1)) : Bytes{};
}

// The retail MAC as CBC-MAC with single DES over all blocks but the last, and
// two-key triple DES over the last one.
Bytes retailMac(const Bytes& key16, const Bytes& message)
{
    Bytes x = padded(message);
    // Triple DES with the same key three times equals single DES, because the middle decryption
    // undoes the first encryption. Repeating the first key half thus gives the single-DES chain
    // without needing a single-DES cipher.
    Bytes ka(key16.begin(), key16.begin() + 8);
    Bytes ka3;
    for (int i = 0; i < 3; ++i)
        ka3.insert(ka3.end(), ka.begin(), ka.end());
    Bytes iv(8, 0);
    // The chain's last block becomes the IV of the final triple-DES step, which continues the CBC
    // chain. A message of up to 7 bytes pads to a single block, so there is no head and the IV
    // stays zero.
    if (x.size() > 8) {
        Bytes head(x.begin(), x.end() - 8);
        Bytes chained = cbc(EVP_des_ede3_cbc(), ka3, Bytes(8, 0), head, true);
        iv.assign(chained.end() - 8, chained.end());
    }
    return cbc(EVP_des_ede_cbc(), key16, iv, Bytes(x.end() - 8, x.end()), true);
}

Bytes sha1Of(const Bytes& data)
{
    Bytes d(20);
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), d.data(), &n, EVP_sha1(), nullptr);
    return d;
}

// Derives a 16-byte key as the start of SHA-1 over the seed and a four-byte big-endian counter.
// Counter 1 gives the encryption key and 2 the MAC key, both for the document's access keys and
// for the session keys.
Bytes keyFrom(const Bytes& seed, std::uint8_t counter)
{
    Bytes d = seed;
    d.insert(d.end(), {0, 0, 0, counter});
    Bytes k = sha1Of(d);
    k.resize(16);
    // Parity bits do not change DES; they are left as they come.
    return k;
}

// Appends the status word high byte first, so 0x6A82 ends the answer as 6A 82.
Bytes withStatus(Bytes data, std::uint16_t status)
{
    data.push_back(static_cast<std::uint8_t>(status >> 8));
    data.push_back(static_cast<std::uint8_t>(status));
    return data;
}

Bytes randomBytes(std::size_t n)
{
    Bytes b(n);
    RAND_bytes(b.data(), static_cast<int>(n));
    return b;
}

// One simple BER-TLV object as the chip writes it.
Bytes object(std::uint8_t tag, const Bytes& value)
{
    Bytes out = {tag};
    // Lengths up to 127 take one byte; 128 to 255 take 81 and then the length, so 200 is written
    // 81 C8. The value must not exceed 255 bytes, since a single byte carries its length.
    if (value.size() >= 128)
        out.push_back(0x81);
    out.push_back(static_cast<std::uint8_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

} // namespace

// Bad text fails the running test but does not stop it: the caller goes on with empty bytes.
Bytes hex(const std::string& text)
{
    std::string digits;
    for (char c : text)
        if (c != ' ')
            digits.push_back(c);
    auto bytes = hexDecode(digits);
    if (!bytes)
        ADD_FAILURE() << "not hexadecimal: " << text;
    return bytes.value_or(Bytes{});
}

SimulatedPassport::SimulatedPassport(std::string mrzInformation) : m_mrzInformation(mrzInformation)
{
    // Basic access control uses just the first 16 bytes of this hash as its seed. PACE needs the
    // full 20-byte hash, which is why the text itself is kept as well.
    m_seed = sha1Of(Bytes(mrzInformation.begin(), mrzInformation.end()));
    m_seed.resize(16);
}

void SimulatedPassport::setFile(std::uint16_t identifier, Bytes contents) { m_files[identifier] = std::move(contents); }

void SimulatedPassport::step()
{
    // Adds one to the big-endian send counter, moving left for as long as a byte wraps to zero: 00
    // FF becomes 01 00. It works for the 8-byte and the 16-byte counter alike.
    for (std::size_t i = m_ssc.size(); i > 0; --i)
        if (++m_ssc[i - 1] != 0)
            break;
}

Bytes SimulatedPassport::send(const Bytes& command)
{
    // Logged before any check, so malformed commands appear in received() too.
    m_received.push_back(command);
    if (command.size() < 4)
        return withStatus({}, 0x6700);
    // Both 0C bits in the class byte mark secure messaging. Without an open session such a command
    // is treated as a plain one.
    if (m_sessionOpen && (command[0] & 0x0C) == 0x0C)
        return answerProtected(command);
    return answerPlain(command);
}

Bytes SimulatedPassport::answerPlain(const Bytes& command)
{
    m_plain.push_back(command);
    const std::uint8_t ins = command[1];
    // SELECT by application name: five header bytes and a seven-byte name, hence the minimum of
    // 12. Success closes an open session, so the terminal must authenticate again.
    if (ins == 0xA4 && command[2] == 0x04) {
        const Bytes aid = {0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
        if (refuseApplication || command.size() < 12 || Bytes(command.begin() + 5, command.begin() + 12) != aid)
            return withStatus({}, 0x6A82);
        m_applicationSelected = true;
        m_sessionOpen = false;
        return withStatus({}, 0x9000);
    }
    // EF.CardAccess lives under the master file and is read before any
    // session; PACE itself runs in the clear.
    if (ins == 0xA4 && command[2] == 0x00)
        return withStatus({}, 0x9000);
    const bool hasCardAccess = m_files.count(0x011C) != 0;
    // The data field must be exactly 02 01 1C, with no Le byte after it.
    if (ins == 0xA4 && command[2] == 0x02 && hasCardAccess &&
        Bytes(command.begin() + 4, command.end()) == Bytes{0x02, 0x01, 0x1C}) {
        m_current = 0x011C;
        return withStatus({}, 0x9000);
    }
    if (ins == 0xB0 && m_current == 0x011C) {
        // An Le byte of 00, or none, asks for 256 bytes.
        const std::size_t le = command.size() > 4 && command[4] != 0 ? command[4] : 256;
        auto [data, status] = execute(ins, command[2], command[3], {}, le);
        return withStatus(data, status);
    }
    // Handled ahead of the application check, so PACE can run before an application has been
    // selected.
    if (ins == 0x22 || ins == 0x86)
        return paceCommand(command);
    if (!m_applicationSelected)
        return withStatus({}, 0x6985);
    if (ins == 0x84) {
        // A fixed challenge stays set, so later GET CHALLENGE commands receive it again. It must
        // be 8 bytes long, or the comparison in externalAuthenticate can't succeed.
        m_rndIC = m_fixedChallenge ? *m_fixedChallenge : randomBytes(8);
        return withStatus(m_rndIC, 0x9000);
    }
    if (ins == 0x82)
        return externalAuthenticate(command);
    // Without a session every file is protected.
    return withStatus({}, 0x6982);
}

// Completes basic access control: checks the terminal's proof, answers with the chip's own and
// opens a triple-DES session. The 46 bytes are a 5-byte header, 32 of cryptogram, 8 of MAC and one
// Le. An empty m_rndIC means no challenge was asked for, which is refused like a wrong key.
Bytes SimulatedPassport::externalAuthenticate(const Bytes& command)
{
    if (refuseKey || m_rndIC.empty() || command.size() != 46 || command[4] != 0x28)
        return withStatus({}, 0x6300);
    const Bytes kEnc = keyFrom(m_seed, 1);
    const Bytes kMac = keyFrom(m_seed, 2);
    const Bytes eIFD(command.begin() + 5, command.begin() + 37);
    const Bytes mIFD(command.begin() + 37, command.begin() + 45);
    if (retailMac(kMac, eIFD) != mIFD)
        return withStatus({}, 0x6300);
    // The plaintext is the terminal's 8-byte nonce, the chip's 8-byte challenge and 16 bytes of
    // key material. Finding its own challenge inside tells the chip that the proof belongs to this
    // exchange.
    const Bytes s = tdes(kEnc, eIFD, false);
    const Bytes rndIFD(s.begin(), s.begin() + 8);
    if (Bytes(s.begin() + 8, s.begin() + 16) != m_rndIC)
        return withStatus({}, 0x6300);
    const Bytes kIFD(s.begin() + 16, s.end());
    const Bytes kIC = randomBytes(16);

    // The answer holds the nonces in the opposite order, chip first, followed by the chip's key
    // material. The altered nonce goes into a copy, so the session state below still uses the
    // terminal's real one.
    Bytes r = m_rndIC;
    Bytes echoed = rndIFD;
    if (returnWrongNonce)
        echoed[0] ^= 0xFF;
    r.insert(r.end(), echoed.begin(), echoed.end());
    r.insert(r.end(), kIC.begin(), kIC.end());
    Bytes eIC = tdes(kEnc, r, true);
    Bytes answer = eIC;
    Bytes mIC = retailMac(kMac, eIC);
    answer.insert(answer.end(), mIC.begin(), mIC.end());

    // Both sides contribute to the session seed: the XOR of the two 16-byte key parts, from which
    // keyFrom draws the encryption and MAC keys.
    Bytes seed(16);
    for (std::size_t i = 0; i < 16; ++i)
        seed[i] = kIFD[i] ^ kIC[i];
    m_ksEnc = keyFrom(seed, 1);
    m_ksMac = keyFrom(seed, 2);
    // The counter starts as the last four bytes of each nonce, chip first: a challenge 01 to 08
    // and a terminal nonce 11 to 18 (hex) give 05 06 07 08 15 16 17 18.
    m_ssc.assign(m_rndIC.begin() + 4, m_rndIC.end());
    m_ssc.insert(m_ssc.end(), rndIFD.begin() + 4, rndIFD.end());
    m_sessionOpen = true;
    m_cipher = 1;
    // The new session starts with no file selected; a read before the next SELECT gets 6986.
    m_current.reset();
    return withStatus(answer, 0x9000);
}

// Unwraps one protected command, runs it and wraps the answer. Malformed lengths are refused
// before the counter moves and leave the session open; a wrong MAC or the wrong kind of cryptogram
// object ends it.
Bytes SimulatedPassport::answerProtected(const Bytes& command)
{
    const Bytes header(command.begin(), command.begin() + 4);
    if (command.size() < 6 || command[4] + 5u > command.size())
        return withStatus({}, 0x6700);
    const Bytes body(command.begin() + 5, command.begin() + 5 + command[4]);

    // Data objects: 85 or 87 (cryptogram), 97 (Le), 8E (MAC), in that order.
    Bytes macInput;
    // Absent and empty differ here: a command without a cryptogram object skips both the odd/even
    // check and decryption.
    std::optional<Bytes> cryptogram;
    bool oddForm = false;
    std::optional<std::size_t> le;
    Bytes mac;
    std::size_t pos = 0;
    while (pos + 2 <= body.size()) {
        const std::uint8_t tag = body[pos];
        std::size_t length = body[pos + 1];
        std::size_t start = pos + 2;
        if (length == 0x81 && pos + 3 <= body.size()) {
            length = body[pos + 2];
            start = pos + 3;
        }
        if (start + length > body.size())
            return withStatus({}, 0x6988);
        const Bytes value(body.begin() + static_cast<std::ptrdiff_t>(start),
                          body.begin() + static_cast<std::ptrdiff_t>(start + length));
        // The MAC covers the other objects whole, tag and length included, in the order they
        // arrived. Its own object has to stay out of that input.
        if (tag == 0x8E) {
            mac = value;
        } else {
            macInput.insert(macInput.end(), body.begin() + static_cast<std::ptrdiff_t>(pos),
                            body.begin() + static_cast<std::ptrdiff_t>(start + length));
            if (tag == 0x87 && !value.empty()) {
                // The first byte of DO'87' is the padding indicator, not ciphertext. DO'85' has
                // none, so its value is taken whole.
                cryptogram = Bytes(value.begin() + 1, value.end());
            } else if (tag == 0x85) {
                cryptogram = value;
                oddForm = true;
            } else if (tag == 0x97 && value.size() == 1) {
                // One byte can't express 256, so 00 stands for it.
                le = value[0] == 0 ? 256 : value[0];
            }
        }
        pos = start + length;
    }
    // The counter moves before the MAC is checked, since the terminal computed its MAC with the
    // raised value. Decryption under AES depends on the same value.
    step();
    Bytes n = m_ssc;
    // The header is padded to a full block of its own, so the objects begin on a block boundary.
    // With triple DES, 0C A4 02 0C becomes 0C A4 02 0C 80 00 00 00. smMac pads the whole input
    // again at the end.
    Bytes paddedHeader = padded(header, smBlock());
    n.insert(n.end(), paddedHeader.begin(), paddedHeader.end());
    n.insert(n.end(), macInput.begin(), macInput.end());
    if (mac.size() != 8 || smMac(n) != mac) {
        // A chip ends its session on a wrong MAC.
        m_sessionOpen = false;
        return withStatus({}, 0x6988);
    }
    // An odd instruction's data are BER-TLV and must travel in DO'85'.
    const std::uint8_t ins = command[1];
    // The check works both ways: B1 with DO'87' is refused, and so is B0 or A4 with DO'85'.
    if (cryptogram && oddForm != ((ins & 1) != 0)) {
        m_sessionOpen = false;
        return withStatus({}, 0x6988);
    }
    Bytes data = cryptogram ? unpadded(smEncrypt(*cryptogram, false)) : Bytes{};

    // The secure messaging bits are cleared from the class byte and no length byte is written.
    // Selecting file 011E is therefore logged as 00 A4 02 0C 01 1E, and an Le of 256 goes back to
    // 00.
    Bytes plain = {static_cast<std::uint8_t>(command[0] & ~0x0C), command[1], command[2], command[3]};
    plain.insert(plain.end(), data.begin(), data.end());
    if (le)
        plain.push_back(static_cast<std::uint8_t>(*le));
    m_plain.push_back(plain);

    auto [answer, status] = execute(ins, command[2], command[3], data, le);
    // A scripted warning waits for a command that succeeds; exchange clears it so that it is used
    // once.
    if (m_warning && status == 0x9000)
        status = *std::exchange(m_warning, std::nullopt);
    // A bare error skips protectAnswer, so the counter rises for the command but not for the
    // answer, and the session stays open. Statuses 62xx are warnings that may come with data, so
    // they are always wrapped.
    if (status != 0x9000 && !protectErrors && status >> 8 != 0x62)
        return withStatus({}, status);
    return protectAnswer(ins, answer, status);
}

// Runs a command on the files with no regard to secure messaging. An absent le means up to 256
// bytes when reading.
std::pair<Bytes, std::uint16_t> SimulatedPassport::execute(std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                                                           const Bytes& data, std::optional<std::size_t> le)
{
    if (ins == 0xA4 && p1 == 0x04) {
        const Bytes aid = {0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
        if (refuseApplication || data != aid)
            return {{}, 0x6A82};
        m_applicationSelected = true;
        m_current.reset();
        return {{}, 0x9000};
    }
    if (ins == 0xA4) {
        if (p1 != 0x02 || data.size() != 2)
            return {{}, 0x6A86};
        // The identifier is big-endian: 01 1E selects 0x011E. An unknown file leaves the earlier
        // selection in place.
        const std::uint16_t id = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
        if (!m_files.count(id))
            return {{}, 0x6A82};
        m_current = id;
        return {{}, 0x9000};
    }
    if (ins == 0xB0 || ins == 0xB1) {
        if (!m_current)
            return {{}, 0x6986};
        std::size_t offset = 0;
        if (ins == 0xB0) {
            // B0 carries a 15-bit offset in P1 and P2, with P1's top bit masked off: 01 02 means
            // 258, and 32767 is the highest reachable.
            offset = static_cast<std::size_t>(p1 & 0x7F) << 8 | p2;
        } else {
            // B1 carries its offset in a data object 54, which must fill the data exactly and hold
            // at least one byte. 54 02 80 00 gives 32768, just past the reach of B0.
            if (data.size() < 3 || data[0] != 0x54 || data[1] + 2u != data.size())
                return {{}, 0x6A80};
            for (std::size_t i = 2; i < data.size(); ++i)
                offset = offset << 8 | data[i];
        }
        // The lookup can't create an entry, because a file becomes current only after it was found
        // in the map.
        const Bytes& file = m_files[*m_current];
        // An offset equal to the file size is allowed and yields an empty success; only one beyond
        // the end is an error.
        if (offset > file.size())
            return {{}, 0x6B00};
        // A read across the end is shortened: 256 bytes wanted at offset 256 of a 300-byte file
        // give 44. For B1 the limit applies to the file bytes, before the object 53 is put around
        // them.
        const std::size_t count = std::min(le.value_or(256), file.size() - offset);
        Bytes chunk(file.begin() + static_cast<std::ptrdiff_t>(offset),
                    file.begin() + static_cast<std::ptrdiff_t>(offset + count));
        if (ins == 0xB1)
            return {object(0x53, chunk), 0x9000};
        return {chunk, 0x9000};
    }
    return {{}, 0x6D00};
}

// Builds the cryptogram, status and MAC objects, in that order. Four data bytes under triple DES
// give objects of 11, 4 and 10 bytes, and 27 bytes in all with the outer status word.
Bytes SimulatedPassport::protectAnswer(std::uint8_t ins, const Bytes& data, std::uint16_t status)
{
    // The answer's counter value also gives the AES IV of its cryptogram.
    step();
    Bytes objects;
    // Empty data gets no cryptogram object; the answer is then just status and MAC.
    if (!data.empty()) {
        Bytes cryptogram = smEncrypt(padded(data, smBlock()), true);
        if (ins & 1) {
            objects = object(0x85, cryptogram);
        } else {
            // The indicator byte 01 says the plaintext was padded with the 0x80 marker. It goes in
            // after encryption, as it travels in the clear.
            cryptogram.insert(cryptogram.begin(), 0x01);
            objects = object(0x87, cryptogram);
        }
    }
    // The real status travels in DO'99' under the MAC, while the outer status word stays 9000.
    Bytes sw = {static_cast<std::uint8_t>(status >> 8), static_cast<std::uint8_t>(status)};
    Bytes statusObject = object(0x99, sw);
    objects.insert(objects.end(), statusObject.begin(), statusObject.end());
    // An answer has no header, so its MAC input is the counter followed directly by the objects.
    Bytes k = m_ssc;
    k.insert(k.end(), objects.begin(), objects.end());
    Bytes mac = smMac(k);
    if (m_spoilMac) {
        // The bit is flipped after the MAC is computed, and the flag clears itself so that later
        // answers verify again.
        mac[0] ^= 0x01;
        m_spoilMac = false;
    }
    Bytes macObject = object(0x8E, mac);
    objects.insert(objects.end(), macObject.begin(), macObject.end());
    return withStatus(objects, 0x9000);
}

Bytes ReplayTransport::send(const Bytes& command)
{
    // Past the end of the script the position stays put, so sent() never exceeds the script's
    // length.
    if (m_next >= m_script.size()) {
        ADD_FAILURE() << "unexpected command " << hexString(command);
        return {0x6F, 0x00};
    }
    const Exchange& e = m_script[m_next++];
    // A mismatch fails the test without stopping it: the scripted answer is still returned and the
    // script moves on. The position was already raised, so the message counts commands from 1.
    EXPECT_EQ(hexString(command), hexString(e.command)) << "command " << m_next;
    return e.answer;
}


namespace {

const EVP_CIPHER* aesCbc(std::size_t keyBytes)
{
    return keyBytes == 16 ? EVP_aes_128_cbc() : keyBytes == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
}

// Cipher 3 takes a 24-byte key and 4 a 32-byte key; triple DES (1) and AES-128 (2) share 16.
std::size_t keyBytesOf(std::uint8_t cipher) { return cipher == 3 ? 24 : cipher == 4 ? 32 : 16; }

// The first key-length bytes of SHA-1 (3DES, AES-128) or SHA-256 over the
// secret and a 32-bit counter.
Bytes paceKey(const Bytes& secret, std::uint8_t counter, std::uint8_t cipher)
{
    Bytes d = secret;
    d.insert(d.end(), {0, 0, 0, counter});
    // The buffer fits the longer digest. SHA-1 fills 20 of its 32 bytes, still enough for the 16
    // kept with ciphers 1 and 2.
    Bytes k(32);
    unsigned int n = 0;
    EVP_Digest(d.data(), d.size(), k.data(), &n, cipher <= 2 ? EVP_sha1() : EVP_sha256(), nullptr);
    k.resize(keyBytesOf(cipher));
    return k;
}

// Truncates the 16-byte AES-CMAC to its first 8 bytes, the length secure messaging and the PACE
// tokens use.
Bytes cmac8(const Bytes& key, const Bytes& message)
{
    std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "CMAC", nullptr), EVP_MAC_free);
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(EVP_MAC_CTX_new(mac.get()), EVP_MAC_CTX_free);
    // OpenSSL's CMAC wants the name of a CBC cipher, and its key size must match the key passed to
    // EVP_MAC_init.
    const char* name = key.size() == 16 ? "AES-128-CBC" : key.size() == 24 ? "AES-192-CBC" : "AES-256-CBC";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, const_cast<char*>(name), 0),
                           OSSL_PARAM_construct_end()};
    EVP_MAC_init(ctx.get(), key.data(), key.size(), params);
    EVP_MAC_update(ctx.get(), message.data(), message.size());
    Bytes out(16);
    std::size_t n = 0;
    EVP_MAC_final(ctx.get(), out.data(), &n, out.size());
    out.resize(8);
    return out;
}

// Drops leading zero bytes, as the MODP public values are sent: 00 00 05 becomes 05.
Bytes stripped(const Bytes& v)
{
    std::size_t i = 0;
    while (i < v.size() && v[i] == 0)
        ++i;
    return Bytes(v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
}

using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_clear_free)>;
BnPtr bn(const Bytes& b) { return BnPtr(BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr), BN_clear_free); }
// Writes a number big-endian at a fixed width, zeros in front: 5 at width 3 is 00 00 05. The
// number must fit the width.
Bytes bnBytes(const BIGNUM* n, std::size_t width)
{
    Bytes out(width);
    BN_bn2binpad(n, out.data(), static_cast<int>(width));
    return out;
}

// The MODP group for parameter id 0, as hexadecimal text for bnHex: the modulus of modExp, the
// base, and the bound below which private exponents are drawn.
const char* kModpP = "B10B8F96A080E01DDE92DE5EAE5D54EC52C99FBCFB06A3C69A6A9DCA52D23B616073E28675A23D189838EF1E2EE652C0"
                     "13ECB4AEA906112324975C3CD49B83BFACCBDD7D90C4BD7098488E9C219A73724EFFD6FAE5644738FAA31A4FF55BCCC0"
                     "A151AF5F0DC8B4BD45BF37DF365C1A65E68CFDA76D4DA708DF1FB2BC2E4A4371";
const char* kModpG = "A4D1CBD5C3FD34126765A442EFB99905F8104DD258AC507FD6406CFF14266D31266FEA1E5C41564B777E690F5504F213"
                     "160217B4B01B886A5E91547F9E2749F4D7FBD7D3B9A92EE1909D0D2263F80A76A6A24C087A091F531DBF0A0169B6A28A"
                     "D662A4D18E73AFA32D779D5918D08BC8858F4DCEF97C2A24855E6EEB22B3B2E5";
const char* kModpQ = "F518AA8781A8DF278ABA4E7D64B7CB9D49462353";

// Draws from 1 to bound - 1. Zero is redrawn because it would give the point at infinity or the
// value 1 as a public key.
BnPtr randomBelow(const BIGNUM* bound)
{
    BnPtr k(BN_new(), BN_clear_free);
    do {
        BN_rand_range(k.get(), bound);
    } while (BN_is_zero(k.get()));
    return k;
}

BnPtr bnHex(const char* text)
{
    // BN_hex2bn allocates the number itself when handed a null pointer; the returned BnPtr then
    // owns it.
    BIGNUM* n = nullptr;
    BN_hex2bn(&n, text);
    return BnPtr(n, BN_clear_free);
}

} // namespace

// The chip's half of one PACE run, written directly against libcrypto.
struct SimulatedPassport::Pace {
    // Taken from the terminal's Set AT command once it matched an offered PACEInfo. Its last byte
    // is the cipher, and token() puts the whole identifier under the MAC.
    Bytes oid;
    std::uint8_t parameterId = 0;
    std::uint8_t cipher = 2;
    Bytes kPi;
    // Counts the GENERAL AUTHENTICATE commands of this run and so picks the next stage. It is
    // unrelated to the step() that raises the send counter.
    int step = 0;
    // Kept in plaintext here; the terminal receives it encrypted under kPi.
    Bytes nonce;
    // Elliptic curves.
    std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)> group{nullptr, EC_GROUP_free};
    // The generator made from the nonce in the mapping stage; the key agreement after it uses this
    // in place of the curve's own. mappedG plays the same part for the MODP group.
    std::unique_ptr<EC_POINT, decltype(&EC_POINT_free)> mapped{nullptr, EC_POINT_free};
    // The MODP group.
    BnPtr p{nullptr, BN_clear_free}, g{nullptr, BN_clear_free}, q{nullptr, BN_clear_free};
    BnPtr mappedG{nullptr, BN_clear_free};
    BnPtr secret{nullptr, BN_clear_free};
    Bytes chipPublic, terminalPublic;
    Bytes ksEnc, ksMac;

    // A run has either an elliptic curve group or the MODP numbers, so a null group means MODP.
    bool curve() const { return group != nullptr; }
    std::size_t width() const { return static_cast<std::size_t>(BN_num_bytes(p.get())); }

    Bytes encode(const EC_POINT* point) const
    {
        // The first call, without a buffer, just returns the length needed. A 256-bit curve gives
        // 65 bytes: 04, then x and y of 32 each.
        Bytes out(EC_POINT_point2oct(group.get(), point, POINT_CONVERSION_UNCOMPRESSED, nullptr, 0, nullptr));
        EC_POINT_point2oct(group.get(), point, POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(), nullptr);
        return out;
    }
    std::unique_ptr<EC_POINT, decltype(&EC_POINT_free)> decode(const Bytes& b) const
    {
        std::unique_ptr<EC_POINT, decltype(&EC_POINT_free)> pt(EC_POINT_new(group.get()), EC_POINT_free);
        // Bytes that do not encode a point on the curve give a null pointer, which callers answer
        // with 6A80.
        if (!EC_POINT_oct2point(group.get(), pt.get(), b.data(), b.size(), nullptr))
            return {nullptr, EC_POINT_free};
        return pt;
    }
    BnPtr modExp(const BIGNUM* base, const BIGNUM* e) const
    {
        BnPtr r(BN_new(), BN_clear_free);
        std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
        BN_mod_exp(r.get(), base, e, p.get(), ctx.get());
        return r;
    }
    // The public key's token: the MAC of 7F49 { 06 oid, 86 point | 84 value }.
    Bytes token(const Bytes& publicKey) const
    {
        Bytes body = object(0x06, oid);
        const Bytes key = curve() ? object(0x86, publicKey) : object(0x84, stripped(publicKey));
        body.insert(body.end(), key.begin(), key.end());
        // The two-byte tag 7F49: write it as 49 and put 7F in front.
        Bytes whole = object(0x49, body);
        whole.insert(whole.begin(), 0x7F);
        return cipher == 1 ? retailMac(ksMac, whole) : cmac8(ksMac, whole);
    }
};

void SimulatedPassport::offerPace(std::uint8_t mapping, std::uint8_t cipher, std::uint8_t parameterId)
{
    // The mapping and cipher bytes complete the ten-byte protocol identifier. paceCommand finds it
    // at a fixed place, bytes 4 to 13 of the stored entry, and the parameter id as the last byte,
    // so this layout must not change alone.
    Bytes info = object(0x06, {0x04, 0x00, 0x7F, 0x00, 0x07, 0x02, 0x02, 0x04, mapping, cipher});
    Bytes version = object(0x02, {0x02});
    Bytes id = object(0x02, {parameterId});
    info.insert(info.end(), version.begin(), version.end());
    info.insert(info.end(), id.begin(), id.end());
    m_paceInfos.push_back(object(0x30, info));
    // EF.CardAccess is rebuilt from all offers so far, so repeated calls add up and replace
    // contents given to setFile for 011C.
    Bytes set;
    for (const Bytes& i : m_paceInfos)
        set.insert(set.end(), i.begin(), i.end());
    m_files[0x011C] = object(0x31, set);
}

Bytes SimulatedPassport::smEncrypt(const Bytes& data, bool encrypt)
{
    // Triple DES uses a zero IV for each message, whereas AES encrypts the current counter to get
    // one. step() must therefore have run for the message before this is called.
    if (m_cipher == 1)
        return tdes(m_ksEnc, data, encrypt);
    const EVP_CIPHER* c = aesCbc(m_ksEnc.size());
    const Bytes iv = cbc(c, m_ksEnc, Bytes(16, 0), m_ssc, true);
    return cbc(c, m_ksEnc, iv, data, encrypt);
}

Bytes SimulatedPassport::smMac(const Bytes& input)
{
    // retailMac pads its input itself, but cmac8 does not, so the AES branch pads to 16 here.
    // Either way the result is 8 bytes.
    return m_cipher == 1 ? retailMac(m_ksMac, input) : cmac8(m_ksMac, padded(input, 16));
}

// Handles MSE:Set AT, which starts a run, and then its four GENERAL AUTHENTICATE stages: encrypted
// nonce, generator mapping, key agreement and token exchange. Stage results live in m_pace; the
// session members change only when the terminal's token has been verified.
Bytes SimulatedPassport::paceCommand(const Bytes& command)
{
    // The stated length is cut to the bytes present, and a trailing Le is left out.
    const Bytes data = command.size() > 5 ? Bytes(command.begin() + 5, command.begin() + 5 +
                                                  std::min<std::size_t>(command[4], command.size() - 5))
                                          : Bytes{};
    // The data objects of the command, by tag (one level).
    std::map<std::uint8_t, Bytes> objects;
    // A truncated object ends the reading but keeps those before it, and a repeated tag overwrites
    // the earlier value. A tag that never came later reads as empty.
    auto readObjects = [&objects](const Bytes& body) {
        std::size_t pos = 0;
        while (pos + 2 <= body.size()) {
            std::size_t length = body[pos + 1], start = pos + 2;
            if (length == 0x81 && pos + 3 <= body.size()) {
                length = body[pos + 2];
                start = pos + 3;
            }
            if (start + length > body.size())
                return;
            objects[body[pos]] = Bytes(body.begin() + static_cast<std::ptrdiff_t>(start),
                                       body.begin() + static_cast<std::ptrdiff_t>(start + length));
            pos = start + length;
        }
    };

    if (command[1] == 0x22) {
        // Set AT discards the open session and any unfinished run first, even when it is then
        // refused.
        m_sessionOpen = false;
        m_pace.reset();
        if (refuseSetAt)
            return withStatus({}, *refuseSetAt);
        readObjects(data);
        auto pace = std::make_shared<Pace>();
        pace->oid = objects[0x80];
        bool found = false;
        // The terminal may leave out the parameter id (tag 84); the last offer with a matching
        // identifier then decides it.
        for (const Bytes& info : m_paceInfos) {
            // 30 L 06 0A <oid> 02 01 02 02 01 <id>
            if (Bytes(info.begin() + 4, info.begin() + 14) == pace->oid &&
                (!objects.count(0x84) || objects[0x84] == Bytes{info.back()})) {
                pace->parameterId = info.back();
                found = true;
            }
        }
        if (!found || objects[0x83] != Bytes{0x01})
            return withStatus({}, 0x6A80);
        // Index 9 exists because the identifier has just matched a ten-byte one.
        pace->cipher = pace->oid[9];
        Bytes password = sha1Of(Bytes(m_mrzInformation.begin(), m_mrzInformation.end()));
        // Counter 3 yields the password key that encrypts the nonce; counters 1 and 2 are used for
        // the session keys.
        pace->kPi = paceKey(password, 3, pace->cipher);
        if (pace->parameterId == 0) {
            pace->p = bnHex(kModpP);
            pace->g = bnHex(kModpG);
            pace->q = bnHex(kModpQ);
        } else {
            // Ids 12, 13 and 15 are picked by number, and any other nonzero id takes the last
            // curve, meant for 16.
            const int nid = pace->parameterId == 12   ? NID_X9_62_prime256v1
                            : pace->parameterId == 13 ? NID_brainpoolP256r1
                            : pace->parameterId == 15 ? NID_secp384r1
                                                      : NID_brainpoolP384r1;
            pace->group.reset(EC_GROUP_new_by_curve_name(nid));
        }
        m_pace = pace;
        return withStatus({}, 0x9000);
    }

    // GENERAL AUTHENTICATE
    if (!m_pace || data.size() < 2 || data[0] != 0x7C)
        return withStatus({}, 0x6985);
    Pace& pace = *m_pace;
    // Skips tag 7C and its length, which takes two bytes when it starts with 81.
    readObjects(Bytes(data.begin() + (data[1] == 0x81 ? 3 : 2), data.end()));
    auto answer = [](std::uint8_t tag, const Bytes& value) {
        Bytes inner = object(tag, value);
        return withStatus(object(0x7C, inner), 0x9000);
    };
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
    const std::size_t block = pace.cipher == 1 ? 8 : 16;
    // The stage advances even if its command is refused, so a failed stage can't be repeated; the
    // terminal must begin again with Set AT.
    switch (pace.step++) {
    case 0: {
        // Both nonce sizes are whole cipher blocks, so no padding is needed before encryption.
        pace.nonce = randomBytes(pace.cipher >= 3 ? 32 : 16);
        const Bytes z = pace.cipher == 1 ? tdes(pace.kPi, pace.nonce, true)
                                         : cbc(aesCbc(pace.kPi.size()), pace.kPi, Bytes(block, 0), pace.nonce, true);
        return answer(0x80, z);
    }
    case 1: {
        const Bytes& theirs = objects[0x81];
        BnPtr s = bn(pace.nonce);
        if (pace.curve()) {
            BnPtr k = randomBelow(EC_GROUP_get0_order(pace.group.get()));
            auto mine = std::unique_ptr<EC_POINT, decltype(&EC_POINT_free)>(EC_POINT_new(pace.group.get()),
                                                                             EC_POINT_free);
            EC_POINT_mul(pace.group.get(), mine.get(), k.get(), nullptr, nullptr, ctx.get());
            auto peer = pace.decode(theirs);
            if (!peer)
                return withStatus({}, 0x6A80);
            auto h = std::unique_ptr<EC_POINT, decltype(&EC_POINT_free)>(EC_POINT_new(pace.group.get()),
                                                                          EC_POINT_free);
            // The mapping's shared point: the chip's private number times the terminal's point. It
            // goes into the new generator and is not sent.
            EC_POINT_mul(pace.group.get(), h.get(), nullptr, peer.get(), k.get(), ctx.get());
            BnPtr one(BN_new(), BN_clear_free);
            BN_one(one.get());
            pace.mapped.reset(EC_POINT_new(pace.group.get()));
            // EC_POINT_mul adds a multiple of the curve's generator to a multiple of another
            // point. With the nonce s and the factor one it gives s*G + H, the new generator.
            EC_POINT_mul(pace.group.get(), pace.mapped.get(), s.get(), h.get(), one.get(), ctx.get());
            return answer(0x82, pace.encode(mine.get()));
        }
        BnPtr k = randomBelow(pace.q.get());
        BnPtr mine = pace.modExp(pace.g.get(), k.get());
        BnPtr h = pace.modExp(bn(theirs).get(), k.get());
        // The MODP form of the same mapping: g^s times the shared value, modulo p.
        BnPtr gs = pace.modExp(pace.g.get(), s.get());
        pace.mappedG.reset(BN_new());
        BN_mod_mul(pace.mappedG.get(), gs.get(), h.get(), pace.p.get(), ctx.get());
        return answer(0x82, stripped(bnBytes(mine.get(), pace.width())));
    }
    case 2: {
        pace.terminalPublic = objects[0x83];
        Bytes shared;
        if (pace.curve()) {
            // A fresh private number, separate from the mapping's, now applied to the mapped
            // generator.
            BnPtr k = randomBelow(EC_GROUP_get0_order(pace.group.get()));
            auto mine = std::unique_ptr<EC_POINT, decltype(&EC_POINT_free)>(EC_POINT_new(pace.group.get()),
                                                                             EC_POINT_free);
            EC_POINT_mul(pace.group.get(), mine.get(), nullptr, pace.mapped.get(), k.get(), ctx.get());
            pace.chipPublic = pace.encode(mine.get());
            auto peer = pace.decode(pace.terminalPublic);
            if (!peer)
                return withStatus({}, 0x6A80);
            auto kp = std::unique_ptr<EC_POINT, decltype(&EC_POINT_free)>(EC_POINT_new(pace.group.get()),
                                                                           EC_POINT_free);
            EC_POINT_mul(pace.group.get(), kp.get(), nullptr, peer.get(), k.get(), ctx.get());
            const Bytes point = pace.encode(kp.get());
            // The shared secret is the x coordinate alone. For a 65-byte point, 65 / 2 is 32, so
            // bytes 1 to 32 are taken, past the leading 04.
            shared.assign(point.begin() + 1, point.begin() + 1 + static_cast<std::ptrdiff_t>(point.size() / 2));
        } else {
            BnPtr k = randomBelow(pace.q.get());
            pace.chipPublic = bnBytes(pace.modExp(pace.mappedG.get(), k.get()).get(), pace.width());
            // Kept at full width because leading zeros count in the key derivation hash; stripping
            // them would change the keys.
            shared = bnBytes(pace.modExp(bn(pace.terminalPublic).get(), k.get()).get(), pace.width());
        }
        pace.ksEnc = paceKey(shared, 1, pace.cipher);
        pace.ksMac = paceKey(shared, 2, pace.cipher);
        // Echoing changes just what is sent. chipPublic keeps the chip's real key, and the token
        // check below uses that.
        const Bytes sent = echoTerminalKey ? pace.terminalPublic : pace.chipPublic;
        return answer(0x84, pace.curve() ? sent : stripped(sent));
    }
    case 3: {
        // Each side's token covers the other side's public key: the terminal's is checked over the
        // chip's key, and the chip answers over the terminal's. A missing token reads as empty and
        // fails.
        if (objects[0x85] != pace.token(pace.chipPublic))
            return withStatus({}, 0x6300);
        Bytes token = pace.token(pace.terminalPublic);
        if (sendWrongToken)
            token[0] ^= 0x01;
        m_ksEnc = pace.ksEnc;
        m_ksMac = pace.ksMac;
        m_cipher = pace.cipher;
        // The counter starts at zero with the cipher's block length, 8 or 16 bytes. This answer
        // still goes out in the clear, so the first protected command uses the value 1.
        m_ssc.assign(block, 0);
        m_sessionOpen = true;
        m_current.reset();
        return answer(0x86, token);
    }
    default:
        return withStatus({}, 0x6985);
    }
}

} // namespace velmora::chip
