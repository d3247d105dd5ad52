#pragma once

#include "VelmoraVault/Forms/Canonical.h"
#include "VelmoraVault/Forms/RecordValues.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Claims of an ask, the answers to them and an escrow processor's findings:
// their word forms, their canonical sub-lists and their order.
namespace velmora::Canonical {

enum class ClaimMode { predicate, disclose, attested, confirm };
enum class ClaimTier { selfAsserted, selfCaptured, peerAttested, walletVerified, issuerAttested, chipVerified };
enum class ClaimStatus { answered, absent, declined, unsupported };
enum class Outcome { cleared, notCleared, inconclusive, completed };
enum class FindingVerdict {
    issuerVerified,
    signedUntrusted,
    contradicted,
    evidenceInvalid,
    unsupported,
    recordsConfirmed,
    recordsNotFound,
    recordsMismatch,
    notChecked,
};
enum class CheckedVia { icao9303PA, iso18013Mdoc, trustlinePhone, ahaEcard, redcrossLookup, manual };

// The wire word of each case.
std::string_view rawValue(ClaimMode value);
std::string_view rawValue(ClaimTier value);
std::string_view rawValue(ClaimStatus value);
std::string_view rawValue(Outcome value);
std::string_view rawValue(FindingVerdict value);
std::string_view rawValue(CheckedVia value);

// The case of an exact, case-sensitive wire word; no value for any other text.
template <typename E>
std::optional<E> fromRawValue(std::string_view raw);
template <>
std::optional<ClaimMode> fromRawValue<ClaimMode>(std::string_view raw);
template <>
std::optional<ClaimTier> fromRawValue<ClaimTier>(std::string_view raw);
template <>
std::optional<ClaimStatus> fromRawValue<ClaimStatus>(std::string_view raw);
template <>
std::optional<Outcome> fromRawValue<Outcome>(std::string_view raw);
template <>
std::optional<FindingVerdict> fromRawValue<FindingVerdict>(std::string_view raw);
template <>
std::optional<CheckedVia> fromRawValue<CheckedVia>(std::string_view raw);

// Every case in declaration order (tiers from weakest to strongest).
template <typename E>
const std::vector<E>& allCases();
template <>
const std::vector<ClaimTier>& allCases<ClaimTier>();
template <>
const std::vector<Outcome>& allCases<Outcome>();
template <>
const std::vector<FindingVerdict>& allCases<FindingVerdict>();
template <>
const std::vector<CheckedVia>& allCases<CheckedVia>();

// JSON: the wire word as a JSON string; any other value fails the decoding
// with a DecodingError.
void to_json(nlohmann::json& j, ClaimMode value);
void from_json(const nlohmann::json& j, ClaimMode& value);
void to_json(nlohmann::json& j, ClaimTier value);
void from_json(const nlohmann::json& j, ClaimTier& value);
void to_json(nlohmann::json& j, ClaimStatus value);
void from_json(const nlohmann::json& j, ClaimStatus& value);
void to_json(nlohmann::json& j, Outcome value);
void from_json(const nlohmann::json& j, Outcome& value);
void to_json(nlohmann::json& j, FindingVerdict value);
void from_json(const nlohmann::json& j, FindingVerdict& value);
void to_json(nlohmann::json& j, CheckedVia value);
void from_json(const nlohmann::json& j, CheckedVia& value);

// The refusal of the attestation v2 builder.
class PayFormError : public Error {
public:
    enum Code { badAskHash, badPresence, badStatus, badRow };

    explicit PayFormError(Code code);
    Code code() const { return m_code; }
    // "bad-ask-hash", "bad-presence", "bad-status" or "bad-row".
    std::string_view rawValue() const;
    static std::optional<PayFormError> fromRawValue(std::string_view raw);

    friend bool operator==(const PayFormError& a, const PayFormError& b) { return a.m_code == b.m_code; }

private:
    Code m_code;
};

// The value of an answer: none, a predicate (boolean) or a text, in this order.
struct ClaimValue {
    struct None {
        friend bool operator==(None, None) { return true; }
    };
    std::variant<None, bool, std::string> value;

    static ClaimValue none() { return {None{}}; }
    static ClaimValue predicate(bool v) { return {v}; }
    static ClaimValue text(std::string v) { return {std::move(v)}; }

    bool isNone() const { return std::holds_alternative<None>(value); }
    // "true"/"false" for a predicate, the text, or the empty text for none.
    std::string canonicalText() const;

    friend bool operator==(const ClaimValue& a, const ClaimValue& b);
    std::size_t hashValue() const;
};

struct ClaimAnswer;
struct Finding;

// One claim of an ask.
struct ClaimRequest {
    // An amount to confirm; made only through make(), which checks all three.
    struct Money {
        std::int64_t amount = 0;
        std::string currency;
        std::string payee;

        // The checked construction: an amount of 1 to 999999999999, a
        // three-letter lower-case currency, and a payee of a lower-case name of
        // 2 to 16 characters starting with a letter, "_", then 8 to 64 ASCII
        // letters or digits. No value when any check fails.
        static std::optional<Money> make(std::int64_t amount, std::string currency, std::string payee);

        // What is wrong with the money parts of a received claim; the
        // description is what the screens show.
        class Problem : public Error {
        public:
            enum Code { partial, amount, currency, payee, notAConfirm };

            explicit Problem(Code code);
            Code code() const { return m_code; }

            friend bool operator==(const Problem& a, const Problem& b) { return a.m_code == b.m_code; }

        private:
            Code m_code;
        };

        // The money of a received claim from its three parts as read off the
        // wire: none when all three are absent; otherwise throws the Problem
        // of the first broken rule (only a confirm carries money, all three
        // together, then the amount, the currency and the payee as `make`
        // checks them).
        static std::optional<Money> problem(std::optional<std::int64_t> amount, const std::optional<std::string>& currency,
                                            const std::optional<std::string>& payee, bool isConfirm);

        friend bool operator==(const Money& a, const Money& b)
        {
            return a.amount == b.amount && sameText(a.currency, b.currency) && sameText(a.payee, b.payee);
        }
        std::size_t hashValue() const;

    private:
        Money(std::int64_t a, std::string c, std::string p) : amount(a), currency(std::move(c)), payee(std::move(p)) {}
    };

    std::string key;
    ClaimMode mode = ClaimMode::predicate;
    std::optional<std::string> reason{};
    std::optional<std::string> expect{};
    std::optional<std::string> words{};
    std::optional<std::string> code{};
    std::optional<std::string> expiresAt{};
    std::optional<Money> money{};

    // key, mode, reason, expect; then for confirm claims words, code and
    // expiresAt; then for confirm claims with money the amount, currency and
    // payee: 4, 7 or 10 items.
    Node node() const;
    bool isPaymentConfirm() const { return mode == ClaimMode::confirm && money.has_value(); }

    // Whether the first key sorts before the second in UTF-16 order.
    static bool keyOrder(std::string_view a, std::string_view b) { return utf16Less(a, b); }
    static bool keyOrder(const ClaimRequest& a, const ClaimRequest& b) { return utf16Less(a.key, b.key); }
    static bool keyOrder(const ClaimAnswer& a, const ClaimAnswer& b);
    // Findings are ordered by their field.
    static bool keyOrder(const Finding& a, const Finding& b);

    friend bool operator==(const ClaimRequest& a, const ClaimRequest& b);
    std::size_t hashValue() const;
};

// The answer to one claim.
struct ClaimAnswer {
    std::string key;
    ClaimMode mode = ClaimMode::predicate;
    ClaimTier tier = ClaimTier::selfAsserted;
    ClaimStatus status = ClaimStatus::answered;
    ClaimValue value{};
    std::optional<std::string> supportVouchID{};
    std::optional<std::string> supportCredentialID{};
    std::optional<std::string> askHash{};
    std::optional<std::string> presence{};
    bool payment = false;

    // The seven-item row: key, mode, tier, status, value, vouch, credential.
    // The ask hash, presence and payment flag are never part of it.
    Node row() const;

    friend bool operator==(const ClaimAnswer& a, const ClaimAnswer& b);
    std::size_t hashValue() const;
};

// One checked field of an escrow outcome.
struct Finding {
    std::string field;
    FindingVerdict verdict = FindingVerdict::notChecked;
    CheckedVia checkedVia = CheckedVia::manual;
    std::string checkedAt;

    // field, verdict, checked via, checked at.
    Node node() const;

    // {"field","verdict","checked_via","checked_at"}; decoding needs all four
    // with the right types and ignores other keys.
    nlohmann::json toJSON() const;
    static std::optional<Finding> fromJSON(const nlohmann::json& j);

    friend bool operator==(const Finding& a, const Finding& b);
    std::size_t hashValue() const;
};

void to_json(nlohmann::json& j, const Finding& value);
// Throws DecodingError when a key is missing or mistyped.
void from_json(const nlohmann::json& j, Finding& value);

} // namespace velmora::Canonical

template <>
struct std::hash<velmora::Canonical::ClaimValue> {
    std::size_t operator()(const velmora::Canonical::ClaimValue& v) const { return v.hashValue(); }
};
template <>
struct std::hash<velmora::Canonical::ClaimRequest::Money> {
    std::size_t operator()(const velmora::Canonical::ClaimRequest::Money& v) const { return v.hashValue(); }
};
template <>
struct std::hash<velmora::Canonical::ClaimRequest> {
    std::size_t operator()(const velmora::Canonical::ClaimRequest& v) const { return v.hashValue(); }
};
template <>
struct std::hash<velmora::Canonical::ClaimAnswer> {
    std::size_t operator()(const velmora::Canonical::ClaimAnswer& v) const { return v.hashValue(); }
};
template <>
struct std::hash<velmora::Canonical::Finding> {
    std::size_t operator()(const velmora::Canonical::Finding& v) const { return v.hashValue(); }
};
template <>
struct std::hash<velmora::Canonical::PayFormError> {
    std::size_t operator()(const velmora::Canonical::PayFormError& e) const noexcept
    {
        return std::hash<int>{}(static_cast<int>(e.code()));
    }
};
