#include "Velmora/Style/FontFile.h"

#include "VelmoraHome/Artefacts/FontFile.h"

#include <utility>

namespace velmora::app {

namespace {

constexpr std::uint32_t nameTag = 0x6E616D65; // "name"

void put16(QByteArray& b, quint16 v)
{
    b.append(char(v >> 8));
    b.append(char(v & 0xFF));
}

// A naming table with the family, style, full and PostScript names only, in
// the Windows Unicode encoding that every reader takes.
QByteArray namingTable(const QString& family)
{
    const QString regular = QStringLiteral("Regular");
    const std::pair<quint16, QString> names[] = {
        {1, family},
        {2, regular},
        {4, family + QLatin1Char(' ') + regular},
        {6, QString(family).remove(QLatin1Char(' ')) + QLatin1Char('-') + regular},
    };
    QByteArray records;
    QByteArray strings;
    for (const auto& [id, text] : names) {
        QByteArray utf16;
        for (const QChar c : text) put16(utf16, c.unicode());
        put16(records, 3);      // Windows
        put16(records, 1);      // Unicode BMP
        put16(records, 0x409);  // English
        put16(records, id);
        put16(records, quint16(utf16.size()));
        put16(records, quint16(strings.size()));
        strings += utf16;
    }
    QByteArray table;
    put16(table, 0);
    put16(table, quint16(std::size(names)));
    put16(table, quint16(6 + records.size()));
    return table + records + strings;
}

} // namespace

QByteArray fontRenamed(const QByteArray& woff, const QString& family)
{
    std::optional<FontFile::FontTables> font = FontFile::woffTables(Bytes(woff.begin(), woff.end()));
    if (!font) return {};
    const QByteArray naming = namingTable(family);
    for (FontFile::FontTable& table : font->tables)
        if (table.tag == nameTag) table.data.assign(naming.begin(), naming.end());
    const Bytes plain = FontFile::openTypeFile(std::move(*font));
    return QByteArray(reinterpret_cast<const char*>(plain.data()), static_cast<qsizetype>(plain.size()));
}

} // namespace velmora::app
