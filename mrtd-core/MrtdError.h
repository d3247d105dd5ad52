#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace mrtd {

// The one failure value of the chip-protocol engine. Nothing a chip or a
// caller sends makes the engine abort: every check ends in one of these.
//
// `detail` always points at a string literal: the fixed phrase of the kinds
// that carry one. Nothing is formatted into it where the failure happens, so
// an error can be copied and kept without owning memory.
struct MrtdError {
    enum class Kind {
        MalformedTlv,
        MissingDataObject,
        CardStatus,
        TokenMismatch,
        EchoedPublicKey,
        BadPublicKey,
        UnsupportedParameters,
        UnrecognisedProtocol,
        UnsupportedMapping,
        BadLength,
        BadMac,
        MalformedResponse,
        OutOfOrder,
    };

    Kind kind = Kind::MalformedResponse;
    std::string_view detail;  // MalformedTlv, BadPublicKey, UnsupportedMapping, BadLength, OutOfOrder
    std::uint16_t number = 0; // MissingDataObject tag, CardStatus status word, UnsupportedParameters id

    static MrtdError malformed_tlv(std::string_view what) { return {Kind::MalformedTlv, what, 0}; }
    static MrtdError missing_data_object(std::uint16_t tag) { return {Kind::MissingDataObject, {}, tag}; }
    static MrtdError card_status(std::uint16_t sw) { return {Kind::CardStatus, {}, sw}; }
    static MrtdError token_mismatch() { return {Kind::TokenMismatch, {}, 0}; }
    static MrtdError echoed_public_key() { return {Kind::EchoedPublicKey, {}, 0}; }
    static MrtdError bad_public_key(std::string_view what) { return {Kind::BadPublicKey, what, 0}; }
    static MrtdError unsupported_parameters(std::uint8_t id) { return {Kind::UnsupportedParameters, {}, id}; }
    static MrtdError unrecognised_protocol() { return {Kind::UnrecognisedProtocol, {}, 0}; }
    static MrtdError unsupported_mapping(std::string_view name) { return {Kind::UnsupportedMapping, name, 0}; }
    static MrtdError bad_length(std::string_view what) { return {Kind::BadLength, what, 0}; }
    static MrtdError bad_mac() { return {Kind::BadMac, {}, 0}; }
    static MrtdError malformed_response() { return {Kind::MalformedResponse, {}, 0}; }
    static MrtdError out_of_order(std::string_view what) { return {Kind::OutOfOrder, what, 0}; }

    // The only human-readable form of the error, UTF-8.
    std::string text() const;

    // The chip's refusing status word for CardStatus, 0 for every other kind.
    std::uint16_t status_word() const { return kind == Kind::CardStatus ? number : 0; }

    friend bool operator==(const MrtdError&, const MrtdError&) = default;
};

// A value, or the engine failure that prevented it.
template <typename T>
class [[nodiscard]] MrtdResult {
public:
    MrtdResult(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    MrtdResult(MrtdError error) : m_state(std::in_place_index<1>, error) {}
    // The value built in place from `args`.
    template <typename... Args>
    explicit MrtdResult(std::in_place_t, Args&&... args) : m_state(std::in_place_index<0>, std::forward<Args>(args)...)
    {
    }

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return std::get<0>(m_state); }
    T& value() & { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const MrtdError& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, MrtdError> m_state;
};

// A check that passes or names the failure.
template <>
class [[nodiscard]] MrtdResult<void> {
public:
    MrtdResult() = default;
    MrtdResult(MrtdError error) : m_error(error) {}

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const MrtdError& error() const { return *m_error; }

private:
    std::optional<MrtdError> m_error;
};

} // namespace mrtd
