#include "VelmoraVault/Platform/PdfReader/PdfReader.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <iostream>
#include <limits>
#include <memory>
#include <mutex>

namespace velmora {

namespace {

void logPopplerError(const std::string& message, void*)
{
    std::clog << "PDF reader: " << message << '\n';
}

void routePopplerErrors()
{
    static std::once_flag once;
    std::call_once(once, [] { poppler::set_debug_error_function(logPopplerError, nullptr); });
}

std::string utf8Of(const poppler::ustring& text)
{
    const poppler::byte_array bytes = text.to_utf8();
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

std::optional<PdfText> readPdfText(const Bytes& pdf)
{
    routePopplerErrors();
    if (pdf.empty() || pdf.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    // poppler reads the caller's bytes in place for as long as the document lives.
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(reinterpret_cast<const char*>(pdf.data()), static_cast<int>(pdf.size())));
    if (!document || document->is_locked())
        return std::nullopt;
    const int count = document->pages();
    if (count <= 0)
        return std::nullopt;

    PdfText text;
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<poppler::page> page(document->create_page(i));
        // A page tree may claim more pages than it holds (one that loops back
        // on itself, a kid that is no page): its pages come first, then none
        // can be had. Those it only claims are not pages of the document, and
        // the signed page counts them the same way.
        if (!page)
            break;
        text.pages.push_back(utf8Of(page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout)));
    }
    if (text.pages.empty())
        return std::nullopt;
    const poppler::ustring title = document->get_title();
    if (!title.empty())
        text.title = utf8Of(title);
    return text;
}

} // namespace velmora
