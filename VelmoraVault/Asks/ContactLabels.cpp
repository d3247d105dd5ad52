#include "VelmoraVault/Asks/ContactLabels.h"

#include "VelmoraVault/Support/AtomicFile.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "VelmoraVault/Support/JsonWriter.h"
#include "VelmoraVault/Support/Unicode.h"

#include <nlohmann/json.hpp>
#include <openssl/rand.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <fstream>

namespace velmora {
namespace {

// The file holds a few hundred bytes per contact; anything beyond this is not
// a labels file and is not read into memory.
constexpr std::size_t kLargestFile = 4 * 1024 * 1024;

enum class FileState { missing, read, unreadable, tooLarge };

FileState readBounded(const std::filesystem::path& file, std::string& out)
{
    out.clear();
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return error ? FileState::unreadable : FileState::missing;
    std::ifstream in(file, std::ios::binary);
    if (!in) return FileState::unreadable;
    out.resize(kLargestFile + 1);
    in.read(out.data(), static_cast<std::streamsize>(out.size()));
    if (in.bad()) return FileState::unreadable;
    out.resize(static_cast<std::size_t>(in.gcount()));
    return out.size() > kLargestFile ? FileState::tooLarge : FileState::read;
}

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
    return std::any_of(cs.begin(), cs.end(), [](char32_t c) { return u_charType(UChar32(c)) == U_CONTROL_CHAR; });
}

// Keeps a labels file that did not wholly read beside it before it is
// replaced: a copy when its bytes were read, else the file itself moved.
void keepUnreadable(const std::filesystem::path& file)
{
    std::string bytes;
    const FileState state = readBounded(file, bytes);
    const std::filesystem::path kept = file.parent_path() / ContactLabels::unreadableFileName;
    if (state == FileState::missing) return;
    // Only a file is kept aside; anything else in its place makes the write
    // itself fail.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return;
    if (state == FileState::read) {
        ContactLabels ignored;
        if (decode(bytes, ignored)) return;
        AtomicFile::write(kept, bytes);
        return;
    }
    AtomicFile::move(file, kept);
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
    std::string bytes;
    if (readBounded(*file, bytes) != FileState::read) return labels;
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
    keepUnreadable(*file);
    AtomicFile::write(*file, text);
}

std::optional<std::string> ContactLabels::label(const Bytes& publicKey) const
{
    const auto found = contacts.find(contactKey(publicKey));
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
    for (const auto& [key, contact] : contacts)
        if (contact.dealtWith && contact.ref == ref) return contact.label;
    return std::nullopt;
}

bool ContactLabels::setLabel(const std::optional<std::string>& label, const Bytes& publicKey)
{
    const std::string key = contactKey(publicKey);
    const auto found = contacts.find(key);
    if (!label) {
        if (found != contacts.end()) found->second.label.reset();
        return true;
    }
    const std::string trimmed = wellFormedUTF8(trimmedWhiteSpace(*label));
    if (trimmed.empty()) return false;
    if (graphemePrefix(trimmed, maxLabelLength).size() < trimmed.size()) return false;
    if (hasControlCharacter(trimmed)) return false;
    if (found != contacts.end()) {
        found->second.label = trimmed;
    } else {
        contacts.emplace(key, Contact{trimmed, false, newRef()});
    }
    return true;
}

void ContactLabels::markDealtWith(const Bytes& publicKey)
{
    const std::string key = contactKey(publicKey);
    auto found = contacts.find(key);
    if (found == contacts.end()) found = contacts.emplace(key, Contact{std::nullopt, false, newRef()}).first;
    found->second.dealtWith = true;
}

void ContactLabels::forget(const Bytes& publicKey) { contacts.erase(contactKey(publicKey)); }

std::string ContactLabels::contactKey(const Bytes& publicKey) { return base64URLString(publicKey); }

std::string ContactLabels::newRef()
{
    Bytes bytes(16);
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw Error("The system's random source failed.");
    return base64URLString(bytes);
}

} // namespace velmora
