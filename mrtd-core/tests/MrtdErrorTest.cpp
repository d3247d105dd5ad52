/*
 * Pins the message and the status word of the engine's errors. An MrtdError is made by a named
 * factory function, some of which take a number or a detail string, and text() builds the message
 * from them. status_word() gives a caller the card's own status, with 0 meaning that the error did
 * not come from one. The exact wording matters because other tests compare these texts.
 */
#include "mrtd-core/MrtdError.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using mrtd::MrtdError;

TEST(MrtdError, TextsOfEveryKind)
{
    struct Case {
        MrtdError error;
        const char* text;
    };
    // Numbers are printed to a minimum width: a data object tag has at least two hex digits, so 5
    // becomes 0x05, while a status word has four, so 0x12 becomes 0x0012. Parameter set ids are
    // printed in decimal.
    const Case cases[] = {
        {MrtdError::malformed_tlv("empty"), "malformed TLV: empty"},
        {MrtdError::missing_data_object(0x7C), "response is missing data object 0x7C"},
        {MrtdError::missing_data_object(0x8E), "response is missing data object 0x8E"},
        {MrtdError::missing_data_object(0x7F49), "response is missing data object 0x7F49"},
        {MrtdError::missing_data_object(0x05), "response is missing data object 0x05"},
        {MrtdError::card_status(0x6300), "card returned status 0x6300"},
        {MrtdError::card_status(0x9000), "card returned status 0x9000"},
        {MrtdError::card_status(0x0012), "card returned status 0x0012"},
        {MrtdError::token_mismatch(),
         "the chip's authentication token did not verify: the password is probably wrong"},
        {MrtdError::echoed_public_key(), "the chip returned our own ephemeral public key"},
        {MrtdError::bad_public_key("public value is 1"), "bad public key: public value is 1"},
        {MrtdError::unsupported_parameters(3), "domain parameter set 3 is not implemented"},
        {MrtdError::unsupported_parameters(255), "domain parameter set 255 is not implemented"},
        {MrtdError::unrecognised_protocol(), "unrecognised PACE protocol OID"},
        {MrtdError::unsupported_mapping("integrated"), "integrated mapping is not implemented"},
        {MrtdError::bad_length("cipher key"), "bad length: cipher key"},
        {MrtdError::bad_mac(), "the response MAC did not verify"},
        {MrtdError::malformed_response(), "malformed secure-messaging response"},
        {MrtdError::out_of_order("begin called twice"), "protocol driven out of order: begin called twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.error.text(), c.text);
    }
}

TEST(MrtdError, OnlyACardStatusCarriesAStatusWord)
{
    // A caller can branch on this number, so a tag or a parameter id leaking into it would be
    // taken for a card's answer.
    EXPECT_EQ(MrtdError::card_status(0x6A80).status_word(), 0x6A80);
    // Kinds with a number that is not a status word report 0 all the same.
    EXPECT_EQ(MrtdError::missing_data_object(0x7F49).status_word(), 0);
    EXPECT_EQ(MrtdError::unsupported_parameters(14).status_word(), 0);
    EXPECT_EQ(MrtdError::bad_mac().status_word(), 0);
    EXPECT_EQ(MrtdError::token_mismatch().status_word(), 0);
    EXPECT_EQ(MrtdError::malformed_tlv("empty").status_word(), 0);
}

} } // namespace
