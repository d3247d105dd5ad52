/*
 * Turns the claim enums into their words and back, checks payment fields, and gives requests,
 * answers and findings their canonical rows, equality and hashes. One array of words per enum
 * serves writing, reading and listing alike, with a word's position standing for the enumerator's
 * number. Decoding from JSON reports bad input by throwing DecodingError, which Finding::fromJSON
 * turns into an empty optional. In the types whose equality and hashValue are both defined here,
 * the two go over the same fields, so a new field belongs in both.
 */
#include "VelmoraVault/Forms/Claims.h"

#include <nlohmann/json.hpp>

#include <array>

namespace velmora::Canonical {
namespace {

// In this and the following arrays the order must be that of the enumerators: "attested" at index
// 2 is the word of the enumerator with value 2. A word put in the middle shifts the meaning of
// those after it. The array size must equal the number of words too, since a place left unfilled
// would be an empty view and would match "".
constexpr std::array<std::string_view, 4> kModes = {"predicate", "disclose", "attested", "confirm"};
constexpr std::array<std::string_view, 6> kTiers = {"self_asserted",   "self_captured",   "peer_attested",
                                                    "wallet_verified", "issuer_attested", "chip_verified"};
constexpr std::array<std::string_view, 4> kStatuses = {"answered", "absent", "declined", "unsupported"};
constexpr std::array<std::string_view, 4> kOutcomes = {"cleared", "not_cleared", "inconclusive", "completed"};
constexpr std::array<std::string_view, 9> kVerdicts = {
    "issuer_verified",   "signed_untrusted",  "contradicted",     "evidence_invalid", "unsupported",
    "records_confirmed", "records_not_found", "records_mismatch", "not_checked"};
constexpr std::array<std::string_view, 6> kVias = {"icao9303_pa",  "iso18013_mdoc",   "trustline_phone",
                                                   "aha_ecard",    "redcross_lookup", "manual"};
constexpr std::array<std::string_view, 4> kPayFormErrors = {"bad-ask-hash", "bad-presence", "bad-status", "bad-row"};

// The match is exact and case-sensitive, so "Confirm" finds nothing in kModes. E stands only in
// the return type and must be named by the caller, while N is deduced from the array.
template <typename E, std::size_t N>
std::optional<E> lookUp(const std::array<std::string_view, N>& words, std::string_view raw)
{
    for (std::size_t i = 0; i < N; ++i)
        if (words[i] == raw) return static_cast<E>(i);
    return std::nullopt;
}

// The array is passed for its length alone: four words give the enumerators 0 to 3, in that order.
template <typename E, std::size_t N>
std::vector<E> casesOf(const std::array<std::string_view, N>&)
{
    std::vector<E> out;
    for (std::size_t i = 0; i < N; ++i) out.push_back(static_cast<E>(i));
    return out;
}

// The target is assigned only after both checks pass, so a throw leaves it as it was. The label in
// `what` goes into the message, followed by the word received when it is a string but not a known
// one.
template <typename E>
void readWord(const nlohmann::json& j, E& value, const char* what)
{
    if (!j.is_string()) throw DecodingError(std::string("a ") + what + " is not a JSON string");
    const auto& text = j.get_ref<const std::string&>();
    const auto found = fromRawValue<E>(text);
    if (!found) throw DecodingError(std::string("not a ") + what + " word: " + text);
    value = *found;
}

// Absent text becomes "", which holds its place in a canonical row. An absent reason and an empty
// one therefore give the same row.
std::string textOr(const std::optional<std::string>& text) { return text ? *text : std::string(); }

// True for empty text, so callers check the length themselves.
bool allOf(std::string_view text, bool (*accept)(char))
{
    for (char c : text)
        if (!accept(c)) return false;
    return true;
}

// Plain ASCII ranges, unlike the <cctype> functions, do not depend on the locale and take negative
// char values: a byte of a non-ASCII character is simply no match.
bool isLowerLetter(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLowerAlnum(char c) { return isLowerLetter(c) || isDigit(c); }
bool isAlnum(char c) { return isLowerAlnum(c) || (c >= 'A' && c <= 'Z'); }

} // namespace

// The value is used as an index with no range check, here and in the overloads below, so it must
// be one of the enumerators that has a word.
std::string_view rawValue(ClaimMode v) { return kModes[static_cast<std::size_t>(v)]; }
std::string_view rawValue(ClaimTier v) { return kTiers[static_cast<std::size_t>(v)]; }
std::string_view rawValue(ClaimStatus v) { return kStatuses[static_cast<std::size_t>(v)]; }
std::string_view rawValue(Outcome v) { return kOutcomes[static_cast<std::size_t>(v)]; }
std::string_view rawValue(FindingVerdict v) { return kVerdicts[static_cast<std::size_t>(v)]; }
std::string_view rawValue(CheckedVia v) { return kVias[static_cast<std::size_t>(v)]; }

template <>
std::optional<ClaimMode> fromRawValue<ClaimMode>(std::string_view raw) { return lookUp<ClaimMode>(kModes, raw); }
template <>
std::optional<ClaimTier> fromRawValue<ClaimTier>(std::string_view raw) { return lookUp<ClaimTier>(kTiers, raw); }
template <>
std::optional<ClaimStatus> fromRawValue<ClaimStatus>(std::string_view raw)
{
    return lookUp<ClaimStatus>(kStatuses, raw);
}
template <>
std::optional<Outcome> fromRawValue<Outcome>(std::string_view raw) { return lookUp<Outcome>(kOutcomes, raw); }
template <>
std::optional<FindingVerdict> fromRawValue<FindingVerdict>(std::string_view raw)
{
    return lookUp<FindingVerdict>(kVerdicts, raw);
}
template <>
std::optional<CheckedVia> fromRawValue<CheckedVia>(std::string_view raw) { return lookUp<CheckedVia>(kVias, raw); }

// The list is built on the first call and kept for the rest of the run, so callers may hold on to
// the reference. The same goes for the other allCases below.
template <>
const std::vector<ClaimTier>& allCases<ClaimTier>()
{
    static const auto cases = casesOf<ClaimTier>(kTiers);
    return cases;
}
template <>
const std::vector<Outcome>& allCases<Outcome>()
{
    static const auto cases = casesOf<Outcome>(kOutcomes);
    return cases;
}
template <>
const std::vector<FindingVerdict>& allCases<FindingVerdict>()
{
    static const auto cases = casesOf<FindingVerdict>(kVerdicts);
    return cases;
}
template <>
const std::vector<CheckedVia>& allCases<CheckedVia>()
{
    static const auto cases = casesOf<CheckedVia>(kVias);
    return cases;
}

// JSON carries the word, not the enumerator's number, so reordering an enum together with its
// array leaves JSON already written readable.
void to_json(nlohmann::json& j, ClaimMode v) { j = std::string(rawValue(v)); }
void from_json(const nlohmann::json& j, ClaimMode& v) { readWord(j, v, "claim mode"); }
void to_json(nlohmann::json& j, ClaimTier v) { j = std::string(rawValue(v)); }
void from_json(const nlohmann::json& j, ClaimTier& v) { readWord(j, v, "claim tier"); }
void to_json(nlohmann::json& j, ClaimStatus v) { j = std::string(rawValue(v)); }
void from_json(const nlohmann::json& j, ClaimStatus& v) { readWord(j, v, "claim status"); }
void to_json(nlohmann::json& j, Outcome v) { j = std::string(rawValue(v)); }
void from_json(const nlohmann::json& j, Outcome& v) { readWord(j, v, "outcome"); }
void to_json(nlohmann::json& j, FindingVerdict v) { j = std::string(rawValue(v)); }
void from_json(const nlohmann::json& j, FindingVerdict& v) { readWord(j, v, "finding verdict"); }
void to_json(nlohmann::json& j, CheckedVia v) { j = std::string(rawValue(v)); }
void from_json(const nlohmann::json& j, CheckedVia& v) { readWord(j, v, "checked-via"); }

// The code indexes kPayFormErrors directly, so that array follows the order of Code. The word
// handed to Error is the one fromRawValue reads back.
PayFormError::PayFormError(Code code) : Error(std::string(kPayFormErrors[code])), m_code(code) {}

std::string_view PayFormError::rawValue() const { return kPayFormErrors[m_code]; }

// The error is returned, not thrown; an unknown word gives an empty optional.
std::optional<PayFormError> PayFormError::fromRawValue(std::string_view raw)
{
    const auto code = lookUp<Code>(kPayFormErrors, raw);
    if (!code) return std::nullopt;
    return PayFormError(*code);
}

// The type is lost here: the boolean true and the text "true" both give "true", and a value that
// is neither boolean nor text gives "". Equality and hashValue do keep the types apart.
std::string ClaimValue::canonicalText() const
{
    if (const bool* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
    if (const std::string* s = std::get_if<std::string>(&value)) return *s;
    return "";
}

bool operator==(const ClaimValue& a, const ClaimValue& b)
{
    // Comparing the alternatives first keeps true and "true" unequal, and makes the std::get below
    // certain to find a string in b.
    if (a.value.index() != b.value.index()) return false;
    if (const auto* s = std::get_if<std::string>(&a.value)) return sameText(*s, std::get<std::string>(b.value));
    return a.value == b.value;
}

std::size_t ClaimValue::hashValue() const
{
    Hasher h;
    // The index goes in first, so a value holding neither a boolean nor a string still contributes
    // which alternative it is.
    h.add(value.index());
    if (const bool* b = std::get_if<bool>(&value)) h.flag(*b);
    if (const std::string* s = std::get_if<std::string>(&value)) h.text(*s);
    return h.value();
}

// Gives a Money only if all three fields have the right form, and an empty optional without a
// reason otherwise; problem() is the variant that says which field failed. The upper limit is the
// largest twelve-digit number, and the lower limit of 1 rules out zero and negative amounts.
std::optional<ClaimRequest::Money> ClaimRequest::Money::make(std::int64_t amount, std::string currency,
                                                             std::string payee)
{
    // The amount's own decimal text must match ^[1-9][0-9]{0,11}$.
    if (amount < 1 || amount > 999'999'999'999) return std::nullopt;
    // ^[a-z]{3}$
    if (currency.size() != 3 || !allOf(currency, isLowerLetter)) return std::nullopt;
    // ^[a-z][a-z0-9]{1,15}_[A-Za-z0-9]{8,64}$: the name cannot hold "_", so the
    // first underscore is the separator.
    const auto underscore = payee.find('_');
    if (underscore == std::string::npos) return std::nullopt;
    // Both views point into payee, so payee may be moved only once the checks on them are done.
    // "acct_12345678" splits into "acct" and "12345678" and passes, the tail being just long
    // enough.
    const std::string_view name = std::string_view(payee).substr(0, underscore);
    const std::string_view tail = std::string_view(payee).substr(underscore + 1);
    // The length test comes first, so name[0] is read only when there is a character: "_12345678"
    // has an empty name and stops at the size.
    if (name.size() < 2 || name.size() > 16 || !isLowerLetter(name[0]) || !allOf(name, isLowerAlnum))
        return std::nullopt;
    // A second underscore lands in the tail and is refused there: "acct_1234_5678" leaves
    // "1234_5678", long enough but not all letters and digits.
    if (tail.size() < 8 || tail.size() > 64 || !allOf(tail, isAlnum)) return std::nullopt;
    return Money(amount, std::move(currency), std::move(payee));
}

namespace {

std::string moneyProblemDescription(ClaimRequest::Money::Problem::Code code)
{
    using Problem = ClaimRequest::Money::Problem;
    // There is no default case, so compilers that warn about unhandled enumerators will point here
    // when a Code is added.
    switch (code) {
    case Problem::partial: return "a payment confirm carries amount, currency and payee together";
    case Problem::amount: return "amount is a positive integer of at most twelve digits, in the currency's smallest unit";
    case Problem::currency: return "currency is an ISO 4217 code, three lowercase letters";
    case Problem::payee: return "payee is a prefix, an underscore and an id (acct_… in test mode)";
    case Problem::notAConfirm: return "only a confirm carries amount, currency and payee";
    }
    return {};
}

} // namespace

ClaimRequest::Money::Problem::Problem(Code code) : Error(moneyProblemDescription(code)), m_code(code) {}

// Returns nothing when no payment field is given, the Money when all are well formed, and
// otherwise throws the first Problem met. The order decides which one is reported: an amount alone
// on a request that is not a confirm gives notAConfirm, not partial.
std::optional<ClaimRequest::Money> ClaimRequest::Money::problem(std::optional<std::int64_t> amount,
                                                                const std::optional<std::string>& currency,
                                                                const std::optional<std::string>& payee, bool isConfirm)
{
    if (!amount && !currency && !payee) return std::nullopt;
    if (!isConfirm) throw Problem(Problem::notAConfirm);
    if (!amount || !currency || !payee) throw Problem(Problem::partial);
    // These two checks repeat those in make() and must stay equal to them. Were make() to become
    // stricter on the amount, the refusal would come out below as a payee problem.
    if (*amount < 1 || *amount > 999'999'999'999) throw Problem(Problem::amount);
    if (currency->size() != 3 || !allOf(*currency, isLowerLetter)) throw Problem(Problem::currency);
    // Amount and currency have passed by now, so an empty result can only come from the payee.
    auto money = make(*amount, *currency, *payee);
    if (!money) throw Problem(Problem::payee);
    return money;
}

std::size_t ClaimRequest::Money::hashValue() const
{
    return Hasher().integer(amount).text(currency).text(payee).value();
}

// The row has four items, seven for a confirm, and ten for a confirm with money. Items are known
// by position alone, so absent texts are written as "" and not left out. Outside a confirm, words,
// code, expiresAt and money do not enter the row, though equality still compares them.
Node ClaimRequest::node() const
{
    List items{key, rawValue(mode), textOr(reason), textOr(expect)};
    if (mode == ClaimMode::confirm) {
        items.emplace_back(textOr(words));
        items.emplace_back(textOr(code));
        items.emplace_back(textOr(expiresAt));
        if (money) {
            // Canonical lists hold only texts and lists, so the amount goes in as decimal text:
            // 1250 becomes "1250".
            items.emplace_back(std::to_string(money->amount));
            items.emplace_back(money->currency);
            items.emplace_back(money->payee);
        }
    }
    return Node::list(std::move(items));
}

bool operator==(const ClaimRequest& a, const ClaimRequest& b)
{
    return sameText(a.key, b.key) && a.mode == b.mode && sameText(a.reason, b.reason) &&
           sameText(a.expect, b.expect) && sameText(a.words, b.words) && sameText(a.code, b.code) &&
           sameText(a.expiresAt, b.expiresAt) && a.money == b.money;
}

std::size_t ClaimRequest::hashValue() const
{
    Hasher h;
    h.text(key).add(static_cast<std::size_t>(mode)).text(reason).text(expect).text(words).text(code).text(expiresAt);
    // Whether there is money is hashed before the money itself, so its absence counts as well.
    h.add(money.has_value());
    if (money) h.add(money->hashValue());
    return h.value();
}

// A strict "comes before" by UTF-16 code units: equal keys give false both ways. This differs from
// byte order beyond U+FFFF: U+10000 starts with the unit D800 and so sorts before U+FF61, while in
// UTF-8 it sorts after it.
bool ClaimRequest::keyOrder(const ClaimAnswer& a, const ClaimAnswer& b) { return utf16Less(a.key, b.key); }

bool ClaimRequest::keyOrder(const Finding& a, const Finding& b) { return utf16Less(a.field, b.field); }

// The row always has seven items, with "" for a missing support id. askHash, presence and payment
// are left out of it, so answers that differ only in those are unequal yet give the same row.
Node ClaimAnswer::row() const
{
    return Node::list({key, rawValue(mode), rawValue(tier), rawValue(status), value.canonicalText(),
                       textOr(supportVouchID), textOr(supportCredentialID)});
}

bool operator==(const ClaimAnswer& a, const ClaimAnswer& b)
{
    return sameText(a.key, b.key) && a.mode == b.mode && a.tier == b.tier && a.status == b.status &&
           a.value == b.value && sameText(a.supportVouchID, b.supportVouchID) &&
           sameText(a.supportCredentialID, b.supportCredentialID) && sameText(a.askHash, b.askHash) &&
           sameText(a.presence, b.presence) && a.payment == b.payment;
}

std::size_t ClaimAnswer::hashValue() const
{
    Hasher h;
    h.text(key).add(static_cast<std::size_t>(mode)).add(static_cast<std::size_t>(tier));
    h.add(static_cast<std::size_t>(status)).add(value.hashValue()).text(supportVouchID).text(supportCredentialID);
    h.text(askHash).text(presence).flag(payment);
    return h.value();
}

// Four texts in fixed order; moving or adding one changes the canonical bytes of every finding.
Node Finding::node() const { return Node::list({field, rawValue(verdict), rawValue(checkedVia), checkedAt}); }

bool operator==(const Finding& a, const Finding& b)
{
    return sameText(a.field, b.field) && a.verdict == b.verdict && a.checkedVia == b.checkedVia &&
           sameText(a.checkedAt, b.checkedAt);
}

std::size_t Finding::hashValue() const
{
    return Hasher()
        .text(field)
        .add(static_cast<std::size_t>(verdict))
        .add(static_cast<std::size_t>(checkedVia))
        .text(checkedAt)
        .value();
}

nlohmann::json Finding::toJSON() const
{
    nlohmann::json j;
    to_json(j, *this);
    return j;
}

std::optional<Finding> Finding::fromJSON(const nlohmann::json& j)
{
    // Two kinds of failure mean "not a finding": DecodingError from the checks in this file, and
    // the JSON library's own exceptions. Others, such as running out of memory, pass through to
    // the caller.
    try {
        Finding f;
        from_json(j, f);
        return f;
    } catch (const DecodingError&) {
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

void to_json(nlohmann::json& j, const Finding& f)
{
    // Starting from a fresh object drops whatever j held before.
    j = nlohmann::json::object();
    j["field"] = f.field;
    j["verdict"] = std::string(rawValue(f.verdict));
    j["checked_via"] = std::string(rawValue(f.checkedVia));
    j["checked_at"] = f.checkedAt;
}

void from_json(const nlohmann::json& j, Finding& f)
{
    if (!j.is_object()) throw DecodingError("a finding is not a JSON object");
    // A member that is null counts as missing. Members other than the four asked for are ignored.
    const auto member = [&](const char* key) -> const nlohmann::json& {
        const auto it = j.find(key);
        if (it == j.end() || it->is_null()) throw DecodingError(std::string("a finding has no \"") + key + "\"");
        return *it;
    };
    // An empty string is accepted: only the JSON type is checked, not the content.
    const auto text = [&](const char* key) -> std::string {
        const auto& v = member(key);
        if (!v.is_string()) throw DecodingError(std::string("a finding's \"") + key + "\" is not a string");
        return v.get<std::string>();
    };
    // The fields are gathered in a local finding and moved over at the end, so a throw halfway
    // leaves f untouched.
    Finding out;
    out.field = text("field");
    from_json(member("verdict"), out.verdict);
    from_json(member("checked_via"), out.checkedVia);
    out.checkedAt = text("checked_at");
    f = std::move(out);
}

} // namespace velmora::Canonical
