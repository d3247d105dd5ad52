#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Links planted at a store's file, one of each kind the rule for links of the
// person's own tells apart: followed only when this user made the link and
// it leads to a regular file of this user's.
namespace velmora::test {

struct LinkCase {
    const char* name;
    // Whether reads and writes go through it.
    bool followed;
    // The sentence a refused link is told with, for a link at a file named
    // "NAME".
    std::string refusal(const std::string& fileName) const;

    enum class Kind { ownToOwnFile, ownToOtherUsersFile, ownToFifo, ownToFolder, ownToNothing, otherUsersToOwnFile };
    Kind kind;
};

// Every kind; those that need another user's files (made with lchown) only
// when the tests run as the superuser.
std::vector<LinkCase> linkCases();

// Makes the link at `at` and what it leads to as `leadsTo` (a file holding
// `content`, a fifo, a folder or nothing, owned as the case says).
void plantLink(const LinkCase& c, const std::filesystem::path& at, const std::filesystem::path& leadsTo,
               const std::string& content);

// The file's bytes, read directly.
std::string contentsOf(const std::filesystem::path& file);

} // namespace velmora::test
