#include "tests/support/chip/SimulatedPassport.h"

#include "VelmoraVault/Support/Hex.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace velmora::chip {

namespace {

Bytes cbc(const EVP_CIPHER* cipher, const Bytes& key, const Bytes& iv, const Bytes& data, bool encrypt)
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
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

Bytes padded(Bytes data)
{
    data.push_back(0x80);
    while (data.size() % 8)
        data.push_back(0);
    return data;
}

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
    Bytes ka(key16.begin(), key16.begin() + 8);
    Bytes ka3;
    for (int i = 0; i < 3; ++i)
        ka3.insert(ka3.end(), ka.begin(), ka.end());
    Bytes iv(8, 0);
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

Bytes keyFrom(const Bytes& seed, std::uint8_t counter)
{
    Bytes d = seed;
    d.insert(d.end(), {0, 0, 0, counter});
    Bytes k = sha1Of(d);
    k.resize(16);
    // Parity bits do not change DES; they are left as they come.
    return k;
}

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
    if (value.size() >= 128)
        out.push_back(0x81);
    out.push_back(static_cast<std::uint8_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

} // namespace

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

SimulatedPassport::SimulatedPassport(std::string mrzInformation)
{
    m_seed = sha1Of(Bytes(mrzInformation.begin(), mrzInformation.end()));
    m_seed.resize(16);
}

void SimulatedPassport::setFile(std::uint16_t identifier, Bytes contents) { m_files[identifier] = std::move(contents); }

void SimulatedPassport::step()
{
    for (std::size_t i = m_ssc.size(); i > 0; --i)
        if (++m_ssc[i - 1] != 0)
            break;
}

Bytes SimulatedPassport::send(const Bytes& command)
{
    m_received.push_back(command);
    if (command.size() < 4)
        return withStatus({}, 0x6700);
    if (m_sessionOpen && (command[0] & 0x0C) == 0x0C)
        return answerProtected(command);
    return answerPlain(command);
}

Bytes SimulatedPassport::answerPlain(const Bytes& command)
{
    m_plain.push_back(command);
    const std::uint8_t ins = command[1];
    if (ins == 0xA4 && command[2] == 0x04) {
        const Bytes aid = {0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
        if (refuseApplication || command.size() < 12 || Bytes(command.begin() + 5, command.begin() + 12) != aid)
            return withStatus({}, 0x6A82);
        m_applicationSelected = true;
        m_sessionOpen = false;
        return withStatus({}, 0x9000);
    }
    if (!m_applicationSelected)
        return withStatus({}, 0x6985);
    if (ins == 0x84) {
        m_rndIC = m_fixedChallenge ? *m_fixedChallenge : randomBytes(8);
        return withStatus(m_rndIC, 0x9000);
    }
    if (ins == 0x82)
        return externalAuthenticate(command);
    // Without a session every file is protected.
    return withStatus({}, 0x6982);
}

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
    const Bytes s = tdes(kEnc, eIFD, false);
    const Bytes rndIFD(s.begin(), s.begin() + 8);
    if (Bytes(s.begin() + 8, s.begin() + 16) != m_rndIC)
        return withStatus({}, 0x6300);
    const Bytes kIFD(s.begin() + 16, s.end());
    const Bytes kIC = randomBytes(16);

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

    Bytes seed(16);
    for (std::size_t i = 0; i < 16; ++i)
        seed[i] = kIFD[i] ^ kIC[i];
    m_ksEnc = keyFrom(seed, 1);
    m_ksMac = keyFrom(seed, 2);
    m_ssc.assign(m_rndIC.begin() + 4, m_rndIC.end());
    m_ssc.insert(m_ssc.end(), rndIFD.begin() + 4, rndIFD.end());
    m_sessionOpen = true;
    m_current.reset();
    return withStatus(answer, 0x9000);
}

Bytes SimulatedPassport::answerProtected(const Bytes& command)
{
    const Bytes header(command.begin(), command.begin() + 4);
    if (command.size() < 6 || command[4] + 5u > command.size())
        return withStatus({}, 0x6700);
    const Bytes body(command.begin() + 5, command.begin() + 5 + command[4]);

    // Data objects: 85 or 87 (cryptogram), 97 (Le), 8E (MAC), in that order.
    Bytes macInput;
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
        if (tag == 0x8E) {
            mac = value;
        } else {
            macInput.insert(macInput.end(), body.begin() + static_cast<std::ptrdiff_t>(pos),
                            body.begin() + static_cast<std::ptrdiff_t>(start + length));
            if (tag == 0x87 && !value.empty()) {
                cryptogram = Bytes(value.begin() + 1, value.end());
            } else if (tag == 0x85) {
                cryptogram = value;
                oddForm = true;
            } else if (tag == 0x97 && value.size() == 1) {
                le = value[0] == 0 ? 256 : value[0];
            }
        }
        pos = start + length;
    }
    step();
    Bytes n = m_ssc;
    Bytes paddedHeader = padded(header);
    n.insert(n.end(), paddedHeader.begin(), paddedHeader.end());
    n.insert(n.end(), macInput.begin(), macInput.end());
    if (mac.size() != 8 || retailMac(m_ksMac, n) != mac) {
        // A chip ends its session on a wrong MAC.
        m_sessionOpen = false;
        return withStatus({}, 0x6988);
    }
    // An odd instruction's data are BER-TLV and must travel in DO'85'.
    const std::uint8_t ins = command[1];
    if (cryptogram && oddForm != ((ins & 1) != 0)) {
        m_sessionOpen = false;
        return withStatus({}, 0x6988);
    }
    Bytes data = cryptogram ? unpadded(tdes(m_ksEnc, *cryptogram, false)) : Bytes{};

    Bytes plain = {static_cast<std::uint8_t>(command[0] & ~0x0C), command[1], command[2], command[3]};
    plain.insert(plain.end(), data.begin(), data.end());
    if (le)
        plain.push_back(static_cast<std::uint8_t>(*le));
    m_plain.push_back(plain);

    auto [answer, status] = execute(ins, command[2], command[3], data, le);
    if (status != 0x9000 && !protectErrors)
        return withStatus({}, status);
    return protectAnswer(ins, answer, status);
}

std::pair<Bytes, std::uint16_t> SimulatedPassport::execute(std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                                                           const Bytes& data, std::optional<std::size_t> le)
{
    if (ins == 0xA4) {
        if (p1 != 0x02 || data.size() != 2)
            return {{}, 0x6A86};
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
            offset = static_cast<std::size_t>(p1 & 0x7F) << 8 | p2;
        } else {
            if (data.size() < 3 || data[0] != 0x54 || data[1] + 2u != data.size())
                return {{}, 0x6A80};
            for (std::size_t i = 2; i < data.size(); ++i)
                offset = offset << 8 | data[i];
        }
        const Bytes& file = m_files[*m_current];
        if (offset > file.size())
            return {{}, 0x6B00};
        const std::size_t count = std::min(le.value_or(256), file.size() - offset);
        Bytes chunk(file.begin() + static_cast<std::ptrdiff_t>(offset),
                    file.begin() + static_cast<std::ptrdiff_t>(offset + count));
        if (ins == 0xB1)
            return {object(0x53, chunk), 0x9000};
        return {chunk, 0x9000};
    }
    return {{}, 0x6D00};
}

Bytes SimulatedPassport::protectAnswer(std::uint8_t ins, const Bytes& data, std::uint16_t status)
{
    Bytes objects;
    if (!data.empty()) {
        Bytes cryptogram = tdes(m_ksEnc, padded(data), true);
        if (ins & 1) {
            objects = object(0x85, cryptogram);
        } else {
            cryptogram.insert(cryptogram.begin(), 0x01);
            objects = object(0x87, cryptogram);
        }
    }
    Bytes sw = {static_cast<std::uint8_t>(status >> 8), static_cast<std::uint8_t>(status)};
    Bytes statusObject = object(0x99, sw);
    objects.insert(objects.end(), statusObject.begin(), statusObject.end());
    step();
    Bytes k = m_ssc;
    k.insert(k.end(), objects.begin(), objects.end());
    Bytes mac = retailMac(m_ksMac, k);
    if (m_spoilMac) {
        mac[0] ^= 0x01;
        m_spoilMac = false;
    }
    Bytes macObject = object(0x8E, mac);
    objects.insert(objects.end(), macObject.begin(), macObject.end());
    return withStatus(objects, 0x9000);
}

Bytes ReplayTransport::send(const Bytes& command)
{
    if (m_next >= m_script.size()) {
        ADD_FAILURE() << "unexpected command " << hexString(command);
        return {0x6F, 0x00};
    }
    const Exchange& e = m_script[m_next++];
    EXPECT_EQ(hexString(command), hexString(e.command)) << "command " << m_next;
    return e.answer;
}

} // namespace velmora::chip
