/*
 * Checks the offline help window against small test manuals and then against the program's own
 * manual. Loading comes first in each test, since the browser exists only after a manual has been
 * accepted; the tests then find child widgets by type or object name and drive them by triggering
 * actions or emitting their signals. Links that leave the manual are caught by LinkRecorder, and
 * warning boxes are read and closed by warningFrom, so no test waits for a person. Indexing, the
 * contents tree and deletion on close finish later, through the event loop, and are waited for or
 * flushed explicitly.
 */
#include "ui/common/widgets/HelpWindow.h"

#include "ModalDriver.h"
#include "common/Screenshot.h"
#include "ui/common/QtPrinters.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHelpContentWidget>
#include <QHelpSearchEngine>
#include <QHelpSearchQueryWidget>
#include <QHelpSearchResult>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// TESSARON_TEST_MANUALS must expand to a string literal, because it is joined to the file pattern
// at compile time.
QString testManual(const char* name)
{
    return QStringLiteral(TESSARON_TEST_MANUALS "/%1.qch").arg(QString::fromUtf8(name));
}

// Stands in for the desktop's browser: while it lives, https links opened through QDesktopServices
// reach open() instead. The handler is called by slot name, which is why the class needs Q_OBJECT
// and the moc include at the end of the file.
class LinkRecorder : public QObject {
    Q_OBJECT
public:
    LinkRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    // The handler is registered for the whole process, so it has to go before this object does.
    ~LinkRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

// The text of the warning box the action raises; empty when none appears.
QString warningFrom(const std::function<void()>& action)
{
    QString shown;
    // The watcher must exist before the action runs: a modal box blocks inside action(), and
    // accepting it from the callback is what lets action() return. Title and text are joined with
    // " | " so one comparison covers both.
    testsupport::ModalWatcher<QMessageBox> watcher([&](QMessageBox* box) {
        shown = box->windowTitle() + QStringLiteral(" | ") + box->text();
        box->accept();
    }, 3000);
    action();
    return shown;
}

QAction* action(QWidget* window, const char* name)
{
    return window->findChild<QAction*>(QString::fromUtf8(name));
}

}  // namespace

TEST(HelpWindow, RefusedManualsLeaveTheWindowEmpty)
{
    QTemporaryDir tmp;
    const QString missing = tmp.filePath(QStringLiteral("help/Tessaron.qch"));
    const QString notAManual = tmp.filePath(QStringLiteral("notes.qch"));
    {
        // The inner scope closes the file, so its text is on disk before a window tries to open
        // it.
        QFile file(notAManual);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a help file");
    }
    struct Case {
        QString path;
        QString error;
    };
    // Three ways to be refused with a fixed message: a path that does not exist, a folder in place
    // of a file, and a manual that lacks its home page. The first two share one wording.
    const Case cases[] = {
        {missing, QStringLiteral("The offline manual is missing or unreadable:\n%1\n\nInstall the offline manual or "
                                 "use Help > Online help.").arg(QDir::toNativeSeparators(missing))},
        {tmp.path(), QStringLiteral("The offline manual is missing or unreadable:\n%1\n\nInstall the offline manual or "
                                    "use Help > Online help.").arg(QDir::toNativeSeparators(tmp.path()))},
        {testManual("nohome"),
         QStringLiteral("The offline manual does not contain its home page:\n%1").arg(testManual("nohome"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // A fresh window for each case, so one refusal cannot influence the next.
        ui::HelpWindow window;
        QString error;
        EXPECT_FALSE(window.loadManual(c.path, &error));
        EXPECT_EQ(error, c.error);
        // No browser means the page view is not built for a refused manual.
        EXPECT_EQ(window.findChild<QTextBrowser*>(), nullptr);
        EXPECT_FALSE(window.loadManual(c.path)) << "no error pointer is fine";
    }

    ui::HelpWindow window;
    QString error;
    EXPECT_FALSE(window.loadManual(notAManual, &error));
    // Only the start is compared; the text after the blank line is left open and printed if the
    // check fails.
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot open the offline manual:\n%1\n\n").arg(notAManual)))
        << error.toStdString();
    EXPECT_EQ(window.findChild<QTextBrowser*>(), nullptr);
    // A refused manual does not count as loaded.
    EXPECT_TRUE(window.loadManual(testManual("linked"), &error)) << error.toStdString();
}

TEST(HelpWindow, LoadsOnce)
{
    ui::HelpWindow window;
    QString error;
    ASSERT_TRUE(window.loadManual(testManual("linked"), &error)) << error.toStdString();
    // Even the same manual is refused a second time, so a window stays with the manual it first
    // accepted.
    EXPECT_FALSE(window.loadManual(testManual("linked"), &error));
    EXPECT_EQ(error, QStringLiteral("A manual is already loaded in this help window."));
}

TEST(HelpWindow, NavigatesWithinTheManual)
{
    ui::HelpWindow window;
    ASSERT_TRUE(window.loadManual(testManual("linked")));
    auto* browser = window.findChild<QTextBrowser*>(QStringLiteral("HelpBrowser"));
    ASSERT_NE(browser, nullptr);
    QAction* back = action(&window, "HelpBack");
    QAction* forward = action(&window, "HelpForward");
    QAction* home = action(&window, "HelpHome");
    ASSERT_TRUE(back && forward && home);

    // Loading alone already shows the home page, and this first page leaves no history to go back
    // or forward to.
    EXPECT_EQ(browser->source(), QUrl(QStringLiteral("qthelp://com.vantrel.tessaron.tests.linked/doc/index.html")));
    EXPECT_EQ(window.homeUrl(), browser->source());
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("Test manual")));
    EXPECT_FALSE(back->isEnabled());
    EXPECT_FALSE(forward->isEnabled());

    // Emitting the signal replaces a mouse click on rendered text. The relative address is
    // resolved against the current page, so "second.html" becomes /doc/second.html in the same
    // manual.
    emit browser->anchorClicked(QUrl(QStringLiteral("second.html")));
    EXPECT_TRUE(browser->source().toString().endsWith(QStringLiteral("/doc/second.html")));
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("Second page")));
    EXPECT_TRUE(back->isEnabled());

    back->trigger();
    EXPECT_EQ(browser->source(), window.homeUrl());
    EXPECT_TRUE(forward->isEnabled());
    // Goes to the second page again, so that Home has to change the page to pass.
    forward->trigger();
    home->trigger();
    EXPECT_EQ(browser->source(), window.homeUrl());
}

TEST(HelpWindow, LinksLeavingTheManual)
{
    ui::HelpWindow window;
    ASSERT_TRUE(window.loadManual(testManual("linked")));
    auto* browser = window.findChild<QTextBrowser*>(QStringLiteral("HelpBrowser"));
    ASSERT_NE(browser, nullptr);
    LinkRecorder desktop;

    // An empty result means no warning box: the https link goes to the desktop handler and nowhere
    // else.
    EXPECT_EQ(warningFrom([&] { emit browser->anchorClicked(QUrl(QStringLiteral("https://example.org/tessaron/manual.html"))); }),
              QString());
    EXPECT_EQ(desktop.urls, QList<QUrl>{QUrl(QStringLiteral("https://example.org/tessaron/manual.html"))});

    // A file link is neither shown nor handed on; it ends in a warning.
    EXPECT_EQ(warningFrom([&] { emit browser->anchorClicked(QUrl(QStringLiteral("file:///etc/passwd"))); }),
              QStringLiteral("Help | Unsupported help link:\nfile:///etc/passwd"));
    // The warning gives the full address, which shows the link was resolved against the current
    // page before the lookup failed.
    EXPECT_EQ(warningFrom([&] { emit browser->anchorClicked(QUrl(QStringLiteral("missing.html"))); }),
              QStringLiteral("Help | The help page is unavailable:\nqthelp://com.vantrel.tessaron.tests.linked/doc/missing.html"));
    EXPECT_EQ(browser->source(), window.homeUrl()) << "a failed link leaves the page as it was";
}

TEST(HelpWindow, SearchWaitsForItsIndexThenFindsPages)
{
    ui::HelpWindow window;
    ASSERT_TRUE(window.loadManual(testManual("linked")));
    auto* search = window.findChild<QHelpSearchEngine*>();
    auto* query = window.findChild<QHelpSearchQueryWidget*>();
    ASSERT_TRUE(search && query);
    QLabel* status = nullptr;
    // The status label is recognised by its place, as a direct child of the query widget's parent.
    // findChildren also descends into the query widget, so the parent check keeps that widget's
    // own labels out.
    for (QLabel* label : query->parentWidget()->findChildren<QLabel*>()) {
        if (label->parentWidget() == query->parentWidget())
            status = label;
    }
    ASSERT_NE(status, nullptr);

    QSignalSpy indexed(search, &QHelpSearchEngine::indexingFinished);
    // Emitted by hand so the waiting state can be checked at once, whether or not the real
    // indexing has begun.
    emit search->indexingStarted();
    EXPECT_FALSE(query->isEnabled());
    EXPECT_EQ(status->text(), QStringLiteral("Preparing search..."));
    // wait() returns true only for a signal that arrives after the call, so it would time out if
    // indexing had already finished.
    if (indexed.isEmpty()) {
        ASSERT_TRUE(indexed.wait(20000));
    }
    EXPECT_TRUE(query->isEnabled());
    EXPECT_EQ(status->text(), QString());

    QSignalSpy searched(search, &QHelpSearchEngine::searchingFinished);
    query->setSearchInput(QStringLiteral("magnetotelluric"));
    emit query->search();
    ASSERT_TRUE(searched.wait(20000));
    // The signal carries the number of hits; the word is expected on a single page, the index
    // page.
    EXPECT_EQ(searched.first().first().toInt(), 1);
    ASSERT_EQ(search->searchResultCount(), 1);
    EXPECT_TRUE(search->searchResults(0, 1).first().url().toString().endsWith(QStringLiteral("/doc/index.html")));
}

TEST(HelpWindow, ShowsTheProgramsManual)
{
    // QPointer turns null when the window is destroyed, which the last check relies on. The window
    // has no parent and is not deleted here, because closing it does that.
    QPointer<ui::HelpWindow> window = new ui::HelpWindow;
    QString error;
    ASSERT_TRUE(window->loadManual(QStringLiteral(TESSARON_MANUAL), &error)) << error.toStdString();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tessaron Help"));
    EXPECT_EQ(window->objectName(), QStringLiteral("TessaronHelpWindow"));
    EXPECT_EQ(window->size(), QSize(1100, 750));
    auto* browser = window->findChild<QTextBrowser*>(QStringLiteral("HelpBrowser"));
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("Tessaron Manual")));

    // The manual's contents and its search index.
    auto* tabs = window->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Contents"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Search"));
    auto* search = window->findChild<QHelpSearchEngine*>();
    ASSERT_NE(search, nullptr);
    // Placed before show(), so an indexing run that ends while the window opens is still recorded.
    QSignalSpy indexed(search, &QHelpSearchEngine::indexingFinished);
    window->show();
    if (indexed.isEmpty()) {
        EXPECT_TRUE(indexed.wait(20000));
    }
    EXPECT_TRUE(window->findChild<QHelpSearchQueryWidget*>()->isEnabled());
    // The tree is built in the background; the user sees the chapters once it is done.
    auto* contents = window->findChild<QHelpContentWidget*>();
    ASSERT_NE(contents, nullptr);
    // Keeps processing events until the tree has rows; the model check comes first because
    // rowCount() needs a model.
    ASSERT_TRUE(QTest::qWaitFor([&] { return contents->model() && contents->model()->rowCount() > 0; }, 10000))
        << "the Contents tree stays empty";
    const QModelIndex top = contents->model()->index(0, 0);
    EXPECT_EQ(top.data().toString(), QStringLiteral("Tessaron Manual"));
    EXPECT_EQ(contents->model()->rowCount(top), 2);
    EXPECT_TRUE(contents->isExpanded(top)) << "the chapters show at once";

    testsupport::saveScreenshot(window, QStringLiteral("help-window"));
    // toPlainText() returns the whole page, so this proves the right page was opened, not that it
    // scrolled to the anchor.
    window->openHelpUrl(QUrl(QStringLiteral("command-line.html#exit")));
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("Exit codes")));
    testsupport::saveScreenshot(window, QStringLiteral("help-window-command-line"));
    window->close();
    // close() only schedules the deletion, and no event loop runs here to carry it out, so the
    // pending deletions are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull()) << "closing deletes the window";
}

#include "HelpWindowTest.moc"
