/*
 * Turns key material into either the wave's path text or the card's JSON, each with the same mark
 * number beside it.
 */
#include "velmora-core/MarkDrawing.h"

#include "velmora-core/PathText.h"
#include "velmora-core/ScanCard.h"
#include "velmora-core/WaveGeometry.h"

namespace velmora::engine {

Drawing mark_drawing(Material material)
{
    const Polyline line = wave_geometry(style_from_key(style_key(material)), MASTER_AMPLITUDE);
    Drawing d;
    d.mark_id = mark_id(material);
    // The wave starts at x = 0 and must have at least one point for back().
    d.width = line.back().x;
    d.text = path_text(line, 1, 1, 0, 0);
    return d;
}

Drawing card_drawing(Material material)
{
    Drawing d;
    d.mark_id = mark_id(material);
    d.width = 0;
    d.text = card_json(material);
    return d;
}

} // namespace velmora::engine
