/*
 * Signs read requests and turns the signatures into GET requests. bindings and result each wrap
 * their statement builder in a lambda and hand it to sign, which reads the clock and calls the
 * signer; request then copies the resulting time and bytes into headers through authorise. No
 * state is kept between calls.
 */
#include "VelmoraVault/Directory/SignedRead.h"

#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/TimeText.h"

namespace velmora {

void SignedRead::authorise(HTTPRequest& request, std::int64_t time, const Bytes& signature,
                           const std::optional<std::string>& signer)
{
    request.setHeader("x-velmora-at", std::to_string(time));
    request.setHeader("x-velmora-sig", base64URLString(signature));
    if (signer) request.setHeader("x-velmora-by", *signer);
}

SignedRead::Signature SignedRead::sign(const std::function<Bytes(std::int64_t)>& statement, Signer& signer,
                                       const Clock& clock, const std::string& prompt)
{
    // The clock is read once and the value travels inside the Signature, so the time sent later
    // matches the time signed even when the person takes long to answer the prompt.
    const std::int64_t at = unixSeconds(clock.now());
    return Signature{at, signer.sign(statement(at), prompt)};
}

SignedRead::Signature SignedRead::bindings(const std::string& locator, Signer& signer, const Clock& clock,
                                           const std::string& prompt)
{
    return sign([&locator](std::int64_t at) { return Canonical::bindingsReadBytes(locator, at); }, signer, clock,
                prompt);
}

SignedRead::Signature SignedRead::result(const std::string& requestID, const std::string& signerText, Signer& signer,
                                         const Clock& clock, const std::string& prompt)
{
    // Capturing by reference is enough because sign calls the lambda before it returns and does
    // not store it.
    return sign([&](std::int64_t at) { return Canonical::resultReadBytes(requestID, signerText, at); }, signer, clock,
                prompt);
}

HTTPRequest SignedRead::request(const Url& url, const Signature& signature, const std::optional<std::string>& signer)
{
    HTTPRequest request;
    request.method = "GET";
    request.url = url;
    request.timeoutSeconds = 60;
    authorise(request, signature.at, signature.bytes, signer);
    return request;
}

} // namespace velmora
