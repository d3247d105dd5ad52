#include "Velmora/Devices/QtProximityRadio.h"

#include "Velmora/Devices/RadioReadings.h"

#include <QBluetoothDeviceInfo>
#include <QLoggingCategory>
#include <QLowEnergyAdvertisingData>
#include <QLowEnergyAdvertisingParameters>
#include <QMetaObject>
#include <QObject>

namespace velmora::app {

namespace {

Q_LOGGING_CATEGORY(proximityLog, "velmora.proximity")

// What both managers share: the listener, the local adapter's state and the
// deferred delivery of reports. Every Qt object of a manager is a child of
// its context, so dropping the manager stops them all and discards the
// reports still on their way.
class Reporter {
public:
    explicit Reporter(std::weak_ptr<RadioListener> listener)
        : m_listener(std::move(listener)), m_context(std::make_unique<QObject>())
    {
        m_local = new QBluetoothLocalDevice(m_context.get());
        QObject::connect(m_local, &QBluetoothLocalDevice::hostModeStateChanged, m_context.get(),
                         [this] { report(RadioReadings::stateOf(*m_local)); });
        report(RadioReadings::stateOf(*m_local));
    }
    // The adapter goes before the rest of the reporter it calls back into.
    ~Reporter() { delete m_local; }
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

    QObject* context() const { return m_context.get(); }

    // Qt may signal inside the call that started the work (a scan that
    // fails at once, devices already known); the listener hears of it only
    // after that call has returned.
    void report(RadioState state)
    {
        QMetaObject::invokeMethod(
            m_context.get(),
            [listener = m_listener, state] {
                if (const auto strong = listener.lock()) strong->radioState(state);
            },
            Qt::QueuedConnection);
    }

    void reportSighting(const Uuid& service, int rssi)
    {
        QMetaObject::invokeMethod(
            m_context.get(),
            [listener = m_listener, service, rssi] {
                if (const auto strong = listener.lock()) strong->discovered(service, rssi);
            },
            Qt::QueuedConnection);
    }

private:
    std::weak_ptr<RadioListener> m_listener;
    std::unique_ptr<QObject> m_context;
    QBluetoothLocalDevice* m_local = nullptr;
};

class QtPeripheral final : public RadioPeripheral {
public:
    explicit QtPeripheral(std::weak_ptr<RadioListener> listener) : m_reporter(std::move(listener)) {}
    ~QtPeripheral() override { stopAdvertising(); }

    void startAdvertising(const Uuid& service) override
    {
        stopAdvertising();
        m_controller = QLowEnergyController::createPeripheral(m_reporter.context());
        if (m_controller->error() != QLowEnergyController::NoError) {
            failed(m_controller->error());
            return;
        }
        QObject::connect(m_controller, &QLowEnergyController::errorOccurred, m_reporter.context(),
                         [this](QLowEnergyController::Error error) { failed(error); });
        // Only the service UUID goes out, and nobody may connect: the
        // beacon is seen, never talked to.
        QLowEnergyAdvertisingParameters parameters;
        parameters.setMode(QLowEnergyAdvertisingParameters::AdvNonConnInd);
        m_controller->startAdvertising(parameters, RadioReadings::advertisement(RadioReadings::bluetoothUuid(service)));
    }

    void stopAdvertising() override
    {
        if (m_controller == nullptr) return;
        if (m_controller->state() == QLowEnergyController::AdvertisingState) m_controller->stopAdvertising();
        delete m_controller;
        m_controller = nullptr;
    }

private:
    void failed(QLowEnergyController::Error error)
    {
        qCInfo(proximityLog) << "advertising failed:" << error;
        if (const auto state = RadioReadings::stateAfter(error)) m_reporter.report(*state);
    }

    Reporter m_reporter;
    QLowEnergyController* m_controller = nullptr;
};

class QtCentral final : public RadioCentral {
public:
    explicit QtCentral(std::weak_ptr<RadioListener> listener) : m_reporter(std::move(listener)) {}
    ~QtCentral() override
    {
        stopScan();
        delete m_agent; // before the members its signals reach
    }

    void scan(const Uuid& service) override
    {
        stopScan();
        m_service = service;
        m_wanted = RadioReadings::bluetoothUuid(service);
        if (m_agent == nullptr) makeAgent();
        m_agent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
    }

    void stopScan() override
    {
        m_service.reset();
        if (m_agent != nullptr && m_agent->isActive()) m_agent->stop();
    }

private:
    void makeAgent()
    {
        QObject* context = m_reporter.context();
        m_agent = new QBluetoothDeviceDiscoveryAgent(context);
        // Scan until told to stop: the scanner keeps its own time.
        m_agent->setLowEnergyDiscoveryTimeout(0);
        QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, context,
                         [this](const QBluetoothDeviceInfo& device) { seen(device); });
        // Signal updates of a device already seen come here.
        QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceUpdated, context,
                         [this](const QBluetoothDeviceInfo& device, QBluetoothDeviceInfo::Fields) { seen(device); });
        QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::errorOccurred, context,
                         [this](QBluetoothDeviceDiscoveryAgent::Error error) {
                             qCInfo(proximityLog) << "scan failed:" << error;
                             m_reporter.report(RadioReadings::stateAfter(error));
                         });
    }

    void seen(const QBluetoothDeviceInfo& device)
    {
        if (!m_service) return;
        if (const auto rssi = RadioReadings::sightingSignal(device, m_wanted))
            m_reporter.reportSighting(*m_service, *rssi);
    }

    Reporter m_reporter;
    QBluetoothDeviceDiscoveryAgent* m_agent = nullptr;
    std::optional<Uuid> m_service; // present while scanning
    QBluetoothUuid m_wanted;
};

} // namespace

std::unique_ptr<RadioPeripheral> QtProximityRadio::peripheral(std::weak_ptr<RadioListener> listener)
{
    return std::make_unique<QtPeripheral>(std::move(listener));
}

std::unique_ptr<RadioCentral> QtProximityRadio::central(std::weak_ptr<RadioListener> listener)
{
    return std::make_unique<QtCentral>(std::move(listener));
}

std::unique_ptr<ProximityRadio> makeProximityRadio() { return std::make_unique<QtProximityRadio>(); }

} // namespace velmora::app
