/*
 * Puts claim keys, day dates and field values into words and back. claimKeyTitle builds on phrase,
 * which tries the key as a document code, then as a claim, and otherwise falls back to the key
 * with its separators made spaces. plainText picks the wording by the type the value holds and
 * sends dates through the day formatter. Every format and parse shares one ICU object, made on
 * first use and guarded by its own lock.
 */
#include "VelmoraVault/Asks/ClaimWords.h"

#include "VelmoraVault/Asks/ClaimAnswering.h"
#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Support/Unicode.h"
#include "VelmoraVault/Vault/VaultItem.h"

#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <mutex>

namespace velmora {
namespace ClaimAnswering {
namespace {

// A day date has ten characters; anything far longer cannot be one, and is
// not handed to the parser at all.
constexpr std::size_t kLongestDayText = 64;

struct SharedDayFormat {
    // If ICU cannot build the formatter, format stays null; string and date test for that and
    // answer with empty text or no date.
    SharedDayFormat()
    {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"yyyy-MM-dd"),
                                                            icu::Locale("en_US_POSIX"), status);
        if (U_FAILURE(status)) return;
        // The formatter takes ownership of the zone it adopts, while getGMT returns a shared
        // constant that must not be deleted, hence the clone.
        made->adoptTimeZone(icu::TimeZone::getGMT()->clone());
        // Strict parsing refuses "2023-02-30" instead of rolling it over into March.
        made->setLenient(false);
        format = std::move(made);
    }

    // ICU's formatters may not be used from two threads at once.
    std::mutex lock;
    // Set once in the constructor and never replaced, so it can be tested for null without the
    // lock.
    std::unique_ptr<icu::SimpleDateFormat> format;
};

SharedDayFormat& sharedDayFormat()
{
    static SharedDayFormat shared;
    return shared;
}

bool isKeyCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.'; }

// "legal_name" gives "Legal name".
std::string humanised(std::string_view name)
{
    std::string text(name);
    for (char& c : text)
        if (c == '.' || c == '_') c = ' ';
    // Takes the first whole grapheme, not the first byte, so that a letter of several bytes is
    // capitalised in one piece.
    const std::string_view first = graphemePrefix(text, 1);
    return uppercased(first) + text.substr(first.size());
}

} // namespace

std::string DayFormatter::string(Date date) const
{
    SharedDayFormat& shared = sharedDayFormat();
    if (!shared.format || !std::isfinite(date.secondsSince1970)) return {};
    icu::UnicodeString out;
    {
        std::lock_guard guard(shared.lock);
        // ICU counts milliseconds since 1970 and Date counts seconds.
        shared.format->format(date.secondsSince1970 * 1000.0, out);
    }
    std::string text;
    out.toUTF8String(text);
    return text;
}

std::optional<Date> DayFormatter::date(std::string_view text) const
{
    SharedDayFormat& shared = sharedDayFormat();
    // The size limit also keeps the narrowing to int32_t below within range.
    if (!shared.format || text.empty() || text.size() > kLongestDayText) return std::nullopt;
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    icu::ParsePosition position(0);
    UDate parsed;
    {
        std::lock_guard guard(shared.lock);
        // This overload reports failure through position alone, so parsed means nothing until the
        // check below has passed.
        parsed = shared.format->parse(input, position);
    }
    // The whole text must be the date.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    // Back from milliseconds: "1970-01-02" parses to 86400000 and becomes 86400 seconds.
    return Date{parsed / 1000.0};
}

const DayFormatter& dayFormatter()
{
    static const DayFormatter formatter;
    return formatter;
}

std::string fieldKey(std::string_view label)
{
    // Trimming comes first so that outer spaces do not become "_"; lower-casing must precede the
    // loop because isKeyCharacter accepts no capitals.
    const std::string lower = lowercased(trimmedWhiteSpace(label));
    std::string out;
    bool inRun = false;
    // Bytes outside a-z, 0-9, "_" and "." (every byte of a non-ASCII
    // character among them) fold into the run they belong to.
    for (char c : lower) {
        if (isKeyCharacter(c)) {
            out.push_back(c);
            // A literal "_" or "." is kept and ends the run, so "a - b" gives "a_b" but "a _ b"
            // gives "a___b".
            inRun = false;
        } else if (!inRun) {
            out.push_back('_');
            inRun = true;
        }
    }
    return out;
}

std::string phrase(std::string_view key)
{
    if (const auto code = documentCodeFromClaimKey(key)) return "Signed document " + groupedDocumentCode(*code);
    const auto claim = readClaim(key);
    if (!claim) {
        std::string text(key);
        for (char& c : text)
            if (c == '.' || c == '_' || c == ':') c = ' ';
        return text;
    }
    if (const auto* age = std::get_if<Age>(&*claim)) return "Over " + std::to_string(age->minimum);
    if (const auto* field = std::get_if<FieldClaim>(&*claim)) return humanised(field->key);
    if (const auto* holds = std::get_if<Holds>(&*claim)) {
        // The general wording below would lower-case this kind to "photo id".
        if (holds->kind == "photo_id") return "Holds photo ID";
        const std::string kind = lowercased(humanised(holds->kind));
        // The article follows the first letter of the worded kind; an empty kind takes "a".
        const bool vowel = !kind.empty() && std::string_view("aeiou").find(kind.front()) != std::string_view::npos;
        return std::string("Holds ") + (vowel ? "an" : "a") + " " + kind;
    }
    // std::get throws if the claim holds another type, so a new kind of claim needs its own branch
    // above this line.
    return humanised(std::get<Current>(*claim).kind) + " in date";
}

} // namespace ClaimAnswering

std::string plainText(const FieldValue& value)
{
    struct Visit {
        std::string operator()(const std::string& text) const { return text; }
        std::string operator()(const Date& date) const { return ClaimAnswering::dayFormatter().string(date); }
        std::string operator()(double number) const
        {
            std::array<char, 64> buffer{};
            // 2^63: every whole double below it in magnitude fits in 64 bits.
            constexpr double kWholeLimit = 9223372036854775808.0;
            // The range is checked before the cast because converting a double that does not fit
            // in long long is undefined. 3.0 gives "3"; a whole number of 2^63 or more goes on to
            // to_chars.
            if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < kWholeLimit)
                return std::to_string(static_cast<long long>(number));
            // The shortest digits that read back as the same double; small
            // magnitudes with an exponent, the rest written out in full.
            const auto format = std::isfinite(number) && std::fabs(number) < 0.0001 ? std::chars_format::scientific
                                                                                     : std::chars_format::fixed;
            const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number, format);
            // Fixed notation can outgrow the buffer: 1e300 needs 301 digits. The overload without
            // a format then chooses the shorter exponent form, "1e+300", which fits.
            if (result.ec != std::errc()) {
                const auto general = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
                return std::string(buffer.data(), general.ptr);
            }
            return std::string(buffer.data(), result.ptr);
        }
        std::string operator()(bool flag) const { return flag ? "true" : "false"; }
        std::string operator()(const AttachmentRef&) const { return {}; }
    };
    return std::visit(Visit{}, value.value);
}

std::string claimKeyTitle(std::string_view key)
{
    static constexpr std::array<std::string_view, 9> abbreviations{"cpr", "id",  "dbs", "ssn", "dob",
                                                                   "ein", "tin", "hiv", "cdl"};
    const std::string words = ClaimAnswering::phrase(key);
    std::string title;
    std::size_t start = 0;
    // Split at every single space, so that two spaces in a row survive.
    for (;;) {
        const std::size_t space = words.find(' ', start);
        const std::string_view word =
            std::string_view(words).substr(start, space == std::string::npos ? std::string::npos : space - start);
        // The comparison ignores case but needs the whole word: "Ssn" becomes "SSN", while "Idle"
        // stays as it is.
        const bool known =
            std::find(abbreviations.begin(), abbreviations.end(), lowercased(word)) != abbreviations.end();
        title += known ? uppercased(word) : std::string(word);
        // The last word has no space after it, so the loop ends only once that word is appended.
        // Empty wording passes through once and gives an empty title.
        if (space == std::string::npos) break;
        title += ' ';
        start = space + 1;
    }
    return title;
}

} // namespace velmora
