#pragma once

#include "VelmoraVault/Platform/AppGroup.h"
#include "VelmoraVault/Support/Bytes.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// The person's private address book of marks: for every mark they dealt with
// (acted on its request, or sent it one) or named, their own name for it, and
// a random reference. One small JSON file in the application group's
// container, so that every program of the group reads the same one. A plain
// value: load it, change it in memory, save it back (the last writer wins).
// Used by one thread at a time.
namespace velmora {

class ContactLabels {
public:
    static constexpr std::string_view fileName = "contact-labels.v1.json";
    static constexpr std::size_t maxLabelLength = 64;
    static constexpr std::string_view appGroup = appGroupIdentifier;

    struct Contact {
        std::optional<std::string> label;
        bool dealtWith = false;
        // Unpadded base64url of 16 random bytes, made with the entry.
        std::string ref;

        friend bool operator==(const Contact&, const Contact&) = default;
    };

    // Keyed by the unpadded base64url of the mark's public key bytes, exactly
    // as the directory gave them.
    std::map<std::string, Contact> contacts;

    // The labels file in the group's container; none without a container.
    static std::optional<std::filesystem::path> fileURL();

    // Whatever reads of the file: entries that do not read are left out, and
    // a missing, unreadable or foreign file reads as empty. Never fails.
    static ContactLabels load(const std::optional<std::filesystem::path>& file);

    // Replaces the file atomically with this value (no location: does
    // nothing). A file there that did not wholly read is first kept beside it
    // (see StoreFile), so that nothing in it is lost. Throws
    // AtomicFile::Failure.
    void save(const std::optional<std::filesystem::path>& file) const;

    std::optional<std::string> label(const Bytes& publicKey) const;
    bool isDealtWith(const Bytes& publicKey) const;
    // The label, only for a contact dealt with.
    std::optional<std::string> dealtWithLabel(const Bytes& publicKey) const;
    // The reference, only for a contact dealt with that has a label.
    std::optional<std::string> dealtWithRef(const Bytes& publicKey) const;
    // The label of the first contact dealt with whose reference is `ref`.
    std::optional<std::string> labelForRef(std::string_view ref) const;

    // Sets the label (trimmed; 1 to 64 characters, no control characters) or
    // clears it (no label). False, with nothing changed, when refused.
    bool setLabel(const std::optional<std::string>& label, const Bytes& publicKey);
    void markDealtWith(const Bytes& publicKey);
    void forget(const Bytes& publicKey);

    static std::string contactKey(const Bytes& publicKey);
    // 16 bytes from the system's secure random source, as unpadded base64url.
    static std::string newRef();

    friend bool operator==(const ContactLabels&, const ContactLabels&) = default;
};

} // namespace velmora
