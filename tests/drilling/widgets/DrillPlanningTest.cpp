/*
 * Drives the planning tab through a real window and model and checks that the table, the model and
 * the project's GeoPackage agree. Holes are added, moved and selected through calls on the window,
 * while typed edits go through table cells and reach the model only after a short timer, so a test
 * must wait for editsCommitted before it reads the result. Adding, moving and cell edits need edit
 * mode to be on. The fixture gives each test its own temporary project folder, model and window.
 */
#include "common/Screenshot.h"
#include "drilling/DrillingFixtures.h"
#include "drilling/DrillingModel.h"
#include "drilling/widgets/DrillPlanningPage.h"
#include "drilling/widgets/DrillingWindow.h"
#include "settings/AppSettings.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace core::drilling;
using ui::DrillingWindow;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class DrillPlanningTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        model.setProjectFolder(dir.path());
        // Application settings are kept outside the temporary project folder, so a geometry stored
        // by an earlier window would carry over. It has to go before the window is built.
        settings::AppSettings::instance().io().remove(settings::Scope::Application,
                                                     QStringLiteral("Drilling/windowGeometry"));
        window = std::make_unique<DrillingWindow>(&model);
    }

    template<typename T>
    T* find(const char* name) const
    {
        // Widgets are reached by object name, so these names must match the ones the window sets;
        // findChild returns null when name or type does not fit.
        return window->findChild<T*>(QLatin1String(name));
    }
    QTableWidget* table() const { return find<QTableWidget>("DrillingDesignTable"); }
    QString cell(int row, int column) const { return table()->item(row, column)->text(); }
    QString statistics() const { return find<QPlainTextEdit>("DrillingStatistics")->toPlainText(); }
    void editMode(bool on) { find<QCheckBox>("DrillingDesignPlacementMode")->setChecked(on); }
    // Three planned holes added through the window, as picks add them.
    void addThree()
    {
        // Leaves edit mode on and gives PLAN-0001 to PLAN-0003 on lines L100 to L102, at east
        // 1000, 1010 and 1020. Later tests rely on these IDs, on the row order and on the blank
        // labels.
        editMode(true);
        for (int i = 0; i < 3; ++i) {
            QString error;
            ASSERT_TRUE(window->addDesignedHoleAt(QStringLiteral("L10%1").arg(i), 1000 + 10 * i, 2000, 300, 90, &error))
                << error.toStdString();
        }
    }
    // Types into a cell and lets the delayed commit run.
    // The planning page's edit commit, on a short single-shot timer, has run.
    bool editsCommitted()
    {
        const auto* page = window->findChild<QWidget*>(QStringLiteral("DrillingPlanningPage"));
        // No active single-shot timer among the page's direct children means that no edit is
        // waiting; timers deeper down, inside child widgets, are not looked at. The wait runs the
        // event loop, without which the timer could not fire, and returns at once if nothing is
        // pending. The result is false if the page is not found or 20 s pass.
        return page && QTest::qWaitFor([&] {
            for (const QTimer* timer : page->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
                if (timer->isSingleShot() && timer->isActive())
                    return false;
            return true;
        }, 20000);
    }
    void editCell(int row, int column, const QString& text)
    {
        table()->item(row, column)->setText(text);
        ASSERT_TRUE(editsCommitted());
    }
    void loadHole(const QString& id)
    {
        LoadResult result;
        Hole hole;
        hole.id = id;
        hole.east = 500;
        hole.north = 600;
        hole.rl = 100;
        hole.depth = 50;
        // The hole enters the model as a loaded one, without any file being read. It takes up an
        // ID but adds no row to the table of planned holes.
        result.holes = {hole};
        model.applyLoadResult(model.configuration(), result);
    }
    static QString ogrinfo(const QStringList& arguments)
    {
        QProcess process;
        process.start(QStringLiteral("ogrinfo"), arguments);
        // If the tool cannot be started or needs more than 30 s, the result is empty and the
        // caller's contains checks fail.
        return process.waitForFinished(30000) ? QString::fromUtf8(process.readAllStandardOutput()) : QString();
    }

    // Members are destroyed in reverse order, so the window goes before the model it points to,
    // and the model before its folder. Keep this order.
    QTemporaryDir dir;
    Model model;
    std::unique_ptr<DrillingWindow> window;
};

TEST_F(DrillPlanningTest, NewHolesTakeFreeIdsTheTabsDefaultsAndReachTheGeoPackage)
{
    // Without edit mode nothing is added.
    QString error;
    EXPECT_FALSE(window->addDesignedHoleAt(QStringLiteral("L1"), 1, 2, 3, 4, &error));
    EXPECT_EQ(error, QStringLiteral("Enable Edit mode in Drill Planning before adding holes."));

    editMode(true);
    for (double bad : {kNaN, kInf}) {
        // The bad value is passed as the azimuth while the coordinates are finite, and it is
        // refused with the same message as a bad position.
        EXPECT_FALSE(window->addDesignedHoleAt(QStringLiteral("L1"), 1000, 2000, 300, bad, &error));
        EXPECT_EQ(error, QStringLiteral("Section pick did not resolve to a finite collar position."));
    }

    // A loaded plan-0001 takes the first number whatever its case.
    loadHole(QStringLiteral("plan-0001"));
    find<QLineEdit>("DrillingDesignLabel")->setText(QStringLiteral("  target  "));
    find<QLineEdit>("DrillingDesignComment")->setText(QStringLiteral("pass 1"));
    // The spy has to exist before the hole is added, since adding is what selects it and sends the
    // signal.
    QSignalSpy selected(window.get(), &DrillingWindow::selectedDesignedHoleChanged);
    ASSERT_TRUE(window->addDesignedHoleAt(QStringLiteral(" L100 "), 1000.5, 2000.25, 301.125, 45, &error))
        << error.toStdString();
    ASSERT_EQ(model.designedHoles().size(), 1);
    const DesignedHole& hole = model.designedHoles().first();
    EXPECT_EQ(hole.id, QStringLiteral("PLAN-0002"));
    EXPECT_EQ(hole.line, QStringLiteral("L100"));
    EXPECT_DOUBLE_EQ(hole.rl, 301.125);
    EXPECT_DOUBLE_EQ(hole.fileRl, 301.125);
    // Dip and depth are not arguments of the call, and the test sets neither; 60 and 200 are what
    // the tab starts with.
    EXPECT_DOUBLE_EQ(hole.dip, 60.0);
    EXPECT_DOUBLE_EQ(hole.depth, 200.0);
    EXPECT_EQ(hole.label, QStringLiteral("target"));
    EXPECT_EQ(hole.comment, QStringLiteral("pass 1"));

    // The table shows it selected on the current tab, and the selection is announced.
    EXPECT_EQ(find<QTabWidget>("DrillingTabs")->tabText(find<QTabWidget>("DrillingTabs")->currentIndex()),
              QStringLiteral("Drill Planning"));
    EXPECT_TRUE(window->hasSelectedDesignedHole());
    ASSERT_FALSE(selected.isEmpty());
    EXPECT_EQ(selected.last().first().toString(), QStringLiteral("PLAN-0002"));
    // This is also the column order behind the bare numbers in the other tests: 0 ID, 1 line, 2
    // east, 3 north, 4 RL, 5 azimuth, 6 dip, 7 depth, 8 label, 9 comment. Coordinates show three
    // decimals, angles and depth two.
    const QStringList expected{"PLAN-0002", "L100", "1000.500", "2000.250", "301.125", "45.00", "60.00", "200.00",
                               "target", "pass 1"};
    for (int column = 0; column < expected.size(); ++column)
        EXPECT_EQ(cell(0, column), expected.at(column)) << column;
    EXPECT_TRUE(find<QPushButton>("DrillingDesignRemoveSelected")->isEnabled());

    // The file a GIS opens holds the feature.
    const QString listing = ogrinfo({QStringLiteral("-al"), dir.filePath(QStringLiteral("drill-design.gpkg")),
                                     QStringLiteral("drill_plan")});
    EXPECT_TRUE(listing.contains(QStringLiteral("hole_id (String) = PLAN-0002"))) << listing.toStdString();
    EXPECT_TRUE(listing.contains(QStringLiteral("line_no (String) = L100"))) << listing.toStdString();

    // Remove selected takes it out of the model and the file.
    find<QPushButton>("DrillingDesignRemoveSelected")->click();
    EXPECT_TRUE(model.designedHoles().isEmpty());
    EXPECT_EQ(table()->rowCount(), 0);
    // An empty ID in the signal stands for no selection.
    EXPECT_EQ(selected.last().first().toString(), QString());
}

TEST_F(DrillPlanningTest, PrefixAndGeoPackageNames)
{
    auto* prefix = find<QLineEdit>("DrillingDesignPrefix");
    EXPECT_EQ(prefix->text(), QStringLiteral("PLAN"));
    prefix->setText(QStringLiteral(" DD "));
    // setText alone does not emit editingFinished, which Qt sends when the user presses Return or
    // leaves the field, so the test emits it by hand.
    emit prefix->editingFinished();
    EXPECT_EQ(model.configuration().designHolePrefix, QStringLiteral("DD"));
    editMode(true);
    ASSERT_TRUE(window->addDesignedHoleAt(QString(), 1, 2, 3, 4));
    EXPECT_EQ(model.designedHoles().first().id, QStringLiteral("DD-0001"));
    prefix->setText(QStringLiteral("   "));
    emit prefix->editingFinished();
    EXPECT_EQ(prefix->text(), QStringLiteral("PLAN"));
    EXPECT_EQ(model.configuration().designHolePrefix, QStringLiteral("PLAN"));

    // The extension is added only where it is missing, in whatever case it was typed; blanks
    // around the name are cut, and a blank name gives the default.
    const struct {
        const char* typed;
        const char* stored;
    } names[] = {{"Plans", "Plans.gpkg"}, {"X.GPKG", "X.GPKG"}, {"  ", "drill-design.gpkg"}, {" a.gpkg ", "a.gpkg"}};
    for (const auto& name : names)
        EXPECT_EQ(ui::normalizeDesignGeoPackageName(QLatin1String(name.typed)), QLatin1String(name.stored)) << name.typed;

    // A new name reads that file: the holes of the old one are not carried over.
    auto* file = find<QLineEdit>("DrillingDesignGeoPackage");
    file->setText(QStringLiteral("Plans"));
    emit file->editingFinished();
    EXPECT_EQ(file->text(), QStringLiteral("Plans.gpkg"));
    EXPECT_EQ(model.configuration().designGeoPackage, QStringLiteral("Plans.gpkg"));
    // DD-0001, added above, belongs to the earlier file and is gone from the table.
    EXPECT_EQ(table()->rowCount(), 0);
}

TEST_F(DrillPlanningTest, RowEditsAreCheckedAndCommittedTogether)
{
    addThree();
    loadHole(QStringLiteral("DH-7"));
    ASSERT_EQ(table()->rowCount(), 3);

    // Another planned hole's ID in any case is refused, and the old ID comes back.
    const struct {
        int column;
        const char* text;
        const char* message;
    } refused[] = {
        {0, "plan-0002", "Hole ID 'plan-0002' already exists."},
        {0, "  ", "Hole ID cannot be empty."},
        {2, "abc", "East must be a finite number."},
        {2, "inf", "East must be a finite number."},
        {4, "", "RL must be a finite number."},
        {6, "91", "Dip must be a finite value between -90 and 90 degrees."},
        {7, "0", "Depth must be a finite positive number."},
    };
    // Taken once before the loop, so each refused edit is compared with the untouched holes and
    // not with what the previous one left.
    const QList<DesignedHole> before = model.designedHoles();
    for (const auto& edit : refused) {
        const QString old = cell(0, edit.column);
        editCell(0, edit.column, QLatin1String(edit.text));
        // The text pane for statistics also shows the reason for a refusal. Infinity is refused
        // with the same words as text that is no number.
        EXPECT_EQ(statistics(), QStringLiteral("Error: %1").arg(QLatin1String(edit.message))) << edit.text;
        EXPECT_EQ(cell(0, edit.column), old) << edit.text;
        EXPECT_EQ(model.designedHoles().first().id, before.first().id);
        EXPECT_DOUBLE_EQ(model.designedHoles().first().east, before.first().east);
    }

    // A loaded hole's ID is free for a planned one; exponent notation reads; the dip stays.
    QSignalSpy changed(&model, &Model::changed);
    table()->item(1, 0)->setText(QStringLiteral("DH-7"));
    table()->item(1, 2)->setText(QStringLiteral("1.5e3"));
    table()->item(1, 9)->setText(QStringLiteral(" note "));
    // The event loop has not run since the three cells were set, so the timer could not fire. Once
    // it does, the whole row goes in as one change, hence a count of one and not three.
    EXPECT_TRUE(changed.isEmpty());
    ASSERT_TRUE(editsCommitted());
    EXPECT_EQ(changed.count(), 1);
    const DesignedHole& edited = model.designedHoles().at(1);
    // Uniqueness of a typed ID is checked among planned holes only, whereas automatic numbering
    // also skips the IDs of loaded holes, as plan-0001 shows in the test above.
    EXPECT_EQ(edited.id, QStringLiteral("DH-7"));
    EXPECT_DOUBLE_EQ(edited.east, 1500.0);
    EXPECT_DOUBLE_EQ(edited.dip, 60.0);
    EXPECT_EQ(edited.comment, QStringLiteral("note"));
    EXPECT_EQ(cell(1, 2), QStringLiteral("1500.000"));

    // An edit of one row is not lost when another row is edited before it was committed.
    table()->item(0, 8)->setText(QStringLiteral("first"));
    table()->item(2, 8)->setText(QStringLiteral("third"));
    ASSERT_TRUE(editsCommitted());
    EXPECT_EQ(model.designedHoles().at(0).label, QStringLiteral("first"));
    EXPECT_EQ(model.designedHoles().at(2).label, QStringLiteral("third"));

    ASSERT_TRUE(window->selectDesignedHole(QStringLiteral("PLAN-0001")));
    window->resize(1000, 520);
    testsupport::saveScreenshot(window.get(), QStringLiteral("drill-planning-tab"));

    // Renaming the selected hole in place ends the selection.
    ASSERT_TRUE(window->selectDesignedHole(QStringLiteral("plan-0003")));
    QSignalSpy selected(window.get(), &DrillingWindow::selectedDesignedHoleChanged);
    // The selected hole is known by its ID, so once PLAN-0003 is gone the selection ends, although
    // the row is still there.
    editCell(2, 0, QStringLiteral("PLAN-0099"));
    EXPECT_EQ(model.designedHoles().at(2).id, QStringLiteral("PLAN-0099"));
    EXPECT_FALSE(window->hasSelectedDesignedHole());
    ASSERT_FALSE(selected.isEmpty());
    EXPECT_EQ(selected.last().first().toString(), QString());

    // Without edit mode the cells cannot be edited and a changed item commits nothing.
    editMode(false);
    EXPECT_EQ(table()->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Turning off the edit triggers stops only the user; setText still changes the item and
    // signals it. The edit must therefore be dropped by the mode itself.
    editCell(0, 8, QStringLiteral("ignored"));
    EXPECT_EQ(model.designedHoles().at(0).label, QStringLiteral("first"));
}

TEST_F(DrillPlanningTest, MovesPreviewAndCommit)
{
    QString error;
    // No hole exists yet, but the message is about edit mode, so the mode is checked before the ID
    // is looked up.
    EXPECT_FALSE(window->moveDesignedHole(QStringLiteral("PLAN-0001"), 1, 2, {}, {}, {}, &error, false));
    EXPECT_EQ(error, QStringLiteral("Enable Edit mode in Drill Planning before moving holes."));
    addThree();

    const struct {
        const char* id;
        double east;
        std::optional<double> rl;
        std::optional<double> azimuth;
        const char* message;
    } refused[] = {
        {"PLAN-0001", kNaN, {}, {}, "Move target must have finite East/North."},
        {"PLAN-0404", 1, {}, {}, "Selected planned hole is unavailable."},
        {"PLAN-0001", 1, kInf, {}, "Move target RL must be finite."},
        {"PLAN-0001", 1, {}, kNaN, "Move target azimuth must be finite."},
    };
    for (const auto& move : refused) {
        // The arguments are ID, east, north, then optional RL, azimuth and line, the error text,
        // and a last flag that asks for a preview when true.
        EXPECT_FALSE(window->moveDesignedHole(QLatin1String(move.id), move.east, 5, move.rl, move.azimuth, {}, &error,
                                              false));
        EXPECT_EQ(error, QLatin1String(move.message));
    }

    // A preview leaves the file alone; the table shows it and keeps the hole selected.
    const DesignedHole original = model.designedHoles().at(1);
    ASSERT_TRUE(window->moveDesignedHole(QStringLiteral(" plan-0002 "), 1111, 2222, {}, {}, {}, &error, true));
    EXPECT_TRUE(model.hasDesignPreview());
    // During a preview the two differ on purpose: the model's list keeps east at 1010 while the
    // table shows 1111.
    EXPECT_DOUBLE_EQ(model.designedHoles().at(1).east, original.east);
    EXPECT_EQ(cell(1, 2), QStringLiteral("1111.000"));
    EXPECT_TRUE(window->hasSelectedDesignedHole());

    // The committed move changes only East, North and the given line.
    ASSERT_TRUE(window->moveDesignedHole(QStringLiteral("PLAN-0002"), 1200, 2300, {}, {}, QStringLiteral(" L9 "),
                                         &error, false));
    EXPECT_FALSE(model.hasDesignPreview());
    DesignedHole moved = model.designedHoles().at(1);
    EXPECT_DOUBLE_EQ(moved.east, 1200);
    EXPECT_DOUBLE_EQ(moved.north, 2300);
    EXPECT_EQ(moved.line, QStringLiteral("L9"));
    EXPECT_DOUBLE_EQ(moved.rl, original.rl);
    EXPECT_DOUBLE_EQ(moved.azimuth, original.azimuth);
    EXPECT_DOUBLE_EQ(moved.dip, original.dip);
    EXPECT_DOUBLE_EQ(moved.depth, original.depth);

    // The selection moves with RL and azimuth given.
    ASSERT_TRUE(window->moveSelectedDesignedHole(1300, 2400, 250.0, 180.0, {}, &error)) << error.toStdString();
    moved = model.designedHoles().at(1);
    EXPECT_DOUBLE_EQ(moved.rl, 250.0);
    EXPECT_DOUBLE_EQ(moved.fileRl, 250.0);
    EXPECT_DOUBLE_EQ(moved.azimuth, 180.0);
    // No line was passed this time, so the one from the previous move stays.
    EXPECT_EQ(moved.line, QStringLiteral("L9"));
    table()->clearSelection();
    EXPECT_FALSE(window->moveSelectedDesignedHole(1, 2, {}, {}, {}, &error));
    EXPECT_EQ(error, QStringLiteral("Select a planned hole in Drill Planning before moving."));

    // Leaving edit mode in the middle of a drag drops the preview.
    ASSERT_TRUE(window->moveDesignedHole(QStringLiteral("PLAN-0003"), 5, 6, {}, {}, {}, &error, true));
    QSignalSpy mode(window.get(), &DrillingWindow::designPlacementModeChanged);
    editMode(false);
    EXPECT_FALSE(model.hasDesignPreview());
    // The preview had put the hole at east 5; the row returns to 1020, the value it was added
    // with.
    EXPECT_EQ(cell(2, 2), QStringLiteral("1020.000"));
    ASSERT_EQ(mode.count(), 1);
    EXPECT_FALSE(mode.first().first().toBool());
}

TEST_F(DrillPlanningTest, SelectingAndHidingAndClosingWithAnEditPending)
{
    addThree();
    window->hide();
    QSignalSpy selected(window.get(), &DrillingWindow::selectedDesignedHoleChanged);
    EXPECT_FALSE(window->selectDesignedHole(QStringLiteral("PLAN-0404")));
    ASSERT_TRUE(window->selectDesignedHole(QStringLiteral("plan-0002")));
    EXPECT_TRUE(window->isVisible());
    // A count of one shows that the unknown ID before it announced nothing.
    ASSERT_EQ(selected.count(), 1);
    // The signal carries the ID as the caller wrote it, not in the stored upper case.
    EXPECT_EQ(selected.first().first().toString(), QStringLiteral("plan-0002"));

    // Hiding the window ends edit mode, and the selection is no longer announced.
    QSignalSpy mode(window.get(), &DrillingWindow::designPlacementModeChanged);
    window->hide();
    EXPECT_FALSE(window->designPlacementModeEnabled());
    ASSERT_EQ(mode.count(), 1);
    EXPECT_FALSE(mode.first().first().toBool());
    EXPECT_EQ(selected.last().first().toString(), QString());

    // A window destroyed with a row edit waiting commits nothing afterwards.
    window->setDesignPlacementModeEnabled(true);
    // The edit only starts the timer, and the window is destroyed before the event loop runs
    // again. The wait then gives a leftover commit time to show up in the model, which outlives
    // the window.
    table()->item(0, 8)->setText(QStringLiteral("pending"));
    window.reset();
    QTest::qWait(300);
    EXPECT_EQ(model.designedHoles().at(0).label, QString());
}

}  // namespace
