// What the person reads for a failed directory request: the client's own
// failures (refusals, answers that do not read, device lists that do not
// verify) in plain words, never its internal text.
#include "VelmoraVault/Directory/FailureWords.h"

#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Directory/MarkEndpoints.h"
#include "VelmoraVault/Roster/JSONValue.h"
#include "VelmoraVault/Roster/RosterChain.h"
#include "VelmoraVault/Support/Error.h"
#include "tests/support/directory/FailedReads.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <system_error>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using velmora::testing::FakeDirectory;

namespace {

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Runs fail and returns the sentence for what it threw. The exception is caught by reference,
// which keeps its actual type for sentence() to choose by. If nothing is thrown, the returned text
// matches none of the expected sentences, so the row fails.
std::string wordsFor(const std::function<void()>& fail)
{
    try {
        fail();
    } catch (const std::exception& error) {
        return FailureWords::sentence(error);
    }
    return "nothing failed";
}

// Shared by the cases in which no usable answer came: a redirect, status 0, text that does not
// parse, or a device list with no versions.
const std::string kUnreadable = "The directory's answer could not be read. Try again later.";

} // namespace

// The directory's own error text is used when there is one and is closed with a full stop if it
// lacks it; otherwise the status picks a stock sentence. "Try again later." follows a 429 or a 5xx
// but not a 403 or 409, where repeating the request would not be expected to help. A device list
// that does not verify gets the broken rule in words, without the version number.
TEST(FailureWords, TheDirectorysFailuresInThePersonsWords)
{
    const struct {
        const char* what;
        std::function<void()> fail;
        std::string words;
    } rows[] = {
        {"500 with its sentence", [] { throw DirectoryClient::Refusal(500, bytesOf(R"({"error":"Something went wrong on our side."})")); },
         "Something went wrong on our side. Try again later."},
        {"502 with nothing to say", [] { throw DirectoryClient::Refusal(502, bytesOf("{}")); },
         "The directory could not do this just now. Try again later."},
        {"503 as a page", [] { throw DirectoryClient::Refusal(503, bytesOf("Service Unavailable")); },
         "The directory could not do this just now. Try again later."},
        {"429 with its sentence", [] { throw DirectoryClient::Refusal(429, bytesOf(R"({"error":"Too many requests."})")); },
         "Too many requests. Try again later."},
        {"429 with nothing to say", [] { throw DirectoryClient::Refusal(429, Bytes{}); },
         "The directory is busy. Try again later."},
        {"409 with its sentence, unclosed", [] { throw DirectoryClient::Refusal(409, bytesOf(R"({"error":"That name is taken"})")); },
         "That name is taken."},
        {"403 with nothing to say", [] { throw DirectoryClient::Refusal(403, Bytes{}); },
         "The directory turned this down."},
        {"a redirect", [] { throw DirectoryClient::Refusal(301, bytesOf("<html>Moved</html>")); }, kUnreadable},
        {"not modified", [] { throw DirectoryClient::Refusal(304, Bytes{}); }, kUnreadable},
        {"not HTTP at all", [] { throw DirectoryClient::Refusal(0, Bytes{}); }, kUnreadable},
        {"an answer without what was asked for", [] { throw DirectoryClient::Failure::malformed("challenge"); },
         kUnreadable},
        {"a device list that is not JSON", [] { JSONValue::parse(std::string_view("<html>")); }, kUnreadable},
        {"a device list with no versions", [] { throw RosterChain::Failure::empty(); }, kUnreadable},
        {"a device list badly signed",
         [] { throw RosterChain::Failure::at(RosterChain::Failure::Case::badSignature, 2); },
         "The device list does not verify: one of its versions is not validly signed."},
        {"a device list with a bad entry",
         [] { throw RosterChain::Failure::at(RosterChain::Failure::Case::badTime, 3); },
         "The device list does not verify: one of its versions is not written as a device list must be."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(wordsFor(row.fail), row.words);
    }
}

// A file or folder of this computer that failed is said plainly: the file
// system's own text (its calls, paths and error numbers) never reaches the
// person. A failure of this program's own keeps its sentence.
TEST(FailureWords, ThisComputersFileFailuresInThePersonsWords)
{
    const std::string files =
        "A file on this computer could not be read or written. Check that its disk has room, then try again.";
    EXPECT_EQ(wordsFor([] {
                  throw std::filesystem::filesystem_error("cannot create directories", "/home/ada/.cache/velmora",
                                                          std::make_error_code(std::errc::no_space_on_device));
              }),
              files);
    // The message here reads like a finished sentence, yet it is replaced all the same: the type
    // of the exception decides, not how its text looks. The plain Error below keeps its own words.
    EXPECT_EQ(wordsFor([] {
                  throw std::filesystem::filesystem_error("The folder is open to others.", "/tmp/x",
                                                          std::make_error_code(std::errc::permission_denied));
              }),
              files);
    EXPECT_EQ(wordsFor([] { throw Error("Could not save \"a.svg\" because the disk is full."); }),
              "Could not save \"a.svg\" because the disk is full.");
}

// Line breaks and tabs become spaces, and a long text is cut and marked with an ellipsis. The cut
// applies to the directory's part alone, so the advice added for a 500 still stands whole at the
// end.
TEST(FailureWords, TheDirectorysOwnSentenceIsOneBoundedLine)
{
    const std::string longer(5000, 'a');
    const std::string words =
        FailureWords::refusalSentence(500, "Down\nfor\tmaintenance " + longer);
    EXPECT_EQ(words.find('\n'), std::string::npos);
    EXPECT_EQ(words.find('\t'), std::string::npos);
    EXPECT_EQ(words.rfind("Down for maintenance ", 0), 0u);
    // size() counts bytes, and the ellipsis alone takes three of them in UTF-8, so the limit
    // leaves some room beyond the letters kept.
    EXPECT_LT(words.size(), 260u);
    EXPECT_TRUE(words.ends_with("\u2026 Try again later."));
}

// Every way a read fails, as it comes over the wire to the client's reads:
// the sentence never carries the client's internal words or a status code.
TEST(FailureWords, EveryFailedReadOverTheWireReadsPlainly)
{
    const std::string locator = "0123456789abcdef";
    // Each row pairs a client read with the path it asks for. The two must agree, because the
    // failing reply is scripted for that path and would otherwise not be the one the client meets.
    const struct {
        const char* name;
        std::string path;
        std::function<void(const DirectoryClient&)> read;
    } reads[] = {
        {"the device list", "/api/marks/" + locator + "/roster",
         [&](const DirectoryClient& client) { client.chainRead(locator); }},
        {"the mark", "/api/marks/" + locator, [&](const DirectoryClient& client) { client.mark(locator); }},
    };
    velmora::testing::ImpatientSession impatient;
    for (const auto& read : reads) {
        for (const velmora::testing::FailedRead& failed : velmora::testing::failedReads("chain")) {
            SCOPED_TRACE(std::string(read.name) + ": " + failed.what);
            // A new fake for each combination means that no script from an earlier failure can
            // answer this one.
            FakeDirectory fake;
            fake.script("GET", read.path, failed.reply);
            const DirectoryClient client(*Url::parse(fake.baseText()), impatient);
            const std::string words = wordsFor([&] { read.read(client); });
            EXPECT_NE(words, "nothing failed");
            // These are pieces of the internal texts: "-:" is what Refusal::sentence() writes when
            // there is no code, as in "500 -: ", and "bad-" begins verifier codes such as
            // bad-signature. Finding one means an exception's own text got through untranslated.
            for (const char* internal : {"-:", "malformed", "empty", "bad-", "JSON", "500", "502", "503", "429"})
                EXPECT_EQ(words.find(internal), std::string::npos) << words;
            EXPECT_TRUE(words.ends_with("."));
        }
    }
}

} } // namespace ::VELMORA_UNITY_ID
