// Replays a harness's seed corpus: every file in the folder goes through the
// harness once. Any exception other than the library's own failures, or a
// crash, fails the run and names the file.
//
//   velmora-fuzz-replay <harness> <folder or file>...
//   velmora-fuzz-replay --list

#include "fuzz/Harness.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace velmora::fuzz;
    if (argc == 2 && std::string(argv[1]) == "--list") {
        for (const auto& name : names())
            std::printf("%s\n", name.c_str());
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <harness> <folder or file>... | --list\n", argv[0]);
        return 2;
    }
    const Run run = find(argv[1]);
    if (run == nullptr) {
        std::fprintf(stderr, "no harness called %s\n", argv[1]);
        return 2;
    }
    std::vector<std::filesystem::path> inputs;
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
        } else {
            inputs.push_back(path);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs for %s\n", argv[1]);
        return 2;
    }
    for (const auto& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        try {
            run(bytes.data(), bytes.size());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: escaped: %s\n", input.c_str(), e.what());
            return 1;
        } catch (...) {
            std::fprintf(stderr, "%s: escaped: an exception of another type\n", input.c_str());
            return 1;
        }
    }
    std::printf("%s: %zu inputs\n", argv[1], inputs.size());
    return 0;
}
