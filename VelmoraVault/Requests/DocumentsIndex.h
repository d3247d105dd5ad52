#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {
class Defaults;
struct SignedDocument;
} // namespace velmora

// The titles and signing times of the person's signed documents, by document
// code, kept in plain settings so that a screen can name a document from its
// code without unlocking the sealed details. Entries only grow and outlive
// the records they describe.
//
// Stored under "velmora.documents.index.v1" as a dictionary from code to the
// list [title, signed_at]. Earlier builds stored each list as its JSON text;
// such entries still read, and the next write stores them as lists. The index
// reads as absent unless it is a dictionary; a value in it that is not a list
// of texts in one of the two forms is no entry, and a write keeps it as it
// is. Each operation reads the settings afresh; none fails. Main thread only.
namespace velmora::Requests::DocumentsIndex {

inline constexpr std::string_view key = "velmora.documents.index.v1";

// Writes the entry under the document's code as it stands, replacing one
// already there; a value of another kind under the key is replaced by this
// one entry.
void add(const SignedDocument& document, const std::shared_ptr<Defaults>& defaults = nullptr);
// Adds, in order, each document that has no usable entry (none, or an empty
// list) under its lower-cased code; entries present are left as they are.
void addMissing(const std::vector<SignedDocument>& documents, const std::shared_ptr<Defaults>& defaults = nullptr);

// Looked up under the code lower-cased. The title is an entry's first text,
// the signing time its last.
std::optional<std::string> title(std::string_view code, const std::shared_ptr<Defaults>& defaults = nullptr);
std::optional<std::string> signedAt(std::string_view code, const std::shared_ptr<Defaults>& defaults = nullptr);

} // namespace velmora::Requests::DocumentsIndex
