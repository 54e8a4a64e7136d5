/*
 * Checks the two ways the layout designer opens: a bridge URL goes straight to the browser, while
 * without one a static copy of the page, with the layout written into a script, is put in the
 * cache folder and opened from there. The fixture swaps the browser for a callback that records
 * each URL and answers with browserStarts, so both outcomes can be tried without a real browser.
 * It also empties the cache folder before and after each of its tests. The plain tests at the end
 * cover the theme taken from a palette and the file chooser.
 */
#include "report/LayoutFile.h"
#include "ui/common/widgets/FileDialogsTestHook.h"
#include "web/LayoutDesignerLaunch.h"
#include "web/widgets/LayoutFileDialog.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QPalette>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as empty, so a comparison with expected text fails instead of
// stopping the test.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class LayoutDesignerLaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Test mode redirects the QStandardPaths locations, so it is switched on before the folder
        // is looked up and deleted.
        QStandardPaths::setTestModeEnabled(true);
        folder = ui::layoutDesignerCacheFolder();
        QDir(folder).removeRecursively();
        // browserStarts is read at each call, so a test can change it after SetUp and the next
        // launch sees the new answer.
        ui::setLayoutDesignerBrowserForTests([this](const QUrl& url) {
            opened.append(url);
            return browserStarts;
        });
        QByteArray bytes;
        // A fatal failure here makes the test framework skip the test body, so no test runs with
        // an empty layout.
        ASSERT_TRUE(ui::readLayoutFileBytes(QStringLiteral(":/layout-designer/default-layout.json"), &bytes, nullptr));
        layout = QJsonDocument::fromJson(bytes).object();
    }
    void TearDown() override
    {
        // The callback holds a pointer to this fixture, so it is taken out before the fixture is
        // destroyed.
        ui::setLayoutDesignerBrowserForTests({});
        QDir(folder).removeRecursively();
    }

    QString folder;
    QList<QUrl> opened;
    bool browserStarts = true;
    QJsonObject layout;
    const QJsonObject info{{QStringLiteral("layoutName"), QStringLiteral("site.json")}};
};

TEST_F(LayoutDesignerLaunchTest, BridgeUrlOpensAsGivenAndWritesNothing)
{
    const QUrl bridge(QStringLiteral("http://127.0.0.1:5555/abc/index.html"));
    QString error;
    ASSERT_TRUE(ui::openLayoutDesigner(layout, &error, info, bridge));
    EXPECT_EQ(opened, QList<QUrl>{bridge});
    EXPECT_FALSE(QFileInfo::exists(folder));

    // The URL is still handed over, but the browser now reports failure, which must come back as
    // false with a message.
    browserStarts = false;
    EXPECT_FALSE(ui::openLayoutDesigner(layout, &error, info, bridge));
    EXPECT_EQ(error, QStringLiteral("Cannot open the layout designer in the default browser."));
}

TEST_F(LayoutDesignerLaunchTest, WithoutABridgeWritesTheStaticCopy)
{
    QString error;
    ASSERT_TRUE(ui::openLayoutDesigner(layout, &error, info, QUrl())) << error.toStdString();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("index.html"))));

    QStringList files = QDir(folder).entryList(QDir::Files);
    files.sort();
    EXPECT_EQ(files, (QStringList{"app.js", "context.js", "index.html", "layout.schema.json", "logo.svg", "schema.js",
                                  "styles.css"}));
    EXPECT_EQ(readFile(QDir(folder).filePath(QStringLiteral("app.js"))), readFile(QStringLiteral(":/layout-designer/app.js")));

    const QList<QByteArray> lines = readFile(QDir(folder).filePath(QStringLiteral("context.js"))).split('\n');
    ASSERT_EQ(lines.size(), 3);  // two lines, each ending in a line feed
    EXPECT_TRUE(lines.at(2).isEmpty());
    // Compact JSON holds no line feeds, since those inside strings are escaped, so a layout of any
    // size stays on one line and the split above is reliable.
    EXPECT_EQ(lines.at(0), "window.QIR_LAYOUT_CONTEXT = " + QJsonDocument(layout).toJson(QJsonDocument::Compact) + ';');
    EXPECT_EQ(lines.at(1), "window.QIR_LAYOUT_DESIGNER_INFO = {\"layoutName\":\"site.json\"};");
    EXPECT_TRUE(readFile(QDir(folder).filePath(QStringLiteral("schema.js"))).startsWith("window.QIR_LAYOUT_SCHEMA = {"));
}

TEST_F(LayoutDesignerLaunchTest, FailedWritesKeepTheEarlierFile)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    QString error;
    // A folder where the file must go: the write fails and what was there stays.
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("schema.js")));
    EXPECT_FALSE(ui::openLayoutDesigner(layout, &error, info, QUrl()));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot write designer asset schema.js: "))) << error.toStdString();
    EXPECT_TRUE(QFileInfo(QDir(folder).filePath(QStringLiteral("schema.js"))).isDir());
    // A failed launch does not undo the other assets: index.html is in place although schema.js
    // could not be written, and the browser is not started.
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("index.html"))));
    EXPECT_TRUE(opened.isEmpty());

    // The cache folder itself cannot be made.
    QDir(folder).removeRecursively();
    // A plain file now sits at the folder's own path, so the folder cannot be created there.
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(ui::openLayoutDesigner(layout, &error, info, QUrl()));
    EXPECT_EQ(error, QStringLiteral("Cannot create designer cache folder."));
    // removeRecursively in TearDown works on folders and would leave this file, which would block
    // the folder for later tests.
    QFile::remove(folder);

    // An earlier copy of a file survives a refused write of it.
    const QString earlier = QDir(QDir::tempPath()).filePath(QStringLiteral("designer-asset-probe"));
    ASSERT_TRUE(QDir().mkpath(earlier));
    ASSERT_TRUE(ui::writeDesignerAsset(earlier, QStringLiteral("a.js"), "old", &error));
    ASSERT_TRUE(QDir(earlier).mkpath(QStringLiteral("b.js")));
    // The target folder given here is a.js, a regular file, so nothing can be created inside it;
    // the call must fail without touching its content.
    EXPECT_FALSE(ui::writeDesignerAsset(QDir(earlier).filePath(QStringLiteral("a.js")), QStringLiteral("x"), "new", &error));
    EXPECT_EQ(readFile(QDir(earlier).filePath(QStringLiteral("a.js"))), "old");
    QDir(earlier).removeRecursively();
}

TEST(LayoutDesignerTheme, DarkBelowHalfLightnessAndColoursInLowerCaseHex)
{
    struct Case {
        int grey;
        bool dark;
    };
    // For a grey the lightness is its value over 255: 127 gives 0.498 and is dark, 128 gives 0.502
    // and is not. The other two lie well away from the limit.
    for (const Case c : {Case{127, true}, Case{128, false}, Case{20, true}, Case{240, false}}) {
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(c.grey, c.grey, c.grey));
        EXPECT_EQ(ui::designerThemeFromPalette(palette).value(QStringLiteral("dark")).toBool(), c.dark) << c.grey;
    }
    QPalette palette;
    palette.setColor(QPalette::Highlight, QColor(0xAB, 0xCD, 0xEF));
    // Small channel values show that each is padded to two digits: 1, 2, 3 becomes #010203.
    palette.setColor(QPalette::Mid, QColor(1, 2, 3));
    const QJsonObject theme = ui::designerThemeFromPalette(palette);
    EXPECT_EQ(theme.value(QStringLiteral("highlight")).toString(), QStringLiteral("#abcdef"));
    EXPECT_EQ(theme.value(QStringLiteral("border")).toString(), QStringLiteral("#010203"));
    // QJsonObject returns its keys sorted, so the expected list is alphabetical and a new key has
    // to be inserted at its sorted place.
    EXPECT_EQ(theme.keys(), (QStringList{"base", "baseText", "border", "button", "buttonText", "dark", "highlight",
                                         "panel", "text"}));
}

TEST(LayoutFileDialog, AsksToOpenOrSaveAtTheCurrentPath)
{
    QWidget window;
    const auto choose = ui::layoutFileDialog(&window);
    QStringList captions;
    for (const bool saveAs : {false, true}) {
        // The hook answers the next chooser, so it is set again in each round, before the call
        // that opens one.
        ui::filedialogs::answerNextChooserForTests([&](ui::filedialogs::DialogMode mode, const QString& caption) {
            captions << caption;
            EXPECT_EQ(mode, saveAs ? ui::filedialogs::DialogMode::SaveFile : ui::filedialogs::DialogMode::OpenFile);
            return QStringList{QStringLiteral("/data/chosen.json")};
        });
        // The result is the path picked in the chooser, not the current path passed in.
        EXPECT_EQ(choose(saveAs, QStringLiteral("/data/layout.json")), QStringLiteral("/data/chosen.json"));
    }
    EXPECT_EQ(captions, (QStringList{"Open Layout", "Save Layout As"}));
    // Cancelled: an empty answer.
    ui::filedialogs::answerNextChooserForTests([](ui::filedialogs::DialogMode, const QString&) { return QStringList(); });
    EXPECT_EQ(choose(false, QString()), QString());
}

}  // namespace
