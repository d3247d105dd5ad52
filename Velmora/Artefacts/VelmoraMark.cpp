/*
 * Turns identity material into a mark by calling the engine twice: a first call without a buffer
 * learns the text length, a second fills a buffer of that size. The text becomes the trace path,
 * while the locator and width come from the second call's result. Refusals and unexpected statuses
 * leave as Failure. The demonstration key goes through the same path, and its mark is kept after
 * the first request.
 */
#include "Velmora/Artefacts/VelmoraMark.h"

#include "VelmoraVault/Platform/P256.h"
#include "VelmoraVault/Support/Sha256.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <memory>
#include <string>

namespace velmora::app::VelmoraMark {

Failure Failure::unexpected(std::int32_t status)
{
    return Failure(Kind::unexpected, status, "velmora-core returned status " + std::to_string(status) + ".");
}

Failure Failure::badArguments()
{
    return Failure(Kind::badArguments, 2, "velmora-core rejected the identity material.");
}

QByteArray renderText(const Bytes& material, RenderEntry entry, VelmoraRenderResult* filled)
{
    // Lengths beyond 32 bits are outside the contract; pass a length the
    // engine refuses rather than a truncated one that it might accept.
    const uint32_t length = material.size() > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(material.size());
    // Empty material goes in as a null pointer with length 0, so the engine decides whether to
    // refuse it.
    const uint8_t* bytes = material.empty() ? nullptr : material.data();

    const VelmoraRenderResult query = entry(bytes, length, nullptr, 0);
    if (query.status == VELMORA_RENDER_REFUSED) {
        throw Failure::badArguments();
    }
    // Both remaining statuses carry a length to size the buffer with.
    if (query.status != VELMORA_RENDER_WRITTEN && query.status != VELMORA_RENDER_NEED_BUFFER) {
        throw Failure::unexpected(query.status);
    }
    QByteArray buffer(static_cast<qsizetype>(query.length), '\0');
    const VelmoraRenderResult fill =
        entry(bytes, length, reinterpret_cast<uint8_t*>(buffer.data()), static_cast<uint32_t>(buffer.size()));
    // The buffer already has the length the engine asked for, so a second request for space counts
    // as a failure here.
    if (fill.status != VELMORA_RENDER_WRITTEN) {
        throw Failure::unexpected(fill.status);
    }
    if (filled != nullptr) {
        *filled = fill;
    }
    return buffer;
}

Mark make(const Bytes& material, RenderEntry entry)
{
    VelmoraRenderResult fill{};
    const QByteArray text = renderText(material, entry, &fill);
    Mark mark;
    // Zero-padded to keep 16 digits: a mark_id of 0x2a gives 000000000000002a.
    mark.locator = QString::asprintf("%016llx", static_cast<unsigned long long>(fill.mark_id));
    mark.path = QString::fromUtf8(text); // invalid sequences become U+FFFD
    mark.width = fill.width;
    return mark;
}

std::optional<Bytes> demonstrationKey()
{
    // The example key is a P-256 key whose private scalar is the SHA-256 of a
    // fixed seed; it exists only here and never signs anything.
    const Bytes scalar = velmora::sha256(std::string_view("Qorvex.lab specimen portrait k 2"));
    std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)> group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1),
                                                             &EC_GROUP_free);
    std::unique_ptr<BIGNUM, decltype(&BN_clear_free)> d(
        BN_bin2bn(scalar.data(), static_cast<int>(scalar.size()), nullptr), &BN_clear_free);
    if (!group || !d) {
        return std::nullopt;
    }
    const BIGNUM* order = EC_GROUP_get0_order(group.get());
    // A private scalar must lie from 1 to the order minus 1; a digest outside that range gives no
    // key.
    if (BN_is_zero(d.get()) || BN_cmp(d.get(), order) >= 0) {
        return std::nullopt;
    }
    std::unique_ptr<EC_POINT, decltype(&EC_POINT_free)> point(EC_POINT_new(group.get()), &EC_POINT_free);
    if (!point || EC_POINT_mul(group.get(), point.get(), d.get(), nullptr, nullptr, nullptr) != 1) {
        return std::nullopt;
    }
    // An uncompressed P-256 point takes 65 bytes: one prefix byte, then two 32-byte coordinates.
    Bytes x963(65);
    if (EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, x963.data(), x963.size(),
                           nullptr)
        != x963.size()) {
        return std::nullopt;
    }
    return velmora::p256::subjectPublicKeyInfo(x963);
}

const std::optional<Mark>& demonstration()
{
    // The static keeps an empty result too, so a key or mark that could not be made is not tried
    // again in this process.
    static const std::optional<Mark> mark = []() -> std::optional<Mark> {
        const std::optional<Bytes> key = demonstrationKey();
        if (!key) {
            return std::nullopt;
        }
        try {
            return make(*key);
        } catch (const Failure&) {
            return std::nullopt;
        }
    }();
    return mark;
}

} // namespace velmora::app::VelmoraMark
