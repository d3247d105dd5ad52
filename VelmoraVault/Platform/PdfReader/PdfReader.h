#pragma once

#include "VelmoraVault/Support/Bytes.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora {

// What the document screens and drafts read from a PDF: its page texts in
// reading order and its information Title.
struct PdfText {
    // One text per page the document holds, in page order, up to the first
    // page that cannot be had (a page tree may claim pages it does not
    // hold); a page without text gives "".
    std::vector<std::string> pages;
    // The document-information Title when present and not empty.
    std::optional<std::string> title;
};

// Reads a PDF held in memory. None when the bytes do not open as a PDF, the
// document is locked or it has no pages; the PDF library's own complaints go
// to the standard log stream. Safe to call from several threads at once.
std::optional<PdfText> readPdfText(const Bytes& pdf);

} // namespace velmora
