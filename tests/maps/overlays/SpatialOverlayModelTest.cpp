/*
 * Checks the overlay list model: adding, removing, moving and editing entries, and storing them as
 * JSON. The tests create empty files in a temporary folder, drive the model through its public
 * calls, then compare entries, error texts and signal counts. Adds, moves and loads announce
 * themselves through entriesReset, while an edit to one entry sends entryChanged with its row.
 * Refused calls return false, and the signals watched around them stay silent.
 */
#include "maps/overlays/SpatialOverlayModel.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class SpatialOverlayModelTest : public testing::Test {
protected:
    // The file is left empty, which is enough here: the model takes entries on path and existence,
    // without a readable dataset. Missing parent folders are made first, and the returned path is
    // absolute and cleaned so that it can be compared with an entry's path.
    QString touch(const QString& relative)
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    }
    QStringList colours(const core::SpatialOverlayModel& model)
    {
        QStringList names;
        for (const core::SpatialOverlayEntry& e : model.entries())
            names.append(e.colour.name());
        return names;
    }
    QTemporaryDir dir;
};

TEST_F(SpatialOverlayModelTest, AddEntryChecksInOrder)
{
    core::SpatialOverlayModel model;
    QSignalSpy reset(&model, &core::SpatialOverlayModel::entriesReset);
    const QString shp = touch("lines.shp");
    touch("LINES.SHP");
    touch("notes.txt");
    QString error;
    // The padding must be trimmed before the path is stored, since the next check compares it with
    // the bare path.
    ASSERT_TRUE(model.addEntry(QStringLiteral("  ") + shp + QStringLiteral(" "), &error));
    EXPECT_EQ(model.entries().at(0).path, shp);
    EXPECT_TRUE(model.entries().at(0).enabled && model.entries().at(0).available);
    EXPECT_EQ(model.entries().at(0).displayName(), QStringLiteral("lines.shp"));
    EXPECT_EQ(reset.count(), 1);

    // The folder "sub" does not exist, so the path has to be normalised to lines.shp to be
    // recognised as a duplicate. The error still quotes the path as it was passed in.
    const QString sameFile = dir.path() + QStringLiteral("/sub/../lines.shp");
    const QString upper = dir.filePath("LINES.SHP");
    const std::pair<QString, QString> refusals[] = {
        {QStringLiteral("   "), QStringLiteral("The spatial file path is empty.")},
        {dir.filePath("notes.txt"), dir.filePath("notes.txt") + QStringLiteral(" is not a supported spatial file.")},
        {sameFile, sameFile + QStringLiteral(" is already in the overlay list.")},
        {dir.filePath("gone.gpkg"), dir.filePath("gone.gpkg") + QStringLiteral(" does not exist.")},
    };
    for (const auto& [path, text] : refusals) {
        EXPECT_FALSE(model.addEntry(path, &error)) << path.toStdString();
        EXPECT_EQ(error, text);
    }
    EXPECT_FALSE(model.addEntry(QString(), nullptr));
    EXPECT_EQ(reset.count(), 1);
    // Names differing only in letter case are two files on this file system.
    EXPECT_TRUE(model.addEntry(upper, &error)) << error.toStdString();
    EXPECT_EQ(model.entries().size(), 2);
}

TEST_F(SpatialOverlayModelTest, PaletteColoursAreReusedInOrder)
{
    core::SpatialOverlayModel model;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(model.addEntry(touch(QStringLiteral("f%1.gpkg").arg(i)), nullptr));
    EXPECT_EQ(colours(model), QStringList({"#1f77b4", "#d62728", "#2ca02c"}));
    // Frees #d62728, the second colour. The next entry takes the first colour that no entry uses,
    // so it gets that one and not the fourth.
    model.removeEntry(1);
    ASSERT_TRUE(model.addEntry(touch("f3.gpkg"), nullptr));
    EXPECT_EQ(colours(model).last(), QStringLiteral("#d62728"));
    // Two entries stayed after the removal and f3 made three; these seven bring the list to ten,
    // one for each palette colour.
    for (int i = 4; i < 11; ++i)
        ASSERT_TRUE(model.addEntry(touch(QStringLiteral("f%1.gpkg").arg(i)), nullptr));
    EXPECT_EQ(model.entries().size(), 10);
    ASSERT_TRUE(model.addEntry(touch("f11.gpkg"), nullptr));
    EXPECT_EQ(colours(model).last(), QStringLiteral("#1f77b4"));  // all in use: palette[10 % 10]
}

TEST_F(SpatialOverlayModelTest, EditsSignalOnceAndOnlyOnChange)
{
    core::SpatialOverlayModel model;
    for (const char* name : {"a.dxf", "b.dxf", "c.dxf"})
        ASSERT_TRUE(model.addEntry(touch(QString::fromLatin1(name)), nullptr));
    // The spies start after the three additions, so their counts cover the edits alone.
    QSignalSpy reset(&model, &core::SpatialOverlayModel::entriesReset);
    QSignalSpy changed(&model, &core::SpatialOverlayModel::entryChanged);
    auto names = [&model] {
        QStringList n;
        for (const auto& e : model.entries())
            n.append(e.displayName());
        return n.join(',');
    };
    // First entry up, last entry down or to the bottom, and row 3 of a three-entry list: nothing
    // would move, so no reset is sent.
    EXPECT_FALSE(model.moveEntry(0, core::SpatialOverlayModel::Up));
    EXPECT_FALSE(model.moveEntry(2, core::SpatialOverlayModel::Down));
    EXPECT_FALSE(model.moveEntry(2, core::SpatialOverlayModel::Bottom));
    EXPECT_FALSE(model.moveEntry(3, core::SpatialOverlayModel::Top));
    EXPECT_EQ(reset.count(), 0);
    // Top lifts the entry out and shifts the others down: a,b,c becomes c,a,b, where a swap would
    // give c,b,a.
    EXPECT_TRUE(model.moveEntry(2, core::SpatialOverlayModel::Top));
    EXPECT_EQ(names(), QStringLiteral("c.dxf,a.dxf,b.dxf"));
    EXPECT_TRUE(model.moveEntry(0, core::SpatialOverlayModel::Down));
    EXPECT_EQ(names(), QStringLiteral("a.dxf,c.dxf,b.dxf"));
    EXPECT_EQ(reset.count(), 2);

    EXPECT_TRUE(model.setEntryEnabled(1, false));
    EXPECT_FALSE(model.setEntryEnabled(1, false));
    EXPECT_TRUE(model.setEntryAvailable(2, false));
    EXPECT_FALSE(model.setEntryAvailable(5, false));
    EXPECT_FALSE(model.setEntryColour(0, QColor()));
    EXPECT_FALSE(model.setEntryColour(0, model.entries().at(0).colour));
    EXPECT_TRUE(model.setEntryColour(0, QColor(1, 2, 3)));
    // Of the seven setter calls above, three changed something: rows 1, 2 and 0, in that order.
    ASSERT_EQ(changed.count(), 3);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 1);
    EXPECT_EQ(changed.at(1).at(0).toInt(), 2);
    EXPECT_EQ(changed.at(2).at(0).toInt(), 0);
    EXPECT_EQ(reset.count(), 2);
    EXPECT_FALSE(model.removeEntry(-1));
    EXPECT_EQ(reset.count(), 2);
}

TEST_F(SpatialOverlayModelTest, JsonRoundTripWithRelativePaths)
{
    const QString base = dir.filePath("project");
    core::SpatialOverlayModel model;
    // lines.gpkg lies under the base folder and is stored relative to it; zones.tab lies outside
    // and keeps its absolute path.
    ASSERT_TRUE(model.addEntry(touch("project/gis/lines.gpkg"), nullptr));
    ASSERT_TRUE(model.addEntry(touch("other/zones.tab"), nullptr));
    model.setEntryEnabled(1, false);
    model.setEntryAvailable(0, false);  // not stored
    const QString json = model.toJson(base);
    EXPECT_EQ(json, QStringLiteral("[{\"colour\":\"#1f77b4\",\"enabled\":true,\"path\":\"gis/lines.gpkg\"},"
                                   "{\"colour\":\"#d62728\",\"enabled\":false,\"path\":\"%1\"}]")
                        .arg(dir.filePath("other/zones.tab")));
    EXPECT_EQ(model.toJson(QString()).count(dir.path()), 2);

    core::SpatialOverlayModel loaded;
    ASSERT_TRUE(loaded.loadFromJson(json, base));
    ASSERT_EQ(loaded.entries().size(), 2);
    EXPECT_EQ(loaded.entries().at(0).path, dir.filePath("project/gis/lines.gpkg"));
    // Availability is worked out again on load, so the false set above does not come back.
    EXPECT_TRUE(loaded.entries().at(0).available);
    EXPECT_FALSE(loaded.entries().at(1).enabled);
    EXPECT_EQ(loaded.toJson(base), json);
}

TEST_F(SpatialOverlayModelTest, LoadFromJsonKeepsWhatWasStored)
{
    core::SpatialOverlayModel model;
    ASSERT_TRUE(model.addEntry(touch("keep.shp"), nullptr));
    QSignalSpy reset(&model, &core::SpatialOverlayModel::entriesReset);
    // Valid JSON that is not an array, then text that does not parse: both leave the list as it
    // was.
    EXPECT_FALSE(model.loadFromJson(QStringLiteral("{\"path\":\"a.shp\"}"), dir.path()));
    EXPECT_FALSE(model.loadFromJson(QStringLiteral("[{"), dir.path()));
    EXPECT_EQ(model.entries().size(), 1);
    EXPECT_EQ(reset.count(), 0);

    touch("a.shp");
    touch("b.shp");
    touch("c.kml");
    // Seven items, of which the blank path and the bare 5 are dropped, leaving five. The entry for
    // keep.shp goes too, since a successful load replaces the list.
    const QString stored =
        QStringLiteral("[{\"path\":\"a.shp\",\"colour\":\"not a colour\"},"  // no "enabled": on
                       "{\"path\":\" \"}, 5,"
                       "{\"path\":\"b.shp\",\"colour\":\"red\",\"enabled\":\"yes\"},"
                       "{\"path\":\"vanished.gpkg\",\"enabled\":true},"
                       "{\"path\":\"/vsicurl/http://127.0.0.1:9/x.gpkg\"},"
                       "{\"path\":\"c.kml\"}]");
    ASSERT_TRUE(model.loadFromJson(stored, dir.path()));
    EXPECT_EQ(reset.count(), 1);
    const QList<core::SpatialOverlayEntry>& e = model.entries();
    ASSERT_EQ(e.size(), 5);
    // An unreadable colour falls back to the palette, here its first colour.
    EXPECT_EQ(e[0].colour, QColor(0x1f77b4));
    EXPECT_TRUE(e[0].enabled && e[0].available);
    EXPECT_EQ(e[1].colour, QColor(Qt::red));
    // An "enabled" that is not a boolean counts as missing, so the entry is on.
    EXPECT_TRUE(e[1].enabled);
    // A vanished file, a remote source and a file the readers would refuse load unavailable and off.
    for (int i : {2, 3, 4}) {
        EXPECT_FALSE(e[i].available) << i;
        EXPECT_FALSE(e[i].enabled) << i;
    }

    // Blank text stands for an empty list: it clears the model and still sends a reset.
    ASSERT_TRUE(model.loadFromJson(QStringLiteral("  "), dir.path()));
    EXPECT_TRUE(model.entries().isEmpty());
    EXPECT_EQ(reset.count(), 2);
}

}  // namespace
