/*
 * Unpacks a WOFF font's tables, renames the font to the given family and writes it out as an
 * OpenType file.
 */
#include "Velmora/Style/FontFile.h"

#include "VelmoraHome/Artefacts/FontFile.h"

#include <utility>

namespace velmora::app {

QByteArray fontRenamed(const QByteArray& woff, const QString& family)
{
    std::optional<FontFile::FontTables> font = FontFile::woffTables(Bytes(woff.begin(), woff.end()));
    if (!font) return {};
    const Bytes plain = FontFile::openTypeFile(FontFile::renamed(std::move(*font), family.toStdString()));
    // This constructor copies the bytes, so the result outlives the local buffer.
    return QByteArray(reinterpret_cast<const char*>(plain.data()), static_cast<qsizetype>(plain.size()));
}

} // namespace velmora::app
