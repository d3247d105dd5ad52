/*
 * Answers prefix lookups over the marks held in the fake directory's shared state, a page at a
 * time. Adding a mark writes a JSON record under its locator in the same "marks" object that the
 * handler reads on each request, so marks can be added before or after the handler is installed.
 * The handler checks the prefix, gathers and sorts the matching locators, cuts the list to a page
 * and copies out chosen fields.
 */
#include "tests/support/directory/FakeResolve.h"

#include <algorithm>
#include <vector>

namespace velmora::testing {

using json = nlohmann::json;
using Reply = FakeDirectory::Reply;

namespace {

bool isPrefix(const std::string& text)
{
    if (text.empty() || text.size() > 4) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

json& marks(FakeDirectory::State& state)
{
    // Created on first use, so a lookup before any mark is added gets an empty page.
    if (!state.data.contains("marks")) state.data["marks"] = json::object();
    return state.data["marks"];
}

// Replaces the whole record of a locator already present. Extra fields go in last, so they win
// over the basic ones.
void store(FakeDirectory& fake, const FakeResolve::Listing& listing, const json& extra)
{
    fake.withState([&](FakeDirectory::State& state) {
        json record = {{"public_key", listing.publicKey},
                       {"created_at", listing.createdAt.value_or("2026-01-01T00:00:00Z")}};
        if (listing.label) record["label"] = *listing.label;
        for (const auto& [key, value] : extra.items()) record[key] = value;
        marks(state)[listing.locator] = record;
    });
}

} // namespace

void FakeResolve::install(FakeDirectory& fake, int pageSize)
{
    fake.on("GET", "/api/resolve/([^/]+)",
            [pageSize](const FakeDirectory::Request& request, const std::smatch& match, FakeDirectory::State& state) {
                const std::string prefix = FakeDirectory::decoded(match[1].str());
                if (!isPrefix(prefix)) return Reply::json(400, {{"error", "bad prefix"}});
                const std::string after = request.param("after").value_or("");
                std::vector<std::string> locators;
                for (const auto& [locator, record] : marks(state).items()) {
                    // The comparison is strict, so the locator named by "next" is not listed
                    // twice.
                    if (locator.compare(0, prefix.size(), prefix) == 0 && locator > after) locators.push_back(locator);
                }
                std::sort(locators.begin(), locators.end());
                // With a page size of 2 and matches a1, a2, a3, the first page lists a1 and a2
                // with "next" a2; asking after a2 lists a3 with no "truncated". An exactly full
                // page is not truncated.
                const bool truncated = static_cast<int>(locators.size()) > pageSize;
                if (truncated) locators.resize(static_cast<std::size_t>(pageSize));
                json listed = json::array();
                for (const auto& locator : locators) {
                    const json& record = marks(state)[locator];
                    json mark = {{"locator", locator}, {"public_key", record["public_key"]}};
                    // Fields that are absent or not text are left out of the reply, not sent as
                    // null.
                    for (const char* key : {"label", "created_at", "mark_kind", "kind_words"})
                        if (record.contains(key) && record[key].is_string()) mark[key] = record[key];
                    listed.push_back(mark);
                }
                json page = {{"marks", listed}};
                if (truncated) {
                    page["truncated"] = true;
                    page["next"] = locators.back();
                }
                return Reply::json(200, page);
            });
}

void FakeResolve::add(FakeDirectory& fake, const Listing& listing) { store(fake, listing, json::object()); }

void FakeResolve::addSample(FakeDirectory& fake, const Listing& listing, const std::optional<std::string>& kindWords)
{
    json extra = {{"mark_kind", "sample"}};
    if (kindWords) extra["kind_words"] = *kindWords;
    store(fake, listing, extra);
}

} // namespace velmora::testing
