/*
 * Plants symbolic links of several kinds, gives the sentence a refused one is told with, and reads
 * files back. linkCases picks the kinds this process is able to make, and plantLink turns one of
 * them into a target and a link on disk, throwing when a step fails that `require` checks.
 */
#include "tests/support/common/Links.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace velmora::test {

namespace fs = std::filesystem;

namespace {

// Used as both user and group id. The cases that need it are listed only for effective user 0, so
// it differs from the user running them.
constexpr uid_t kOtherUser = 65534;

void require(bool done, const char* what)
{
    if (!done) throw std::runtime_error(what);
}

} // namespace

std::string LinkCase::refusal(const std::string& fileName) const
{
    if (kind == Kind::otherUsersToOwnFile)
        return "The file \"" + fileName + "\" is a link that another user made, so Velmora leaves it as it is.";
    return "The file \"" + fileName + "\" is a link to something that is not a file of yours, so Velmora leaves it "
                                      "as it is.";
}

std::vector<LinkCase> linkCases()
{
    using Kind = LinkCase::Kind;
    std::vector<LinkCase> cases{
        {"this user's link to this user's file", true, Kind::ownToOwnFile},
        {"a link to a fifo", false, Kind::ownToFifo},
        {"a link to a folder", false, Kind::ownToFolder},
        {"a link to nothing", false, Kind::ownToNothing},
    };
    // Giving a file to another user takes privileges: an ordinary user gets four cases, the
    // superuser six.
    if (::geteuid() == 0) {
        cases.push_back({"a link to another user's file", false, Kind::ownToOtherUsersFile});
        cases.push_back({"a link another user made", false, Kind::otherUsersToOwnFile});
    }
    return cases;
}

void plantLink(const LinkCase& c, const fs::path& at, const fs::path& leadsTo, const std::string& content)
{
    using Kind = LinkCase::Kind;
    fs::create_directories(leadsTo.parent_path());
    switch (c.kind) {
    case Kind::ownToOwnFile:
    case Kind::ownToOtherUsersFile:
    case Kind::otherUsersToOwnFile: std::ofstream(leadsTo, std::ios::binary | std::ios::trunc) << content; break;
    case Kind::ownToFifo: require(::mkfifo(leadsTo.c_str(), 0600) == 0, "mkfifo"); break;
    case Kind::ownToFolder: fs::create_directories(leadsTo); break;
    // Only the parent folder exists then; create_symlink does not need its target to exist, so the
    // link dangles.
    case Kind::ownToNothing: break;
    }
    if (c.kind == Kind::ownToOtherUsersFile)
        require(::chown(leadsTo.c_str(), kOtherUser, kOtherUser) == 0, "chown");
    fs::create_directories(at.parent_path());
    // Throws when something already stands at `at`, so each case needs a path of its own.
    fs::create_symlink(leadsTo, at);
    // lchown changes the link itself; chown would follow it and give away the target instead,
    // which must stay this user's.
    if (c.kind == Kind::otherUsersToOwnFile)
        require(::lchown(at.c_str(), kOtherUser, kOtherUser) == 0, "lchown");
}

std::string contentsOf(const fs::path& file)
{
    // Opening follows links, and a file that cannot be opened reads as an empty string, just like
    // an empty one.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace velmora::test
