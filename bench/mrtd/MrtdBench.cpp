// One whole PACE run per group through the engine's C interface, against
// the simulated chip. The chip's own arithmetic is inside the figure too, so
// the engine alone is somewhat faster than what is shown.

#include "mrtd-ffi/mrtd.h"

#include "tests/support/chip/SimulatedPassport.h"

#include <benchmark/benchmark.h>

namespace {

using velmora::Bytes;

void paceRun(benchmark::State& state)
{
    const auto id = static_cast<std::uint8_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        velmora::chip::SimulatedPassport chip("L898902C<369080619406236");
        chip.offerPace(id == 0 ? 1 : 2, 2, id);
        chip.send({0x00, 0xA4, 0x02, 0x0C, 0x02, 0x01, 0x1C});
        Bytes file = chip.send({0x00, 0xB0, 0x00, 0x00, 0x00});
        file.resize(file.size() - 2);
        state.ResumeTiming();

        mrtd_pace_run* run = mrtd_pace_begin(file.data(), static_cast<std::uint32_t>(file.size()), "L898902C<3",
                                             "6908061", "9406236", nullptr, 0, nullptr);
        std::uint8_t command[261];
        std::uint32_t length = 0;
        std::int32_t rc = mrtd_pace_first_command(run, command, sizeof command, &length);
        while (rc == 0) {
            const Bytes answer = chip.send(Bytes(command, command + length));
            rc = mrtd_pace_step(run, answer.data(), static_cast<std::uint32_t>(answer.size()), command,
                                sizeof command, &length);
        }
        if (rc != 1) {
            state.SkipWithError("PACE did not complete");
        }
        mrtd_channel_free(mrtd_pace_finish(run));
        mrtd_pace_free(run);
    }
}

} // namespace

// 0: 1024-bit MODP; 12: P-256; 13: brainpoolP256r1; 15: P-384; 16: brainpoolP384r1.
BENCHMARK(paceRun)->Arg(0)->Arg(12)->Arg(13)->Arg(15)->Arg(16)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
