/*
 * Supplies what a test needs to act as a release feed: a signing key, a release archive and a
 * local HTTP server to hand them out. FeedKey keeps a random seed and rebuilds its Ed25519 key
 * from it for each operation, so signatures and the public key match for the life of the object.
 * ReleaseArchive writes a gzipped tar to disk, with optional odd entries. FeedServer answers from
 * in-memory maps on its own thread and logs each GET path; one lock guards the maps and the log,
 * since tests change them while requests are served.
 */
#include "tests/support/feed/FeedServer.h"

#include "VelmoraVault/Support/Base64.h"

#include <archive.h>
#include <archive_entry.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <thread>

namespace velmora::testing {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

Key privateKey(const std::array<std::uint8_t, 32>& seed)
{
    Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()), &EVP_PKEY_free);
    if (!key) throw std::runtime_error("test key");
    return key;
}

// Writes one entry, header first and then the content, as libarchive requires. Only regular files
// have a size and data; directories, links and pipes are recorded with size 0.
void addEntry(archive* out, const std::string& path, unsigned type, const std::string& content,
              const std::string& linkTo = {}, int mode = 0644)
{
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, path.c_str());
    archive_entry_set_filetype(entry, type);
    archive_entry_set_perm(entry, mode);
    if (type == AE_IFLNK) archive_entry_set_symlink(entry, linkTo.c_str());
    archive_entry_set_size(entry, type == AE_IFREG ? static_cast<la_int64_t>(content.size()) : 0);
    archive_write_header(out, entry);
    if (type == AE_IFREG && !content.empty()) archive_write_data(out, content.data(), content.size());
    archive_entry_free(entry);
}

} // namespace

FeedKey::FeedKey()
{
    RAND_bytes(m_seed.data(), static_cast<int>(m_seed.size()));
}

std::array<std::uint8_t, 32> FeedKey::publicKey() const
{
    Key key = privateKey(m_seed);
    std::array<std::uint8_t, 32> out{};
    // The length goes in as the buffer's capacity and comes back as the bytes written, 32 for
    // Ed25519.
    size_t length = out.size();
    EVP_PKEY_get_raw_public_key(key.get(), out.data(), &length);
    return out;
}

std::string FeedKey::publicText() const
{
    const auto key = publicKey();
    return base64String(Bytes(key.begin(), key.end()));
}

Bytes FeedKey::sign(const std::string& message) const
{
    Key key = privateKey(m_seed);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // No digest is named because Ed25519 hashes internally; the message is signed whole in one
    // call, giving a 64-byte signature.
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
    Bytes signature(64);
    size_t length = signature.size();
    EVP_DigestSign(ctx.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(message.data()),
                   message.size());
    return signature;
}

std::string FeedKey::signText(const std::string& message) const
{
    return base64String(sign(message));
}

void ReleaseArchive::write(const std::filesystem::path& file) const
{
    archive* out = archive_write_new();
    archive_write_add_filter_gzip(out);
    archive_write_set_format_pax_restricted(out);
    if (archive_write_open_filename(out, file.c_str()) != ARCHIVE_OK) throw std::runtime_error("test archive");
    if (withBundle) {
        addEntry(out, "Velmora/", AE_IFDIR, {}, {}, 0755);
        addEntry(out, "Velmora/bin/", AE_IFDIR, {}, {}, 0755);
        addEntry(out, "Velmora/release.json", AE_IFREG,
                 "{\"identifier\":\"" + identifier + "\",\"version\":\"" + version + "\"}\n");
        // A given executable is used as it is. Otherwise a shell script stands in, which appends
        // one "started" line to the marker file per run, so two starts leave two lines; without a
        // marker it does nothing.
        std::string program = executable;
        if (program.empty())
            program = "#!/bin/sh\n" + (marker.empty() ? std::string() : "echo started >> '" + marker.string() + "'\n");
        addEntry(out, "Velmora/bin/velmora", AE_IFREG, program, {}, 0755);
    }
    // Links first, so that a file meant to pass through one comes after it.
    for (const auto& [path, to] : links) addEntry(out, path, AE_IFLNK, {}, to, 0777);
    // These follow the bundle's own entries, so an extra with the same path as one of them is a
    // second, later entry, not a replacement.
    for (const auto& [path, content] : extra) addEntry(out, path, AE_IFREG, content);
    if (withFifo) addEntry(out, "Velmora/pipe", AE_IFIFO, {});
    // Closing writes out what is still buffered and ends the archive; the file is complete only
    // after this.
    archive_write_close(out);
    archive_write_free(out);
}

// Held by pointer, so the address the handler and the thread capture stays the same. The lock is
// mutable so that const readers can take it.
struct FeedServer::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex lock;
    std::map<std::string, std::string> files;
    std::map<std::string, int> failures;
    std::vector<std::string> requests;
};

FeedServer::FeedServer() : m_impl(std::make_unique<Impl>())
{
    Impl& impl = *m_impl;
    impl.server.Get(".*", [&impl](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard guard(impl.lock);
        // Logged before the answer is chosen, so failed and missing paths count too. The path
        // excludes any query string.
        impl.requests.push_back(request.path);
        // A set failure wins over a stored file at the same path.
        if (const auto failing = impl.failures.find(request.path); failing != impl.failures.end()) {
            response.status = failing->second;
            response.set_content("<html><body>Something went wrong.</body></html>", "text/html");
            return;
        }
        const auto it = impl.files.find(request.path);
        if (it == impl.files.end()) {
            response.status = 404;
            response.set_content("not here", "text/plain");
            return;
        }
        response.status = 200;
        response.set_content(it->second, "application/octet-stream");
    });
    // The port is chosen by the system and known before the thread starts, so origin() is valid
    // once the constructor returns.
    impl.port = impl.server.bind_to_any_port("127.0.0.1");
    impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
    // The socket listens already, so early connections queue until the loop runs.
    while (!impl.server.is_running()) std::this_thread::yield();
}

FeedServer::~FeedServer()
{
    // Stopping ends the listening loop; the join must follow, before the state the handler uses is
    // destroyed.
    m_impl->server.stop();
    if (m_impl->thread.joinable()) m_impl->thread.join();
}

std::string FeedServer::origin() const
{
    return "http://127.0.0.1:" + std::to_string(m_impl->port);
}

void FeedServer::put(const std::string& path, std::string body)
{
    std::lock_guard guard(m_impl->lock);
    m_impl->files[path] = std::move(body);
}

void FeedServer::remove(const std::string& path)
{
    std::lock_guard guard(m_impl->lock);
    m_impl->files.erase(path);
}

// Lasts for the server's lifetime: neither put() nor remove() clears it, though a second call
// changes the status.
void FeedServer::fail(const std::string& path, int status)
{
    std::lock_guard guard(m_impl->lock);
    m_impl->failures[path] = status;
}

std::vector<std::string> FeedServer::requests() const
{
    std::lock_guard guard(m_impl->lock);
    return m_impl->requests;
}

int FeedServer::count(const std::string& path) const
{
    std::lock_guard guard(m_impl->lock);
    return static_cast<int>(std::count(m_impl->requests.begin(), m_impl->requests.end(), path));
}

} // namespace velmora::testing
