#pragma once

#include "tests/support/directory/FakeDirectory.h"

#include <optional>
#include <string>

namespace velmora::testing {

// GET api/resolve/<prefix>: every mark in the fake's shared state (under
// "marks", as FakeMarks keeps them) whose locator starts with the prefix, in
// locator order, a page at a time. A page that leaves marks behind says
// "truncated" and names its last locator as "next"; the query item "after"
// reads on past that locator. A prefix that is not one to four lower-case
// hexadecimal characters is refused (400).
struct FakeResolve {
    // Installs the handler; pages hold `pageSize` marks.
    static void install(FakeDirectory& fake, int pageSize = 50);

    // A mark as the directory lists it; `publicKey` is the unpadded base64url
    // of the key, which need not derive `locator`.
    struct Listing {
        std::string locator;
        std::string publicKey;
        std::optional<std::string> label;
        std::optional<std::string> createdAt;
    };
    static void add(FakeDirectory& fake, const Listing& listing);
    // One of the directory's sample marks, with the words it gives for them
    // (none leaves the client to use its own).
    static void addSample(FakeDirectory& fake, const Listing& listing, const std::optional<std::string>& kindWords);
};

} // namespace velmora::testing
