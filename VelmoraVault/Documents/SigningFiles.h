#pragma once

#include "VelmoraVault/Documents/DocumentDraft.h"
#include "VelmoraVault/Support/Bytes.h"

#include <exception>
#include <filesystem>
#include <string>

namespace velmora {

struct SignedDocument;

// A PDF chosen for signing, read into what will be signed.
struct ReadDraft {
    DocumentDraft draft;
    // The exact bytes the draft was made from.
    Bytes pdf;
};

// The largest file read for signing; anything larger is refused unread.
inline constexpr std::uintmax_t largestSignablePDF = 256u * 1024 * 1024;

// Reads the file, its page texts and title, and makes the draft; the title is
// the PDF's own when usable, else taken from its first line. Throws
// DocumentDraft::Problem (unreadable for bytes that do not open as a PDF or
// have no pages, then noText or alreadySigned) or the file's read failure.
ReadDraft readDraft(const std::filesystem::path& file);

// The sentence shown when a file cannot be signed.
std::string readingRefusal(const std::exception& failure);

// Writes the record's file ("<code>.velmora-document.json") into this user's
// cache temporary folder, atomically, replacing an earlier one; its path
// out. Throws the file system's error.
std::filesystem::path recordFileURL(const SignedDocument& document);

} // namespace velmora
