#include "ClipFixtures.h"

#include "grid/PublishStagedOutputs.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace processing::polygonclip;

namespace {

class PublishStagedOutputsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("out")));
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("stage")));
        out = QDir(QDir(root.path()).filePath(QStringLiteral("out")));
        stage = QDir(QDir(root.path()).filePath(QStringLiteral("stage")));
    }
    void TearDown() override { setPublishTestHooks({}); }

    std::map<QString, QByteArray> folderContent(const QDir& dir) const
    {
        std::map<QString, QByteArray> content;
        for (const QString& name : dir.entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
            content[name] = clipfixtures::fileBytes(dir.filePath(name));
        return content;
    }

    std::string publishError()
    {
        QStringList written;
        try {
            publishStagedOutputs(stage, out.filePath(QStringLiteral("a.ers")), &written);
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(written.isEmpty());
            return e.what();
        }
        return {};
    }

    QTemporaryDir root;
    QDir out;
    QDir stage;
};

TEST_F(PublishStagedOutputsTest, IntoEmptyFolderListsFilesAndLeavesNoBackup)
{
    clipfixtures::writeBytes(stage.filePath(QStringLiteral("a.tif")), "new tif");
    clipfixtures::writeBytes(stage.filePath(QStringLiteral("a.tif.aux.xml")), "new aux");
    QStringList written{QStringLiteral("earlier")};
    publishStagedOutputs(stage, out.filePath(QStringLiteral("a.tif")), &written);
    EXPECT_EQ(written, (QStringList{QStringLiteral("earlier"), out.filePath(QStringLiteral("a.tif")),
                                    out.filePath(QStringLiteral("a.tif.aux.xml"))}));
    const std::map<QString, QByteArray> expected{{QStringLiteral("a.tif"), "new tif"},
                                                 {QStringLiteral("a.tif.aux.xml"), "new aux"}};
    EXPECT_EQ(folderContent(out), expected);
}

TEST_F(PublishStagedOutputsTest, ReplacesOldOutputAndItsMetadataButLeavesOtherFiles)
{
    clipfixtures::writeBytes(out.filePath(QStringLiteral("a.tif")), "old tif");
    clipfixtures::writeBytes(out.filePath(QStringLiteral("a.tif.aux.xml")), "old aux");
    clipfixtures::writeBytes(out.filePath(QStringLiteral("a.tif.ovr")), "old ovr");
    clipfixtures::writeBytes(out.filePath(QStringLiteral("a.tfw")), "world");
    clipfixtures::writeBytes(out.filePath(QStringLiteral("A.tif")), "other case");
    clipfixtures::writeBytes(stage.filePath(QStringLiteral("a.tif")), "new tif");
    QStringList written;
    publishStagedOutputs(stage, out.filePath(QStringLiteral("a.tif")), &written);
    const std::map<QString, QByteArray> expected{{QStringLiteral("a.tif"), "new tif"},
                                                 {QStringLiteral("a.tfw"), "world"},
                                                 {QStringLiteral("A.tif"), "other case"}};
    EXPECT_EQ(folderContent(out), expected);
    EXPECT_EQ(written, QStringList{out.filePath(QStringLiteral("a.tif"))});
}

TEST_F(PublishStagedOutputsTest, AFailureAtAnyRenameLeavesTheEarlierOutputByteForByte)
{
    clipfixtures::writeBytes(out.filePath(QStringLiteral("a")), "old data");
    clipfixtures::writeBytes(out.filePath(QStringLiteral("a.ers")), "old header");
    clipfixtures::writeBytes(out.filePath(QStringLiteral("a.ers.aux.xml")), "old aux");
    clipfixtures::writeBytes(out.filePath(QStringLiteral("notes.txt")), "keep");
    const auto before = folderContent(out);
    // Renames of a successful publish: two staged files into the publication folder, each in
    // place (after its old file is moved aside, where no hard link keeps it), then the old aux
    // file aside.
    for (const bool links : {true, false}) {
        const int renames = links ? 5 : 7;
        for (int failing = 1; failing <= renames; ++failing) {
            clipfixtures::writeBytes(stage.filePath(QStringLiteral("a")), "new data");
            clipfixtures::writeBytes(stage.filePath(QStringLiteral("a.ers")), "new header");
            int done = 0;
            QString failedTo;
            PublishTestHooks hooks;
            hooks.failRename = [&](const QString&, const QString& to) {
                if (++done != failing)
                    return false;
                failedTo = to;
                return true;
            };
            if (!links)
                hooks.failLink = [] { return true; };
            setPublishTestHooks(hooks);
            const std::string error = publishError();
            setPublishTestHooks({});
            SCOPED_TRACE(testing::Message() << "links " << links << ", failing rename " << failing);
            EXPECT_EQ(folderContent(out), before);
            const bool aside = failedTo.contains(QLatin1String(".old"));
            EXPECT_EQ(error.rfind(aside ? "Cannot replace existing output (possibly locked): " : "Cannot publish ", 0),
                      0u)
                << error;
        }
    }
}

TEST_F(PublishStagedOutputsTest, ARestoreThatFailsKeepsTheBackupAndSaysWhere)
{
    clipfixtures::writeBytes(out.filePath(QStringLiteral("a")), "old data");
    clipfixtures::writeBytes(out.filePath(QStringLiteral("a.ers")), "old header");
    clipfixtures::writeBytes(stage.filePath(QStringLiteral("a")), "new data");
    clipfixtures::writeBytes(stage.filePath(QStringLiteral("a.ers")), "new header");
    int renames = 0;
    QString kept;
    setPublishTestHooks({{}, [&](const QString& from, const QString&) {
                             ++renames;
                             if (renames == 5)
                                 kept = from;
                             return renames >= 4;  // the second move in fails, and so does the restore
                         }});
    const std::string error = publishError();
    EXPECT_NE(error.find("\nPrevious output retained at "), std::string::npos) << error;
    EXPECT_TRUE(kept.contains(QStringLiteral(".publish-")));
    EXPECT_EQ(clipfixtures::fileBytes(kept), QByteArray("old data"));
}

TEST_F(PublishStagedOutputsTest, BackupFolderThatCannotBeMadeChangesNothing)
{
    clipfixtures::writeBytes(out.filePath(QStringLiteral("a")), "old data");
    clipfixtures::writeBytes(out.filePath(QStringLiteral("a.ers")), "old header");
    clipfixtures::writeBytes(stage.filePath(QStringLiteral("a")), "new data");
    clipfixtures::writeBytes(stage.filePath(QStringLiteral("a.ers")), "new header");
    const auto before = folderContent(out);
    setPublishTestHooks({[] { return true; }, {}});
    EXPECT_EQ(publishError(), "Cannot create the publication folder in " + QDir::toNativeSeparators(out.path()).toStdString()
                                  + ": No space left on device.");
    EXPECT_EQ(folderContent(out), before);
}

}  // namespace

namespace {

TEST_F(PublishStagedOutputsTest, AFolderInTheWayStopsBeforeAnythingMoves)
{
    clipfixtures::writeBytes(out.filePath(QStringLiteral("a.dat")), "old dat");
    ASSERT_TRUE(out.mkdir(QStringLiteral("a.dfn")));
    clipfixtures::writeBytes(out.filePath(QStringLiteral("a.dfn/keep")), "user file");
    clipfixtures::writeBytes(stage.filePath(QStringLiteral("a.dat")), "new dat");
    clipfixtures::writeBytes(stage.filePath(QStringLiteral("a.dfn")), "new dfn");
    QString message;
    QStringList written;
    EXPECT_FALSE(publishStagedOutputs(stage, out.filePath(QStringLiteral("a.dat")), &written, &message));
    EXPECT_EQ(message, QStringLiteral("Cannot replace existing output (possibly locked): %1")
                           .arg(QDir::toNativeSeparators(out.filePath(QStringLiteral("a.dfn")))));
    EXPECT_TRUE(written.isEmpty());
    EXPECT_EQ(clipfixtures::fileBytes(out.filePath(QStringLiteral("a.dat"))), QByteArray("old dat"));
    EXPECT_EQ(clipfixtures::fileBytes(out.filePath(QStringLiteral("a.dfn/keep"))), QByteArray("user file"));

    // The value form reports success like the throwing one.
    ASSERT_TRUE(QDir(out.filePath(QStringLiteral("a.dfn"))).removeRecursively());
    EXPECT_TRUE(publishStagedOutputs(stage, out.filePath(QStringLiteral("a.dat")), nullptr, &message));
    EXPECT_EQ(clipfixtures::fileBytes(out.filePath(QStringLiteral("a.dfn"))), QByteArray("new dfn"));
}

}  // namespace
