#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

// An absolute URL split into its parts, in the strict generic syntax: a
// scheme, an optional authority (user, password, host, port), a path, an
// optional query and an optional fragment. Parts are kept as written
// (percent escapes included); the scheme and host keep their case.
struct Url {
    std::string scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host; // without "[" "]" for IPv6 literals
    std::optional<int> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // Reads an absolute or relative reference. No value when a character is
    // outside what the syntax allows (spaces, non-ASCII, a stray "%", ...),
    // when the port is not a number from 0 to 65535, or when an IPv6 literal
    // is not closed.
    static std::optional<Url> parse(std::string_view text);

    // The text form; IPv6 hosts are written in brackets.
    std::string absoluteString() const;

    friend bool operator==(const Url&, const Url&) = default;
};

// One query item: a name and an optional value ("name" alone when absent).
using QueryItem = std::pair<std::string, std::optional<std::string>>;

// Percent-encodes every byte outside the unreserved set (letters, digits,
// "-", "." "_" "~"). A text made only of dots is encoded whole, so that it
// can never act as a "." or ".." path step.
std::string percentEncodedSegment(std::string_view text);

// The query text of a list of items in order, each name and value
// percent-encoded so that "&", "=", "+" and "#" inside stay data.
std::string percentEncodedQuery(const std::vector<QueryItem>& items);

// Encodes the characters a path may not carry literally; "/" and valid
// "%XX" escapes pass through unchanged.
std::string percentEncodedPath(std::string_view path);

// `base` with `path` (leading "/" dropped, made safe with percentEncodedPath)
// appended below its own path, the query items as its query (none when
// empty) and no fragment.
Url appendingPath(const Url& base, std::string_view path, const std::vector<QueryItem>& query = {});

} // namespace velmora
