#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Error.h"

#include "velmora-decode/velmora_engine.h"

#include <QString>
#include <optional>

namespace velmora::app {

// The one place that asks the mark engine for a mark's locator, trace path
// and width.
namespace VelmoraMark {

struct Mark {
    QString locator; // 16 lower-case hex digits
    QString path;    // trace path text, exactly as the engine wrote it
    qint64 width = 0;
    bool operator==(const Mark&) const = default;
};

class Failure : public velmora::Error {
public:
    enum class Kind { unexpected, badArguments };
    static Failure unexpected(std::int32_t status);
    static Failure badArguments();
    Kind kind() const { return m_kind; }
    std::int32_t status() const { return m_status; }

private:
    Failure(Kind kind, std::int32_t status, std::string sentence)
        : velmora::Error(std::move(sentence)), m_kind(kind), m_status(status)
    {
    }
    Kind m_kind;
    std::int32_t m_status;
};

// The engine's drawing entry, replaceable in tests.
using RenderEntry = VelmoraRenderResult (*)(const uint8_t*, uint32_t, uint8_t*, uint32_t);

// Sizes, fills and decodes one drawing call pair; throws Failure. Shared
// with the scan card, which reads the same two-call protocol.
QByteArray renderText(const Bytes& material, RenderEntry entry, VelmoraRenderResult* filled = nullptr);

// The mark for identity material (callers pass the 91-byte DER public key);
// throws Failure.
Mark make(const Bytes& material, RenderEntry entry = &velmora_render_mark);

// A fixed example mark for a person who has none yet; the same on every run
// and machine; none when it could not be made. Made once, on first read.
const std::optional<Mark>& demonstration();

// The public key the demonstration mark is drawn from.
std::optional<Bytes> demonstrationKey();

} // namespace VelmoraMark

} // namespace velmora::app
