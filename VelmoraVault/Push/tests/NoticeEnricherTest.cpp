/*
 * Checks how a push payload becomes the category, thread, urgency and text of a notice, and when
 * the enricher goes on to fetch more. A Script plays the outside steps: its closures answer from
 * its fields and log to calls, so a test sets fields, runs enrich and then looks at both the
 * content and the log. The result of base() is the yardstick, since an enrichment that cannot be
 * completed must equal it exactly. On the full path the asker is fetched, verified, looked up and
 * drawn, and a failed drawing costs only the picture.
 */
#include "VelmoraVault/Push/NoticeEnricher.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

namespace {

const std::string kEvent = "ev_" + std::string(32, 'b');
const std::string kAsker = "fedcba9876543210";

// Steps that answer as told and record what was asked of them.
struct Script {
    // The defaults describe a read that passes: its kind matches an "ask" payload and its state is
    // "needs_you". Tests change one thing at a time from here, so a different outcome can be put
    // down to that change.
    std::optional<NoticeRead> read = NoticeRead{"ask", std::nullopt, "needs_you", kAsker};
    bool fetchThrows = false;
    bool verifies = true;
    bool known = false;
    std::optional<std::string> label;
    std::optional<std::string> documentTitle;
    bool drawingThrows = false;
    std::vector<std::string> calls;

    // Returns equal values on each call, so a test can compare the enriched asker with a fresh
    // copy. The key bytes are arbitrary, because the scripted verify step never looks at them.
    VerifiedAsker asker() const { return VerifiedAsker{kAsker, Bytes{1}, Bytes{2}, Date{10}}; }

    // The closures capture this and read the fields when they run, not when they are made. The
    // Script must therefore outlive the Steps, and fields set before enrich is called take effect.
    NoticeEnricher::Steps steps()
    {
        NoticeEnricher::Steps s;
        s.fetch = [this](const std::string& event, const std::string& kind) {
            // Logged before the throw below, so a failed fetch still shows up in calls.
            calls.push_back("fetch " + event + " " + kind);
            if (fetchThrows) throw std::runtime_error("offline");
            return read;
        };
        s.verify = [this](const NoticeRead&) {
            calls.push_back("verify");
            return verifies ? std::optional<VerifiedAsker>(asker()) : std::nullopt;
        };
        s.isKnown = [this](const std::string& locator) {
            calls.push_back("isKnown " + locator);
            return known;
        };
        s.label = [this](const std::string&) {
            calls.push_back("label");
            return label;
        };
        s.documentTitle = [this](const std::string& code) {
            calls.push_back("title " + code);
            return documentTitle;
        };
        // The path is only a value to compare; no picture is written there. The log entry keeps
        // the isNew flag, which lets a test see that the enricher passed on the answer of isKnown.
        s.traceImage = [this](const VerifiedAsker&, bool isNew) -> std::optional<std::filesystem::path> {
            calls.push_back(isNew ? "draw new" : "draw known");
            if (drawingThrows) throw std::runtime_error("no picture");
            return std::filesystem::path("/tmp/trace.png");
        };
        return s;
    }
};

NoticePayload payload(std::string kind) { return NoticePayload{kEvent, std::move(kind)}; }

} // namespace

TEST(NoticeEnricher, CategoryThreadAndUrgencyByKindWithoutFetching)
{
    struct Case {
        std::optional<std::string> kind;
        const char* category;
        const char* thread;
        bool timeSensitive;
        const char* body;
    };
    // Kinds that need nothing beyond the payload. A missing payload shares the VM_ASK category but
    // has its own thread, "notice". Within VM_DEVICES urgency still differs by kind: an added
    // device is time sensitive, a removed one is not.
    const Case cases[] = {
        {std::nullopt, "VM_ASK", "notice", false, "Open Velmora to see what is waiting."},
        {"escrow_outcome", "VM_OUTCOME", "outcome", false, "A check has finished. Open Velmora to see it."},
        {"change_waiting", "VM_WAITING", "waiting", true, "A change to your devices is waiting. Open Velmora to see it."},
        {"kit_change", "VM_WAITING", "waiting", true,
         "Your recovery kit asked to change your devices. Open Velmora to see it."},
        {"answer_received", "VM_ANSWER", "answer", false, "Your ask has an answer."},
        {"ask_expired", "VM_ANSWER", "answer", false, "An ask you sent ran out of time."},
        {"device_added", "VM_DEVICES", "devices", true, "A device was added to your mark."},
        {"device_removed", "VM_DEVICES", "devices", false, "A device was removed from your mark."},
        {"device_acted", "VM_DEVICES", "devices", false, "One of your devices answered for you. Open Velmora to see it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind.value_or("no payload"));
        Script script;
        const auto given = c.kind ? std::optional<NoticePayload>(payload(*c.kind)) : std::nullopt;
        // The detail is "trace", the setting that does fetch for asks, so the empty log checked
        // below comes from the kind and not from the setting.
        const EnrichedNotice content = NoticeEnricher::enrich(given, "trace", script.steps());
        EXPECT_EQ(content.category, c.category);
        EXPECT_EQ(content.threadID, c.thread);
        EXPECT_EQ(content.timeSensitive, c.timeSensitive);
        EXPECT_EQ(content.body, c.body);
        // Joined with "or" so that one set field is enough to fail: a base notice carries neither
        // a title nor anything learned about an asker.
        EXPECT_FALSE(content.title || content.asker || content.traceImage || content.documentCode || content.isNew);
        EXPECT_TRUE(script.calls.empty());
    }
}

TEST(NoticeEnricher, OnlyTraceDetailFetchesAndOnlyWhatStillWaits)
{
    for (const char* kind : {"ask", "escrow_task"}) {
        SCOPED_TRACE(kind);
        Script none;
        // With detail "none" even an ask stays at its base text, and the empty log shows that no
        // step was tried.
        EXPECT_EQ(NoticeEnricher::enrich(payload(kind), "none", none.steps()), NoticeEnricher::base(payload(kind)));
        EXPECT_TRUE(none.calls.empty());

        Script trace;
        // The read has to carry the same kind as the payload, or the enricher would fall back as
        // in the "another kind" row below.
        trace.read->kind = kind;
        NoticeEnricher::enrich(payload(kind), "trace", trace.steps());
        ASSERT_FALSE(trace.calls.empty());
        EXPECT_EQ(trace.calls.front(), "fetch " + kEvent + " " + kind);
    }
    EXPECT_EQ(NoticeEnricher::base(payload("escrow_task")).category, "VM_TASK");
    EXPECT_EQ(NoticeEnricher::base(payload("escrow_task")).threadID, "task");

    struct Case {
        const char* name;
        std::function<void(Script&)> setUp;
    };
    // Each row spoils one condition of the passing default. The comparison is on the whole notice,
    // so a half-enriched result, such as a title left over from a read that did not verify, would
    // fail too.
    const Case fallBacks[] = {
        {"the fetch fails", [](Script& s) { s.fetchThrows = true; }},
        {"nothing was found", [](Script& s) { s.read.reset(); }},
        {"no longer waiting", [](Script& s) { s.read->state = "done"; }},
        {"another kind", [](Script& s) { s.read->kind = "escrow_task"; }},
        {"the asker does not verify", [](Script& s) { s.verifies = false; }},
    };
    for (const Case& c : fallBacks) {
        SCOPED_TRACE(c.name);
        Script script;
        c.setUp(script);
        EXPECT_EQ(NoticeEnricher::enrich(payload("ask"), "trace", script.steps()), NoticeEnricher::base(payload("ask")));
    }
}

TEST(NoticeEnricher, NamesTheAskerItKnowsAndWarnsOfOneItDoesNot)
{
    Script fresh;
    EnrichedNotice content = NoticeEnricher::enrich(payload("ask"), "trace", fresh.steps());
    EXPECT_EQ(content.body, "Someone new is asking you something.");
    EXPECT_FALSE(content.title.has_value());
    EXPECT_TRUE(content.isNew);
    EXPECT_EQ(content.asker, fresh.asker());
    EXPECT_EQ(content.traceImage, std::filesystem::path("/tmp/trace.png"));
    // The exact log fixes the order: the asker is verified before being looked up, and drawn last.
    // An unknown asker's label is not asked for, and without a document code neither is a title.
    EXPECT_EQ(fresh.calls, (std::vector<std::string>{"fetch " + kEvent + " ask", "verify", "isKnown " + kAsker, "draw new"}));

    Script labelled;
    labelled.known = true;
    // The spaces around the label must be trimmed: " Dana " gives the title "Dana is asking".
    labelled.label = " Dana ";
    content = NoticeEnricher::enrich(payload("ask"), "trace", labelled.steps());
    EXPECT_EQ(content.title, "Dana is asking");
    EXPECT_EQ(content.body, "Someone is asking you something.");
    EXPECT_FALSE(content.isNew);

    // Known but without a label: the wording drops "new", yet there is no name to build a title
    // from, so the title stays absent.
    Script unlabelled;
    unlabelled.known = true;
    content = NoticeEnricher::enrich(payload("ask"), "trace", unlabelled.steps());
    EXPECT_FALSE(content.title.has_value());
    EXPECT_EQ(content.body, "Someone is asking you something.");

    // A check task from someone new keeps its own words.
    Script task;
    task.read->kind = "escrow_task";
    content = NoticeEnricher::enrich(payload("escrow_task"), "trace", task.steps());
    EXPECT_EQ(content.body, "Someone is asking you to allow a check.");
    EXPECT_FALSE(content.title.has_value());
    // The body does not mention that the asker is new, so the flag is what still carries it.
    EXPECT_TRUE(content.isNew);
}

TEST(NoticeEnricher, DocumentAsksNameTheDocument)
{
    struct Case {
        const char* name;
        std::optional<std::string> code;
        bool known;
        std::optional<std::string> label;
        std::optional<std::string> title;
        std::optional<std::string> expectedTitle;
        const char* body;
        const char* category;
    };
    // Sixteen lower-case hex digits, the form of code that the first four rows use to get a
    // document ask.
    const std::string code = "0123456789abcdef";
    // The asker decides the title and the document decides the body. A found document title is
    // quoted in the question; otherwise it reads "a document". A label of two spaces counts as no
    // label, giving "Someone is asking". A code in upper case or with 15 digits is dropped without
    // failing the notice, which then reads as an ordinary ask with no title.
    const Case cases[] = {
        {"new asker", code, false, std::nullopt, std::string("Lease"), std::string("Someone new is asking"),
         "Did you sign \u201CLease\u201D?", "VM_DOC_ASK"},
        {"known with a label", code, true, std::string("Dana"), std::nullopt, std::string("Dana is asking"),
         "Did you sign a document?", "VM_DOC_ASK"},
        {"known without a label", code, true, std::nullopt, std::nullopt, std::string("Someone is asking"),
         "Did you sign a document?", "VM_DOC_ASK"},
        {"known with a blank label", code, true, std::string("  "), std::nullopt, std::string("Someone is asking"),
         "Did you sign a document?", "VM_DOC_ASK"},
        {"upper-case code is a plain ask", "0123456789ABCDEF", true, std::nullopt, std::nullopt, std::nullopt,
         "Someone is asking you something.", "VM_ASK"},
        {"15-character code is a plain ask", "0123456789abcde", true, std::nullopt, std::nullopt, std::nullopt,
         "Someone is asking you something.", "VM_ASK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        script.read->documentCode = c.code;
        script.known = c.known;
        script.label = c.label;
        script.documentTitle = c.title;
        const EnrichedNotice content = NoticeEnricher::enrich(payload("ask"), "trace", script.steps());
        EXPECT_EQ(content.title, c.expectedTitle);
        EXPECT_EQ(content.body, c.body);
        EXPECT_EQ(content.category, c.category);
        EXPECT_EQ(content.threadID, "ask");
        // Ties the code to the category in both directions: a document ask carries its code, and a
        // code that was rejected must not leak into a plain ask.
        EXPECT_EQ(content.documentCode.has_value(), std::string(c.category) == "VM_DOC_ASK");
    }
}

TEST(NoticeEnricher, AFailedDrawingKeepsEverythingElse)
{
    Script script;
    script.known = true;
    script.label = "Dana";
    // The drawing step throws after the asker has been verified and named. The exception must not
    // leave enrich or send the notice back to its base text.
    script.drawingThrows = true;
    const EnrichedNotice content = NoticeEnricher::enrich(payload("ask"), "trace", script.steps());
    EXPECT_FALSE(content.traceImage.has_value());
    EXPECT_EQ(content.asker, script.asker());
    EXPECT_EQ(content.title, "Dana is asking");
    EXPECT_FALSE(content.isNew);
}

} } // namespace
