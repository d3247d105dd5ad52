/*
 * Decides which directory base address is in force and turns typed or stored text into a checked
 * Url. `DirectoryAddress::check` trims, parses and tests the text; `DirectoryBase::parse` puts its
 * own plain-http rule around that, and `resolve`, `forBackground` and `change` read every override
 * through `parse`. Debug builds share one stored string under `storageKey`: `change` writes it
 * after confirmation, `resolve` drops it once it no longer parses, and `forBackground` only reads
 * it. In release builds no stored override takes effect. Refusals leave `parse` as the base
 * Failure, with the address Failure carried inside where there is one.
 */
#include "VelmoraVault/Directory/DirectoryBase.h"

#include "VelmoraVault/Platform/Defaults.h"

#include "VelmoraVault/Support/Unicode.h"

#include <cstdio>

namespace velmora {

namespace {

// Lower-cased, with brackets stripped from both ends.
std::string normalisedHost(std::string_view host)
{
    // Both kinds of bracket go from either end, so "[::1]" and "::1" compare alike; a host of
    // nothing but brackets ends up empty.
    std::string h = asciiLowercased(host);
    while (!h.empty() && (h.front() == '[' || h.front() == ']')) h.erase(h.begin());
    while (!h.empty() && (h.back() == '[' || h.back() == ']')) h.pop_back();
    return h;
}

bool endsWith(std::string_view text, std::string_view tail)
{
    // The size test must come first: with a shorter text the subtraction would wrap round and
    // substr would throw.
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The text in double quotes, with quotes, backslashes and control characters
// escaped, so that a pasted address with hidden characters shows them.
std::string quotedLiteral(std::string_view text)
{
    std::string out = "\"";
    for (char ch : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the `< 0x20` test;
        // unsigned, UTF-8 text goes through unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[12];
                std::snprintf(buf, sizeof buf, "\\u{%X}", c);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

std::string addressSentence(DirectoryAddress::Failure::Kind kind, const std::string& text)
{
    switch (kind) {
    case DirectoryAddress::Failure::Kind::notAnAddress:
        // Only this text may have failed to parse, so only it is quoted and escaped; `check`
        // throws the other two kinds after a successful parse.
        return quotedLiteral(text) + " is not a directory address (https://host, optionally a path)";
    case DirectoryAddress::Failure::Kind::notHTTPS:
        return text + " is not https; plain http is only for a development worker on this machine or network";
    case DirectoryAddress::Failure::Kind::insecureHostNotLocal:
        return "plain http to " + text + " would cross a network nobody here controls; use https";
    }
    return text;
}

bool isProductionAddress(const Url& url)
{
    // Case does not matter in scheme or host, and the path is not compared, but any explicit port
    // makes the address an override.
    return asciiLowercased(url.scheme) == "https" && url.host && asciiLowercased(*url.host) == DirectoryAddress::productionHost
        && !url.port;
}

} // namespace

// The base class is initialised before the members, so the sentence is built from `text` before
// `text` is moved into `m_text`.
DirectoryAddress::Failure::Failure(Kind kind, std::string text)
    : Error(addressSentence(kind, text)), m_kind(kind), m_text(std::move(text))
{
}

const Url& DirectoryAddress::official()
{
    static const Url url = *Url::parse("https://" + std::string(productionHost));
    return url;
}

Url DirectoryAddress::check(std::string_view text, bool allowPlainHTTPToLocalHost)
{
    const std::string t(trimmedWhiteSpace(text, true));
    const auto url = Url::parse(t);
    // Port and path may stay; a user, password, query or fragment refuses the address, as does a
    // missing or empty host.
    if (!url || url->scheme.empty() || !url->host || url->host->empty() || url->user || url->password || url->query
        || url->fragment)
        throw Failure(Failure::Kind::notAnAddress, t);
    const std::string scheme = asciiLowercased(url->scheme);
    if (scheme == "https") return *url;
    if (scheme == "http") {
        if (!allowPlainHTTPToLocalHost) throw Failure(Failure::Kind::notHTTPS, t);
        if (isLocalHost(*url->host)) return *url;
        throw Failure(Failure::Kind::insecureHostNotLocal, *url->host);
    }
    throw Failure(Failure::Kind::notAnAddress, t);
}

std::optional<std::array<int, 4>> DirectoryAddress::ipv4Octets(std::string_view host)
{
    std::array<int, 4> octets{};
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const auto dot = host.find('.', start);
        const auto octetText = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // The count test stops a fifth piece before it could be written past the array. Empty
        // pieces refuse "1.2.3." and "1..2.3", and three characters keep the value at 999 or less,
        // so the int cannot overflow.
        if (count == 4 || octetText.empty() || octetText.size() > 3) return std::nullopt;
        // A leading sign is read as the platform's integer reading does.
        std::size_t i = 0;
        bool negative = false;
        if (octetText[0] == '+' || octetText[0] == '-') {
            negative = octetText[0] == '-';
            i = 1;
            if (octetText.size() == 1) return std::nullopt;
        }
        int value = 0;
        for (; i < octetText.size(); ++i) {
            if (octetText[i] < '0' || octetText[i] > '9') return std::nullopt;
            value = value * 10 + (octetText[i] - '0');
        }
        if (negative) value = -value;
        // The range is tested after the sign is applied: "+10" reads as 10 and "-0" as 0, while
        // "-1" and "256" give no value.
        if (value < 0 || value > 255) return std::nullopt;
        octets[count++] = value;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (count != 4) return std::nullopt;
    return octets;
}

bool DirectoryAddress::isLocalHost(std::string_view host)
{
    const std::string h = normalisedHost(host);
    if (h == "localhost" || endsWith(h, ".localhost") || endsWith(h, ".local")) return true;
    if (const auto o = ipv4Octets(h)) {
        const int a = (*o)[0], b = (*o)[1];
        return a == 10 || a == 127 || (a == 100 && b >= 64 && b <= 127) || (a == 169 && b == 254)
            || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
    }
    if (h == "::1") return true;
    // The colon separates IPv6 unique local addresses such as "fd12::1" from ordinary names that
    // merely begin with the same letters, such as "fdx.example".
    if (h.rfind("fc", 0) == 0 || h.rfind("fd", 0) == 0) return h.find(':') != std::string::npos;
    return h.rfind("fe80:", 0) == 0;
}

bool DirectoryAddress::isProduction(const Url& url) { return isProductionAddress(url); }

DirectoryBase::Failure::Failure(Kind kind, std::string sentence, std::optional<DirectoryAddress::Failure> address,
                                std::string host)
    : Error(std::move(sentence)), m_kind(kind), m_address(std::move(address)), m_host(std::move(host))
{
}

DirectoryBase::Failure DirectoryBase::Failure::address(DirectoryAddress::Failure failure)
{
    // Copied out before the move below: arguments are evaluated in no fixed order, so reading the
    // sentence inside the call could meet a moved-from failure.
    std::string sentence = failure.sentence();
    return Failure(Kind::address, std::move(sentence), std::move(failure), {});
}

DirectoryBase::Failure DirectoryBase::Failure::plainHTTPNotLocal(std::string host)
{
    return Failure(Kind::plainHTTPNotLocal,
                   "plain http to " + host
                       + " would cross a network nobody here controls; use https, or a worker on this machine or the "
                         "tailnet",
                   std::nullopt, host);
}

DirectoryBase::Failure DirectoryBase::Failure::notInThisBuild()
{
    return Failure(Kind::notInThisBuild, "this build always uses " + std::string(DirectoryAddress::productionHost),
                   std::nullopt, {});
}

DirectoryBase::Failure DirectoryBase::Failure::declined()
{
    return Failure(Kind::declined, "nothing was changed: the device owner did not confirm", std::nullopt, {});
}

const Url& DirectoryBase::compiled()
{
    static const Url url = DirectoryAddress::official();
    return url;
}

bool DirectoryBase::isLoopbackOrTailnet(std::string_view host)
{
    const std::string h = normalisedHost(host);
    if (h == "localhost" || endsWith(h, ".localhost") || h == "::1" || endsWith(h, ".ts.net")) return true;
    if (const auto o = DirectoryAddress::ipv4Octets(h))
        return (*o)[0] == 127 || ((*o)[0] == 100 && (*o)[1] >= 64 && (*o)[1] <= 127);
    return false;
}

Url DirectoryBase::parse(std::string_view text)
{
    const std::string t(trimmedWhiteSpace(text, true));
    const bool plain = asciiLowercased(t).rfind("http://", 0) == 0;
    const std::string candidate = plain ? "https://" + t.substr(7) : t;
    Url url;
    try {
        url = DirectoryAddress::check(candidate, false);
    } catch (const DirectoryAddress::Failure& failure) {
        throw Failure::address(failure);
    }
    if (!plain) return url;
    const std::string host = url.host.value_or("");
    if (!isLoopbackOrTailnet(host)) throw Failure::plainHTTPNotLocal(host);
    url.scheme = "http";
    return url;
}

Url DirectoryBase::resolve(Build build, Defaults& store)
{
    const std::string key(storageKey);
    if (build == Build::release) {
        // A release build also clears any override that a debug build left in the same store.
        store.remove(key);
        return compiled();
    }
    const auto stored = store.string(key);
    if (!stored) return compiled();
    try {
        return parse(*stored);
    } catch (const Failure&) {
        store.remove(key);
        return compiled();
    }
}

// Leaves the store alone even when the text is unreadable, and is stricter than `resolve`: an
// override to a host that `isLocalHost` does not accept, even over https, gives way to the
// compiled address.
Url DirectoryBase::forBackground(Build build, const Defaults& store)
{
    if (build == Build::release) return compiled();
    const auto stored = store.string(storageKey);
    if (!stored) return compiled();
    try {
        Url url = parse(*stored);
        if (url.host && DirectoryAddress::isLocalHost(*url.host)) return url;
    } catch (const Failure&) {
    }
    return compiled();
}

Url DirectoryBase::change(std::string_view text, Build build, Defaults& store, const std::function<bool()>& confirm)
{
    if (build != Build::debug) throw Failure::notInThisBuild();
    Url url = parse(text);
    // An empty `confirm` counts as a refusal; calling it would throw std::bad_function_call.
    // Nothing has been stored up to this point.
    if (!confirm || !confirm()) throw Failure::declined();
    const std::string key(storageKey);
    // Choosing the compiled address removes the override instead of storing a copy, so the key
    // exists only while something else is chosen.
    if (url == compiled()) store.remove(key);
    else store.set(key, url.absoluteString());
    return url;
}

// No value means production. The port is left out of the host, so the production host on port 8443
// counts as an override yet shows the plain host name.
std::optional<std::string> DirectoryBase::overrideHost(const Url& url)
{
    if (isProductionAddress(url)) return std::nullopt;
    if (url.host) return *url.host;
    return url.absoluteString();
}

} // namespace velmora
