/*
 * Turns raw CBOR, DER and X.509 bytes into plain value types and checks ECDSA signatures with
 * OpenSSL. CBOR::readItem advances an offset held by the caller and recurses into containers. The
 * DER side returns Nodes, which hold offsets and no data, so a Node has meaning only together with
 * the buffer it was read from; Certificate::parse walks such Nodes and copies out the fields it
 * keeps. isCA, mayIssue and osInfo decode stored extension values on demand, so they can still
 * fail on a certificate that parsed. Failures carry "x509" for DER and certificates, "chain" for
 * signatures, and the caller's code for CBOR items.
 */
#include "VelmoraVault/Custody/AppAttest.h"

#include "VelmoraVault/Support/TimeText.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>
#include <set>

namespace velmora::AppAttest {

namespace {

// The [[noreturn]] matters to the callers: readItem and others end a branch with fail() or x509()
// and give no return value there, and no break is needed before the next case.
[[noreturn]] void fail(const std::string& code, const std::string& detail)
{
    throw Failure(code, detail);
}

[[noreturn]] void x509(const std::string& detail) { fail("x509", detail); }

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isUTF8(const std::uint8_t* p, std::size_t n)
{
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        // The lead byte fixes the sequence length and gives the top bits of the code point; each
        // continuation byte then adds six bits. C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if ((b & 0xE0) == 0xC0) {
            len = 2;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
            cp = b & 0x07;
        } else {
            // Reached by a stray continuation byte (80 to BF) and by lead bytes F8 to FF, which
            // start no UTF-8 sequence.
            return false;
        }
        // Compares the bytes left rather than i + len, so the test cannot overflow; it must come
        // before the loop that reads p[i + k].
        if (n - i < len)
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // A code point that would fit a shorter form is overlong: C0 80 decodes to 0, which is
        // below 0x80, and is refused. Without this one text could have several encodings.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000))
            return false;
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// Copies the half-open range [from, to). Nothing is checked here, so callers must already know
// that from <= to <= bytes.size(); offsets produced by readNode meet this for their own buffer.
velmora::Bytes slice(const velmora::Bytes& bytes, std::size_t from, std::size_t to)
{
    return velmora::Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                          bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

velmora::Bytes content(const DER::Node& node, const velmora::Bytes& bytes)
{
    return slice(bytes, node.headerEnd, node.end);
}

// Unlike content(), keeps the tag and length bytes. That matters for the TBSCertificate, whose
// signature covers the complete element, and for the Names, which are stored as whole elements.
velmora::Bytes element(const DER::Node& node, const velmora::Bytes& bytes)
{
    return slice(bytes, node.start, node.end);
}

constexpr std::uint32_t tagBoolean = 1;
constexpr std::uint32_t tagInteger = 2;
constexpr std::uint32_t tagBitString = 3;
constexpr std::uint32_t tagOctetString = 4;
constexpr std::uint32_t tagOID = 6;
constexpr std::uint32_t tagSequence = 16;

// The constructed bit must match as well as the tag, so a string split into constructed pieces,
// which BER permits but DER does not, is refused wherever a primitive is expected.
bool isUniversal(const DER::Node& n, std::uint32_t tag, bool constructed)
{
    return n.cls == 0 && n.tag == tag && n.constructed == constructed;
}

// Requires the constructed form because an EXPLICIT tag wraps another complete element.
bool isContext(const DER::Node& n, std::uint32_t tag)
{
    return n.cls == 2 && n.constructed && n.tag == tag;
}

// The minimal-encoding rule of the certificate's own INTEGERs.
void checkIntegerEncoding(const velmora::Bytes& c)
{
    // The first nine bits may not all be equal, as the first byte would then be redundant. 00 7F
    // and FF 80 are refused; 00 80 (128) and FF 7F (-129) pass, because there the first byte
    // carries the sign.
    if (c.empty())
        x509("empty INTEGER");
    if (c.size() > 1 && ((c[0] == 0x00 && (c[1] & 0x80) == 0) || (c[0] == 0xFF && (c[1] & 0x80) != 0)))
        x509("non-minimal INTEGER");
}

// Reads one node that must span the whole of `bytes`.
DER::Node spanningNode(const velmora::Bytes& bytes, const std::string& trailing)
{
    const DER::Node n = DER::readNode(bytes, 0, bytes.size());
    if (n.end != bytes.size())
        x509(trailing);
    return n;
}

} // namespace

// ---------------------------------------------------------------- CBOR

CBOR CBOR::makeInt(std::int64_t v)
{
    CBOR c;
    c.kind = Kind::Int;
    c.intValue = v;
    return c;
}

CBOR CBOR::makeBytes(velmora::Bytes v)
{
    CBOR c;
    c.kind = Kind::Bytes;
    c.bytes = std::move(v);
    return c;
}

CBOR CBOR::makeText(std::string v)
{
    CBOR c;
    c.kind = Kind::Text;
    c.text = std::move(v);
    return c;
}

CBOR CBOR::makeBool(bool v)
{
    CBOR c;
    c.kind = Kind::Bool;
    c.boolValue = v;
    return c;
}

CBOR CBOR::makeNull() { return CBOR{}; }

// Compares just the field that belongs to the kind. Maps compare as vectors of pairs, so two maps
// with the same entries in a different order are unequal.
bool operator==(const CBOR& a, const CBOR& b)
{
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case CBOR::Kind::Int: return a.intValue == b.intValue;
    case CBOR::Kind::Bytes: return a.bytes == b.bytes;
    case CBOR::Kind::Text: return a.text == b.text;
    case CBOR::Kind::Array: return a.array == b.array;
    case CBOR::Kind::Map: return a.map == b.map;
    case CBOR::Kind::Bool: return a.boolValue == b.boolValue;
    case CBOR::Kind::Null: return true;
    }
    return false;
}

// The head byte holds the major type in its top three bits and a small argument, or the width of
// the argument that follows, in the low five. The argument n is decoded first for every major
// type; the switch then reads it as a number, a byte length or an element count. If the read
// fails, offset stays wherever it had got to, so a caller must not resume from it.
CBOR CBOR::readItem(const velmora::Bytes& bytes, std::size_t& offset, int depth, const std::string& code)
{
    if (offset >= bytes.size())
        fail(code, "truncated");
    const std::uint8_t initial = bytes[offset++];
    const int major = initial >> 5;
    const int info = initial & 0x1F;
    const std::size_t left = bytes.size() - offset;

    std::uint64_t n = 0;
    if (info < 24) {
        n = static_cast<std::uint64_t>(info);
    } else if (info <= 27) {
        // info 24 to 27 mean 1, 2, 4 or 8 big-endian argument bytes. For 19 01 00 the head gives
        // major 0 and info 25, so width is 2 and n becomes 256.
        const std::size_t width = std::size_t{1} << (info - 24);
        if (left < width)
            fail(code, "truncated");
        for (std::size_t k = 0; k < width; ++k)
            n = (n << 8) | bytes[offset + k];
        offset += width;
        // The smallest value that really needs this width. 18 17 encodes 23, which fits in the
        // head byte itself, and is refused; 18 18 (24) is the first value accepted with one extra
        // byte.
        const std::uint64_t minimum = info == 24 ? 24 : info == 25 ? 256 : info == 26 ? 65536 : 0x100000000ULL;
        if (n < minimum)
            fail(code, "non-minimal head");
        // Keeps n below 2^53, so the casts to int64_t and the -1 - n of negative integers cannot
        // overflow. The limit applies to lengths and counts too, since they share this head.
        if (info == 27 && n >= (std::uint64_t{1} << 53))
            fail(code, "integer too large");
    } else if (info <= 30) {
        fail(code, "reserved additional information");
    } else {
        fail(code, "indefinite length");
    }

    // Measured again after the argument bytes were consumed; `left` above still counted them.
    const std::size_t remaining = bytes.size() - offset;
    switch (major) {
    case 0: return makeInt(static_cast<std::int64_t>(n));
    // Major type 1 stores -1 - value, so n = 0 means -1 and n = 99 means -100.
    case 1: return makeInt(-1 - static_cast<std::int64_t>(n));
    case 2:
    case 3: {
        // Compared while n is still 64 bits wide, before the narrowing to size_t, so a huge length
        // cannot wrap into a small one.
        if (n > remaining)
            fail(code, "truncated");
        const std::size_t len = static_cast<std::size_t>(n);
        if (major == 3 && !isUTF8(bytes.data() + offset, len))
            fail(code, "bad utf-8");
        velmora::Bytes body = slice(bytes, offset, offset + len);
        offset += len;
        if (major == 2)
            return makeBytes(std::move(body));
        return makeText(std::string(body.begin(), body.end()));
    }
    case 4: {
        // depth counts the containers around this one, so eight nested levels are read and the
        // ninth is refused. This bounds the recursion, and with it the stack use, however the
        // input is built.
        if (depth + 1 > 8)
            fail(code, "too deep");
        // Each element takes at least one byte, so a count above the remaining bytes cannot be
        // honest. The test also bounds the reserve() below by the input size.
        if (n > remaining)
            fail(code, "truncated");
        CBOR out;
        out.kind = Kind::Array;
        out.array.reserve(static_cast<std::size_t>(n));
        for (std::uint64_t k = 0; k < n; ++k)
            out.array.push_back(readItem(bytes, offset, depth + 1, code));
        return out;
    }
    case 5: {
        if (depth + 1 > 8)
            fail(code, "too deep");
        // A pair takes at least two bytes, one for the key and one for the value, hence half of
        // what remains.
        if (n > remaining / 2)
            fail(code, "truncated");
        CBOR out;
        out.kind = Kind::Map;
        out.map.reserve(static_cast<std::size_t>(n));
        for (std::uint64_t k = 0; k < n; ++k) {
            CBOR key = readItem(bytes, offset, depth + 1, code);
            if (key.kind != Kind::Text && key.kind != Kind::Int)
                fail(code, "map key type");
            // Checked before the value is read. The scan is linear for each key, so the cost grows
            // with the square of the map size. Keys need not be sorted: an unordered map is
            // accepted and keeps its encoded order.
            for (const auto& pair : out.map)
                if (pair.first == key)
                    fail(code, "duplicate map key");
            CBOR value = readItem(bytes, offset, depth + 1, code);
            out.map.emplace_back(std::move(key), std::move(value));
        }
        return out;
    }
    case 6: fail(code, "tag");
    // The head checks have already run on these items too, so F9 3C 00 ends here as "float", while
    // F9 00 00 has already failed as "non-minimal head".
    default: // major 7
        if (info == 20 || info == 21)
            return makeBool(info == 21);
        if (info == 22)
            return makeNull();
        if (info >= 25 && info <= 27)
            fail(code, "float");
        fail(code, "simple value");
    }
}

CBOR CBOR::readWhole(const velmora::Bytes& bytes)
{
    std::size_t offset = 0;
    CBOR item = readItem(bytes, offset, 0, "cbor");
    if (offset != bytes.size())
        fail("cbor", "bytes after the item");
    return item;
}

// Returns nullptr when the key is absent. The pointer refers into `map`, so it lasts only while
// that vector is alive and unchanged. An integer key never matches here, nor a text key in the
// other overload.
const CBOR* CBOR::value(const std::vector<std::pair<CBOR, CBOR>>& map, const std::string& key)
{
    for (const auto& pair : map)
        if (pair.first.kind == Kind::Text && pair.first.text == key)
            return &pair.second;
    return nullptr;
}

const CBOR* CBOR::value(const std::vector<std::pair<CBOR, CBOR>>& map, std::int64_t key)
{
    for (const auto& pair : map)
        if (pair.first.kind == Kind::Int && pair.first.intValue == key)
            return &pair.second;
    return nullptr;
}

// ---------------------------------------------------------------- DER

namespace DER {

// Reads the tag and length at `from` and checks that the content ends within `end`, the limit set
// by the enclosing element. The content itself is not examined; children() does that one level at
// a time. On return start < headerEnd <= end holds, with end inside the buffer, and the slicing
// helpers rely on this.
Node readNode(const velmora::Bytes& bytes, std::size_t from, std::size_t end)
{
    if (end > bytes.size())
        end = bytes.size();
    if (from >= end)
        x509("truncated");
    Node node;
    node.start = from;
    std::size_t at = from;
    const std::uint8_t id = bytes[at++];
    node.cls = id >> 6;
    node.constructed = (id & 0x20) != 0;
    std::uint32_t tag = id & 0x1F;
    // The low five bits being all ones announce a tag number in base 128, with the high bit set on
    // every byte but the last. BF 88 02 is context tag 8 * 128 + 2 = 1026.
    if (tag == 31) {
        tag = 0;
        bool first = true;
        while (true) {
            if (at >= end)
                x509("truncated tag");
            const std::uint8_t b = bytes[at++];
            if (first && b == 0x80)
                x509("non-minimal tag");
            first = false;
            tag = (tag << 7) | (b & 0x7F);
            // Tested on each round, so tag is below 2^21 before the next shift by seven and cannot
            // overflow 32 bits.
            if (tag >= (1u << 21))
                x509("tag too large");
            if ((b & 0x80) == 0)
                break;
        }
        // Numbers up to 30 fit in the first byte, so DER forbids the long form for them.
        if (tag <= 30)
            x509("non-minimal tag");
    }
    node.tag = tag;

    if (at >= end)
        x509("truncated length");
    const std::uint8_t lb = bytes[at++];
    std::size_t length = 0;
    if (lb == 0x80)
        x509("indefinite length");
    if ((lb & 0x80) == 0) {
        length = lb;
    } else {
        // The long form gives the number of length bytes: 82 01 2C means two bytes and a length of
        // 300. 0x80 was refused above, so count is 1 to 3 and bytes[at] below exists once the
        // truncation test has passed.
        const std::size_t count = lb & 0x7F;
        if (count >= 4)
            x509("length too large");
        if (end - at < count)
            x509("truncated length");
        if (bytes[at] == 0)
            x509("non-minimal length");
        for (std::size_t k = 0; k < count; ++k)
            length = (length << 8) | bytes[at + k];
        at += count;
        if (length <= 127)
            x509("non-minimal length");
    }
    // Written as a subtraction so that it cannot wrap; at <= end holds at this point.
    if (length > end - at)
        x509("truncated content");
    node.headerEnd = at;
    node.end = at + length;
    return node;
}

// Reads the direct children in order, each limited by the parent's end, so a child cannot reach
// into its parent's siblings. A node spans at least two bytes, so the loop always advances. An
// empty container gives an empty list, and callers check the count they need.
std::vector<Node> children(const Node& node, const velmora::Bytes& bytes)
{
    if (!node.constructed)
        x509("expected a constructed item");
    std::vector<Node> out;
    std::size_t at = node.headerEnd;
    while (at < node.end) {
        out.push_back(readNode(bytes, at, node.end));
        at = out.back().end;
    }
    return out;
}

std::string oid(const Node& node, const velmora::Bytes& bytes)
{
    if (!isUniversal(node, tagOID, false))
        x509("expected an OID");
    // The last byte must end an arc. This also keeps the inner loop below within the node: it
    // stops at the first byte with a clear high bit, at the latest this one.
    if (node.end == node.headerEnd || (bytes[node.end - 1] & 0x80) != 0)
        x509("bad OID");
    constexpr std::uint64_t largestArc = 2199023254528ULL;
    std::vector<std::uint64_t> arcs;
    std::size_t at = node.headerEnd;
    while (at < node.end) {
        if (bytes[at] == 0x80)
            x509("non-minimal OID arc");
        std::uint64_t v = 0;
        while (true) {
            const std::uint8_t b = bytes[at++];
            v = (v << 7) | (b & 0x7F);
            // Checking after each byte keeps v small enough that the next shift by seven cannot
            // overflow 64 bits.
            if (v > largestArc)
                x509("OID arc too large");
            if ((b & 0x80) == 0)
                break;
        }
        arcs.push_back(v);
    }
    // The first two arcs share one number, 40 * first + second. 0x2A is 42 and gives "1.2"; 0x55
    // is 85 and gives "2.5". Only the root arc 2 may have a second arc above 39, hence the
    // open-ended last case. arcs[0] exists because empty content was refused.
    const std::uint64_t first = arcs[0] < 40 ? 0 : arcs[0] < 80 ? 1 : 2;
    std::string out = std::to_string(first) + "." + std::to_string(arcs[0] - 40 * first);
    for (std::size_t k = 1; k < arcs.size(); ++k)
        out += "." + std::to_string(arcs[k]);
    return out;
}

std::int64_t smallInt(const velmora::Bytes& c)
{
    // Accepts 0 to 0x7FFFFFFF. Leading zeros are not refused here, so callers that need the
    // minimal form run checkIntegerEncoding first.
    if (c.empty() || c.size() > 4 || (c[0] & 0x80) != 0)
        x509("integer out of range");
    std::int64_t v = 0;
    for (std::uint8_t b : c)
        v = (v << 8) | b;
    return v;
}

namespace {

// m must be 1 to 12, as it indexes the table; time() tests the month before it calls this.
unsigned daysInMonth(std::int64_t y, unsigned m)
{
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

} // namespace

double time(const Node& node, const velmora::Bytes& bytes)
{
    if (node.cls != 0 || node.constructed || (node.tag != 23 && node.tag != 24)
        || !isUTF8(bytes.data() + node.headerEnd, node.end - node.headerEnd))
        x509("expected a time");
    const std::string text(bytes.begin() + static_cast<std::ptrdiff_t>(node.headerEnd),
                           bytes.begin() + static_cast<std::ptrdiff_t>(node.end));
    const bool utc = node.tag == 23;
    // UTCTime is YYMMDDHHMMSSZ and GeneralizedTime YYYYMMDDHHMMSSZ. Fixing the length and the
    // final Z excludes fractions, time zone offsets and times without seconds.
    const std::size_t expected = utc ? 13 : 15;
    if (text.size() != expected || text.back() != 'Z')
        x509("bad time");
    // num() below subtracts '0' without checking, so the digits must be proven first.
    for (std::size_t k = 0; k + 1 < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9')
            x509("bad time");
    auto num = [&](std::size_t at, std::size_t len) {
        int v = 0;
        for (std::size_t k = 0; k < len; ++k)
            v = v * 10 + (text[at + k] - '0');
        return v;
    };
    std::size_t at = 0;
    std::int64_t year = 0;
    if (utc) {
        const int yy = num(0, 2);
        // The X.509 pivot for two-digit years: 49 means 2049 and 50 means 1950.
        year = yy < 50 ? 2000 + yy : 1900 + yy;
        at = 2;
    } else {
        year = num(0, 4);
        at = 4;
    }
    const int month = num(at, 2), day = num(at + 2, 2), hour = num(at + 4, 2), minute = num(at + 6, 2),
              second = num(at + 8, 2);
    // Second 60 is refused, so a leap second does not parse.
    if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59)
        x509("impossible time");
    if (day < 1 || static_cast<unsigned>(day) > daysInMonth(year, static_cast<unsigned>(month)))
        x509("impossible time");
    const std::int64_t days = velmora::daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second;
    return static_cast<double>(seconds) * 1000.0;
}

} // namespace DER

// ---------------------------------------------------------------- Certificate

namespace {

std::string algorithm(const DER::Node& node, const velmora::Bytes& bytes)
{
    if (!isUniversal(node, tagSequence, true))
        x509("expected an AlgorithmIdentifier");
    const auto kids = DER::children(node, bytes);
    // Exactly one child, the OID: parameters are refused, even a NULL, as ECDSA signature
    // algorithms have none. Which OID it is gets no test here; the caller receives it as text.
    if (kids.size() != 1)
        x509("unexpected algorithm parameters");
    return DER::oid(kids[0], bytes);
}

void readKey(const DER::Node& node, const velmora::Bytes& bytes, Certificate& cert)
{
    if (!isUniversal(node, tagSequence, true))
        x509("expected a SubjectPublicKeyInfo");
    const auto kids = DER::children(node, bytes);
    if (kids.size() != 2)
        x509("bad SubjectPublicKeyInfo");
    if (!isUniversal(kids[0], tagSequence, true))
        x509("expected a key algorithm");
    const auto alg = DER::children(kids[0], bytes);
    if (alg.size() != 2 || !isUniversal(alg[0], tagOID, false)
        || DER::oid(alg[0], bytes) != "1.2.840.10045.2.1")
        x509("not an EC key");
    // The curve has to be given by name. Explicit curve parameters would be a SEQUENCE, which
    // oid() refuses.
    const std::string curve = DER::oid(alg[1], bytes);
    std::size_t pointSize = 0;
    if (curve == "1.2.840.10045.3.1.7") {
        cert.curve = "P-256";
        pointSize = 65;
    } else if (curve == "1.3.132.0.34") {
        cert.curve = "P-384";
        pointSize = 97;
    } else {
        x509("unsupported curve");
    }
    if (!isUniversal(kids[1], tagBitString, false))
        x509("expected a BIT STRING key");
    const velmora::Bytes bits = content(kids[1], bytes);
    if (bits.empty() || bits[0] != 0)
        x509("BIT STRING with unused bits");
    // One 04 byte and two coordinates make 1 + 2 * 32 = 65 or 1 + 2 * 48 = 97 bytes. The size is
    // compared first, so bits[1] is read only when it exists. Whether the point lies on the curve
    // is left to importPoint.
    if (bits.size() - 1 != pointSize || bits[1] != 0x04)
        x509("not an uncompressed point");
    cert.point.assign(bits.begin() + 1, bits.end());
}

void readExtensions(const DER::Node& wrapper, const velmora::Bytes& bytes, Certificate& cert)
{
    const auto inner = DER::children(wrapper, bytes);
    if (inner.size() != 1)
        x509("bad extensions wrapper");
    if (!isUniversal(inner[0], tagSequence, true))
        x509("expected Extensions");
    const auto list = DER::children(inner[0], bytes);
    if (list.empty())
        x509("empty extensions");
    for (const auto& ext : list) {
        if (!isUniversal(ext, tagSequence, true))
            x509("expected an Extension");
        const auto parts = DER::children(ext, bytes);
        if (parts.size() != 2 && parts.size() != 3)
            x509("bad Extension");
        const std::string id = DER::oid(parts[0], bytes);
        bool critical = false;
        // Three parts mean that the optional critical flag is present. DER omits a field that has
        // its default value, so an encoded FALSE is an error and FF is the one value accepted.
        if (parts.size() == 3) {
            if (!isUniversal(parts[1], tagBoolean, false))
                x509("expected a BOOLEAN");
            const velmora::Bytes flag = content(parts[1], bytes);
            if (flag.size() != 1)
                x509("bad BOOLEAN");
            if (flag[0] == 0x00)
                x509("explicit DEFAULT FALSE");
            if (flag[0] != 0xFF)
                x509("bad BOOLEAN");
            critical = true;
        }
        const DER::Node& value = parts.back();
        if (!isUniversal(value, tagOctetString, false))
            x509("expected an extension OCTET STRING");
        // With two extensions of the same OID, the map would keep the first and drop the second
        // without notice, so a repeat ends the parse.
        if (cert.extensions.count(id) != 0)
            x509("duplicate extension " + id);
        cert.extensions.emplace(id, Extension{critical, content(value, bytes)});
    }
}

} // namespace

// Walks the outer triple of signed part, algorithm and signature, then the signed part's fields in
// their fixed order. It checks structure alone; dates, CA rights and the signature itself are for
// the caller to check on the result.
Certificate Certificate::parse(const velmora::Bytes& bytes)
{
    const DER::Node top = spanningNode(bytes, "bytes after the certificate");
    if (!isUniversal(top, tagSequence, true))
        x509("expected a Certificate");
    const auto parts = DER::children(top, bytes);
    if (parts.size() != 3)
        x509("bad Certificate");
    if (!isUniversal(parts[0], tagSequence, true))
        x509("expected a TBSCertificate");

    Certificate cert;
    cert.der = bytes;
    cert.tbs = element(parts[0], bytes);
    // Must be set before the signed part is read, because the inner algorithm is compared with it
    // below.
    cert.sigAlg = algorithm(parts[1], bytes);
    if (!isUniversal(parts[2], tagBitString, false))
        x509("expected a signature BIT STRING");
    const velmora::Bytes sig = content(parts[2], bytes);
    if (sig.size() < 2 || sig[0] != 0)
        x509("bad signature BIT STRING");
    cert.signature.assign(sig.begin() + 1, sig.end());

    const auto tbs = DER::children(parts[0], bytes);
    std::size_t next = 0;
    // Hands out the fields one by one, so the order of the take() calls is the field order of a
    // TBSCertificate. The references stay valid because tbs does not change after it is built.
    auto take = [&](const char* field) -> const DER::Node& {
        if (next >= tbs.size())
            x509(std::string("TBSCertificate ends before ") + field);
        return tbs[next++];
    };

    const DER::Node& version = take("the version");
    if (!isContext(version, 0))
        x509("not a v3 certificate");
    const auto versionKids = DER::children(version, bytes);
    if (versionKids.size() != 1 || !isUniversal(versionKids[0], tagInteger, false))
        x509("not a v3 certificate");
    const velmora::Bytes versionValue = content(versionKids[0], bytes);
    checkIntegerEncoding(versionValue);
    // Version numbers are stored from zero, so 2 means version 3.
    if (DER::smallInt(versionValue) != 2)
        x509("not a v3 certificate");

    const DER::Node& serial = take("the serial");
    if (!isUniversal(serial, tagInteger, false))
        x509("expected an INTEGER");
    // The serial is checked for form and then dropped; no field of Certificate holds it.
    checkIntegerEncoding(content(serial, bytes));

    const DER::Node& inner = take("the algorithm");
    // The outer algorithm lies outside the signed bytes. Requiring it to equal the inner one ties
    // sigAlg to what the issuer signed.
    if (algorithm(inner, bytes) != cert.sigAlg)
        x509("inner and outer algorithms differ");

    const DER::Node& issuer = take("the issuer");
    if (!isUniversal(issuer, tagSequence, true))
        x509("expected an issuer Name");
    cert.issuer = element(issuer, bytes);

    const DER::Node& validity = take("the validity");
    if (!isUniversal(validity, tagSequence, true))
        x509("expected a Validity");
    const auto times = DER::children(validity, bytes);
    if (times.size() != 2)
        x509("bad Validity");
    cert.notBefore = DER::time(times[0], bytes);
    cert.notAfter = DER::time(times[1], bytes);

    const DER::Node& subject = take("the subject");
    if (!isUniversal(subject, tagSequence, true))
        x509("expected a subject Name");
    cert.subject = element(subject, bytes);

    readKey(take("the key"), bytes, cert);

    if (next < tbs.size()) {
        const DER::Node& wrapper = tbs[next++];
        // After the key, only the [3] extensions wrapper may follow; the optional unique
        // identifiers [1] and [2] are refused.
        if (!isContext(wrapper, 3))
            x509("unexpected TBSCertificate field");
        readExtensions(wrapper, bytes, cert);
    }
    if (next < tbs.size())
        x509("unexpected TBSCertificate field");

    // A critical extension must be understood or the certificate rejected. The two exceptions are
    // BasicConstraints, read by isCA, and KeyUsage, read by mayIssue. An OID added here needs code
    // that honours it.
    for (const auto& [id, ext] : cert.extensions)
        if (ext.critical && id != "2.5.29.19" && id != "2.5.29.15")
            x509("unknown critical extension " + id);
    return cert;
}

// An empty SEQUENCE is valid and means false, as cA defaults to FALSE. Throws if the value is
// malformed.
bool Certificate::isCA() const
{
    const auto found = extensions.find("2.5.29.19");
    if (found == extensions.end())
        return false;
    const velmora::Bytes& v = found->second.value;
    const DER::Node seq = spanningNode(v, "bytes after BasicConstraints");
    if (!isUniversal(seq, tagSequence, true))
        x509("expected BasicConstraints");
    const auto kids = DER::children(seq, v);
    std::size_t next = 0;
    bool ca = false;
    // The constructed bit is left out of this test so that a constructed BOOLEAN gets its own
    // error and is not taken for the path length.
    if (next < kids.size() && kids[next].cls == 0 && kids[next].tag == tagBoolean) {
        if (kids[next].constructed)
            x509("expected a BOOLEAN");
        const velmora::Bytes flag = content(kids[next], v);
        if (flag.size() != 1)
            x509("bad BOOLEAN");
        if (flag[0] == 0x00)
            x509("explicit DEFAULT FALSE");
        if (flag[0] != 0xFF)
            x509("bad BOOLEAN");
        ca = true;
        ++next;
    }
    if (next < kids.size()) {
        if (!isUniversal(kids[next], tagInteger, false))
            x509("expected an INTEGER");
        const velmora::Bytes len = content(kids[next], v);
        checkIntegerEncoding(len);
        // Called for its range check; the path length itself is not kept.
        DER::smallInt(len);
        ++next;
    }
    if (next < kids.size())
        x509("bad BasicConstraints");
    return ca;
}

bool Certificate::mayIssue() const
{
    const auto found = extensions.find("2.5.29.15");
    if (found == extensions.end())
        return true;
    const velmora::Bytes& v = found->second.value;
    const DER::Node bits = spanningNode(v, "bytes after KeyUsage");
    if (!isUniversal(bits, tagBitString, false))
        x509("expected KeyUsage");
    const velmora::Bytes c = content(bits, v);
    // The first content byte counts the unused bits at the end, so it is at most 7, and at least
    // one byte of flags must follow.
    if (c.size() < 2 || c[0] > 7)
        x509("bad KeyUsage");
    // Bits count from the most significant end, and keyCertSign is bit 5: 0x80 >> 5 = 0x04.
    // Content 01 06 allows issuing; 07 80, which has just bit 0 set, does not.
    return (c[1] & 0x04) != 0;
}

std::pair<std::optional<std::string>, std::optional<std::string>> Certificate::osInfo() const
{
    const auto found = extensions.find("1.2.840.113635.100.8.7");
    if (found == extensions.end())
        return {};
    const velmora::Bytes& v = found->second.value;
    const DER::Node seq = spanningNode(v, "bytes after the OS extension");
    if (!isUniversal(seq, tagSequence, true))
        x509("expected the OS SEQUENCE");
    std::optional<std::string> name, version;
    std::set<std::uint32_t> seen;
    for (const auto& item : DER::children(seq, v)) {
        if (item.cls != 2 || !item.constructed)
            x509("unexpected OS item");
        if (!seen.insert(item.tag).second)
            x509("repeated OS item");
        // Read before the tag is tested, so an item with another tag must still hold well-formed
        // children and be unique, although its content is skipped.
        const auto inside = DER::children(item, v);
        if (item.tag != 1026 && item.tag != 1400)
            continue;
        if (inside.size() != 1)
            x509("bad OS item");
        if (!isUniversal(inside[0], tagOctetString, false))
            x509("expected an OS OCTET STRING");
        const velmora::Bytes text = content(inside[0], v);
        if (!isUTF8(text.data(), text.size()))
            x509("OS item not UTF-8");
        (item.tag == 1026 ? name : version) = std::string(text.begin(), text.end());
    }
    return {name, version};
}

// The failure detail names the layer that did not match: the SEQUENCE, the [n] wrapper or the
// OCTET STRING. The catch blocks replace the DER reader's own details to keep it to these.
velmora::Bytes explicitOctets(const velmora::Bytes& value, std::uint32_t n)
{
    const std::string wrapper = "[" + std::to_string(n) + "] EXPLICIT";
    DER::Node seq;
    std::vector<DER::Node> kids;
    try {
        seq = DER::readNode(value, 0, value.size());
        if (seq.end != value.size() || !isUniversal(seq, tagSequence, true))
            x509("SEQUENCE");
        kids = DER::children(seq, value);
    } catch (const Failure&) {
        x509("SEQUENCE");
    }
    if (kids.size() != 1 || !isContext(kids[0], n))
        x509(wrapper);
    std::vector<DER::Node> inner;
    try {
        inner = DER::children(kids[0], value);
    } catch (const Failure&) {
        x509(wrapper);
    }
    if (inner.size() != 1 || !isUniversal(inner[0], tagOctetString, false))
        x509("OCTET STRING");
    return content(inner[0], value);
}

// ---------------------------------------------------------------- signatures

velmora::Bytes rawSignature(const velmora::Bytes& der, std::size_t coordinateSize)
{
    // Builds the failure without throwing it, so the throw stays visible at each place of use.
    auto chain = [](const std::string& detail) -> Failure { return Failure("chain", "signature: " + detail); };
    std::vector<DER::Node> kids;
    try {
        const DER::Node seq = DER::readNode(der, 0, der.size());
        if (seq.end != der.size())
            throw chain("bytes after the signature");
        if (!isUniversal(seq, tagSequence, true))
            throw chain("not a SEQUENCE");
        kids = DER::children(seq, der);
    } catch (const Failure& f) {
        // Failures raised in this block already carry the right code and pass through; those from
        // the DER reader have code "x509" and are turned into a "chain" failure.
        if (f.code == "chain")
            throw;
        throw chain("not DER");
    }
    if (kids.size() != 2)
        throw chain("not two INTEGERs");
    velmora::Bytes out;
    for (const auto& kid : kids) {
        if (!isUniversal(kid, tagInteger, false))
            throw chain("not an INTEGER");
        velmora::Bytes v = content(kid, der);
        if (v.empty())
            throw chain("empty INTEGER");
        if ((v[0] & 0x80) != 0)
            throw chain("negative INTEGER");
        // A leading zero is allowed only where the next byte has its high bit set, since the
        // number would otherwise read as negative.
        if (v[0] == 0x00 && !(v.size() > 1 && (v[1] & 0x80) != 0)) {
            if (v.size() == 1)
                throw chain("zero INTEGER");
            throw chain("non-minimal INTEGER");
        }
        // Drops the sign byte before the size test: a 32-byte value with its top bit set is
        // encoded in 33 bytes and must still fit.
        if (v[0] == 0x00)
            v.erase(v.begin());
        if (v.size() > coordinateSize)
            throw chain("INTEGER too large");
        bool zero = true;
        for (std::uint8_t b : v)
            zero = zero && b == 0;
        if (zero)
            throw chain("zero INTEGER");
        // Left-pads to the fixed width, so a 31-byte r gets one zero byte in front. The result is
        // always 2 * coordinateSize bytes, and s starts at coordinateSize.
        out.insert(out.end(), coordinateSize - v.size(), 0);
        out.insert(out.end(), v.begin(), v.end());
    }
    return out;
}

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct ParamBldFree {
    void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
};
struct ParamFree {
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
struct SigFree {
    void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
};

// Builds an OpenSSL public key from a curve name and a raw point. Every failure returns nullptr,
// which checkSignature turns into a Failure. A curve other than "P-384" is taken as P-256;
// Certificate::parse sets no third name.
std::unique_ptr<EVP_PKEY, PkeyFree> importPoint(const std::string& curve, const velmora::Bytes& point)
{
    const char* group = curve == "P-384" ? "P-384" : "P-256";
    std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> bld(OSSL_PARAM_BLD_new());
    if (!bld || !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, 0)
        || !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()))
        return nullptr;
    std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0)
        return nullptr;
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        return nullptr;
    // Takes ownership before the check below, so the early return there frees the key.
    std::unique_ptr<EVP_PKEY, PkeyFree> owned(key);
    // fromdata does not prove the point lies on the curve; the check does.
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> check(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) <= 0)
        return nullptr;
    return owned;
}

} // namespace

void checkSignature(const Certificate& certificate, const Certificate& issuer, bool useSHA384)
{
    // The width follows the issuer's curve, not the certificate's own, because the issuer's key
    // made the signature. The hash is chosen separately by the caller.
    const std::size_t size = issuer.curve == "P-384" ? 48 : 32;
    const velmora::Bytes raw = rawSignature(certificate.signature, size);

    auto key = importPoint(issuer.curve, issuer.point);
    std::unique_ptr<ECDSA_SIG, SigFree> sig(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(raw.data(), static_cast<int>(size), nullptr);
    BIGNUM* s = BN_bin2bn(raw.data() + size, static_cast<int>(size), nullptr);
    // ECDSA_SIG_set0 takes over r and s only on success. In this branch they are therefore still
    // ours and must be freed here; BN_free accepts null.
    if (!key || !sig || !r || !s || !ECDSA_SIG_set0(sig.get(), r, s)) {
        BN_free(r);
        BN_free(s);
        throw Failure("chain", "issuer key did not import");
    }
    unsigned char* derSig = nullptr;
    // EVP_PKEY_verify expects a DER signature, so the checked r and s are encoded afresh. With a
    // null output pointer OpenSSL allocates the buffer, which is copied and then released with
    // OPENSSL_free.
    const int derLen = i2d_ECDSA_SIG(sig.get(), &derSig);
    if (derLen <= 0)
        throw Failure("chain", "issuer key did not import");
    const velmora::Bytes encoded(derSig, derSig + derLen);
    OPENSSL_free(derSig);

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLen = 0;
    const EVP_MD* md = useSHA384 ? EVP_sha384() : EVP_sha256();
    if (EVP_Digest(certificate.tbs.data(), certificate.tbs.size(), digest, &digestLen, md, nullptr) != 1)
        throw Failure("chain", "signature does not verify");

    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    // EVP_PKEY_verify returns 1 for a match, 0 for a mismatch and a negative number for an error,
    // so the result must be compared with 1 and not merely tested for non-zero.
    if (!ctx || EVP_PKEY_verify_init(ctx.get()) <= 0
        || EVP_PKEY_verify(ctx.get(), encoded.data(), encoded.size(), digest, digestLen) != 1)
        throw Failure("chain", "signature does not verify");
}

} // namespace velmora::AppAttest
