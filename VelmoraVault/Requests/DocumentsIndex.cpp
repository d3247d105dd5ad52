#include "VelmoraVault/Requests/DocumentsIndex.h"

#include "VelmoraVault/Documents/SignedDocument.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "VelmoraVault/Support/Unicode.h"

#include <nlohmann/json.hpp>

#include <map>

namespace velmora::Requests::DocumentsIndex {
namespace {

using Entries = std::map<std::string, std::vector<std::string>>;

std::shared_ptr<Defaults> suite(const std::shared_ptr<Defaults>& defaults)
{
    return defaults ? defaults : Defaults::standard();
}

// One entry: a list of texts, or the JSON text of one as earlier builds
// stored it; none for any other value.
std::optional<std::vector<std::string>> texts(const Defaults::Member& value)
{
    if (const auto* list = std::get_if<Defaults::Texts>(&value)) return *list;
    const auto* text = std::get_if<std::string>(&value);
    if (text == nullptr) return std::nullopt;
    const nlohmann::json list = JsonReader::parseOrDiscarded(*text);
    if (!list.is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : list) {
        if (!item.is_string()) return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

// The index as stored: the entries that read, and those that do not, kept
// exactly as they are so that a write never drops them. None when nothing
// under the key is a dictionary.
struct Stored {
    Entries entries;
    Defaults::Dictionary unreadable;
};

std::optional<Stored> stored(const Defaults& defaults)
{
    const auto dictionary = defaults.dictionary(key);
    if (!dictionary) return std::nullopt;
    Stored index;
    for (const auto& [code, value] : *dictionary) {
        if (auto list = texts(value)) {
            index.entries.emplace(code, std::move(*list));
        } else {
            index.unreadable.emplace(code, value);
        }
    }
    return index;
}

const std::vector<std::string>* entry(const std::optional<Stored>& index, std::string_view code)
{
    if (!index) return nullptr;
    const auto found = index->entries.find(asciiLowercased(code));
    return found == index->entries.end() ? nullptr : &found->second;
}

} // namespace

void add(const SignedDocument& document, const std::shared_ptr<Defaults>& defaults)
{
    const auto target = suite(defaults);
    Stored index = stored(*target).value_or(Stored{});
    index.entries[document.code] = {document.title, document.signed_at};
    index.unreadable.erase(document.code);
    // Every entry that reads is written back as a list, those read from the
    // older form included; one that does not read stays as it was.
    Defaults::Dictionary dictionary = std::move(index.unreadable);
    for (auto& [code, list] : index.entries) dictionary.insert_or_assign(code, std::move(list));
    target->set(key, std::move(dictionary));
}

void addMissing(const std::vector<SignedDocument>& documents, const std::shared_ptr<Defaults>& defaults)
{
    const auto target = suite(defaults);
    for (const SignedDocument& document : documents) {
        const std::optional<Stored> index = stored(*target);
        const std::vector<std::string>* found = entry(index, document.code);
        if (found == nullptr || found->empty()) add(document, target);
    }
}

std::optional<std::string> title(std::string_view code, const std::shared_ptr<Defaults>& defaults)
{
    const std::optional<Stored> index = stored(*suite(defaults));
    const std::vector<std::string>* found = entry(index, code);
    if (found == nullptr || found->empty()) return std::nullopt;
    return found->front();
}

std::optional<std::string> signedAt(std::string_view code, const std::shared_ptr<Defaults>& defaults)
{
    const std::optional<Stored> index = stored(*suite(defaults));
    const std::vector<std::string>* found = entry(index, code);
    if (found == nullptr || found->empty()) return std::nullopt;
    return found->back();
}

} // namespace velmora::Requests::DocumentsIndex
