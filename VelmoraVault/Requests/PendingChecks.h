#pragma once

#include "VelmoraVault/Support/Date.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::Requests {

// The document checks that wait for a signer's answer. When a printed page's
// record cannot be settled from the directory, the document-check screen asks
// the signer directly; the answer arrives long after that screen has closed,
// so what is needed to finish the check (the request, the mark asked, the
// document code and the lines read from the page) is kept here until the
// list of requests sent reads the answer back.
//
// One small JSON file, "pending-checks.json" in this user's data folder, read
// once when the store is made and rewritten whole (atomically, private to its
// owner) at every addition. Checks asked 30 days ago or more are dropped when
// the file is read and leave the file at the next addition. Nothing here ever
// fails: a file that cannot be read or written leaves the store working with
// what it has in memory. Used on the main thread only.
class PendingChecks {
public:
    static constexpr std::string_view fileName = "pending-checks.json";
    // How long a check waits before it is dropped: 30 days.
    static constexpr double keptSeconds = 2'592'000;

    struct Line {
        std::string text;
        // Recognition confidence in per cent (0 to 100); none when unknown.
        std::optional<double> conf;

        friend bool operator==(const Line&, const Line&) = default;
    };

    struct Entry {
        // The request's identifier as the directory gave it back.
        std::string requestID;
        // The locator of the mark asked (the page's signer).
        std::string subject;
        // The document code that was checked.
        std::string code;
        // The page as read, in reading order; may be empty.
        std::vector<Line> lines;
        // When the request was made.
        Date askedAt;
        // The asker-side event the directory returned with the request.
        std::optional<std::string> eventID;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // The store in `directory`, or, without one, in this user's data folder
    // ($XDG_DATA_HOME/velmora). The folder is made when missing; the file is
    // read now, with `clock` saying what "now" is for the 30-day rule.
    explicit PendingChecks(std::optional<std::filesystem::path> directory = std::nullopt,
                           const Clock& clock = SystemClock::shared());

    // The one store of the process, made and loaded on first use.
    static PendingChecks& shared();

    // The checks, keyed by request identifier.
    std::map<std::string, Entry> entries;

    // The store's file; none when no folder could be named.
    const std::optional<std::filesystem::path>& url() const { return m_url; }

    // A copy of the entry stored under the identifier (the key, not the
    // entry's own field), or none.
    std::optional<Entry> entry(const std::string& requestID) const;

    // Stores the entry under its request identifier, replacing one already
    // there, and rewrites the file with every entry. A write that fails is
    // ignored: the entry stays for this run.
    void add(Entry entry);

private:
    std::optional<std::filesystem::path> m_url;
};

} // namespace velmora::Requests
