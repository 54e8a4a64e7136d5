/*
 * Drives the import dialog's source preview from number parsing and array plotting up to the table
 * a user sees, using small files written to temporary directories. A test sets a source path and
 * calls reloadPreview, then reads the outcome from the dialog's accessors and from child widgets
 * looked up by object name. Without a ThreadedPreview object in scope the result is checked
 * straight after the call; with one, the test must run the event loop until the read has arrived.
 * Controls are changed through the widgets themselves, so their signal connections are tested
 * along with the parsing.
 */
#include "ui/import/ImportDialog.h"

#include "common/Screenshot.h"
#include "ImportDialogFixtures.h"
#include "core/NumberParse.h"
#include "ui/import/PreviewCells.h"
#include "core/ColumnLabels.h"

#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainterPath>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <limits>
#include "core/Nan.h"

using ui::ImportDialog;
using namespace importtest;

namespace {

using core::kNaN;

// Opening with WriteOnly truncates, so a second call with the same name replaces the contents. The
// file is flushed and closed when the local QFile goes out of scope, before the caller uses the
// path. The path is valid only while the temporary directory lives.
QString writeFile(const QTemporaryDir& dir, const char* name, const QByteArray& text)
{
    const QString path = dir.filePath(QLatin1String(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
}

// A cell without an item reads as an empty string, so this cannot tell a missing item from a blank
// one.
QString cellText(const ImportDialog& dialog, int row, int column)
{
    const QTableWidgetItem* item = child<QTableWidget>(dialog, "previewTable")->item(row, column);
    return item ? item->text() : QString();
}

}  // namespace

TEST(ImportDialogPreviewCells, FlexibleNumbers)
{
    // A lone comma is a decimal separator, so "1,5" gives 1.5, but a comma together with a point
    // is refused instead of being guessed at. Surrounding spaces are accepted, while empty text
    // and the words for infinity and NaN are not numbers here.
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {{" 2.5 ", true, 2.5}, {"1,5", true, 1.5},  {"1,234.5", false, 0}, {"abc", false, 0},
                 {"", false, 0},       {"inf", false, 0},   {"nan", false, 0},     {"-3e2", true, -300}};
    for (const auto& c : cases) {
        // The 99.0 is a marker: a refused text must leave the output exactly as the caller set it.
        double value = 99.0;
        EXPECT_EQ(core::parseFlexibleDouble(QString::fromLatin1(c.text), &value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 99.0) << c.text;
    }
    EXPECT_FALSE(core::parseFlexibleDouble(QStringLiteral("1"), nullptr));
}

TEST(ImportDialogPreviewCells, PlotPaths)
{
    // The edges follow from origin and size: x runs from 10 to 110, and y from 20 at the top to 70
    // at the bottom.
    const QRectF area(10, 20, 100, 50);
    QPainterPath path;
    // Four inputs give no plot: no finite value, a single value that cannot form a line, an area
    // only half a unit wide, and no path to write to.
    EXPECT_FALSE(ui::buildArrayPlotPath({kNaN, kNaN}, area, &path));
    EXPECT_FALSE(ui::buildArrayPlotPath({4.0}, area, &path));
    EXPECT_FALSE(ui::buildArrayPlotPath({1.0, 2.0}, QRectF(0, 0, 0.5, 10), &path));
    EXPECT_FALSE(ui::buildArrayPlotPath({1.0, 2.0}, area, nullptr));

    path = QPainterPath();
    ASSERT_TRUE(ui::buildArrayPlotPath({3.0, 1.0, kNaN, 2.0, 5.0}, area, &path));
    // The maximum at the top, the minimum at the bottom; the gap starts a second piece.
    ASSERT_EQ(path.elementCount(), 4);
    // Five values stand 100 / 4 = 25 apart, giving x of 10, 35, 60, 85 and 110. The finite range
    // is 1 to 5, so y = 70 - 50 * (value - 1) / 4, which puts 3 at 45, 1 at 70, 2 at 57.5 and 5 at
    // 20.
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(10, 20 + 50 * 0.5));
    EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(35, 70));
    // The NaN adds no element but keeps its place on the x axis, so element 2 is the fourth value,
    // at x = 85.
    EXPECT_TRUE(path.elementAt(2).isMoveTo());
    EXPECT_EQ(QPointF(path.elementAt(2)), QPointF(85, 20 + 50 * 0.75));
    EXPECT_EQ(QPointF(path.elementAt(3)), QPointF(110, 20));

    // A flat array stays inside the area.
    path = QPainterPath();
    // Minimum and maximum are equal here, so the value range is zero and cannot serve as a
    // divisor. The line lies on the bottom edge.
    ASSERT_TRUE(ui::buildArrayPlotPath({7.0, 7.0}, area, &path));
    EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(110, 70));
}

TEST(ImportDialogPreviewTable, ArraysPlotAsOneColumnAndFloatShowsFullNumbers)
{
    QTemporaryDir dir;
    // The three CH columns form one array, with row b leaving it empty and row c filling only its
    // first element. Column V holds a decimal comma, a word and an ambiguous number.
    const QString path = writeFile(dir, "arrays.txt",
                                   "ID;CH_1;CH_2;CH_3;V\n"
                                   "a;1;2;3;1,5\n"
                                   "b;;;;abc\n"
                                   "c;4;;;1,234.5\n");
    ImportDialog dialog;
    dialog.setSourcePath(path);
    dialog.reloadPreview();
    ASSERT_TRUE(dialog.isPreviewLoaded());
    auto* table = child<QTableWidget>(dialog, "previewTable");
    // Plotting hides the array's later columns but does not remove them, so V keeps index 4 in
    // both display modes.
    ASSERT_EQ(table->columnCount(), 5);
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), QStringLiteral("CH"));
    EXPECT_FALSE(table->isColumnHidden(1));
    EXPECT_TRUE(table->isColumnHidden(2));
    EXPECT_TRUE(table->isColumnHidden(3));
    // The plotted cell shows no text; its numbers travel in the item's data under Qt::UserRole +
    // 1.
    EXPECT_EQ(table->item(0, 1)->text(), QString());
    const QVariantList first = table->item(0, 1)->data(Qt::UserRole + 1).toList();
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first[2].toDouble(), 3.0);
    // Empty elements stay in the list as invalid variants, so the later ones keep their positions.
    const QVariantList empty = table->item(1, 1)->data(Qt::UserRole + 1).toList();
    ASSERT_EQ(empty.size(), 3);
    EXPECT_FALSE(empty[0].isValid());
    EXPECT_EQ(cellText(dialog, 0, 4), QStringLiteral("1,5"));
    testsupport::saveScreenshot(table, "import-preview-arrays-plot");

    // Switching the display needs no reload call: the array unfolds and the first column gets its
    // own name back.
    child<QRadioButton>(dialog, "arrayFloatRadio")->setChecked(true);
    EXPECT_FALSE(table->isColumnHidden(2));
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), QStringLiteral("CH_1"));
    EXPECT_EQ(cellText(dialog, 0, 4), QStringLiteral("1.5"));
    // Text that does not parse as a number is shown as it was read.
    EXPECT_EQ(cellText(dialog, 1, 4), QStringLiteral("abc"));
    EXPECT_EQ(cellText(dialog, 2, 4), QStringLiteral("1,234.5"));
    EXPECT_EQ(cellText(dialog, 0, 2), QStringLiteral("2"));

    // Going back restores the comma, so the float display must not overwrite the source text.
    child<QRadioButton>(dialog, "arrayFormattedRadio")->setChecked(true);
    EXPECT_EQ(cellText(dialog, 0, 4), QStringLiteral("1,5"));
}

TEST(ImportDialogPreviewTable, SourcesAndTheirStates)
{
    QTemporaryDir dir;
    const QString headerless = writeFile(dir, "plain.csv", "1,2,3\n4,5,6\n");
    ImportDialog dialog;
    auto* status = child<QLabel>(dialog, "previewStatusLabel");
    auto* page = child<QLabel>(dialog, "previewLoadingLabel");
    dialog.reloadPreview();
    EXPECT_EQ(status->text(), QStringLiteral("Select a file to preview."));
    EXPECT_EQ(page->text(), QStringLiteral("Select a file to load preview."));
    // The row count reloads only with a source.
    child<QSpinBox>(dialog, "previewRowCountSpin")->setValue(5);
    EXPECT_FALSE(dialog.isPreviewLoaded());

    child<QComboBox>(dialog, "headerModeCombo")->setCurrentIndex(2);  // No header row
    dialog.setSourcePath(headerless);
    dialog.reloadPreview();
    ASSERT_TRUE(dialog.isPreviewLoaded());
    // With no header row the names are generated, and both lines of the file count as data.
    EXPECT_EQ(dialog.previewFields(), core::synthesizeColumnLabels(3));
    EXPECT_EQ(dialog.previewRows().size(), 2);
    EXPECT_EQ(status->text(), QStringLiteral("Delimiter: Comma | No header row | 3 columns | Preview rows: 2"));

    // The spin box goes from 5 to 2, and that change triggers the read of the rewritten file.
    // Three rows against a limit of two make the preview truncated.
    writeFile(dir, "plain.csv", "1,2,3\n4,5,6\n7,8,9\n");
    child<QSpinBox>(dialog, "previewRowCountSpin")->setValue(2);
    EXPECT_EQ(dialog.previewRows().size(), 2);
    EXPECT_TRUE(dialog.isPreviewTruncated());
}

// Changing a format control on the Input tab reads the preview again, with the choice it names.
TEST(ImportDialogPreviewTable, FormatControlsReadThePreviewAgainWithTheirChoice)
{
    // Builds a step that picks a delimiter by its visible label. A missing label ends only the
    // step, not the whole test, because the assertion returns from the inner lambda.
    const auto delimiter = [](const char* text) {
        return [text](ImportDialog& d) {
            auto* combo = child<QComboBox>(d, "delimiterCombo");
            const int index = combo->findText(QLatin1String(text));
            ASSERT_GE(index, 0) << text;
            combo->setCurrentIndex(index);
        };
    };
    // The delimiter is fixed as well, so the header row or prefix is the only thing the later
    // change alters.
    const auto headerRowPresent = [delimiter](ImportDialog& d) {
        delimiter("Comma (,)")(d);
        child<QComboBox>(d, "headerModeCombo")->setCurrentIndex(1);
    };
    // The first step runs before the source is set, the change runs after a successful load, and
    // the fields are those expected after the change.
    struct Case {
        const char* what;
        QByteArray text;
        std::function<void(ImportDialog&)> first;
        std::function<void(ImportDialog&)> change;
        QStringList fields;
    };
    // The comma inside the middle name makes a wrong choice visible: split at commas, the header
    // "A;B,x;C" becomes "A;B" and "x;C".
    const QStringList split = {QStringLiteral("A"), QStringLiteral("B,x"), QStringLiteral("C")};
    const std::vector<Case> cases = {
        {"comma", "A;B,x;C\n1;2,5;3\n", delimiter("Semicolon (;)"), delimiter("Comma (,)"),
         {QStringLiteral("A;B"), QStringLiteral("x;C")}},
        {"semicolon", "A;B,x;C\n1;2,5;3\n", delimiter("Comma (,)"), delimiter("Semicolon (;)"), split},
        {"tab", "A\tB,x\tC\n1\t2,5\t3\n", delimiter("Comma (,)"), delimiter("Tab (\\t)"), split},
        {"pipe", "A|B,x|C\n1|2,5|3\n", delimiter("Comma (,)"), delimiter("Pipe (|)"), split},
        {"space", "A B,x C\n1 2,5 3\n", delimiter("Comma (,)"), delimiter("Space ( )"), split},
        {"header row", "survey notes\nflown 2024\nLine,X,Y\n1,2,3\n", headerRowPresent,
         [](ImportDialog& d) { child<QSpinBox>(d, "headerRowSpin")->setValue(3); },
         {QStringLiteral("Line"), QStringLiteral("X"), QStringLiteral("Y")}},
        {"ignored prefix", "/ Line,X,Y\n/ 1,2,3\n", headerRowPresent,
         [](ImportDialog& d) { child<QLineEdit>(d, "ignorePrefixEdit")->setText(QStringLiteral("/")); },
         {QStringLiteral("Line"), QStringLiteral("X"), QStringLiteral("Y")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new dialog and directory for each case keep one case's choices out of the next.
        QTemporaryDir dir;
        ImportDialog dialog;
        c.first(dialog);
        dialog.setSourcePath(writeFile(dir, "format.txt", c.text));
        dialog.reloadPreview();
        ASSERT_TRUE(dialog.isPreviewLoaded());
        // The fields must differ before the change, or the final comparison would pass even if the
        // control did nothing.
        ASSERT_NE(dialog.previewFields(), c.fields);
        // No reload is requested here; the control has to start it.
        c.change(dialog);
        EXPECT_EQ(dialog.previewFields(), c.fields);
    }
}

TEST(ImportDialogThreadedPreview, ReadOffTheGuiThreadAndShownWhenItArrives)
{
    // Declared before the dialog, so it is destroyed after it.
    ThreadedPreview threaded;
    ImportDialog dialog;
    dialog.setSourcePath(survey().csv);
    dialog.reloadPreview();
    // The call returns before the file is read: the preview arrives through the event loop.
    EXPECT_TRUE(dialog.isPreviewLoading());
    EXPECT_FALSE(dialog.isPreviewLoaded());
    EXPECT_EQ(child<QLabel>(dialog, "previewLoadingLabel")->text(), QStringLiteral("Loading preview..."));
    // Waiting processes events, without which the result could not be delivered. Loading also ends
    // on failure, so success is asserted separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isPreviewLoading(); }, 5000));
    ASSERT_TRUE(dialog.isPreviewLoaded());
    EXPECT_EQ(dialog.previewFields().size(), 161);
    EXPECT_EQ(child<QTableWidget>(dialog, "previewTable")->rowCount(), dialog.previewRows().size());
    EXPECT_FALSE(dialog.previewRows().isEmpty());
    EXPECT_TRUE(child<QLabel>(dialog, "previewStatusLabel")->text().startsWith(QStringLiteral("Delimiter: Comma")));

    // A read that a newer one replaced is dropped, whichever finishes first.
    QTemporaryDir dir;
    const QString small = writeFile(dir, "small.csv", "A,B\n1,2\n");
    // Both reads are requested without returning to the event loop, so the second replaces the
    // first before any result is shown.
    dialog.setSourcePath(survey().csv);
    dialog.reloadPreview();
    dialog.setSourcePath(small);
    dialog.reloadPreview();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isPreviewLoading(); }, 5000));
    // Loading may end with the newer read, so this extra time lets a late result from the larger
    // file arrive and show whether it is dropped.
    QTest::qWait(200);
    EXPECT_EQ(dialog.previewFields(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));

    // A source that is no regular file is refused at once rather than blocking the reader.
    const QString fifo = dir.filePath(QStringLiteral("pipe.csv"));
    // Opening a FIFO for reading normally blocks until a writer appears, and here none ever does.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    dialog.setSourcePath(fifo);
    dialog.reloadPreview();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isPreviewLoading(); }, 5000));
    // The small file's preview was loaded before, so a failed read must also clear that state.
    EXPECT_FALSE(dialog.isPreviewLoaded());
    EXPECT_EQ(child<QLabel>(dialog, "previewStatusLabel")->text(),
              QStringLiteral("Failed to open %1: not a regular file").arg(fifo));
    EXPECT_EQ(child<QLabel>(dialog, "previewLoadingLabel")->text(), QStringLiteral("Preview load failed."));
}

TEST(ImportDialogPreviewTable, Pictures)
{
    ThreadedPreview threaded;  // as the program reads it, after the dialog is shown
    ImportDialog dialog;
    dialog.resize(860, 658);
    dialog.setSourcePath(survey().csv);
    dialog.show();
    // Showing the dialog starts the read, with no reload call. The wait is for loaded, since "not
    // loading" could already hold before the read begins.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isPreviewLoaded(); }, 3000));
    expectFilledTable(dialog, "previewTable");
    testsupport::saveScreenshot(&dialog, "import-input-csv-plot");
    child<QRadioButton>(dialog, "arrayFloatRadio")->setChecked(true);
    // The table is checked again because the switch to numbers rewrites the array columns.
    expectFilledTable(dialog, "previewTable");
    testsupport::saveScreenshot(&dialog, "import-input-csv-float");
}
