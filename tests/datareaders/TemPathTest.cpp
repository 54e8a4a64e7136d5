/*
 * Checks how a path is recognised as TEM input, against real entries in a temporary folder, since
 * the answer depends on what is on disk and not on the name alone. isTemPath accepts existing
 * regular files with the suffix in any case; isNativeTemSource also accepts a folder.
 */
#include "datareaders/TemLine.h"
#include "datareaders/TemPath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void touch(const QString& path)
{
    QFile file(path);
    // Opening for writing creates the empty file; the destructor closes it.
    file.open(QIODevice::WriteOnly);
}

}  // namespace

TEST(TemPath, RegularFilesWithTemSuffixInAnyCase)
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    for (const char* name : {"L100.tem", "L100.TEM", "L100.Tem", "L100.tem.bak", "L100.cdi", "tem"})
        touch(root.filePath(QString::fromLatin1(name)));
    root.mkdir(QStringLiteral("x.tem"));
    root.mkpath(QStringLiteral("mixed"));
    touch(root.filePath(QStringLiteral("mixed/L1.tem")));
    touch(root.filePath(QStringLiteral("mixed/L1.cdi")));
    root.mkpath(QStringLiteral("onlytem"));
    touch(root.filePath(QStringLiteral("onlytem/L1.TEM")));
    root.mkpath(QStringLiteral("temfolder/sub.tem"));
    root.mkpath(QStringLiteral("empty"));

    // The two answers differ only for "onlytem". "mixed" is refused for the .cdi file beside its
    // TEM file, "temfolder" because its one entry is itself a folder, and "tem" because it has no
    // suffix.
    const struct {
        const char* path;
        bool tem;
        bool nativeSource;
    } cases[] = {
        {"L100.tem", true, true},      {"L100.TEM", true, true},      {"L100.Tem", true, true},
        {"L100.tem.bak", false, false}, {"L100.cdi", false, false},    {"tem", false, false},
        {"x.tem", false, false},        {"missing.tem", false, false}, {"mixed", false, false},
        {"onlytem", false, true},       {"temfolder", false, false},   {"empty", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = root.filePath(QString::fromLatin1(c.path));
        EXPECT_EQ(qirdata::isTemPath(path), c.tem);
        EXPECT_EQ(qirdata::isNativeTemSource(path), c.nativeSource);
    }
    EXPECT_FALSE(qirdata::isTemPath(QString()));
}
