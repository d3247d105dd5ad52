/*
 * Splits URL text into parts, joins parts back into text and percent-encodes text for use in a
 * path or query. Parsing peels parts off a shrinking view: scheme, fragment, query, authority, and
 * what remains is the path. Each part is checked against its allowed characters but never decoded,
 * so absoluteString can write the parts out without escaping them again. appendingPath combines
 * the path and query encoders to derive a new address from a base.
 */
#include "VelmoraVault/Directory/Url.h"

#include <cctype>

namespace velmora {

namespace {

bool isUnreserved(unsigned char c)
{
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isSubDelim(unsigned char c)
{
    switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
        return true;
    default:
        return false;
    }
}

bool isHex(unsigned char c) { return std::isxdigit(c) != 0; }

// Every character is one of `extra`, unreserved, a sub-delimiter or part of
// a complete "%XX" escape.
bool allowed(std::string_view text, std::string_view extra)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            // An escape needs two more characters: in "%4" the index 0 + 2 reaches the size 2 and
            // the text is refused, while "%41" passes.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
            i += 2;
            continue;
        }
        if (isUnreserved(c) || isSubDelim(c) || extra.find(static_cast<char>(c)) != std::string_view::npos) continue;
        return false;
    }
    return true;
}

bool isSchemeText(std::string_view s)
{
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

const char* kHex = "0123456789ABCDEF";

void appendEscaped(std::string& out, unsigned char c)
{
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
}

} // namespace

std::optional<Url> Url::parse(std::string_view text)
{
    Url url;
    std::string_view rest = text;

    const auto colon = rest.find(':');
    const auto firstDelim = rest.find_first_of("/?#");
    // A colon counts as the end of a scheme only before any "/", "?" or "#", so "a/b:c" stays a
    // path. When the text before it is no valid scheme, as in "1a:b", nothing is removed and the
    // whole text is read as a relative reference.
    if (colon != std::string_view::npos && (firstDelim == std::string_view::npos || colon < firstDelim)
        && isSchemeText(rest.substr(0, colon))) {
        url.scheme = std::string(rest.substr(0, colon));
        rest.remove_prefix(colon + 1);
    }

    // The fragment goes first because it may itself hold "?": in "a?b#c?d" the query is "b" and
    // the fragment "c?d". Cutting at the first "?" before this would put the "#" into the query.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        const auto fragment = rest.substr(hash + 1);
        if (!allowed(fragment, ":@/?")) return std::nullopt;
        url.fragment = std::string(fragment);
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        const auto query = rest.substr(question + 1);
        if (!allowed(query, ":@/?")) return std::nullopt;
        url.query = std::string(query);
        rest = rest.substr(0, question);
    }

    // Query and fragment are already gone, so only "/" can end the authority here. With "//"
    // present the host is always set, possibly to empty text; without it the host stays unset.
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);

        // The split is at the first "@"; a second one lands in the host text, where it is not
        // allowed, and the parse fails.
        if (const auto at = authority.find('@'); at != std::string_view::npos) {
            const auto userinfo = authority.substr(0, at);
            if (!allowed(userinfo, ":")) return std::nullopt;
            const auto sep = userinfo.find(':');
            url.user = std::string(userinfo.substr(0, sep));
            if (sep != std::string_view::npos) url.password = std::string(userinfo.substr(sep + 1));
            authority.remove_prefix(at + 1);
        }

        std::string_view portText;
        bool hasPort = false;
        // A bracketed host is handled apart because its own colons would be mistaken for the port
        // separator. After the "]" only nothing or ":" and a port may follow.
        if (!authority.empty() && authority.front() == '[') {
            const auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            const auto literal = authority.substr(1, close - 1);
            for (char ch : literal) {
                const auto c = static_cast<unsigned char>(ch);
                if (!isHex(c) && c != ':' && c != '.' && c != '%') return std::nullopt;
            }
            url.host = std::string(literal);
            const auto after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':') return std::nullopt;
                hasPort = true;
                portText = after.substr(1);
            }
        } else {
            // Since a colon is not allowed in the host text, "a:b:80" splits into "a:b" and "80"
            // and is then refused.
            const auto sep = authority.rfind(':');
            const auto hostText = authority.substr(0, sep);
            if (!allowed(hostText, "")) return std::nullopt;
            url.host = std::string(hostText);
            if (sep != std::string_view::npos) {
                hasPort = true;
                portText = authority.substr(sep + 1);
            }
        }
        // An empty port, as in "host:", is accepted and leaves the port unset.
        if (hasPort && !portText.empty()) {
            // Five digits at most keep the sum below 100000, so the int cannot overflow before the
            // range check.
            if (portText.size() > 5) return std::nullopt;
            int port = 0;
            for (char c : portText) {
                if (c < '0' || c > '9') return std::nullopt;
                port = port * 10 + (c - '0');
            }
            if (port > 65535) return std::nullopt;
            url.port = port;
        }
    }

    if (!allowed(rest, ":@/")) return std::nullopt;
    url.path = std::string(rest);
    return url;
}

std::string Url::absoluteString() const
{
    std::string out;
    if (!scheme.empty()) out += scheme + ":";
    if (host) {
        out += "//";
        if (user) {
            out += *user;
            if (password) out += ":" + *password;
            out += "@";
        }
        // Parsing drops the brackets, so a colon in the host is the sign that they must be written
        // again; otherwise its colons would run into the port's.
        if (host->find(':') != std::string::npos) out += "[" + *host + "]";
        else out += *host;
        if (port) out += ":" + std::to_string(*port);
    }
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::string percentEncodedSegment(std::string_view text)
{
    // Dots are normally unreserved, so ".." would pass unchanged; here it becomes "%2E%2E", while
    // "a.b" keeps its dot.
    const bool onlyDots = !text.empty() && text.find_first_not_of('.') == std::string_view::npos;
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c) && !onlyDots) out += ch;
        else appendEscaped(out, c);
    }
    return out;
}

std::string percentEncodedQuery(const std::vector<QueryItem>& items)
{
    std::string out;
    for (const auto& [name, value] : items) {
        if (!out.empty()) out += '&';
        for (char ch : name) {
            const auto c = static_cast<unsigned char>(ch);
            if (isUnreserved(c)) out += ch;
            else appendEscaped(out, c);
        }
        // An absent value writes the name alone, an empty one writes "name=", so the two stay
        // distinct.
        if (value) {
            out += '=';
            for (char ch : *value) {
                const auto c = static_cast<unsigned char>(ch);
                if (isUnreserved(c)) out += ch;
                else appendEscaped(out, c);
            }
        }
    }
    return out;
}

std::string percentEncodedPath(std::string_view path)
{
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        // Existing escapes are kept to avoid encoding them twice, and a "%" that starts none is
        // escaped itself: "a b%2Fc%" becomes "a%20b%2Fc%25".
        if (c == '%' && i + 2 < path.size() && isHex(path[i + 1]) && isHex(path[i + 2])) {
            out.append(path.substr(i, 3));
            i += 2;
        } else if (isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/') {
            out += path[i];
        } else {
            appendEscaped(out, c);
        }
    }
    return out;
}

Url appendingPath(const Url& base, std::string_view path, const std::vector<QueryItem>& query)
{
    // Scheme, user, password, host and port carry over from the copy; the base's query and
    // fragment are dropped below.
    Url out = base;
    std::string joined = out.path;
    // Exactly one "/" is ensured at the joint, as leading slashes of the added path are removed
    // next: "/v1" and "/items" give "/v1/items".
    if (joined.empty() || joined.back() != '/') joined += '/';
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    joined += percentEncodedPath(path);
    out.path = std::move(joined);
    out.query.reset();
    out.fragment.reset();
    if (!query.empty()) out.query = percentEncodedQuery(query);
    return out;
}

} // namespace velmora
