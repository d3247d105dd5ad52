#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

// What a store leaves on disk beside its files: damaged files kept aside, and
// the temporary files of writes that were killed.
namespace velmora::test {

// The contents of every file kept aside beside `file` (named as `file`
// followed by ".unreadable"), in name order.
std::vector<std::string> keptAside(const std::filesystem::path& file);

// The temporary files of atomic writes (".<name>.tmp-" and 16 hexadecimal
// digits) in `folder` and the folders within it, as paths relative to
// `folder`, sorted.
std::vector<std::string> temporaryFiles(const std::filesystem::path& folder);

// Kills a writer in the middle of a write, as a power cut or kill -9 would: a
// child process runs `write` over and over and is killed with SIGKILL while
// a temporary file of it is in `folder` (or a folder within it). True once a killed write has left
// one there (it tries a few times, since the kill may land between writes).
// A writer that ended before the kill, or began a sanitizer report, fails
// the running test, with what it wrote.
bool killWriteMidway(const std::filesystem::path& folder, const std::function<void()>& write);

// The permission bits of `path` itself (a link is not followed), with the
// sticky, set-user and set-group bits; for a path that is not there, all
// bits set, a mode no folder or file of the program has.
mode_t modeOf(const std::filesystem::path& path);

// Whether `run` returns, in a child process, within `limit` and without
// failing; a child still running then is killed. For readers that must never
// wait on what they open. A child that does not return, throws, crashes,
// prints a sanitizer report or, in a build that checks for leaks, leaves
// memory of `run` unreleased also fails the running test, with what it wrote.
bool returnsWithin(std::chrono::milliseconds limit, const std::function<void()>& run);

} // namespace velmora::test
