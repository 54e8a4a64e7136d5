#include "ui/import/ImportDialog.h"

#include "common/Screenshot.h"
#include "ImportDialogFixtures.h"
#include "ui/import/PreviewCells.h"
#include "core/ColumnLabels.h"

#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPainterPath>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include "core/Nan.h"

using ui::ImportDialog;
using namespace importtest;

namespace {

using core::kNaN;

QString writeFile(const QTemporaryDir& dir, const char* name, const QByteArray& text)
{
    const QString path = dir.filePath(QLatin1String(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
}

QString cellText(const ImportDialog& dialog, int row, int column)
{
    const QTableWidgetItem* item = child<QTableWidget>(dialog, "previewTable")->item(row, column);
    return item ? item->text() : QString();
}

}  // namespace

TEST(ImportDialogPreviewCells, FlexibleNumbers)
{
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {{" 2.5 ", true, 2.5}, {"1,5", true, 1.5},  {"1,234.5", false, 0}, {"abc", false, 0},
                 {"", false, 0},       {"inf", false, 0},   {"nan", false, 0},     {"-3e2", true, -300}};
    for (const auto& c : cases) {
        double value = 99.0;
        EXPECT_EQ(ui::parseFlexibleDouble(QString::fromLatin1(c.text), &value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 99.0) << c.text;
    }
    EXPECT_FALSE(ui::parseFlexibleDouble(QStringLiteral("1"), nullptr));
}

TEST(ImportDialogPreviewCells, PlotPaths)
{
    const QRectF area(10, 20, 100, 50);
    QPainterPath path;
    EXPECT_FALSE(ui::buildArrayPlotPath({kNaN, kNaN}, area, &path));
    EXPECT_FALSE(ui::buildArrayPlotPath({4.0}, area, &path));
    EXPECT_FALSE(ui::buildArrayPlotPath({1.0, 2.0}, QRectF(0, 0, 0.5, 10), &path));
    EXPECT_FALSE(ui::buildArrayPlotPath({1.0, 2.0}, area, nullptr));

    path = QPainterPath();
    ASSERT_TRUE(ui::buildArrayPlotPath({3.0, 1.0, kNaN, 2.0, 5.0}, area, &path));
    // The maximum at the top, the minimum at the bottom; the gap starts a second piece.
    ASSERT_EQ(path.elementCount(), 4);
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(10, 20 + 50 * 0.5));
    EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(35, 70));
    EXPECT_TRUE(path.elementAt(2).isMoveTo());
    EXPECT_EQ(QPointF(path.elementAt(2)), QPointF(85, 20 + 50 * 0.75));
    EXPECT_EQ(QPointF(path.elementAt(3)), QPointF(110, 20));

    // A flat array stays inside the area.
    path = QPainterPath();
    ASSERT_TRUE(ui::buildArrayPlotPath({7.0, 7.0}, area, &path));
    EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(110, 70));
}

TEST(ImportDialogPreviewTable, ArraysPlotAsOneColumnAndFloatShowsFullNumbers)
{
    QTemporaryDir dir;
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
    ASSERT_EQ(table->columnCount(), 5);
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), QStringLiteral("CH"));
    EXPECT_FALSE(table->isColumnHidden(1));
    EXPECT_TRUE(table->isColumnHidden(2));
    EXPECT_TRUE(table->isColumnHidden(3));
    EXPECT_EQ(table->item(0, 1)->text(), QString());
    const QVariantList first = table->item(0, 1)->data(Qt::UserRole + 1).toList();
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first[2].toDouble(), 3.0);
    const QVariantList empty = table->item(1, 1)->data(Qt::UserRole + 1).toList();
    ASSERT_EQ(empty.size(), 3);
    EXPECT_FALSE(empty[0].isValid());
    EXPECT_EQ(cellText(dialog, 0, 4), QStringLiteral("1,5"));
    testsupport::saveScreenshot(table, "import-preview-arrays-plot");

    child<QRadioButton>(dialog, "arrayFloatRadio")->setChecked(true);
    EXPECT_FALSE(table->isColumnHidden(2));
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), QStringLiteral("CH_1"));
    EXPECT_EQ(cellText(dialog, 0, 4), QStringLiteral("1.5"));
    EXPECT_EQ(cellText(dialog, 1, 4), QStringLiteral("abc"));
    EXPECT_EQ(cellText(dialog, 2, 4), QStringLiteral("1,234.5"));
    EXPECT_EQ(cellText(dialog, 0, 2), QStringLiteral("2"));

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
    EXPECT_EQ(dialog.previewFields(), core::synthesizeColumnLabels(3));
    EXPECT_EQ(dialog.previewRows().size(), 2);
    EXPECT_EQ(status->text(), QStringLiteral("Delimiter: Comma | No header row | 3 columns | Preview rows: 2"));

    writeFile(dir, "plain.csv", "1,2,3\n4,5,6\n7,8,9\n");
    child<QSpinBox>(dialog, "previewRowCountSpin")->setValue(2);
    EXPECT_EQ(dialog.previewRows().size(), 2);
    EXPECT_TRUE(dialog.isPreviewTruncated());
}

TEST(ImportDialogPreviewTable, Pictures)
{
    ImportDialog dialog;
    dialog.resize(860, 658);
    dialog.setSourcePath(survey().csv);
    dialog.show();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isPreviewLoaded(), 3000);
    expectFilledTable(dialog, "previewTable");
    testsupport::saveScreenshot(&dialog, "import-input-csv-plot");
    child<QRadioButton>(dialog, "arrayFloatRadio")->setChecked(true);
    expectFilledTable(dialog, "previewTable");
    testsupport::saveScreenshot(&dialog, "import-input-csv-float");
}
