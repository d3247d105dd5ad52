/*
 * Runs PACE against a passport chip by shuttling byte strings between a transport and the mrtd
 * engine, then exposes the resulting secure channel. readCardAccess supplies the file that tells
 * the engine what the chip offers; establish feeds it to a Run, takes the first command and loops
 * answer by answer until the engine asks for nothing more. Only then is the channel taken from the
 * run and handed to a PACEChannel, which protects commands and unprotects answers. Engine codes
 * become typed failures in one place per handle, from the engine's own text and the status word it
 * recorded.
 */
#include "VelmoraVault/TravelDocs/PACE.h"

#include "VelmoraVault/Support/Unicode.h"
#include "VelmoraVault/TravelDocs/MRZ.h"
#include "VelmoraVault/TravelDocs/PassportTransport.h"
#include "mrtd-ffi/mrtd.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <vector>

namespace velmora {

namespace {

// The largest short command APDU, the plain data of one answer, and the
// room first offered for an engine text.
constexpr std::uint32_t kCommandBuffer = 261;
constexpr std::uint32_t kDataBuffer = 4096;
constexpr std::uint32_t kTextBuffer = 512;

const Bytes kSelectMasterFile = {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x3F, 0x00};
const Bytes kSelectCardAccess = {0x00, 0xA4, 0x02, 0x0C, 0x02, 0x01, 0x1C};
// Reading stops once this much has been collected. It also keeps the READ BINARY offset at 4095 or
// below, so the top bit of P1, which would change the meaning of the offset, stays clear.
constexpr std::size_t kCardAccessLimit = 4096;

const char* const kWrongKey =
    "The chip refused the key from the printed page. Check the document number, date of birth and expiry, then try "
    "again.";

// Tests the trailing status word for 90 00. An answer shorter than two bytes counts as failure,
// which also keeps the index arithmetic from wrapping.
bool succeeded(const Bytes& answer)
{
    return answer.size() >= 2 && answer[answer.size() - 2] == 0x90 && answer.back() == 0x00;
}

// An engine text read into a fresh zero-filled buffer; a text longer than
// the first buffer is asked for again at its reported length, since the
// engine keeps it and copies nothing that does not fit.
std::string engineText(const std::function<std::int32_t(char*, std::uint32_t, std::uint32_t*)>& copy)
{
    std::vector<char> buffer(kTextBuffer, 0);
    std::uint32_t length = 0;
    std::int32_t rc = copy(buffer.data(), static_cast<std::uint32_t>(buffer.size()), &length);
    if (rc == -2 && length > buffer.size()) {
        buffer.assign(length, 0);
        rc = copy(buffer.data(), length, &length);
    }
    // Any remaining error yields an empty text, which the callers replace with a sentence built
    // from the numeric code.
    if (rc != 0)
        return {};
    // The reported length is capped at the buffer size, so the view cannot run past the bytes
    // actually held.
    return wellFormedUTF8(std::string_view(buffer.data(), std::min<std::size_t>(length, buffer.size())));
}

} // namespace

PACE::Failure::Failure(Case kind, std::uint16_t statusWord, std::string text, std::string sentence)
    : Error(std::move(sentence)), m_case(kind), m_statusWord(statusWord), m_text(std::move(text))
{
}

PACE::Failure PACE::Failure::notAvailable(std::string text)
{
    std::string sentence = text;
    return Failure(Case::notAvailable, 0, std::move(text), std::move(sentence));
}

// Status 63 00 is replaced by advice to check the printed details, while any other status is
// appended to the engine's text: "step 2" with 6A80 becomes "step 2 (the chip answered 0x6A80)".
// The untouched text stays available through text().
PACE::Failure PACE::Failure::refused(std::uint16_t statusWord, std::string text)
{
    std::string sentence;
    if (statusWord == 0x6300) {
        sentence = kWrongKey;
    } else {
        char status[8];
        std::snprintf(status, sizeof status, "0x%04X", statusWord);
        sentence = text + " (the chip answered " + status + ")";
    }
    return Failure(Case::refused, statusWord, std::move(text), std::move(sentence));
}

PACE::Failure PACE::Failure::failed(std::string text)
{
    std::string sentence = text;
    return Failure(Case::failed, 0, std::move(text), std::move(sentence));
}

PACE::Run::Run(const Bytes& cardAccess, const MRZ& mrz)
{
    // Held in a local because begin passes raw pointers into these strings and may run twice.
    const auto pieces = mrz.accessPieces();
    std::vector<char> error(kTextBuffer, 0);
    std::uint32_t length = 0;
    // Captures by reference, so a second call sees the enlarged error buffer and its new size.
    const auto begin = [&] {
        return mrtd_pace_begin(cardAccess.data(), static_cast<std::uint32_t>(cardAccess.size()), pieces[0].c_str(),
                               pieces[1].c_str(), pieces[2].c_str(), error.data(),
                               static_cast<std::uint32_t>(error.size()), &length);
    };
    m_handle = begin();
    // A refusal with many reasons can be longer than the buffer; beginning
    // again with room for it gives the same refusal in full.
    if (m_handle == nullptr && length > error.size()) {
        error.assign(length, 0);
        m_handle = begin();
    }
    // Throwing from the constructor means the destructor does not run; nothing is lost, because
    // the handle is null here.
    if (m_handle == nullptr) {
        std::string text = wellFormedUTF8(std::string_view(error.data(), std::min<std::size_t>(length, error.size())));
        if (text.empty())
            text = "This document does not offer PACE.";
        throw Failure::notAvailable(std::move(text));
    }
}

PACE::Run::~Run() { mrtd_pace_free(m_handle); }

// Must come before the first step. The buffer is offered at full size and then cut to the length
// the engine reports.
Bytes PACE::Run::firstCommand()
{
    Bytes command(kCommandBuffer, 0);
    std::uint32_t length = 0;
    const std::int32_t code = mrtd_pace_first_command(m_handle, command.data(), kCommandBuffer, &length);
    if (code != 0)
        throw failure(code);
    command.resize(length);
    return command;
}

std::optional<Bytes> PACE::Run::step(const Bytes& response)
{
    Bytes command(kCommandBuffer, 0);
    std::uint32_t length = 0;
    const std::int32_t code = mrtd_pace_step(m_handle, response.data(), static_cast<std::uint32_t>(response.size()),
                                             command.data(), kCommandBuffer, &length);
    // Code 1 means the exchange is complete, not that it failed, so it has to be tested before the
    // general non-zero check.
    if (code == 1)
        return std::nullopt;
    if (code != 0)
        throw failure(code);
    command.resize(length);
    return command;
}

PACE::Failure PACE::Run::failure(std::int32_t code) const
{
    std::string text = engineText([this](char* buffer, std::uint32_t capacity, std::uint32_t* length) {
        return mrtd_pace_error(m_handle, buffer, capacity, length);
    });
    // A recorded chip status takes precedence over the text alone, so a refusal keeps its status
    // word and 63 00 can get its own sentence.
    const std::uint16_t status = mrtd_pace_status(m_handle);
    if (status != 0)
        return Failure::refused(status, std::move(text));
    if (!text.empty())
        return Failure::failed(std::move(text));
    return Failure::failed("PACE failed (status " + std::to_string(code) + ")");
}

std::optional<Bytes> PACE::readCardAccess(PassportTransport& transport)
{
    try {
        transport.send(kSelectMasterFile);
    } catch (const std::exception&) {
        // Some chips have no master file to select; EF.CardAccess may still
        // be reachable.
    }
    // This selection decides the result: if the chip does not answer 90 00, the file is treated as
    // absent rather than as an error.
    if (!succeeded(transport.send(kSelectCardAccess)))
        return std::nullopt;
    Bytes contents;
    for (;;) {
        // The bytes collected so far are the next offset, split over P1 and P2: after 256 bytes it
        // is 01 00. The final 00 asks for up to 256 bytes.
        const Bytes answer = transport.send({0x00, 0xB0, static_cast<std::uint8_t>(contents.size() >> 8),
                                             static_cast<std::uint8_t>(contents.size() & 0xFF), 0x00});
        // An answer without data or with another status ends the loop but keeps earlier chunks, so
        // a read past the end of the file does no harm.
        if (answer.size() <= 2 || !succeeded(answer))
            break;
        contents.insert(contents.end(), answer.begin(), answer.end() - 2);
        // A chunk shorter than 256 bytes ends the file.
        if (answer.size() <= 256 || contents.size() >= kCardAccessLimit)
            break;
    }
    if (contents.empty())
        return std::nullopt;
    return contents;
}

std::shared_ptr<PACEChannel> PACE::establish(PassportTransport& transport, const Bytes& cardAccess, const MRZ& mrz)
{
    // The run is a local, so its engine state is freed on each way out, including a transport
    // failure in the middle of the exchange.
    Run run(cardAccess, mrz);
    std::optional<Bytes> command = run.firstCommand();
    while (command)
        command = run.step(transport.send(*command));
    // Valid only after step has returned nothing. The channel has its own handle, which
    // PACEChannel frees, and it outlives the run.
    mrtd_channel* channel = mrtd_pace_finish(run.handle());
    if (channel == nullptr)
        throw Failure::failed("the session ended without producing a channel");
    return std::make_shared<PACEChannel>(channel);
}

std::pair<int, int> PACE::engineVersion() { return {mrtd_abi_version(), 1}; }

PACEChannel::PACEChannel(mrtd_channel* handle) : m_handle(handle) {}

PACEChannel::~PACEChannel() { mrtd_channel_free(m_handle); }

Bytes PACEChannel::protect(std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                           const std::optional<Bytes>& data, std::optional<int> le)
{
    // Absent data and present but empty data reach the engine alike, as a null pointer with count
    // 0. An absent le is passed as -1, which keeps it distinct from an le of 0.
    const std::uint8_t* bytes = data && !data->empty() ? data->data() : nullptr;
    const std::uint32_t count = data ? static_cast<std::uint32_t>(data->size()) : 0;
    Bytes command(kCommandBuffer, 0);
    std::uint32_t length = 0;
    const std::int32_t code = mrtd_sm_protect(m_handle, cla, ins, p1, p2, bytes, count, le.value_or(-1),
                                              command.data(), kCommandBuffer, &length);
    if (code != 0)
        fail(code);
    command.resize(length);
    return command;
}

Bytes PACEChannel::unprotect(const Bytes& response)
{
    Bytes data(kDataBuffer, 0);
    std::uint32_t length = 0;
    const std::int32_t code = mrtd_sm_unprotect(m_handle, response.data(), static_cast<std::uint32_t>(response.size()),
                                                data.data(), kDataBuffer, &length);
    if (code != 0)
        fail(code);
    data.resize(length);
    return data;
}

// The order matters: a chip status wins, then a text mentioning "MAC" or "authentic" is reported
// as a forged answer, and the rest becomes a PACE failure. The middle case depends on the engine's
// wording, so a change of those texts changes the failure type callers see.
std::variant<SecureMessagingSession::Failure, PACE::Failure> PACEChannel::failure(std::int32_t code) const
{
    std::string text = engineText([this](char* buffer, std::uint32_t capacity, std::uint32_t* length) {
        return mrtd_channel_error(m_handle, buffer, capacity, length);
    });
    const std::uint16_t status = mrtd_channel_status(m_handle);
    if (status != 0)
        return SecureMessagingSession::Failure::cardError(status);
    if (text.find("MAC") != std::string::npos || text.find("authentic") != std::string::npos)
        return SecureMessagingSession::Failure::responseNotAuthentic();
    if (text.empty())
        text = "secure messaging failed (" + std::to_string(code) + ")";
    return PACE::Failure::failed(std::move(text));
}

void PACEChannel::fail(std::int32_t code) const
{
    // Visiting throws the concrete failure held in the variant, so callers can catch it by its own
    // type.
    std::visit([](const auto& failure) { throw failure; }, failure(code));
    std::terminate(); // std::visit above always throws
}

} // namespace velmora
