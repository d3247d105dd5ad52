/*
 * Wraps command APDUs and unwraps their answers under one encryption key, one MAC key and a
 * counter that both directions share. protect encrypts the data, appends the expected length and
 * seals everything with a MAC; unprotect collects the answer's objects, checks the MAC, then the
 * protected status, and only then decrypts. Each direction advances the counter once before its
 * MAC, so an exchange moves it by two and calls must alternate in the order the chip sees them.
 */
#include "VelmoraVault/TravelDocs/SecureMessagingSession.h"

#include "VelmoraVault/TravelDocs/DER.h"
#include "VelmoraVault/TravelDocs/SecureMessagingCrypto.h"

#include <openssl/crypto.h>

namespace velmora {

namespace SMC = SecureMessagingCrypto;

namespace {

// Both directions start CBC from eight zero bytes.
const Bytes kZeroIV(8, 0);

const char* caseName(SecureMessagingSession::Failure::Case c)
{
    switch (c) {
    case SecureMessagingSession::Failure::Case::cardError: return "cardError";
    case SecureMessagingSession::Failure::Case::responseNotAuthentic: return "responseNotAuthentic";
    case SecureMessagingSession::Failure::Case::malformedResponse: return "malformedResponse";
    }
    return "";
}

} // namespace

SecureMessagingSession::Failure::Failure(Case kind, std::uint16_t statusWord, std::string text)
    : Error(std::move(text)), m_case(kind), m_statusWord(statusWord)
{
}

SecureMessagingSession::Failure SecureMessagingSession::Failure::cardError(std::uint16_t statusWord)
{
    // The number is decimal, so status word 6A82 reads cardError(27266).
    return Failure(Case::cardError, statusWord,
                   std::string(caseName(Case::cardError)) + "(" + std::to_string(statusWord) + ")");
}

SecureMessagingSession::Failure SecureMessagingSession::Failure::responseNotAuthentic()
{
    return Failure(Case::responseNotAuthentic, 0, caseName(Case::responseNotAuthentic));
}

SecureMessagingSession::Failure SecureMessagingSession::Failure::malformedResponse()
{
    return Failure(Case::malformedResponse, 0, caseName(Case::malformedResponse));
}

SecureMessagingSession::SecureMessagingSession(Bytes encryptionKey, Bytes macKey, Bytes sendSequenceCounter)
    : m_encryptionKey(std::move(encryptionKey)), m_macKey(std::move(macKey)), m_ssc(std::move(sendSequenceCounter))
{
}

SecureMessagingSession::~SecureMessagingSession()
{
    // The keys are wiped here because the members release their memory right after this body.
    OPENSSL_cleanse(m_encryptionKey.data(), m_encryptionKey.size());
    OPENSSL_cleanse(m_macKey.data(), m_macKey.size());
}

void SecureMessagingSession::incrementCounter()
{
    // Counts as one big-endian number: a byte that wraps to 00 carries into the one before it, so
    // a tail of 00 FF becomes 01 00. All FF wraps to all zeros.
    for (std::size_t i = m_ssc.size(); i > 0; --i)
        if (++m_ssc[i - 1] != 0)
            break;
}

Bytes SecureMessagingSession::lengthOctets(std::size_t length)
{
    // One byte holds lengths up to 127; longer ones need the 81 prefix, so 200 becomes 81 C8. The
    // caller must keep the length at 255 or less, since only one byte follows the prefix.
    if (length < 128)
        return {static_cast<std::uint8_t>(length)};
    return {0x81, static_cast<std::uint8_t>(length)};
}

Bytes SecureMessagingSession::protect(std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                                      const std::optional<Bytes>& data, std::optional<int> le)
{
    // Comes before the checks, so a call that ends in badLength has still used up a counter value.
    incrementCounter();
    // The class byte is marked as secure messaging before the MAC is computed, so the MAC covers
    // the header as it is sent: class 00 becomes 0C.
    const Bytes header = {static_cast<std::uint8_t>(cla | 0x0C), ins, p1, p2};
    if (le && *le < 0)
        throw SMC::Failure::badLength();

    Bytes objects;
    if (data && !data->empty()) {
        // Data of an odd instruction are BER-TLV already, so they travel in
        // DO'85' without the padding indicator that DO'87' carries.
        const bool oddInstruction = (ins & 0x01) != 0;
        Bytes padded = SMC::pad(*data);
        // The padding indicator counts towards the length: 16 data bytes pad to 24 and give a
        // value of 25, or 24 for an odd instruction.
        const std::size_t valueLength = padded.size() + (oddInstruction ? 0 : 1);
        if (valueLength > 255)
            throw SMC::Failure::badLength();
        Bytes key = SMC::tripleDESKey(m_encryptionKey);
        Bytes cryptogram = SMC::crypt(SMC::Algorithm::tripleDES, SMC::Operation::encrypt, key, kZeroIV, padded);
        OPENSSL_cleanse(key.data(), key.size());
        OPENSSL_cleanse(padded.data(), padded.size());
        objects.push_back(oddInstruction ? 0x85 : 0x87);
        Bytes length = lengthOctets(valueLength);
        objects.insert(objects.end(), length.begin(), length.end());
        if (!oddInstruction)
            objects.push_back(0x01);
        objects.insert(objects.end(), cryptogram.begin(), cryptogram.end());
    }
    if (le) {
        objects.push_back(0x97);
        objects.push_back(0x01);
        // 0 and values above 255 go out as 00, which in a short APDU asks for up to 256 bytes.
        objects.push_back(*le >= 1 && *le <= 255 ? static_cast<std::uint8_t>(*le) : 0x00);
    }
    // The 10 bytes are the MAC object, 8E 08 and eight MAC bytes, and the total must fit the
    // single length byte. That leaves room for 239 data bytes without le and 231 with it.
    if (objects.size() + 10 > 255)
        throw SMC::Failure::badLength();

    // The MAC input is the counter, the header padded to a block of its own, then the objects. The
    // counter is not sent, so both sides must hold the same value.
    Bytes n = m_ssc;
    Bytes paddedHeader = SMC::pad(header);
    n.insert(n.end(), paddedHeader.begin(), paddedHeader.end());
    n.insert(n.end(), objects.begin(), objects.end());
    Bytes mac = SMC::mac(n, m_macKey);

    Bytes apdu = header;
    apdu.push_back(static_cast<std::uint8_t>(objects.size() + 10));
    apdu.insert(apdu.end(), objects.begin(), objects.end());
    apdu.push_back(0x8E);
    apdu.push_back(0x08);
    apdu.insert(apdu.end(), mac.begin(), mac.end());
    apdu.push_back(0x00);
    return apdu;
}

Bytes SecureMessagingSession::unprotect(const Bytes& response)
{
    if (response.size() < 2)
        throw Failure::malformedResponse();
    const std::uint16_t sw = static_cast<std::uint16_t>(response[response.size() - 2] << 8 | response.back());
    // An error here ends the call before the counter advances for the answer.
    if (sw != 0x9000)
        throw Failure::cardError(sw);

    Bytes remaining(response.begin(), response.end() - 2);
    std::optional<Bytes> cryptogramObject;
    Bytes cryptogram;
    std::optional<DER::Element> status;
    std::optional<Bytes> receivedMac;
    while (!remaining.empty()) {
        std::pair<DER::Element, Bytes> next;
        try {
            next = DER::read(remaining);
        } catch (const DER::Failure&) {
            break;
        }
        DER::Element& e = next.first;
        if (e.tag == "87") {
            // The whole encoding is kept beside the value, because the MAC covers tag and length
            // as well.
            cryptogramObject = e.encoded;
            // The first value byte is the padding indicator and is not part of the cryptogram. An
            // empty value has no such byte to skip.
            cryptogram = e.value.empty() ? Bytes{} : Bytes(e.value.begin() + 1, e.value.end());
        } else if (e.tag == "85") {
            // The answer to an odd instruction: BER-TLV data, no indicator.
            cryptogramObject = e.encoded;
            cryptogram = e.value;
        } else if (e.tag == "99") {
            status = e;
        } else if (e.tag == "8E") {
            receivedMac = e.value;
        }
        remaining = std::move(next.second);
    }
    if (!receivedMac)
        throw Failure::malformedResponse();

    incrementCounter();
    // The order is fixed as counter, cryptogram object, status object, whatever order they arrived
    // in.
    Bytes k = m_ssc;
    if (cryptogramObject)
        k.insert(k.end(), cryptogramObject->begin(), cryptogramObject->end());
    if (status)
        k.insert(k.end(), status->encoded.begin(), status->encoded.end());
    // mac returns 8 bytes, so a received MAC of another length fails here as well.
    if (!SMC::constantTimeEqual(*receivedMac, SMC::mac(k, m_macKey)))
        throw Failure::responseNotAuthentic();

    // The outer status word can be forged by anyone on the way; the protected
    // one is the chip's own, and only success lets the data through.
    if (status) {
        if (status->value.size() != 2)
            throw Failure::malformedResponse();
        const std::uint16_t inner = static_cast<std::uint16_t>(status->value[0] << 8 | status->value[1]);
        if (inner != 0x9000)
            throw Failure::cardError(inner);
    }

    // An authentic answer without data ends here; unpad would reject empty input with badLength.
    if (cryptogram.empty())
        return {};
    Bytes key = SMC::tripleDESKey(m_encryptionKey);
    Bytes plain = SMC::crypt(SMC::Algorithm::tripleDES, SMC::Operation::decrypt, key, kZeroIV, cryptogram);
    OPENSSL_cleanse(key.data(), key.size());
    return SMC::unpad(plain);
}

} // namespace velmora
