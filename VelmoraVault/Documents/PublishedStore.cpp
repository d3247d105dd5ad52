#include "VelmoraVault/Documents/PublishedStore.h"

#include "VelmoraVault/Documents/DocumentPublishing.h"
#include "VelmoraVault/Platform/Defaults.h"

#include <algorithm>
#include <string>
#include <vector>

namespace velmora {

namespace {

std::vector<std::string> readList(const Defaults& defaults)
{
    std::vector<std::string> hashes;
    if (const auto list = defaults.list(PublishedStore::key))
        for (const Defaults::Scalar& value : *list)
            if (const auto* text = std::get_if<std::string>(&value))
                hashes.push_back(*text);
    return hashes;
}

} // namespace

PublishedStore::PublishedStore() : m_defaults(Defaults::standard()) {}

void PublishedStore::setPublished(const SignedDocument& document, bool published) const
{
    const std::optional<std::string> hash = DocumentPublishing::statementSHA256(document);
    if (!hash)
        return;
    std::vector<std::string> hashes = readList(*m_defaults);
    std::erase(hashes, *hash);
    if (published)
        hashes.push_back(*hash);
    Defaults::List list(hashes.begin(), hashes.end());
    m_defaults->set(key, std::move(list));
}

bool PublishedStore::isPublished(const SignedDocument& document) const
{
    const std::optional<std::string> hash = DocumentPublishing::statementSHA256(document);
    if (!hash)
        return false;
    const std::vector<std::string> hashes = readList(*m_defaults);
    return std::find(hashes.begin(), hashes.end(), *hash) != hashes.end();
}

} // namespace velmora
