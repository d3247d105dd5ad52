#include "VelmoraVault/Documents/PublishedStore.h"

#include "VelmoraVault/Documents/DocumentPublishing.h"
#include "VelmoraVault/Platform/Defaults.h"

#include <algorithm>
#include <string>
#include <vector>

namespace velmora {

namespace {

// The list as stored: its texts are the hashes, and whatever else it holds
// stays where it is, so that a write gives it back as it was.
Defaults::List readList(const Defaults& defaults)
{
    return defaults.list(PublishedStore::key).value_or(Defaults::List{});
}

bool isHash(const Defaults::Scalar& value, const std::string& hash)
{
    const auto* text = std::get_if<std::string>(&value);
    return text != nullptr && *text == hash;
}

} // namespace

PublishedStore::PublishedStore() : m_defaults(Defaults::standard()) {}

void PublishedStore::setPublished(const SignedDocument& document, bool published) const
{
    const std::optional<std::string> hash = DocumentPublishing::statementSHA256(document);
    if (!hash)
        return;
    Defaults::List list = readList(*m_defaults);
    std::erase_if(list, [&hash](const Defaults::Scalar& value) { return isHash(value, *hash); });
    if (published)
        list.emplace_back(*hash);
    m_defaults->set(key, std::move(list));
}

bool PublishedStore::isPublished(const SignedDocument& document) const
{
    const std::optional<std::string> hash = DocumentPublishing::statementSHA256(document);
    if (!hash)
        return false;
    const Defaults::List list = readList(*m_defaults);
    return std::any_of(list.begin(), list.end(), [&hash](const Defaults::Scalar& value) { return isHash(value, *hash); });
}

} // namespace velmora
