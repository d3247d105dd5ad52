// A program of the sanitizer build's own tests of tests/sanitizers/run-test:
// it loses memory of its own in a run whose allocations' stacks are taken
// quickly (run-test's first run) and not in one that takes them from the
// debug information (its second), as a leak that shows in some runs and not
// in others does. Its leak must fail the test all the same.
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

int* volatile lost = nullptr;

// On a thread of its own that has ended, so that no stale copy of the
// pointer is left on a stack the leak check reads.
[[gnu::noinline]] void loseOnAQuickRun()
{
    lost = new int[64]{};
    lost = nullptr;
}

} // namespace

int main()
{
    const char* options = std::getenv("ASAN_OPTIONS");
    if (options == nullptr || std::strstr(options, "fast_unwind_on_malloc=0") == nullptr)
        std::thread(loseOnAQuickRun).join();
    return 0;
}
