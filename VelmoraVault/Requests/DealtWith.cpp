#include "VelmoraVault/Requests/DealtWith.h"

#include "VelmoraVault/Asks/ContactLabels.h"
#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Directory/DirectoryWire.h"
#include "VelmoraVault/Directory/MarkKeys.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Requests/RequestsTransport.h"
#include "VelmoraVault/Roster/RosterChain.h"
#include "VelmoraVault/Support/JsonReader.h"

#include "velmora-decode/velmora_engine.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <set>

namespace velmora::Requests {

DealtWith::DealtWith(std::shared_ptr<Defaults> defaults, std::string key)
    : m_defaults(std::move(defaults)), m_key(std::move(key))
{
}

DealtWith& DealtWith::shared()
{
    // No store of its own: the standard defaults as they are at each use.
    static DealtWith instance(nullptr, "velmora.dealtWith.v1");
    return instance;
}

namespace {

std::string lowercased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

// The stored list: its texts are the locators; whatever else it holds (a
// value of another kind a later build may have put there) is kept, in the
// order it stood, to be written back as it was.
struct Stored {
    std::set<std::string> locators;
    Defaults::List others;
};

Stored storedList(const Defaults& defaults, const std::string& key)
{
    Stored stored;
    for (Defaults::Scalar& item : defaults.list(key).value_or(Defaults::List{})) {
        if (std::string* text = std::get_if<std::string>(&item)) {
            stored.locators.insert(std::move(*text));
        } else {
            stored.others.push_back(std::move(item));
        }
    }
    return stored;
}

} // namespace

void DealtWith::add(const std::string& locator)
{
    const std::shared_ptr<Defaults> defaults = m_defaults ? m_defaults : Defaults::standard();
    Stored stored = storedList(*defaults, m_key);
    stored.locators.insert(lowercased(locator));
    Defaults::List list;
    for (const std::string& member : stored.locators) list.emplace_back(member);
    list.insert(list.end(), std::make_move_iterator(stored.others.begin()), std::make_move_iterator(stored.others.end()));
    defaults->set(m_key, std::move(list));
}

bool DealtWith::contains(const std::string& locator) const
{
    const std::shared_ptr<Defaults> defaults = m_defaults ? m_defaults : Defaults::standard();
    return storedList(*defaults, m_key).locators.count(lowercased(locator)) > 0;
}

void DealtWith::record(const std::string& locator, const Url& base, HTTPSession& http)
{
    add(locator);
    try {
        const DirectoryClient client(base, http);
        // An error reply is no mark record, whatever it holds.
        const auto record = readJSON(http, client.url("api/marks/" + DirectoryClient::segment(locator)));
        const std::optional<Bytes> key = DirectoryWire::markPublicKey(*record);
        if (!key) return;
        // Only the mark's own key: one the directory substitutes for it does
        // not derive the number, and no contact is marked for it.
        const std::optional<EngineMark> mark = engineMark(*key);
        if (!mark || mark->locator != lowercased(locator)) return;
        const auto file = ContactLabels::fileURL();
        ContactLabels labels = ContactLabels::load(file);
        labels.markDealtWith(*key);
        labels.save(file);
    } catch (const std::exception&) {
        // Best effort once the local list is written.
    }
}

std::optional<EngineMark> engineMark(const Bytes& publicKeyDER)
{
    if (publicKeyDER.empty() || publicKeyDER.size() > 4096) return std::nullopt;
    const auto length = static_cast<uint32_t>(publicKeyDER.size());
    const VelmoraRenderResult query = velmora_render_mark(publicKeyDER.data(), length, nullptr, 0);
    if (query.status != VELMORA_RENDER_NEED_BUFFER && query.status != VELMORA_RENDER_WRITTEN) return std::nullopt;
    std::string text(query.length, '\0');
    const VelmoraRenderResult fill = velmora_render_mark(publicKeyDER.data(), length,
                                                         reinterpret_cast<uint8_t*>(text.data()), query.length);
    if (fill.status != VELMORA_RENDER_WRITTEN) return std::nullopt;
    char locator[17];
    std::snprintf(locator, sizeof locator, "%016" PRIx64, static_cast<std::uint64_t>(fill.mark_id));
    return EngineMark{locator, NoticeTrace{std::move(text), fill.width}};
}

std::optional<NoticeTrace> fetchMarkTrace(const std::string& locator, const Url& base, HTTPSession& http)
{
    if (!MarkKeys::isLocator(locator)) return std::nullopt;
    try {
        // The mark is drawn from its verified list, or from its own key only
        // when the directory says plainly that it has no list.
        const PublishedKeys published = publishedKeys(http, base, locator);
        const nlohmann::json& chain = published.record.at("chain");
        std::optional<EngineMark> mark;
        if (chain.empty()) {
            if (!published.markKey) return std::nullopt;
            mark = engineMark(*published.markKey);
        } else {
            const auto derive = [](const Bytes& key) {
                const auto made = engineMark(key);
                return made ? made->locator : std::string();
            };
            const RosterState settled = RosterChain::verifyParsed(chain, locator, derive);
            mark = engineMark(settled.head.rootPublicKey);
        }
        if (!mark || mark->locator != locator) return std::nullopt;
        return mark->trace;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace velmora::Requests
