/*
 * Drives the line directions dialog through its own widgets and checks what it scans, refuses,
 * displays and hands back. The usual path is to write a small source into a temporary folder,
 * build the dialog from a manifest, and use Driver to set the path, read the fields, choose
 * mappings and preview. That order matters: reading fills the pickers, previewing fills the table,
 * and the previewed rows decide whether Apply is enabled and what selectedResults returns. The
 * sources covered are delimited text, GDF2 with a definition, a database behind a fake reader, and
 * the project's own auxiliary fields.
 */
#include "common/FakeDatasetReader.h"
#include "common/ManifestLines.h"
#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "common/SurveyProject.h"
#include "export/ui/LineDirectionsDialog.h"
#include "survey-gen/SurveyGen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

namespace {

using qirdata::LineDirectionResult;
using ui::LineDirectionsDialog;
using testsupport::manifestOf;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The QFile destructor closes the file on return, so the bytes are written out before a caller
// hands the path to the dialog. Empty bytes still create the file, which the .gdb tests depend on.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// A fixed-width survey.dat with its GDF2 definition survey.dfn beside it: line A heading 45°.
std::pair<QString, QString> writeGdf2Survey(const QTemporaryDir& dir)
{
    // The widths must match the rows below: A4 + F8.1 + F8.1 is 4 + 8 + 8 = 20 characters. In the
    // first row "A" and three blanks fill LINE, and the next two groups of eight fill E and N.
    const QString definition = writeFile(dir, "survey.dfn",
                                         "DEFN 1 ST=RECD,RT=;LINE:A4\n"
                                         "DEFN 2 ST=RECD,RT=;E:F8.1\n"
                                         "DEFN 3 ST=RECD,RT=;N:F8.1\n"
                                         "DEFN 4 ST=RECD,RT=;END DEFN\n");
    // From (1000, 0) to (1100, 100) the line moves 100 east and 100 north, which gives the 45°
    // expected in the preview.
    const QString data = writeFile(dir, "survey.dat",
                                   "A     1000.0     0.0\n"
                                   "A     1100.0   100.0\n");
    return {data, definition};
}

// The dialog's widgets, found the way a user sees them.
struct Driver {
    // Held by reference, so the dialog must be declared before its Driver and outlive it.
    LineDirectionsDialog& dialog;

    QComboBox* source() const { return dialog.findChild<QComboBox*>("LineDirectionsSource"); }
    QComboBox* method() const { return dialog.findChild<QComboBox*>("LineDirectionsMethod"); }
    QLineEdit* path() const { return dialog.findChild<QLineEdit*>("LineDirectionsPath"); }
    QTableWidget* table() const { return dialog.findChild<QTableWidget*>("LineDirectionsTable"); }
    QPushButton* apply() const { return dialog.findChild<QPushButton*>("LineDirectionsApply"); }
    // Direct children only, because a spin box contains a line edit of its own; a recursive search
    // would include it and could shift the positions used below.
    QList<QLineEdit*> edits() const { return dialog.findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly); }
    // This accessor and the next go by position, so a line edit inserted earlier among the
    // dialog's children would shift both.
    QLineEdit* definition() const { return edits().at(1); }
    QLineEdit* nullValue() const { return edits().at(2); }
    QComboBox* delimiter() const { return combos().at(1); }
    // Source, delimiter, method, then Line ID, Easting, Northing, value, require data.
    QList<QComboBox*> combos() const { return dialog.findChildren<QComboBox*>(Qt::FindDirectChildrenOnly); }
    // The first three combos are skipped: picker(0) is combo 3, the Line ID, and picker(4) is
    // combo 7, the require-data field.
    QComboBox* picker(int i) const { return combos().at(3 + i); }
    QCheckBox* header() const { return dialog.findChildren<QCheckBox*>().at(0); }
    QSpinBox* interval() const { return dialog.findChild<QSpinBox*>(); }
    // The status label is looked up by its traits, not by name: the first word-wrapped direct
    // child whose text does not start with "Set acquisition". The result is empty when no label
    // fits.
    QString status() const
    {
        for (QLabel* label : dialog.findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
            if (label->wordWrap() && !label->text().startsWith(QLatin1String("Set acquisition")))
                return label->text();
        }
        return {};
    }
    // The "(not selected)" entry is included at index 0, so the source's first field sits at index
    // 1.
    QStringList pickerTexts(int i) const
    {
        QStringList texts;
        for (int k = 0; k < picker(i)->count(); ++k)
            texts << picker(i)->itemText(k);
        return texts;
    }
    void readFields() { dialog.findChild<QPushButton*>("LineDirectionsReadFields")->click(); }
    void preview() { dialog.findChild<QPushButton*>("LineDirectionsPreview")->click(); }
    // Previews and returns the text of the warning it raised, if any.
    QString previewWarning()
    {
        QString text;
        // Armed before the click, because a modal box runs its own event loop and preview() would
        // not return until something closes it.
        testsupport::actOnModals({[&text](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                text = box->windowTitle() + QLatin1Char('|') + box->text();
                box->accept();
            }
        }});
        preview();
        // When no box appeared the step is still waiting. Left armed, it could act on a later
        // modal and write to `text` after this function has returned.
        testsupport::disarmModalSteps();
        return text;
    }
};

// Line B's Time runs against its row order, which is what makes the file-order and value-order
// methods give different answers.
const QByteArray kCsv = "Line,Easting,Northing,Time,Heading\n"
                        "A,0,0,1,90\n"
                        "A,100,0,2,90\n"
                        "B,0,0,2,0\n"
                        "B,0,100,1,0\n";

TEST(LineDirectionsDialog, CsvPreviewEnablesApplyAndSelectsOnlyFoundLines)
{
    QTemporaryDir dir;
    core::archive::Manifest manifest = manifestOf({"A", "B", "C"});
    manifest.lines[0].azimuthDegrees = 12.345;
    LineDirectionsDialog dialog(manifest, dir.path());
    Driver d{dialog};
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Line Directions"));
    EXPECT_EQ(d.apply()->text(), QStringLiteral("Apply Directions"));
    EXPECT_FALSE(d.apply()->isEnabled());

    d.path()->setText(writeFile(dir, "dirs.csv", kCsv));
    d.readFields();
    EXPECT_EQ(d.status(), QStringLiteral("5 fields available. Choose mappings, then preview."));
    EXPECT_EQ(d.picker(0)->currentText(), QStringLiteral("Line"));
    EXPECT_EQ(d.picker(1)->currentText(), QStringLiteral("Easting"));
    EXPECT_EQ(d.picker(2)->currentText(), QStringLiteral("Northing"));
    EXPECT_EQ(d.picker(3)->currentText(), QStringLiteral("Heading"));  // before Time
    EXPECT_EQ(d.picker(4)->currentIndex(), 0);                        // never chosen for the user

    struct Case {
        int method;
        const char* value;
        double a;
        double b;
    };
    // In file order A runs from (0,0) to (100,0), which is 90, and B from (0,0) to (0,100), which
    // is 0. Ordered by Time, B starts at (0,100) and ends at (0,0), so it turns to 180. The
    // heading mean takes the Heading column as it stands, 90 and 0.
    for (const Case& c : {Case{0, "Heading", 90.0, 0.0}, Case{1, "Time", 90.0, 180.0}, Case{2, "Heading", 90.0, 0.0}}) {
        d.method()->setCurrentIndex(c.method);
        d.picker(3)->setCurrentText(QString::fromLatin1(c.value));
        d.preview();
        // One row per manifest line, although the file holds just A and B. ASSERT is needed here
        // because item() returns null for a row that does not exist.
        ASSERT_EQ(d.table()->rowCount(), 3) << c.method << d.status().toStdString();
        EXPECT_EQ(d.table()->item(0, 3)->text(), QString::number(c.a, 'f', 2)) << c.method;
        EXPECT_EQ(d.table()->item(1, 3)->text(), QString::number(c.b, 'f', 2)) << c.method;
    }
    // A and B have records and count as ready; C is the skipped one.
    EXPECT_EQ(d.status(), QStringLiteral("2 ready; 1 skipped. Uncheck any lines to leave unchanged."));
    EXPECT_TRUE(d.apply()->isEnabled());
    // Column 2 is the direction the manifest holds now: 12.345 shown to two decimals for A, and
    // "Unknown" for B, which was given none.
    EXPECT_EQ(d.table()->item(0, 2)->text(), QStringLiteral("12.35"));
    EXPECT_EQ(d.table()->item(1, 2)->text(), QStringLiteral("Unknown"));
    EXPECT_EQ(d.table()->item(0, 4)->text(), QStringLiteral("Ready (2 valid records)"));

    // The line the source lacks: no direction, and a box that cannot be ticked.
    QTableWidgetItem* missing = d.table()->item(2, 0);
    EXPECT_EQ(d.table()->item(2, 3)->text(), QStringLiteral("-"));
    EXPECT_FALSE(missing->flags() & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(missing->flags() & Qt::ItemIsEnabled);
    missing->setCheckState(Qt::Checked);  // even if forced, never returned
    // With A unticked and C without a direction, B is the one line left to return.
    d.table()->item(0, 0)->setCheckState(Qt::Unchecked);
    const QList<LineDirectionResult> selected = dialog.selectedResults();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].lineId, QStringLiteral("B"));

    // Anything that changes the scan clears the preview.
    d.nullValue()->setText(QStringLiteral("-99999"));
    EXPECT_EQ(d.table()->rowCount(), 0);
    EXPECT_FALSE(d.apply()->isEnabled());
    EXPECT_TRUE(dialog.selectedResults().isEmpty());
    EXPECT_EQ(d.status(), QStringLiteral("Preview directions before applying changes."));
}

TEST(LineDirectionsDialog, RefusesMissingFieldsAndBadNulls)
{
    QTemporaryDir dir;
    LineDirectionsDialog dialog(manifestOf({"A", "B"}), dir.path());
    Driver d{dialog};
    // Index 0 in each picker is "(not selected)", so L is 1, P is 2, Q is 3 and V is 4 in the
    // cases below.
    d.path()->setText(writeFile(dir, "dirs.csv", "L,P,Q,V\nA,0,0,90\nA,0,1,90\n"));
    d.readFields();
    const QString fields = QStringLiteral("Line Directions|Select the required line, coordinate and value fields.");
    const QString nulls = QStringLiteral("Line Directions|Enter a finite numeric null value.");

    struct Case {
        int method;
        int line, easting, northing, value;  // picker index, 0 for "(not selected)"
        const char* nullText;
        QString warning;
    };
    // Each refused case breaks a single rule. "inf" stands beside "abc" because number parsing
    // accepts it, so it takes a separate finiteness check to refuse it. The padded " -1.5 " must
    // pass.
    const Case cases[] = {
        {0, 1, 2, 3, 0, "", QString()},      // file order needs no value field
        {2, 1, 0, 0, 4, "", QString()},      // the heading mean needs no coordinates
        {1, 1, 2, 3, 0, "", fields},         // ordering needs its value field
        {0, 0, 2, 3, 0, "", fields},         // a file needs its line field
        {0, 1, 0, 3, 0, "", fields},
        {0, 1, 2, 3, 0, "abc", nulls},
        {0, 1, 2, 3, 0, "inf", nulls},
        {0, 1, 2, 3, 0, " -1.5 ", QString()},
    };
    // Every pass sets the method, the four pickers and the null text, so no case leans on a
    // mapping suggested by the read or left by the case before.
    for (const Case& c : cases) {
        d.method()->setCurrentIndex(c.method);
        d.picker(0)->setCurrentIndex(c.line);
        d.picker(1)->setCurrentIndex(c.easting);
        d.picker(2)->setCurrentIndex(c.northing);
        d.picker(3)->setCurrentIndex(c.value);
        d.nullValue()->setText(QString::fromLatin1(c.nullText));
        EXPECT_EQ(d.previewWarning(), c.warning) << c.method << ' ' << c.nullText;
        // An accepted preview lists both manifest lines, even B, which the file lacks; a refusal
        // leaves the table empty.
        EXPECT_EQ(d.table()->rowCount(), c.warning.isEmpty() ? 2 : 0) << c.method << ' ' << c.nullText;
    }
}

TEST(LineDirectionsDialog, PickersNameRepeatsAndKeepTheUsersChoice)
{
    QTemporaryDir dir;
    LineDirectionsDialog dialog(manifestOf({"A"}), dir.path());
    Driver d{dialog};
    // Time heads two columns, the fourth and the ninth counting from 1, and those numbers appear
    // in the picker texts.
    d.path()->setText(writeFile(dir, "dirs.csv", "Line,X,Easting,Time,a,b,c,d,Time\nA,1,2,3,4,5,6,7,8\n"));
    d.readFields();
    EXPECT_EQ(d.pickerTexts(3), (QStringList{"(not selected)", "Line", "X", "Easting", "Time (column 4)", "a", "b",
                                            "c", "d", "Time (column 9)"}));
    EXPECT_EQ(d.picker(3)->currentIndex(), 0);  // neither text equals "Time" any more
    EXPECT_EQ(d.picker(1)->currentText(), QStringLiteral("Easting"));

    // The suggested Easting is replaced by X, at index 2. In other.csv X moves to index 3 and
    // Easting to index 1, so the choice survives only if it is kept by name and not by position.
    d.picker(1)->setCurrentText(QStringLiteral("X"));
    d.path()->setText(writeFile(dir, "other.csv", "Easting,Line,X\n1,A,2\n"));
    d.readFields();
    EXPECT_EQ(d.picker(1)->currentText(), QStringLiteral("X"));
    EXPECT_EQ(d.picker(0)->currentText(), QStringLiteral("Line"));

    // A failed read leaves the status with the reason and the pickers alone.
    d.path()->setText(dir.filePath(QStringLiteral("absent.csv")));
    d.readFields();
    EXPECT_FALSE(d.status().contains(QLatin1String("fields available")));
    EXPECT_EQ(d.picker(1)->currentText(), QStringLiteral("X"));
}

// A GDF2 definition gives the fields and turns the text options off.
TEST(LineDirectionsDialog, Gdf2DefinitionGivesTheFields)
{
    QTemporaryDir dir;
    const auto [data, definition] = writeGdf2Survey(dir);
    LineDirectionsDialog dialog(manifestOf({"A"}), dir.path());
    Driver d{dialog};
    d.path()->setText(data);
    d.definition()->setText(definition);
    d.readFields();
    // The definition fixes the column layout, so a delimiter and a header row have no meaning for
    // this source.
    EXPECT_FALSE(d.delimiter()->isEnabled());
    EXPECT_FALSE(d.header()->isEnabled());
    EXPECT_EQ(d.pickerTexts(1), (QStringList{"(not selected)", "LINE", "E", "N"}));
    // No mapping is set by hand: the preview has to work with the fields picked from LINE, E and
    // N.
    d.preview();
    ASSERT_EQ(d.table()->rowCount(), 1) << d.status().toStdString();
    EXPECT_EQ(d.table()->item(0, 3)->text(), QStringLiteral("45.00"));
    EXPECT_TRUE(d.apply()->isEnabled());
}

TEST(LineDirectionsDialog, BrowseFillsTheCompanionDefinitionAndReadsFields)
{
    QTemporaryDir dir;
    const auto [data, definition] = writeGdf2Survey(dir);
    const QString csv = writeFile(dir, "dirs.csv", kCsv);
    LineDirectionsDialog dialog(manifestOf({"A", "B"}), dir.path());
    Driver d{dialog};
    // Both browse buttons carry the same text and are told apart by order: the data file's first,
    // the definition's second.
    const QList<QPushButton*> browse = [&dialog] {
        QList<QPushButton*> buttons;
        for (QPushButton* b : dialog.findChildren<QPushButton*>())
            if (b->text() == QLatin1String("Browse..."))
                buttons.append(b);
        return buttons;
    }();
    ASSERT_EQ(browse.size(), 2);

    struct Asked {
        QString caption;
        QString start;
    };
    QList<Asked> asked;
    QString answer;
    // The chooser is static, so it stays in place beyond this dialog, and the lambda refers to
    // locals of this test. It must be reset before the test ends; the checks up to that reset are
    // all EXPECT, which do not return early on failure.
    LineDirectionsDialog::setOpenFileChooser(
        [&](QWidget* parent, const QString& caption, const QString& start, const QString&) {
            EXPECT_EQ(parent, &dialog);
            asked.append({caption, start});
            return answer;
        });

    // The data file brings its definition beside it, and the fields come from that definition.
    answer = data;
    // There is no readFields() call after the click, so the picker texts checked below show that
    // browsing reads the fields itself.
    browse[0]->click();
    EXPECT_EQ(d.path()->text(), data);
    EXPECT_EQ(d.definition()->text(), definition);
    EXPECT_EQ(d.pickerTexts(1), (QStringList{"(not selected)", "LINE", "E", "N"}));

    // Cancelling the chooser changes nothing.
    answer.clear();
    browse[0]->click();
    EXPECT_EQ(d.path()->text(), data);
    EXPECT_EQ(d.definition()->text(), definition);

    // A file without a definition beside it clears the earlier one and is read as delimited text.
    answer = csv;
    browse[0]->click();
    EXPECT_EQ(d.path()->text(), csv);
    EXPECT_TRUE(d.definition()->text().isEmpty());
    EXPECT_EQ(d.pickerTexts(0), (QStringList{"(not selected)", "Line", "Easting", "Northing", "Time", "Heading"}));
    EXPECT_TRUE(d.delimiter()->isEnabled());

    // The definition's own button.
    answer = definition;
    browse[1]->click();
    EXPECT_EQ(d.definition()->text(), definition);
    EXPECT_FALSE(d.delimiter()->isEnabled());

    LineDirectionsDialog::setOpenFileChooser({});
    // Four clicks make four questions, the cancelled one included, since the chooser records the
    // call before it answers.
    ASSERT_EQ(asked.size(), 4);
    EXPECT_EQ(asked[0].caption, QStringLiteral("Select Line Direction Source"));
    EXPECT_EQ(asked[0].start, dir.path());  // nothing typed yet: the project folder
    EXPECT_EQ(asked[1].start, data);        // then where the field points
    EXPECT_EQ(asked[3].caption, QStringLiteral("Select GDF2 Definition"));
}

TEST(LineDirectionsDialog, UpperCaseGdbGoesThroughTheReader)
{
    QTemporaryDir dir;
    // Declared before the dialog so that it outlives it: the calls arrive at this very object, as
    // the check on inspectCalls shows.
    testsupport::FakeDatasetReader reader;
    reader.addChannel(QStringLiteral("X"));
    reader.addChannel(QStringLiteral("Y"));
    reader.addChannel(QStringLiteral("Heading"));
    testsupport::FakeLine& a = reader.addLine(QStringLiteral("A"));
    // The track runs due east from (0,0) to (100,0), and 80, 90 and 100 average to 90, so the
    // positions and the headings agree.
    a.values[QStringLiteral("X")] = {0, 50, 100};
    a.values[QStringLiteral("Y")] = {0, 0, 0};
    a.values[QStringLiteral("Heading")] = {80, 90, 100};
    LineDirectionsDialog dialog(manifestOf({"A", "B"}), dir.path(), testsupport::forwardingFactory(reader));
    Driver d{dialog};
    // The file is empty, so the fields can come only from the fake. The upper-case suffix checks
    // that the extension is matched without regard to case.
    d.path()->setText(writeFile(dir, "survey.GDB", QByteArray()));
    d.readFields();
    EXPECT_GE(reader.inspectCalls, 1);
    EXPECT_TRUE(d.status().startsWith(QLatin1String("4 fields available"))) << d.status().toStdString();
    EXPECT_FALSE(d.picker(0)->isEnabled());
    EXPECT_FALSE(d.definition()->isEnabled());
    EXPECT_FALSE(d.delimiter()->isEnabled());
    EXPECT_FALSE(d.header()->isEnabled());
    // The interval has no use in file order. The loop ends on method 2, so the preview below uses
    // the heading mean.
    for (int method : {0, 1, 2}) {
        d.method()->setCurrentIndex(method);
        EXPECT_EQ(d.interval()->isEnabled(), method != 0) << method;
    }
    EXPECT_EQ(d.picker(3)->currentText(), QStringLiteral("Heading"));
    d.picker(0)->setCurrentIndex(0);  // a database needs no line field
    d.preview();
    ASSERT_EQ(d.table()->rowCount(), 2) << d.status().toStdString();
    EXPECT_EQ(d.table()->item(0, 3)->text(), QStringLiteral("90.00"));
    // The reader has no line B, so its row shows no direction, yet Apply is enabled because A is
    // ready.
    EXPECT_EQ(d.table()->item(1, 3)->text(), QStringLiteral("-"));
    EXPECT_TRUE(d.apply()->isEnabled());
}

TEST(LineDirectionsDialog, GdbWithoutARuntimeSaysSoInTheStatus)
{
    QTemporaryDir dir;
    LineDirectionsDialog dialog(manifestOf({"A"}), dir.path());
    Driver d{dialog};
    d.path()->setText(writeFile(dir, "survey.gdb", QByteArray()));
    d.readFields();
    QString expected;
    // The expected message is taken from the reader itself for the same path, so the check does
    // not fix a wording. The assertion after it keeps two empty texts from passing as a match.
    datareaders::GeosoftGdbReader().inspect(d.path()->text(), expected);
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(d.status(), expected);
    // The failed read adds no fields, which leaves the picker with a single entry.
    EXPECT_EQ(d.picker(1)->count(), 1);
}

TEST(LineDirectionsDialog, ProjectFieldsListTheManifestsAuxiliaryNames)
{
    QTemporaryDir dir;
    core::archive::Manifest manifest = manifestOf({"A", "B"});
    // Fid is on both lines but must be listed once. Names keep the order in which they are first
    // met: Heading, Fid, then Mag.
    manifest.lines[0].auxiliaryFieldNames = {"Heading", "Fid"};
    manifest.lines[1].auxiliaryFieldNames = {"Fid", "Mag"};
    LineDirectionsDialog dialog(manifest, dir.path());
    Driver d{dialog};
    d.source()->setCurrentIndex(1);
    EXPECT_EQ(d.pickerTexts(3), (QStringList{"(not selected)", "Heading", "Fid", "Mag"}));
    EXPECT_EQ(d.picker(3)->currentText(), QStringLiteral("Heading"));
    // Project values are already tied to their lines, so the file, layout, line and coordinate
    // controls go off with the interval; the require-data picker stays on.
    for (QWidget* off : std::initializer_list<QWidget*>{d.path(), d.definition(), d.delimiter(), d.header(),
                                                        d.picker(0), d.picker(1), d.picker(2), d.interval()})
        EXPECT_FALSE(off->isEnabled());
    EXPECT_TRUE(d.picker(4)->isEnabled());

    d.method()->setCurrentIndex(2);
    d.picker(4)->setCurrentText(QStringLiteral("Mag"));
    d.nullValue()->setText(QStringLiteral("-1"));
    // The description also carries settings that are switched off for this source, such as the
    // interval of 100 and the unselected coordinates, so a changed default shows up here.
    EXPECT_EQ(dialog.scanDescription(),
              QStringLiteral("Existing project auxiliary field; method=Azimuth / heading field (circular mean); "
                             "value=Heading; require data=Mag; numeric matching=no; null=-1; GDB interval=100; "
                             "line=(not selected); easting=(not selected); northing=(not selected); definition="));
}

// A generated survey's CSV against its own project, with one project line the file lacks.
TEST(LineDirectionsDialog, PictureAfterACsvPreview)
{
    QTemporaryDir dir;
    testsupport::SurveyProjectOptions options;
    options.lines = 5;
    options.stations = 40;
    options.gates = 20;
    QString error;
    const QString project = testsupport::makeSurveyProject(dir.path(), options, &error);
    ASSERT_FALSE(project.isEmpty()) << error.toStdString();
    testsupport::SurveyDataset survey = testsupport::loadSurveyDataset(project);
    ASSERT_TRUE(survey.ok) << survey.error.toStdString();
    // A copy of a real line under an ID the CSV does not hold, so it gets a row but no direction.
    core::archive::ManifestLine extra = survey.manifest.lines.back();
    extra.lineId = "L9999";
    survey.manifest.lines.push_back(extra);

    // The CSV path is worked out from the same folder that was given to makeSurveyProject; the two
    // must stay equal or the read finds no fields.
    surveygen::Options gen;
    gen.outputDirectory = dir.path();
    LineDirectionsDialog dialog(survey.manifest, project);
    Driver d{dialog};
    d.path()->setText(surveygen::outputFiles(gen).csv);
    d.readFields();
    ASSERT_GT(d.picker(1)->count(), 1) << d.status().toStdString();
    d.preview();
    ASSERT_EQ(d.table()->rowCount(), int(survey.manifest.lines.size())) << d.status().toStdString();
    EXPECT_TRUE(d.apply()->isEnabled());
    // All 5 generated lines come back, while L9999 has a row in the table and no result.
    EXPECT_EQ(dialog.selectedResults().size(), options.lines);
    testsupport::saveScreenshot(&dialog, QStringLiteral("line-directions"));
}

}  // namespace
