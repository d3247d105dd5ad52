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

#define VELMORA_NOT_SANITIZED __attribute__((no_sanitize("address", "undefined"), used, visibility("default")))

extern "C" {

// Stacks of allocations are taken quickly, by frame pointers: unwinding
// each from the debug information (fast_unwind_on_malloc=0) makes the suite
// about five times slower. tests/sanitizers/run-test runs a test that failed
// with such a stack again with it.
VELMORA_NOT_SANITIZED const char* __asan_default_options()
{
    return VELMORA_SYMBOLIZER_OPTION;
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
