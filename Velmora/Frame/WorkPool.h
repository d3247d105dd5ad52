#pragma once

#include <QThreadPool>

namespace velmora::app {

// The pool every piece of work the application hands off runs on: reads that
// wait on the directory or another server, files written, pages drawn.
// Never Qt's global pool, which the window's own painting shares: the raster
// engine splits a large fill across that pool and waits for it, so a read
// holding one of its threads froze the window until the read gave up.
//
// It grows a thread for each task that finds none idle, however many wait,
// so a read never queues behind another for its time-out, on one core as on
// many. What is still running when the application ends is waited for as it
// ends, as Qt waits for its own pool, so a store being written is finished.
QThreadPool* workPool();

// Page photographs are read one at a time for the whole process, on one
// thread kept for it: the recogniser keeps its loaded models for the thread
// that reads, and a thread the pool let go when idle would make the next
// page load them again (a second or more before the person sees anything).
// The scanner's readings and a check's readings of the same page share it.
QThreadPool& pageWorker();

} // namespace velmora::app
