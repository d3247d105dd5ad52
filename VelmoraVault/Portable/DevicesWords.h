#pragma once

// The sentences the device screens, banners and notices show about the
// device list: pure functions of the records, the current instant and the
// time zone (an IANA identifier) the dates are rendered in.

#include "VelmoraVault/Portable/PortableValues.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::DevicesWords {

// One line of a list, shown with its emphasis.
struct Line {
    std::string text;
    DeviceWords::Tone tone = DeviceWords::Tone::ink;
    friend bool operator==(const Line&, const Line&) = default;
};

// Whose device a joining device is, as the person answers while reviewing it.
enum class Whose { mine, someoneElse, someoneAsked };

// The sentence for a directory refusal code (the `error` of its error reply);
// an unknown, empty or missing code gets the general refusal.
std::string refusal(const std::optional<std::string_view>& code);

// What a waiting change does ("add an iPhone and remove your Mac"), without
// a capital or a full stop; empty when it neither adds nor removes.
std::string changeSummary(const WaitingChange& change);

// The waiting-change banner's sentence.
std::string waitingSentence(const WaitingChange& change, Date now, std::string_view zone);

// The warning about a recently added device.
std::string recentWarning(const DeviceSummary& device, Date now, std::string_view zone);

// "v3 · Mar 4 · <said>".
std::string historyLine(const HistoryLine& line, std::string_view zone);

// "added Mar 4", with " · last used " and its day and time when known.
std::string addedLine(const DeviceSummary& device, Date now, std::string_view zone);

// For another phone, tablet, computer or watch silent for more than seven
// days: "Not heard from since Mar 4.".
std::optional<std::string> notHeardFrom(const DeviceSummary& device, Date now, std::string_view zone);

// The notes of the device detail screen, in order.
std::vector<std::string> notes(const DeviceSummary& device, Date now, std::string_view zone);

// What replacing what this computer signs with does.
std::string replaceExplainer(const DeviceSummary& device);

// The sentence after this computer replaced what it signs with.
std::string replaceOutcome(const ReplaceOutcome& outcome, const DeviceSummary& device, Date now,
                           std::string_view zone);

std::string rotationTitle(const RotationRequest& request);
std::string rotationExplainer(const RotationRequest& request, Date now, std::string_view zone);

// After the other device picked the wrong words.
std::string mismatch(DeviceWords::Platform on);
// After another device answered the code first.
std::string taken(DeviceWords::Platform on);
std::string tapTheseWords(DeviceWords::Platform on);

// A scanned phone, tablet or computer found in the same room may be added as
// one that only answers.
bool offersAnswerOnly(const JoinReview& review);

// Why this computer (of platform `here`) may not add the device yet.
std::string notSettledYet(const JoinReview& review, DeviceWords::Platform here, std::string_view zone);

// The toned lines shown while reviewing a joining device.
std::vector<Line> reviewLines(const JoinReview& review, Date now, std::string_view zone);

} // namespace velmora::DevicesWords
