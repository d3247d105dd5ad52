#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora {

// A suite of small settings by key: the stand-in for the platform's user
// defaults. Writes never throw: a value that could not be stored durably is
// reported by the setter's result. Thread-safe.
class Defaults {
public:
    // A value inside a dictionary or list that this computer does not
    // understand (null, a dictionary, a list of anything but texts, a whole
    // number beyond the signed 64-bit range): kept as its compact JSON text,
    // so that writing back what was read gives it back as it was. A later
    // build, or another program, may have put it there.
    struct Unknown {
        std::string json;
        friend bool operator==(const Unknown&, const Unknown&) = default;
    };
    using Scalar = std::variant<bool, std::int64_t, double, std::string, Unknown>;
    // A list of texts, as a dictionary may hold one under a name.
    using Texts = std::vector<std::string>;
    // A dictionary holds plain values and lists of texts, and keeps whatever
    // else a stored file holds as Unknown.
    using Member = std::variant<bool, std::int64_t, double, std::string, Texts, Unknown>;
    using Dictionary = std::map<std::string, Member, std::less<>>;
    // A list holds plain values, and keeps whatever else as Unknown.
    using List = std::vector<Scalar>;
    using Value = std::variant<bool, std::int64_t, double, std::string, Dictionary, List>;

    // The suite name of the standard defaults.
    static constexpr const char* standardSuite = "standard";

    virtual ~Defaults() = default;

    // The stored value, of whatever type it was stored with.
    virtual std::optional<Value> object(std::string_view key) const = 0;
    // Stores the value (none removes the key). False when it could not be
    // stored durably; the value is then not kept.
    virtual bool store(std::string_view key, std::optional<Value> value) = 0;

    bool set(std::string_view key, Value value) { return store(key, std::move(value)); }
    bool remove(std::string_view key) { return store(key, std::nullopt); }

    // Typed reads. An absent key reads as false, 0, 0.0 or none. Numbers read
    // as booleans when non-zero and as each other's type (a double truncated
    // toward zero, saturating); booleans read as 1 or 0; a text reads as a
    // boolean when it is "true", "yes" or "1" (any case) and as a number when
    // it is one whole decimal number; only a text reads as a text.
    bool boolean(std::string_view key) const;
    std::int64_t integer(std::string_view key) const;
    double number(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;
    // Only a dictionary reads as a dictionary; a dictionary reads as false, 0
    // or none through the other typed reads.
    std::optional<Dictionary> dictionary(std::string_view key) const;
    // Only a list reads as a list, and a list as nothing else.
    std::optional<List> list(std::string_view key) const;

    // The standard suite. At first a file suite in the default folder.
    static std::shared_ptr<Defaults> standard();
    static void setStandard(std::shared_ptr<Defaults> defaults);
};

// One JSON object per suite in <folder>/<suite>.json (folder by default
// $XDG_CONFIG_HOME/velmora as the environment names it at each call), written
// atomically on every change under a lock shared by every process, so that
// concurrent writers never lose each other's keys. A file that cannot be read
// as a JSON object (or is not a regular file of a bounded size) reads as an
// empty suite; the next change keeps it aside beside the suite's file (see
// StoreFile) and starts the suite again with that change.
class FileDefaults final : public Defaults {
public:
    explicit FileDefaults(std::string suite = standardSuite, std::optional<std::filesystem::path> folder = std::nullopt);

    std::filesystem::path file() const;

    std::optional<Value> object(std::string_view key) const override;
    bool store(std::string_view key, std::optional<Value> value) override;

private:
    std::string m_fileName;
    std::optional<std::filesystem::path> m_folder;
};

class MemoryDefaults final : public Defaults {
public:
    std::optional<Value> object(std::string_view key) const override;
    bool store(std::string_view key, std::optional<Value> value) override;

private:
    mutable std::mutex m_lock;
    std::map<std::string, Value, std::less<>> m_values;
};

} // namespace velmora
