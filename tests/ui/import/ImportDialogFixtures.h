#pragma once

// Shared by the import dialog tests: one small survey-gen CSV, child look-up and answering
// the first modal window of a class.

#include "survey-gen/SurveyGen.h"
#include "ui/import/ImportDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QObject>
#include <QTemporaryDir>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace importtest {

// These tests look at the preview right after each change, so it is read on the test's thread;
// ThreadedPreview gives a test the worker thread the dialog uses in the program.
inline const bool kPreviewReadsInline = (ui::ImportDialog::setPreviewReadsInline(true), true);

struct ThreadedPreview {
    ThreadedPreview() { ui::ImportDialog::setPreviewReadsInline(false); }
    ~ThreadedPreview() { ui::ImportDialog::setPreviewReadsInline(true); }
    ThreadedPreview(const ThreadedPreview&) = delete;
    ThreadedPreview& operator=(const ThreadedPreview&) = delete;
};

// A survey from the generator: 3 lines of 40 stations as CSV and, when asked, as GDF2 data with
// its DEFN header. Line, Fiducial, Easting, Northing, Elevation, six auxiliary channels (5..10),
// COND_1..30, DEPTH_1..30, then EMZ, EMX and EMY with 30 gates each: 161 columns.
struct Survey {
    QTemporaryDir dir;
    QString csv;
    QString dat;
    QString dfn;
};

inline std::unique_ptr<Survey> generateSurvey(bool gdf2)
{
    auto s = std::make_unique<Survey>();
    surveygen::Options options;
    options.seed = 7;
    options.lines = 3;
    options.stations = 40;
    options.outputDirectory = s->dir.filePath(QStringLiteral("survey"));
    options.writeGdf2 = gdf2;
    const surveygen::Outcome outcome = surveygen::generateSurvey(options);
    EXPECT_TRUE(outcome.ok) << outcome.error.toStdString();
    const surveygen::OutputFiles files = surveygen::outputFiles(options);
    s->csv = files.csv;
    if (gdf2) {
        s->dat = files.dat;
        s->dfn = files.dfn;
    }
    return s;
}

inline const Survey& survey()
{
    static const std::unique_ptr<Survey> made = generateSurvey(false);
    return *made;
}

inline const Survey& gdf2Survey()
{
    static const std::unique_ptr<Survey> made = generateSurvey(true);
    return *made;
}

// The picker of the first field row of a role, required rows first.
inline QComboBox* fieldPicker(const ui::ImportDialog& dialog, core::archive::ImportRole role)
{
    for (const auto& rows : {dialog.requiredFieldRows(), dialog.optionalFieldRows()}) {
        for (const ui::ImportDialog::FieldRow& row : rows) {
            if (row.role == role)
                return row.combo;
        }
    }
    return nullptr;
}

constexpr int kEmzColumn = 71;
constexpr int kEmxColumn = 101;
constexpr int kEmyColumn = 131;

template <typename T>
T* child(const QObject& parent, const char* name)
{
    T* found = parent.findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// What a picture of a preview table must show: the source's columns and some of its rows.
inline void expectFilledTable(const ui::ImportDialog& dialog, const char* name)
{
    auto* table = child<QTableWidget>(dialog, name);
    ASSERT_NE(table, nullptr);
    EXPECT_GT(table->columnCount(), 1) << name;
    EXPECT_GT(table->rowCount(), 0) << name;
    const QTableWidgetItem* corner = table->item(0, 0);
    EXPECT_TRUE(corner && !corner->text().trimmed().isEmpty()) << name;
}

// Runs `step` on the first visible modal window of the class (the dialog itself may be modal).
inline void onModal(const char* className, std::function<void(QWidget*)> step)
{
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [className, step, poll] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->inherits(className) && modal->isVisible()) {
            step(modal);
            return;
        }
        QTimer::singleShot(10, *poll);
    };
    QTimer::singleShot(10, *poll);
}

}  // namespace importtest
