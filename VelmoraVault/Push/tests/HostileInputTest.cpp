/*
 * Feeds damaged input to the push readers and checks that they return a value or none without an
 * unexpected exception. The first test starts from one sample text per reader, alters each anew in
 * every round and passes on what still parses as JSON, or the raw text where the reader takes text
 * or bytes. The second gives one reader a very deeply nested record.
 */
#include "VelmoraVault/Push/NoticePayload.h"
#include "VelmoraVault/Push/NoticeRead.h"
#include "VelmoraVault/Push/NoticeVerifier.h"
#include "VelmoraVault/Push/PushClient.h"
#include "VelmoraVault/Push/PushTypes.h"
#include "VelmoraVault/Push/WatchLink.h"

#include "VelmoraVault/Forms/MarkLocator.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Support/Base64.h"
#include "tests/support/chain/TestKey.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using json = nlohmann::json;

namespace {

// Seeded, so a failure repeats.
std::string mutated(std::string text, std::mt19937& random)
{
    // One to four edits, each made on the result of the one before. The loop stops once the text
    // is empty, since a remainder by zero would be undefined.
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < edits && !text.empty(); ++i) {
        const std::size_t at = random() % text.size();
        switch (random() % 5) {
        case 0: text[at] = static_cast<char>(random() % 256); break;
        // The literal holds exactly 16 characters, the backslash and the n after it being two of
        // them. Changing the set means changing the divisor too.
        case 1: text.insert(at, 1, "{}[]\",:0-e.\\ntfu"[random() % 16]); break;
        case 2: text.erase(at, 1 + random() % 4); break;
        // Repeats up to 15 bytes in place, which can double a key, a bracket or a digit.
        case 3: text.insert(at, text.substr(at, random() % 16)); break;
        // Cuts the text off at the chosen place; at position 0 nothing is left.
        default: text.resize(at); break;
        }
    }
    return text;
}

// The last argument turns parse exceptions off, so bad JSON comes back as a discarded value that
// callers test for.
json parsed(const std::string& text) { return json::parse(text, nullptr, false); }

} // namespace

TEST(HostileInput, ReadersGiveNoneOrAValueForMangledInput)
{
    // One generator serves all the samples, so adding or removing a mutated() call shifts every
    // later input. Plain remainders are used because the standard distributions may differ between
    // libraries.
    std::mt19937 random(20261212);
    const test::TestKey signer = test::TestKey::generate();
    const std::string asker = MarkLocator::of(signer.publicKeyDER());
    const AskNoticeFields notice{"ask", asker, "0123456789abcdef", "aGFzaA", "2026-12-12T05:00:00Z",
                                 "2026-12-12T06:00:00Z"};
    const std::string read = json{{"kind", "ask"},
                                  {"state", "needs_you"},
                                  {"asker_locator", asker},
                                  {"notice", notice.toJSON()},
                                  {"notice_signature", base64URLString(signer.signDER(Canonical::askNoticeBytes(notice)))},
                                  {"signer_key", base64URLString(signer.publicKeyDER())},
                                  {"asker_chain", {{"chain", json::array({json::object()})}}}}
                                 .dump();
    const std::string payload =
        json{{"vm", {{"v", 1}, {"ev", "ev_" + std::string(32, 'a')}, {"k", "ask"}, {"code", "x"}}}}.dump();
    const std::string message =
        WatchLink::Message::offer("o-1", "offer", "fedcba9876543210", signer.publicKeyDER()).dictionary().dump();
    const std::string opened = json{{"event_id", "e"}, {"kind", "k"}, {"state", "s"}}.dump();
    const std::string settings = json{{"kinds", {"ask"}}, {"detail", "none"}, {"liveActivity", true}}.dump();
    // Two bytes that are not XML stand before the markup, so the property list does not begin at
    // the first byte.
    const std::string profile = "\x30\x82<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Entitlements</key>"
                                "<dict><key>aps-environment</key><string>development</string></dict></dict></plist>";
    const Date now{1'797'051'600};

    for (int round = 0; round < 3000; ++round) {
        if (const json j = parsed(mutated(read, random)); !j.is_discarded()) {
            if (const auto r = NoticeRead::fromJSON(j)) {
                // The verdict is ignored, since an edit may or may not touch what is verified; the
                // call only has to return.
                NoticeVerifier::verify(*r, "0123456789abcdef", now, &MarkLocator::of);
            }
        }
        if (const json j = parsed(mutated(payload, random)); !j.is_discarded()) {
            if (const auto p = NoticePayload::parse(j)) {
                EXPECT_TRUE(NoticePayload::isEventID(p->eventID));
            }
        }
        if (const json j = parsed(mutated(message, random)); !j.is_discarded()) {
            // Whatever reads also survives its own round trip.
            if (const auto m = WatchLink::Message::fromDictionary(j)) {
                // Holds because dictionary() writes back each field that was read, even one the
                // operation does not use.
                EXPECT_EQ(WatchLink::Message::fromDictionary(m->dictionary()), m);
            }
        }
        if (const json j = parsed(mutated(opened, random)); !j.is_discarded()) PushClient::Opened::fromJSON(j);
        if (const json j = parsed(mutated(settings, random)); !j.is_discarded()) {
            try {
                PushSettings::fromJSON(j);
            } catch (const Canonical::DecodingError&) {
            }
        }
        APNs::fromProfile(bytesOf(mutated(profile, random)));
        NoticeVerifier::parseStamp(mutated("2026-12-12T05:00:00.000Z", random));
        // The unaltered path is well formed and covers a minus and a plus sign, so small edits
        // land close to the rules for signs and letters.
        WatchLink::isTracePath(mutated("M0 0 L10 -10 L+3 4", random));
    }
}

TEST(HostileInput, DeeplyNestedAnswersAreRefusedNotFollowed)
{
    std::string deep = R"({"kind":"ask","state":"needs_you","asker_chain":)";
    // Opening and closing brackets must match in number, or the text would not parse. A reader
    // that recursed into the value would need a stack frame for each of the 100000 levels.
    for (int i = 0; i < 100000; ++i) deep += '[';
    for (int i = 0; i < 100000; ++i) deep += ']';
    deep += '}';
    const json j = json::parse(deep, nullptr, false);
    // Shows that the parser accepted the text, so the none expected next comes from the reader
    // itself.
    ASSERT_FALSE(j.is_discarded());
    EXPECT_FALSE(NoticeRead::fromJSON(j).has_value());
}

} } // namespace
