#include "VelmoraVault/Notices/NoticeStores.h"

#include "VelmoraVault/Notices/AppGroup.h"
#include "VelmoraVault/Support/Unicode.h"

#include <algorithm>

namespace velmora {

namespace {

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The texts of a stored list. Anything else in it is left out rather than
// making the whole list unreadable, so that the next write keeps the rest.
std::vector<std::string> textList(const Defaults& defaults, const char* key)
{
    std::vector<std::string> texts;
    if (const auto list = defaults.list(key)) {
        for (const auto& element : *list) {
            if (const auto* text = std::get_if<std::string>(&element)) texts.push_back(*text);
        }
    }
    return texts;
}

// The text entries of a stored map, by the same rule as textList.
Defaults::Dictionary textMap(const Defaults& defaults, const char* key)
{
    Defaults::Dictionary texts;
    if (const auto map = defaults.dictionary(key)) {
        for (const auto& [name, value] : *map) {
            if (std::holds_alternative<std::string>(value)) texts.emplace(name, value);
        }
    }
    return texts;
}

bool contains(const std::vector<std::string>& list, std::string_view text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
}

} // namespace

bool isSixteenLowerHex(std::string_view lowered)
{
    return lowered.size() == 16 && std::all_of(lowered.begin(), lowered.end(), isLowerHex);
}

// --- KnownMarks -----------------------------------------------------------------

KnownMarks::KnownMarks() : defaults(openAppGroup()) {}

void KnownMarks::remember(std::string_view locator) const
{
    const std::string lowered = lowercased(locator);
    if (!isSixteenLowerHex(lowered) || !defaults) return;
    std::vector<std::string> known = textList(*defaults, knownKey);
    known.erase(std::remove(known.begin(), known.end(), lowered), known.end());
    known.push_back(lowered);
    if (known.size() > maxKnown) known.erase(known.begin(), known.end() - static_cast<std::ptrdiff_t>(maxKnown));
    defaults->set(knownKey, Defaults::List(known.begin(), known.end()));
}

bool KnownMarks::isKnown(std::string_view locator) const
{
    return defaults && contains(textList(*defaults, knownKey), lowercased(locator));
}

std::optional<std::string> KnownMarks::label(std::string_view locator) const
{
    const std::string lowered = lowercased(locator);
    if (!defaults || !contains(textList(*defaults, knownKey), lowered)) return std::nullopt;
    const Defaults::Dictionary labels = textMap(*defaults, labelsKey);
    const auto found = labels.find(lowered);
    if (found == labels.end()) return std::nullopt;
    return std::get<std::string>(found->second);
}

bool KnownMarks::setLabel(std::string_view label, std::string_view locator) const
{
    const std::string lowered = lowercased(locator);
    if (!defaults || !contains(textList(*defaults, knownKey), lowered)) return false;
    Defaults::Dictionary labels = textMap(*defaults, labelsKey);
    const std::string kept(graphemePrefix(trimmedWhiteSpace(label), maxLabelCharacters));
    if (kept.empty()) {
        labels.erase(lowered);
    } else {
        labels.insert_or_assign(lowered, kept);
    }
    defaults->set(labelsKey, std::move(labels));
    return true;
}

// --- NotifyPrefs ----------------------------------------------------------------

NotifyPrefs::NotifyPrefs() : m_defaults(openAppGroup()) {}

void NotifyPrefs::write(const char* key, bool on)
{
    if (m_defaults) m_defaults->set(key, on);
}

bool NotifyPrefs::sound() const { return m_defaults && m_defaults->boolean(soundKey); }
void NotifyPrefs::setSound(bool on) { write(soundKey, on); }
bool NotifyPrefs::haptic() const { return m_defaults && m_defaults->boolean(hapticKey); }
void NotifyPrefs::setHaptic(bool on) { write(hapticKey, on); }
bool NotifyPrefs::titles() const { return m_defaults && m_defaults->boolean(titlesKey); }
void NotifyPrefs::setTitles(bool on) { write(titlesKey, on); }

bool NotifyPrefs::live() const
{
    if (!m_defaults) return true;
    const auto stored = m_defaults->object(liveKey);
    const bool* flag = stored ? std::get_if<bool>(&*stored) : nullptr;
    return flag ? *flag : true;
}

void NotifyPrefs::setLive(bool on) { write(liveKey, on); }

std::string NotifyPrefs::detail() const
{
    return m_defaults && m_defaults->string(detailKey) == "none" ? "none" : "trace";
}

void NotifyPrefs::setDetail(std::string_view detail)
{
    if (m_defaults) m_defaults->set(detailKey, std::string(detail == "none" ? "none" : "trace"));
}

// --- DocumentTitles -------------------------------------------------------------

DocumentTitles::DocumentTitles() : defaults(openAppGroup()) {}

void DocumentTitles::remember(std::string_view code, std::string_view title, const NotifyPrefs& prefs) const
{
    if (!prefs.titles() || !defaults) return;
    const std::string lowered = lowercased(code);
    if (!isSixteenLowerHex(lowered)) return;
    Defaults::Dictionary titles = textMap(*defaults, titlesKey);
    titles.insert_or_assign(lowered, std::string(graphemePrefix(title, maxTitleCharacters)));
    if (titles.size() > maxTitles) {
        // The map is ordered by code; the entry just stored never evicts
        // itself, or a new title past the limit would never be kept.
        auto smallest = titles.begin();
        if (smallest->first == lowered) ++smallest;
        titles.erase(smallest);
    }
    defaults->set(titlesKey, std::move(titles));
}

std::optional<std::string> DocumentTitles::title(std::string_view code, const NotifyPrefs& prefs) const
{
    if (!prefs.titles() || !defaults) return std::nullopt;
    const Defaults::Dictionary titles = textMap(*defaults, titlesKey);
    const auto found = titles.find(lowercased(code));
    if (found == titles.end()) return std::nullopt;
    return std::get<std::string>(found->second);
}

void DocumentTitles::forgetAll() const
{
    if (defaults) defaults->remove(titlesKey);
}

} // namespace velmora
