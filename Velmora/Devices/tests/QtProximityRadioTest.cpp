#include "Velmora/Devices/QtProximityQueue.h"
#include "Velmora/Devices/QtProximityRadio.h"
#include "Velmora/Devices/RadioReadings.h"
#include "Velmora/Devices/tests/HangGuard.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QLowEnergyAdvertisingData>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <vector>

// Waits turn the event loop through QTest::qWaitFor: QTRY_* report through
// QTest's logger, which stays silent under GoogleTest.
namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

using RadioReadings::bluetoothUuid;

constexpr int waitMs = 5000;

struct RecordingListener final : RadioListener {
    std::vector<RadioState> states;
    std::vector<std::pair<Uuid, int>> sightings;
    void radioState(RadioState state) override { states.push_back(state); }
    void discovered(const Uuid& service, int rssi) override { sightings.emplace_back(service, rssi); }
};

// A handle on a listener that outlives it: once the handle is dropped the
// radio's weak pointer has expired, yet a call that slipped through would
// still land here and show, instead of touching freed memory.
std::shared_ptr<RadioListener> borrowed(RecordingListener& listener)
{
    return std::shared_ptr<RadioListener>(&listener, [](RadioListener*) {});
}

void letTimePass(int ms)
{
    bool passed = false;
    QTimer::singleShot(ms, [&passed] { passed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return passed; }, waitMs));
}

// These tests expect the machine they run on to have no usable Bluetooth
// adapter, as the build machines have none.
bool adapterPresent()
{
    return !QBluetoothLocalDevice::allDevices().isEmpty();
}

class QtProximityRadioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (adapterPresent()) GTEST_SKIP() << "a Bluetooth adapter is present; these tests expect none";
    }
    test::HangGuard guard{::testing::UnitTest::GetInstance()->current_test_info()->name()};
    QtProximityRadio radio;
};

TEST_F(QtProximityRadioTest, aManagerReportsNoUsableRadioAfterItIsMadeNotWhile)
{
    RecordingListener centralHears;
    RecordingListener peripheralHears;
    const auto centralHandle = borrowed(centralHears);
    const auto peripheralHandle = borrowed(peripheralHears);
    const auto central = radio.central(centralHandle);
    const auto peripheral = radio.peripheral(peripheralHandle);
    // The scanner stores the manager it is given before it can act on a
    // report, so nothing may arrive inside the call.
    EXPECT_TRUE(centralHears.states.empty());
    EXPECT_TRUE(peripheralHears.states.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !centralHears.states.empty() && !peripheralHears.states.empty(); }, waitMs));
    EXPECT_EQ(centralHears.states, std::vector<RadioState>{RadioState::unsupported});
    EXPECT_EQ(peripheralHears.states, std::vector<RadioState>{RadioState::unsupported});
}

TEST_F(QtProximityRadioTest, aScanOrAdvertisementThatFailsAtOnceIsReportedLater)
{
    // Qt signals these failures inside the call that starts the work; the
    // listener must hear of them only once that call has returned.
    const Uuid service = Proximity::serviceUUID("offer", "commit");
    RecordingListener centralHears;
    RecordingListener peripheralHears;
    const auto centralHandle = borrowed(centralHears);
    const auto peripheralHandle = borrowed(peripheralHears);
    const auto central = radio.central(centralHandle);
    const auto peripheral = radio.peripheral(peripheralHandle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !centralHears.states.empty() && !peripheralHears.states.empty(); }, waitMs));

    central->scan(service);
    peripheral->startAdvertising(service);
    EXPECT_EQ(centralHears.states.size(), 1u);
    EXPECT_EQ(peripheralHears.states.size(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return centralHears.states.size() == 2 && peripheralHears.states.size() == 2; }, waitMs));
    EXPECT_EQ(centralHears.states.back(), RadioState::unsupported);
    EXPECT_EQ(peripheralHears.states.back(), RadioState::unsupported);
    EXPECT_TRUE(centralHears.sightings.empty());

    // Stopping what never started, twice, and starting again are all harmless.
    central->stopScan();
    central->stopScan();
    peripheral->stopAdvertising();
    peripheral->stopAdvertising();
    central->scan(service);
    peripheral->startAdvertising(service);
}

TEST_F(QtProximityRadioTest, noReportReachesAListenerThatHasGoneOrAManagerThatWasDropped)
{
    RecordingListener gone;
    RecordingListener ofDroppedManager;
    RecordingListener witness;
    {
        auto handle = borrowed(gone);
        const auto central = radio.central(handle);
        const auto keep = central.get();
        handle.reset();
        keep->scan(Proximity::serviceUUID("offer", "commit"));
        // The manager lives on; only its listener has gone.
        const auto witnessHandle = borrowed(witness);
        const auto later = radio.central(witnessHandle);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !witness.states.empty(); }, waitMs));
        letTimePass(20);
    }
    {
        const auto handle = borrowed(ofDroppedManager);
        radio.peripheral(handle); // made and dropped at once
        radio.central(handle);
        letTimePass(20);
    }
    EXPECT_TRUE(gone.states.empty());
    EXPECT_TRUE(ofDroppedManager.states.empty());
}

TEST_F(QtProximityRadioTest, aScanWithoutAUsableRadioAnswersNotNearbyWithoutWaitingOutItsTime)
{
    QtProximityQueue queue;
    ProximityScanner scanner("9F0C6B1E-2D4A-4E55-8A21-7C3B9D0E1F42", "bm9uY2UtY29tbWl0", radio, queue);
    const auto ready = [](std::future<bool>& answer) {
        return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    // The time is far longer than the wait: only the radio's report can answer.
    auto first = scanner.nearby(600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready(first); }, waitMs));
    EXPECT_FALSE(first.get());

    // The scanner can scan again, and the beacon can start and stop on the same radio.
    auto second = scanner.nearby(600);
    ProximityBeacon beacon("9F0C6B1E-2D4A-4E55-8A21-7C3B9D0E1F42", "bm9uY2UtY29tbWl0", radio);
    beacon.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready(second); }, waitMs));
    EXPECT_FALSE(second.get());
    beacon.start();
    letTimePass(20);
    beacon.stop();
    EXPECT_FALSE(beacon.isStarted());
}

TEST_F(QtProximityRadioTest, theFactoryMakesTheQtRadio)
{
    const auto made = makeProximityRadio();
    ASSERT_NE(dynamic_cast<QtProximityRadio*>(made.get()), nullptr);
}

// MARK: Readings

TEST(RadioReadings, aServiceUuidKeepsItsByteOrder)
{
    const Uuid derived = Proximity::serviceUUID("Offer-ID", "commit");
    const auto parsed = Uuid::parse("00112233-4455-4677-8899-aabbccddeeff");
    ASSERT_TRUE(parsed);
    for (const Uuid& uuid : {derived, *parsed}) {
        SCOPED_TRACE(uuid.lowerText());
        EXPECT_EQ(bluetoothUuid(uuid).toString(QUuid::WithoutBraces).toStdString(), uuid.lowerText());
    }
}

TEST(RadioReadings, aSightingCountsOnlyForTheWantedServiceAndARealReading)
{
    const QBluetoothUuid wanted = bluetoothUuid(Proximity::serviceUUID("offer", "commit"));
    const QBluetoothUuid other = bluetoothUuid(Proximity::serviceUUID("offer", "Commit"));
    const QBluetoothUuid battery(QBluetoothUuid::ServiceClassUuid::BatteryService);
    struct Case {
        const char* name;
        QList<QBluetoothUuid> services;
        std::optional<qint16> rssi; // nothing: the device as Qt makes it without a reading
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"at the threshold", {wanted}, -75, -75},
        {"just below the threshold", {wanted}, -76, -76},
        {"among other services", {battery, other, wanted}, -40, -40},
        {"the unavailable value", {wanted}, 127, Proximity::unavailableSignal},
        {"no reading from the system", {wanted}, std::nullopt, Proximity::unavailableSignal},
        {"a zero reading", {wanted}, 0, Proximity::unavailableSignal},
        {"a positive reading", {wanted}, 5, Proximity::unavailableSignal},
        {"another offer's service", {other}, -40, std::nullopt},
        {"no services", {}, -40, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QBluetoothDeviceInfo device(QBluetoothAddress(QStringLiteral("11:22:33:44:55:66")), QStringLiteral("peer"), 0);
        device.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
        device.setServiceUuids(c.services);
        if (c.rssi) device.setRssi(*c.rssi);
        const auto signal = RadioReadings::sightingSignal(device, wanted);
        EXPECT_EQ(signal, c.expected);
    }
}

TEST(RadioReadings, failuresMapToTheStateTheyLeave)
{
    using Agent = QBluetoothDeviceDiscoveryAgent;
    struct Case {
        Agent::Error error;
        RadioState expected;
    };
    const Case scanCases[] = {
        {Agent::PoweredOffError, RadioState::poweredOff},
        {Agent::InvalidBluetoothAdapterError, RadioState::unsupported},
        {Agent::UnsupportedPlatformError, RadioState::unsupported},
        {Agent::UnsupportedDiscoveryMethod, RadioState::unsupported},
        {Agent::MissingPermissionsError, RadioState::unauthorized},
        // The scan has ended: waiting out the time would give the same answer later.
        {Agent::InputOutputError, RadioState::unsupported},
        {Agent::UnknownError, RadioState::unsupported},
    };
    for (const Case& c : scanCases) {
        SCOPED_TRACE(static_cast<int>(c.error));
        EXPECT_EQ(RadioReadings::stateAfter(c.error), c.expected);
    }
    EXPECT_EQ(RadioReadings::stateAfter(QLowEnergyController::InvalidBluetoothAdapterError), RadioState::unsupported);
    EXPECT_EQ(RadioReadings::stateAfter(QLowEnergyController::MissingPermissionsError), RadioState::unauthorized);
    // An advertisement that fails for another reason says nothing of the radio.
    EXPECT_EQ(RadioReadings::stateAfter(QLowEnergyController::AdvertisingError), std::nullopt);
}

TEST(RadioReadings, theAdvertisementCarriesTheServiceAndNothingElse)
{
    const QBluetoothUuid service = bluetoothUuid(Proximity::serviceUUID("offer", "commit"));
    const QLowEnergyAdvertisingData data = RadioReadings::advertisement(service);
    EXPECT_EQ(data.services(), QList<QBluetoothUuid>{service});
    EXPECT_TRUE(data.localName().isEmpty());
    EXPECT_FALSE(data.includePowerLevel());
    EXPECT_EQ(data.manufacturerId(), QLowEnergyAdvertisingData::invalidManufacturerId());
    EXPECT_TRUE(data.rawData().isEmpty());
}

} } // namespace
} // namespace velmora::app
