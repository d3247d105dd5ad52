/*
 * Gives tests a sink that holds both the history of an operation's reports and the state they add
 * up to. Lines and updates are appended in call order while the fields are overwritten, so a sink
 * passed to several calls shows their combined result.
 */
#pragma once

#include "VelmoraHome/Identity/IdentityOperations.h"
#include "tests/support/identity/IdentityWorld.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

// Records what an operation reports and keeps the fields it wrote.
class RecordingSink final : public IdentitySink {
public:
    void say(const std::string& line) override { log.push_back(line); }
    void update(const IdentityFieldUpdates& u) override
    {
        updates.push_back(u);
        // The outer optional says whether the update carries this field. The value inside may
        // itself be empty, which clears what an earlier update set, as a 404 does.
        if (u.serverLocator) serverLocator = *u.serverLocator;
        if (u.registeredAt) registeredAt = *u.registeredAt;
        if (u.publicLabel) publicLabel = *u.publicLabel;
        if (u.registrationChecked) registrationChecked = *u.registrationChecked;
        if (u.registrationProblem) registrationProblem = *u.registrationProblem;
        if (u.registerProblem) registerProblem = *u.registerProblem;
        if (u.needsDeviceList) needsDeviceList = *u.needsDeviceList;
        if (u.lastSignature) lastSignature = *u.lastSignature;
    }

    std::vector<std::string> log;
    std::vector<IdentityFieldUpdates> updates;
    std::optional<std::string> serverLocator;
    std::optional<Date> registeredAt;
    std::optional<std::string> publicLabel;
    bool registrationChecked = false;
    std::optional<std::string> registrationProblem;
    std::optional<std::string> registerProblem;
    bool needsDeviceList = false;
    std::optional<std::string> lastSignature;
};

} // namespace velmora::test
