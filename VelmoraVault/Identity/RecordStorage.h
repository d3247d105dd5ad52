#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Error.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace velmora {

// Where the identity record is kept: one shared storage whose backend can be
// swapped (the keychain's secret store in the application, memory otherwise).
class RecordStorage {
public:
    // The three operations a backend offers. Each may throw its own failure.
    class Backend {
    public:
        virtual ~Backend() = default;
        virtual std::optional<Bytes> read() = 0;
        virtual void write(const Bytes& data) = 0;
        // Deletes the stored bytes ("delete" in other languages); deleting
        // nothing succeeds.
        virtual void remove() = 0;
    };

    // Bytes in memory; never fails. Each call holds the backend's own lock.
    class Memory final : public Backend {
    public:
        std::optional<Bytes> read() override;
        void write(const Bytes& data) override;
        void remove() override;

    private:
        std::mutex m_lock;
        std::optional<Bytes> m_data;
    };

    // One device-only generic secret in the shared secret store: service
    // "id.velmora.identity.record.v1", account "record", readable after the
    // first unlock (given when the item is first added).
    class KeychainBackend final : public Backend {
    public:
        static constexpr const char* service = "id.velmora.identity.record.v1";
        static constexpr const char* account = "record";

        class Failure : public Error {
        public:
            explicit Failure(std::int32_t status);
            std::int32_t status() const noexcept { return m_status; }
            friend bool operator==(const Failure& a, const Failure& b) { return a.m_status == b.m_status; }

        private:
            std::int32_t m_status;
        };

        std::optional<Bytes> read() override;
        void write(const Bytes& data) override;
        void remove() override;
    };

    RecordStorage();
    RecordStorage(const RecordStorage&) = delete;
    RecordStorage& operator=(const RecordStorage&) = delete;

    // The one process-wide storage, made on first use with a keychain backend.
    static RecordStorage& shared();

    // The backend in use. Replacing it is safe at any time; an operation under
    // way keeps the backend it took.
    std::shared_ptr<Backend> current() const;
    void setCurrent(std::shared_ptr<Backend> backend);

    // Held across a whole write or erase, so that two saves never interleave
    // at the backend (an interleaved first save could otherwise fail or lose
    // the other's bytes). Reads do not take it.
    std::mutex& writeLock() { return m_writeLock; }

private:
    mutable std::mutex m_lock;
    std::shared_ptr<Backend> m_current;
    std::mutex m_writeLock;
};

} // namespace velmora
