#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Devices/DevicesModel.h"
#include "Velmora/Devices/RecoveryKitView.h"
#include "Velmora/Devices/WordsField.h"
#include "Velmora/Devices/tests/KitTestSupport.h"
#include "Velmora/Frame/CallWatch.h"
#include "Velmora/Style/KitText.h"
#include "Velmora/Style/TextBlocks.h"
#include "tests/support/portable/MarkWorld.h"
#include "VelmoraVault/Vault/RecoveryKey.h"
#include "VelmoraVault/Support/Base64.h"
#include "tests/support/portable/DeviceFixtures.h"
#include "tests/support/portable/ScriptedPortableIdentity.h"

#include <QDialog>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::app;
using app::test::AnsweredPanels;
using app::test::FixedHealth;
using app::test::grabTo;
using app::test::waitUntil;
using Step = RecoveryKitView::Step;

namespace {

template <class T = QWidget> T* current(QWidget* root, const char* name)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return root->findChild<T*>(QString::fromLatin1(name));
}

QString headline(QWidget* root, const char* name = "lede")
{
    auto* lede = current<Lede>(root, name);
    return lede ? lede->heading()->text() : QString();
}

void click(QWidget* root, const char* name)
{
    auto* button = current<QAbstractButton>(root, name);
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isEnabled()) << name;
    button->click();
}

bool enabled(QWidget* root, const char* name)
{
    auto* button = current<QAbstractButton>(root, name);
    return button && button->isEnabled();
}

void type(QWidget* root, const QString& text)
{
    auto* field = current<WordsField>(root, "typedWords");
    ASSERT_NE(field, nullptr);
    field->setPlainText(text);
}

QString joined(const std::vector<std::string>& words, const QString& between)
{
    QStringList out;
    for (const std::string& word : words) out << QString::fromStdString(word);
    return out.join(between);
}

// The sheet as the home window shows it, over a model of `identity`.
struct Sheet {
    explicit Sheet(PortableIdentity& identity, std::function<Date()> now)
        : model(identity, std::move(now), QTimeZone(QByteArray("UTC"))),
          view(model, panels, Step::intro, std::nullopt, &watch, &health)
    {
        Palette::force(&view, Appearance::light);
        view.resize(600, 900);
        view.show();
        QObject::connect(&view, &RecoveryKitView::closeRequested, [this] { ++closed; });
    }
    AnsweredPanels panels;
    CallWatch watch;
    FixedHealth health;
    DevicesModel model;
    RecoveryKitView view;
    int closed = 0;
};

} // namespace

TEST(RecoveryKitView, MakingSavingAndCheckingAKitAsANewPersonWould)
{
    velmora::test::MarkWorld w;
    w.make();
    Sheet s(w.identity, [&] { return w.clock.now(); });
    const std::filesystem::path home = w.world.home.root();

    ASSERT_TRUE(waitUntil([&] { return !s.model.busy(); }));
    EXPECT_EQ(headline(&s.view), QStringLiteral("Make a recovery kit."));
    EXPECT_EQ(current<GoButton>(&s.view, "startKitButton")->titleText()->text(), QStringLiteral("Make my recovery kit"));
    EXPECT_TRUE(grabTo(&s.view, QStringLiteral("kit-1-intro")));

    click(&s.view, "startKitButton");
    ASSERT_TRUE(waitUntil([&] { return s.view.step() == Step::words && !s.model.busy(); }));
    ASSERT_TRUE(s.view.draft().has_value());
    const std::vector<std::string> words = s.view.draft()->words;
    ASSERT_EQ(words.size(), 7u);
    EXPECT_EQ(current<KitText>(&s.view, "kitWords")->text().split(QStringLiteral("  ")).size(), 7);
    EXPECT_TRUE(grabTo(&s.view, QStringLiteral("kit-2-words")));

    // Recording or sharing the screen hides the words at once.
    s.watch.setCapturing(true);
    EXPECT_EQ(headline(&s.view, "hiddenWords"), QStringLiteral("The words are hidden."));
    EXPECT_EQ(current(&s.view, "kitWords"), nullptr);
    EXPECT_TRUE(grabTo(&s.view, QStringLiteral("kit-2-hidden")));
    s.watch.setCapturing(false);
    EXPECT_NE(current(&s.view, "kitWords"), nullptr);

    click(&s.view, "wroteThemButton");
    EXPECT_EQ(s.view.step(), Step::typeBack);
    std::vector<std::string> swapped = words;
    std::swap(swapped[0], swapped[1]);
    type(&s.view, joined(swapped, QStringLiteral(" ")));
    EXPECT_FALSE(enabled(&s.view, "makeKitButton"));
    QString typed = joined(words, QStringLiteral(",\n"));
    typed[0] = typed[0].toUpper();
    type(&s.view, typed.toUpper().replace(QStringLiteral(","), QStringLiteral(", ")));
    EXPECT_TRUE(enabled(&s.view, "makeKitButton"));
    // Typed the way the words screen shows them, they stand in one line
    // across the whole field.
    type(&s.view, joined(words, QStringLiteral(" ")));
    EXPECT_TRUE(enabled(&s.view, "makeKitButton"));
    auto* field = current<WordsField>(&s.view, "typedWords");
    // The field is laid out again once the screen's layout has settled; on a
    // busy machine that can take more than one turn of the event loop.
    const auto lines = [field] { return field->document()->firstBlock().layout()->lineCount(); };
    const auto across = [field] { return field->viewport()->width() >= field->parentWidget()->width() - 1; };
    waitUntil([&] { return lines() == 1 && across(); }, 5000);
    EXPECT_EQ(lines(), 1);
    EXPECT_TRUE(across()) << field->viewport()->width() << " of " << field->parentWidget()->width();
    EXPECT_GE(field->height(), field->sizeHint().height());
    EXPECT_TRUE(grabTo(&s.view, QStringLiteral("kit-3-type-back")));

    click(&s.view, "makeKitButton");
    ASSERT_TRUE(waitUntil([&] { return s.view.step() == Step::save && !s.model.busy(); }));
    ASSERT_TRUE(s.view.draft()->file.has_value());
    ASSERT_TRUE(s.model.listing().has_value());
    const std::optional<DeviceSummary> kit = s.model.listing()->kitEntry();
    ASSERT_TRUE(kit.has_value());
    EXPECT_EQ(kit->publicLabel, "Recovery kit");
    EXPECT_EQ(kit->path, DeviceWords::Path::kitMade);
    std::size_t keyPosts = 0;
    for (const auto& request : w.fake.requestsTo("/api/marks/" + w.locator() + "/device-keys"))
        keyPosts += request.method == "POST" && request.body.find(kit->id.lowerText()) != std::string::npos;
    EXPECT_EQ(keyPosts, 1u);
    EXPECT_EQ(headline(&s.view), QStringLiteral("Save the file."));
    EXPECT_TRUE(grabTo(&s.view, QStringLiteral("kit-4-save")));

    // Closing now would lose the only copy of the file: it asks first, for
    // Escape as for Close.
    QTest::keyClick(&s.view, Qt::Key_Escape);
    EXPECT_EQ(s.closed, 0);
    EXPECT_TRUE(s.view.confirmingClose());
    s.view.close();
    EXPECT_EQ(s.closed, 0);
    EXPECT_TRUE(s.view.confirmingClose());
    EXPECT_TRUE(s.view.draft()->file.has_value());
    EXPECT_TRUE(grabTo(&s.view, QStringLiteral("kit-4-close-unsaved")));

    // A cancelled panel changes nothing.
    click(&s.view, "saveFileButton");
    EXPECT_EQ(s.view.step(), Step::save);

    const QString where = QString::fromStdString((home / "Velmora recovery kit.velmorakit").string());
    s.panels.saves.push_back(where);
    click(&s.view, "saveFileButton");
    EXPECT_EQ(s.panels.lastName, QStringLiteral("Velmora recovery kit.velmorakit"));
    ASSERT_EQ(s.view.step(), Step::saved);
    EXPECT_EQ(headline(&s.view), QStringLiteral("Saved."));
    const std::filesystem::path file = where.toStdString();
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), *s.view.draft()->file);
    const RecoveryKey::Envelope envelope = RecoveryKey::Envelope::fromFileBytes(Bytes(bytes.begin(), bytes.end()));
    EXPECT_EQ(envelope.headVersion, w.head().version);
    EXPECT_EQ(envelope.headHash, base64URLString(w.head().hash()));
    EXPECT_TRUE(grabTo(&s.view, QStringLiteral("kit-5-saved")));

    // Another file does not open with the words; the kit does.
    const std::filesystem::path other = home / "other.velmorakit";
    std::ofstream(other) << "{}";
    s.panels.opens.push_back(QString::fromStdString(other.string()));
    click(&s.view, "checkButton");
    ASSERT_TRUE(waitUntil([&] { return s.view.checkProblem().has_value(); }));
    EXPECT_EQ(*s.view.checkProblem(), QString::fromLatin1(RecoveryKitView::checkFailed));
    EXPECT_EQ(s.view.step(), Step::saved);
    EXPECT_NE(current(&s.view, "checkProblem"), nullptr);
    EXPECT_TRUE(grabTo(&s.view, QStringLiteral("kit-5-check-failed")));

    s.panels.opens.push_back(where);
    click(&s.view, "checkButton");
    ASSERT_TRUE(waitUntil([&] { return s.view.step() == Step::checked; }));
    EXPECT_EQ(s.view.checkProblem(), std::nullopt);
    EXPECT_EQ(headline(&s.view), QStringLiteral("Your kit works."));
    EXPECT_TRUE(waitUntil([&] { return current<PermissionRow>(&s.view, "permissionRow") != nullptr; }));
    EXPECT_TRUE(grabTo(&s.view, QStringLiteral("kit-6-checked")));

    click(&s.view, "doneButton");
    EXPECT_EQ(s.closed, 1);
    EXPECT_EQ(s.view.draft(), std::nullopt);
}

TEST(RecoveryKitView, ClosingWithoutSavingOnceConfirmedDropsTheFile)
{
    velmora::test::ScriptedPortableIdentity identity;
    Sheet s(identity, [] { return Date{1'700'100'000}; });
    RecoveryKitView view(s.model, s.panels, Step::save,
                         KitDraft{{"one", "two"}, Bytes{'k', 'i', 't'}, "Velmora recovery kit.velmorakit"}, &s.watch,
                         &s.health);
    int closed = 0;
    QObject::connect(&view, &RecoveryKitView::closeRequested, [&] { ++closed; });
    view.close();
    ASSERT_TRUE(view.confirmingClose());
    EXPECT_EQ(headline(&view, "closeUnsaved"), QStringLiteral("Close without saving the file?"));
    click(&view, "closeWithoutSaving");
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(view.draft(), std::nullopt);
}

TEST(RecoveryKitView, TheWindowsCloseButtonAsksAsCloseDoes)
{
    velmora::test::ScriptedPortableIdentity identity;
    Sheet s(identity, [] { return Date{1'700'100'000}; });
    QDialog window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new RecoveryKitView(s.model, s.panels, Step::save,
                                     KitDraft{{"one", "two"}, Bytes{'k', 'i', 't'}, "Velmora recovery kit.velmorakit"},
                                     &s.watch, &s.health);
    layout->addWidget(view);
    int closed = 0;
    QObject::connect(view, &RecoveryKitView::closeRequested, [&] {
        ++closed;
        window.reject();
    });
    window.show();
    QCoreApplication::processEvents();

    // At the save step the window stays and the screen asks first.
    window.close();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(closed, 0);
    ASSERT_TRUE(view->confirmingClose());
    EXPECT_TRUE(view->draft()->file.has_value());

    // Once it may go, the window's close button closes the screen as Close does.
    click(view, "closeWithoutSaving");
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(window.isVisible());
}

TEST(RecoveryKitView, ACloudFolderWarnsYetTheKitStillChecks)
{
    velmora::test::MarkWorld w;
    w.make();
    w.identity.draftKit();
    Sheet s(w.identity, [&] { return w.clock.now(); });
    KitDraft draft = w.identity.draftKit();
    const KitDraft made = w.identity.addKit(draft);
    RecoveryKitView view(s.model, s.panels, Step::save, made, &s.watch, &s.health);
    Palette::force(&view, Appearance::light);
    view.resize(600, 900);
    view.show();

    const std::filesystem::path cloud = w.world.home.root() / "Library/Mobile Documents/com~apple~CloudDocs";
    std::filesystem::create_directories(cloud);
    const QString where = QString::fromStdString((cloud / "Velmora recovery kit.velmorakit").string());
    s.panels.saves.push_back(where);
    click(&view, "saveFileButton");
    ASSERT_EQ(view.step(), Step::saved);
    EXPECT_EQ(headline(&view), QStringLiteral("This file is in iCloud Drive."));
    EXPECT_NE(current(&view, "saveElsewhere"), nullptr);
    EXPECT_TRUE(grabTo(&view, QStringLiteral("kit-5-cloud")));

    s.panels.opens.push_back(where);
    click(&view, "checkButton");
    EXPECT_TRUE(waitUntil([&] { return view.step() == Step::checked; }));
}

TEST(RecoveryKitView, TheIntroFollowsTheListAndBusyHoldsTheButtons)
{
    velmora::test::ScriptedPortableIdentity identity;
    DeviceListing listing = velmora::test::listingOf(
        {velmora::test::summaryOf("Mac", DeviceWords::Platform::mac, Date{1'700'000'000}, true),
         velmora::test::summaryOf("Recovery kit", DeviceWords::Platform::kit, Date{1'700'000'000}, false,
                                  DeviceWords::Kind::recovery)});
    listing.kitIsOlder = true;
    identity.setListing(listing);
    Sheet s(identity, [] { return Date{1'700'100'000}; });
    EXPECT_EQ(headline(&s.view), QStringLiteral("Make a recovery kit."));
    EXPECT_EQ(current(&s.view, "olderKit"), nullptr);

    s.model.refresh();
    ASSERT_TRUE(waitUntil([&] { return s.model.listing().has_value(); }));
    EXPECT_EQ(headline(&s.view), QStringLiteral("Replace your recovery kit."));
    EXPECT_NE(current(&s.view, "olderKit"), nullptr);
    EXPECT_EQ(current<GoButton>(&s.view, "startKitButton")->titleText()->text(), QStringLiteral("Make a new kit"));

    // While a kit is being made its buttons wait, even with the right words.
    click(&s.view, "startKitButton");
    ASSERT_TRUE(waitUntil([&] { return s.view.step() == Step::words; }));
    const std::vector<std::string> words = s.view.draft()->words;
    click(&s.view, "wroteThemButton");
    identity.hold("addKit");
    type(&s.view, joined(words, QStringLiteral(" ")));
    click(&s.view, "makeKitButton");
    ASSERT_TRUE(waitUntil([&] { return s.model.busy(); }));
    type(&s.view, joined(words, QStringLiteral(" ")));
    EXPECT_FALSE(enabled(&s.view, "makeKitButton"));
    identity.release("addKit");
    ASSERT_TRUE(waitUntil([&] { return !s.model.busy(); }));

    EXPECT_EQ(s.view.step(), Step::save);
}

TEST(RecoveryKitView, AFailedAdditionKeepsTheTypedWordsAndSaysWhy)
{
    velmora::test::ScriptedPortableIdentity identity;
    identity.fail("addKit", PortableUnavailable::refused("Start the kit again."));
    Sheet s(identity, [] { return Date{1'700'100'000}; });
    click(&s.view, "startKitButton");
    ASSERT_TRUE(waitUntil([&] { return s.view.step() == Step::words && !s.model.busy(); }));
    click(&s.view, "wroteThemButton");
    type(&s.view, QStringLiteral("one two three four five six seven"));
    click(&s.view, "makeKitButton");
    ASSERT_TRUE(waitUntil([&] { return s.model.problem().has_value() && !s.model.busy(); }));
    EXPECT_EQ(*s.model.problem(), QStringLiteral("Start the kit again."));
    EXPECT_EQ(s.view.step(), Step::typeBack);
    EXPECT_EQ(current<WordsField>(&s.view, "typedWords")->toPlainText(),
              QStringLiteral("one two three four five six seven"));
    EXPECT_NE(current<Outcome>(&s.view, "outcome")->problemText(), nullptr);
    click(&s.view, "showWordsAgain");
    EXPECT_EQ(s.view.step(), Step::words);
}

TEST(RecoveryKitView, ClosingBeforeTheFileExistsForgetsTheWords)
{
    velmora::test::ScriptedPortableIdentity identity;
    Sheet s(identity, [] { return Date{1'700'100'000}; });
    click(&s.view, "startKitButton");
    ASSERT_TRUE(waitUntil([&] { return s.view.step() == Step::words; }));
    s.view.close();
    EXPECT_EQ(s.closed, 1);
    EXPECT_EQ(s.view.draft(), std::nullopt);
}

} } // namespace
