// A program of the sanitizer build's own tests of its leak suppressions
// (leaks.supp): lists the cameras as the scanner does, with no sound server
// to answer. Qt Multimedia lists its devices through GStreamer, whose
// PulseAudio device provider makes a PulseAudio context, fails to connect it
// and never frees it.
//
//   kept      the list, taken once: passes only when the suppressions name
//             where libpulse allocated the context's blocks, in the quick
//             stacks of a test's first run (which stop there) as in whole
//             ones.
//   sessions  the list, and ten capture sessions made and never destroyed:
//             the program's own leak through Qt Multimedia, which the rule
//             for libpulse may not hide.
#include <QCameraDevice>
#include <QCoreApplication>
#include <QMediaCaptureSession>
#include <QMediaDevices>

#include <cstdio>
#include <cstring>
#include <thread>

namespace {

QMediaCaptureSession* volatile lost = nullptr;

// On a thread of its own that has ended, so that no stale copy of a pointer
// is left on a stack the leak check reads.
[[gnu::noinline]] void loseSessions()
{
    for (int i = 0; i < 10; ++i) {
        lost = new QMediaCaptureSession;
        lost = nullptr;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || (std::strcmp(argv[1], "kept") != 0 && std::strcmp(argv[1], "sessions") != 0)) {
        std::fprintf(stderr, "usage: %s kept|sessions\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    std::printf("cameras: %lld\n", static_cast<long long>(QMediaDevices::videoInputs().size()));
    if (std::strcmp(argv[1], "sessions") == 0) std::thread(loseSessions).join();
    return 0;
}
