#include "Velmora/Style/FontFile.h"

#include <algorithm>
#include <vector>

namespace velmora::app {

namespace {

constexpr quint32 woffSignature = 0x774F4646; // "wOFF"
constexpr quint32 nameTag = 0x6E616D65;       // "name"
constexpr int woffHeaderSize = 44;
constexpr int woffEntrySize = 20;

quint16 read16(const QByteArray& b, qsizetype at) { return quint16(quint8(b[at]) << 8 | quint8(b[at + 1])); }
quint32 read32(const QByteArray& b, qsizetype at) { return quint32(read16(b, at)) << 16 | read16(b, at + 2); }

void put16(QByteArray& b, quint16 v)
{
    b.append(char(v >> 8));
    b.append(char(v & 0xFF));
}

void put32(QByteArray& b, quint32 v)
{
    put16(b, quint16(v >> 16));
    put16(b, quint16(v & 0xFFFF));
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
    if (woff.size() < woffHeaderSize || read32(woff, 0) != woffSignature) return {};
    const quint32 flavour = read32(woff, 4);
    const int count = read16(woff, 12);
    if (count == 0 || woff.size() < woffHeaderSize + woffEntrySize * count) return {};
    struct Table {
        quint32 tag;
        QByteArray data;
    };
    std::vector<Table> tables;
    for (int i = 0; i < count; ++i) {
        const qsizetype at = woffHeaderSize + woffEntrySize * i;
        const quint32 tag = read32(woff, at);
        const quint32 offset = read32(woff, at + 4);
        const quint32 packed = read32(woff, at + 8);
        const quint32 length = read32(woff, at + 12);
        if (quint64(offset) + packed > quint64(woff.size()) || packed > length) return {};
        QByteArray data = woff.mid(offset, packed);
        if (packed < length) {
            // A zlib stream; Qt's inflater wants the length in front.
            QByteArray prefixed;
            put32(prefixed, length);
            data = qUncompress(prefixed + data);
            if (quint32(data.size()) != length) return {};
        }
        tables.push_back({tag, tag == nameTag ? namingTable(family) : data});
    }
    std::sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) { return a.tag < b.tag; });

    const auto n = quint16(tables.size());
    quint16 power = 1;
    quint16 log2 = 0;
    while (power * 2 <= n) {
        power = quint16(power * 2);
        ++log2;
    }
    QByteArray out;
    put32(out, flavour);
    put16(out, n);
    put16(out, quint16(power * 16));
    put16(out, log2);
    put16(out, quint16(n * 16 - power * 16));
    QByteArray body;
    const quint32 start = 12 + 16 * quint32(n);
    for (const Table& t : tables) {
        QByteArray padded = t.data;
        while (padded.size() % 4 != 0) padded.append('\0');
        quint32 sum = 0;
        for (qsizetype i = 0; i < padded.size(); i += 4) sum += read32(padded, i);
        put32(out, t.tag);
        put32(out, sum);
        put32(out, start + quint32(body.size()));
        put32(out, quint32(t.data.size()));
        body += padded;
    }
    return out + body;
}

} // namespace velmora::app
