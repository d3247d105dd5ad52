/*
 * Reads a chosen PDF into a draft ready for signing, words the refusal when that fails, and saves
 * a signed record as a file. A failure in reading leaves readDraft as an exception, and
 * readingRefusal turns that same exception into the sentence to show. Saving the record is a
 * separate step that needs a finished SignedDocument.
 */
#include "VelmoraVault/Documents/SigningFiles.h"

#include "VelmoraVault/Documents/SignedDocument.h"
#include "VelmoraVault/Documents/SignedPage.h"
#include "VelmoraVault/Platform/PdfReader/PdfReader.h"
#include "VelmoraVault/Platform/TempFolder.h"
#include "VelmoraVault/Support/AtomicFile.h"
#include "VelmoraVault/Support/StoreFile.h"

#include <system_error>

namespace velmora {

namespace {

Bytes readFile(const std::filesystem::path& file)
{
    Bytes bytes;
    // The size limit goes into the read itself, so a file too large fails here instead of filling
    // memory.
    if (StoreFile::read(file, largestSignablePDF, bytes, StoreFile::Links::followed) == StoreFile::State::read)
        return bytes;
    // A regular file past the bound is no PDF this program can sign; anything
    // else (missing, a fifo, a folder, a read error) did not read.
    std::error_code error;
    // When file_size fails it returns the largest uintmax_t, which also exceeds the limit. The
    // check of error after it keeps such a failure from passing for an oversized file.
    if (std::filesystem::is_regular_file(file, error) && std::filesystem::file_size(file, error) > largestSignablePDF
        && !error)
        throw DocumentDraft::Problem(DocumentDraft::Problem::Case::unreadable);
    // error is still clear when the checks above worked, as for a folder, so io_error stands in
    // for it.
    throw std::filesystem::filesystem_error("The file could not be read.", file,
                                            error ? error : std::make_error_code(std::errc::io_error));
}

} // namespace

ReadDraft readDraft(const std::filesystem::path& file)
{
    Bytes pdf = readFile(file);
    const std::optional<PdfText> text = readPdfText(pdf);
    if (!text) throw DocumentDraft::Problem(DocumentDraft::Problem::Case::unreadable);
    const std::optional<std::string> title = SignedPage::suggestedTitle(text->title, text->pages);
    DocumentDraft draft = DocumentDraft::make(pdf, text->pages, title);
    // pdf is moved only here, after the text reader and the draft have used it.
    return {std::move(draft), std::move(pdf)};
}

std::string readingRefusal(const std::exception& failure)
{
    // The pointer form of dynamic_cast gives null for other exceptions, so file system errors get
    // the general sentence at the end, the same one unreadable breaks out to.
    if (const auto* problem = dynamic_cast<const DocumentDraft::Problem*>(&failure)) {
        switch (problem->kind()) {
        case DocumentDraft::Problem::Case::unreadable: break;
        case DocumentDraft::Problem::Case::noText:
            return "This PDF has no text in it, only images, so there is nothing a reader could check a page "
                   "against.";
        case DocumentDraft::Problem::Case::alreadySigned: return "Sign the version without a signature block.";
        }
    }
    return "This file could not be opened as a PDF.";
}

std::filesystem::path recordFileURL(const SignedDocument& document)
{
    const std::filesystem::path file = userCacheTempFolder() / document.fileName();
    AtomicFile::write(file, document.jsonData());
    return file;
}

} // namespace velmora
