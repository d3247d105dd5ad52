/*
 * Builds the text, category and thread of a notice from its payload, then adds details about the
 * asker when they are allowed and can be verified. The plain content comes first and serves as the
 * answer whenever a later check declines. The order of the steps matters: fetch supplies what
 * verify judges, and only a verified asker's locator is looked up, labelled or drawn.
 */
#include "VelmoraVault/Push/NoticeEnricher.h"

#include "VelmoraVault/Notices/NoticeWords.h"

#include <algorithm>
#include <set>

namespace velmora {

namespace {

// Exactly 16 lowercase hex digits; uppercase letters fail.
bool isDocumentCode(const std::string& text)
{
    return text.size() == 16
        && std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Kinds not named here, such as device_added, device_removed and device_acted, share the devices
// category.
std::pair<std::string, std::string> categoryAndThread(const std::string& kind)
{
    if (kind == "ask") return {"VM_ASK", "ask"};
    if (kind == "escrow_task") return {"VM_TASK", "task"};
    if (kind == "escrow_outcome") return {"VM_OUTCOME", "outcome"};
    if (kind == "change_waiting" || kind == "kit_change") return {"VM_WAITING", "waiting"};
    if (kind == "answer_received" || kind == "ask_expired") return {"VM_ANSWER", "answer"};
    return {"VM_DEVICES", "devices"};
}

bool isTimeSensitive(const std::string& kind)
{
    static const std::set<std::string, std::less<>> kinds = {"device_added", "change_waiting", "kit_change"};
    return kinds.count(kind) > 0;
}

} // namespace

EnrichedNotice NoticeEnricher::base(const std::optional<NoticePayload>& payload)
{
    EnrichedNotice content;
    if (!payload) {
        content.body = std::string(NoticeWords::waiting);
        content.category = "VM_ASK";
        content.threadID = "notice";
        return content;
    }
    content.body = NoticeWords::body(payload->kind);
    std::tie(content.category, content.threadID) = categoryAndThread(payload->kind);
    content.timeSensitive = isTimeSensitive(payload->kind);
    return content;
}

EnrichedNotice NoticeEnricher::enrich(const std::optional<NoticePayload>& payload, std::string_view detail,
                                      const Steps& steps)
{
    EnrichedNotice content = base(payload);
    // Returning here means that none of the steps runs, so a notice without the trace detail
    // causes no fetch.
    if (!payload || detail != "trace" || (payload->kind != "ask" && payload->kind != "escrow_task")) return content;

    std::optional<NoticeRead> read;
    try {
        read = steps.fetch(payload->eventID, payload->kind);
    } catch (...) {
        return content;
    }
    // The answer must be about the same kind as the payload and still wait for this person; a
    // matter already settled keeps the plain wording.
    if (!read || read->kind != payload->kind || read->state != "needs_you") return content;
    const std::optional<VerifiedAsker> asker = steps.verify(*read);
    if (!asker) return content;

    const bool known = steps.isKnown(asker->locator);
    // A label is looked up only for a known mark, so a new asker never gets one.
    const std::optional<std::string> label = known ? steps.label(asker->locator) : std::nullopt;
    content.asker = asker;
    content.isNew = !known;

    // A malformed code is handled like a missing one: the ask takes the other branch and keeps its
    // VM_ASK category.
    if (payload->kind == "ask" && read->documentCode && isDocumentCode(*read->documentCode)) {
        content.documentCode = read->documentCode;
        content.category = "VM_DOC_ASK";
        content.title = content.isNew ? std::string(newAskerTitle) : NoticeWords::askerTitle(label);
        content.body = NoticeWords::documentAskTitle(steps.documentTitle(*read->documentCode));
    } else {
        // A check task from a new asker keeps its plain body; only an ask gets the new-asker
        // wording.
        if (payload->kind == "ask" && content.isNew) content.body = std::string(NoticeWords::newAsker);
        if (label) content.title = NoticeWords::askerTitle(label);
    }

    // The picture comes last and has its own catch, so a failed drawing costs only the image and
    // not the wording already set.
    try {
        content.traceImage = steps.traceImage(*asker, content.isNew);
    } catch (...) {
        content.traceImage.reset();
    }
    return content;
}

} // namespace velmora
