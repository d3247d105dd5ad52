#pragma once

#include "VelmoraHome/Artefacts/Artefact.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Error.h"

#include <filesystem>
#include <memory>
#include <string>

namespace velmora {

// The one temporary folder that every file of one print-or-share screen is
// written into. Making it creates nothing on disk; the first export does.
// It lies in the person's own folder for files to be handed on
// (userCacheTempFolder), never in the shared temporary folder, and is held
// (HeldTempFolder) while it is there: what a killed run left goes at the
// next start.
//
// Exports run off the main thread while the screen removes the folder when
// its texts change and when it closes. Each export holds a lease for as long
// as it writes and hands over its file; removal waits for the leases in
// flight, so a running export can neither recreate the folder after the
// screen has gone nor lose the file it is handing over. After `close` no
// lease is granted. Copies of a folder share these rules.
class ArtefactFolder {
public:
    // userCacheTempFolder() + "velmora-mark-files-" + a new UUID.
    ArtefactFolder();

    const std::filesystem::path& url() const { return m_url; }

    // Makes the folder for this user alone when it is missing and writes the
    // bytes atomically to `name` in it; returns the file's path. Throws
    // AtomicFile::Failure or std::filesystem::filesystem_error. Called under
    // a lease.
    std::filesystem::path write(const std::string& name, const Bytes& bytes) const;

    // Removes the folder and everything in it, once the exports in flight
    // are done. False when nothing was removed (no folder is not an error
    // any caller acts on).
    bool remove() const;
    // Removes the folder and refuses every later export.
    void close() const;
    bool closed() const;

    class Lease {
    public:
        Lease(Lease&&) noexcept;
        Lease& operator=(Lease&&) = delete;
        ~Lease();

    private:
        friend class ArtefactFolder;
        struct Guard;
        explicit Lease(std::shared_ptr<Guard> guard);
        std::shared_ptr<Guard> m_guard;
    };
    // Throws ArtefactFolderClosed after `close`.
    Lease lease() const;

private:
    std::filesystem::path m_url;
    std::shared_ptr<Lease::Guard> m_guard;
};

class ArtefactFolderClosed : public Error {
public:
    ArtefactFolderClosed() : Error("This screen has closed, and its files are gone with it.") {}
};

// The one failure of an export of its own.
class ArtefactExportFailure : public Error {
public:
    enum class Kind { notDrawn };
    explicit ArtefactExportFailure(Kind kind = Kind::notDrawn)
        : Error("The file could not be drawn on this device."), m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// One artefact in one format, written into the screen's folder when it is
// asked for. Holds its own copies, so later changes on the screen do not
// touch an export in progress.
struct ArtefactExport {
    enum class Format { png, pdf, svg };

    Artefact artefact;
    Format format = Format::png;
    ArtefactFolder folder;

    // The file's name: `filename` with its ".svg" swapped for the format's.
    std::string fileName() const;
    // Draws the file and writes it atomically into the folder, made anew
    // when missing. Throws ArtefactExportFailure when it cannot be drawn,
    // AtomicFile::Failure or std::filesystem::filesystem_error when it
    // cannot be written, ArtefactFolderClosed after the screen closed.
    std::filesystem::path writeFile() const;
    // Writes the file into the folder, then copies it atomically to
    // `destination`, the folder kept until the copy is complete.
    void saveCopy(const std::filesystem::path& destination) const;
};

namespace ArtefactFiles {
// `filename` without its last four characters (the ".svg"); empty when it
// is shorter.
std::string stem(const std::string& filename);
} // namespace ArtefactFiles

} // namespace velmora
