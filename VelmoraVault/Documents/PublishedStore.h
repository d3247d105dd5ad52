#pragma once

#include <memory>

namespace velmora {

class Defaults;
struct SignedDocument;

// Which signed documents are open to anyone holding the page: the SHA-256 of
// each published statement (lower-case hex, the directory's
// statement_sha256), in the order they were published, under one key of the
// standard defaults. Never pruned: a document no longer kept stays listed.
// Whatever else the stored list holds stays in it as it was.
class PublishedStore {
public:
    static constexpr const char* key = "velmora.documents.published.v1";

    // On the standard defaults.
    PublishedStore();
    explicit PublishedStore(std::shared_ptr<Defaults> defaults) : m_defaults(std::move(defaults)) {}

    // Removes every entry of the document's statement, then appends it when
    // `published` is set, and writes the list back. A document whose
    // statement does not decode changes nothing.
    void setPublished(const SignedDocument& document, bool published) const;
    // False for a statement that does not decode or is not listed.
    bool isPublished(const SignedDocument& document) const;

private:
    std::shared_ptr<Defaults> m_defaults;
};

} // namespace velmora
