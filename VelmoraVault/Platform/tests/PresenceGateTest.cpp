#include "VelmoraVault/Platform/PresenceGate.h"

#include <gtest/gtest.h>

#include <thread>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

namespace {
constexpr std::uint32_t kPasscode = AccessFlag::privateKeyUsage | AccessFlag::devicePasscode;
constexpr std::uint32_t kBiometry = AccessFlag::privateKeyUsage | AccessFlag::biometryCurrentSet;
constexpr std::uint32_t kPresence = AccessFlag::privateKeyUsage | AccessFlag::userPresence;
constexpr std::uint32_t kUsageOnly = AccessFlag::privateKeyUsage;
} // namespace

TEST(PresenceGateTest, WhatEachProtectionAsksAndWhatEachAnswerGives)
{
    struct Case {
        const char* name;
        std::uint32_t flags;
        bool biometry;
        std::vector<PresenceAnswer> script;
        std::optional<std::int64_t> status; // none: go ahead
        std::size_t asked;
    };
    const Case cases[] = {
        {"usage only asks nobody", kUsageOnly, false, {}, std::nullopt, 0},
        {"passcode allowed", kPasscode, false, {PresenceAnswer::allow}, std::nullopt, 1},
        {"presence allowed", kPresence, false, {PresenceAnswer::allow}, std::nullopt, 1},
        {"cancelled", kPasscode, false, {PresenceAnswer::cancel}, Keychain::userCanceled, 1},
        {"nobody to ask", kPasscode, false, {}, Keychain::interactionNotAllowed, 1},
        {"biometry without a sensor", kBiometry, false, {PresenceAnswer::allow}, Keychain::authFailed, 0},
        {"biometry with a sensor", kBiometry, true, {PresenceAnswer::allow}, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixedClock clock(Date{1000});
        ScriptedPresenceGate gate(clock);
        gate.setBiometryAvailable(c.biometry);
        gate.script(c.script);

        auto refused = gate.confirm(c.flags, "Sign the answer", nullptr);

        if (c.status) {
            ASSERT_TRUE(refused.has_value());
            EXPECT_EQ(refused->domain, Keychain::statusDomain);
            EXPECT_EQ(refused->code, *c.status);
        } else {
            EXPECT_FALSE(refused.has_value());
        }
        ASSERT_EQ(gate.requests().size(), c.asked);
        if (c.asked == 1) {
            EXPECT_EQ(gate.requests()[0].prompt, "Sign the answer");
            EXPECT_EQ(gate.requests()[0].biometryRequired, c.flags == kBiometry);
        }
    }
    EXPECT_FALSE(ScriptedPresenceGate().biometryAvailable());
}

TEST(PresenceGateTest, AContextSparesQuestionsOnlyWithinItsReuseWindow)
{
    FixedClock clock(Date{5000});
    ScriptedPresenceGate gate(clock);
    gate.script({PresenceAnswer::allow, PresenceAnswer::allow, PresenceAnswer::cancel});
    auto context = std::make_shared<AuthContext>("Sign three answers", 30);

    // The context's own reason stands in for a missing prompt.
    EXPECT_FALSE(gate.confirm(kPasscode, "", context.get()).has_value());
    EXPECT_EQ(context->lastAuthenticated(), Date{5000});
    clock.advance(30);
    EXPECT_FALSE(gate.confirm(kPasscode, "Sign", context.get()).has_value());
    ASSERT_EQ(gate.requests().size(), 1u);
    EXPECT_EQ(gate.requests()[0].prompt, "Sign three answers");

    clock.advance(0.001);
    EXPECT_FALSE(gate.confirm(kPasscode, "Sign", context.get()).has_value());
    EXPECT_EQ(gate.requests().size(), 2u);

    // A clock that went back does not make an old confirmation fresh.
    clock.advance(-10);
    auto refused = gate.confirm(kPasscode, "Sign", context.get());
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->code, Keychain::userCanceled);
    EXPECT_EQ(gate.requests().size(), 3u);

    AuthContext noReuse("Sign", 0);
    noReuse.noteAuthenticated(clock.now());
    EXPECT_FALSE(noReuse.covers(clock.now()));
}

// A gate whose person answers only after the context has been ended, as when
// a signing session ends while its confirmation is still on screen.
class LateAnswerGate final : public PresenceGate {
public:
    explicit LateAnswerGate(AuthContext& context) : m_context(context) {}
    PresenceAnswer ask(const PresenceRequest&) override
    {
        ++asked;
        m_context.invalidate();
        return PresenceAnswer::allow;
    }
    int asked = 0;

private:
    AuthContext& m_context;
};

// An ended context is not the person's no: what it fails with names the
// ended context, never a cancellation.
TEST(PresenceGateTest, AnEndedContextAsksNobodyAndEndsAQuestionStillOpenWithoutCallingItDeclined)
{
    const PlatformError ended{AuthenticationError::domain, AuthenticationError::invalidContext,
                              "The confirmation had already ended."};
    AuthContext open("Sign the device list.", 10);
    LateAnswerGate gate(open);
    const auto late = gate.confirm(kPasscode, "", &open);
    ASSERT_TRUE(late.has_value());
    EXPECT_EQ(*late, ended);
    EXPECT_EQ(gate.asked, 1);
    EXPECT_FALSE(open.lastAuthenticated().has_value());

    // Once ended, the context covers nothing and no one is asked again.
    const auto again = gate.confirm(kPasscode, "", &open);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, ended);
    EXPECT_EQ(gate.asked, 1);
    EXPECT_FALSE(gate.covered(kPasscode, &open));
    EXPECT_TRUE(gate.covered(0, &open)) << "a key that asks for no presence needs no context";
}

// The application's gate cannot show a question on the thread that would
// have to draw it; the scripted one can be told to refuse the same way.
TEST(PresenceGateTest, AScriptedGateRefusesTheThreadItIsToldToWithoutUsingItsScript)
{
    ScriptedPresenceGate gate;
    gate.script({PresenceAnswer::allow});
    gate.refuseOnThread(std::this_thread::get_id());
    AuthContext context("Keep the record", 60);
    const auto refused = gate.confirm(kPasscode, "", &context);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->code, Keychain::interactionNotAllowed);
    EXPECT_TRUE(gate.requests().empty());
    std::optional<PlatformError> elsewhere = PlatformError{};
    std::thread([&] { elsewhere = gate.confirm(kPasscode, "", &context); }).join();
    EXPECT_EQ(elsewhere, std::nullopt);
    EXPECT_EQ(gate.requests().size(), 1u);
    EXPECT_TRUE(gate.covered(kPasscode, &context));
}

} } // namespace
