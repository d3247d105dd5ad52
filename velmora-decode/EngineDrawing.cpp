// The engine's two drawing entry points: identity material in, path text or
// card JSON out, through the caller's buffer after a size query.

#include "velmora-decode/velmora_engine.h"

#include "velmora-core/Geometry.h"
#include "velmora-core/MarkDrawing.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

using velmora::engine::Drawing;
using velmora::engine::Material;

VelmoraRenderResult refusal()
{
    VelmoraRenderResult r{};
    r.status = VELMORA_RENDER_REFUSED;
    return r;
}

template <typename MakeDrawing>
VelmoraRenderResult draw(const uint8_t* material, uint32_t material_len, uint8_t* dst, uint32_t dst_cap,
                         MakeDrawing make)
{
    if (material == nullptr || material_len == 0 || material_len > VELMORA_MATERIAL_MAX_BYTES) {
        return refusal();
    }
    // Nothing may unwind into a C caller. The only thing that can throw here
    // is running out of memory; the caller then gets nothing written and no
    // length to allocate, which is what the refusal record says.
    try {
        const Drawing d = make(Material(material, material_len));
        VelmoraRenderResult r{};
        r.status = VELMORA_RENDER_NEED_BUFFER;
        r.mark_id = d.mark_id;
        r.width = d.width;
        r.amplitude = static_cast<uint32_t>(velmora::engine::MASTER_AMPLITUDE);
        r.length = static_cast<uint32_t>(
            std::min<std::size_t>(d.text.size(), std::numeric_limits<uint32_t>::max()));
        if (dst != nullptr && d.text.size() <= dst_cap) {
            std::memcpy(dst, d.text.data(), d.text.size());
            r.status = VELMORA_RENDER_WRITTEN;
        }
        return r;
    } catch (...) {
        return refusal();
    }
}

} // namespace

extern "C" VelmoraRenderResult velmora_render_mark(const uint8_t* material, uint32_t material_len, uint8_t* dst,
                                                   uint32_t dst_cap)
{
    return draw(material, material_len, dst, dst_cap, velmora::engine::mark_drawing);
}

extern "C" VelmoraRenderResult velmora_scan_card(const uint8_t* material, uint32_t material_len, uint8_t* dst,
                                                 uint32_t dst_cap)
{
    return draw(material, material_len, dst, dst_cap, velmora::engine::card_drawing);
}
