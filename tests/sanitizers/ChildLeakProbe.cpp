// A program of the sanitizer build's own tests of the leak check a forked
// child runs before it ends (endChild). The parent keeps a second thread
// busy, holding memory that only that thread's stack points to; a fork
// copies only the thread that forks, so the child runs without it, and what
// it held is none of the child's losing. The child is judged as a test
// judges one, and the program exits 0 only when it ended clean.
//
//   clean     the child does nothing and ends.
//   threads   the child runs and joins threads of its own, which may be given
//             the stack of the thread it was forked without.
//   leaking   the child loses memory of its own: it must end as leaking,
//             its report naming where.
#include "tests/support/common/ChildProcess.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Held = std::vector<std::string>;

int runChild(std::string_view mode)
{
    if (mode == "leaking") {
        velmora::test::loseMemory();
    } else if (mode == "threads") {
        for (int i = 0; i < 4; ++i) {
            std::thread([] {
                std::vector<std::string> words(16, std::string(64, 'w'));
                std::fprintf(stderr, "%zu words\n", words.size());
            }).join();
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string_view mode = argc == 2 ? argv[1] : "";
    if (mode != "clean" && mode != "threads" && mode != "leaking") {
        std::fprintf(stderr, "usage: %s clean|threads|leaking\n", argv[0]);
        return 2;
    }
    std::atomic<bool> holding{false};
    std::atomic<bool> done{false};
    std::thread busy([&] {
        // Only this stack points to it while the thread works.
        auto owned = std::make_unique<Held>(64, std::string(100, 'x'));
        Held* volatile held = owned.get();
        holding = true;
        while (!done) {
            for (std::string& line : *held) line[0] = line[0] == 'x' ? 'y' : 'x';
        }
    });
    while (!holding) std::this_thread::yield();

    const velmora::test::ChildOutput output;
    std::fflush(nullptr);
    const pid_t child = velmora::test::forkChild();
    if (child == 0) {
        ::dup2(output.fd(), 2);
        velmora::test::endChild(runChild(mode));
    }
    const std::optional<int> status = velmora::test::waitForChild(child, std::chrono::seconds(120));
    done = true;
    busy.join();
    const velmora::test::ChildEnd end{.started = child > 0, .ended = status.has_value(),
                                      .waitStatus = status.value_or(0), .output = output.text()};
    std::printf("The child %s.\n", end.told().c_str());
    std::fprintf(stderr, "%s", end.output.c_str());
    return end.clean() ? 0 : 1;
}
