/*
 * Tests the column pickers of the import dialog: the entry texts, the collapsing of array columns
 * into one entry, and the way choices survive when the entries are rebuilt. Small CSV files
 * written to a temporary folder give known column positions, counted from 0. A picker's entry
 * carries the column position as its data, so the tests compare positions and not entry indices,
 * which are shifted by the leading "Select column" or "None".
 */
#include "ui/import/ImportDialog.h"

#include "common/Screenshot.h"
#include "ImportDialogFixtures.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using core::archive::ImportRole;
using ui::ImportDialog;
using namespace importtest;

namespace {

// Uses one fixed file name, so a second call with the same folder replaces the first file. The
// file is closed when the function returns, before the dialog opens it.
QString writeCsv(const QTemporaryDir& dir, const QByteArray& text)
{
    const QString path = dir.filePath(QStringLiteral("fields.csv"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
}

QStringList entries(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts.append(combo->itemText(i));
    return texts;
}

// Line, X, Y, A, B, then Z[0] to Z[29] at positions 5 to 34.
QByteArray arraySource()
{
    QByteArray header = "Line,X,Y,A,B";
    QByteArray row = "1,10,20,0.5,0.25";
    for (int i = 0; i < 30; ++i) {
        header += ",Z[" + QByteArray::number(i) + "]";
        // Falling sample values, 100 for Z[0] down to 71 for Z[29].
        row += "," + QByteArray::number(100 - i);
    }
    return header + "\n" + row + "\n";
}

}  // namespace

TEST(ImportDialogPickers, EntryTextsAndLeadingEntries)
{
    ImportDialog dialog;
    QComboBox* line = fieldPicker(dialog, ImportRole::LineId);
    EXPECT_EQ(entries(line), QStringList{"Select column"});
    EXPECT_FALSE(line->isEnabled());
    EXPECT_EQ(entries(fieldPicker(dialog, ImportRole::Dem)), QStringList{"None"});
    EXPECT_EQ(child<QComboBox>(dialog, "cdiRlField")->itemText(0), QStringLiteral("Secondary RL column"));

    QTemporaryDir dir;
    // Holds the awkward headers: a repeated name, a name that looks like a default label, a blank
    // one and a plain one.
    dialog.setSourcePath(writeCsv(dir, "X,X,column 3, ,Easting\n1,2,3,,512.6\n"));
    dialog.reloadPreview();
    ASSERT_TRUE(dialog.isPreviewLoaded());
    EXPECT_TRUE(line->isEnabled());
    // Keys must be unique, so both X columns fall back to their position, as does the blank
    // header. The entry texts below still show X.
    EXPECT_EQ(dialog.fieldKeys(), (QStringList{"Column 1", "Column 2", "column 3", "Column 4", "Easting"}));
    EXPECT_EQ(entries(line), (QStringList{"Select column", "X (column 1) - 1", "X (column 2) - 2", "Column 3 - 3",
                                          "Column 4", "Easting (column 5) - 512.6"}));
    EXPECT_EQ(child<QComboBox>(dialog, "cdiRlField")->itemText(0), QStringLiteral("Secondary RL column"));

    // Read-back: the leading entry is no column; a position reads as its key, or its default
    // label past the keys.
    EXPECT_EQ(dialog.selectedColumnIndex(line), -1);
    EXPECT_EQ(dialog.selectedColumnName(line), QString());
    dialog.selectColumnByIndex(line, 4);
    EXPECT_EQ(dialog.selectedColumnName(line), QStringLiteral("Easting"));
    QComboBox stored;
    // Position 5 lies past the five keys, 0 to 4, so the default label is used; labels count from
    // 1, which gives 6.
    stored.addItem(QStringLiteral("stored"), 5);
    EXPECT_EQ(dialog.selectedColumnName(&stored), QStringLiteral("Column 6"));
}

TEST(ImportDialogPickers, ArraysCollapseIntoOneEntry)
{
    QTemporaryDir dir;
    ImportDialog dialog;
    dialog.setSourcePath(writeCsv(dir, arraySource()));
    dialog.reloadPreview();
    ASSERT_TRUE(dialog.isPreviewLoaded());
    QComboBox* line = fieldPicker(dialog, ImportRole::LineId);
    QComboBox* dem = fieldPicker(dialog, ImportRole::Dem);
    QComboBox* easting = fieldPicker(dialog, ImportRole::Easting);
    // The leading entry, the five single columns and one entry for the 30 elements of Z.
    ASSERT_EQ(line->count(), 1 + 5 + 1);
    EXPECT_EQ(line->itemText(6), QStringLiteral("Z (Column 6) - Array [30]"));
    // The array's entry carries the position of its first element.
    EXPECT_EQ(line->itemData(6).toInt(), 5);

    // By name: any element selects the array while collapsed.
    for (const char* name : {"Z[12]", "Z[99]", "z[0]"}) {
        // Z[99] does not exist and z[0] differs in case, yet both find the array at position 5.
        dialog.selectColumnByName(dem, QLatin1String(name));
        EXPECT_EQ(dialog.selectedColumnIndex(dem), 5) << name;
    }

    auto* expand = child<QRadioButton>(dialog, "expandArraysRadio");
    auto* collapse = child<QRadioButton>(dialog, "collapseArraysRadio");
    QSignalSpy lineChanges(line, &QComboBox::currentIndexChanged);
    QSignalSpy demChanges(dem, &QComboBox::currentIndexChanged);
    expand->setChecked(true);
    EXPECT_EQ(line->count(), 1 + 35);
    EXPECT_EQ(dialog.selectedColumnIndex(dem), 5);
    dialog.selectColumnByName(easting, QStringLiteral("Z[12]"));
    // Expanded, an element has its own entry: Z[0] is at 5, so Z[12] is at 17.
    EXPECT_EQ(dialog.selectedColumnIndex(easting), 17);
    dialog.selectColumnByName(line, QStringLiteral("Z[3]"));
    EXPECT_EQ(dialog.selectedColumnIndex(line), 8);
    // Forgets the test's own selections. demChanges needs no clearing, since dem stayed at
    // position 5 throughout.
    lineChanges.clear();

    // Collapsing drops the choice of a member and keeps the array's first field.
    collapse->setChecked(true);
    EXPECT_EQ(dialog.selectedColumnIndex(line), -1);
    EXPECT_EQ(dialog.selectedColumnIndex(dem), 5);
    EXPECT_EQ(dialog.selectedColumnIndex(easting), -1);
    dialog.reloadPreview();
    // The line picker did lose its choice, but the rebuild must not signal it, or handlers would
    // take it for a change by the user.
    EXPECT_EQ(lineChanges.count(), 0);
    EXPECT_EQ(demChanges.count(), 0);

    // Positions without an entry of their own end at the leading entry.
    for (const int position : {9, 35, 1000}) {
        // 9 is inside the collapsed array, 35 is one past the last column and 1000 is far beyond
        // it.
        dialog.selectColumnByIndex(dem, position);
        EXPECT_EQ(dem->currentIndex(), 0) << position;
    }
}

TEST(ImportDialogPickers, PendingEndColumnIsUsedOnceAndCleared)
{
    QTemporaryDir dir;
    ImportDialog dialog;
    dialog.setSourcePath(writeCsv(dir, arraySource()));
    dialog.reloadPreview();
    const ImportDialog::TemComponentRow& row = dialog.temComponentRows().first();
    // The property holds a column to pick once the entries exist. 34 is Z[29], which has no entry
    // until the arrays are expanded.
    row.endCombo->setProperty("pendingColumn", 34);
    child<QRadioButton>(dialog, "expandArraysRadio")->setChecked(true);
    EXPECT_EQ(dialog.selectedColumnIndex(row.endCombo), 34);
    EXPECT_FALSE(row.endCombo->property("pendingColumn").isValid());
    // A pending position without an entry still clears.
    row.endCombo->setProperty("pendingColumn", 400);
    child<QRadioButton>(dialog, "collapseArraysRadio")->setChecked(true);
    EXPECT_EQ(dialog.selectedColumnIndex(row.endCombo), -1);
    EXPECT_FALSE(row.endCombo->property("pendingColumn").isValid());
}

TEST(ImportDialogPickers, Picture)
{
    ImportDialog dialog;
    dialog.resize(860, 658);
    dialog.setSourcePath(survey().csv);
    dialog.show();
    // Returns as soon as the preview is loaded, or fails after 3 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isPreviewLoaded(); }, 3000));
    child<QTabWidget>(dialog, "mainTabs")->setCurrentIndex(1);
    const ImportDialog::TemComponentRow& row = dialog.temComponentRows().first();
    dialog.selectColumnByIndex(row.startCombo, kEmzColumn);
    row.startCombo->showPopup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return row.startCombo->view()->isVisible(); }, 2000));
    // The popup lists the source's columns and shows the chosen one.
    EXPECT_GT(row.startCombo->view()->model()->rowCount(), 10);
    EXPECT_FALSE(row.startCombo->currentText().trimmed().isEmpty());
    // The popup is a window of its own, so it is captured apart from the dialog.
    testsupport::saveScreenshot(row.startCombo->view()->window(), "import-picker-collapsed-popup");
    testsupport::saveScreenshot(&dialog, "import-fields-collapsed-picker");
    row.startCombo->hidePopup();
}
