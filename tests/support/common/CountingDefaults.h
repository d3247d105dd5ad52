#pragma once

#include "VelmoraVault/Platform/Defaults.h"

namespace velmora::test {

// A defaults suite in memory that counts the writes reaching it, for tests
// that check a store writes only when something changed.
class CountingDefaults final : public Defaults {
public:
    std::optional<Value> object(std::string_view key) const override { return inner.object(key); }
    bool store(std::string_view key, std::optional<Value> value) override
    {
        ++writes;
        return inner.store(key, std::move(value));
    }

    MemoryDefaults inner;
    int writes = 0;
};

} // namespace velmora::test
