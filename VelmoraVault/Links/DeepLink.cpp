/*
 * Turns link texts into destinations and destinations back into links, and ties the home-screen
 * quick actions to both. Parsing goes in two stages: split cuts the text into scheme, host and
 * path without judging them, then parse accepts only exact combinations of host and path segments
 * and checks the shape of the payload. The pieces are views into the caller's text until a payload
 * is copied into the Destination. The way back is looser, since url checks characters but not
 * payload shapes, so it can build a link that parse refuses.
 */
#include "VelmoraVault/Links/DeepLink.h"

#include "VelmoraVault/Links/Site.h"
#include "VelmoraVault/Support/Hex.h"
#include "VelmoraVault/Support/Unicode.h"

#include <vector>

namespace velmora {

namespace {

constexpr std::string_view https = "https";

// The characters a URL may carry as written (unreserved, reserved and "%").
bool isURLCharacter(char c)
{
    if (isAsciiLetter(c) || isAsciiDigit(c)) return true;
    // Spaces, quotes, backslashes and control characters are among those left out, and a single
    // one makes the whole link invalid.
    static constexpr std::string_view others = "-._~:/?#[]@!$&'()*+,;=%";
    return others.find(c) != std::string_view::npos;
}

bool isSixteenHex(std::string_view text) { return text.size() == 16 && isLowerHex(text); }

bool isRequestID(std::string_view text)
{
    // The first underscore ends the prefix; a second one would land among the digits and fail the
    // hex test.
    const std::size_t underscore = text.find('_');
    // An empty prefix is refused, so the text must be one or more letters a to z, the underscore
    // and exactly 32 lower-case hex digits.
    if (underscore == std::string_view::npos || underscore == 0) return false;
    for (const char c : text.substr(0, underscore))
        if (c < 'a' || c > 'z') return false;
    const std::string_view digits = text.substr(underscore + 1);
    return digits.size() == 32 && isLowerHex(digits);
}

// The length counts the prefix too: "esc_" with 32 digits makes 36, "ev_" with 32 makes 35.
bool isPrefixedHex(std::string_view text, std::string_view prefix, std::size_t length)
{
    // The size is compared first, which keeps the later substr within the text as long as length
    // is not below the prefix's size.
    return text.size() == length && text.substr(0, prefix.size()) == prefix && isLowerHex(text.substr(prefix.size()));
}

// The parts of a link as written, split the way RFC 3986 reads a URI
// reference with a scheme; none when the text is not one.
struct Parts {
    // The views point into the text given to split and must not outlive it.
    std::string_view scheme;
    bool hasUserInfo = false;
    std::optional<std::string_view> host;
    bool hasPort = false;
    std::string_view path;
};

std::optional<Parts> split(std::string_view url)
{
    for (const char c : url)
        if (!isURLCharacter(c)) return std::nullopt;
    const std::size_t colon = url.find(':');
    // An empty text has no colon, so url[0] is not reached for it.
    if (colon == std::string_view::npos || colon == 0 || !isAsciiLetter(url[0])) return std::nullopt;
    Parts parts;
    parts.scheme = url.substr(0, colon);
    for (const char c : parts.scheme)
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    std::string_view rest = url.substr(colon + 1);
    // Query and fragment go first, so that a "/", "@" or ":" inside them cannot be mistaken for
    // part of the host or path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t end = rest.find('/');
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        // The last "@" counts: in "a@b@host" the host is "host". The mark is remembered because
        // parse refuses links with user information.
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
            parts.hasUserInfo = true;
            authority.remove_prefix(at + 1);
        }
        std::size_t portColon = authority.rfind(':');
        // A bracketed host contains colons of its own. For "[::1]" the search starts at the
        // closing bracket and finds no port; for "[::1]:80" it finds the one before 80.
        if (!authority.empty() && authority.front() == '[') {
            const std::size_t close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            portColon = authority.find(':', close);
        }
        if (portColon != std::string_view::npos) {
            for (const char c : authority.substr(portColon + 1))
                if (!isAsciiDigit(c)) return std::nullopt;
            // Set even when no digits follow the colon, so "host:" counts as having a port.
            parts.hasPort = true;
            authority = authority.substr(0, portColon);
        }
        parts.host = authority;
    }
    parts.path = rest;
    return parts;
}

} // namespace

// Takes everything after the "//", so siteAddress must end with the host name; a trailing slash
// would become part of the host and no link would match.
const std::string_view DeepLink::host = siteAddress.substr(siteAddress.find("//") + 2);

std::optional<std::string> Destination::url() const
{
    const std::string site = "https://" + std::string(DeepLink::host);
    const std::string own = std::string(DeepLink::scheme) + "://";
    std::string link;
    switch (kind) {
    case Kind::ask: link = site + "/r/" + payload; break;
    case Kind::task: link = site + "/tasks/" + payload; break;
    case Kind::mark: link = site + "/m/" + payload; break;
    case Kind::join: link = site + "/devices/join/" + payload; break;
    case Kind::notice: link = own + "notice/" + payload; break;
    case Kind::inbox: link = own + "inbox"; break;
    case Kind::devices: link = own + "devices"; break;
    case Kind::waitingChange: link = own + "devices/waiting"; break;
    case Kind::scan: link = own + "scan"; break;
    case Kind::showMark: link = own + "show"; break;
    case Kind::askSomeone: link = own + "ask-someone"; break;
    case Kind::yourAsks: link = own + "asks"; break;
    case Kind::notForThisApp: return std::nullopt;
    }
    // Refuses a payload with, say, a space in it. A "/", "?" or "%" passes, as the payload is not
    // escaped.
    for (const char c : link)
        if (!isURLCharacter(c)) return std::nullopt;
    return link;
}

bool Destination::isShortcutDestination() const
{
    // Must stay in step with what destination(HomeShortcut) returns. A kind not listed here counts
    // as no shortcut destination.
    switch (kind) {
    case Kind::inbox:
    case Kind::scan:
    case Kind::showMark:
    case Kind::askSomeone:
    case Kind::yourAsks: return true;
    default: return false;
    }
}

Destination DeepLink::parse(std::string_view url)
{
    using Kind = Destination::Kind;
    const Destination none;
    const std::optional<Parts> parts = split(url);
    if (!parts || parts->hasUserInfo || parts->hasPort || !parts->host) return none;
    // Escapes are refused, not decoded, so each path has one accepted spelling. A "%" in the query
    // does no harm, since split has already cut that off.
    if (parts->path.find('%') != std::string_view::npos) return none;

    std::vector<std::string_view> segments;
    if (!parts->path.empty()) {
        if (parts->path.front() != '/') return none;
        std::string_view rest = parts->path.substr(1);
        while (true) {
            const std::size_t slash = rest.find('/');
            segments.push_back(rest.substr(0, slash));
            if (slash == std::string_view::npos) break;
            rest.remove_prefix(slash + 1);
        }
    }
    // This local name hides DeepLink::host, which is why the comparison below spells out the
    // namespace.
    const std::string_view host = *parts->host;

    if (parts->scheme == https) {
        if (host != DeepLink::host) return none;
        if (segments.size() == 3 && segments[0] == "devices" && segments[1] == "join" && isSixteenHex(segments[2]))
            return Destination::of(Kind::join, std::string(segments[2]));
        if (segments.size() == 2) {
            const std::string_view first = segments[0];
            const std::string_view second = segments[1];
            if (first == "r" && isRequestID(second)) return Destination::of(Kind::ask, std::string(second));
            if (first == "tasks" && isPrefixedHex(second, "esc_", 36))
                return Destination::of(Kind::task, std::string(second));
            if (first == "m" && isSixteenHex(second)) return Destination::of(Kind::mark, std::string(second));
        }
        return none;
    }
    if (parts->scheme == scheme) {
        if (host == "notice") {
            if (segments.size() == 1 && isPrefixedHex(segments[0], "ev_", 35))
                return Destination::of(Kind::notice, std::string(segments[0]));
            return none;
        }
        if (host == "devices" && segments.size() == 1 && segments[0] == "waiting")
            return Destination::of(Kind::waitingChange);
        if (!segments.empty()) return none;
        if (host == "inbox") return Destination::of(Kind::inbox);
        if (host == "devices") return Destination::of(Kind::devices);
        if (host == "scan") return Destination::of(Kind::scan);
        if (host == "show") return Destination::of(Kind::showMark);
        if (host == "ask-someone") return Destination::of(Kind::askSomeone);
        if (host == "asks") return Destination::of(Kind::yourAsks);
    }
    return none;
}

std::string_view rawValue(HomeShortcut shortcut)
{
    switch (shortcut) {
    case HomeShortcut::scan: return "com.corvane.velmora.wallet.scan";
    case HomeShortcut::asks: return "com.corvane.velmora.wallet.asks";
    case HomeShortcut::inbox: return "com.corvane.velmora.wallet.inbox";
    case HomeShortcut::show: return "com.corvane.velmora.wallet.show";
    case HomeShortcut::ask: return "com.corvane.velmora.wallet.ask";
    }
    // Reached only by a value outside the enumeration; it matches no identifier.
    return {};
}

std::optional<HomeShortcut> homeShortcut(std::string_view type)
{
    // A new shortcut has to be added to this list as well as to rawValue, or its identifier is
    // never recognised.
    for (const HomeShortcut s :
         {HomeShortcut::scan, HomeShortcut::asks, HomeShortcut::inbox, HomeShortcut::show, HomeShortcut::ask})
        if (rawValue(s) == type) return s;
    return std::nullopt;
}

Destination destination(HomeShortcut shortcut)
{
    using Kind = Destination::Kind;
    switch (shortcut) {
    case HomeShortcut::scan: return Destination::of(Kind::scan);
    case HomeShortcut::asks: return Destination::of(Kind::yourAsks);
    case HomeShortcut::inbox: return Destination::of(Kind::inbox);
    case HomeShortcut::show: return Destination::of(Kind::showMark);
    case HomeShortcut::ask: return Destination::of(Kind::askSomeone);
    }
    // A value outside the enumeration gives the default destination, notForThisApp.
    return {};
}

} // namespace velmora
