/*
 * Implements the notification stores as read, change and write back of whole values: a list or map
 * is copied out of the suite, edited and set again under its key. Codes are lower-cased before
 * they are stored or looked up, so the caller's spelling does not matter. Labels depend on the
 * known list, and titles on the preference object the caller passes in; both conditions are tested
 * on reads as well as writes.
 */
#include "VelmoraVault/Notices/NoticeStores.h"

#include "VelmoraVault/Notices/AppGroup.h"
#include "VelmoraVault/Support/Hex.h"
#include "VelmoraVault/Support/Unicode.h"

#include <algorithm>

namespace velmora {

namespace {

// A stored list or map as it is. Its texts are the entries; whatever else it
// holds (a value of another kind, which a later build or another program of
// the group may have put there) is no entry, but stays in it, so that a write
// gives it back as it was.
Defaults::List storedList(const Defaults& defaults, const char* key)
{
    return defaults.list(key).value_or(Defaults::List{});
}

// Returns a copy, empty when nothing is stored; edits to it reach the suite only when the caller
// sets it back.
Defaults::Dictionary storedMap(const Defaults& defaults, const char* key)
{
    return defaults.dictionary(key).value_or(Defaults::Dictionary{});
}

// A value of another kind is no match, even if it would print the same: the number 7 is not the
// text "7".
bool isText(const Defaults::Scalar& element, std::string_view text)
{
    const auto* held = std::get_if<std::string>(&element);
    return held != nullptr && *held == text;
}

bool contains(const Defaults::List& list, std::string_view text)
{
    return std::any_of(list.begin(), list.end(), [text](const Defaults::Scalar& e) { return isText(e, text); });
}

// The text stored under `name`; none for an entry of another kind.
std::optional<std::string> textAt(const Defaults::Dictionary& map, std::string_view name)
{
    const auto found = map.find(name);
    if (found == map.end()) return std::nullopt;
    const auto* text = std::get_if<std::string>(&found->second);
    return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
}

} // namespace

// Does no lowering itself, so a code in capitals fails unless the caller has passed it through
// lowercased first.
bool isSixteenLowerHex(std::string_view lowered)
{
    return lowered.size() == 16 && isLowerHex(lowered);
}

// --- KnownMarks -----------------------------------------------------------------

KnownMarks::KnownMarks() : defaults(openAppGroup()) {}

void KnownMarks::remember(std::string_view locator) const
{
    const std::string lowered = lowercased(locator);
    if (!isSixteenLowerHex(lowered) || !defaults) return;
    Defaults::List known = storedList(*defaults, knownKey);
    // Removing the old entry before appending is what moves a repeated mark to the end and keeps
    // it from being listed twice.
    std::erase_if(known, [&lowered](const Defaults::Scalar& e) { return isText(e, lowered); });
    known.emplace_back(lowered);
    // Drops from the front, where the oldest are: with 2001 entries the range is one element long.
    // Entries that are not text count towards the limit too.
    if (known.size() > maxKnown) known.erase(known.begin(), known.end() - static_cast<std::ptrdiff_t>(maxKnown));
    defaults->set(knownKey, std::move(known));
}

bool KnownMarks::isKnown(std::string_view locator) const
{
    return defaults && contains(storedList(*defaults, knownKey), lowercased(locator));
}

// The known list is asked first because remember drops old marks without touching their labels.
// Such a label stays stored but hidden, and shows again if the mark is remembered again.
std::optional<std::string> KnownMarks::label(std::string_view locator) const
{
    const std::string lowered = lowercased(locator);
    if (!defaults || !contains(storedList(*defaults, knownKey), lowered)) return std::nullopt;
    return textAt(storedMap(*defaults, labelsKey), lowered);
}

bool KnownMarks::setLabel(std::string_view label, std::string_view locator) const
{
    const std::string lowered = lowercased(locator);
    if (!defaults || !contains(storedList(*defaults, knownKey), lowered)) return false;
    Defaults::Dictionary labels = storedMap(*defaults, labelsKey);
    // Trimming comes before cutting, so leading blanks do not use up the 60 characters. The cut
    // counts graphemes, not bytes: a flag emoji of eight bytes counts as one.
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
    // Reads the raw object because boolean() gives false for a missing value, which here has to
    // mean on. A stored number 0 is no boolean and leaves it on as well.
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

// Unlike a label, a title is cut but not trimmed, and an empty one is stored as empty text instead
// of removing the entry.
void DocumentTitles::remember(std::string_view code, std::string_view title, const NotifyPrefs& prefs) const
{
    if (!prefs.titles() || !defaults) return;
    const std::string lowered = lowercased(code);
    if (!isSixteenLowerHex(lowered)) return;
    Defaults::Dictionary titles = storedMap(*defaults, titlesKey);
    titles.insert_or_assign(lowered, std::string(graphemePrefix(title, maxTitleCharacters)));
    // Only a new code can make the map grow, and by one, so one removal matches one call. Past the
    // limit there are at least 501 entries, so stepping over the first still leaves one to erase.
    if (titles.size() > maxTitles) {
        // The map is ordered by code; the entry just stored never evicts
        // itself, or a new title past the limit would never be kept.
        auto smallest = titles.begin();
        if (smallest->first == lowered) ++smallest;
        titles.erase(smallest);
    }
    defaults->set(titlesKey, std::move(titles));
}

// Switching titles off hides the stored ones without deleting them; they are found again once it
// is switched on.
std::optional<std::string> DocumentTitles::title(std::string_view code, const NotifyPrefs& prefs) const
{
    if (!prefs.titles() || !defaults) return std::nullopt;
    return textAt(storedMap(*defaults, titlesKey), lowercased(code));
}

// Does not ask the preference, so it also clears titles left from before they were switched off.
void DocumentTitles::forgetAll() const
{
    if (defaults) defaults->remove(titlesKey);
}

} // namespace velmora
