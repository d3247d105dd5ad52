#include "VelmoraVault/Platform/Defaults.h"

#include "VelmoraVault/Platform/Keychain.h"
#include "VelmoraVault/Platform/OwnFolders.h"
#include "VelmoraVault/Platform/PrivateFolder.h"
#include "VelmoraVault/Support/AtomicFile.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "VelmoraVault/Support/StoreFile.h"

#include "VelmoraVault/Support/Unicode.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velmora {

namespace {

std::mutex g_sharedLock;
std::mutex g_fileLock;

std::shared_ptr<Defaults>& standardDefaults()
{
    static std::shared_ptr<Defaults> defaults = std::make_shared<FileDefaults>();
    return defaults;
}

std::optional<std::int64_t> wholeNumber(std::string_view text)
{
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || ptr != end || text.empty()) {
        return std::nullopt;
    }
    return value;
}

std::int64_t saturated(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 9223372036854775807.0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value <= -9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(value);
}

// A suite name as a file name: letters, digits, ".", "-" and "_" kept, every
// other byte "_", and never a hidden or parent name.
std::string fileNameFor(const std::string& suite)
{
    std::string name;
    for (char c : suite) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
                           || c == '-' || c == '_';
        name += plain ? c : '_';
    }
    if (name.empty() || name[0] == '.') {
        name.insert(name.begin(), '_');
    }
    return name + ".json";
}

// A suite file is a few kilobytes; one beyond this is not a suite.
constexpr std::size_t kLargestSuite = 16 * 1024 * 1024;

// The suite's values from the file's text: empty for an empty text, none when
// it is not one JSON object.
std::optional<nlohmann::json> suiteOf(std::string_view text)
{
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        return nlohmann::json::object();
    }
    nlohmann::json json = JsonReader::parseOrDiscarded(text);
    if (!json.is_object()) {
        return std::nullopt;
    }
    return json;
}

// The suite's values: empty when there is no file yet (or an empty one). None
// when the file is there but cannot be read or is damaged (not one JSON
// object).
std::optional<nlohmann::json> readSuite(const std::filesystem::path& file)
{
    std::string text;
    switch (StoreFile::read(file, kLargestSuite, text)) {
    case StoreFile::State::read:
        break;
    case StoreFile::State::missing:
        return nlohmann::json::object();
    case StoreFile::State::unreadable:
        return std::nullopt;
    }
    return suiteOf(text);
}

// An exclusive lock on the suite shared with every other process that writes
// it: held from reading the file to replacing it, so that two processes never
// each write back a suite without the other's key. The lock lives on a file
// of its own, since the suite file itself is replaced on every write; a link
// at its name is followed only when it is the person's own, as at the suite
// file, and any other leaves the change unstored.
class SuiteLock {
public:
    explicit SuiteLock(const std::filesystem::path& file)
    {
        const std::filesystem::path lockFile = file.parent_path() / ("." + file.filename().string() + ".lock");
        m_fd = openLockFile(lockFile);
        if (m_fd >= 0) {
            while (::flock(m_fd, LOCK_EX) != 0) {
                if (errno != EINTR) {
                    ::close(m_fd);
                    m_fd = -1;
                    break;
                }
            }
        }
    }
    ~SuiteLock()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    SuiteLock(const SuiteLock&) = delete;
    SuiteLock& operator=(const SuiteLock&) = delete;

    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// A JSON list whose every element is a text; none for any other list.
std::optional<Defaults::Texts> textsOf(const nlohmann::json& json)
{
    Defaults::Texts texts;
    for (const auto& element : json) {
        if (!element.is_string()) {
            return std::nullopt;
        }
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

Defaults::Unknown unknownOf(const nlohmann::json& json)
{
    return Defaults::Unknown{json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

bool beyondSignedRange(const nlohmann::json& json)
{
    return json.is_number_unsigned()
           && json.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

std::optional<Defaults::Value> valueOf(const nlohmann::json& json);

// One value held in a dictionary or list: a plain value as itself, anything
// else as it was written.
template <class Out>
Out heldValue(const nlohmann::json& json)
{
    if (!json.is_structured() && !json.is_null() && !beyondSignedRange(json)) {
        if (const std::optional<Defaults::Value> value = valueOf(json)) {
            std::optional<Out> out;
            std::visit(
                [&out](const auto& v) {
                    if constexpr (std::is_constructible_v<Out, std::decay_t<decltype(v)>>) out = Out(v);
                },
                *value);
            if (out) return *out;
        }
    }
    return Out(unknownOf(json));
}

std::optional<Defaults::Value> valueOf(const nlohmann::json& json)
{
    if (json.is_boolean()) {
        return Defaults::Value(json.get<bool>());
    }
    // Unsigned first: the parser reads every non-negative whole number as
    // unsigned, and one above the signed range must saturate, not wrap.
    if (json.is_number_unsigned()) {
        const std::uint64_t value = json.get<std::uint64_t>();
        return Defaults::Value(value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                                   ? std::numeric_limits<std::int64_t>::max()
                                   : static_cast<std::int64_t>(value));
    }
    if (json.is_number_integer()) {
        return Defaults::Value(json.get<std::int64_t>());
    }
    if (json.is_number_float()) {
        return Defaults::Value(json.get<double>());
    }
    if (json.is_string()) {
        return Defaults::Value(json.get<std::string>());
    }
    if (json.is_object()) {
        Defaults::Dictionary dictionary;
        for (const auto& [name, member] : json.items()) {
            if (member.is_array()) {
                if (std::optional<Defaults::Texts> texts = textsOf(member)) {
                    dictionary.emplace(name, std::move(*texts));
                    continue;
                }
            }
            dictionary.emplace(name, heldValue<Defaults::Member>(member));
        }
        return Defaults::Value(std::move(dictionary));
    }
    if (json.is_array()) {
        Defaults::List list;
        for (const auto& element : json) list.push_back(heldValue<Defaults::Scalar>(element));
        return Defaults::Value(std::move(list));
    }
    return std::nullopt;
}

// A value kept as it was written goes back as the JSON it was. Its text came
// from the parser; one made otherwise that does not parse is written as null
// rather than as something no reader could read.
nlohmann::json heldJson(const Defaults::Unknown& unknown)
{
    nlohmann::json json = JsonReader::parseOrDiscarded(unknown.json);
    return json.is_discarded() ? nlohmann::json() : json;
}

nlohmann::json jsonOf(const Defaults::Value& value)
{
    const auto plain = [](const auto& v) -> nlohmann::json {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, Defaults::Unknown>) {
            return heldJson(v);
        } else {
            return v;
        }
    };
    return std::visit(
        [&plain](const auto& v) -> nlohmann::json {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, Defaults::Dictionary>) {
                nlohmann::json object = nlohmann::json::object();
                for (const auto& [name, member] : v) object[name] = std::visit(plain, member);
                return object;
            } else if constexpr (std::is_same_v<std::decay_t<decltype(v)>, Defaults::List>) {
                nlohmann::json array = nlohmann::json::array();
                for (const auto& element : v) array.push_back(std::visit(plain, element));
                return array;
            } else {
                return v;
            }
        },
        value);
}

} // namespace

bool Defaults::boolean(std::string_view key) const
{
    auto value = object(key);
    if (!value) {
        return false;
    }
    if (auto b = std::get_if<bool>(&*value)) {
        return *b;
    }
    if (auto i = std::get_if<std::int64_t>(&*value)) {
        return *i != 0;
    }
    if (auto d = std::get_if<double>(&*value)) {
        return *d != 0 && !std::isnan(*d);
    }
    const std::string* s = std::get_if<std::string>(&*value);
    if (!s) {
        return false;
    }
    const std::string text = asciiLowercased(*s);
    return text == "true" || text == "yes" || text == "1";
}

std::int64_t Defaults::integer(std::string_view key) const
{
    auto value = object(key);
    if (!value) {
        return 0;
    }
    if (auto b = std::get_if<bool>(&*value)) {
        return *b ? 1 : 0;
    }
    if (auto i = std::get_if<std::int64_t>(&*value)) {
        return *i;
    }
    if (auto d = std::get_if<double>(&*value)) {
        return saturated(*d);
    }
    const std::string* s = std::get_if<std::string>(&*value);
    return s ? wholeNumber(*s).value_or(0) : 0;
}

double Defaults::number(std::string_view key) const
{
    auto value = object(key);
    if (!value) {
        return 0;
    }
    if (auto d = std::get_if<double>(&*value)) {
        return *d;
    }
    if (auto s = std::get_if<std::string>(&*value)) {
        return static_cast<double>(wholeNumber(*s).value_or(0));
    }
    return static_cast<double>(integer(key));
}

std::optional<std::string> Defaults::string(std::string_view key) const
{
    auto value = object(key);
    if (!value) {
        return std::nullopt;
    }
    if (auto s = std::get_if<std::string>(&*value)) {
        return *s;
    }
    return std::nullopt;
}

std::optional<Defaults::Dictionary> Defaults::dictionary(std::string_view key) const
{
    auto value = object(key);
    if (!value) {
        return std::nullopt;
    }
    if (auto d = std::get_if<Dictionary>(&*value)) {
        return *d;
    }
    return std::nullopt;
}

std::optional<Defaults::List> Defaults::list(std::string_view key) const
{
    auto value = object(key);
    if (!value) {
        return std::nullopt;
    }
    if (auto l = std::get_if<List>(&*value)) {
        return *l;
    }
    return std::nullopt;
}

std::shared_ptr<Defaults> Defaults::standard()
{
    std::lock_guard guard(g_sharedLock);
    return standardDefaults();
}

void Defaults::setStandard(std::shared_ptr<Defaults> defaults)
{
    std::lock_guard guard(g_sharedLock);
    standardDefaults() = defaults ? std::move(defaults) : std::make_shared<FileDefaults>();
}

// --- Files -------------------------------------------------------------------

FileDefaults::FileDefaults(std::string suite, std::optional<std::filesystem::path> folder)
    : m_fileName(fileNameFor(suite)), m_folder(std::move(folder))
{
    // A folder left open to others is closed now, not at the next change;
    // one that cannot be closed fails that change.
    std::string problem;
    closeFoldersThatExist({file().parent_path()}, problem);
    AtomicFile::sweep(file().parent_path());
}

std::filesystem::path FileDefaults::file() const
{
    return (m_folder ? *m_folder : velmoraConfigFolder()) / m_fileName;
}

std::optional<Defaults::Value> FileDefaults::object(std::string_view key) const
{
    std::lock_guard guard(g_fileLock);
    const std::optional<nlohmann::json> suite = readSuite(file());
    if (!suite) {
        // Damaged or unreadable: it reads as an empty suite.
        return std::nullopt;
    }
    auto found = suite->find(std::string(key));
    if (found == suite->end()) {
        return std::nullopt;
    }
    return valueOf(*found);
}

bool FileDefaults::store(std::string_view key, std::optional<Value> value)
{
    std::lock_guard guard(g_fileLock);
    const std::filesystem::path path = file();
    std::string problem;
    if (!ensurePrivateFolder(path.parent_path(), problem)) {
        return false;
    }
    // Read again under the lock: the file another process wrote last is the
    // one this change is made to.
    const SuiteLock lock(path);
    if (!lock.held()) {
        return false;
    }
    std::optional<nlohmann::json> read = readSuite(path);
    const bool damaged = !read;
    if (damaged) {
        // The settings of a damaged file are not written over: the file is
        // kept aside, and the suite starts again with this change, so that
        // no later change is refused for good.
        try {
            StoreFile::keepUnreadable(path, kLargestSuite, [](std::string_view text) { return suiteOf(text).has_value(); });
        } catch (const AtomicFile::Failure&) {
            return false;
        }
        read = nlohmann::json::object();
    }
    nlohmann::json& suite = *read;
    if (value) {
        suite[std::string(key)] = jsonOf(*value);
    } else {
        if (!suite.contains(std::string(key)) && !damaged) {
            return true;
        }
        suite.erase(std::string(key));
    }
    try {
        // Through a link of the person's own to their own file; any other
        // link stays as it is and the change is not stored.
        StoreFile::write(path, suite.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    } catch (const StoreFile::LinkRefused&) {
        return false;
    } catch (const AtomicFile::Failure& failure) {
        return failure.step() == AtomicFile::Step::flushFolder;
    }
    return true;
}

// --- Memory ------------------------------------------------------------------

std::optional<Defaults::Value> MemoryDefaults::object(std::string_view key) const
{
    std::lock_guard guard(m_lock);
    auto found = m_values.find(key);
    if (found == m_values.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool MemoryDefaults::store(std::string_view key, std::optional<Value> value)
{
    std::lock_guard guard(m_lock);
    if (value) {
        m_values.insert_or_assign(std::string(key), std::move(*value));
    } else {
        auto found = m_values.find(key);
        if (found != m_values.end()) {
            m_values.erase(found);
        }
    }
    return true;
}

} // namespace velmora
