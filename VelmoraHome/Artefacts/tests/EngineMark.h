// A real mark for the artefact tests, drawn by the engine from fixed
// identity material.
#pragma once

#include "VelmoraHome/Artefacts/ArtefactMark.h"

#include "velmora-decode/velmora_engine.h"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

namespace velmora::test {

inline std::string engineText(VelmoraRenderResult (*entry)(const uint8_t*, uint32_t, uint8_t*, uint32_t),
                              const std::vector<uint8_t>& material, VelmoraRenderResult& filled)
{
    const auto size = static_cast<uint32_t>(material.size());
    const VelmoraRenderResult query = entry(material.data(), size, nullptr, 0);
    std::string text(query.length, '\0');
    filled = entry(material.data(), size, reinterpret_cast<uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    return text;
}

// The mark of 91 bytes of fixed material (a stand-in for a DER key: the
// engine draws any material it accepts).
inline ArtefactMark engineMark(uint8_t seed = 7)
{
    std::vector<uint8_t> material(91);
    for (std::size_t i = 0; i < material.size(); ++i) {
        material[i] = static_cast<uint8_t>(i * 31 + seed);
    }
    VelmoraRenderResult mark{};
    VelmoraRenderResult card{};
    const std::string path = engineText(&velmora_render_mark, material, mark);
    const std::string json = engineText(&velmora_scan_card, material, card);
    char locator[17];
    std::snprintf(locator, sizeof locator, "%016" PRIx64, mark.mark_id);
    return ArtefactMark(locator, path, ScanCardRecord::fromWire(json));
}

} // namespace velmora::test
