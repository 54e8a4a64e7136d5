// The Library Configuration dialog, driven through its controls with the folder chooser, the
// editor, the menu and the message boxes answered through hooks.

#include "processing/external/PlaybookLibrary.h"
#include "processing/external/widgets/LibraryConfigDialog.h"
#include "processing/external/widgets/PlaybookDialogHooks.h"
#include "processing/external/widgets/TemplateEditorDialog.h"

#include "common/Screenshot.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QApplication>

#include <gtest/gtest.h>

namespace ext = processing::external;
using ui::LibraryConfigDialog;

namespace {

// Creates the parent folders first, because QFile opens a file but does not make its folder.
// Truncate replaces an existing file, which lets a test rewrite playbook.json. The result is false
// when the open fails or fewer bytes than given are written.
bool writeLibraryFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// An unreadable file, invalid JSON and a root that is not an object all come back as an empty
// object.
QJsonObject readJson(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// Owns one dialog and drives it by widget object name. The dialog fills its lists from the
// configured libraries when it is constructed, so those must be set before a Dialog is declared.
// Renaming a widget in the dialog breaks the lookups here.
struct Dialog {
    LibraryConfigDialog dialog;
    template <typename T>
    T* child(const char* name)
    {
        T* widget = dialog.findChild<T*>(QLatin1String(name));
        // EXPECT rather than ASSERT, since gtest's ASSERT macros need a function that returns
        // void.
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QListWidget* libraries() { return child<QListWidget>("LibrariesList"); }
    QListWidget* playbooks() { return child<QListWidget>("LibraryPlaybooksList"); }
    QTableWidget* table() { return child<QTableWidget>("LibraryParamsTable"); }
    QListWidget* files() { return child<QListWidget>("LibraryFilesList"); }
    QString status() { return child<QLabel>("LibraryStatus")->text(); }
    void click(const char* button) { child<QPushButton>(button)->click(); }
    // Finds a parameter by the text in column 0 and gives -1 when it is absent, so tests use a
    // result of at least 0 as proof that a rescan added the parameter.
    int row(const QString& parameter)
    {
        for (int r = 0; r < table()->rowCount(); ++r) {
            if (table()->item(r, 0)->text() == parameter)
                return r;
        }
        return -1;
    }
    // The casts here and in field() rely on columns 1 and 2 holding combo boxes. The row is looked
    // up on each call, so the result stays right after the table has been refilled.
    QComboBox* mode(const QString& parameter) { return static_cast<QComboBox*>(table()->cellWidget(row(parameter), 1)); }
    QComboBox* field(const QString& parameter) { return static_cast<QComboBox*>(table()->cellWidget(row(parameter), 2)); }
    // Selects by the item's data key, such as "column" or "text", not by its visible label. An
    // unknown key makes findData return -1, which leaves the combo with no current item.
    void setMode(const QString& parameter, const QString& key) { mode(parameter)->setCurrentIndex(mode(parameter)->findData(key)); }
    QStringList items(QListWidget* list)
    {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        return texts;
    }
    QStringList comboItems(QComboBox* box)
    {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        return texts;
    }
    // Changing the current item is what loads a playbook. Selecting the row that is already
    // current changes nothing, so a test that wants a reload from disk goes to another playbook
    // and back. The ASSERT leaves only this helper, not the calling test.
    void select(const QString& text)
    {
        const QList<QListWidgetItem*> found = playbooks()->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        playbooks()->setCurrentItem(found.first());
    }
};

// Gives each test its own temporary tree with two libraries, one playbook in each, and a message
// hook that records instead of showing a box.
class LibraryConfig : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected paths are all built from this resolved form. A temporary folder reached
        // through a link would otherwise not compare equal to a path the dialog has resolved.
        root = QFileInfo(dir.path()).canonicalFilePath();
        alpha = root + "/alpha";
        beta = root + "/Beta";
        inversion = alpha + "/inversion";
        writeLibraryFile(inversion + "/run.sh", "#!/bin/sh\nsolver ${inputData} --control inv.con\n");
        writeLibraryFile(inversion + "/inv.con",
                   "Easting = ${easting}\nNorthing = ${northing}\nEPSG = ${EPSG}\nCount = ${windowCount}\n"
                   "Alpha = ${alpha:0.1}\nOutput = ${outputFolder}\nDepth = ${depth}\nDepth2 = ${depth}\n");
        // Gives depth a third occurrence, in a subfolder, so relative paths show up in the table
        // and the file list.
        writeLibraryFile(inversion + "/scripts/collate.sh", "collate ${depth}\n");
        // The upper-case suffix checks that the recipe choices are found whatever the case of the
        // extension.
        writeLibraryFile(inversion + "/recipe.JSON", R"({"columnMappings": []})");
        // The colon in the name collides with the "file:line" form of an occurrence, which the
        // double-click test has to split correctly.
        writeLibraryFile(inversion + "/odd:name.txt", "${alpha}\n");
        writeLibraryFile(beta + "/other/go.sh", "go\n");
        ext::setConfiguredLibraries({alpha, beta});
        ext::setEditorFontSize(0);
        // Answers each message at once, so no modal box can block the run, and keeps it as "title:
        // text" for the tests to compare.
        ui::playbookDialogHooks().message = [this](QMessageBox::Icon, const QString& title, const QString& text) {
            messages << title + ": " + text;
            return QMessageBox::Ok;
        };
    }
    // The hooks outlive a single test and hold lambdas that capture the fixture or a test's
    // locals. Clearing them keeps the next test from calling into destroyed objects.
    void TearDown() override { ui::playbookDialogHooks() = {}; }

    QTemporaryDir dir;
    QString root;
    QString alpha;
    QString beta;
    QString inversion;
    QStringList messages;
};

TEST_F(LibraryConfig, WithoutAPlaybook)
{
    Dialog d;
    EXPECT_EQ(d.dialog.windowTitle(), "Library Configuration");
    EXPECT_EQ(d.items(d.libraries()), (QStringList{alpha, beta}));
    EXPECT_EQ(d.items(d.playbooks()), (QStringList{"alpha / inversion", "Beta / other"}));

    d.click("LibrarySavePlaybook");
    // Save and Edit each refuse with one message; the status then shows the later one behind an
    // "ERROR: " prefix.
    d.click("LibraryEditFile");
    EXPECT_EQ(messages, (QStringList{"Library Configuration: Choose a playbook first.",
                                     "Library Configuration: Choose a playbook file first."}));
    EXPECT_EQ(d.status(), "ERROR: Choose a playbook file first.");
    bool opened = false;
    ui::playbookDialogHooks().showFolder = [&opened](const QString&) { return opened = true; };
    // Without a playbook these three buttons do nothing and stay silent, so the message count
    // remains 2 and the folder hook is not called.
    for (const char* button : {"LibraryRescan", "LibrarySmartRules", "LibraryOpenFolder"})
        d.click(button);
    EXPECT_FALSE(opened);
    EXPECT_EQ(messages.size(), 2);
    EXPECT_FALSE(QFileInfo::exists(inversion + "/playbook.json"));
}

TEST_F(LibraryConfig, AddingAndRemovingLibraries)
{
    Dialog d;
    QString chosen;
    QString caption;
    // Captures by reference, so each click returns whatever chosen holds at that moment and the
    // hook need not be installed again.
    ui::playbookDialogHooks().chooseFolder = [&](QWidget*, const QString& text) {
        caption = text;
        return chosen;
    };
    ASSERT_TRUE(QFile::link(alpha, root + "/alpha-link"));
    // The same library written plainly, with "/./" and through a link must be recognised as
    // already present. The empty string is a cancelled chooser. None of the four may change the
    // list or raise a message.
    for (const QString& same : {alpha, alpha + "/./", root + "/alpha-link", QString()}) {
        chosen = same;
        d.click("LibraryAdd");
        EXPECT_EQ(ext::configuredLibraries(), (QStringList{alpha, beta})) << same.toStdString();
    }
    EXPECT_EQ(caption, "Choose a Library folder containing Playbook subfolders");
    EXPECT_TRUE(messages.isEmpty());

    // Open a Playbook with an unsaved edit; a new Library reloads it from disk.
    d.select("alpha / inversion");
    d.child<QLineEdit>("LibraryArguments")->setText("unsaved");
    // The new playbook folder is empty, yet it is listed as "gamma / third": a subfolder counts as
    // a playbook without any files in it.
    ASSERT_TRUE(QDir().mkpath(root + "/gamma/third"));
    chosen = root + "/gamma";
    d.click("LibraryAdd");
    EXPECT_EQ(ext::configuredLibraries(), (QStringList{alpha, beta, root + "/gamma"}));
    EXPECT_EQ(d.items(d.playbooks()), (QStringList{"alpha / inversion", "Beta / other", "gamma / third"}));
    // The selection survives the refilled list. The arguments are empty again because no
    // playbook.json exists for this playbook yet.
    EXPECT_EQ(d.playbooks()->currentRow(), 0);
    EXPECT_EQ(d.child<QLineEdit>("LibraryArguments")->text(), "");

    // Removing the current Playbook's Library empties the controls.
    d.libraries()->setCurrentRow(0);
    d.click("LibraryRemove");
    EXPECT_EQ(ext::configuredLibraries(), (QStringList{beta, root + "/gamma"}));
    EXPECT_EQ(d.items(d.playbooks()), (QStringList{"Beta / other", "gamma / third"}));
    EXPECT_EQ(d.table()->rowCount(), 0);
    EXPECT_EQ(d.files()->count(), 0);
    // Removing a library only drops it from the configuration; its files stay on disk.
    EXPECT_TRUE(QFileInfo::exists(inversion + "/run.sh"));

    // A missing Library is named in the status only.
    ext::setConfiguredLibraries({beta, root + "/missing"});
    // The configured list was changed behind the open dialog. Adding gamma makes the dialog read
    // it again and notice the missing folder.
    chosen = root + "/gamma";
    d.click("LibraryAdd");
    EXPECT_EQ(d.status(), "Library does not exist: " + root + "/missing");
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(LibraryConfig, ConfiguringAndSavingAPlaybook)
{
    Dialog d;
    d.select("alpha / inversion");
    EXPECT_EQ(d.status(), "New playbook: configuration is not saved yet.");
    // One row for each distinct name: easting, northing, EPSG, windowCount, alpha, outputFolder
    // and depth from inv.con, plus inputData from run.sh. The three uses of depth share a row.
    ASSERT_EQ(d.table()->rowCount(), 8);
    EXPECT_EQ(d.mode("easting")->currentData().toString(), "column");  // smart rules on a new Playbook
    EXPECT_EQ(d.field("easting")->currentText(), "@easting");
    EXPECT_EQ(d.mode("EPSG")->currentData().toString(), "projectValue");
    // Column 3 holds the default taken from ${alpha:0.1}, although odd:name.txt refers to alpha
    // without one.
    EXPECT_EQ(d.table()->item(d.row("alpha"), 3)->text(), "0.1");
    EXPECT_EQ(d.table()->item(d.row("depth"), 4)->text(), "inv.con:7, inv.con:8, scripts/collate.sh:1");
    EXPECT_FALSE(d.field("alpha")->isEnabled());
    EXPECT_EQ(d.comboItems(d.child<QComboBox>("LibraryImportJson")), (QStringList{"", "recipe.JSON"}));

    // Field choices follow the mode; the text survives a round trip through "text".
    d.setMode("windowCount", "windowCount");
    // The choices are the playbook's own parameter names after an empty entry. They are in
    // case-sensitive order, which puts EPSG before alpha.
    EXPECT_EQ(d.comboItems(d.field("windowCount")), (QStringList{"", "EPSG", "alpha", "depth", "easting", "inputData",
                                                                 "northing", "outputFolder", "windowCount"}));
    EXPECT_TRUE(d.field("windowCount")->isEnabled());
    d.setMode("depth", "column");
    EXPECT_EQ(d.comboItems(d.field("depth")),
              (QStringList{"", "@line", "@station", "@easting", "@northing", "@elevation", "@record"}));
    // A column name outside the offered list can be typed, since the combo is editable.
    d.field("depth")->setEditText("DEPTH_TOP");
    d.setMode("depth", "text");
    // Text mode disables the field and removes its choices but leaves the typed text, so switching
    // back to column brings DEPTH_TOP back.
    EXPECT_FALSE(d.field("depth")->isEnabled());
    EXPECT_EQ(d.field("depth")->currentText(), "DEPTH_TOP");
    EXPECT_EQ(d.field("depth")->count(), 0);
    d.setMode("depth", "column");
    EXPECT_TRUE(d.field("depth")->isEnabled());
    EXPECT_EQ(d.field("depth")->currentText(), "DEPTH_TOP");
    d.setMode("inputData", "input");
    d.setMode("outputFolder", "path");
    d.setMode("northing", "text");

    d.child<QComboBox>("LibraryEntryCombo")->setCurrentText("run.sh");
    d.child<QComboBox>("LibraryRecoveryCombo")->setCurrentText("scripts/collate.sh");
    // Mixed spaces and tabs separate arguments and leave no empty ones: this string is saved as
    // "--fast", "-n" and "4".
    d.child<QLineEdit>("LibraryArguments")->setText("  --fast \t -n   4 ");
    d.child<QComboBox>("LibraryImportJson")->setEditText("recipe.JSON");
    // Saving trims the ends and turns the backslash into a slash, giving "output/inv.dat".
    d.child<QLineEdit>("LibraryResultData")->setText(" output\\inv.dat ");
    d.child<QLineEdit>("LibraryResultDefinition")->setText("output/inv.dfn");
    d.dialog.show();
    testsupport::saveScreenshot(&d.dialog, "library-configuration");

    d.click("LibrarySavePlaybook");
    EXPECT_EQ(d.status(), "Saved " + inversion + "/playbook.json");
    const QJsonObject saved = readJson(inversion + "/playbook.json");
    EXPECT_EQ(saved.value("entry").toString(), "run.sh");
    EXPECT_EQ(saved.value("recoveryEntry").toString(), "scripts/collate.sh");
    EXPECT_EQ(saved.value("arguments").toArray(), (QJsonArray{"--fast", "-n", "4"}));
    // Compares the whole object, so an extra key in output fails the test as well as a wrong
    // value.
    EXPECT_EQ(saved.value("output").toObject(),
              (QJsonObject{{"importJson", "recipe.JSON"}, {"data", "output/inv.dat"}, {"definition", "output/inv.dfn"}}));
    EXPECT_EQ(saved.value("playbookFolder").toString(), inversion);
    // Bindings are matched by name, so their order in the array is not fixed by this test.
    for (const QJsonValue& value : saved.value("bindings").toArray()) {
        const QJsonObject b = value.toObject();
        if (b.value("name") == QJsonValue("depth")) {
            EXPECT_EQ(b.value("source").toString(), "DEPTH_TOP");
        }
        if (b.value("name") == QJsonValue("northing")) {
            EXPECT_EQ(b.value("mode").toString(), "text");
            EXPECT_EQ(b.value("source").toString(), "");  // a disabled field writes nothing
        }
        if (b.value("name") == QJsonValue("outputFolder")) {
            EXPECT_EQ(b.value("mode").toString(), "path");
        }
    }

    // Clearing arguments and every result field removes both, inline recipe included.
    QJsonObject withInline = saved;
    // QJsonObject hands out copies, so the changed output has to be inserted back into its parent.
    QJsonObject output = withInline.value("output").toObject();
    output.insert("import", QJsonObject{{"columnMappings", QJsonArray{QJsonObject{}}}});
    output.insert("importJson", "");
    withInline.insert("output", output);
    // An entry that names no file in the playbook loads as an empty choice, and the next save
    // writes it as empty.
    withInline.insert("entry", "not-a-file.sh");
    writeLibraryFile(inversion + "/playbook.json", QJsonDocument(withInline).toJson());
    // Leaves and returns, because the file was rewritten behind the dialog and only a change of
    // selection loads it.
    d.select("Beta / other");
    d.select("alpha / inversion");
    EXPECT_EQ(d.status(), "Loaded " + inversion + "/playbook.json") << d.status().toStdString() << messages.join("|").toStdString();
    EXPECT_EQ(d.child<QComboBox>("LibraryEntryCombo")->currentText(), "");
    d.child<QLineEdit>("LibraryArguments")->setText(" \t ");
    d.child<QComboBox>("LibraryImportJson")->setEditText("");
    d.child<QLineEdit>("LibraryResultData")->setText("");
    d.child<QLineEdit>("LibraryResultDefinition")->setText("  ");
    d.click("LibrarySavePlaybook");
    const QJsonObject cleared = readJson(inversion + "/playbook.json");
    // Whitespace alone counts as no arguments, and the key is left out instead of being saved as
    // an empty array.
    EXPECT_FALSE(cleared.contains("arguments"));
    EXPECT_FALSE(cleared.contains("output"));
    EXPECT_EQ(cleared.value("entry").toString(), "");
    EXPECT_TRUE(QDir(inversion).entryList({"playbook-import-*"}).isEmpty());
}

// Enter in a parameter's Field / reference editor commits that cell and leaves the dialog open: no
// button of the dialog is its default, so no folder chooser comes up ("Add Library..." once did).
TEST_F(LibraryConfig, EnterInAFieldEditorCommitsTheCell)
{
    int choosers = 0;
    ui::playbookDialogHooks().chooseFolder = [&](QWidget*, const QString&) {
        ++choosers;
        // An empty path acts as a cancelled chooser, so even an unwanted call would leave the
        // libraries alone.
        return QString();
    };
    Dialog d;
    d.dialog.show();
    // Focus is checked further down, so the window must be on screen before keys are sent.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d.dialog));
    d.select("alpha / inversion");
    d.setMode("depth", "column");
    // Keys go to the line edit inside the combo, the widget that has the focus when a user types
    // in the cell.
    QLineEdit* editor = d.field("depth")->lineEdit();
    editor->setFocus();
    // Typing appends to existing text, so the field is emptied first to make the final value
    // exactly DEPTH_TOP.
    editor->clear();
    QTest::keyClicks(editor, "DEPTH_TOP");
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(choosers, 0);
    EXPECT_TRUE(d.dialog.isVisible());
    // After the commit the focus is on the table with this cell current, not on a button.
    EXPECT_EQ(d.dialog.focusWidget(), d.table());
    EXPECT_EQ(d.table()->currentRow(), d.row("depth"));
    EXPECT_EQ(d.table()->currentColumn(), 2);
    EXPECT_EQ(d.field("depth")->currentText(), "DEPTH_TOP");
    // Enter in the plain line edits must not trigger a button either.
    for (const char* name : {"LibraryArguments", "LibraryResultData"}) {
        QTest::keyClick(d.child<QLineEdit>(name), Qt::Key_Return);
        EXPECT_EQ(choosers, 0) << name;
    }
    testsupport::saveScreenshot(&d.dialog, "library-configuration-field-committed");

    d.click("LibrarySavePlaybook");
    for (const QJsonValue& value : readJson(inversion + "/playbook.json").value("bindings").toArray()) {
        if (value.toObject().value("name") == QJsonValue("depth")) {
            EXPECT_EQ(value.toObject().value("source").toString(), "DEPTH_TOP");
        }
    }
}

TEST_F(LibraryConfig, SmartRulesRescanAndAFolderGone)
{
    Dialog d;
    d.select("alpha / inversion");
    d.setMode("easting", "text");
    d.click("LibrarySmartRules");
    // The count stays 0 although easting goes back from text to column, so a mapping brought back
    // this way is not counted as a suggestion.
    EXPECT_EQ(d.status(), "Smart rules suggested 0 core-field mapping(s).");
    EXPECT_EQ(d.mode("easting")->currentData().toString(), "column");  // the stored mapping again

    d.setMode("alpha", "column");
    d.field("alpha")->setEditText("ALPHA_COL");
    // A file added after loading. The rescan must find its parameter while keeping the hand-set
    // ALPHA_COL.
    writeLibraryFile(inversion + "/extra.txt", "${added}\n");
    d.click("LibraryRescan");
    EXPECT_EQ(d.status(), "Rescanned template files. Existing settings for unchanged parameters were preserved. "
                          "Save to keep the result.");
    EXPECT_EQ(d.field("alpha")->currentText(), "ALPHA_COL");
    EXPECT_GE(d.row("added"), 0);

    bool opened = false;
    // Records whether the right folder was passed, then returns false to force the failure message
    // that names the folder.
    ui::playbookDialogHooks().showFolder = [&](const QString& folder) {
        opened = folder == inversion;
        return false;
    };
    EXPECT_EQ(d.child<QPushButton>("LibraryOpenFolder")->text(), "Show in File Manager");
    d.click("LibraryOpenFolder");
    EXPECT_TRUE(opened);
    EXPECT_EQ(messages.last(), "Library Configuration: Could not show " + inversion + " in the file manager.");

    // A Playbook deleted after listing: its row is current, the controls keep the previous one.
    QDir(beta + "/other").removeRecursively();
    d.select("Beta / other");
    EXPECT_EQ(messages.last(), "Library Configuration: Library folder does not exist: " + beta + "/other");
    // Only the inversion playbook has a parameter called added, so its row shows that the previous
    // controls are still there.
    EXPECT_GE(d.row("added"), 0);
}

TEST_F(LibraryConfig, EditingFilesAndOccurrences)
{
    Dialog d;
    d.select("alpha / inversion");
    QStringList menus;
    // A zero-based index into the offered entries; 2 picks "scripts/collate.sh:1", the third place
    // where depth occurs.
    int choice = 2;
    ui::playbookDialogHooks().chooseEntry = [&](const QStringList& entries) {
        menus = entries;
        return choice;
    };
    QString editedTitle;
    QString selected;
    // Takes the place of the modal loop: it notes the title and the selection, adds a line with a
    // new parameter, and presses Save. The selection is read before the text changes. Returning
    // result() passes on what Save decided.
    ui::playbookDialogHooks().exec = [&](QDialog* dialog) {
        editedTitle = dialog->windowTitle();
        auto* text = dialog->findChild<QPlainTextEdit*>("LibraryTemplateEditorText");
        selected = text->textCursor().selectedText();
        text->appendPlainText("more ${fresh}");
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
        return dialog->result();
    };

    // Only the "Found in" column reacts.
    emit d.table()->cellDoubleClicked(d.row("depth"), 0);
    // The title is set only inside the exec hook, so an empty one proves that no editor opened.
    EXPECT_TRUE(editedTitle.isEmpty());
    emit d.table()->cellDoubleClicked(d.row("depth"), 4);
    EXPECT_EQ(menus, (QStringList{"inv.con:7", "inv.con:8", "scripts/collate.sh:1"}));
    EXPECT_EQ(editedTitle, "Edit collate.sh");
    // The editor opens with the chosen occurrence already selected.
    EXPECT_EQ(selected, "${depth}");
    EXPECT_EQ(d.status(), "Saved scripts/collate.sh and rescanned parameters. Save the playbook to keep configuration "
                          "changes.");
    // fresh can only come from the line added in the editor, so the save reached the disk and the
    // rescan read it.
    EXPECT_GE(d.row("fresh"), 0);
    EXPECT_EQ(d.files()->currentItem()->text(), "scripts/collate.sh");

    // A file name holding a colon is split at the last one.
    menus.clear();
    choice = 1;
    emit d.table()->cellDoubleClicked(d.row("alpha"), 4);
    EXPECT_EQ(menus, (QStringList{"inv.con:5", "odd:name.txt:1"}));
    EXPECT_EQ(editedTitle, "Edit odd:name.txt");

    // A dismissed menu opens nothing.
    editedTitle.clear();
    choice = -1;
    emit d.table()->cellDoubleClicked(d.row("alpha"), 4);
    EXPECT_TRUE(editedTitle.isEmpty());
}

TEST_F(LibraryConfig, EditFileOpensTheSourceInsideThePlaybook)
{
    // Source and target differ on purpose: the list shows the target bin/start.sh, while Edit has
    // to open run.sh, the file that exists in the playbook folder.
    QJsonObject stored{{"name", "inversion"},
                       {"files", QJsonArray{QJsonObject{{"source", "run.sh"}, {"target", "bin/start.sh"}}}},
                       {"bindings", QJsonArray{}}};
    writeLibraryFile(inversion + "/playbook.json", QJsonDocument(stored).toJson());
    Dialog d;
    d.select("alpha / inversion");
    QString title;
    ui::playbookDialogHooks().exec = [&](QDialog* dialog) {
        title = dialog->windowTitle();
        // Closes the editor without saving; only the title matters here.
        return int(QDialog::Rejected);
    };
    d.files()->setCurrentRow(0);
    EXPECT_EQ(d.files()->currentItem()->text(), "bin/start.sh");
    d.click("LibraryEditFile");
    EXPECT_EQ(title, "Edit run.sh");

    // A hand-edited configuration pointing outside the Playbook is refused on load.
    stored.insert("files", QJsonArray{QJsonObject{{"source", "../../Beta/other/go.sh"}, {"target", "go.sh"}}});
    // From alpha/inversion this path leads to Beta/other/go.sh, which SetUp created. The refusal
    // is therefore about leaving the folder, not about a missing file.
    writeLibraryFile(inversion + "/playbook.json", QJsonDocument(stored).toJson());
    d.select("Beta / other");
    d.select("alpha / inversion");
    EXPECT_EQ(messages.last(),
              "Library Configuration: Playbook file path leaves the Playbook folder: ../../Beta/other/go.sh");
}

}  // namespace
