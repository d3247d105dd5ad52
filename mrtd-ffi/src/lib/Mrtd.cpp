// The C interface over the engine. Every function is noexcept: an exception
// here could only be an allocation failure, which ends the process, as the
// engine's rules say; nothing else is thrown below this line.

#include "mrtd-ffi/mrtd.h"

#include "mrtd-core/CardAccess.h"
#include "mrtd-core/DomainGroup.h"
#include "mrtd-core/Entropy.h"
#include "mrtd-core/PacePassword.h"
#include "mrtd-core/PaceRun.h"
#include "mrtd-core/SecureMessaging.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

using namespace mrtd;

// Everything one PACE run owns. Members are destroyed in reverse order, so entropy outlives the
// run that was started with it.
struct mrtd_pace_run {
    SystemEntropy entropy;
    // Optional because the handle must exist before the run can be started. A handle given to the
    // caller has it filled, so the functions below use it without a check.
    std::optional<PaceRun> run;
    // Filled when the last step completes and emptied by mrtd_pace_finish.
    std::optional<SmSession> session;
    // A command the caller's buffer could not take, kept so that the same
    // call with a larger buffer hands it out instead of losing it. For a
    // step it is tied to the answer that produced it.
    std::optional<Bytes> pending;
    // Tells which function may hand out the pending command; it means nothing while pending is
    // empty.
    bool pending_is_first = false;
    // A copy of the answer, since the caller's buffer need not live beyond the call.
    Bytes pending_for;
    std::string error;
    // Success does not clear the error or the status, so they describe the latest failure, not the
    // latest call.
    std::uint16_t status = 0;
};

struct mrtd_channel {
    explicit mrtd_channel(SmSession s) : session(std::move(s)) {}
    // Holds the keys and the running counter, so commands and answers must pass through it in the
    // order they are exchanged.
    SmSession session;
    std::string error;
    std::uint16_t status = 0;
};

namespace {

// These numbers are part of the C interface described in the header; changing one breaks callers
// already built against it.
constexpr std::int32_t OK = 0;
constexpr std::int32_t COMPLETE = 1;
constexpr std::int32_t INVALID = -1;
constexpr std::int32_t TOO_SHORT = -2;
constexpr std::int32_t FAILED = -3;

// Carries out the copy-out rule for both text and bytes. The size serves as element count and as
// memcpy's byte count, so T must be a one-byte type.
template <typename T>
std::int32_t copy_out(const T* bytes, std::size_t size, T* out, std::uint32_t capacity, std::uint32_t* length)
{
    // Such a size cannot be expressed in the length pointer, which is therefore left untouched.
    if (size > UINT32_MAX) {
        return TOO_SHORT;
    }
    // Written before the capacity check, so a caller whose buffer is too short learns the size it
    // needs.
    if (length != nullptr) {
        *length = static_cast<std::uint32_t>(size);
    }
    // A null buffer gives -2 even when there is nothing to copy.
    if (out == nullptr || capacity < size) {
        return TOO_SHORT;
    }
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (size != 0) {
        std::memcpy(out, bytes, size);
    }
    return OK;
}

std::int32_t copy_text(std::string_view text, char* out, std::uint32_t capacity, std::uint32_t* length)
{
    return copy_out(text.data(), text.size(), out, capacity, length);
}

std::int32_t copy_bytes(const Bytes& bytes, std::uint8_t* out, std::uint32_t capacity, std::uint32_t* length)
{
    return copy_out(bytes.data(), bytes.size(), out, capacity, length);
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could compare as
        // negative.
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            // n is the number of continuation bytes. Lead bytes C0 and C1 could encode only values
            // below 0x80, so starting at C2 rules out two-byte overlong forms here.
            n = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The remainder counts the lead byte, so it must exceed n. E2 82 at the end leaves 2 with
        // n = 2 and is refused before the loop could read past the text.
        if (s.size() - i <= n) {
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits: C3 A9 starts with 3 and gives 3 << 6 | 0x29 =
            // 0xE9.
            cp = cp << 6 | (d & 0x3F);
        }
        // Range checks the lead byte cannot settle: E0 80 80 decodes to 0 and is overlong, ED A0
        // 80 is the surrogate D800, and F4 90 80 80 is 110000, just past the end.
        if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
            return false;
        }
        i += n + 1;
    }
    return true;
}

// Leaves out the terminating NUL; the text must not be null.
Bytes bytes_of(const char* text) { return Bytes(text, text + std::strlen(text)); }

// Borrows the caller's memory without copying. A null pointer gives an empty view whatever n says,
// so callers first refuse null with a non-zero length.
ByteView view(const std::uint8_t* p, std::uint32_t n) { return p == nullptr ? ByteView() : ByteView(p, n); }

// The last error of a run or a channel, as the caller reads it.
template <typename Handle>
std::uint16_t status_of(const Handle* handle)
{
    return handle == nullptr ? 0 : handle->status;
}

template <typename Handle>
std::int32_t error_of(const Handle* handle, char* text, std::uint32_t capacity, std::uint32_t* length)
{
    if (handle == nullptr) {
        return INVALID;
    }
    return copy_text(handle->error, text, capacity, length);
}

// Replaces text and status together, so that both describe the same failure.
void record(mrtd_pace_run* run, const MrtdError& e)
{
    run->error = e.text();
    run->status = e.status_word();
}

// Why the engine will not start: the sentence for the caller, or nothing and
// the chosen info.
struct Choice {
    // Empty means the run is refused, and refusal then holds the reason.
    std::optional<PaceInfo> info;
    bool name_parameters = false;
    std::string refusal;
};

// Separates three refusals, so that the caller can tell an unreadable file from one without PACE
// and from one whose protocols cannot be run.
Choice choose_from(ByteView card_access)
{
    Choice c;
    const auto infos = read_card_access(card_access);
    if (!infos) {
        c.refusal = "the chip's EF.CardAccess could not be read: " + infos.error().text();
        return c;
    }
    if (infos.value().empty()) {
        c.refusal = "this document does not offer PACE at all: its EF.CardAccess names no PACE protocol";
        return c;
    }
    c.info = choose(infos.value());
    if (!c.info) {
        c.refusal = "this document offers PACE, but not in a form this reader can run: ";
        bool first = true;
        // Joins the reason for each offered protocol with semicolons, in the order the chip lists
        // them.
        for (const PaceInfo& info : infos.value()) {
            c.refusal += (first ? "" : "; ") + unusable_reason(info).value_or("");
            first = false;
        }
        return c;
    }
    // When the chip offers usable protocols on different parameter sets it
    // must be told which one was chosen.
    for (const PaceInfo& info : infos.value()) {
        // Two usable protocols on the same parameter set leave nothing ambiguous, and unusable
        // ones are ignored.
        if (is_usable(info) && info.parameter_id != c.info->parameter_id) {
            c.name_parameters = true;
        }
    }
    return c;
}

} // namespace

extern "C" {

std::int32_t mrtd_abi_version(void) noexcept { return 1; }

// Checks the arguments, picks a protocol, loads its group, derives the password and starts the
// run. Each failure goes through refuse, and no handle is left for the caller to free.
mrtd_pace_run* mrtd_pace_begin(const std::uint8_t* card_access, std::uint32_t card_access_length,
                               const char* document_number, const char* date_of_birth, const char* date_of_expiry,
                               char* error, std::uint32_t error_capacity, std::uint32_t* error_length) noexcept
{
    // The copy's result is dropped because the null return already signals failure, and a caller
    // may pass no error buffer.
    const auto refuse = [&](std::string_view text) -> mrtd_pace_run* {
        (void)copy_text(text, error, error_capacity, error_length);
        return nullptr;
    };
    // The order matters: the null tests must come before valid_utf8, because building a
    // string_view from a null pointer is undefined.
    if ((card_access == nullptr && card_access_length != 0) || document_number == nullptr || date_of_birth == nullptr ||
        date_of_expiry == nullptr || !valid_utf8(document_number) || !valid_utf8(date_of_birth) ||
        !valid_utf8(date_of_expiry)) {
        return refuse("the reader passed arguments this library cannot read");
    }
    const Choice choice = choose_from(view(card_access, card_access_length));
    if (!choice.info) {
        return refuse(choice.refusal);
    }
    // A usable info always names a parameter set the engine has.
    auto group = standard_group(*choice.info->parameter_id);
    if (!group) {
        return refuse(group.error().text());
    }
    const PacePassword password =
        mrz_password(bytes_of(document_number), bytes_of(date_of_birth), bytes_of(date_of_expiry));
    // Created before the run because start draws on its entropy. The smart pointer frees it if
    // start fails.
    auto handle = std::make_unique<mrtd_pace_run>();
    auto run = PaceRun::start(choice.info->protocol, std::move(group).value(), password, handle->entropy,
                              choice.name_parameters ? choice.info->parameter_id : std::nullopt);
    if (!run) {
        return refuse(run.error().text());
    }
    handle->run.emplace(std::move(run).value());
    // Ownership passes to the caller, who gives the handle back to mrtd_pace_free.
    return handle.release();
}

std::int32_t mrtd_pace_first_command(mrtd_pace_run* run, std::uint8_t* command, std::uint32_t capacity,
                                     std::uint32_t* length) noexcept
{
    if (run == nullptr) {
        return INVALID;
    }
    // After a -2 the stored command is handed out again instead of calling begin() a second time
    // on the same run.
    if (!run->pending || !run->pending_is_first) {
        auto first = run->run->begin();
        if (!first) {
            record(run, first.error());
            return FAILED;
        }
        run->pending = std::move(first).value();
        run->pending_is_first = true;
    }
    const std::int32_t rc = copy_bytes(*run->pending, command, capacity, length);
    // Just a collected command is dropped; after a -2 it stays for the next call.
    if (rc == OK) {
        run->pending.reset();
    }
    return rc;
}

// Advances the protocol at most once per answer. If a 30-byte command meets a 10-byte buffer,
// length becomes 30 and the result is -2. Repeating the call with the same answer and enough room
// skips advance() and copies the stored command.
std::int32_t mrtd_pace_step(mrtd_pace_run* run, const std::uint8_t* response, std::uint32_t response_length,
                            std::uint8_t* command, std::uint32_t capacity, std::uint32_t* length) noexcept
{
    if (run == nullptr || (response == nullptr && response_length != 0)) {
        return INVALID;
    }
    const ByteView answer = view(response, response_length);
    if (run->pending) {
        // The command the caller has not collected was never sent, so only
        // the same call again can go on.
        if (run->pending_is_first || !std::ranges::equal(answer, run->pending_for)) {
            // The pending command stays in place, so the correct call can still collect it
            // afterwards.
            record(run, MrtdError::out_of_order("the last command was never collected"));
            return FAILED;
        }
    } else {
        auto next = run->run->advance(answer);
        if (!next) {
            record(run, next.error());
            return FAILED;
        }
        // An outcome instead of bytes means the protocol has finished. Its keys are moved into the
        // new session, not copied.
        if (auto* outcome = std::get_if<PaceOutcome>(&next.value())) {
            auto session = sm_session_from_keys(outcome->suite, std::move(outcome->k_enc), std::move(outcome->k_mac));
            if (!session) {
                // Not the chip's refusal: the status word stays as it was.
                run->error = session.error().text();
                return FAILED;
            }
            // Kept in the handle until mrtd_pace_finish takes it; nothing is written to the
            // command buffer.
            run->session.emplace(std::move(session).value());
            if (length != nullptr) {
                *length = 0;
            }
            return COMPLETE;
        }
        // With the outcome ruled out above, the result holds the next command.
        run->pending = std::move(std::get<Bytes>(next.value()));
        run->pending_is_first = false;
        // Remembered even if the copy below succeeds, because the result of the copy is not yet
        // known; it is cleared on success.
        run->pending_for.assign(answer.begin(), answer.end());
    }
    const std::int32_t rc = copy_bytes(*run->pending, command, capacity, length);
    if (rc == OK) {
        run->pending.reset();
        run->pending_for.clear();
    }
    return rc;
}

mrtd_channel* mrtd_pace_finish(mrtd_pace_run* run) noexcept
{
    if (run == nullptr || !run->session) {
        return nullptr;
    }
    auto* channel = new mrtd_channel(std::move(*run->session));
    // Moving out of an optional's value leaves the optional engaged. Without the reset, a second
    // call would build a channel from a moved-from session.
    run->session.reset();
    return channel;
}

std::uint16_t mrtd_pace_status(const mrtd_pace_run* run) noexcept { return status_of(run); }

std::int32_t mrtd_pace_error(const mrtd_pace_run* run, char* text, std::uint32_t capacity,
                             std::uint32_t* length) noexcept
{
    return error_of(run, text, capacity, length);
}

void mrtd_pace_free(mrtd_pace_run* run) noexcept { delete run; }

std::int32_t mrtd_sm_protect(mrtd_channel* channel, std::uint8_t cla, std::uint8_t ins, std::uint8_t p1,
                             std::uint8_t p2, const std::uint8_t* data, std::uint32_t data_length, std::int32_t le,
                             std::uint8_t* command, std::uint32_t capacity, std::uint32_t* length) noexcept
{
    if (channel == nullptr || (data == nullptr && data_length != 0)) {
        return INVALID;
    }
    std::optional<std::uint8_t> le_byte;
    if (le >= 0) {
        // Maps the C integer to an optional byte: -1 leaves Le out, 4 gives 04, and both 0 and 256
        // give 00.
        le_byte = le >= 1 && le <= 255 ? static_cast<std::uint8_t>(le) : 0x00;
    }
    auto protected_command = protect(channel->session, cla, ins, p1, p2, view(data, data_length), le_byte);
    if (!protected_command) {
        // The status word belongs to the chip's refusals, which only answers
        // carry.
        channel->error = protected_command.error().text();
        return FAILED;
    }
    return copy_bytes(protected_command.value(), command, capacity, length);
}

std::int32_t mrtd_sm_unprotect(mrtd_channel* channel, const std::uint8_t* response, std::uint32_t response_length,
                               std::uint8_t* data, std::uint32_t capacity, std::uint32_t* length) noexcept
{
    if (channel == nullptr || (response == nullptr && response_length != 0)) {
        return INVALID;
    }
    // Changes the session's counter as well as returning data, so each answer belongs here once,
    // after its command.
    auto plain = unprotect(channel->session, view(response, response_length));
    if (!plain) {
        channel->error = plain.error().text();
        // Set along with the text here, unlike in mrtd_sm_protect, because an answer can carry the
        // chip's own refusal.
        channel->status = plain.error().status_word();
        return FAILED;
    }
    // An answer with just a status succeeds with length 0, provided the data buffer is not null.
    return copy_bytes(plain.value(), data, capacity, length);
}

std::uint16_t mrtd_channel_status(const mrtd_channel* channel) noexcept { return status_of(channel); }

std::int32_t mrtd_channel_error(const mrtd_channel* channel, char* text, std::uint32_t capacity,
                                std::uint32_t* length) noexcept
{
    return error_of(channel, text, capacity, length);
}

// The channel took over its session from the run, so the two handles can be freed in either order.
void mrtd_channel_free(mrtd_channel* channel) noexcept { delete channel; }

} // extern "C"
