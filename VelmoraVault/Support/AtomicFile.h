#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Error.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace velmora {

// The one way the program replaces a file: a reader sees either the old file
// or the new one whole, never a torn or empty file.
//
// The new bytes go into a temporary file beside the target (created with
// O_CREAT|O_EXCL, mode 0600, or the target's own permissions when it already
// exists), are written completely, flushed and closed, and only then renamed
// over the target; the folder is flushed last so that the new name survives a
// power loss. When any step up to and including the rename fails, the
// temporary file is removed, the target is left as it was, and the call
// throws `AtomicFile::Failure`. Temporary files are named
// ".<target name>.tmp-<16 hex digits>" and stay locked while their write runs.
class AtomicFile {
public:
    enum class Step { create, write, flush, close, rename, flushFolder };

    class Failure : public Error {
    public:
        Failure(Step step, int code, const std::filesystem::path& target);

        Step step() const noexcept { return m_step; }
        // The errno value of the failed call.
        int code() const noexcept { return m_code; }

    private:
        Step m_step;
        int m_code;
    };

    // Throws Failure. A failure at `flushFolder` means the new bytes are in
    // place but their name may not yet be durable.
    static void write(const std::filesystem::path& target, const std::uint8_t* data, std::size_t size);
    static void write(const std::filesystem::path& target, const Bytes& bytes)
    {
        write(target, bytes.data(), bytes.size());
    }
    static void write(const std::filesystem::path& target, std::string_view text)
    {
        write(target, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }

    // Like `write`, but only when nothing is at `target` yet: the complete
    // temporary file is linked to the name, which fails with EEXIST at
    // `rename` when another writer, in this process or another, got there
    // first. Nothing that is there is ever replaced.
    static void create(const std::filesystem::path& target, std::string_view text);

    // Moves a complete file over `target` in one rename (replacing whatever is
    // there) and flushes the folder. Throws Failure at `rename` (nothing has
    // moved) or `flushFolder` (the move has happened).
    static void move(const std::filesystem::path& from, const std::filesystem::path& target);
    // Like `move`, but only when nothing is at `target` yet: fails with
    // EEXIST at `rename` rather than replace what is there.
    static void moveAside(const std::filesystem::path& from, const std::filesystem::path& target);

    // Removes from `folder` the temporary files of writes that will never
    // finish because their process died (a killed process cannot remove its
    // own). A write in progress, in this process or another, holds a lock on
    // its temporary file until its rename, so it is never disturbed; a file
    // that is not this user's own is never touched. Returns how many were
    // removed; never throws.
    static std::size_t sweep(const std::filesystem::path& folder) noexcept;
    // Also removes the files `leftover` names: partial files of another kind
    // that their writer holds locked (flock) while it writes them, as a write
    // holds its temporary file.
    static std::size_t sweep(const std::filesystem::path& folder,
                             const std::function<bool(std::string_view name)>& leftover) noexcept;

    // For tests: while an instance lives, every write on the calling thread
    // fails at `step` with errno `code`. A failure at `write` first lets half
    // of the bytes through, so a torn temporary file really exists.
    class InjectedFailure {
    public:
        explicit InjectedFailure(Step step, int code = EIO);
        ~InjectedFailure();
        InjectedFailure(const InjectedFailure&) = delete;
        InjectedFailure& operator=(const InjectedFailure&) = delete;

        Step step() const noexcept { return m_step; }
        int code() const noexcept { return m_code; }

    private:
        Step m_step;
        int m_code;
        const InjectedFailure* m_previous;
    };

private:
    static void put(const std::filesystem::path& target, const std::uint8_t* data, std::size_t size, bool replace);
};

// A short English name of a step, used in failure sentences.
std::string_view stepName(AtomicFile::Step step);

} // namespace velmora
