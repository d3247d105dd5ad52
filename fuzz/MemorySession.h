#pragma once

// An HTTP session in memory for the harnesses: every request gets the one
// answer the input scripted, and nothing leaves the process. Waits between
// paced retries take no time.

#include "VelmoraVault/Directory/Sleeper.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"

#include <cstddef>
#include <cstdint>

namespace velmora::fuzz {

class MemorySession final : public HTTPSession {
public:
    HTTPResponse answer;
    int requests = 0;

    HTTPResponse send(const HTTPRequest&, std::stop_token) override
    {
        ++requests;
        return answer;
    }
};

class NoSleeper final : public Sleeper {
public:
    bool sleep(double, std::stop_token stop) override { return !stop.stop_requested(); }
};

// The answer an input scripts: its first byte picks the status from a short
// list of those the directory gives, its second a Retry-After header or
// none, and the rest is the body.
inline HTTPResponse scriptedAnswer(const std::uint8_t*& data, std::size_t& size)
{
    static constexpr int statuses[] = {200, 201, 204, 400, 401, 403, 404, 409, 410, 422, 429, 500, 503, 302};
    HTTPResponse answer;
    answer.status = 200;
    if (size > 0) {
        answer.status = statuses[data[0] % (sizeof statuses / sizeof statuses[0])];
        ++data;
        --size;
    }
    if (size > 0) {
        if (data[0] & 1)
            answer.headers.emplace_back("Retry-After", std::to_string(data[0] >> 1));
        ++data;
        --size;
    }
    answer.headers.emplace_back("Content-Type", "application/json");
    answer.body.assign(data, data + size);
    return answer;
}

} // namespace velmora::fuzz
