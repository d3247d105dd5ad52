// The program ends as its last window closes, whatever the network is doing:
// run again as a program of its own, so that what the application waits for
// as it ends is seen from outside.
#include "Velmora/Details/ItemsModel.h"
#include "Velmora/Documents/DocumentVault.h"
#include "Velmora/Documents/SignDocumentModel.h"
#include "Velmora/Documents/SignedDocumentDetail.h"
#include "Velmora/Documents/tests/DocumentWorld.h"
#include "Velmora/Frame/MacSheet.h"
#include "Velmora/Frame/WorkPool.h"
#include "Velmora/Requests/AskSomeoneView.h"
#include "Velmora/Shell/VelmoraMacApp.h"
#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Documents/PublishedStore.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Identity/IdentityRecord.h"
#include "VelmoraVault/Platform/PresenceGate.h"
#include "VelmoraVault/Portable/LivePortableIdentity.h"
#include "VelmoraVault/Roster/Uuid.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Support/Base64.h"
#include "tests/support/common/ChildProcess.h"
#include "tests/support/common/FreshRun.h"
#include "tests/support/common/TempHome.h"
#include "tests/support/directory/FakeDirectory.h"
#include "tests/support/directory/FakeKeysAndRotations.h"
#include "tests/support/directory/FakeMarks.h"
#include "tests/support/paper/Paper.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>
#include <optional>
#include <string>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

// Where the run below finds the directory, named by the test that runs it.
constexpr const char* kDirectoryVariable = "VELMORA_TEST_SILENT_DIRECTORY";
// What the run says once its requests are on their way, and as it closes its
// window; what it is told once the directory holds them.
const std::string kAsking = "asking the directory";
const std::string kClosing = "closing the window during the look-up";
const std::string kClose = "close";

// Reads the child's lines until one is `what`: false when it ended first.
bool saidLine(velmora::test::ChildProcess& run, const std::string& what)
{
    while (const std::optional<std::string> line = run.readLine())
        if (*line == what) return true;
    return false;
}

// The child programs' common end: says `doing`, waits for the test to say
// "close", says `closing` and closes `window` as the person does, then runs
// the application until it ends. An ASSERT in a helper returns from it only:
// the caller runs nothing after it.
void closeWhenTold(QWidget& window, const std::string& doing, const std::string& closing)
{
    std::printf("\n%s\n", doing.c_str());
    std::fflush(stdout);
    std::string told;
    ASSERT_TRUE(std::getline(std::cin, told));
    ASSERT_EQ(told, kClose);
    QApplication::setQuitOnLastWindowClosed(true);
    QTimer::singleShot(0, &window, [&window, closing] {
        std::printf("\n%s\n", closing.c_str());
        std::fflush(stdout);
        window.close();
    });
    VelmoraMacApp::exec();
}

// A directory that takes every request and never answers: the person closes
// "Send a request" while Velmora checks a number, and so the program, while
// other work of the window (a check of the device list, say) waits on the
// directory too. The program has gone well before either would give up (a
// minute). Run on the processors given (all of this process's when none).
void closeDuringALookUpOverASilentDirectory(std::optional<int> cores)
{
    velmora::test::TempHome home;
    velmora::testing::FakeDirectory fake;
    fake.on("GET", "/api/.*", [](const auto&, const auto&, auto&) {
        return velmora::testing::FakeDirectory::Reply::silent();
    });
    const std::string program = velmora::test::thisProgram();
    ASSERT_FALSE(program.empty());
    velmora::test::ChildProcess::Options options;
    options.environment = velmora::test::freshEnvironment(home.root() / "program",
                                                          {{kDirectoryVariable, fake.baseText() + "/"}});
    options.talk = true;
    // Ten seconds stand for "at once" on a machine six copies of the tests
    // share: far less than the minute after which the look-up gives up.
    options.most = std::chrono::seconds(10);
    options.cores = cores;
    velmora::test::ChildProcess run("The program", program,
                                    {"--gtest_also_run_disabled_tests",
                                     "--gtest_filter=AppExitTest.DISABLED_ClosesItsWindowDuringALookUp"},
                                    options);
    ASSERT_TRUE(run.started());
    const auto said = [&run](const std::string& what) { return saidLine(run, what); };
    const auto reached = [&fake] {
        return !fake.requestsTo("/api/resolve/0a1b").empty()
            && !fake.requestsTo("/api/marks/0a1b2c3d4e5f6789/roster").empty();
    };
    bool closing = false;
    if (said(kAsking)) {
        // The window closes only once the directory holds both requests.
        for (int waited = 0; !reached() && waited < 200; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(reached()) << "the requests never reached the directory";
        closing = run.writeLine(kClose) && said(kClosing);
    }
    const velmora::test::ChildEnd end = run.finish();
    EXPECT_TRUE(closing) << end.output;
    EXPECT_TRUE(end.ended) << "the program was still running 10 s after its last window closed";
    EXPECT_TRUE(end.clean()) << "the program " << end.told() << "\n" << end.output;
}

TEST(AppExitTest, TheProgramClosedDuringALookUpOverASilentDirectoryEnds)
{
    closeDuringALookUpOverASilentDirectory(std::nullopt);
}

// On one processor, where a pool sized to the processors has one thread: the
// second read does not wait behind the first for its minute.
TEST(AppExitTest, TheProgramClosedDuringALookUpOverASilentDirectoryEndsOnOneProcessor)
{
    closeDuringALookUpOverASilentDirectory(1);
}

// The program of the tests above: the request sheet alone is its window.
TEST(AppExitTest, DISABLED_ClosesItsWindowDuringALookUp)
{
    const char* base = std::getenv(kDirectoryVariable);
    ASSERT_NE(base, nullptr) << "run by AppExitTest.TheProgramClosedDuringALookUpOverASilentDirectoryEnds";
    const std::optional<Url> directory = Url::parse(base);
    ASSERT_TRUE(directory.has_value());
    {
        AskSomeoneView view(*directory, QString(), {});
        view.resize(MacSheet::idealWidth, MacSheet::idealHeight);
        view.show();
        QCoreApplication::processEvents();
        auto* field = view.findChild<QLineEdit*>(QStringLiteral("markNumberField"));
        ASSERT_NE(field, nullptr);
        QTest::keyClicks(field, QStringLiteral("0a1b2c3d4e5f6789"));
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(view.resolving());
        // Work that nothing stops but the end of the program.
        HTTPRequest roster;
        roster.url = *Url::parse(std::string(base) + "api/marks/0a1b2c3d4e5f6789/roster");
        QFuture<void> unowned = QtConcurrent::run(workPool(), [roster] {
            try {
                VelmoraHTTP::session().send(roster);
            } catch (const URLError&) {
            }
        });
        closeWhenTold(view, kAsking, kClosing);
    }
}

// Where the runs below find the directory that makes their mark.
constexpr const char* kMarkDirectoryVariable = "VELMORA_TEST_MARK_DIRECTORY";
const std::string kMaking = "making the mark";
const std::string kClosingWhileMaking = "closing the window during the registration";

// What a run of the program keeps in its home, told by a run of its own.
struct Kept {
    std::string key;    // the identity key's public key, or "none"
    std::string record; // the record's locator and entry id, or "none"
};

// The options of a run of this program in `home`, told `variables`, that
// has `seconds` to end.
velmora::test::ChildProcess::Options runIn(const std::filesystem::path& home,
                                           const std::vector<std::pair<std::string, std::string>>& variables,
                                           int seconds)
{
    velmora::test::ChildProcess::Options options;
    options.environment = velmora::test::freshEnvironment(home, variables);
    options.talk = true;
    options.most = std::chrono::seconds(seconds);
    return options;
}

// The lines a run of this program's disabled test `test` says in `home`.
std::vector<std::string> linesOfReading(const std::filesystem::path& home, const std::string& test)
{
    velmora::test::ChildProcess run("The reading", velmora::test::thisProgram(),
                                    {"--gtest_also_run_disabled_tests", "--gtest_filter=AppExitTest.DISABLED_" + test},
                                    runIn(home, {}, 20));
    std::vector<std::string> lines;
    while (const std::optional<std::string> line = run.readLine()) lines.push_back(*line);
    velmora::test::expectCleanEnd(run.finish(), "the reading");
    return lines;
}

Kept keptIn(const std::filesystem::path& home)
{
    Kept kept;
    for (const std::string& line : linesOfReading(home, "TellsWhatThisComputerKeeps")) {
        if (line.starts_with("key ")) kept.key = line.substr(4);
        if (line.starts_with("record ")) kept.record = line.substr(7);
    }
    return kept;
}

// The program in `run` says `doing`, then is told to close its window once
// the directory has applied what it sent (`applied`) and holds its answer,
// which goes a second after the window closed. How the program ended.
velmora::test::ChildEnd closedWhileTheAnswerIsHeld(velmora::test::ChildProcess& run,
                                                   velmora::testing::FakeDirectory& fake, const std::string& doing,
                                                   const std::string& closing, const std::function<bool()>& applied)
{
    bool closed = false;
    if (saidLine(run, doing)) {
        for (int waited = 0; !applied() && waited < 200; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(applied()) << "what the program sent never reached the directory";
        closed = run.writeLine(kClose) && saidLine(run, closing);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    fake.releaseHeld();
    velmora::test::ChildEnd end = run.finish();
    EXPECT_TRUE(closed) << end.output;
    EXPECT_TRUE(end.ended) << "the program was still running 30 s after its last window closed";
    EXPECT_TRUE(end.clean()) << "the program " << end.told() << "\n" << end.output;
    return end;
}

// The person closes the window while "Make my mark" waits on a slow
// directory that has already registered the mark. The program goes on, with
// no window, until the directory answers a second later, and ends then; the
// mark the directory holds is this computer's, with its key and its record.
TEST(AppExitTest, AMarkTheDirectoryRegisteredAsTheWindowClosesIsKept)
{
    velmora::test::TempHome home;
    velmora::testing::FakeDirectory fake;
    velmora::testing::FakeMarks::install(fake, SystemClock::shared());
    velmora::testing::installKeysAndRotations(fake);
    fake.afterApplying("POST", "/api/marks", velmora::testing::FakeDirectory::Reply::Delivery::held);
    const std::filesystem::path programHome = home.root() / "program";
    velmora::test::ChildProcess run("The program", velmora::test::thisProgram(),
                                    {"--gtest_also_run_disabled_tests",
                                     "--gtest_filter=AppExitTest.DISABLED_ClosesItsWindowWhileItsMarkIsRegistered"},
                                    runIn(programHome, {{kMarkDirectoryVariable, fake.baseText() + "/"}}, 30));
    ASSERT_TRUE(run.started());
    const velmora::test::ChildEnd end = closedWhileTheAnswerIsHeld(
        run, fake, kMaking, kClosingWhileMaking, [&fake] { return !velmora::testing::FakeMarks::withChains(fake).empty(); });

    const std::vector<std::string> held = velmora::testing::FakeMarks::withChains(fake);
    ASSERT_EQ(held.size(), 1u);
    const Kept kept = keptIn(programHome);
    const nlohmann::json first = velmora::testing::FakeMarks::mark(fake, held[0])["chain"][0]["roster"];
    EXPECT_EQ(kept.key, first["entries"][0]["public_key"].get<std::string>())
        << "the directory holds a mark whose key this computer no longer has\n"
        << end.output;
    const std::optional<Uuid> entry = Uuid::parse(first["entries"][0]["id"].get<std::string>());
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(kept.record, held[0] + " " + entry->lowerText());
}

// The program of the test above: its window, and the mark made behind it.
TEST(AppExitTest, DISABLED_ClosesItsWindowWhileItsMarkIsRegistered)
{
    const char* base = std::getenv(kMarkDirectoryVariable);
    ASSERT_NE(base, nullptr) << "run by AppExitTest.AMarkTheDirectoryRegisteredAsTheWindowClosesIsKept";
    const std::optional<Url> directory = Url::parse(base);
    ASSERT_TRUE(directory.has_value());
    auto gate = std::make_shared<ScriptedPresenceGate>();
    gate->script(std::vector<PresenceAnswer>(20, PresenceAnswer::allow));
    PresenceGate::setShared(gate);
    auto identity = std::make_shared<LivePortableIdentity>(*directory);
    QWidget window;
    window.show();
    QCoreApplication::processEvents();
    QFuture<void> making = QtConcurrent::run(workPool(), [identity] {
        try {
            identity->makeMark();
            std::printf("\nmade\n");
        } catch (const std::exception& failure) {
            std::printf("\nnot made: %s\n", failure.what());
        }
        std::fflush(stdout);
    });
    closeWhenTold(window, kMaking, kClosingWhileMaking);
}

// Tells what the home it runs in keeps: the identity key and the record.
TEST(AppExitTest, DISABLED_TellsWhatThisComputerKeeps)
{
    std::string key = "none";
    try {
        key = base64URLString(IdentityKey::load().publicKeyDER());
    } catch (const std::exception&) {
    }
    std::string record = "none";
    if (const std::optional<IdentityRecord> stored = IdentityRecord::load())
        record = stored->locator + " " + stored->entryID.lowerText();
    std::printf("\nkey %s\nrecord %s\n", key.c_str(), record.c_str());
    std::fflush(stdout);
}


// Where the runs below find the directory the signing is published on, and
// the PDF they sign.
constexpr const char* kSignDirectoryVariable = "VELMORA_TEST_SIGN_DIRECTORY";
constexpr const char* kSignFileVariable = "VELMORA_TEST_SIGN_FILE";
const std::string kSigning = "signing the document";
const std::string kClosingWhileSigning = "closing the window during the publishing";

// What a run of the program keeps of its signings, told by a run of its own:
// the statements recorded as published, and the codes of the signed records
// among the person's details.
struct KeptSignings {
    std::vector<std::string> published;
    std::vector<std::string> records;
};

KeptSignings signingsKeptIn(const std::filesystem::path& home)
{
    KeptSignings kept;
    for (const std::string& line : linesOfReading(home, "TellsWhatThisComputerKeepsOfItsSignings")) {
        if (line.starts_with("published ")) kept.published.push_back(line.substr(10));
        if (line.starts_with("record ")) kept.records.push_back(line.substr(7));
    }
    return kept;
}

// The program makes its key and says it; the directory lists it on a mark's
// device list, whose locator the program is told to sign with. An ASSERT in a
// helper returns from it only: the program then waits for a locator and the
// test fails on its end.
void listTheProgramsKey(velmora::test::ChildProcess& run, velmora::testing::FakeDirectory& fake)
{
    std::optional<std::string> keyLine;
    while (const std::optional<std::string> line = run.readLine())
        if (line->starts_with("key ")) {
            keyLine = line->substr(4);
            break;
        }
    ASSERT_TRUE(keyLine.has_value());
    const std::optional<Bytes> der = base64URLDecodeStrict(*keyLine);
    ASSERT_TRUE(der.has_value());
    velmora::test::ChainBuilder chain;
    test::serveListWith(fake, chain, *der);
    EXPECT_TRUE(run.writeLine(chain.locator()));
}

// The codes of the documents the directory publishes.
std::vector<std::string> publishedCodesOf(velmora::testing::FakeDirectory& fake)
{
    std::vector<std::string> codes;
    fake.withState([&codes](velmora::testing::FakeDirectory::State& state) {
        if (state.data.contains("documents"))
            for (const auto& [code, statements] : state.data["documents"].items()) codes.push_back(code);
    });
    return codes;
}

// A PDF to sign, written in `folder`.
std::filesystem::path leaseIn(const std::filesystem::path& folder)
{
    const std::filesystem::path file = folder / "lease.pdf";
    const Bytes pdf = paper::rawPdf({paper::linesPage({"Lease of the flat at 12 Harbour Road"})}, "Lease");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
    return file;
}

// A directory with the document endpoints, a PDF to sign, and the home of
// the program that signs it.
struct SigningWorld {
    velmora::test::TempHome home;
    SystemClock clock;
    velmora::testing::FakeDirectory fake;
    std::filesystem::path file = leaseIn(home.root());
    std::filesystem::path programHome = home.root() / "program";

    SigningWorld() { velmora::testing::FakeDocuments::install(fake, clock); }

    // A run of this program's disabled test `test` over this world.
    std::unique_ptr<velmora::test::ChildProcess> run(const std::string& test)
    {
        return std::make_unique<velmora::test::ChildProcess>(
            "The program", velmora::test::thisProgram(),
            std::vector<std::string>{"--gtest_also_run_disabled_tests", "--gtest_filter=AppExitTest.DISABLED_" + test},
            runIn(programHome, {{kSignDirectoryVariable, fake.baseText() + "/"}, {kSignFileVariable, file.string()}},
                  30));
    }
};

// The person signs a PDF for anyone holding the page and closes the window
// while the directory, which has already published the signing, is slow to
// answer. The program goes on, with no window, until the answer comes a
// second later, and ends then; what the directory publishes is this
// computer's too: recorded as published, and kept among the person's details.
TEST(AppExitTest, ASigningTheDirectoryPublishedAsTheWindowClosesIsKept)
{
    SigningWorld w;
    velmora::testing::FakeDirectory& fake = w.fake;
    fake.afterApplying("POST", "/api/documents", velmora::testing::FakeDirectory::Reply::Delivery::held);
    const std::unique_ptr<velmora::test::ChildProcess> program = w.run("ClosesItsWindowWhileItsSigningIsPublished");
    velmora::test::ChildProcess& run = *program;
    ASSERT_TRUE(run.started());
    const auto publishedCodes = [&fake] { return publishedCodesOf(fake); };
    listTheProgramsKey(run, fake);
    const velmora::test::ChildEnd end = closedWhileTheAnswerIsHeld(run, fake, kSigning, kClosingWhileSigning,
                                                                   [&publishedCodes] { return !publishedCodes().empty(); });

    const std::vector<std::string> codes = publishedCodes();
    ASSERT_EQ(codes.size(), 1u);
    std::string statement;
    fake.withState([&](velmora::testing::FakeDirectory::State& state) {
        statement = state.data["documents"][codes[0]][0]["statement_sha256"].get<std::string>();
    });
    const KeptSignings kept = signingsKeptIn(w.programHome);
    EXPECT_EQ(kept.published, std::vector<std::string>{statement})
        << "the directory publishes a signing this computer does not record as published\n"
        << end.output;
    EXPECT_EQ(kept.records, std::vector<std::string>{codes[0]})
        << "the directory publishes a signing whose record this computer does not keep\n"
        << end.output;
}

// The signing of the programs of the tests above and below: the PDF read,
// the person's details as they are at a start (locked), and the window.
struct Signer {
    std::shared_ptr<SignDocumentModel> model;
    ItemsModel items;
    ItemsModelVault vault{items};
    QWidget window;
};

// The PDF read and ready to sign with the locator the test tells, once this
// run has made its key and told it; none when the run cannot go on.
std::shared_ptr<SignDocumentModel> readToSign()
{
    const char* base = std::getenv(kSignDirectoryVariable);
    const char* file = std::getenv(kSignFileVariable);
    if (!base || !file) {
        ADD_FAILURE() << "run by the signing tests of AppExitTest";
        return nullptr;
    }
    const std::optional<Url> directory = Url::parse(base);
    if (!directory) {
        ADD_FAILURE() << "no directory at " << base;
        return nullptr;
    }
    auto gate = std::make_shared<ScriptedPresenceGate>();
    gate->script(std::vector<PresenceAnswer>(20, PresenceAnswer::allow));
    PresenceGate::setShared(gate);
    const IdentityKey key = IdentityKey::create(PresencePolicy::userPresence);
    std::printf("\nkey %s\n", base64URLString(key.publicKeyDER()).c_str());
    std::fflush(stdout);
    std::string locator;
    if (!std::getline(std::cin, locator)) return nullptr;
    auto model = std::make_shared<SignDocumentModel>(QUrl::fromLocalFile(QString::fromStdString(file)), *directory,
                                                     QString::fromStdString(locator));
    if (!test::finished(model->load()) || !model->stage().draft) {
        ADD_FAILURE() << "the PDF could not be read: " << model->stage().refusal.toStdString();
        return nullptr;
    }
    return model;
}

// The signing, its window up; none when the run cannot go on.
std::unique_ptr<Signer> readyToSign()
{
    std::shared_ptr<SignDocumentModel> model = readToSign();
    if (!model) return nullptr;
    auto signer = std::make_unique<Signer>();
    signer->model = std::move(model);
    signer->window.show();
    QCoreApplication::processEvents();
    return signer;
}

// The program of the test above: its window, and the signing behind it, into
// the person's details as they are at a start (locked).
TEST(AppExitTest, DISABLED_ClosesItsWindowWhileItsSigningIsPublished)
{
    const std::unique_ptr<Signer> signer = readyToSign();
    ASSERT_NE(signer, nullptr);
    SignDocumentModel& model = *signer->model;
    const QFuture<void> signing = model.sign(*model.stage().draft, signer->vault);
    closeWhenTold(signer->window, kSigning, kClosingWhileSigning);
}

const std::string kWithdrawing = "withdrawing the document";
const std::string kClosingWhileWithdrawing = "closing the window during the withdrawal";

// The person has signed a PDF for anyone holding the page and stops that
// (asks each time from now on), then closes the window while the directory,
// which has already withdrawn it, is slow to answer. The program ends once
// the answer comes, and no longer records as published what the directory
// no longer publishes.
TEST(AppExitTest, AWithdrawalTheDirectoryAppliedAsTheWindowClosesIsKept)
{
    SigningWorld w;
    velmora::testing::FakeDirectory& fake = w.fake;
    const std::unique_ptr<velmora::test::ChildProcess> program = w.run("ClosesItsWindowWhileItsSigningIsWithdrawn");
    velmora::test::ChildProcess& run = *program;
    ASSERT_TRUE(run.started());
    listTheProgramsKey(run, fake);
    std::optional<std::string> code;
    while (const std::optional<std::string> line = run.readLine())
        if (line->starts_with("signed ")) {
            code = line->substr(7);
            break;
        }
    ASSERT_TRUE(code.has_value()) << run.finish().output;
    ASSERT_EQ(publishedCodesOf(fake), std::vector<std::string>{*code});
    fake.afterApplying("POST", "/api/documents/" + *code + "/unpublish",
                       velmora::testing::FakeDirectory::Reply::Delivery::held);
    EXPECT_TRUE(run.writeLine("go"));
    const velmora::test::ChildEnd end = closedWhileTheAnswerIsHeld(
        run, fake, kWithdrawing, kClosingWhileWithdrawing, [&fake] { return publishedCodesOf(fake).empty(); });

    EXPECT_TRUE(publishedCodesOf(fake).empty());
    const KeptSignings kept = signingsKeptIn(w.programHome);
    EXPECT_EQ(kept.records, std::vector<std::string>{*code});
    EXPECT_TRUE(kept.published.empty())
        << "the directory withdrew a signing this computer still records as published\n"
        << end.output;
}

// The program of the test above: the signing, published and kept, then its
// withdrawal behind the window.
TEST(AppExitTest, DISABLED_ClosesItsWindowWhileItsSigningIsWithdrawn)
{
    const std::unique_ptr<Signer> signer = readyToSign();
    ASSERT_NE(signer, nullptr);
    SignDocumentModel& model = *signer->model;
    ASSERT_TRUE(test::finished(model.sign(*model.stage().draft, signer->vault)));
    ASSERT_EQ(model.published(), true);
    ASSERT_EQ(model.stage().kind, SignDocumentModel::Stage::Kind::signed_);
    const SignedDocument document = *model.stage().document;
    std::printf("\nsigned %s\n", document.code.c_str());
    std::fflush(stdout);
    std::string told;
    ASSERT_TRUE(std::getline(std::cin, told));
    const Url base = model.base();
    QFuture<void> withdrawing = QtConcurrent::run(workPool(), [document, base] {
        try {
            SignedDocumentDetail::withdraw(document, base);
        } catch (const std::exception&) {
        }
    });
    closeWhenTold(signer->window, kWithdrawing, kClosingWhileWithdrawing);
}

// Tells what the home it runs in keeps of its signings.
TEST(AppExitTest, DISABLED_TellsWhatThisComputerKeepsOfItsSignings)
{
    auto gate = std::make_shared<ScriptedPresenceGate>();
    gate->script(std::vector<PresenceAnswer>(4, PresenceAnswer::allow));
    PresenceGate::setShared(gate);
    if (const std::optional<Defaults::List> list = Defaults::standard()->list(PublishedStore::key))
        for (const Defaults::Scalar& value : *list)
            if (const auto* hash = std::get_if<std::string>(&value)) std::printf("\npublished %s\n", hash->c_str());
    const auto store = ItemStore::openForThisDevice({}, IdentityKey::authContext("Read the details", 60));
    for (const ItemStore::Summary& summary : store->listing().summaries)
        if (const std::optional<SignedDocument> document = SignedDocument::fromItem(store->item(summary.id)))
            std::printf("\nrecord %s\n", document->code.c_str());
    std::fflush(stdout);
}

} } // namespace
} // namespace velmora::app
