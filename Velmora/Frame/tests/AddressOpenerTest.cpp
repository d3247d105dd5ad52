// Handing an address to this desktop's opener, with openers of the test's
// own that open, refuse, keep running or are missing.
#include "Velmora/Frame/AddressOpener.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <iterator>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

// A program that writes the address it was given beside itself, then runs
// `then`.
QString opener(const QTemporaryDir& dir, const QString& name, const QString& then)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > \"$0.got\"\n%1\n").arg(then).toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QString given(const QString& program)
{
    QFile file(program + QStringLiteral(".got"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(AddressOpenerTest, NothingThatCouldOpenTheAddressIsToldAndAnOpenerThatRunsOnIsNot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QUrl address(QStringLiteral("mailto:?subject=A%20request&body=https%3A%2F%2Fexample.test%2Fr%2F1"));
    const struct {
        const char* why;
        QString program;
        bool told;
    } cases[] = {
        {"opened", opener(dir, QStringLiteral("opens"), QStringLiteral("exit 0")), false},
        {"nothing to open it with", opener(dir, QStringLiteral("refuses"), QStringLiteral("exit 3")), true},
        {"the opener died", opener(dir, QStringLiteral("dies"), QStringLiteral("kill -9 $$")), true},
        // Runs until the test lets it end, as a browser would until closed.
        {"still running: a browser in the foreground",
         opener(dir, QStringLiteral("stays"),
                QStringLiteral("while [ ! -e \"$0.end\" ]; do sleep 0.05; done; : > \"$0.ended\"")),
         false},
        {"no opener on this computer", dir.filePath(QStringLiteral("missing")), true},
    };
    // Counted for the whole test: an opener may end after its case.
    std::array<int, std::size(cases)> toldFor{};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        int& told = toldFor[static_cast<std::size_t>(&c - cases)];
        addressOpenerWith(c.program)(address, [&told] { ++told; });
        // However long it takes on this machine: the opener has run (it wrote
        // what it was given) and a case that tells has told; a case that must
        // not tell then has a while to tell wrongly.
        const bool runs = QFile::exists(c.program);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return (!runs || !given(c.program).isEmpty()) && (!c.told || told > 0); }, 20000));
        if (!c.told) QTest::qWait(1500);
        EXPECT_EQ(told, c.told ? 1 : 0);
        if (QFile::exists(c.program)) {
            EXPECT_EQ(given(c.program), address.toString(QUrl::FullyEncoded));
        }
    }
    // Once the opener that ran on ends well, nothing is told either, and it
    // leaves nothing behind.
    QFile(dir.filePath(QStringLiteral("stays.end"))).open(QIODevice::WriteOnly);
    QElapsedTimer ending;
    ending.start();
    while (ending.elapsed() < 5000 && !QFile::exists(dir.filePath(QStringLiteral("stays.ended")))) QTest::qWait(20);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("stays.ended"))));
    QTest::qWait(200);
    EXPECT_EQ(toldFor[3], 0) << cases[3].why;
}

TEST(AddressOpenerTest, AnAddressWithoutASchemeIsNeverHandedOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = opener(dir, QStringLiteral("opens"), QStringLiteral("exit 0"));
    int told = 0;
    addressOpenerWith(program)(QUrl(QStringLiteral("-x/../etc")), [&] { ++told; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return told == 1; }, 2000));
    QTest::qWait(200);
    EXPECT_FALSE(QFile::exists(program + QStringLiteral(".got")));
}

} } // namespace
} // namespace velmora::app
