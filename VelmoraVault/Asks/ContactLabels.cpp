/*
 * Stores a label, a dealt-with flag and a random reference for each contact, and reads and writes
 * them as JSON. Lookups and changes work on the map in memory, keyed through contactKey; nothing
 * reaches the disk until save. load keeps whatever entries it can decode, and save runs the same
 * decoder over the old file to learn whether replacing it would lose anything.
 */
#include "VelmoraVault/Asks/ContactLabels.h"

#include "VelmoraVault/Support/AtomicFile.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "VelmoraVault/Support/JsonWriter.h"
#include "VelmoraVault/Support/StoreFile.h"
#include "VelmoraVault/Support/Unicode.h"

#include <nlohmann/json.hpp>
#include <openssl/rand.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cerrno>

namespace velmora {
namespace {

// The file holds a few hundred bytes per contact; anything beyond this is not
// a labels file and is not read into memory.
constexpr std::size_t kLargestFile = 4 * 1024 * 1024;

// The flag and the reference are required. A label of the wrong type refuses the entire entry, not
// just the label, so that save sees the file as not wholly read.
std::optional<ContactLabels::Contact> decodeContact(const nlohmann::json& entry)
{
    if (!entry.is_object()) return std::nullopt;
    const auto dealtWith = entry.find("dealtWith");
    const auto ref = entry.find("ref");
    if (dealtWith == entry.end() || !dealtWith->is_boolean() || ref == entry.end() || !ref->is_string())
        return std::nullopt;
    ContactLabels::Contact contact;
    contact.dealtWith = dealtWith->get<bool>();
    contact.ref = ref->get<std::string>();
    // A null label is no label, as an absent one.
    if (const auto label = entry.find("label"); label != entry.end() && !label->is_null()) {
        if (!label->is_string()) return std::nullopt;
        contact.label = label->get<std::string>();
    }
    return contact;
}

// Every entry that reads goes into `out`; true when the whole text read.
bool decode(std::string_view text, ContactLabels& out)
{
    const nlohmann::json root = JsonReader::parseOrDiscarded(text);
    // Text that is not JSON arrives here as a discarded value, which is no object either.
    if (!root.is_object()) return false;
    const auto contacts = root.find("contacts");
    if (contacts == root.end() || !contacts->is_object()) return false;
    bool whole = true;
    for (const auto& [key, entry] : contacts->items()) {
        if (auto contact = decodeContact(entry)) {
            out.contacts.emplace(key, std::move(*contact));
        } else {
            whole = false;
        }
    }
    return whole;
}

bool hasControlCharacter(std::string_view text)
{
    const auto cs = scalars(text);
    // Matches only the control category, so format characters such as the zero-width joiner inside
    // emoji pass.
    return std::any_of(cs.begin(), cs.end(), [](char32_t c) { return u_charType(UChar32(c)) == U_CONTROL_CHAR; });
}

} // namespace

std::optional<std::filesystem::path> ContactLabels::fileURL()
{
    auto container = appGroupContainer(appGroup);
    if (!container) return std::nullopt;
    return *container / fileName;
}

ContactLabels ContactLabels::load(const std::optional<std::filesystem::path>& file)
{
    ContactLabels labels;
    if (!file) return labels;
    // A save killed before it finished leaves its temporary copy behind,
    // labels in plain text that nothing else would ever remove.
    AtomicFile::sweep(file->parent_path());
    std::string bytes;
    if (StoreFile::read(*file, kLargestFile, bytes) != StoreFile::State::read) return labels;
    // The result is ignored on purpose: a partly readable file still gives its good entries, and
    // save makes the check again before replacing it.
    decode(bytes, labels);
    return labels;
}

void ContactLabels::save(const std::optional<std::filesystem::path>& file) const
{
    if (!file) return;
    nlohmann::json entries = nlohmann::json::object();
    for (const auto& [key, contact] : contacts) {
        nlohmann::json entry{{"dealtWith", contact.dealtWith}, {"ref", contact.ref}};
        if (contact.label) entry["label"] = *contact.label;
        entries[key] = std::move(entry);
    }
    const std::string text = JsonWriter::write(nlohmann::json{{"contacts", std::move(entries)}});
    // Must come before the write, which replaces the old file. One bad entry among ten is enough
    // for decode to return false here.
    StoreFile::keepUnreadable(*file, kLargestFile, [](std::string_view bytes) {
        ContactLabels ignored;
        return decode(bytes, ignored);
    });
    // Through a link of the person's own; any other link stays.
    try {
        StoreFile::write(*file, text);
    } catch (const StoreFile::LinkRefused&) {
        // Turns the refusal into the failure type that save's callers are told to expect.
        throw AtomicFile::Failure(AtomicFile::Step::create, EPERM, *file);
    }
}

std::optional<std::string> ContactLabels::label(const Bytes& publicKey) const
{
    const auto found = contacts.find(contactKey(publicKey));
    // Empty both for an unknown contact and for a known one without a label.
    return found == contacts.end() ? std::nullopt : found->second.label;
}

bool ContactLabels::isDealtWith(const Bytes& publicKey) const
{
    const auto found = contacts.find(contactKey(publicKey));
    return found != contacts.end() && found->second.dealtWith;
}

std::optional<std::string> ContactLabels::dealtWithLabel(const Bytes& publicKey) const
{
    const auto found = contacts.find(contactKey(publicKey));
    if (found == contacts.end() || !found->second.dealtWith) return std::nullopt;
    return found->second.label;
}

std::optional<std::string> ContactLabels::dealtWithRef(const Bytes& publicKey) const
{
    const auto found = contacts.find(contactKey(publicKey));
    if (found == contacts.end() || !found->second.dealtWith || !found->second.label) return std::nullopt;
    return found->second.ref;
}

std::optional<std::string> ContactLabels::labelForRef(std::string_view ref) const
{
    // The map is keyed by public key, so a reference needs a scan. It stops at the first match,
    // even when that contact has no label.
    for (const auto& [key, contact] : contacts)
        if (contact.dealtWith && contact.ref == ref) return contact.label;
    return std::nullopt;
}

bool ContactLabels::setLabel(const std::optional<std::string>& label, const Bytes& publicKey)
{
    const std::string key = contactKey(publicKey);
    const auto found = contacts.find(key);
    if (!label) {
        // Only the label goes; the flag and the reference stay. Clearing an unknown contact
        // creates no entry and still succeeds.
        if (found != contacts.end()) found->second.label.reset();
        return true;
    }
    const std::string trimmed = wellFormedUTF8(trimmedWhiteSpace(*label));
    if (trimmed.empty()) return false;
    // The prefix comes out shorter than the text exactly when there is a 65th grapheme, so
    // comparing byte sizes counts characters as a reader sees them.
    if (graphemePrefix(trimmed, maxLabelLength).size() < trimmed.size()) return false;
    if (hasControlCharacter(trimmed)) return false;
    if (found != contacts.end()) {
        // The reference is kept, so one handed out earlier still finds the contact under its new
        // name.
        found->second.label = trimmed;
    } else {
        // Not yet dealt with, so labelForRef will not find this entry until markDealtWith is
        // called.
        contacts.emplace(key, Contact{trimmed, false, newRef()});
    }
    return true;
}

void ContactLabels::markDealtWith(const Bytes& publicKey)
{
    const std::string key = contactKey(publicKey);
    auto found = contacts.find(key);
    // A new reference is drawn only for a missing entry, so marking twice changes nothing. If
    // newRef throws, no entry has been added.
    if (found == contacts.end()) found = contacts.emplace(key, Contact{std::nullopt, false, newRef()}).first;
    found->second.dealtWith = true;
}

// The reference goes too; should the contact come back, it gets a different one.
void ContactLabels::forget(const Bytes& publicKey) { contacts.erase(contactKey(publicKey)); }

// Saved files use these texts as keys, so a change of encoding here would leave their entries
// unreachable.
std::string ContactLabels::contactKey(const Bytes& publicKey) { return base64URLString(publicKey); }

std::string ContactLabels::newRef()
{
    Bytes bytes(16);
    // RAND_bytes returns 1 only on success; after anything else the buffer must not be used. The
    // 16 bytes become 22 characters.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw Error("The system's random source failed.");
    return base64URLString(bytes);
}

} // namespace velmora
