/*
 * Holds two flags in one instance that shared() creates on first use and never deletes; the
 * setters store the new value before signalling it.
 */
#include "Velmora/Frame/CallWatch.h"

namespace velmora::app {

CallWatch& CallWatch::shared()
{
    static CallWatch* watch = new CallWatch();
    return *watch;
}

void CallWatch::setOnCall(bool value)
{
    if (value == m_onCall) {
        return;
    }
    m_onCall = value;
    emit onCallChanged(value);
}

void CallWatch::setCapturing(bool value)
{
    if (value == m_capturing) {
        return;
    }
    m_capturing = value;
    emit capturingChanged(value);
}

} // namespace velmora::app
