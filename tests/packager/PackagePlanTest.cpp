/*
 * Checks the plan that inspect builds from a project's settings before anything is copied. A plan
 * has entries, one for a file, which point at their dependencies by index, and groups, which
 * gather a linked file with what it brings and give the set one destination folder. Tests write a
 * settings file, call inspect and look up entries and groups by path. Problems appear at two
 * levels: plan errors for the project as a whole, and an error on an entry for a file that cannot
 * be used. The last test calls the functions that walk and rewrite settings directly.
 */
#include "PackagerFixture.h"

#include "packager/PackagePlan.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>

#include <algorithm>
#include <vector>

using namespace ui::packager;
using packagertest::PackagerTest;

namespace {

// The pointer leads into the plan's own list, so the plan has to outlive it and stay unmodified. A
// path that is not in the plan gives nullptr; the match is on the exact spelling.
const Group* groupOf(const Plan& plan, const QString& path)
{
    for (const Group& group : plan.groups)
        if (group.path == path)
            return &group;
    return nullptr;
}

// Works as groupOf does, and callers also subtract entries.data() from the result to get the index
// that dependencies refer to.
const Entry* entryOf(const Plan& plan, const QString& path)
{
    for (const Entry& entry : plan.entries)
        if (entry.path == path)
            return &entry;
    return nullptr;
}

}  // namespace

TEST_F(PackagerTest, DestinationMustBeANewFolderInsideTheProject)
{
    writeIni({{"section/histogramFile", ""}});
    // Blank text, the project folder itself, a path that climbs out and an absolute path elsewhere
    // are all refused with the same message, and no document is read for them.
    for (const QString& name : {QString("   "), QString("."), QString("../elsewhere"), root + "/elsewhere"}) {
        const Plan plan = inspect(io, {}, name);
        EXPECT_EQ(plan.errors, QStringList("Choose a new folder inside the project folder.")) << name.toStdString();
        EXPECT_TRUE(plan.documents.isEmpty());
    }
    QDir().mkpath(project + "/External");
    const Plan existing = inspect(io, {}, "External");
    EXPECT_EQ(existing.errors, QStringList("Destination already exists; choose a new folder: " + project + "/External"));
    // An existing folder is reported too, but inspection goes on, so the user still sees the
    // documents along with the error.
    EXPECT_EQ(existing.documents.size(), 1);
}

TEST_F(PackagerTest, ProjectWithoutSettingsFileReportsTheReadFailure)
{
    // No settings file is written here, so the project folder is given to io directly. The one
    // error starts with the path of the file that could not be read.
    io.setProjectFolder(project);
    const Plan plan = inspect(io, {}, "External");
    ASSERT_EQ(plan.errors.size(), 1);
    EXPECT_TRUE(plan.errors.first().startsWith(project + "/tessaron.ini: "));
    EXPECT_TRUE(plan.documents.isEmpty());
    EXPECT_TRUE(plan.entries.isEmpty());
}

TEST_F(PackagerTest, ExternalGridTravelsWithItsSidecarsIntoOneGridFolder)
{
    const QString tif = outside + "/grid.tif";
    packagertest::writeGeoTiff(tif, true);
    packagertest::writeFile(outside + "/grid.tif.aux.xml", "<PAMDataset/>");
    writeIni({{"project/gridRecords", QStringList{"g1"}}, {"grid/g1/path", tif}});
    const Plan plan = inspect(io, {}, "External");
    ASSERT_TRUE(plan.errors.isEmpty()) << plan.errors.join("\n").toStdString();
    const Group* group = groupOf(plan, tif);
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->notes.isEmpty());
    EXPECT_EQ(group->labels, QStringList("Grid"));
    // The grid, its world file and its .aux.xml. They share one folder under their own names,
    // since sidecars are found by standing next to the grid with a matching name.
    EXPECT_EQ(group->indices.size(), 3);
    EXPECT_EQ(group->destination, project + "/External/Grid");
    EXPECT_EQ(entryOf(plan, tif)->destination, project + "/External/Grid/grid.tif");
    EXPECT_EQ(entryOf(plan, outside + "/grid.tfw")->destination, project + "/External/Grid/grid.tfw");
    EXPECT_EQ(entryOf(plan, outside + "/grid.tif.aux.xml")->destination, project + "/External/Grid/grid.tif.aux.xml");
    EXPECT_EQ(plan.filesToCopy, 3);
    EXPECT_EQ(plan.bytesToCopy, group->total);
}

TEST_F(PackagerTest, SameFileNamesFromTwoFoldersGetNumberedFolders)
{
    const QString first = outside + "/a/grid.tif";
    const QString second = outside + "/b/grid.tif";
    packagertest::writeGeoTiff(first);
    packagertest::writeGeoTiff(second);
    writeIni({{"project/gridRecords", QStringList{"g1", "g2"}}, {"grid/g1/path", first}, {"grid/g2/path", second}});
    const Plan plan = inspect(io, {}, "External");
    EXPECT_EQ(entryOf(plan, first)->destination, project + "/External/Grid/grid.tif");
    // A name clash moves the second grid into a subfolder named after the file with -2 added. The
    // file itself is not renamed, which would break the link to its sidecars.
    EXPECT_EQ(entryOf(plan, second)->destination, project + "/External/Grid/grid.tif-2/grid.tif");
}

// Many linked grids, of the same names in two folders, some behind VRTs: each file's sidecars
// follow in the order the files were found, so entries, numbering and groups do not depend on
// which thread scanned what.
TEST_F(PackagerTest, ManyLinkedGridsKeepTheirOrder)
{
    QStringList records;
    QStringList tifs;
    std::vector<std::pair<QString, QVariant>> values;
    for (int i = 0; i < 40; ++i) {
        // Even numbers go to folder a and odd ones to b, and two neighbours share a name: 2 gives
        // a/grid1.tif and 3 gives b/grid1.tif.
        const QString tif = outside + QStringLiteral("/%1/grid%2.tif").arg(i % 2 ? "b" : "a").arg(i / 2);
        packagertest::writeGeoTiff(tif, true);
        QString linked = tif;
        // Eight of the 40 settings (0, 5, 10 and so on to 35) name a VRT instead of the grid, so
        // these grids are reached through a dependency.
        if (i % 5 == 0) {
            linked = outside + QStringLiteral("/vrt/view%1.vrt").arg(i);
            packagertest::writeFile(linked, packagertest::vrtOver(tif, false, QString()).toUtf8());
        }
        tifs << tif;
        // Padded to two digits so that sorting the keys as text gives the numeric order; unpadded,
        // g10 would sort before g2. The index checks below rely on this order.
        const QString id = QStringLiteral("g%1").arg(i, 2, 10, QLatin1Char('0'));
        records << id;
        values.emplace_back(QStringLiteral("grid/%1/path").arg(id), linked);
    }
    {
        // The inner block ends the life of the QSettings object, which writes the file out before
        // inspect reads it.
        QSettings ini(project + QStringLiteral("/tessaron.ini"), QSettings::IniFormat);
        ini.setValue("project/gridRecords", records);
        for (const auto& [key, value] : values)
            ini.setValue(key, value);
    }
    io.setProjectFolder(project);
    const Plan plan = inspect(io, {}, "External");
    ASSERT_TRUE(plan.errors.isEmpty()) << plan.errors.join("\n").toStdString();
    // 40 grids, 40 world files and 8 VRTs make 88 files.
    EXPECT_EQ(plan.filesToCopy, 40 * 2 + 8);

    // Linked files first, in the settings' order; then what each brought, in the same order.
    QList<int> firstFound;
    for (int i = 0; i < 40; ++i) {
        const Entry* linked = entryOf(plan, values[i].second.toString());
        ASSERT_NE(linked, nullptr);
        // The distance from the start of the list is the entry's index, so the linked file of
        // setting i must be entry i.
        EXPECT_EQ(int(linked - plan.entries.data()), i);
        ASSERT_FALSE(linked->dependencies.isEmpty()) << i;
        firstFound << linked->dependencies.first();
    }
    // If results were added as threads finished, these first indices would come out of order.
    EXPECT_TRUE(std::is_sorted(firstFound.begin(), firstFound.end()));
    // The indices are sorted, so checking the smallest one shows that no first dependency lies
    // among the 40 linked files at 0 to 39.
    EXPECT_GT(firstFound.first(), 39);
    // A grid behind a VRT is found in the second round and brings its world file in the third.
    const Entry* behind = entryOf(plan, tifs.at(5));
    ASSERT_NE(behind, nullptr);
    ASSERT_EQ(behind->dependencies.size(), 1);
    EXPECT_GT(behind->dependencies.first(), int(behind - plan.entries.data()));
    EXPECT_EQ(entryOf(plan, tifs.at(2))->destination, project + "/External/Grid/grid1.tif");
    EXPECT_EQ(entryOf(plan, tifs.at(3))->destination, project + "/External/Grid/grid1.tif-2/grid1.tif");
    // The world file follows its grid into the numbered folder; left in Grid, it would sit beside
    // the other grid1.tif.
    EXPECT_EQ(entryOf(plan, outside + "/b/grid1.tfw")->destination, project + "/External/Grid/grid1.tif-2/grid1.tfw");

    // A second inspection of the same project must give the same paths, indices and destinations,
    // whatever the timing of the threads.
    const Plan again = inspect(io, {}, "External");
    ASSERT_EQ(again.entries.size(), plan.entries.size());
    for (qsizetype i = 0; i < plan.entries.size(); ++i) {
        EXPECT_EQ(again.entries[i].path, plan.entries[i].path);
        EXPECT_EQ(again.entries[i].dependencies, plan.entries[i].dependencies);
        EXPECT_EQ(again.entries[i].destination, plan.entries[i].destination);
    }
}

// A setting counts when its key is a path key, even if the file is missing, or when its value
// names an existing file. Built-in resources and web addresses are left out, and a grid record's
// path counts just when project/gridRecords lists the record.
TEST_F(PackagerTest, WhichSettingsCountAsFileReferences)
{
    const QString lut = outside + "/palette.lut";
    packagertest::writeFile(lut, "0 0 0 0\n");
    const QString overlay = outside + "/sites.csv";
    packagertest::writeFile(overlay, "x,y\n");
    const QString listed = outside + "/listed.tif";
    packagertest::writeGeoTiff(listed);
    writeIni({
        {"section/colourLutPath", ":/luts/rainbow.lut"},       // built in
        {"plan/tileUrlPath", "https://tiles.example/{z}"},     // a service
        {"section/comment", outside + "/missing.txt"},         // not a path key, no file
        {"section/histogramPath", outside + "/missing.hst"},   // a path key: counted, unavailable
        {"planMap/overlayNote", overlay},                      // not a path key, existing file
        {"grid/unlisted/path", outside + "/unlisted.tif"},     // record not listed
        {"project/gridRecords", QStringList{"g1"}},
        {"grid/g1/path", listed},
        {"project/lineOrder", QStringList{overlay}},           // exempt
    });
    const Plan plan = inspect(io, {}, "External");
    QStringList paths;
    for (const Entry& entry : plan.entries)
        paths << entry.path;
    EXPECT_FALSE(paths.contains(outside + "/missing.txt"));
    EXPECT_FALSE(paths.contains(outside + "/unlisted.tif"));
    EXPECT_TRUE(paths.contains(overlay));
    EXPECT_TRUE(paths.contains(listed));
    for (const QString& path : paths)
        EXPECT_FALSE(path.contains("://") || path.startsWith(":/")) << path.toStdString();
    const Entry* missing = entryOf(plan, outside + "/missing.hst");
    ASSERT_NE(missing, nullptr);
    // A missing file still gets an entry with an error, and its group repeats that error as a note
    // with the path in front, so the user can see which reference will be lost.
    EXPECT_EQ(missing->error, "Missing, unreadable or not a regular file");
    EXPECT_EQ(groupOf(plan, outside + "/missing.hst")->notes,
              outside + "/missing.hst: Missing, unreadable or not a regular file");
    EXPECT_EQ(plan.unavailableGroups, 1);
    EXPECT_EQ(groupOf(plan, overlay)->labels, QStringList("Overlays"));
    // The label shown for the group is Overlays, while the folder on disk is named Overlay.
    EXPECT_EQ(entryOf(plan, overlay)->destination, project + "/External/Overlay/sites.csv");
}

// Entries are keyed by file, not by setting. Both settings are recorded in usedBy, and the group
// carries the label of both uses, so the file is copied once.
TEST_F(PackagerTest, OneFileNamedByTwoSettingsIsOneEntryAndOneGroup)
{
    const QString tif = outside + "/dem.tif";
    packagertest::writeGeoTiff(tif);
    writeIni({{"section/demPath", tif}, {"planMap/backgroundPath", tif}});
    const Plan plan = inspect(io, {}, "External");
    const Entry* entry = entryOf(plan, tif);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->usedBy.contains(project + "/tessaron.ini: section/demPath"));
    EXPECT_TRUE(entry->usedBy.contains(project + "/tessaron.ini: planMap/backgroundPath"));
    EXPECT_EQ(groupOf(plan, tif)->labels, QStringList({"Map", "Section"}));
    int groups = 0;
    // Adds one for a match. groupOf stops at the first match and could not reveal a second group
    // for the same path.
    for (const Group& group : plan.groups)
        groups += group.path == tif;
    EXPECT_EQ(groups, 1);
}

// The lookalike folder differs from the project folder just in the case of its first letter. The
// test needs a file system that keeps such names apart; the grid in it must be treated as external
// and copied.
TEST_F(PackagerTest, CaseDifferentFolderIsOutsideTheProject)
{
    const QString lookalike = root + "/Project/grid.tif";
    packagertest::writeGeoTiff(lookalike);
    writeIni({{"section/demPath", lookalike}});
    const Plan plan = inspect(io, {}, "External");
    ASSERT_NE(entryOf(plan, lookalike), nullptr);
    EXPECT_TRUE(entryOf(plan, lookalike)->external);
    EXPECT_EQ(plan.filesToCopy, 1);
}

TEST_F(PackagerTest, LockedGeoPackageIsAPlanError)
{
    const QString gpkg = outside + "/design.gpkg";
    packagertest::writeFile(gpkg, "db");
    packagertest::writeFile(gpkg + "-wal", "");
    writeIni({{"drilling/designGeoPackage", gpkg}});
    const Plan plan = inspect(io, {}, "External");
    ASSERT_EQ(plan.errors.size(), 1);
    EXPECT_TRUE(plan.errors.first().startsWith("GeoPackage has SQLite journal/locking files: " + gpkg));
    // The lock is an error of the plan, not of the entry: the file exists and can be read, so it
    // must not be shown as missing or unreadable.
    EXPECT_TRUE(entryOf(plan, gpkg)->error.isEmpty());
}

TEST_F(PackagerTest, InvalidSpatialOverlayJsonIsReportedOnlyForOverlays)
{
    // Both values are broken JSON. The one under spatialOverlays is reported because its key
    // promises JSON; the other is taken as plain text that happens to start with a bracket.
    writeIni({{"planMap/spatialOverlays", "[{\"path\": broken"}, {"planMap/otherList", "[broken"}});
    const Plan plan = inspect(io, {}, "External");
    ASSERT_EQ(plan.errors.size(), 1);
    EXPECT_TRUE(plan.errors.first().startsWith("Invalid spatial overlay settings: "));
}

TEST_F(PackagerTest, SettingWalkerRules)
{
    // Returning an empty string asks for the reference to be dropped. Other values come back in
    // upper case, so the results show which values the walker passed to the rule and which it left
    // alone.
    const ReferenceCallback dropGone = [](const QString& value, const QString&) {
        return value.contains("gone") ? QString() : value.toUpper();
    };
    // List elements the rule empties go; empty elements stay.
    EXPECT_EQ(rewriteSettingValue(QStringList({"a", "", "gone"}), "section/files", dropGone, nullptr).toStringList(),
              QStringList({"A", ""}));
    // JSON text comes back compact; an object whose path empties leaves its array.
    const QString json = "[ {\"path\": \"keep\", \"name\": \"n\"}, {\"path\": \"gone\"} ]";
    // QJsonObject keeps its keys sorted, so name now precedes path. The name stays a lower case n
    // because it is not a path member, and the object whose path was emptied is gone as a whole.
    EXPECT_EQ(rewriteSettingValue(json, "planMap/spatialOverlays", dropGone, nullptr).toString(),
              "[{\"name\":\"n\",\"path\":\"KEEP\"}]");
    // Exempt keys and non-path JSON members are untouched.
    EXPECT_EQ(rewriteSettingValue(QStringList({"gone"}), "project/lineOrder", dropGone, nullptr).toStringList(),
              QStringList("gone"));
    EXPECT_EQ(rewriteJsonValue(QJsonObject{{"name", "gone"}}, QString(), dropGone).toObject().value("name").toString(),
              "gone");
}
