// Both sides of pairing as the person sees them: this process holds a mark
// and shows the add-device sheet; a second Mac, a child process with its own
// home, keys and record, joins through the join sheet shown here over it.

#include "Velmora/Devices/AddDeviceView.h"
#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Devices/DevicesModel.h"
#include "Velmora/Devices/JoinView.h"
#include "Velmora/Devices/ShowWordsView.h"
#include "Velmora/Devices/tests/KitTestSupport.h"
#include "Velmora/Devices/tests/PairingTestSupport.h"
#include "Velmora/Frame/CallWatch.h"
#include "Velmora/Style/Codes.h"
#include "VelmoraVault/Portable/PortableUnavailable.h"
#include "tests/support/portable/JoiningMacProcess.h"
#include "tests/support/portable/MarkWorld.h"
#include "VelmoraVault/Roster/InMemoryRadio.h"
#include "VelmoraVault/Support/TimeText.h"
#include "tests/support/directory/FakeJoinOffers.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <mutex>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::app;
using app::test::FixedHealth;
using app::test::grabTo;
using app::test::click;
using app::test::current;
using app::test::headline;
using app::test::PacedSleeper;
using app::test::sentence;
using app::test::waitUntil;
using nlohmann::json;

namespace {

// Turns the child's time text into a Date, going from milliseconds to seconds, so 1500 ms becomes
// 1.5. Text that does not parse throws instead of giving a made-up date. A value that is not a
// string is handed to the parser as empty text.
Date dateOf(const json& text)
{
    const std::optional<std::int64_t> millis = parseTimeMillis(text.is_string() ? text.get<std::string>() : "");
    if (!millis) throw PortableUnavailable::refused("The other Mac sent an unreadable date.");
    return Date{double(*millis) / 1000.0};
}

// The joining Mac's portable identity as the join sheet reaches it: each
// call that joining uses goes to the child process and its answer comes
// back as the child's identity gave it. What joining does not use is
// refused.
class JoiningMacIdentity final : public PortableIdentity {
public:
    // Keeps only a reference, so the child process object must outlive this identity and any model
    // that holds it.
    explicit JoiningMacIdentity(velmora::test::JoiningMacProcess& mac) : m_mac(mac) {}

    bool hasDeviceList() const override { return false; }
    std::optional<Bytes> rootPublicKey() const override { return std::nullopt; }
    DeviceListing listing() override
    {
        DeviceListing listing;
        // value() returns its own copy of the array, so the loop does not depend on the temporary
        // answer from ask().
        for (const json& id : ask("listing").value("devices", json::array()))
            if (const std::optional<Uuid> parsed = Uuid::parse(id.get<std::string>())) {
                // Only the id crosses over; the other fields keep their defaults, so names or
                // dates from this listing say nothing about the child's devices. An id that does
                // not parse is left out.
                DeviceSummary device;
                device.id = *parsed;
                listing.devices.push_back(device);
            }
        return listing;
    }
    std::optional<PortableAlarm> alarm() const override { return std::nullopt; }
    PairingCode startJoining() override
    {
        const json started = ask("start");
        // The middle field is the key, which the child does not pass on, so the join sheet has a
        // code to show but no drawing or card. The expires key has to be in the answer, because
        // indexing a const json does not supply a missing one.
        return PairingCode{started.value("code", ""), std::nullopt, dateOf(started["expires"])};
    }
    JoinStage joinStatus() override
    {
        // A status question that fails becomes a Failed stage carrying its sentence, so whoever
        // follows the status gets an end to show. The other calls here let the exception through
        // to their caller.
        try {
            return stageOf(ask("status"));
        } catch (const std::exception& error) {
            return JoinStage{JoinStage::Failed{PortableUnavailable::sentence(error)}};
        }
    }
    // Sends the choice as one line of words separated by spaces: no choice gives "finish none",
    // and a row starting oak, tide gives "finish oak tide" and so on. The words must hold no
    // spaces themselves, as nothing is quoted.
    JoinStage finishJoin(const std::optional<std::vector<std::string>>& choosing) override
    {
        std::string command = "finish";
        if (!choosing) command += " none";
        for (const std::string& word : choosing.value_or(std::vector<std::string>{})) command += " " + word;
        return stageOf(ask(command));
    }

    void checkWaitingChange() override { refuse(); }
    void confirmRotation(const RotationRequest&) override { refuse(); }
    void makeMark() override { refuse(); }
    JoinReview review(const std::string&, bool) override { refuse(); }
    void admit(const JoinReview&, bool) override { refuse(); }
    // Answers with a failed stage, where the calls around it throw.
    AdmitStage admitProgress() override { return AdmitStage{AdmitStage::Failed{"Not the admitting side."}}; }
    std::int64_t requestItems() override { refuse(); }
    RemoveOutcome remove(const DeviceSummary&) override { refuse(); }
    RemoveOutcome removeThisDevice() override { refuse(); }
    void endMark() override { refuse(); }
    void cancelWaitingChange() override { refuse(); }
    ReplaceOutcome replaceKey() override { refuse(); }
    void grantItems(const DeviceSummary&) override { refuse(); }
    KitDraft draftKit() override { refuse(); }
    KitDraft addKit(const KitDraft&) override { refuse(); }
    bool checkKit(const std::filesystem::path&, const std::vector<std::string>&) override { refuse(); }
    void forgetLocalState() override { refuse(); }

private:
    // Being noreturn lets the overrides that have a result type consist of this call alone, with
    // no value to return.
    [[noreturn]] static void refuse() { throw PortableUnavailable::refused("Not the joining side's call."); }

    // One question and its answer at a time: the lock is held across the whole exchange, so calls
    // from different threads cannot take each other's answers.
    json ask(const std::string& command)
    {
        std::lock_guard guard(m_lock);
        const json answer = m_mac.ask(command);
        // Null has to be caught first: it contains no error key, so it would pass the next check
        // and then make value() throw a json type error instead of this sentence.
        if (answer.is_null()) throw PortableUnavailable::refused("The other Mac stopped answering.");
        if (answer.contains("error")) throw PortableUnavailable::refused(answer.value("error", ""));
        return answer;
    }

    // Maps the child's stage names to JoinStage. The names are a contract with the child process
    // and are matched exactly.
    static JoinStage stageOf(const json& answer)
    {
        const std::string stage = answer.value("stage", "");
        if (stage == "offering") return {JoinStage::Offering{answer.value("code", ""), dateOf(answer["expires"])}};
        // The two fixed fields in the middle are not taken from the child. The rows are passed on
        // in the order received, which the test relies on to find a row's button by its index.
        if (stage == "claimed")
            return {JoinStage::Claimed{answer.value("locator", ""), "", 0,
                                       answer.value("rows", std::vector<std::vector<std::string>>{})}};
        // items_at must be present but may be null, which means that no time is set for the
        // details.
        if (stage == "admitted")
            return {JoinStage::Admitted{answer["items_at"].is_string() ? std::optional(dateOf(answer["items_at"]))
                                                                       : std::nullopt,
                                        answer.value("typed", false)}};
        if (stage == "failed") return {JoinStage::Failed{answer.value("sentence", "")}};
        if (stage == "declined") return {JoinStage::Declined{}};
        if (stage == "second claim") return {JoinStage::SecondClaim{}};
        // A missing or unknown name ends up here as well. JoinView stops asking once it hears
        // Idle, so a stage added to the child needs its own branch above.
        return {JoinStage::Idle{}};
    }

    velmora::test::JoiningMacProcess& m_mac;
    std::mutex m_lock;
};

} // namespace

// Both sheets live on this thread and meet only through the fake directory, so each step waits for
// its effect to reach the other side. waitUntil delivers events for both sheets while it waits.
// The order is fixed: code, typing, review, words, tapped row, and then both ends.
TEST(PairingEndToEnd, ATypedCodeAddsTheJoiningMacAndBothSheetsSayWhatHappened)
{
    // The Mac that holds the mark, in this process's home.
    velmora::test::MarkWorld w;
    // The record is kept for its locator, which later shows that the joining Mac was claimed by
    // this very mark.
    const IdentityRecord record = w.make();
    // Adds the join offers to the fake directory whose address the child is given below, so both
    // Macs use the same one.
    velmora::testing::FakeJoinOffers::install(w.fake, w.clock);
    SteppedQueue queue;
    InMemoryRadio radio(queue);
    w.identity.useRadio(&radio, &queue);
    DevicesModel holder(
        w.held, [&] { return w.clock.now(); }, QTimeZone(QByteArray("UTC")));
    CallWatch watch;
    FixedHealth health;
    // Each wait of the words' follow moves this Mac's clock on.
    auto holderWaits = std::make_shared<PacedSleeper>(std::function<int()>{}, &w.clock);
    AddDeviceView adding(holder, &watch, &health, holderWaits);
    adding.resize(600, 900);
    adding.show();

    // The joining Mac, in a home of its own.
    velmora::test::JoiningMacProcess joiningMac(JOINING_MAC, w.fake.baseText(), w.clock.now());
    const auto joinerHeld = std::make_shared<JoiningMacIdentity>(joiningMac);
    // Starts at the moment the child is given but runs separately: it serves only the model and
    // sheet in this process, and moves with the waits of joinerWaits.
    FixedClock joinerClock(w.clock.now());
    DevicesModel joinerModel(
        joinerHeld, [&] { return joinerClock.now(); }, QTimeZone(QByteArray("UTC")));
    auto joinerWaits = std::make_shared<PacedSleeper>(std::function<int()>{}, &joinerClock);
    JoinView joining(joinerModel, std::nullopt, &health, joinerWaits);
    joining.resize(600, 900);
    joining.show();

    // The joining Mac shows a code.
    click(&joining, "joinButton");
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<JoinStage::Offering>(joining.stage().value); }));
    const QString code = current<LocatorText>(&joining, "pairingCode")->code();
    ASSERT_EQ(code.size(), 16);
    EXPECT_TRUE(grabTo(&joining, QStringLiteral("pairing-join-1-code")));

    // The admitting Mac types it, as shown, in capitals.
    click(&adding, "typeChoice");
    current<QLineEdit>(&adding, "codeField")->setText(groupedInFours(code).toUpper());
    EXPECT_TRUE(grabTo(&adding, QStringLiteral("pairing-add-1-typed")));
    click(&adding, "lookForItButton");
    // The step alone is not enough: the model must be idle too, or the add button could still be
    // off when it is clicked.
    ASSERT_TRUE(waitUntil([&] { return adding.step() == AddDeviceView::Step::review && !holder.busy(); }));
    EXPECT_EQ(headline(&adding, "lede"), QStringLiteral("A device that says it is a Mac wants to join your mark."));
    EXPECT_EQ(sentence(&adding, "lede"), QStringLiteral("It can only answer for you, and not until tomorrow."));
    EXPECT_TRUE(grabTo(&adding, QStringLiteral("pairing-add-2-review")));
    // Whose device it is must be answered first, since the add button depends on that answer.
    click(&adding, "mineChoice");
    click(&adding, "addButton");
    ASSERT_TRUE(waitUntil([&] { return adding.step() == AddDeviceView::Step::words; }));

    // The claim reaches the joining Mac, whose rows hold the admitting Mac's
    // words; the person taps the matching row.
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<JoinStage::Claimed>(joining.stage().value); }, 30000));
    // A copy, because the waits below deliver events that can move the view on to another stage
    // while the rows are still needed.
    const auto claimed = std::get<JoinStage::Claimed>(joining.stage().value);
    EXPECT_EQ(claimed.locator, record.locator);
    // Only the last four characters are named, so a locator 9aec2ec9588bbb27 would read bb27.
    EXPECT_EQ(headline(&joining, "lede"),
              QStringLiteral("Joining the mark ending ") + QString::fromStdString(record.locator).right(4));
    ASSERT_TRUE(waitUntil([&] { return current<KitText>(&adding, "joinWords") != nullptr; }, 30000));
    const QString shown = current<KitText>(&adding, "joinWords")->text();
    EXPECT_EQ(headline(&adding, "lede"), QStringLiteral("Tap these words on the Mac."));
    EXPECT_TRUE(grabTo(&adding, QStringLiteral("pairing-add-3-words")));
    EXPECT_TRUE(grabTo(&joining, QStringLiteral("pairing-join-2-rows")));
    std::optional<std::size_t> matching;
    for (std::size_t i = 0; i < claimed.rows.size(); ++i) {
        QStringList row;
        for (const std::string& word : claimed.rows[i]) row << QString::fromStdString(word);
        // The sheet shows the words with two spaces between them, so the row is joined the same
        // way before comparing. Should two rows be equal the later one wins, which is harmless as
        // both carry the same words.
        if (row.join(QStringLiteral("  ")) == shown) matching = i;
    }
    ASSERT_TRUE(matching.has_value()) << shown.toStdString();
    // The temporary byte array lives until the call returns, so the pointer from constData() is
    // valid throughout click.
    click(&joining, QStringLiteral("wordRow%1").arg(*matching).toLatin1().constData());

    // Both end where the person expects.
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<JoinStage::Admitted>(joining.stage().value); }, 60000));
    // The admitting side reaches its end separately, after asking again. The view is looked up on
    // each turn, and a null one just means waiting longer.
    ASSERT_TRUE(waitUntil(
        [&] {
            auto* words = current<ShowWordsView>(&adding, "showWordsView");
            return words && std::holds_alternative<AdmitStage::Added>(words->stage().value);
        },
        30000));
    EXPECT_EQ(headline(&adding, "lede"), QStringLiteral("Mac is in."));
    EXPECT_EQ(headline(&joining, "welcome"), QStringLiteral("You're in. This is your mark."));
    EXPECT_EQ(
        sentence(&joining, "welcome"),
        QStringLiteral("It can answer for you from tomorrow. Your details come when you say so on another device."));
    // After a typed code the joining Mac cannot fetch the details itself, so there is no button
    // for it.
    EXPECT_EQ(current(&joining, "bringButton"), nullptr);
    EXPECT_TRUE(grabTo(&adding, QStringLiteral("pairing-add-4-added")));
    EXPECT_TRUE(grabTo(&joining, QStringLiteral("pairing-join-3-welcome")));

    // Both Macs now read the same list of two.
    ASSERT_TRUE(waitUntil([&] { return !holder.busy() && !joinerModel.busy(); }));
    std::vector<std::string> here;
    for (const DeviceSummary& device : w.identity.listing().devices) here.push_back(device.id.lowerText());
    // These questions go straight to the child, past the lock in JoiningMacIdentity, which is why
    // both models are idle first. The ids are compared as sent, so the child has to write them in
    // lower case too.
    std::vector<std::string> there = joiningMac.ask("listing").value("devices", std::vector<std::string>{});
    // Sorted, because the two sides may list the devices in different orders.
    std::sort(here.begin(), here.end());
    std::sort(there.begin(), there.end());
    // The count is checked on its own, as two empty lists would also be equal.
    EXPECT_EQ(here.size(), 2u);
    EXPECT_EQ(here, there);
    // Read from the child's own record, which shows that the way the code was entered here reached
    // the other side.
    EXPECT_EQ(joiningMac.ask("record").value("joined_via", ""), "typed");

    click(&adding, "doneButton");
    click(&joining, "doneButton");
}

} } // namespace
