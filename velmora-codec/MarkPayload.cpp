/*
 * Converts a mark number to and from its 11-byte record. Writing goes through write_head for the
 * first nine bytes and write_crc for the last two; parse reverses this after checking the CRC. All
 * multi-byte values are stored high byte first, and the CRC is taken over the serialised head, so
 * the head must be written before it is computed.
 */
#include "velmora-codec/MarkPayload.h"

namespace velmora::engine {

namespace {

constexpr std::uint16_t CRC_POLYNOMIAL = 0x1021;
constexpr std::uint16_t CRC_INITIAL = 0xFFFF;

// Entry i is the CRC register after byte i has been shifted through it bit by bit, which lets the
// main loop take a whole byte per step.
constexpr std::array<std::uint16_t, 256> make_crc_table()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t r = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit) {
            r = (r & 0x8000) ? static_cast<std::uint16_t>((r << 1) ^ CRC_POLYNOMIAL)
                             : static_cast<std::uint16_t>(r << 1);
        }
        table[i] = r;
    }
    return table;
}

constexpr auto CRC_TABLE = make_crc_table();
// For index 1 the register starts at 0x0100, reaches 0x8000 after seven shifts, and the eighth
// pushes that bit out and leaves just the polynomial.
static_assert(CRC_TABLE[1] == CRC_POLYNOMIAL);

void write_head(std::uint8_t version, std::uint8_t type, std::uint64_t mark_id, PayloadBytes& out)
{
    // Only the low four bits of each value survive; the cast drops the higher bits of version.
    out[0] = static_cast<std::uint8_t>((version << 4) | (type & 0x0F));
    for (std::size_t i = 0; i < PAYLOAD_MARK_ID_BYTES; ++i) {
        // The shift runs from 56 for the first byte down to 0 for the last.
        out[PAYLOAD_MARK_ID_OFFSET + i] =
            static_cast<std::uint8_t>(mark_id >> (8 * (PAYLOAD_MARK_ID_BYTES - 1 - i)));
    }
}

void write_crc(std::uint16_t crc, PayloadBytes& out)
{
    out[9] = static_cast<std::uint8_t>(crc >> 8);
    out[10] = static_cast<std::uint8_t>(crc);
}

} // namespace

std::uint16_t crc16_ccitt_false(const std::uint8_t* data, std::size_t len)
{
    std::uint16_t crc = CRC_INITIAL;
    for (std::size_t i = 0; i < len; ++i) {
        // The register's high byte and the data byte select the entry; the cast discards the bits
        // shifted above 16. With len 0 the initial value comes back.
        crc = static_cast<std::uint16_t>((crc << 8) ^ CRC_TABLE[((crc >> 8) ^ data[i]) & 0xFF]);
    }
    return crc;
}

MarkPayload MarkPayload::make(std::uint64_t mark_id)
{
    MarkPayload p;
    p.mark_id = mark_id;
    // Has to follow the assignment, because the CRC covers mark_id.
    p.refresh_crc();
    return p;
}

std::uint16_t MarkPayload::compute_crc() const
{
    PayloadBytes b{};
    write_head(version, payload_type, mark_id, b);
    return crc16_ccitt_false(b.data(), PAYLOAD_CRC_COVERED_BYTES);
}

// If a field changed without refresh_crc, these bytes carry the stale CRC.
PayloadBytes MarkPayload::to_bytes() const
{
    PayloadBytes b{};
    write_head(version, payload_type, mark_id, b);
    write_crc(crc, b);
    return b;
}

PayloadBytes MarkPayload::to_card_bytes() const
{
    PayloadBytes b{};
    write_head(version, payload_type, mark_id, b);
    write_crc(crc16_ccitt_false(b.data(), PAYLOAD_CRC_COVERED_BYTES), b);
    return b;
}

CodecResult<MarkPayload> MarkPayload::parse(const PayloadBytes& bytes)
{
    const std::uint16_t computed = crc16_ccitt_false(bytes.data(), PAYLOAD_CRC_COVERED_BYTES);
    const std::uint16_t stored = static_cast<std::uint16_t>((bytes[9] << 8) | bytes[10]);
    // With the CRC first, a damaged version or type nibble shows up as a CRC mismatch; the checks
    // below see only records whose CRC matches.
    if (computed != stored) {
        return CodecError::crc_mismatch(computed, stored);
    }
    const std::uint8_t version = bytes[0] >> 4;
    if (version != PAYLOAD_VERSION) {
        return CodecError::bad_version(version);
    }
    const std::uint8_t type = bytes[0] & 0x0F;
    if (type != PAYLOAD_TYPE) {
        return CodecError::bad_type(type);
    }
    // Version and type keep their defaults, which the checks above have shown to equal the bytes.
    MarkPayload p;
    p.mark_id = 0;
    for (std::size_t i = 0; i < PAYLOAD_MARK_ID_BYTES; ++i) {
        p.mark_id = (p.mark_id << 8) | bytes[PAYLOAD_MARK_ID_OFFSET + i];
    }
    p.crc = stored;
    return p;
}

} // namespace velmora::engine
