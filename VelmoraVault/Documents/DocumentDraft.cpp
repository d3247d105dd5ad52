/*
 * Builds the draft a person signs from a PDF's bytes and page texts. `fromPDF` only reads the file
 * and hands on to `make`, which joins the pages into one text, turns away what cannot be signed
 * and then fills the fields. The document code is not stored but worked out from `docSHA256` on
 * each call.
 */
#include "VelmoraVault/Documents/DocumentDraft.h"

#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Documents/DocumentText.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Platform/PdfReader/PdfReader.h"

namespace velmora {

namespace {

std::string sentenceOf(DocumentDraft::Problem::Case kind)
{
    switch (kind) {
    case DocumentDraft::Problem::Case::unreadable: return "This file could not be opened as a PDF.";
    case DocumentDraft::Problem::Case::noText:
        return "This PDF has no text in it, only images, so there is nothing a reader could check a page against.";
    case DocumentDraft::Problem::Case::alreadySigned: return "Sign the version without a signature block.";
    }
    return {};
}

} // namespace

DocumentDraft::Problem::Problem(Case kind) : Error(sentenceOf(kind)), m_case(kind) {}

DocumentDraft DocumentDraft::make(const Bytes& pdf, const std::vector<std::string>& pages,
                                  const std::optional<std::string>& title)
{
    DocumentDraft draft;
    draft.text = DocumentText::canonicalText(pages);
    const std::vector<std::string> lines = DocumentText::lines(draft.text);
    // Tests the lines, not the text: three empty pages still give the text "\n\f\n\n\f\n", which
    // is not empty but holds no line. It also guards `front()` and `back()` below.
    if (lines.empty())
        throw Problem(Problem::Case::noText);
    if (DocumentText::hasSignatureBlock(draft.text))
        throw Problem(Problem::Case::alreadySigned);
    // Two files with the same words share `textSHA256` but, differing in bytes, not `docSHA256`.
    draft.docSHA256 = Canonical::sha256Hex(pdf);
    draft.textSHA256 = Canonical::sha256HexOfString(draft.text);
    draft.title = DocumentText::title(title, draft.text);
    draft.pages = static_cast<std::int64_t>(pages.size());
    draft.firstLine = DocumentText::clip(lines.front());
    draft.lastLine = DocumentText::clip(lines.back());
    return draft;
}

DocumentDraft DocumentDraft::fromPDF(const Bytes& pdf)
{
    std::optional<PdfText> read = readPdfText(pdf);
    if (!read)
        throw Problem(Problem::Case::unreadable);
    return make(pdf, read->pages, read->title);
}

std::string DocumentDraft::code() const { return documentCodeFromDigest(docSHA256); }

std::string DocumentSigning::sha256Hex(const Bytes& bytes) { return Canonical::sha256Hex(bytes); }

} // namespace velmora

std::size_t std::hash<velmora::DocumentDraft>::operator()(const velmora::DocumentDraft& d) const noexcept
{
    // Covers the same fields as `operator==`, so equal drafts hash alike.
    std::size_t h = std::hash<std::int64_t>{}(d.pages);
    for (const std::string* s : {&d.docSHA256, &d.text, &d.textSHA256, &d.title, &d.firstLine, &d.lastLine})
        h = h * 31 + std::hash<std::string>{}(*s);
    return h;
}
