// The libFuzzer entry of one harness, named at build time by
// VELMORA_FUZZ_TARGET.
#include "fuzz/Harness.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const velmora::fuzz::Run run = [] {
        const velmora::fuzz::Run found = velmora::fuzz::find(VELMORA_FUZZ_TARGET);
        if (found == nullptr) {
            std::fprintf(stderr, "no harness called %s\n", VELMORA_FUZZ_TARGET);
            std::abort();
        }
        return found;
    }();
    run(data, size);
    return 0;
}
