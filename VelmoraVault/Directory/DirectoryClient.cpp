/*
 * Carries requests to the directory server and turns its answers into bytes, JSON or thrown
 * refusals. `get` and `postForBody` build a request and pass it to `send`, which returns 2xx
 * bodies and throws a Refusal for other statuses; `post` and `pacedGet` add JSON reading on top.
 * `pacedGet` books a slot in the Pacer before each attempt, and after a 429 it pushes the key's
 * next slot back, so that the following booking yields the wait. Clients holding the same Pacer
 * share those slots, and with them each other's back-off. The helpers at the top read numbers and
 * dates without regard to the process locale.
 */
#include "VelmoraVault/Directory/DirectoryClient.h"

#include "VelmoraVault/Support/JsonReader.h"
#include "VelmoraVault/Support/JsonWriter.h"
#include "VelmoraVault/Support/TimeText.h"

#include "VelmoraVault/Support/Unicode.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace velmora {

namespace {

std::string refusalSentence(int status, const std::optional<std::string>& code, const std::string& error)
{
    // A missing code shows as "-", so a 404 with the error "gone" reads "404 -: gone".
    return std::to_string(status) + " " + code.value_or("-") + ": " + error;
}

std::string numberText(const nlohmann::json& value)
{
    // is_number_integer holds for signed and unsigned values alike; they are read apart because an
    // unsigned value above the int64 maximum would not survive the signed read.
    if (value.is_number_integer()) {
        return value.is_number_unsigned() ? std::to_string(value.get<std::uint64_t>())
                                          : std::to_string(value.get<std::int64_t>());
    }
    const double d = value.get<double>();
    char buf[64];
    // to_chars gives the shortest text that reads back to the same double and ignores the locale:
    // 0.1 stays "0.1" and 3.0 becomes "3".
    const auto result = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, result.ptr);
}

// A whole-text number by the C library's rules (decimal with exponent,
// hexadecimal, infinity), read in the C locale whatever the process uses.
std::optional<double> cNumber(const std::string& text)
{
    // Made once, on first use, and kept for the life of the process.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = strtod_l(text.c_str(), &end, cLocale);
    // The whole text must be consumed, so "12s" is refused, and so is text with an embedded NUL,
    // where strtod_l stops early. "nan" does pass; the caller's `>= 0` test turns it away.
    if (end != text.c_str() + text.size() || end == text.c_str()) return std::nullopt;
    return value;
}

// Takes up to maxCount digits from the front of `s`. On failure both `s` and `out` stay as they
// were. The callers ask for at most four digits, which keeps the int far from overflow.
bool readDigits(std::string_view& s, std::size_t minCount, std::size_t maxCount, int& out)
{
    std::size_t n = 0;
    int value = 0;
    while (n < s.size() && n < maxCount && s[n] >= '0' && s[n] <= '9') {
        value = value * 10 + (s[n] - '0');
        ++n;
    }
    if (n < minCount) return false;
    s.remove_prefix(n);
    out = value;
    return true;
}

bool take(std::string_view& s, std::string_view expected)
{
    // substr shortens the count when `s` is shorter than `expected`, so a short text simply fails
    // to match.
    if (s.substr(0, expected.size()) != expected) return false;
    s.remove_prefix(expected.size());
    return true;
}

// "EEE, dd MMM yyyy HH:mm:ss zzz" in English names, the zone GMT or UTC
// (optionally with an offset such as GMT+02:00).
std::optional<Date> httpDate(std::string_view s)
{
    static constexpr std::string_view days[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    static constexpr std::string_view months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                  "jul", "aug", "sep", "oct", "nov", "dec"};
    if (s.size() < 3) return std::nullopt;
    const std::string day = asciiLowercased(s.substr(0, 3));
    // The weekday must be a known name but is not compared with the date itself.
    if (std::find(std::begin(days), std::end(days), day) == std::end(days)) return std::nullopt;
    s.remove_prefix(3);
    int dd = 0, yyyy = 0, hh = 0, mm = 0, ss = 0;
    if (!take(s, ", ") || !readDigits(s, 1, 2, dd) || !take(s, " ") || s.size() < 3) return std::nullopt;
    const std::string month = asciiLowercased(s.substr(0, 3));
    const auto m = std::find(std::begin(months), std::end(months), month);
    if (m == std::end(months)) return std::nullopt;
    s.remove_prefix(3);
    if (!take(s, " ") || !readDigits(s, 4, 4, yyyy) || !take(s, " ") || !readDigits(s, 2, 2, hh) || !take(s, ":")
        || !readDigits(s, 2, 2, mm) || !take(s, ":") || !readDigits(s, 2, 2, ss) || !take(s, " "))
        return std::nullopt;
    const auto monthNumber = static_cast<unsigned>(m - std::begin(months) + 1);
    static constexpr int lengths[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (yyyy % 4 == 0 && yyyy % 100 != 0) || yyyy % 400 == 0;
    // The table gives February 29 days and this line takes one away outside leap years: 1900 gets
    // 28, 2000 gets 29.
    const int monthLength = monthNumber == 2 && !leap ? 28 : lengths[monthNumber - 1];
    if (dd < 1 || dd > monthLength || hh > 23 || mm > 59 || ss > 59) return std::nullopt;

    std::string zone = asciiLowercased(s);
    int offsetSeconds = 0;
    if (zone.rfind("gmt", 0) == 0 || zone.rfind("utc", 0) == 0) {
        std::string_view rest = std::string_view(zone).substr(3);
        if (!rest.empty()) {
            const int sign = rest[0] == '+' ? 1 : rest[0] == '-' ? -1 : 0;
            if (sign == 0) return std::nullopt;
            rest.remove_prefix(1);
            int oh = 0, om = 0;
            if (!readDigits(rest, 1, 2, oh)) return std::nullopt;
            // Minutes are needed only after a colon: "GMT+2" and "GMT+02:00" both read, while
            // "GMT+0200" leaves digits over and is refused below.
            if (take(rest, ":") && !readDigits(rest, 2, 2, om)) return std::nullopt;
            if (!rest.empty() || oh > 18 || om > 59) return std::nullopt;
            offsetSeconds = sign * (oh * 3600 + om * 60);
        }
    } else {
        return std::nullopt;
    }
    const auto daysSince1970 = daysFromCivil(yyyy, monthNumber, static_cast<unsigned>(dd));
    // The offset is subtracted to reach UTC: 12:00:00 GMT+02:00 is 10:00:00 UTC.
    const double seconds = static_cast<double>(daysSince1970) * 86400.0 + hh * 3600 + mm * 60 + ss - offsetSeconds;
    return Date{seconds};
}

// Searches arrays and objects to any depth; integers are always finite, so only floating-point
// values are tested.
bool hasNonFiniteNumber(const nlohmann::json& value)
{
    if (value.is_number_float()) return !std::isfinite(value.get<double>());
    if (value.is_structured()) {
        for (const auto& item : value)
            if (hasNonFiniteNumber(item)) return true;
    }
    return false;
}

} // namespace

// MARK: Pacer

DirectoryClient::Pacer::Pacer(double minimumInterval, int maxRetries, const Clock& clock)
    : m_minimumInterval(std::isnan(minimumInterval) ? 1.0 : std::max(minimumInterval, 1.0)),
      m_maxRetries(maxRetries), m_clock(&clock)
{
}

// The slot is read and moved on under one lock, so two threads cannot book the same one. With an
// interval of 1, three calls at the same moment return 0, 1 and 2; a slot already past counts as
// now, so idle time is not saved up.
double DirectoryClient::Pacer::reserve(const std::string& key, Date now)
{
    std::lock_guard guard(m_lock);
    Date slot = now;
    if (const auto found = m_next.find(key); found != m_next.end() && !(found->second < now)) slot = found->second;
    m_next[key] = slot.adding(m_minimumInterval);
    return std::max(0.0, slot.secondsSince(now));
}

void DirectoryClient::Pacer::holdOff(const std::string& key, double seconds)
{
    // Uses the pacer's own clock, while `reserve` is given the caller's time; both must tell the
    // same time for the slots to make sense.
    const Date target = m_clock->now().adding(seconds);
    std::lock_guard guard(m_lock);
    const auto found = m_next.find(key);
    // A later slot stays, so a short hold-off cannot cut a longer one. Waits already handed out by
    // `reserve` are not lengthened.
    if (found == m_next.end() || found->second < target) m_next[key] = target;
}

const std::shared_ptr<DirectoryClient::Pacer>& DirectoryClient::Pacer::shared()
{
    // One pacer for the whole process, so clients made with the default argument space their
    // requests together.
    static const std::shared_ptr<Pacer> pacer = std::make_shared<Pacer>(1.0, 5);
    return pacer;
}

// MARK: Refusal

DirectoryClient::Refusal::Refusal(int status, const Bytes& body) : Error(""), status(status)
{
    // Only the reported fields are kept; the body itself is neither copied nor
    // held, whatever its size or shape.
    const auto parsed = JsonReader::parseOrDiscarded(body);
    static const nlohmann::json empty = nlohmann::json::object();
    // A body that is not a JSON object reads as an empty one, so every field keeps its default and
    // the refusal still carries its status. Both operands are const lvalues of one type, so the
    // reference binds without a copy.
    const nlohmann::json& object = parsed.is_object() ? parsed : empty;
    if (const auto d = object.find("detail"); d != object.end() && d->is_object()) {
        // Detail is flattened to text: true becomes "1" and 12 becomes "12". Nulls, arrays and
        // nested objects are dropped.
        for (const auto& [key, value] : d->items()) {
            if (value.is_string()) detail[key] = value.get<std::string>();
            else if (value.is_boolean()) detail[key] = value.get<bool>() ? "1" : "0";
            else if (value.is_number()) detail[key] = numberText(value);
        }
    }
    // The code inside "detail" wins over the top-level one. It may have been a number there,
    // whereas the top-level code counts only as a string.
    if (const auto c = detail.find("code"); c != detail.end()) code = c->second;
    else if (const auto top = object.find("code"); top != object.end() && top->is_string())
        code = top->get<std::string>();
    if (const auto e = object.find("error"); e != object.end() && e->is_string()) error = e->get<std::string>();
    // The base was built with an empty sentence because code and error were not yet known; this
    // assigns the base part alone and leaves the fields as they are.
    static_cast<Error&>(*this) = Error(refusalSentence(status, code, error));
}

std::optional<std::string> DirectoryClient::Refusal::holdID() const
{
    const auto found = detail.find("hold_id");
    if (found == detail.end()) return std::nullopt;
    return found->second;
}

// No value both when the key is absent and when its text does not read as a time, so a caller
// cannot tell the two apart.
std::optional<Date> DirectoryClient::Refusal::detailDate(const std::string& key) const
{
    const auto found = detail.find(key);
    if (found == detail.end()) return std::nullopt;
    const auto ms = parseTimeMillis(found->second);
    if (!ms) return std::nullopt;
    return Date::fromMillis(*ms);
}

std::optional<double> DirectoryClient::Refusal::retryAfterSeconds(std::string_view header, Date now)
{
    const std::string text(trimmedWhiteSpace(header, false));
    double seconds = 0;
    // The number is tried before the date. "-5" and "nan" fail the comparison, do not read as a
    // date either, and give no value.
    if (const auto number = cNumber(text); number && *number >= 0) {
        seconds = *number;
    } else if (const auto date = httpDate(text)) {
        seconds = std::max(0.0, date->secondsSince(now));
    } else {
        return std::nullopt;
    }
    // The directory sets no upper bound; a year or "inf" would overflow the
    // wait, so it is held to a day. Anything shorter is kept as sent.
    return std::min(seconds, Pacer::maxRetryAfter);
}

// MARK: Client

DirectoryClient::DirectoryClient(Url base, HTTPSession& session, std::shared_ptr<Pacer> pacer, const Clock& clock,
                                 Sleeper& sleeper)
    : base(std::move(base)), session(&session), pacer(std::move(pacer)), clock(&clock), sleeper(&sleeper)
{
}

std::string DirectoryClient::origin(const Url& url)
{
    if (url.scheme.empty() || !url.host) return url.absoluteString();
    const std::string scheme = asciiLowercased(url.scheme);
    std::string host = asciiLowercased(*url.host);
    // A colon in the host means IPv6; without brackets its last group could not be told from the
    // port.
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    if (!url.port || (*url.port == 443 && scheme == "https") || (*url.port == 80 && scheme == "http"))
        return scheme + "://" + host;
    return scheme + "://" + host + ":" + std::to_string(*url.port);
}

std::string DirectoryClient::segment(std::string_view text) { return percentEncodedSegment(text); }

Url DirectoryClient::url(std::string_view path, const std::vector<QueryItem>& query) const
{
    return appendingPath(base, path, query);
}

std::pair<int, Bytes> DirectoryClient::send(HTTPRequest request, std::stop_token stop) const
{
    // libcurl keeps no answer cache; the session never revalidates either.
    HTTPResponse response = session->send(request, stop);
    if (response.status >= 200 && response.status <= 299) return {response.status, std::move(response.body)};
    Refusal refusal(response.status, response.body);
    if (response.status != 0) {
        // An unreadable header leaves `retryAfter` empty, which `pacedGet` treats as 0, so its own
        // back-off applies.
        if (const auto header = response.header("Retry-After"))
            refusal.retryAfter = Refusal::retryAfterSeconds(*header, clock->now());
    }
    throw refusal;
}

Bytes DirectoryClient::get(std::string_view path, const std::vector<QueryItem>& query, const Headers& headers,
                           std::stop_token stop) const
{
    HTTPRequest request;
    request.method = "GET";
    request.url = url(path, query);
    request.timeoutSeconds = 60;
    for (const auto& [name, value] : headers) request.setHeader(name, value);
    return send(std::move(request), stop).second;
}

nlohmann::json DirectoryClient::pacedGet(const std::string& path, const std::string& key, const Headers& headers,
                                         std::stop_token stop) const
{
    int attempt = 0;
    Bytes body;
    while (true) {
        const double wait = pacer->reserve(key, clock->now());
        // Waits before every attempt, the first included, since other callers may hold earlier
        // slots for this key. A false result from the sleeper is taken as a stop.
        if (wait > 0 && !sleeper->sleep(wait, stop)) throw Cancelled();
        try {
            body = get(path, {}, headers, stop);
            break;
        } catch (const Refusal& refusal) {
            // Only a 429 is repeated; other refusals and transport errors leave at once. With 5
            // retries at most six requests go out, and the last 429 is thrown to the caller.
            if (refusal.status != 429 || attempt >= pacer->maxRetries()) throw;
            // Doubles with each attempt: an interval of 1 gives 1, 2, 4, 8 and 16 seconds, then
            // the cap. Limiting the exponent to 64 keeps the power in range for a large retry
            // count.
            const double backoff = std::min(std::ldexp(pacer->minimumInterval(), std::min(attempt, 64)), Pacer::maxBackoff);
            const double asked = std::min(refusal.retryAfter.value_or(0), Pacer::maxRetryAfter);
            // The longer wait wins: with a back-off of 4 seconds, a Retry-After of 120 holds the
            // key for 120. Nothing sleeps here; the next `reserve` returns the remaining time.
            pacer->holdOff(key, asked > backoff ? asked : backoff);
            ++attempt;
        }
    }
    auto parsed = JsonReader::parseOrDiscarded(body);
    // Read after the loop, so a malformed 2xx answer is not retried.
    if (!parsed.is_object()) throw Failure::malformed(path);
    return parsed;
}

std::pair<int, nlohmann::json> DirectoryClient::post(const std::string& path, const nlohmann::json& object,
                                                     const Headers& headers, std::stop_token stop) const
{
    auto [status, body] = postForBody(path, object, headers, stop);
    // An empty object may therefore stand for an empty, unreadable or non-object answer; a caller
    // that needs a key has to check for it.
    if (body.empty()) return {status, nlohmann::json::object()};
    auto parsed = JsonReader::parseOrDiscarded(body);
    if (!parsed.is_object()) return {status, nlohmann::json::object()};
    return {status, std::move(parsed)};
}

std::pair<int, Bytes> DirectoryClient::postForBody(const std::string& path, const nlohmann::json& object,
                                                   const Headers& headers, std::stop_token stop) const
{
    HTTPRequest request;
    request.method = "POST";
    request.url = url(path);
    request.timeoutSeconds = 60;
    request.setHeader("content-type", "application/json");
    for (const auto& [name, value] : headers) request.setHeader(name, value);
    // Tested before the body is written, so neither `onPost` nor the server sees a request with
    // such a number.
    if (hasNonFiniteNumber(object)) throw Error("the request body holds a number JSON cannot carry");
    // Absent values that the protocol sends as null stay in the body as null.
    request.body = JsonWriter::writeBytes(object, JsonWriter::Slashes::escaped, JsonWriter::Nulls::kept);
    // The observer gets the very bytes that are sent, before the outcome is known. The test is
    // needed because calling an empty std::function throws.
    if (onPost) onPost(path, request.body);
    return send(std::move(request), stop);
}

} // namespace velmora
