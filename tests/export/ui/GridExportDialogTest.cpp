/*
 * Drives a grid export dialog through its child widgets and checks the request it builds, the
 * texts it shows and the settings it keeps. The fixture gives each test its own temporary project
 * folder and settings store; open() replaces the dialog but not the store, so a test can write or
 * save settings and reopen to see them loaded. Inputs are set by object name, and results are read
 * back through buildRequest(), resolveLines(), the labels and the channel table. Modal runs go
 * through execWithProcessor(), with a zero-delay timer queued beforehand to act once the event
 * loop is running.
 */
#include "common/Screenshot.h"
#include "export/ui/GridExportDialog.h"
#include "settings/Scope.h"
#include "settings/SettingsIO.h"
#include "ui/common/widgets/ChannelSelectionWidget.h"
#include "ui/common/widgets/FloatInputWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <limits>

#include <functional>
#include <memory>

namespace {

using ui::GridExportDialog;
using Status = GridExportDialog::ChannelProcessStatus;

// The key doubles as the label. boundsValid has to be set by hand along with the bounds, since the
// spacing and region checks below depend on these rectangles.
processing::LineCatalogEntry lineEntry(int index, const QString& key, const QRectF& bounds)
{
    processing::LineCatalogEntry entry;
    entry.index = index;
    entry.key = key;
    entry.label = key;
    entry.bounds = bounds;
    entry.boundsValid = true;
    return entry;
}

// Each entry serves a check. L1, L10 and L_flight2 run along X, centred at Y 5005, 5105 and 5205,
// so survey lines lie 100 apart. The ties run along Y: TIE_100 and tie_100 differ only in case,
// and XTIE_100 contains the tie name without starting with it. TIE_100 has fractional bounds so
// that snapping has something to round.
QList<processing::LineCatalogEntry> sampleCatalog()
{
    return {lineEntry(0, QStringLiteral("L1"), QRectF(QPointF(1000, 5000), QPointF(1900, 5010))),
            lineEntry(1, QStringLiteral("L10"), QRectF(QPointF(1000, 5100), QPointF(1900, 5110))),
            lineEntry(2, QStringLiteral("TIE_100"), QRectF(QPointF(1200.5, 4990.2), QPointF(1210, 5300.7))),
            lineEntry(3, QStringLiteral("tie_100"), QRectF(QPointF(1500, 4990), QPointF(1510, 5300))),
            lineEntry(4, QStringLiteral("XTIE_100"), QRectF(QPointF(1700, 4990), QPointF(1710, 5300))),
            lineEntry(5, QStringLiteral("L_flight2"), QRectF(QPointF(1000, 5200), QPointF(1900, 5210)))};
}

// Helpers are public because the validation cases call them from lambdas that receive the fixture
// by reference.
class GridExportDialogTest : public ::testing::Test {
public:
    // The store must know the project folder before open(), because the dialog reads project
    // settings through it. A failed ASSERT here makes gtest skip the test body.
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        project = temp.filePath(QStringLiteral("survey"));
        QDir().mkpath(project);
        store.setProjectFolder(project);
        open();
    }

    // Builds a new dialog against the same store, dropping anything typed into the old one. The
    // store is attached before the context is set, because setting the context is what picks up
    // stored values such as the line selection. With withStore false the dialog gets a null store.
    void open(bool withStore = true)
    {
        dialog = std::make_unique<GridExportDialog>();
        if (withStore)
            dialog->setSettingsStore(&store, int(settings::Scope::Project), QStringLiteral("gridExport/tessaron/"));
        else
            dialog->setSettingsStore(nullptr, 0, QString());
        // After the area come the station spacing (20) and the host's cell estimate (10), in the
        // order that the table in CellAndRadiusDefaultFromTheSurvey names them.
        dialog->setExportContext(QDir(project).filePath(QStringLiteral("survey.nc")),
                                 {QStringLiteral("EMZ"), QStringLiteral("EMX"), QStringLiteral("Altitude"),
                                  QStringLiteral("EM Z/1")},
                                 {{QStringLiteral("Altitude"), 0}}, QRectF(QPointF(1000, 4990), QPointF(1900, 5300.7)),
                                 std::nullopt, 20.0, 10.0, sampleCatalog());
    }

    // Finds a descendant at any depth by type and object name, so renaming a widget in the dialog
    // breaks the tests here. It uses EXPECT because gtest's ASSERT macros can't be used in a
    // function that returns a value.
    template <typename T>
    T* child(const char* name) const
    {
        T* widget = dialog->findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Writes to the line edit inside the float widget. setText() emits textChanged() but neither
    // textEdited() nor editingFinished(), so the dialog has to react to the first for a typed
    // value to count.
    void type(const char* input, const QString& text) { child<ui::FloatInputWidget>(input)->lineEdit()->setText(text); }
    void edit(const char* name, const QString& text) { child<QLineEdit>(name)->setText(text); }
    void select(const QStringList& channels)
    {
        dialog->findChild<ui::ChannelSelectionWidget*>()->setSelectedChannels(channels);
    }
    // A state that passes every check: cell 10, radius 20, EMZ selected.
    void makeValid()
    {
        type("gridExportCellSize", QStringLiteral("10"));
        type("gridExportSearchRadius", QStringLiteral("20"));
        select({QStringLiteral("EMZ")});
    }
    // Passes a null request to validate without taking the result. An empty string means that the
    // current state is valid.
    QString error() const
    {
        QString text;
        dialog->buildRequest(&text, nullptr);
        return text;
    }
    // For states meant to be valid: a refusal fails the test and prints the validation message.
    exporting::GridExportRequest request() const
    {
        exporting::GridExportRequest r;
        QString text;
        EXPECT_TRUE(dialog->buildRequest(&text, &r)) << text.toStdString();
        return r;
    }
    // Columns as used here: 0 is the channel, 1 the expected file, 2 the status.
    QTableWidget* table() const { return dialog->findChild<ui::ChannelSelectionWidget*>()->selectedTable(); }
    // Compares the tooltip, which holds the plain channel name, rather than the cell text. Returns
    // -1 for a channel that isn't selected; the callers dereference the cell they look up, so
    // select the channel first.
    int rowOf(const QString& channel) const
    {
        for (int row = 0; row < table()->rowCount(); ++row)
            if (table()->item(row, 0)->toolTip() == channel)
                return row;
        return -1;
    }
    QString expectedFile(const QString& channel) const { return table()->item(rowOf(channel), 1)->text(); }

    // Members are destroyed in reverse order, and this one relies on it: the dialog goes first,
    // while the store it points to still exists, and the temporary folder is removed last.
    QTemporaryDir temp;
    QString project;
    settings::SettingsIO store;
    std::unique_ptr<GridExportDialog> dialog;
};

TEST_F(GridExportDialogTest, ValidationStopsAtTheFirstProblemInOrder)
{
    // The change gets the whole fixture rather than the dialog, since a case may also write to the
    // store and reopen.
    struct Case {
        const char* what;
        std::function<void(GridExportDialogTest&)> change;
        QString message;
    };
    const QList<Case> cases{
        {"empty folder wins over empty base name",
         [](GridExportDialogTest& t) {
             // Both fields are broken at once, which pins the order: the folder is checked before
             // the base name. The two spaces show that a blank folder counts as empty.
             t.edit("gridExportOutputFolder", QStringLiteral("  "));
             t.edit("gridExportBaseName", QString());
         },
         QStringLiteral("Select an output folder.")},
        {"base name of an extension only", [](GridExportDialogTest& t) { t.edit("gridExportBaseName", QStringLiteral(" ")); },
         QStringLiteral("Enter a grid base name.")},
        {"directional without Y cell",
         [](GridExportDialogTest& t) {
             // Only X is filled in. Y keeps its initial value, which must not pass as a positive
             // size.
             t.child<QCheckBox>("gridExportDirectionalEnabled")->setChecked(true);
             t.type("gridExportDirectionalX", QStringLiteral("10"));
         },
         QStringLiteral("Directional X and Y cell sizes must be greater than zero.")},
        {"directional with empty azimuth",
         [](GridExportDialogTest& t) {
             t.child<QCheckBox>("gridExportDirectionalEnabled")->setChecked(true);
             t.type("gridExportDirectionalX", QStringLiteral("10"));
             t.type("gridExportDirectionalY", QStringLiteral("20"));
             t.type("gridExportDirectionalAzimuth", QString());
         },
         QStringLiteral("Gridding azimuth must be between 0 and 360 degrees.")},
        {"cell size zero", [](GridExportDialogTest& t) { t.type("gridExportCellSize", QStringLiteral("0")); },
         QStringLiteral("Cell size must be greater than zero.")},
        {"no search radius", [](GridExportDialogTest& t) { t.type("gridExportSearchRadius", QString()); },
         QStringLiteral("Search radius must be greater than zero.")},
        {"empty NODATA", [](GridExportDialogTest& t) { t.type("gridExportNoData", QString()); },
         QStringLiteral("NODATA value must be a finite number.")},
        {"non-finite NODATA", [](GridExportDialogTest& t) { t.type("gridExportNoData", QStringLiteral("nan")); },
         QStringLiteral("NODATA value must be a finite number.")},
        {"filtered without block",
         [](GridExportDialogTest& t) {
             t.child<QCheckBox>("gridExportFiltered")->setChecked(true);
             t.type("gridExportBlockSpacing", QString());
         },
         QStringLiteral("Filtered export requires a positive block spacing.")},
        {"suffix of punctuation only",
         [](GridExportDialogTest& t) {
             // Nothing usable is left of this suffix after cleaning, which is an error, whereas a
             // suffix left empty is accepted further down.
             t.child<QCheckBox>("gridExportFiltered")->setChecked(true);
             t.edit("gridExportFilterSuffix", QStringLiteral("-.-"));
         },
         QStringLiteral("Filtered output suffix is invalid.")},
        {"no channel", [](GridExportDialogTest& t) { t.select({}); }, QStringLiteral("Select at least one channel.")},
        {"selection of unknown lines",
         [](GridExportDialogTest& t) {
             // Mode 1 is the explicit selection. It goes in through the store because the
             // selection has no text field that a test could type into.
             t.store.setValue(int(settings::Scope::Project), QStringLiteral("gridExport/tessaron/lineSelectionMode"), 1);
             t.store.setValue(int(settings::Scope::Project), QStringLiteral("gridExport/tessaron/selectedLineIds"),
                              QStringList{QStringLiteral("NOPE")});
             // Reopening makes the dialog pick up the stored selection, but it also discards the
             // values typed before the change, so they are entered again. Otherwise another
             // message could come first.
             t.open();
             t.makeValid();
         },
         QStringLiteral("None of the selected lines exist in the current dataset.")},
        {"flat region",
         [](GridExportDialogTest& t) { t.type("gridExportRegionXMax", t.child<ui::FloatInputWidget>("gridExportRegionXMin")->lineEdit()->text()); },
         QStringLiteral("Selected region is invalid.")},
    };
    for (const Case& c : cases) {
        // A fresh, valid dialog for each case, so that one change can't affect the next. The
        // ASSERT below proves the starting point is clear of errors, so a message seen afterwards
        // comes from the change alone.
        open();
        makeValid();
        ASSERT_EQ(error(), QString()) << c.what;
        c.change(*this);
        EXPECT_EQ(error(), c.message) << c.what;
        // The same problem must reach the user in two ways without a click: Process is disabled
        // and the status label carries the exact message.
        EXPECT_FALSE(child<QPushButton>("gridExportProcess")->isEnabled()) << c.what;
        EXPECT_EQ(child<QLabel>("gridExportStatus")->text(), c.message) << c.what;
        // The store outlives the dialog. Without these two removals the unknown line selection
        // would still be there for the next case and fail its starting check.
        store.remove(settings::Scope::Project, QStringLiteral("gridExport/tessaron/lineSelectionMode"));
        store.remove(settings::Scope::Project, QStringLiteral("gridExport/tessaron/selectedLineIds"));
    }
    // Edges that pass.
    open();
    makeValid();
    child<QCheckBox>("gridExportDirectionalEnabled")->setChecked(true);
    type("gridExportDirectionalX", QStringLiteral("10"));
    type("gridExportDirectionalY", QStringLiteral("20"));
    // The upper end of the azimuth range is inclusive: 360 itself passes.
    type("gridExportDirectionalAzimuth", QStringLiteral("360"));
    EXPECT_EQ(error(), QString());
    child<QCheckBox>("gridExportFiltered")->setChecked(true);
    type("gridExportBlockSpacing", QStringLiteral("20"));
    edit("gridExportFilterSuffix", QString());
    EXPECT_EQ(error(), QString());
}

TEST_F(GridExportDialogTest, RequestAndExpectedFilesFollowTheControls)
{
    makeValid();
    // The extension is taken off in the field itself, and the one for the current format is added
    // when a path is formed: grid.nc typed under format 0 becomes grid, then grid.ers.
    edit("gridExportBaseName", QStringLiteral("grid.nc"));
    EXPECT_EQ(child<QLineEdit>("gridExportBaseName")->text(), QStringLiteral("grid"));
    EXPECT_EQ(expectedFile(QStringLiteral("EMZ")), QDir::toNativeSeparators(QStringLiteral("Grids/grid_EMZ.ers")));
    exporting::GridExportRequest r = request();
    // The request carries an absolute path without a channel name, while the table shows the path
    // per channel and relative to the project folder.
    EXPECT_EQ(r.baseOutput, QDir(project).filePath(QStringLiteral("Grids/grid.ers")));
    EXPECT_EQ(r.format, 0);
    EXPECT_EQ(r.noData, -99999.0);
    EXPECT_EQ(table()->item(rowOf(QStringLiteral("EMZ")), 1)->toolTip(),
              QDir::toNativeSeparators(QDir(project).filePath(QStringLiteral("Grids/grid_EMZ.ers"))));

    child<QComboBox>("gridExportFormat")->setCurrentIndex(1);
    EXPECT_EQ(request().format, 1);
    EXPECT_TRUE(request().baseOutput.endsWith(QStringLiteral("grid.nc")));

    // Filter suffix cleaning and channel names made safe.
    child<QComboBox>("gridExportFormat")->setCurrentIndex(0);
    edit("gridExportBaseName", QStringLiteral("survey"));
    child<QCheckBox>("gridExportFiltered")->setChecked(true);
    // The leading hyphen is replaced by an underscore, so the suffix joins the channel name as
    // survey_EMZ_filt.
    edit("gridExportFilterSuffix", QStringLiteral("-filt"));
    select({QStringLiteral("EMZ"), QStringLiteral("EM Z/1")});
    EXPECT_EQ(expectedFile(QStringLiteral("EMZ")), QDir::toNativeSeparators(QStringLiteral("Grids/survey_EMZ_filt.ers")));
    EXPECT_EQ(expectedFile(QStringLiteral("EM Z/1")),
              QDir::toNativeSeparators(QStringLiteral("Grids/survey_EM_Z_1_filt.ers")));
    r = request();
    EXPECT_TRUE(r.filterEnabled);
    EXPECT_EQ(r.filterSuffix, QStringLiteral("_filt"));
    EXPECT_EQ(r.filterBlockSpacing, 20.0);  // twice the cell size typed earlier

    // An output folder outside the project shows absolute paths.
    const QString outside = temp.filePath(QStringLiteral("elsewhere"));
    // The selected channels and the suffix carry over from above; only the folder part of the
    // expected path changes.
    edit("gridExportOutputFolder", outside);
    EXPECT_EQ(expectedFile(QStringLiteral("EMZ")),
              QDir::toNativeSeparators(QDir(outside).filePath(QStringLiteral("survey_EMZ_filt.ers"))));
}

TEST_F(GridExportDialogTest, FileSafeNamesAndGridPaths)
{
    // Runs of unsafe characters and of underscores both shrink to one underscore, so a<>b and a__b
    // give the same a_b. Different channels can therefore share a file-safe name. A blank name
    // becomes Channel.
    const QList<std::pair<QString, QString>> names{{QStringLiteral("EM Z/1"), QStringLiteral("EM_Z_1")},
                                                   {QStringLiteral("  "), QStringLiteral("Channel")},
                                                   {QStringLiteral("a<>b"), QStringLiteral("a_b")},
                                                   {QStringLiteral("a__b"), QStringLiteral("a_b")}};
    for (const auto& [in, out] : names)
        EXPECT_EQ(GridExportDialog::fileSafeChannelName(in), out) << in.toStdString();
    // Extensions are matched without regard to case.
    EXPECT_EQ(GridExportDialog::stripGridExtension(QStringLiteral("survey.ERS")), QStringLiteral("survey"));
    EXPECT_EQ(GridExportDialog::stripGridExtension(QStringLiteral("survey.tif ")), QStringLiteral("survey.tif"));
    // The extension follows the format index (1 is .nc, 2 is .grd) and replaces one already in the
    // name. A folder of "." adds no prefix.
    EXPECT_EQ(GridExportDialog::gridOutputPath(QStringLiteral("."), QStringLiteral("g.nc"), 2), QStringLiteral("g.grd"));
    // The folder is trimmed and its trailing slash doesn't double up.
    EXPECT_EQ(GridExportDialog::gridOutputPath(QStringLiteral(" /a/b/ "), QStringLiteral("g"), 1),
              QStringLiteral("/a/b/g.nc"));
}

TEST_F(GridExportDialogTest, DirectionalCellsAndTheSizeEstimate)
{
    // The cell of 10 divides the 1000 by 500 region typed below into 100 x 50 = 5000 cells. At
    // four bytes each that is 20,000 bytes, shown as 0.02 MB, and three channels make 60,000
    // bytes, shown as 0.06 MB.
    makeValid();
    select({QStringLiteral("EMZ"), QStringLiteral("EMX"), QStringLiteral("Altitude")});
    type("gridExportRegionXMin", QStringLiteral("0"));
    type("gridExportRegionXMax", QStringLiteral("1000"));
    type("gridExportRegionYMin", QStringLiteral("0"));
    type("gridExportRegionYMax", QStringLiteral("500"));
    EXPECT_EQ(child<QLabel>("gridExportEstimate")->text(),
              QStringLiteral("Estimated grid: 100 x 50 cells (0.02 MB per grid, 0.06 MB total)"));

    child<QCheckBox>("gridExportDirectionalEnabled")->setChecked(true);
    EXPECT_FALSE(child<ui::FloatInputWidget>("gridExportCellSize")->isEnabled());
    type("gridExportDirectionalX", QStringLiteral("20"));
    type("gridExportDirectionalY", QStringLiteral("10"));
    type("gridExportDirectionalAzimuth", QStringLiteral("45"));
    const exporting::GridExportRequest r = request();
    // Here 10 is both the value left in the disabled cell field and the smaller of the two
    // directional sizes, so the estimate below stays at 100 x 50.
    EXPECT_EQ(r.cellSize, 10.0);
    EXPECT_EQ(r.cellSizeX, 20.0);
    EXPECT_EQ(r.cellSizeY, 10.0);
    EXPECT_EQ(r.griddingAzimuth, 45.0);
    EXPECT_TRUE(r.directionalGridding);
    EXPECT_EQ(child<QLabel>("gridExportEstimate")->text(),
              QStringLiteral("Estimated grid: 100 x 50 cells (0.02 MB per grid, 0.06 MB total)"));

    testsupport::saveScreenshot(dialog.get(), QStringLiteral("grid-export-directional"));
    // The maximum now equals the minimum, so the region has no width and there is no cell count to
    // show.
    type("gridExportRegionXMax", QStringLiteral("0"));
    EXPECT_EQ(child<QLabel>("gridExportEstimate")->text(), QStringLiteral("Grid estimate unavailable."));
}

// A first run has a usable cell and radius from the survey: a quarter of the line spacing (ties
// aside; a finer cell only strings out between the lines), else the host's cell estimate, else
// the station spacing; the radius two lines across; with nothing to go on the dialog says why
// Process is disabled.
TEST_F(GridExportDialogTest, CellAndRadiusDefaultFromTheSurvey)
{
    // NaN stands for a host that has no cell estimate.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        double stationSpacing;
        double cellEstimate;
        bool withLines;
        QString cell;
        QString radius;
    } cases[] = {
        {"lines 100 m apart and a section cell", 20, 10, true, "25", "200"},
        {"a section cell without lines", 20, 10, false, "10", "80"},
        {"lines 100 m apart", 20, nan, true, "25", "200"},
        {"stations only", 20, nan, false, "20", "160"},
        {"nothing", 0, nan, false, "0", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One dialog serves all the cases and nothing is typed into it, so the defaults must be
        // worked out again from each new context rather than kept from the one before.
        dialog->setExportContext(QDir(project).filePath(QStringLiteral("survey.nc")), {QStringLiteral("EMZ")}, {},
                                 QRectF(QPointF(1000, 4990), QPointF(1900, 5300.7)), std::nullopt, c.stationSpacing,
                                 c.cellEstimate, c.withLines ? sampleCatalog() : QList<processing::LineCatalogEntry>());
        // A channel has to be selected, or the usable cases would show the missing channel message
        // instead of an empty status.
        select({QStringLiteral("EMZ")});
        EXPECT_EQ(child<ui::FloatInputWidget>("gridExportCellSize")->lineEdit()->text(), c.cell);
        EXPECT_EQ(child<ui::FloatInputWidget>("gridExportSearchRadius")->lineEdit()->text(), c.radius);
        const bool usable = c.cell != "0";
        EXPECT_EQ(child<QPushButton>("gridExportProcess")->isEnabled(), usable);
        EXPECT_EQ(child<QLabel>("gridExportStatus")->text(),
                  usable ? QString() : QStringLiteral("Cell size must be greater than zero."));
    }
}

TEST_F(GridExportDialogTest, ProjectAreaAndCellSizeSnapTheRegion)
{
    dialog->setExportContext(QDir(project).filePath(QStringLiteral("survey.nc")), {QStringLiteral("EMZ")}, {},
                             QRectF(QPointF(10.2, 20.7), QPointF(99.1, 150.3)), std::nullopt, 20, 10, {});
    auto text = [&](const char* name) { return child<ui::FloatInputWidget>(name)->lineEdit()->text(); };
    // The area is rounded outwards to whole units, so no data falls outside: 10.2 goes down to 10,
    // 99.1 up to 100, 20.7 down to 20 and 150.3 up to 151.
    EXPECT_EQ(child<QLabel>("gridExportProjectArea")->text(), QStringLiteral("Project area X [10, 100], Y [20, 151]"));
    // The host's cell estimate is the first cell; the region snaps to it.
    EXPECT_EQ(text("gridExportCellSize"), "10");
    // The rounded area is then widened to whole cells. With a cell of 10 only the top edge moves,
    // from 151 to 160.
    EXPECT_EQ(QStringList({text("gridExportRegionXMin"), text("gridExportRegionXMax"), text("gridExportRegionYMin"),
                           text("gridExportRegionYMax")}),
              QStringList({"10", "100", "20", "160"}));
    // A new cell size snaps again from the project area, not from the region already snapped: 151
    // goes up to 152.5, where starting from 160 would have left it at 160. The block spacing
    // follows at twice the cell, 5.
    type("gridExportCellSize", QStringLiteral("2.5"));
    EXPECT_EQ(text("gridExportBlockSpacing"), QStringLiteral("5"));
    EXPECT_TRUE(child<ui::FloatInputWidget>("gridExportBlockSpacing")->lineEdit()->toolTip().contains(QStringLiteral("(5.000)")));
    EXPECT_EQ(QStringList({text("gridExportRegionXMin"), text("gridExportRegionXMax"), text("gridExportRegionYMin"),
                           text("gridExportRegionYMax")}),
              QStringList({"10", "100", "20", "152.5"}));
    // Without a cell size there is nothing to snap to, so the region falls back to the rounded
    // project area and the block spacing to 0.
    type("gridExportCellSize", QString());
    EXPECT_EQ(text("gridExportBlockSpacing"), QStringLiteral("0"));
    EXPECT_EQ(text("gridExportRegionYMax"), QStringLiteral("151"));

    // A data file in the Grids subfolder must still give the folder above it as the project. The
    // null area carries no extent, so the region keeps its earlier values.
    dialog->setExportContext(QDir(project).filePath(QStringLiteral("Grids/x.nc")), {}, {}, QRectF(), std::nullopt, 0,
                             0, {});
    EXPECT_EQ(dialog->projectFolder(), project);
    EXPECT_EQ(text("gridExportRegionXMax"), QStringLiteral("100"));
}

TEST_F(GridExportDialogTest, LineFilterCases)
{
    makeValid();
    // Choosing the mode is enough to make the state invalid until a pattern is entered.
    child<QRadioButton>("gridExportFilteredLines")->setChecked(true);
    EXPECT_EQ(error(), QStringLiteral("Line selection mode is Filtered but no filter pattern is set."));
    struct Case {
        QString pattern;
        QStringList lines;
        QString error;
    };
    // Matching ignores case and starts at the beginning of the key but needn't reach its end. So
    // TIE_* takes tie_100 and leaves out XTIE_100, L1 also takes L10, and a name further in needs
    // a leading .* to be found.
    const QList<Case> cases{
        {QStringLiteral("TIE_*"), {QStringLiteral("TIE_100"), QStringLiteral("tie_100")}, {}},
        {QStringLiteral(".*FLIGHT.*"), {QStringLiteral("L_flight2")}, {}},
        {QStringLiteral("L1"), {QStringLiteral("L1"), QStringLiteral("L10")}, {}},
        {QStringLiteral("ZZZ"), {}, QStringLiteral("Line filter matched no lines.")},
    };
    for (const Case& c : cases) {
        edit("gridExportLineFilter", c.pattern);
        QString text;
        // The error text must stay empty when lines are found, so both outputs are compared in
        // each case.
        EXPECT_EQ(dialog->resolveLines(&text), c.lines) << c.pattern.toStdString();
        EXPECT_EQ(text, c.error) << c.pattern.toStdString();
    }
    // An unclosed group can't be compiled as a regular expression. The detail after the prefix is
    // only checked for being present, so the test doesn't depend on its wording.
    edit("gridExportLineFilter", QStringLiteral("("));
    EXPECT_TRUE(error().startsWith(QStringLiteral("Line filter pattern is invalid: "))) << error().toStdString();
    EXPECT_GT(error().size(), QStringLiteral("Line filter pattern is invalid: ").size());

    edit("gridExportLineFilter", QStringLiteral("TIE_*"));
    EXPECT_EQ(child<QLabel>("gridExportLines")->text(), QStringLiteral("Filter matches 2 line(s)."));
    // The region follows the matched lines' bounds, snapped to the cell size.
    EXPECT_EQ(child<ui::FloatInputWidget>("gridExportRegionXMin")->lineEdit()->text(), QStringLiteral("1200"));
    // The two matched ties together span 1200.5 to 1510 in X and 4990 to 5300.7 in Y. With a cell
    // of 10 the left edge goes down to 1200 and the top edge up to 5310.
    EXPECT_EQ(child<ui::FloatInputWidget>("gridExportRegionYMax")->lineEdit()->text(), QStringLiteral("5310"));
    const exporting::GridExportRequest r = request();
    // Mode 2 hands over the pattern, not the lines it matched, so whoever receives the request has
    // to apply the pattern itself.
    EXPECT_EQ(r.lineSelection.mode, 2);
    EXPECT_EQ(r.lineSelection.lineFilter, QStringLiteral("TIE_*"));
    EXPECT_TRUE(r.lineSelection.selectedLines.isEmpty());
    testsupport::saveScreenshot(dialog.get(), QStringLiteral("grid-export-filtered-lines"));

    // All mode with no lines still passes.
    dialog->setExportContext(QDir(project).filePath(QStringLiteral("survey.nc")), {QStringLiteral("EMZ")}, {},
                             QRectF(0, 0, 10, 10), std::nullopt, 20, 10, {});
    child<QRadioButton>("gridExportAllLines")->setChecked(true);
    makeValid();
    EXPECT_EQ(error(), QString());
    EXPECT_EQ(child<QLabel>("gridExportLines")->text(), QStringLiteral("Using all 0 lines."));
}

TEST_F(GridExportDialogTest, SelectionModeReturnsTheCatalogueKeysAsStored)
{
    QList<processing::LineCatalogEntry> catalog = sampleCatalog();
    // The padded key differs from the stored id L1, so the match has to ignore outer spaces, while
    // the request must return the key with its spaces, exactly as the catalogue has it.
    catalog[0].key = QStringLiteral(" L1 ");
    store.setValue(int(settings::Scope::Project), QStringLiteral("gridExport/tessaron/lineSelectionMode"), 1);
    // L1 is stored twice but must be returned once, so three ids give two lines in the request and
    // in the label.
    store.setValue(int(settings::Scope::Project), QStringLiteral("gridExport/tessaron/selectedLineIds"),
                   QStringList{QStringLiteral("L1"), QStringLiteral("L10"), QStringLiteral("L1")});
    dialog->setExportContext(QDir(project).filePath(QStringLiteral("survey.nc")), {QStringLiteral("EMZ")}, {},
                             QRectF(0, 0, 10, 10), std::nullopt, 20, 10, catalog);
    makeValid();
    EXPECT_EQ(request().lineSelection.selectedLines, QStringList({QStringLiteral(" L1 "), QStringLiteral("L10")}));
    EXPECT_EQ(child<QLabel>("gridExportLines")->text(), QStringLiteral("Using 2 selected line(s)."));
    EXPECT_TRUE(child<QPushButton>("gridExportChooseLines")->isEnabled());
}

TEST_F(GridExportDialogTest, ProcessRunsTheProcessorAndShowsStatusesPerChannel)
{
    QList<exporting::GridExportRequest> seen;
    // Queued before the modal loop starts, since execWithProcessor() doesn't return until the
    // dialog closes. The timer fires inside that loop, and the reject() at its end is what lets
    // the test go on.
    QTimer::singleShot(0, dialog.get(), [&] {
        makeValid();
        select({QStringLiteral("EMZ"), QStringLiteral("EMX"), QStringLiteral("Altitude")});
        child<QPushButton>("gridExportProcess")->click();
        dialog->reject();
    });
    dialog->execWithProcessor([&](const exporting::GridExportRequest& r) {
        seen << r;
        // Process must be disabled while the processor runs, so that a second run can't be started
        // from within the first.
        EXPECT_FALSE(child<QPushButton>("gridExportProcess")->isEnabled());
        // Covers the ways a result can map to a row: a failure shows its own message, a success
        // without one shows Success, and a channel that isn't in the table is ignored. Altitude
        // gets no result on purpose and must stay at Queued.
        return QList<Status>{{QStringLiteral("EMZ"), false, QStringLiteral("Skipped (file exists)")},
                             {QStringLiteral("EMX"), true, {}},
                             {QStringLiteral("Nope"), true, {}}};
    });
    ASSERT_EQ(seen.size(), 1);
    // SetUp() creates only the project folder, so the run itself must have made Grids.
    EXPECT_TRUE(QFileInfo(QDir(project).filePath(QStringLiteral("Grids"))).isDir());
    EXPECT_EQ(table()->item(rowOf(QStringLiteral("EMZ")), 2)->text(), QStringLiteral("Skipped (file exists)"));
    EXPECT_EQ(table()->item(rowOf(QStringLiteral("EMX")), 2)->text(), QStringLiteral("Success"));
    EXPECT_EQ(table()->item(rowOf(QStringLiteral("Altitude")), 2)->text(), QStringLiteral("Queued"));
    EXPECT_TRUE(child<QPushButton>("gridExportProcess")->isEnabled());
    testsupport::saveScreenshot(dialog.get(), QStringLiteral("grid-export-after-run"));
}

TEST_F(GridExportDialogTest, UncreatableOutputFolderStopsBeforeSaving)
{
    // A plain file stands where the path needs a folder, so creating blocker/sub fails whatever
    // the user's permissions are.
    QFile blocker(temp.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    bool called = false;
    QTimer::singleShot(0, dialog.get(), [&] {
        makeValid();
        // The path passes validation, which leaves Process enabled; the problem appears only when
        // the click tries to create the folder.
        edit("gridExportOutputFolder", temp.filePath(QStringLiteral("blocker/sub")));
        child<QPushButton>("gridExportProcess")->click();
        EXPECT_EQ(child<QLabel>("gridExportStatus")->text(), QStringLiteral("Unable to create output folder."));
        // The qualified call goes straight to the base class and bypasses an override. Closing
        // with reject() stores the values, which would spoil the check at the end that nothing was
        // saved.
        dialog->QDialog::done(QDialog::Rejected);
    });
    dialog->execWithProcessor([&](const exporting::GridExportRequest&) {
        called = true;
        return QList<Status>{};
    });
    EXPECT_FALSE(called);
    // A missing cell size shows that the folder is created before the settings are written, so a
    // failed start leaves the store untouched.
    EXPECT_FALSE(store.contains(int(settings::Scope::Project), QStringLiteral("gridExport/tessaron/cellSize")));
}

TEST_F(GridExportDialogTest, ClosingKeepsTheValuesInTheProjectSettings)
{
    // Process is never clicked: closing with reject() alone must store the values.
    QTimer::singleShot(0, dialog.get(), [&] {
        makeValid();
        child<QComboBox>("gridExportFormat")->setCurrentIndex(2);
        child<QRadioButton>("gridExportNearestNeighbour")->setChecked(true);
        edit("gridExportBaseName", QStringLiteral("kept"));
        type("gridExportNoData", QStringLiteral("-1"));
        child<QCheckBox>("gridExportFiltered")->setChecked(true);
        edit("gridExportFilterSuffix", QStringLiteral("f"));
        child<QRadioButton>("gridExportFilteredLines")->setChecked(true);
        edit("gridExportLineFilter", QStringLiteral("TIE_*"));
        dialog->reject();
    });
    dialog->execWithProcessor([](const exporting::GridExportRequest&) { return QList<Status>{}; });
    // Reads the file through a separate QSettings, which proves that the values reached the disk
    // and not just the store's memory.
    const QString ini = QDir(project).filePath(QStringLiteral("tessaron.ini"));
    ASSERT_TRUE(QFileInfo::exists(ini));
    QSettings file(ini, QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("gridExport/tessaron/baseName")).toString(), QStringLiteral("kept"));

    open();
    EXPECT_EQ(child<QLineEdit>("gridExportBaseName")->text(), QStringLiteral("kept"));
    EXPECT_EQ(child<QComboBox>("gridExportFormat")->currentIndex(), 2);
    EXPECT_TRUE(child<QRadioButton>("gridExportNearestNeighbour")->isChecked());
    EXPECT_EQ(child<ui::FloatInputWidget>("gridExportCellSize")->lineEdit()->text(), QStringLiteral("10"));
    EXPECT_EQ(child<ui::FloatInputWidget>("gridExportNoData")->lineEdit()->text(), QStringLiteral("-1"));
    EXPECT_TRUE(child<QCheckBox>("gridExportFiltered")->isChecked());
    // Loading must also restore the enabled state that follows from the restored check box and,
    // below, from the restored line mode.
    EXPECT_TRUE(child<QLineEdit>("gridExportFilterSuffix")->isEnabled());
    EXPECT_EQ(child<QLineEdit>("gridExportFilterSuffix")->text(), QStringLiteral("f"));
    EXPECT_TRUE(child<QRadioButton>("gridExportFilteredLines")->isChecked());
    EXPECT_EQ(child<QLineEdit>("gridExportLineFilter")->text(), QStringLiteral("TIE_*"));
    EXPECT_TRUE(child<QLineEdit>("gridExportLineFilter")->isEnabled());

    // A format index beyond the list and an oversized worker count are tamed.
    store.setValue(int(settings::Scope::Project), QStringLiteral("gridExport/tessaron/formatIndex"), 3);
    store.setValue(int(settings::Scope::Project), QStringLiteral("gridExport/tessaron/workerThreads"), 99);
    open();
    // An index past the end goes back to the first format rather than to the last one.
    EXPECT_EQ(child<QComboBox>("gridExportFormat")->currentIndex(), 0);
    // The upper limit may differ between machines, so the value is compared with the spin box's
    // own maximum, which in turn may not exceed 8.
    const auto* spin = child<QSpinBox>("gridExportWorkerThreads");
    EXPECT_EQ(spin->value(), spin->maximum());
    EXPECT_LE(spin->maximum(), 8);

    // Without a prefix nothing is read.
    open(false);
    // The name kept earlier is still in the store, so seeing the default survey here proves that
    // it wasn't read.
    EXPECT_EQ(child<QLineEdit>("gridExportBaseName")->text(), QStringLiteral("survey"));
}

}  // namespace
