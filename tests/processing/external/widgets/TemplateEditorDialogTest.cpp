// The template editor on real files: what it opens read-only, what it lists, and the bytes it
// saves.

#include "processing/external/PlaybookLibrary.h"
#include "processing/external/widgets/PlaybookDialogHooks.h"
#include "processing/external/widgets/TemplateEditorDialog.h"

#include "common/Screenshot.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using ui::TemplateEditorDialog;

namespace {

// An unopenable file gives an empty array, the same as an empty file. The tests compare against
// bytes that are not empty, so a file that has gone missing still fails them.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A short write counts as a failure, like a failed open. The file is opened without the Text flag,
// so no platform translates line endings and the bytes on disk are exactly those given.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Opens the dialog on a path and finds its widgets by object name. The names must match those set
// in the dialog: findChild returns null for an unknown one, and the callers use the pointer
// without a check.
struct Editor {
    explicit Editor(const QString& path, bool readOnly = false) : dialog(path, nullptr, readOnly) {}
    QPlainTextEdit* text() { return dialog.findChild<QPlainTextEdit*>("LibraryTemplateEditorText"); }
    QListWidget* parameters() { return dialog.findChild<QListWidget*>("EditorPlaceholdersList"); }
    QListWidget* problems() { return dialog.findChild<QListWidget*>("EditorIssuesList"); }
    QString status() { return dialog.findChild<QLabel*>("EditorStatus")->text(); }
    QPushButton* save() { return dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save); }
    QStringList items(QListWidget* list)
    {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        return texts;
    }
    QString selected() { return text()->textCursor().selectedText(); }
    int selectionStart() { return text()->textCursor().selectionStart(); }
    // Emits the list's signal directly, so the click needs no mouse event and no visible window.
    // The row must exist, because item() returns null past the end.
    void click(QListWidget* list, int row) { emit list->itemClicked(list->item(row)); }
    TemplateEditorDialog dialog;
};

// gtest builds a new fixture for each test, so files of the same name in different tests don't
// meet, and the folder goes away with the fixture.
class TemplateEditor : public ::testing::Test {
protected:
    // The editor font size is kept outside the dialog and outlives it. Without this reset, a size
    // left by the zoom test would carry into the tests that run after it.
    void SetUp() override { processing::external::setEditorFontSize(0); }
    // A test may install a lambda that captures its own locals by reference. Clearing the hooks
    // here keeps a later dialog from calling it once those locals are gone.
    void TearDown() override { ui::playbookDialogHooks() = {}; }
    // A failed write is reported but doesn't stop the test, so the path comes back either way. A
    // second call with the same name replaces the contents.
    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeBytes(path, bytes));
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(TemplateEditor, EditableUpToFourMebibytesPreviewedBeyond)
{
    // 4194304 is 4 * 1024 * 1024, the largest size that still opens for editing. One byte more,
    // added further down, switches the dialog to the preview.
    QByteArray text(4194304, 'a');
    for (qsizetype i = 100; i < text.size(); i += 100)
        text[i] = '\n';
    // The placeholder is 11 characters long and replaces 11, so the text stays exactly at the
    // limit.
    text.replace(0, 11, "${solver:x}");
    const QString exact = file("exact.txt", text);
    {
        Editor e(exact);
        EXPECT_TRUE(e.save()->isEnabled());
        EXPECT_FALSE(e.text()->isReadOnly());
        EXPECT_EQ(e.dialog.windowTitle(), "Edit exact.txt");
        EXPECT_EQ(e.status(), "1 parameter(s). Line endings and encoding are preserved.");
    }
    text.append('z');
    const QString larger = file("larger.txt", text);
    Editor e(larger);
    EXPECT_FALSE(e.save()->isEnabled());
    EXPECT_TRUE(e.text()->isReadOnly());
    // The file now has 4194305 bytes. Two pieces of 262144 bytes are shown, which leaves 3670017
    // bytes out, and the marker between the pieces gives that as 3.5 MB.
    EXPECT_EQ(e.status(), "Preview: first and last 256 KB of 4.0 MB. Read-only; the file on disk is not modified.");
    EXPECT_TRUE(e.text()->toPlainText().contains(
        "\n\n[... 3.5 MB omitted - open the file externally for the full content ...]\n\n"));
    EXPECT_TRUE(e.text()->toPlainText().endsWith("z"));
    // The placeholder sits at the very start of the file, so it falls inside the first piece and
    // is still listed in a preview.
    EXPECT_EQ(e.items(e.parameters()), QStringList{"solver"});
    // A preview opens with the cursor at the end of the text, where the newest lines of a log
    // would be.
    EXPECT_EQ(e.text()->textCursor().position(), e.text()->toPlainText().size());
    EXPECT_EQ(readBytes(larger), text);
}

TEST_F(TemplateEditor, PreviewOfAFiveMebibyteLog)
{
    QByteArray log;
    // The loop overshoots 5 MiB by less than one line, so the size still rounds to 5.0 MB.
    // Dividing by i + 1 keeps the first line from dividing by zero.
    for (int i = 0; log.size() < 5 * 1024 * 1024; ++i)
        log += "iteration " + QByteArray::number(i) + " misfit=" + QByteArray::number(1.0 / (i + 1), 'f', 6)
               + " solver ${phi:0.1} status ${state}\n";
    Editor e(file("solver.log", log), true);
    EXPECT_EQ(e.dialog.windowTitle(), "View solver.log");
    // The dialog was asked for read-only, yet the status tells of the preview: the size message
    // wins over the plain read-only one.
    EXPECT_TRUE(e.status().startsWith("Preview: first and last 256 KB of 5.0 MB.")) << e.status().toStdString();
    // Thousands of lines repeat the same two names, phi and state, and each name gets one row.
    EXPECT_EQ(e.items(e.parameters()).size(), 2);
    e.dialog.show();
    testsupport::saveScreenshot(&e.dialog, "template-editor-preview");
}

TEST_F(TemplateEditor, SavingKeepsEndingsAndByteOrderMarks)
{
    struct Case {
        const char* name;
        QByteArray before;
        QByteArray after;  // once "X" is typed at the start
    };
    // Line endings are settled for the whole file, not line by line: in "mixed" the lone \n after
    // b is saved as \r\n. The byte order mark stays in front of the typed X. When adding cases,
    // note that a \x escape swallows the hex digits that follow it, so a letter from a to f can't
    // come straight after one.
    const std::vector<Case> cases{
        {"crlf", "a\r\nb\r\n", "Xa\r\nb\r\n"},
        {"mixed", "a\r\nb\nc", "Xa\r\nb\r\nc"},
        {"cr", "a\rb\r", "Xa\rb\r"},
        {"lf", "a\nb", "Xa\nb"},
        {"bom", "\xEF\xBB\xBFk=${v}\n", "\xEF\xBB\xBFXk=${v}\n"},
        {"utf8", "caf\xC3\xA9\n", "Xcaf\xC3\xA9\n"},
    };
    for (const Case& c : cases) {
        const QString path = file(c.name, c.before);
        Editor e(path);
        e.text()->moveCursor(QTextCursor::Start);
        e.text()->insertPlainText("X");
        e.save()->click();
        EXPECT_EQ(e.dialog.result(), QDialog::Accepted) << c.name;
        EXPECT_EQ(readBytes(path), c.after) << c.name;
    }
}

TEST_F(TemplateEditor, FilesThatAreNotTextOpenReadOnly)
{
    // In UTF-8 the byte E9 starts a three-byte sequence, so a space after it is invalid. The zero
    // byte is valid UTF-8 but still counts as not text; its array needs the explicit length, or it
    // would end at "ab".
    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"latin1.txt", "caf\xE9 ${x}\n"},
        {"zero.bin", QByteArray("ab\0c", 4)},
    };
    for (const auto& [name, bytes] : cases) {
        const QString path = file(name, bytes);
        Editor e(path);
        EXPECT_FALSE(e.save()->isEnabled()) << name;
        EXPECT_TRUE(e.text()->isReadOnly()) << name;
        EXPECT_EQ(e.status(), "This file is not UTF-8 text; it is shown read-only to avoid corrupting it.") << name;
        // Calling accept() goes past the disabled Save button, so the dialog itself has to refuse
        // the write.
        e.dialog.accept();  // nothing may write it
        EXPECT_EQ(readBytes(path), bytes) << name;
    }
    // This file is good UTF-8 and small, so the requested flag alone makes it read-only, and the
    // status gives that reason instead.
    Editor requested(file("plain.txt", "x"), true);
    EXPECT_FALSE(requested.save()->isEnabled());
    EXPECT_EQ(requested.status(), "Opened read-only. Edit library files through the library configuration tool.");
}

TEST_F(TemplateEditor, ParametersAndProblems)
{
    Editor e(file("a.txt", "${a} ${a:x} ${b}"));
    // Rows are grouped by name, with or without a default: ${a} and ${a:x} make "a (2)". A name
    // used once shows no count.
    EXPECT_EQ(e.items(e.parameters()), (QStringList{"a (2)", "b"}));
    EXPECT_TRUE(e.items(e.problems()).isEmpty());
    EXPECT_EQ(e.status(), "2 parameter(s). Line endings and encoding are preserved.");

    // The lists are read right after setPlainText, with no event loop in between, so the dialog
    // must scan the new text synchronously.
    e.text()->setPlainText("${1x} and ${ok");
    // A name can't start with a digit, and ${ok is not closed. The quoted text runs from the ${
    // towards the end of the line, not to the closing brace, so the first entry also contains the
    // second.
    EXPECT_EQ(e.items(e.problems()),
              (QStringList{"Line 1: malformed placeholder ${1x} and ${ok", "Line 1: malformed placeholder ${ok"}));
    EXPECT_EQ(e.status(), "2 problem(s) found - preparation would fail until fixed.");
    EXPECT_EQ(e.problems()->item(0)->foreground().color(), QColor(229, 83, 83));

    // The quoted text stops after 24 characters, as in "${bad name} and a very l", or at the end
    // of the line, as in "${d:multi". A default may not run over a line break, so the last
    // placeholder is malformed too, and no name is left to list.
    e.text()->setPlainText("one\ntwo\nthree ${bad name} and a very long tail after it\n${d:multi\nline}");
    ASSERT_EQ(e.problems()->count(), 2);
    EXPECT_EQ(e.problems()->item(0)->text(), "Line 3: malformed placeholder ${bad name} and a very l");
    EXPECT_EQ(e.problems()->item(1)->text(), "Line 4: malformed placeholder ${d:multi");
    EXPECT_TRUE(e.items(e.parameters()).isEmpty());

    // Clicking a problem selects just its two opening characters, since a malformed placeholder
    // has no reliable end.
    e.click(e.problems(), 1);
    EXPECT_EQ(e.selected(), "${");
    EXPECT_EQ(e.selectionStart(), e.text()->toPlainText().indexOf("${d"));
}

TEST_F(TemplateEditor, JumpsCycleThroughOccurrences)
{
    QByteArray text;
    for (int line = 1; line <= 10; ++line)
        text += (line == 2 || line == 9) ? "x ${depth:5}\n" : (line == 4 ? "${depth}\n" : "filler\n");
    Editor e(file("control.txt", text));
    const QString plain = e.text()->toPlainText();
    const int first = plain.indexOf("${depth");
    const int second = plain.indexOf("${depth", first + 1);
    const int third = plain.indexOf("${depth", second + 1);

    std::vector<int> starts;
    // Three occurrences and four clicks: the last click has to wrap round to the first one.
    for (int i = 0; i < 4; ++i) {
        e.click(e.parameters(), 0);
        starts.push_back(e.selectionStart());
    }
    EXPECT_EQ(starts, (std::vector<int>{first, second, third, first}));
    EXPECT_EQ(e.selected(), "${depth:5}");

    e.dialog.goToPlaceholder("depth", 9);
    EXPECT_EQ(e.selectionStart(), third);
    e.dialog.goToPlaceholder("depth", 5);
    EXPECT_EQ(e.selectionStart(), first);
    e.dialog.goToPlaceholder("Depth", 9);  // names are case-sensitive: nothing moves
    EXPECT_EQ(e.selectionStart(), first);
}

TEST_F(TemplateEditor, ZoomStaysWithinLimitsAndIsRemembered)
{
    // 40 is beyond the upper limit. Such a size is not cut down to 32; the editor opens with the
    // system's fixed font size.
    processing::external::setEditorFontSize(40);
    {
        Editor e(file("z.txt", "x"));
        EXPECT_EQ(e.text()->font().pointSize(), QFontDatabase::systemFont(QFontDatabase::FixedFont).pointSize());
    }
    processing::external::setEditorFontSize(32);
    Editor e(file("z.txt", "x"));
    EXPECT_EQ(e.text()->font().pointSize(), 32);
    // 32 is the largest size, so zooming in with Ctrl and = changes nothing.
    QTest::keyClick(&e.dialog, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(e.text()->font().pointSize(), 32);

    processing::external::setEditorFontSize(7);
    Editor small(file("z.txt", "x"));
    // An angle delta of 120 is one notch of a common mouse wheel, and a negative one turns it
    // down. At 7, the smallest size, that has no effect.
    QWheelEvent down(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::ControlModifier,
                     Qt::NoScrollPhase, false);
    // Scroll areas receive wheel events through their viewport, so the event goes there and not to
    // the text widget.
    QCoreApplication::sendEvent(small.text()->viewport(), &down);
    EXPECT_EQ(small.text()->font().pointSize(), 7);
    QWheelEvent up(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                   Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(small.text()->viewport(), &up);
    EXPECT_EQ(small.text()->font().pointSize(), 8);
    // The new size is stored as soon as the wheel turns, without closing the dialog.
    EXPECT_EQ(processing::external::editorFontSize(), 8);
}

TEST_F(TemplateEditor, SavingWithProblemsAsksAndFailuresKeepTheFile)
{
    const QString path = file("p.txt", "${ok}\n");
    QStringList asked;
    QMessageBox::StandardButton answer = QMessageBox::No;
    // Stands in for the message box, which would otherwise block the test. The lambda holds answer
    // by reference, so the test can change the reply between two saves.
    ui::playbookDialogHooks().message = [&](QMessageBox::Icon, const QString& title, const QString& text) {
        asked << title + ": " + text;
        return answer;
    };
    {
        Editor e(path);
        e.text()->setPlainText("${ok}\n${broken\n");
        e.save()->click();
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked.first(), "Save with problems: 1 malformed placeholder(s) remain; preparing a Job from this "
                                 "Playbook will fail until they are fixed.\n\nSave anyway?");
        // Answering No leaves both the file and the open dialog as they were, so the same dialog
        // can save again below.
        EXPECT_EQ(readBytes(path), "${ok}\n");
        EXPECT_NE(e.dialog.result(), QDialog::Accepted);
        e.dialog.show();
        testsupport::saveScreenshot(&e.dialog, "template-editor-problem");
        answer = QMessageBox::Yes;
        e.save()->click();
        EXPECT_EQ(readBytes(path), "${ok}\n${broken\n");
    }

    // A folder where the file was: the save fails and says so.
    asked.clear();
    // The text has no placeholders, so no question comes first and the one recorded message is the
    // failure itself.
    const QString gone = file("gone.txt", "a");
    Editor e(gone);
    ASSERT_TRUE(QFile::remove(gone));
    // The folder inside makes the blocking one non-empty; the last check shows that the failed
    // save did not clear it away.
    ASSERT_TRUE(QDir().mkpath(gone + "/inside"));
    e.save()->click();
    ASSERT_EQ(asked.size(), 1);
    // The reason after the path comes from the system and differs between platforms, so the
    // comparison stops before it.
    EXPECT_TRUE(asked.first().startsWith("Edit template: Could not save " + gone + ": ")) << asked.first().toStdString();
    EXPECT_NE(e.dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(QFileInfo(gone + "/inside").isDir());
}

TEST_F(TemplateEditor, PictureWithHighlightedPlaceholders)
{
    Editor e(file("inv.con",
                  "# Inversion control\r\nInputDataFile   = ${inputData}\r\nOutputFolder    = ${outputFolder:output}\r\n"
                  "Easting         = ${easting}\r\nNorthing        = ${northing}\r\nWindowCount     = ${windowCount}\r\n"
                  "Iterations      = ${iterations:40}\r\nAlpha           = ${alpha:0.1}\r\nMisfitTarget    = ${misfit:1.0}\r\n"
                  "Reference       = ${reference model}\r\n"));
    e.dialog.show();
    e.dialog.goToPlaceholder("easting", 4);
    // The space in "reference model" makes that placeholder malformed, which leaves eight good
    // names out of nine.
    EXPECT_EQ(e.problems()->count(), 1);
    EXPECT_EQ(e.items(e.parameters()).size(), 8);
    testsupport::saveScreenshot(&e.dialog, "template-editor");
}

}  // namespace
