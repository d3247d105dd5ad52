#pragma once

#include "VelmoraVault/Platform/Defaults.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Small stores that notifications read, all in the shared app-group suite so
// that every program of the group sees the same values. None caches: every
// read goes to the defaults and every write goes through at once. A store
// made without defaults (the suite could not be opened) reads its defaults
// and writes nothing. No store takes a lock of its own: of two writers of
// one key at once, the later wins.

// Whether a lower-cased text is a locator or document code: exactly 16 of
// 0-9 and a-f.
bool isSixteenLowerHex(std::string_view lowered);

// The marks this person has dealt with, oldest first, and short labels for
// some of them.
class KnownMarks {
public:
    static constexpr const char* knownKey = "velmora.notify.known.v1";
    static constexpr const char* labelsKey = "velmora.notify.labels.v1";
    static constexpr std::size_t maxKnown = 2000;
    static constexpr std::size_t maxLabelCharacters = 60;

    // On the app-group suite.
    KnownMarks();
    explicit KnownMarks(std::shared_ptr<Defaults> defaults) : defaults(std::move(defaults)) {}

    std::shared_ptr<Defaults> defaults;

    // Records the locator (lower-cased) as the most recent known mark; a
    // known one moves to the end, and beyond maxKnown the oldest go. A
    // malformed locator is ignored.
    void remember(std::string_view locator) const;
    bool isKnown(std::string_view locator) const;
    // The stored label of a mark that is still known.
    std::optional<std::string> label(std::string_view locator) const;
    // Stores the label trimmed and cut to maxLabelCharacters; a blank label
    // removes it. False, and nothing written, when the mark is not known or
    // there are no defaults.
    bool setLabel(std::string_view label, std::string_view locator) const;
};

// The notification preferences; each property reads or writes its key at once.
class NotifyPrefs {
public:
    static constexpr const char* soundKey = "velmora.notify.sound";
    static constexpr const char* hapticKey = "velmora.notify.haptic";
    static constexpr const char* detailKey = "velmora.notify.detail";
    static constexpr const char* titlesKey = "velmora.notify.titles";
    static constexpr const char* liveKey = "velmora.notify.live";

    // On the app-group suite.
    NotifyPrefs();
    explicit NotifyPrefs(std::shared_ptr<Defaults> defaults) : m_defaults(std::move(defaults)) {}

    const std::shared_ptr<Defaults>& defaults() const { return m_defaults; }

    // Off unless stored.
    bool sound() const;
    void setSound(bool on);
    bool haptic() const;
    void setHaptic(bool on);
    bool titles() const;
    void setTitles(bool on);
    // On unless a boolean false is stored.
    bool live() const;
    void setLive(bool on);
    // "none" only when exactly "none" is stored, "trace" otherwise; a write
    // stores "none" for exactly "none" and "trace" for any other text.
    std::string detail() const;
    void setDetail(std::string_view detail);

private:
    void write(const char* key, bool on);
    std::shared_ptr<Defaults> m_defaults;
};

// Titles of signed documents by document code, so that a later notice about
// a document can name it; kept only while the preferences allow titles.
class DocumentTitles {
public:
    static constexpr const char* titlesKey = "velmora.notify.titles.v1";
    static constexpr std::size_t maxTitles = 500;
    static constexpr std::size_t maxTitleCharacters = 120;

    // On the app-group suite.
    DocumentTitles();
    explicit DocumentTitles(std::shared_ptr<Defaults> defaults) : defaults(std::move(defaults)) {}

    std::shared_ptr<Defaults> defaults;

    // Stores the title (cut to maxTitleCharacters) under the lower-cased
    // code. Beyond maxTitles the entry with the smallest other code goes.
    void remember(std::string_view code, std::string_view title, const NotifyPrefs& prefs) const;
    std::optional<std::string> title(std::string_view code, const NotifyPrefs& prefs) const;
    void forgetAll() const;
};

} // namespace velmora
