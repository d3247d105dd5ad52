#pragma once

#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velmora {

// Directory reads made in the name of a mark carry the signing time, the
// mark's signature over the read's statement and, optionally, who signed.
struct SignedRead {
    // What a signed read needs of the mark's key: an ECDSA P-256 signature
    // (DER) over SHA-256 of the message, after asking the person with the
    // prompt. A refusal is thrown by the signer and no request is made.
    class Signer {
    public:
        virtual ~Signer() = default;
        virtual Bytes sign(const Bytes& message, const std::string& prompt) = 0;
    };

    // A signature and the whole-second time it was made at.
    struct Signature {
        std::int64_t at = 0;
        Bytes bytes;
    };

    // Sets "x-velmora-at" (decimal seconds), "x-velmora-sig" (unpadded
    // base64url) and, only when a signer is named, "x-velmora-by", each
    // replacing a header of the same name.
    static void authorise(HTTPRequest& request, std::int64_t time, const Bytes& signature,
                          const std::optional<std::string>& signer);

    // Takes the clock's time truncated to whole seconds, builds the statement
    // for that one time and signs it: the same integer goes into the
    // statement and into "x-velmora-at".
    static Signature sign(const std::function<Bytes(std::int64_t)>& statement, Signer& signer, const Clock& clock,
                          const std::string& prompt);

    // The two reads the program signs: a mark's bindings (no signer header)
    // and a request's result as its asker reads it.
    static Signature bindings(const std::string& locator, Signer& signer, const Clock& clock, const std::string& prompt);
    static Signature result(const std::string& requestID, const std::string& signerText, Signer& signer,
                            const Clock& clock, const std::string& prompt);

    // A GET of `url` with a 60-second time-out, authorised with the signature.
    static HTTPRequest request(const Url& url, const Signature& signature, const std::optional<std::string>& signer);
};

} // namespace velmora
