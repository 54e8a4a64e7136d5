/*
 * Checks the table of the TEM data dialog and the updates it returns. Three fixed components fill
 * the rows, and the run helper edits the cell widgets while the modal dialog is open, then accepts
 * or cancels it. The result has three outcomes: no value after a cancel, an empty list when
 * nothing differs, and otherwise one update per changed row.
 */
#include "common/Screenshot.h"
#include "export/ui/UpdateTemDataDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

using ui::TemDataUpdate;
using ui::UpdateTemDataDialog;

// X has no label on purpose, so its update must fall back to the key as the label.
QList<UpdateTemDataDialog::ComponentSummary> components()
{
    return {{QStringLiteral("Z"), QStringLiteral("EM Z"), 12, 12, 184320},
            {QStringLiteral("X"), QString(), 12, 12, 184320},
            {QStringLiteral("Y"), QStringLiteral("EM Y"), 10, 10, 153600}};
}

// Runs the dialog, letting `edit` change the table before OK (or Cancel).
std::optional<QList<TemDataUpdate>> run(const std::function<void(QTableWidget*)>& edit, bool accept = true,
                                        const QString& picture = {})
{
    UpdateTemDataDialog dialog(components());
    // The callback captures locals by reference, which holds because promptTemDataUpdates does not
    // return until the callback has closed the dialog.
    QTimer::singleShot(0, &dialog, [&] {
        auto* table = dialog.findChild<QTableWidget*>();
        edit(table);
        if (!picture.isEmpty())
            testsupport::saveScreenshot(&dialog, picture);
        accept ? dialog.accept() : dialog.reject();
    });
    return dialog.promptTemDataUpdates();
}

// Gives null when the cell holds no combo box.
QComboBox* combo(QTableWidget* table, int row, int column)
{
    return qobject_cast<QComboBox*>(table->cellWidget(row, column));
}

TEST(UpdateTemDataDialog, RowsShowTheComponents)
{
    UpdateTemDataDialog dialog(components());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Update TEM Data"));
    auto* table = dialog.findChild<QTableWidget*>();
    ASSERT_EQ(table->rowCount(), 3);
    ASSERT_EQ(table->columnCount(), 7);
    EXPECT_EQ(table->item(1, 0)->text(), QStringLiteral("X"));
    // The expected text is built with the default locale, so the digit grouping matches on
    // whichever machine runs it.
    EXPECT_EQ(table->item(0, 3)->text(), QLocale().toString(qint64(184320)));
    EXPECT_EQ(combo(table, 0, 5)->count(), 4);
    EXPECT_EQ(combo(table, 0, 6)->count(), 12);
    EXPECT_EQ(combo(table, 0, 6)->itemData(11).toString(), QStringLiteral("nT/s"));
}

TEST(UpdateTemDataDialog, ReturnsOnlyChangedRows)
{
    const std::optional<QList<TemDataUpdate>> none = run([](QTableWidget* table) {
        // A row counts as changed by its final state, not by having been touched.
        combo(table, 0, 5)->setCurrentIndex(2);
        combo(table, 0, 5)->setCurrentIndex(0);  // back to "Keep existing"
    });
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());

    // The edit is real but the dialog is cancelled, so there is no list at all, unlike the empty
    // list above.
    EXPECT_FALSE(run([](QTableWidget* table) { combo(table, 0, 5)->setCurrentIndex(1); }, false));

    const std::optional<QList<TemDataUpdate>> updates = run(
        [](QTableWidget* table) {
            // Row 1 changes just the sign, so its type and units must come back empty. Row 2
            // changes type and units and keeps its sign, and row 0 is left out.
            qobject_cast<QCheckBox*>(table->cellWidget(1, 4))->setChecked(true);
            combo(table, 2, 5)->setCurrentIndex(3);
            combo(table, 2, 6)->setCurrentText(QStringLiteral("pT/s"));
        },
        true, QStringLiteral("update-tem-data"));
    ASSERT_TRUE(updates);
    ASSERT_EQ(updates->size(), 2);
    const TemDataUpdate& flipOnly = updates->at(0);
    EXPECT_EQ(flipOnly.componentKey, QStringLiteral("X"));
    EXPECT_EQ(flipOnly.componentLabel, QStringLiteral("X"));
    EXPECT_TRUE(flipOnly.flipSign);
    EXPECT_TRUE(flipOnly.signalType.isEmpty());
    EXPECT_TRUE(flipOnly.signalTypeLabel.isEmpty());
    EXPECT_TRUE(flipOnly.units.isEmpty());
    const TemDataUpdate& retyped = updates->at(1);
    EXPECT_EQ(retyped.componentLabel, QStringLiteral("EM Y"));
    EXPECT_FALSE(retyped.flipSign);
    EXPECT_EQ(retyped.signalType, QStringLiteral("unknown"));
    EXPECT_EQ(retyped.signalTypeLabel, QStringLiteral("Unknown"));
    EXPECT_EQ(retyped.units, QStringLiteral("pT/s"));
}

}  // namespace
