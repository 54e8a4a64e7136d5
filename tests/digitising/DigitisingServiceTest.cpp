/*
 * Exercises DigitisingService against a real project folder: surface descriptors kept in the
 * project settings, surfaces found by CDI path and number, edits saved as CSV files, failed writes
 * and project switches. The tests act through the service's calls, count its signals with
 * QSignalSpy, and check the result from outside, in the ini file, the CSV bytes or a second
 * service. The fixture puts the CDI paths inside projectFolder, so the CSV paths the tests expect
 * lie there too. Where stored data matters, a service is closed in its own block first, so the
 * next one starts from disk and not from memory.
 */
#include "digitising/DigitisingService.h"

#include "common/ProjectSettingsTest.h"
#include "digitising/SurfaceCsv.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace core::digitising;

// Sets only station and rl. The line name stays unset, which is why the read-back test can see the
// file's own line name filled in on writing.
Node pick(double station, double rl)
{
    Node n;
    n.station = station;
    n.rl = rl;
    return n;
}

// A file that cannot be opened gives the same empty array as an empty file, so a comparison proves
// something only when the file is known to hold text.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class DigitisingServiceTest : public testsupport::ProjectSettingsTest {
protected:
    // A CDI file inside the project folder, so its surfaces lie there too.
    QString cdi(const QString& name = QStringLiteral("L1.cdi"))
    {
        // mkpath also succeeds when the folder is already there, so cdi() can be called any number
        // of times. The CDI file itself is not created; the tests need only its path.
        QDir().mkpath(projectFolder);
        return QDir(projectFolder).filePath(name);
    }
    QString csv(const QString& cdiName, int surface)
    {
        // For a bare name surfaceCsvPath gives a bare file name, so "L1.cdi" with surface 1
        // becomes L1-inter1.csv in the project folder.
        return QDir(projectFolder).filePath(surfaceCsvPath(cdiName, surface));
    }
};

TEST_F(DigitisingServiceTest, DescriptorsFromTheProjectSettings)
{
    {
        // Nothing stored: surface 1 is created and reaches the project file.
        DigitisingService service;
        ASSERT_EQ(service.descriptors().size(), 1);
        EXPECT_EQ(service.descriptors()[0].csvIndex, 1);
        EXPECT_EQ(service.descriptors()[0].name, "Surface 1");
        // The QSettings object below reads the file for itself, so the values must be on disk
        // before it opens.
        ASSERT_TRUE(settings::AppSettings::instance().save());
        QSettings ini(QDir(projectFolder).filePath("tessaron.ini"), QSettings::IniFormat);
        EXPECT_EQ(ini.value("digitising/surfaceRecords").toStringList(), QStringList{"surface1"});
        EXPECT_EQ(ini.value("digitising/surface1/csvIndex").toInt(), 1);
    }

    openProject(QStringLiteral("groups"));
    // The groups are listed as 7, 2 and neither stores a csvIndex. The numbers must come from the
    // group names and the descriptors must come out sorted, 2 before 7.
    setProjectValue("digitising/surfaceRecords", QStringList{"surface7", "surface2"});
    setProjectValue("digitising/surface2/name", "Base");
    setProjectValue("digitising/surface2/colour", "#ff00ff00");
    setProjectValue("digitising/surface7Colour", "#ff0000ff");  // a legacy override
    {
        DigitisingService service;
        ASSERT_EQ(service.descriptors().size(), 2);
        EXPECT_EQ(service.descriptors()[0].csvIndex, 2);
        EXPECT_EQ(service.descriptors()[0].name, "Base");
        EXPECT_EQ(service.descriptors()[0].colour, QColor("#ff00ff00"));
        EXPECT_EQ(service.descriptors()[1].csvIndex, 7);  // from the group name
        EXPECT_EQ(service.descriptors()[1].name, "Surface 7");
        EXPECT_EQ(service.descriptors()[1].colour, QColor("#ff0000ff"));
        // Loading also moves the value of the old key into the group, under surface7/colour, so it
        // is found there from then on.
        EXPECT_EQ(projectValue("digitising/surface7/colour").toString(), "#ff0000ff");
    }

    openProject(QStringLiteral("json"));
    // The same setting may hold a JSON array as text. The entry with csvIndex 0 and the bare "x"
    // are dropped, one descriptor remains, and the setting is rewritten as a list of group names.
    setProjectValue("digitising/surfaceRecords",
                    R"([{"csvIndex":3,"name":"Top","description":"d","colour":"#ff112233"},{"csvIndex":0},"x"])");
    {
        DigitisingService service;
        ASSERT_EQ(service.descriptors().size(), 1);
        EXPECT_EQ(service.descriptors()[0].csvIndex, 3);
        EXPECT_EQ(service.descriptors()[0].description, "d");
        EXPECT_EQ(projectValue("digitising/surfaceRecords").toStringList(), QStringList{"surface3"});
        EXPECT_EQ(projectValue("digitising/surface3/name").toString(), "Top");
        EXPECT_EQ(projectValue("digitising/surface3/colour").toString(), "#ff112233");
    }
}

TEST_F(DigitisingServiceTest, DescriptorEditsAndTheSurfaceLimit)
{
    DigitisingService service;
    QSignalSpy changed(&service, &DigitisingService::surfaceDescriptorsChanged);
    ASSERT_NE(service.surface(cdi(), 3), nullptr);  // asking for surface 3 describes it
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(service.findDescriptor(3)->name, "Surface 3");
    // Surface numbers start at 1 and a path of blanks counts as none; both give a null pointer,
    // which callers have to expect.
    EXPECT_EQ(service.surface(cdi(), 0), nullptr);
    EXPECT_EQ(service.surface(QStringLiteral("  "), 1), nullptr);

    EXPECT_TRUE(service.renameSurface(3, "Top"));
    // False means that nothing changed, whether the name is already the same or, as with 9 below,
    // no such surface exists.
    EXPECT_FALSE(service.renameSurface(3, "Top"));
    EXPECT_FALSE(service.renameSurface(9, "None"));
    // An invalid colour does not leave the old one in place; the surface falls back to opaque
    // white.
    service.setSurfaceColour(3, QColor());
    EXPECT_EQ(service.defaultSurfaceColour(3), QColor("#ffffffff"));
    EXPECT_TRUE(service.removeSurface(1));
    EXPECT_FALSE(service.removeSurface(3));  // the last one stays

    // Numbers beyond what "digitising/activeSurface" can hold are never made.
    int last = 0;
    // New numbers follow the highest one in use. Only 3 is left here, so the first is 4 and the
    // freed 1 is not taken again. At the limit addSurface returns 0, which ends the loop: 4 to 64
    // are 61 surfaces, and with 3 there are 62.
    for (int made = service.addSurface({}, {}); made != 0; made = service.addSurface({}, {}))
        last = made;
    EXPECT_EQ(last, 64);
    EXPECT_EQ(service.descriptors().size(), 62);  // 3 and 4..64
    EXPECT_EQ(service.addSurface("more", {}), 0);
}

TEST_F(DigitisingServiceTest, PathsSpelledDifferentlyReachOneSurface)
{
    DigitisingService service;
    // Relative paths are resolved against the project folder, so the service has to know the
    // folder before "data/L1.cdi" can match the absolute spelling below.
    service.switchProject(projectFolder, false);
    QDir(projectFolder).mkpath("data");
    DigitisedSurface* a = service.surface("data/L1.cdi", 1);
    EXPECT_EQ(service.surface("./data/../data/L1.cdi", 1), a);
    EXPECT_EQ(service.surface(QDir(projectFolder).filePath("data/L1.cdi"), 1), a);
    // Letter case counts even for files that do not exist, so these are two surfaces.
    EXPECT_NE(service.surface("/nowhere/Line.cdi", 1), service.surface("/nowhere/LINE.cdi", 1));
}

TEST_F(DigitisingServiceTest, EditsAreWrittenAndReadBack)
{
    const QString path = cdi();
    {
        DigitisingService service;
        QSignalSpy changed(&service, &DigitisingService::surfaceChanged);
        QSignalSpy persisted(&service, &DigitisingService::surfacePersisted);
        // Without history undo reports false and sends no surfaceChanged, so listeners do not
        // redraw for nothing.
        EXPECT_FALSE(service.undo(path, 1));
        EXPECT_EQ(changed.count(), 0);
        ASSERT_TRUE(service.upsertNode(path, 1, pick(10, 100), true));
        ASSERT_TRUE(service.upsertNode(path, 1, pick(20, 90), true));
        // Saving is immediate unless switched off: two edits, two writes. Argument 2 of the signal
        // is the path of the CSV file.
        EXPECT_EQ(persisted.count(), 2);
        EXPECT_EQ(persisted.last().at(2).toString(), csv("L1.cdi", 1));
        EXPECT_TRUE(service.canUndo(path, 1));
        EXPECT_FALSE(service.canRedo(path, 1));
        // History belongs to one CDI file, so edits on L1 give L2 nothing to undo.
        EXPECT_FALSE(service.canUndo(cdi("L2.cdi"), 1));
    }
    DigitisingService reopened;
    // as_const selects the const overload, which returns an optional line; the other overload
    // returns a pointer to an editable surface.
    const std::optional<DigitisedLine> read = std::as_const(reopened).surface(path, 1);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->nodes.size(), 2);
    EXPECT_EQ(read->nodes[1].rl, 90);
    // The node was saved without a line name, so the writer used the base name of the CDI file.
    EXPECT_EQ(read->nodes[0].line, "L1");
    // The CSV holds nodes but no history, so undo does not outlast the service that made the edit.
    EXPECT_FALSE(reopened.canUndo(path, 1));
}

TEST_F(DigitisingServiceTest, DelayedSavingWritesOnceAfterTheLastEdit)
{
    const QString path = cdi();
    DigitisingService service;
    service.setImmediateSave(false);
    QSignalSpy changed(&service, &DigitisingService::surfaceChanged);
    QSignalSpy persisted(&service, &DigitisingService::surfacePersisted);
    // Each edit succeeds and is announced at once although nothing is on disk yet; here true does
    // not mean saved.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(service.upsertNode(path, 1, pick(10 * i, 100), true));
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(persisted.count(), 0);
    // wait() runs the event loop, which the delayed write needs. The 2000 ms are an upper bound,
    // not the expected delay.
    EXPECT_TRUE(persisted.wait(2000));
    EXPECT_EQ(persisted.count(), 1);

    ASSERT_TRUE(service.upsertNode(path, 1, pick(40, 100), true));
    service.setImmediateSave(true);  // writes the pending change at once
    EXPECT_EQ(persisted.count(), 2);
}

TEST_F(DigitisingServiceTest, AFailedWriteKeepsTheChangeForLater)
{
    const QString path = cdi();
    DigitisingService service;
    // The surface must be loaded while its place is still free. If the folder were there first,
    // the surface would count as unreadable and the edit would be refused instead of kept.
    ASSERT_NE(service.surface(path, 1), nullptr);
    QDir().mkpath(csv("L1.cdi", 1));  // then a folder where the file must go
    QSignalSpy errors(&service, &DigitisingService::persistenceError);
    // False here means not written. The node stays in memory and the surface stays dirty, so a
    // later flush can still save it.
    EXPECT_FALSE(service.upsertNode(path, 1, pick(10, 100), true));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors[0][2].toString(), QStringLiteral("Unable to open %1 for writing").arg(csv("L1.cdi", 1)));
    EXPECT_TRUE(service.surface(path, 1)->dirty);
    EXPECT_EQ(service.surface(path, 1)->nodes.size(), 1);
    // Unsaved changes are written before a switch. As that fails again, the switch is refused and
    // the old project stays, here the empty path of a service that never had one.
    EXPECT_FALSE(service.switchProject(temp.filePath("other"), true));
    EXPECT_EQ(errors.last()[2].toString(), "Unable to save digitising surfaces before switching projects.");
    EXPECT_EQ(service.projectFolder(), QString());  // not switched

    // With the folder out of the way flushAll writes the surface that was still dirty and clears
    // the mark.
    QDir(csv("L1.cdi", 1)).removeRecursively();
    EXPECT_TRUE(service.flushAll());
    EXPECT_FALSE(service.surface(path, 1)->dirty);
}

TEST_F(DigitisingServiceTest, AnUnreadableSurfaceFileIsNeverReplaced)
{
    // A file with a header the reader refuses, and one in whose place lies a folder.
    const QString refused = csv("L1.cdi", 1);
    QDir().mkpath(projectFolder);
    {
        QFile f(refused);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // With semicolons the whole header is one cell, so the required columns are not found.
        f.write("Station;RL;Line\n10;100;L1\n");
    }
    const QByteArray before = fileBytes(refused);
    // The inner folder keeps the outer one from being empty, so a plain rmdir could not clear the
    // place for a file.
    QDir().mkpath(csv("L2.cdi", 1) + "/inner");

    for (const QString& name : {QStringLiteral("L1.cdi"), QStringLiteral("L2.cdi")}) {
        SCOPED_TRACE(name.toStdString());
        DigitisingService service;
        QSignalSpy errors(&service, &DigitisingService::persistenceError);
        const QString path = cdi(name);
        // An unreadable file still gives a surface, not null, but an empty one. Saving it would
        // wipe the user's data, so all three edits below are refused, the colour too, with one
        // error each.
        EXPECT_TRUE(service.surface(path, 1)->nodes.isEmpty());
        EXPECT_FALSE(service.upsertNode(path, 1, pick(10, 100), true));
        EXPECT_FALSE(service.replaceNodes(path, 1, {pick(5, 1)}, false));
        EXPECT_FALSE(service.setLineSurfaceColour(path, 1, Qt::red));
        ASSERT_EQ(errors.count(), 3);
        EXPECT_EQ(errors[0][2].toString(),
                  QStringLiteral("Surface file %1 could not be read; it was left unchanged.").arg(csv(name, 1)));
        EXPECT_TRUE(service.surface(path, 1)->nodes.isEmpty());
        // Refused edits leave nothing dirty, so neither the flush nor the switch is held up by the
        // bad file.
        EXPECT_TRUE(service.flushAll());
        EXPECT_TRUE(service.switchProject(temp.filePath("next"), true));
    }
    EXPECT_EQ(fileBytes(refused), before);
    EXPECT_TRUE(QFileInfo(csv("L2.cdi", 1)).isDir());
}

TEST_F(DigitisingServiceTest, ProjectsKeptInMemoryKeepTheirHistory)
{
    const QString a = temp.filePath("A"), b = temp.filePath("B");
    QDir().mkpath(a);
    QDir().mkpath(b);
    const QString line = QDir(a).filePath("L1.cdi");
    DigitisingService service;
    ASSERT_TRUE(service.switchProject(a, true));
    ASSERT_TRUE(service.upsertNode(line, 1, pick(10, 100), true));
    // Created after the first switch, so that one is not counted.
    QSignalSpy reloaded(&service, &DigitisingService::surfaceDescriptorsChanged);
    EXPECT_TRUE(service.switchProject(a + "/", true));  // the same folder: nothing happens
    EXPECT_EQ(reloaded.count(), 0);

    ASSERT_TRUE(service.switchProject(b, true));
    // The line is in A, but B is the current project, so its history is out of reach until A comes
    // back.
    EXPECT_FALSE(service.canUndo(line, 1));
    // Another spelling in letter case is another folder here.
    ASSERT_TRUE(service.switchProject(temp.filePath("a"), true));
    EXPECT_FALSE(service.canUndo(line, 1));
    // With true the surfaces of a project that is left stay in memory, so returning to A brings
    // its undo list back.
    ASSERT_TRUE(service.switchProject(a, true));
    EXPECT_TRUE(service.canUndo(line, 1));
    EXPECT_TRUE(service.undo(line, 1));

    ASSERT_TRUE(service.switchProject(a, false));  // reloads even for the same folder
    // Counted are the switches to B, to "a", back to A and the forced reload; "A/" added none.
    EXPECT_EQ(reloaded.count(), 4);
    // The undo above had left one step to redo; the reload from disk dropped it.
    EXPECT_FALSE(service.canRedo(line, 1));
}

}  // namespace
