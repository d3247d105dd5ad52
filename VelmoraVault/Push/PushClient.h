#pragma once

#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Push/NoticeRead.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Error.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace velmora {

struct PushDeviceFields;
struct NoticeKeyActFields;

// The typed client of the directory's push endpoints. It signs nothing: the
// caller signs each statement's canonical list (built from the same fields)
// and hands over the signature, which travels as unpadded base64url. A plain
// value; calls may run at once on any thread, sharing only the session.
// Every call throws Failure, or the session's URLError unchanged.
struct PushClient {
    // The origin of the service's own site: the audience when a base address
    // yields no origin.
    static constexpr std::string_view siteOrigin = "https://velmora.id";
    // Answers longer than this are not read.
    static constexpr std::size_t maxAnswerBytes = 4 * 1024 * 1024;

    class Failure : public Error {
    public:
        enum class Case { refused, unreadable };

        // An answer outside 200 to 299, with the code and message of its body.
        static Failure refused(int status, std::optional<std::string> code = std::nullopt,
                               std::optional<std::string> message = std::nullopt);
        // An answer that did not decode, or a call that lacked a value it needs.
        static Failure unreadable();

        Case kind() const noexcept { return m_case; }
        int status() const noexcept { return m_status; }
        const std::optional<std::string>& code() const noexcept { return m_code; }
        const std::optional<std::string>& message() const noexcept { return m_message; }

        friend bool operator==(const Failure& a, const Failure& b)
        {
            if (a.m_case != b.m_case) return false;
            return a.m_case == Case::unreadable
                || (a.m_status == b.m_status && a.m_code == b.m_code && a.m_message == b.m_message);
        }

    private:
        Failure(Case kind, int status, std::optional<std::string> code, std::optional<std::string> message);
        Case m_case;
        int m_status;
        std::optional<std::string> m_code;
        std::optional<std::string> m_message;
    };

    // The answer of the signed notice read.
    struct Opened {
        std::string eventID;                  // "event_id"
        std::string kind;
        std::optional<std::string> state;
        std::optional<std::string> requestID; // "request_id"

        // None when a required key is missing or a key has the wrong type.
        static std::optional<Opened> fromJSON(const nlohmann::json& j);
        friend bool operator==(const Opened&, const Opened&) = default;
    };

    explicit PushClient(Url base, HTTPSession& session = VelmoraHTTP::session())
        : base(std::move(base)), session(&session)
    {
    }

    Url base;
    HTTPSession* session;

    // Two lower-case hex digits per byte, no separator.
    static std::string tokenHex(const Bytes& token);
    // The directory's audience rule (scheme, "://", host, ":" and the port
    // when it is not the scheme's own) for a URL with a scheme and a host;
    // siteOrigin otherwise.
    static std::string audienceOrigin(const Url& url);
    // The audience of every push statement: audienceOrigin of the base.
    std::string audience() const { return audienceOrigin(base); }

    // POST api/marks/<locator>/push: {"device": the registration's eleven
    // keys, "signature"}. The locator and the token hash are signed but not
    // sent; the token text is sent as given and the kinds sorted.
    void registerDevice(const PushDeviceFields& fields, const std::string& token, const Bytes& signature,
                        std::stop_token stop = {}) const;
    // POST api/marks/<locator>/push/notice-key: {"act", "signature"} and
    // "token" only when one is given; the answer's body as it came.
    Bytes noticeKeyAct(const NoticeKeyActFields& fields, const std::optional<std::string>& token,
                       const Bytes& signature, std::stop_token stop = {}) const;
    // POST api/marks/<locator>/notices/<event id>/read with the act. Without
    // an event id it throws unreadable and sends nothing.
    NoticeRead readNotice(const NoticeKeyActFields& fields, const Bytes& signature, std::stop_token stop = {}) const;
    // POST api/marks/<locator>/push/off: {"entry_id", "at", "signature"}.
    void turnOff(const std::string& locator, const std::string& entryID, const std::string& at,
                 const Bytes& signature, std::stop_token stop = {}) const;
    // GET api/marks/<locator>/notices/<event id> with the signed-read headers
    // (the time, the signature and the locator as signer).
    Opened openNotice(const std::string& locator, const std::string& eventID, std::int64_t at, const Bytes& signature,
                      std::stop_token stop = {}) const;
    // GET api/push: true only for a JSON object holding the boolean true
    // under "available".
    bool isAvailable(std::stop_token stop = {}) const;

    // The JSON objects the requests carry, as sent.
    static nlohmann::json deviceObject(const PushDeviceFields& fields, const std::string& token);
    static nlohmann::json actObject(const NoticeKeyActFields& fields);

private:
    Url urlFor(const std::string& path) const;
    HTTPResponse exchange(const HTTPRequest& request, std::stop_token stop) const;
    Bytes post(const std::string& path, const nlohmann::json& body, std::stop_token stop) const;
};

} // namespace velmora
