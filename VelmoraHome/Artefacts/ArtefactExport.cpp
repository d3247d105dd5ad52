/*
 * Renders an artefact to PNG, PDF or SVG bytes and writes them into a temporary folder, and on
 * request to a second destination. An export takes a lease before it renders and holds it until
 * its writes are done. The lease count and the closed flag sit in one guard, shared by the folder
 * and its leases under a single mutex. Closing first refuses new leases, then waits for the
 * running ones and removes the folder.
 */
#include "VelmoraHome/Artefacts/ArtefactExport.h"

#include "VelmoraHome/Artefacts/ArtefactDrawing.h"
#include "VelmoraVault/Platform/TempFolder.h"
#include "VelmoraVault/Roster/Uuid.h"
#include "VelmoraVault/Support/AtomicFile.h"

#include <condition_variable>
#include <mutex>

namespace velmora {

struct ArtefactFolder::Lease::Guard {
    explicit Guard(std::string_view unique) : folder(HeldFolderKind::markFiles, unique) {}
    std::mutex mutex;
    std::condition_variable idle;
    int inFlight = 0;
    bool closed = false;
    // Held while it is on disk, so that the next start's sweep removes it
    // only once this run has gone.
    HeldTempFolder folder;
};

ArtefactFolder::Lease::Lease(std::shared_ptr<Guard> guard) : m_guard(std::move(guard)) {}

ArtefactFolder::Lease::Lease(Lease&& other) noexcept : m_guard(std::move(other.m_guard)) {}

ArtefactFolder::Lease::~Lease()
{
    // A moved-from lease has no guard, so each granted lease is counted down once.
    if (!m_guard) return;
    std::lock_guard lock(m_guard->mutex);
    if (--m_guard->inFlight == 0) m_guard->idle.notify_all();
}

ArtefactFolder::ArtefactFolder() : m_guard(std::make_shared<Lease::Guard>(Uuid::random().upperText()))
{
    m_url = m_guard->folder.path();
}

ArtefactFolder::Lease ArtefactFolder::lease() const
{
    std::lock_guard lock(m_guard->mutex);
    if (m_guard->closed) throw ArtefactFolderClosed();
    // Counted under the lock that close() takes to set the flag, so a lease is either refused or
    // waited for.
    ++m_guard->inFlight;
    return Lease(m_guard);
}

// Blocks until no lease is out, so a thread that still holds one must not call it. It leaves
// `closed` alone: later leases are still granted.
bool ArtefactFolder::remove() const
{
    std::unique_lock lock(m_guard->mutex);
    m_guard->idle.wait(lock, [this] { return m_guard->inFlight == 0; });
    // Held while removing, so no export starts writing into a folder that is
    // half gone.
    return m_guard->folder.remove();
}

// Takes no lease itself; the caller must hold one, or remove() could run between making the folder
// and writing the file.
std::filesystem::path ArtefactFolder::write(const std::string& name, const Bytes& bytes) const
{
    {
        // The files are the person's own until handed on: nobody else may
        // list the folder or swap a file in it.
        std::lock_guard lock(m_guard->mutex);
        m_guard->folder.make();
    }
    const std::filesystem::path file = m_url / name;
    AtomicFile::write(file, bytes);
    return file;
}

void ArtefactFolder::close() const
{
    {
        // This scope must end before remove(), which locks the same non-recursive mutex.
        std::lock_guard lock(m_guard->mutex);
        m_guard->closed = true;
    }
    remove();
}

bool ArtefactFolder::closed() const
{
    std::lock_guard lock(m_guard->mutex);
    return m_guard->closed;
}

namespace ArtefactFiles {

std::string stem(const std::string& filename)
{
    // Cuts four characters whatever they are: "mark.svg" gives "mark", "a.b" gives an empty stem.
    return filename.size() < 4 ? std::string() : filename.substr(0, filename.size() - 4);
}

} // namespace ArtefactFiles

namespace {

Bytes fileBytes(const ArtefactExport& item)
{
    std::optional<Bytes> bytes;
    switch (item.format) {
    case ArtefactExport::Format::png: bytes = ArtefactDrawing::pngData(item.artefact); break;
    case ArtefactExport::Format::pdf: bytes = ArtefactDrawing::pdfData(item.artefact); break;
    case ArtefactExport::Format::svg: bytes = bytesOf(item.artefact.svg); break;
    }
    if (!bytes) throw ArtefactExportFailure();
    return std::move(*bytes);
}

} // namespace

std::string ArtefactExport::fileName() const
{
    switch (format) {
    case Format::png: return ArtefactFiles::stem(artefact.filename) + ".png";
    case Format::pdf: return ArtefactFiles::stem(artefact.filename) + ".pdf";
    case Format::svg: break;
    }
    return artefact.filename;
}

std::filesystem::path ArtefactExport::writeFile() const
{
    const ArtefactFolder::Lease lease = folder.lease();
    return folder.write(fileName(), fileBytes(*this));
}

void ArtefactExport::saveCopy(const std::filesystem::path& destination) const
{
    const ArtefactFolder::Lease lease = folder.lease();
    // Rendered once and before either write, so a failed rendering leaves the destination
    // untouched.
    const Bytes bytes = fileBytes(*this);
    folder.write(fileName(), bytes);
    AtomicFile::write(destination, bytes);
}

} // namespace velmora
