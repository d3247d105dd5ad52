/*
 * Keeps key rows, grants, rotations, ask blocks and reports as JSON lists in the fake's shared
 * state, one list per store and mark locator. The handlers go through listFor, so what a POST
 * appends is what a later GET or a test reading the state finds, in the order it came in.
 * Rotations are the one store whose entries change after they are added: a cosign request finds
 * its rotation by the id handed out when it was posted and adds to it. Checks cover the shape of a
 * request and not its signatures.
 */
#include "tests/support/directory/FakeKeysAndRotations.h"

namespace velmora::testing {

namespace {

using Reply = FakeDirectory::Reply;
using json = nlohmann::json;

std::string locatorOf(const std::smatch& match) { return FakeDirectory::decoded(match[1].str()); }

// Returns the list itself, not a copy, so callers append straight into the shared state. The store
// and the locator's entry are created on first use.
json& listFor(FakeDirectory::State& state, const char* store, const std::string& locator)
{
    json& list = state.data[store][locator];
    // A new entry starts as null. Making it an array here lets a read for an unknown mark answer
    // with an empty list instead of null.
    if (!list.is_array()) list = json::array();
    return list;
}

Reply bad(const char* why) { return Reply::json(400, {{"error", why}}); }

} // namespace

// Rows are appended without comparing them to earlier ones, so publishing the same row twice
// serves it twice.
void publishKeyRow(FakeDirectory& directory, const std::string& locator, const json& row)
{
    directory.withState([&](FakeDirectory::State& state) { listFor(state, "keyRows", locator).push_back(row); });
}

void installKeysAndRotations(FakeDirectory& directory)
{
    directory.on("GET", "/api/marks/([^/]+)/device-keys",
                 [](const FakeDirectory::Request&, const std::smatch& match, FakeDirectory::State& state) {
                     return Reply::json(200, {{"keys", listFor(state, "keyRows", locatorOf(match))}});
                 });

    directory.on("POST", "/api/marks/([^/]+)/items-grants",
                 [](const FakeDirectory::Request& request, const std::smatch& match, FakeDirectory::State& state) {
                     const json body = request.json();
                     // Only the presence of the two members is checked, and the body is then
                     // stored whole, including any further members.
                     if (!body.is_object() || !body.contains("grant") || !body.contains("signature"))
                         return bad("grant and signature are required");
                     // Who granted is the directory's own finding from the signature;
                     // tests that need a row's grant publish it with the row.
                     listFor(state, "itemsGrants", locatorOf(match)).push_back(body);
                     return Reply::json(200, {{"status", "ok"}});
                 });

    directory.on("POST", "/api/marks/([^/]+)/rotations",
                 [](const FakeDirectory::Request& request, const std::smatch& match, FakeDirectory::State& state) {
                     const json body = request.json();
                     // The order of these tests matters: contains comes before the member is read
                     // from a const body, and is_array before size, since a JSON string or number
                     // also has size 1. An empty list or two admissions get a 400.
                     if (!body.is_object() || !body.contains("roster") || !body.contains("admissions") ||
                         !body["admissions"].is_array() || body["admissions"].size() != 1)
                         return bad("a rotation needs a roster and one admission");
                     // This must be a reference, because the new rotation is appended through it
                     // and its size gives the next id.
                     json& pending = listFor(state, "rotations", locatorOf(match));
                     const json& admission = body["admissions"][0];
                     // Ids count up within one mark: the first rotation is "rot-1", the next
                     // "rot-2". No handler here removes entries, so an id is not reused, but two
                     // marks can both have a "rot-1". Missing signature members are stored as
                     // empty strings and a missing roster version as 0.
                     json rotation = {
                         {"id", "rot-" + std::to_string(pending.size() + 1)},
                         {"version", body["roster"].value("version", 0)},
                         {"replaces", admission.value("offer_id", "")},
                         {"effective_at", kFakeRotationEffectiveAt},
                         {"roster", body["roster"]},
                         {"signature", body.value("signature", "")},
                         {"signed_by", body.value("signed_by", "")},
                         {"new_key_signature", body.value("new_key_signature", "")},
                         {"admission", admission},
                         {"cosignatures", json::array()},
                     };
                     pending.push_back(rotation);
                     // The poster gets only a short ticket. The full record, with roster,
                     // admission and cosignatures, comes from the GET below.
                     return Reply::json(201, {{"rotation",
                                               {{"id", rotation["id"]},
                                                {"version", rotation["version"]},
                                                {"replaces", rotation["replaces"]},
                                                {"effective_at", rotation["effective_at"]}}}});
                 });

    directory.on("GET", "/api/marks/([^/]+)/rotations",
                 [](const FakeDirectory::Request& request, const std::smatch& match, FakeDirectory::State& state) {
                     // The three parameters need only be present for the read to go through; their
                     // values are not looked at.
                     if (!request.param("by") || !request.param("at") || !request.param("sig"))
                         return Reply::json(401, {{"error", "signed read required"}});
                     return Reply::json(200, {{"rotations", listFor(state, "rotations", locatorOf(match))}});
                 });

    directory.on("POST", "/api/marks/([^/]+)/rotations/([^/]+)/cosign",
                 [](const FakeDirectory::Request& request, const std::smatch& match, FakeDirectory::State& state) {
                     const std::string id = FakeDirectory::decoded(match[2].str());
                     // The loop variable is a reference so that the cosignature lands in the
                     // stored rotation and shows up in the next GET.
                     for (json& rotation : listFor(state, "rotations", locatorOf(match))) {
                         if (rotation["id"] != id) continue;
                         // The body is kept as sent. The rotation stays in the pending list
                         // however many cosignatures it collects.
                         rotation["cosignatures"].push_back(request.json());
                         return Reply::json(200, {{"version", rotation["version"]}});
                     }
                     return Reply::json(404, {{"error", "no such rotation"}, {"code", "not_found"}});
                 });

    // The body is stored without any check, so a test can compare it with exactly what the client
    // sent.
    directory.on("POST", "/api/marks/([^/]+)/ask-blocks",
                 [](const FakeDirectory::Request& request, const std::smatch& match, FakeDirectory::State& state) {
                     listFor(state, "askBlocks", locatorOf(match)).push_back(request.json());
                     return Reply::json(200, {{"status", "ok"}});
                 });

    directory.on("POST", "/api/marks/([^/]+)/reports",
                 [](const FakeDirectory::Request& request, const std::smatch& match, FakeDirectory::State& state) {
                     listFor(state, "reports", locatorOf(match)).push_back(request.json());
                     // A 204 answer has no content, so the reply is empty text and not a JSON
                     // status as in the other handlers.
                     return Reply::text(204, "");
                 });
}

} // namespace velmora::testing
