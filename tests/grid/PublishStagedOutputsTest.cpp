/*
 * Runs staged publishing against real folders under one temporary root and compares the bytes that
 * the output folder holds afterwards. The tests write small, recognisable files to the stage and
 * output folders, call publishStagedOutputs in its throwing or its bool form, and read the result
 * back. Failures are provoked through setPublishTestHooks: the hooks are installed before the call
 * and cleared again afterwards, because they are set outside the fixture object. Later tests cover
 * what a publish must leave alone, namely folders, links and the files that links point at.
 */
#include "ClipFixtures.h"

#include "grid/PublishStagedOutputs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace processing::polygonclip;

namespace {

// googletest builds a new fixture object for every test, so no test sees files that another one
// left behind.
class PublishStagedOutputsTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps googletest from running the test body. That matters because a
    // default QDir means the current directory, and the body must not write there.
    void SetUp() override
    {
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("out")));
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("stage")));
        out = QDir(QDir(root.path()).filePath(QStringLiteral("out")));
        stage = QDir(QDir(root.path()).filePath(QStringLiteral("stage")));
    }
    // Runs even when a test body stopped at an ASSERT. The hooks may hold references to locals of
    // that body, so they must not survive into the next test.
    void TearDown() override { setPublishTestHooks({}); }

    // Lists one level, hidden entries included, so a leftover backup folder appears as an extra
    // key and breaks the comparison. Subfolders count as names here; their content is checked
    // separately where it matters.
    std::map<QString, QByteArray> folderContent(const QDir& dir) const
    {
        std::map<QString, QByteArray> content;
        for (const QString& name : dir.entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
            content[name] = clipfixtures::fileBytes(dir.filePath(name));
        return content;
    }

    // Publishes to a.ers with grid sides and turns the outcome into text: the exception's message,
    // or an empty string on success. It also checks that a failed publish reports no file as
    // written. An exception of another type passes through and fails the test.
    std::string publishError()
    {
        QStringList written;
        try {
            publishStagedOutputs(stage, out.filePath(QStringLiteral("a.ers")), &written, OutputSides::Grid);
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
    // The entry already in the list must still come first afterwards: the publish appends to the
    // caller's list and does not replace it.
    QStringList written{QStringLiteral("earlier")};
    publishStagedOutputs(stage, out.filePath(QStringLiteral("a.tif")), &written, OutputSides::Raster);
    EXPECT_EQ(written, (QStringList{QStringLiteral("earlier"), out.filePath(QStringLiteral("a.tif")),
                                    out.filePath(QStringLiteral("a.tif.aux.xml"))}));
    // Comparing the whole folder, not just the two files, is what proves that no backup or working
    // folder stays behind.
    const std::map<QString, QByteArray> expected{{QStringLiteral("a.tif"), "new tif"},
                                                 {QStringLiteral("a.tif.aux.xml"), "new aux"}};
    EXPECT_EQ(folderContent(out), expected);
}

// Only a.tif is staged, yet the old a.tif.aux.xml and a.tif.ovr must go, since they describe the
// replaced raster. The world file a.tfw stays, and the written list names the new file but not the
// removed ones.
TEST_F(PublishStagedOutputsTest, ReplacesOldOutputAndItsMetadataButLeavesOtherFiles)
{
    clipfixtures::writeBytes(out.filePath(QStringLiteral("a.tif")), "old tif");
    clipfixtures::writeBytes(out.filePath(QStringLiteral("a.tif.aux.xml")), "old aux");
    clipfixtures::writeBytes(out.filePath(QStringLiteral("a.tif.ovr")), "old ovr");
    clipfixtures::writeBytes(out.filePath(QStringLiteral("a.tfw")), "world");
    // Needs a file system that tells case apart; elsewhere this line would overwrite a.tif instead
    // of making a second file.
    clipfixtures::writeBytes(out.filePath(QStringLiteral("A.tif")), "other case");
    clipfixtures::writeBytes(stage.filePath(QStringLiteral("a.tif")), "new tif");
    QStringList written;
    publishStagedOutputs(stage, out.filePath(QStringLiteral("a.tif")), &written, OutputSides::Raster);
    const std::map<QString, QByteArray> expected{{QStringLiteral("a.tif"), "new tif"},
                                                 {QStringLiteral("a.tfw"), "world"},
                                                 {QStringLiteral("A.tif"), "other case"}};
    EXPECT_EQ(folderContent(out), expected);
    EXPECT_EQ(written, QStringList{out.filePath(QStringLiteral("a.tif"))});
}

// Repeats the publish with one rename failing, moving the failure one step later each time, and
// expects the folder to be unchanged after each attempt.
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
        // With hard links: 2 into the publication folder + 2 into place + 1 old aux aside = 5.
        // Without them both old files are moved aside as well, which makes 7. If a publish made
        // fewer renames than this, the last rounds would succeed, return an empty error and fail
        // the prefix check below.
        const int renames = links ? 5 : 7;
        for (int failing = 1; failing <= renames; ++failing) {
            // Staged again in each round, because an earlier attempt may already have moved these
            // files out of the stage folder.
            clipfixtures::writeBytes(stage.filePath(QStringLiteral("a")), "new data");
            clipfixtures::writeBytes(stage.filePath(QStringLiteral("a.ers")), "new header");
            int done = 0;
            QString failedTo;
            PublishTestHooks hooks;
            hooks.failRename = [&](const QString&, const QString& to) {
                // The counter also runs on through the renames that restore the old files. Just
                // one number matches, so the restore itself is allowed to succeed.
                if (++done != failing)
                    return false;
                failedTo = to;
                return true;
            };
            if (!links)
                hooks.failLink = [] { return true; };
            setPublishTestHooks(hooks);
            const std::string error = publishError();
            // Cleared before the round ends, as the hook refers to done, failedTo and failing,
            // which live no longer than this round.
            setPublishTestHooks({});
            SCOPED_TRACE(testing::Message() << "links " << links << ", failing rename " << failing);
            EXPECT_EQ(folderContent(out), before);
            // The target's name tells which step failed: a path with ".old" is an old file being
            // moved aside, other targets belong to moving new files. Searching backwards from
            // position 0 makes rfind a test for the start of the message.
            const bool aside = failedTo.contains(QLatin1String(".old"));
            EXPECT_EQ(error.rfind(aside ? "Cannot replace existing output (possibly locked): " : "Cannot publish ", 0),
                      0u)
                << error;
        }
    }
}

// Covers the double failure: a move into place fails and then the old file cannot be put back
// either. The backup is then the last copy, so it must stay on disk and the error must say where.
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
                             // With hard links available, renames 1 and 2 fill the publication
                             // folder, 3 puts the new "a" in place, 4 fails for "a.ers", and 5
                             // tries to bring the old "a" back. The source of the fifth is
                             // therefore the backup.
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
    // The first hook makes creating the publication folder fail; the rename hook stays empty.
    setPublishTestHooks({[] { return true; }, {}});
    EXPECT_EQ(publishError(), "Cannot create the publication folder in " + QDir::toNativeSeparators(out.path()).toStdString()
                                  + ": No space left on device.");
    EXPECT_EQ(folderContent(out), before);
}

}  // namespace

namespace {

// The folder a.dfn stands where a staged file must go. Since a.dat comes out with its old bytes,
// the obstacle has to be found before the first old file is replaced.
TEST_F(PublishStagedOutputsTest, AFolderInTheWayStopsBeforeAnythingMoves)
{
    clipfixtures::writeBytes(out.filePath(QStringLiteral("a.dat")), "old dat");
    ASSERT_TRUE(out.mkdir(QStringLiteral("a.dfn")));
    clipfixtures::writeBytes(out.filePath(QStringLiteral("a.dfn/keep")), "user file");
    clipfixtures::writeBytes(stage.filePath(QStringLiteral("a.dat")), "new dat");
    clipfixtures::writeBytes(stage.filePath(QStringLiteral("a.dfn")), "new dfn");
    QString message;
    QStringList written;
    EXPECT_FALSE(publishStagedOutputs(stage, out.filePath(QStringLiteral("a.dat")), &written, &message, OutputSides::None));
    EXPECT_EQ(message, QStringLiteral("Cannot replace existing output (possibly locked): %1")
                           .arg(QDir::toNativeSeparators(out.filePath(QStringLiteral("a.dfn")))));
    EXPECT_TRUE(written.isEmpty());
    EXPECT_EQ(clipfixtures::fileBytes(out.filePath(QStringLiteral("a.dat"))), QByteArray("old dat"));
    EXPECT_EQ(clipfixtures::fileBytes(out.filePath(QStringLiteral("a.dfn/keep"))), QByteArray("user file"));

    // The value form reports success like the throwing one.
    ASSERT_TRUE(QDir(out.filePath(QStringLiteral("a.dfn"))).removeRecursively());
    // Uses the files staged at the start of the test again: the refused call has to leave them in
    // the stage folder. The list of written files is optional, so null is passed.
    EXPECT_TRUE(publishStagedOutputs(stage, out.filePath(QStringLiteral("a.dat")), nullptr, &message, OutputSides::None));
    EXPECT_EQ(clipfixtures::fileBytes(out.filePath(QStringLiteral("a.dfn"))), QByteArray("new dfn"));
}

}  // namespace

namespace {

// Only a replaced raster's own side files go with it: regular files, beside a raster that is
// there; a folder, a link or the sides of a table are someone else's.
TEST_F(PublishStagedOutputsTest, SideFilesGoOnlyWhenTheyAreTheReplacedRastersOwnFiles)
{
    // Names in kept and removed describe what to build. A trailing '@' makes a link to a file
    // outside the folder, and a '/' makes the side itself a folder with a file in it.
    struct Case {
        const char* name;
        const char* output;
        OutputSides sides;
        bool outputThere;
        QStringList kept;     // what must stay as it was
        QStringList removed;  // what goes with the old set
    };
    const Case cases[] = {
        {"regular sides of a replaced grid", "a.ers", OutputSides::Grid, true, {"a.tfw"},
         {"a.ers.aux.xml", "a.ers.ovr", "a.hst"}},
        {"no hst for a raster", "a.ers", OutputSides::Raster, true, {"a.hst"}, {"a.ers.aux.xml", "a.ers.ovr"}},
        {"a table has no sides", "a.ers", OutputSides::None, true, {"a.ers.aux.xml", "a.ers.ovr", "a.hst"}, {}},
        {"no earlier raster", "a.ers", OutputSides::Grid, false, {"a.ers.aux.xml", "a.ers.ovr", "a.hst"}, {}},
        {"folder sides", "a.ers", OutputSides::Grid, true, {"a.ers.ovr/sub/thesis.txt", "a.ers.aux.xml/x"}, {}},
        {"linked sides", "a.ers", OutputSides::Grid, true, {"a.ers.ovr@", "a.hst@"}, {"a.ers.aux.xml"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture, so the output folder is rebuilt from nothing. mkpath also
        // succeeds on a folder that exists, so it does not matter whether the last publish left
        // the stage folder.
        ASSERT_TRUE(QDir(out.path()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(out.path()));
        ASSERT_TRUE(QDir().mkpath(stage.path()));
        QTemporaryDir outside;
        const QString outsideFile = QDir(outside.path()).filePath(QStringLiteral("secret.txt"));
        clipfixtures::writeBytes(outsideFile, "outside");
        if (c.outputThere)
            clipfixtures::writeBytes(out.filePath(QString::fromLatin1(c.output)), "old grid");
        for (const QString& name : c.kept + c.removed) {
            // "a.hst@" becomes a link named a.hst.
            if (name.endsWith(QLatin1Char('@'))) {
                ASSERT_TRUE(QFile::link(outsideFile, out.filePath(name.chopped(1))));
                continue;
            }
            ASSERT_TRUE(QDir().mkpath(QFileInfo(out.filePath(name)).absolutePath()));
            // Each file holds its own name as content, so the later check needs no separate table
            // of expected bytes.
            clipfixtures::writeBytes(out.filePath(name), name.toUtf8());
        }
        clipfixtures::writeBytes(stage.filePath(QString::fromLatin1(c.output)), "new grid");
        QString message;
        ASSERT_TRUE(publishStagedOutputs(stage, out.filePath(QString::fromLatin1(c.output)), nullptr, &message, c.sides))
            << message.toStdString();
        EXPECT_EQ(clipfixtures::fileBytes(out.filePath(QString::fromLatin1(c.output))), QByteArray("new grid"));
        for (const QString& name : c.kept) {
            if (name.endsWith(QLatin1Char('@')))
                EXPECT_TRUE(QFileInfo(out.filePath(name.chopped(1))).isSymLink()) << name.toStdString();
            else
                EXPECT_EQ(clipfixtures::fileBytes(out.filePath(name)), name.toUtf8()) << name.toStdString();
        }
        for (const QString& name : c.removed)
            EXPECT_FALSE(QFileInfo::exists(out.filePath(name))) << name.toStdString();
        // Removing or replacing a link must not reach through to its target.
        EXPECT_EQ(clipfixtures::fileBytes(outsideFile), QByteArray("outside"));
    }
}

// A small file goes in by one rename: a link in its place is replaced, the file it points at
// is not touched.
TEST_F(PublishStagedOutputsTest, PublishedBytesReplaceALinkAndNeverWriteThroughIt)
{
    QTemporaryDir outside;
    const QString outsideFile = QDir(outside.path()).filePath(QStringLiteral("secret.txt"));
    clipfixtures::writeBytes(outsideFile, "outside");
    ASSERT_TRUE(QFile::link(outsideFile, out.filePath(QStringLiteral("legend.svg"))));
    // An empty result stands for success here.
    EXPECT_EQ(publishFileBytes(out.filePath(QStringLiteral("legend.svg")), "<svg/>"), QString());
    EXPECT_FALSE(QFileInfo(out.filePath(QStringLiteral("legend.svg"))).isSymLink());
    EXPECT_EQ(clipfixtures::fileBytes(out.filePath(QStringLiteral("legend.svg"))), QByteArray("<svg/>"));
    EXPECT_EQ(clipfixtures::fileBytes(outsideFile), QByteArray("outside"));
    // The listing includes hidden entries, so a temporary file left by the write would show up.
    EXPECT_EQ(out.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("legend.svg")});
}

}  // namespace
