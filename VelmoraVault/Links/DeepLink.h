#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// A place a link, a notice or a home-screen quick action can open.
struct Destination {
    enum class Kind {
        ask,           // requestID
        task,          // escrowID
        mark,          // locator
        join,          // pairingCode
        notice,        // eventID
        inbox,
        devices,
        waitingChange,
        scan,
        showMark,
        askSomeone,
        yourAsks,
        notForThisApp,
    };

    Kind kind = Kind::notForThisApp;
    // The one text of ask, task, mark, join and notice; empty otherwise.
    std::string payload;

    static Destination of(Kind kind, std::string payload = {}) { return Destination{kind, std::move(payload)}; }

    // The link of this destination, the payload appended unchecked; none for
    // notForThisApp and when the payload holds a character no URL may carry.
    std::optional<std::string> url() const;
    // The five destinations quick actions open.
    bool isShortcutDestination() const;

    friend bool operator==(const Destination& a, const Destination& b)
    {
        return a.kind == b.kind && a.payload == b.payload;
    }
};

namespace DeepLink {

// The service's site host, whose https links the parser accepts.
extern const std::string_view host;
inline constexpr std::string_view scheme = "velmora";

// Reads a link strictly: anything not recognised in full, letter case
// included, is notForThisApp. Query and fragment are never looked at.
Destination parse(std::string_view url);

} // namespace DeepLink

// The quick actions offered on the phone's home screen, in this order.
enum class HomeShortcut { scan, asks, inbox, show, ask };

// The quick-action type identifier of each shortcut.
std::string_view rawValue(HomeShortcut shortcut);
// The shortcut whose identifier is exactly `type`.
std::optional<HomeShortcut> homeShortcut(std::string_view type);
Destination destination(HomeShortcut shortcut);

} // namespace velmora
