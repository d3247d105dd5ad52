// A second Mac for the joining tests: its own home, key store, record and
// clock, driven one command per line on standard input, each answered with
// one JSON line on standard output.
//
//   start                      begins joining; {"code", "expires"}
//   status                     the join's stage
//   finish none | w1 ... w6    answers the words; the stage
//   advertising <uuid>         {"advertising": bool}
//   record                     the stored identity record's facts, or null
//   key                        {"exists": bool}
//   listing                    {"devices": [entry ids]}
//   advance <seconds>          moves the clock on
//   exit <status> | abort      ends the process badly, for the tests that
//                              check that such an end fails its test
//
// A failure is answered {"error": sentence}.
#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Directory/Sleeper.h"
#include "VelmoraVault/Forms/MarkLocator.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Identity/IdentityRecord.h"
#include "VelmoraVault/Portable/LivePortableIdentity.h"
#include "VelmoraVault/Roster/InMemoryRadio.h"
#include "VelmoraVault/Support/TimeText.h"
#include "tests/support/identity/IdentityWorld.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>

#include <sys/resource.h>

using namespace velmora;
using nlohmann::json;

namespace {

// Each wait moves this Mac's clock on by its length after a short real
// pause, so that the other Mac gets to act while this one polls.
class ClockSleeper final : public Sleeper {
public:
    explicit ClockSleeper(FixedClock& clock) : m_clock(clock) {}
    bool sleep(double seconds, std::stop_token stop) override
    {
        if (stop.stop_requested()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (seconds > 0) m_clock.advance(seconds);
        return !stop.stop_requested();
    }

private:
    FixedClock& m_clock;
};

json stageJSON(const JoinStage& stage)
{
    return std::visit(
        [](const auto& value) -> json {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, JoinStage::Offering>)
                return {{"stage", "offering"}, {"code", value.code}, {"expires", timeString(value.expiresAt)}};
            else if constexpr (std::is_same_v<T, JoinStage::Claimed>)
                return {{"stage", "claimed"}, {"locator", value.locator}, {"rows", value.rows}};
            else if constexpr (std::is_same_v<T, JoinStage::Admitted>)
                return {{"stage", "admitted"},
                        {"items_at", value.itemsAt ? json(timeString(*value.itemsAt)) : json()},
                        {"typed", value.typed}};
            else if constexpr (std::is_same_v<T, JoinStage::Failed>)
                return {{"stage", "failed"}, {"sentence", value.sentence}};
            else if constexpr (std::is_same_v<T, JoinStage::Idle>)
                return {{"stage", "idle"}};
            else if constexpr (std::is_same_v<T, JoinStage::Declined>)
                return {{"stage", "declined"}};
            else
                return {{"stage", "second claim"}};
        },
        stage.value);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: JoiningMac <directory base> <start seconds since 1970>\n";
        return 2;
    }
    const std::optional<Url> base = Url::parse(argv[1]);
    if (!base) return 2;
    test::IdentityWorld world;
    world.gate->script(std::vector<PresenceAnswer>(200, PresenceAnswer::allow));
    FixedClock clock(Date{std::stod(argv[2])});
    ClockSleeper sleeper(clock);
    DirectoryClient client(*base, VelmoraHTTP::session(), std::make_shared<DirectoryClient::Pacer>(1.0, 5, clock),
                           clock, sleeper);
    SteppedQueue queue;
    InMemoryRadio radio(queue);
    LivePortableIdentity identity(client, clock, "UTC");
    identity.useRadio(&radio, &queue);
    identity.useMarkDrawer([](const Bytes& root) {
        // The drawing itself belongs to the engine; the locator is what the
        // tests compare.
        return LivePortableIdentity::DrawnMark{MarkLocator::of(root), "", 0};
    });

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "exit") {
            int status = 1;
            words >> status;
            std::exit(status);
        }
        if (command == "abort") {
            // Ended by the signal, with no core file left behind.
            const rlimit none{0, 0};
            ::setrlimit(RLIMIT_CORE, &none);
            std::abort();
        }
        json answer;
        try {
            if (command == "start") {
                const PairingCode code = identity.startJoining();
                answer = {{"code", code.code}, {"expires", timeString(code.expiresAt)}};
            } else if (command == "status") {
                answer = stageJSON(identity.joinStatus());
            } else if (command == "finish") {
                std::vector<std::string> row;
                for (std::string word; words >> word;) row.push_back(word);
                const bool none = row.size() == 1 && row.front() == "none";
                answer = stageJSON(identity.finishJoin(none ? std::nullopt : std::optional(row)));
            } else if (command == "advertising") {
                std::string text;
                words >> text;
                queue.runPending();
                const std::optional<Uuid> service = Uuid::parse(text);
                answer = {{"advertising", service && radio.isAdvertising(*service)}};
            } else if (command == "record") {
                const std::optional<IdentityRecord> record = IdentityRecord::load();
                if (record)
                    answer = {{"locator", record->locator},
                              {"entry_id", record->entryID.lowerText()},
                              {"kind", std::string(rawValue(record->kind))},
                              {"joined_via", std::string(rawValue(record->joinedVia))},
                              {"pin_version", record->pin.version}};
            } else if (command == "key") {
                answer = {{"exists", IdentityKey::exists()}};
            } else if (command == "listing") {
                json ids = json::array();
                for (const DeviceSummary& device : identity.listing().devices) ids.push_back(device.id.lowerText());
                answer = {{"devices", ids}};
            } else if (command == "advance") {
                double seconds = 0;
                words >> seconds;
                clock.advance(seconds);
                answer = {{"now", timeString(clock.now())}};
            } else {
                answer = {{"error", "unknown command"}};
            }
        } catch (const std::exception& error) {
            answer = {{"error", PortableUnavailable::sentence(error)}};
        }
        queue.runPending();
        std::cout << answer.dump() << std::endl;
    }
    return 0;
}
