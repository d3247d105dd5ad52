// The sanitizer runtimes' options, built into every program of a
// VELMORA_SANITIZE build. A test run by ctest, the same test run by hand, and
// a child process a test starts (with whatever environment it hands it) all
// report alike: leaks that system libraries keep are suppressed, and stack
// frames are named with file and line. A variable of the environment
// (ASAN_OPTIONS, LSAN_OPTIONS, UBSAN_OPTIONS) still overrides each option
// named here.
//
// The runtime reads these before the program's constructors run; they only
// return a constant text, so nothing in them is instrumented.

#include <cstddef>

#include <unistd.h>

#define VELMORA_NOT_SANITIZED __attribute__((no_sanitize("address", "undefined"), used, visibility("default")))

extern "C" {

// Stacks of allocations are taken quickly, by frame pointers: unwinding
// each from the debug information (fast_unwind_on_malloc=0) makes the suite
// about five times slower. tests/sanitizers/run-test runs a test that failed
// with such a stack again with it. The application, which a person runs and
// nothing times or runs a second time, takes whole stacks from the start:
// its leaks at the end are judged as a test's second run judges them, by
// stacks that reach the library functions the suppressions name.
#ifdef VELMORA_WHOLE_STACKS
#define VELMORA_STACK_OPTIONS ":fast_unwind_on_malloc=0:malloc_context_size=100"
#else
#define VELMORA_STACK_OPTIONS ""
#endif

VELMORA_NOT_SANITIZED const char* __asan_default_options()
{
    return VELMORA_SYMBOLIZER_OPTION VELMORA_STACK_OPTIONS;
}

VELMORA_NOT_SANITIZED const char* __lsan_default_options()
{
    return "suppressions='" VELMORA_LEAK_SUPPRESSIONS "'";
}

// The build ends the process at the first undefined behaviour
// (-fno-sanitize-recover); the stack says which of this project's lines led
// to it, where the report's first line may name a Qt or library header.
VELMORA_NOT_SANITIZED const char* __ubsan_default_options()
{
    return "print_stacktrace=1";
}

} // extern "C"

namespace {

// GLib hands out its small objects, every GObject among them, from slabs of
// its own: the leak check sees a slab GLib keeps, never an object in it that
// its holder lost. Told by G_SLICE=always-malloc in the environment, GLib
// allocates each through malloc instead, where the check sees it. GLib reads
// that as it first allocates, which its own initialisation does before this
// program's constructors run, and the C library takes its environment afresh
// as it initialises, so a variable set here would not reach GLib: a program
// started without the variable starts itself again with it, before any
// library has initialised. A value the environment already gives is kept
// (tests/sanitizers/run-test gives it to every test). Nothing here is
// instrumented: a program's pre-initialisation may run before the
// sanitizers are ready.
VELMORA_NOT_SANITIZED bool namesSlices(const char* variable)
{
    const char name[] = "G_SLICE=";
    for (std::size_t i = 0; i + 1 < sizeof name; ++i)
        if (variable[i] != name[i]) return false;
    return true;
}

VELMORA_NOT_SANITIZED void allocateThroughMalloc(int, char** argv, char** envp)
{
    static char slices[] = "G_SLICE=always-malloc";
    static char* withSlices[4096];
    std::size_t count = 0;
    for (; envp[count] != nullptr; ++count) {
        if (namesSlices(envp[count])) return;
        if (count + 2 >= sizeof withSlices / sizeof *withSlices) return;
        withSlices[count] = envp[count];
    }
    withSlices[count] = slices;
    withSlices[count + 1] = nullptr;
    // When it cannot start again, this run goes on, its GLib objects unseen.
    execve("/proc/self/exe", argv, withSlices);
}

[[gnu::used, gnu::section(".preinit_array")]] void (*const allocateThroughMallocFirst)(int, char**, char**) =
    &allocateThroughMalloc;

} // namespace
