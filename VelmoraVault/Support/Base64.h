#pragma once

#include "VelmoraVault/Support/Bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Unpadded base64url (URL alphabet "-" and "_", no "="): the one text form of
// byte strings inside signed statements.
std::string base64URLString(const Bytes& bytes);

// Strict base64url: URL alphabet only, no padding, no white space, a length
// that does not leave one character over, and zero bits left over at the end.
// Every byte string therefore has exactly one accepted text. No value on any
// other text.
std::optional<Bytes> base64URLDecodeStrict(std::string_view text);

// Lenient base64url for texts from outside: white space (tab, LF, CR, space)
// and "=" are skipped, "+" and "/" are read as "-" and "_", and bits left
// over at the end are ignored. No value when a character is outside both
// alphabets or the remaining count leaves one character over.
std::optional<Bytes> base64URLDecodeLenient(std::string_view text);

// Padded standard base64 ("+", "/", "="), the form the program's stored records
// use for bytes.
std::string base64String(const Bytes& bytes);

// Padded standard base64: length a multiple of four, standard alphabet, at most
// two "=" and only at the end. No value otherwise.
std::optional<Bytes> base64Decode(std::string_view text);

// Base64 as a directory may write it: either alphabet, padding optional. The
// URL characters are read as their standard ones and the padding completed,
// then the text must read as padded standard base64.
std::optional<Bytes> base64DecodeEitherAlphabet(std::string_view text);

} // namespace velmora
