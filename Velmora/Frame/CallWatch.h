#pragma once

#include <QObject>

namespace velmora::app {

// Whether a call or a screen capture is going on, for screens that show
// sensitive material. The desktop has no call or capture detection, so no
// code writes these and both stay false for the whole run.
class CallWatch : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool onCall READ onCall WRITE setOnCall NOTIFY onCallChanged)
    Q_PROPERTY(bool capturing READ capturing WRITE setCapturing NOTIFY capturingChanged)
public:
    explicit CallWatch(QObject* parent = nullptr) : QObject(parent) {}

    static CallWatch& shared();

    bool onCall() const { return m_onCall; }
    bool capturing() const { return m_capturing; }
    // Equal values are stored silently; a change notifies once.
    void setOnCall(bool value);
    void setCapturing(bool value);

signals:
    void onCallChanged(bool onCall);
    void capturingChanged(bool capturing);

private:
    bool m_onCall = false;
    bool m_capturing = false;
};

} // namespace velmora::app
