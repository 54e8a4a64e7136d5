/*
 * Shows an offline manual through Qt Help, with contents, search and a page browser. loadManual
 * registers the manual in a collection inside a temporary folder, checks that its home page has
 * content, and only then stores the engine and lets buildContents create the widgets. Clicks in
 * the page, the contents tree and the search results, as well as the Home action, all end in
 * openHelpUrl, which picks the browser, the desktop or a warning by scheme. Back and Forward use
 * the browser's own history.
 */
#include "ui/common/widgets/HelpWindow.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHelpContentModel>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpFilterEngine>
#include <QHelpSearchEngine>
#include <QHelpSearchQueryWidget>
#include <QHelpSearchResultWidget>
#include <QLabel>
#include <QMessageBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolBar>
#include <QVBoxLayout>

namespace ui {

// Pages and their images come from the help engine, never from the file system.
class HelpBrowser : public QTextBrowser {
public:
    HelpBrowser(QHelpEngine* engine, QWidget* parent) : QTextBrowser(parent), m_engine(engine) {}

    QVariant loadResource(int type, const QUrl& name) override
    {
        // Pages name their images relative to themselves, so the name is resolved against the
        // current page before the engine is asked.
        const QUrl url = source().resolved(name);
        if (url.scheme() == QLatin1String("qthelp")) {
            const QByteArray data = m_engine->fileData(url);
            if (data.isEmpty())
                qWarning("Cannot load help resource: %s", qUtf8Printable(url.toString()));
            return data;
        }
        return QTextBrowser::loadResource(type, name);
    }

private:
    QHelpEngine* m_engine;
};

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent), m_tempDir(std::make_unique<QTemporaryDir>())
{
    // The dialog deletes itself when closed, so it must be created with new, and a plain pointer
    // to it dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setObjectName(QStringLiteral("TessaronHelpWindow"));
    setWindowTitle(tr("Tessaron Help"));
    resize(1100, 750);
}

// As a child of the dialog, the engine would otherwise be deleted in the QObject base destructor,
// after the m_tempDir member is already gone.
HelpWindow::~HelpWindow()
{
    // The engine holds the collection open; it goes before its folder does.
    delete m_engine;
    m_engine = nullptr;
}

bool HelpWindow::loadManual(const QString& qchPath, QString* error)
{
    auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    // A window takes one manual for its lifetime; a second pass through buildContents would try to
    // add another layout and another set of widgets.
    if (m_engine)
        return fail(tr("A manual is already loaded in this help window."));
    const QFileInfo info(qchPath);
    if (!info.isFile() || !info.isReadable())
        return fail(tr("The offline manual is missing or unreadable:\n%1\n\nInstall the offline manual or use Help > Online help.")
                        .arg(QDir::toNativeSeparators(qchPath)));
    if (!m_tempDir->isValid())
        return fail(tr("Cannot create a temporary folder for the help collection."));

    const QString collection = m_tempDir->filePath(QStringLiteral("Tessaron.qhc"));
    auto* engine = new QHelpEngine(collection, this);
    // Registering the manual writes to the collection, so the engine must not be read-only.
    engine->setReadOnly(false);
    // buildContents later asks the filter engine for its active filter.
    engine->setUsesFilterEngine(true);
    connect(engine, &QHelpEngineCore::warning, this,
            [](const QString& message) { qWarning("Qt Help: %s", qUtf8Printable(message)); });
    // A failed load leaves neither engine nor collection behind, so the window is not taken for
    // a loaded one and a later load starts clean.
    auto discard = [&engine, &collection] {
        // The engine goes first because it holds the collection file open.
        delete engine;
        engine = nullptr;
        QFile::remove(collection);
    };
    if (!engine->setupData() || !engine->registerDocumentation(info.absoluteFilePath())) {
        // The message is built before discard, which deletes the engine that error() is read from.
        const QString message = tr("Cannot open the offline manual:\n%1\n\n%2").arg(qchPath, engine->error());
        discard();
        return fail(message);
    }
    const QString ns = QHelpEngineCore::namespaceName(info.absoluteFilePath());
    // The manual's namespace becomes the host part, so a manual is accepted only if it has a page
    // at doc/index.html.
    const QUrl home(QStringLiteral("qthelp://%1/doc/index.html").arg(ns));
    const QUrl found = engine->findFile(home);
    // A valid URL is not proof that the page exists, so its data must be non-empty as well.
    if (ns.isEmpty() || !found.isValid() || engine->fileData(found).isEmpty()) {
        discard();
        return fail(tr("The offline manual does not contain its home page:\n%1").arg(qchPath));
    }
    // The members are set only once every check has passed; buildContents uses both without
    // testing them.
    m_engine = engine;
    m_homeUrl = home;
    buildContents();
    return true;
}

void HelpWindow::buildContents()
{
    auto* layout = new QVBoxLayout(this);
    auto* toolBar = new QToolBar(this);
    QAction* back = toolBar->addAction(tr("Back"));
    QAction* forward = toolBar->addAction(tr("Forward"));
    QAction* home = toolBar->addAction(tr("Home"));
    back->setObjectName(QStringLiteral("HelpBack"));
    forward->setObjectName(QStringLiteral("HelpForward"));
    home->setObjectName(QStringLiteral("HelpHome"));
    // Both start disabled because the history is empty; the browser's availability signals below
    // enable them.
    back->setEnabled(false);
    forward->setEnabled(false);
    layout->addWidget(toolBar);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    auto* tabs = new QTabWidget(splitter);
    QHelpContentWidget* contents = m_engine->contentWidget();
    tabs->addTab(contents, tr("Contents"));

    QHelpSearchEngine* search = m_engine->searchEngine();
    auto* searchPage = new QWidget(tabs);
    auto* searchLayout = new QVBoxLayout(searchPage);
    QHelpSearchQueryWidget* query = search->queryWidget();
    auto* status = new QLabel(searchPage);
    status->setWordWrap(true);
    QHelpSearchResultWidget* results = search->resultWidget();
    searchLayout->addWidget(query);
    searchLayout->addWidget(status);
    searchLayout->addWidget(results, 1);
    tabs->addTab(searchPage, tr("Search"));

    m_browser = new HelpBrowser(m_engine, splitter);
    m_browser->setObjectName(QStringLiteral("HelpBrowser"));
    // With link opening off, a click only emits anchorClicked, so the browser never follows a link
    // without openHelpUrl.
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);
    splitter->addWidget(tabs);
    splitter->addWidget(m_browser);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({280, 800});
    layout->addWidget(splitter, 1);

    connect(back, &QAction::triggered, m_browser, &QTextBrowser::backward);
    connect(forward, &QAction::triggered, m_browser, &QTextBrowser::forward);
    connect(m_browser, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
    connect(home, &QAction::triggered, this, [this] { openHelpUrl(m_homeUrl); });
    connect(m_browser, &QTextBrowser::anchorClicked, this, &HelpWindow::openHelpUrl);
    connect(contents, &QHelpContentWidget::linkActivated, this, &HelpWindow::openHelpUrl);
    connect(results, &QHelpSearchResultWidget::requestShowLink, this, &HelpWindow::openHelpUrl);
    connect(query, &QHelpSearchQueryWidget::search, this, [search, query] { search->search(query->searchInput()); });
    // The query is disabled while the index is being built, and the label says why.
    connect(search, &QHelpSearchEngine::indexingStarted, this, [query, status] {
        query->setEnabled(false);
        status->setText(tr("Preparing search..."));
    });
    connect(search, &QHelpSearchEngine::indexingFinished, this, [query, status] {
        query->setEnabled(true);
        status->clear();
    });

    // Chapters visible at once; the tree is built in the background.
    connect(m_engine->contentModel(), &QHelpContentModel::contentsCreated, contents,
            [contents] { contents->expandToDepth(0); });
    // Contents and index are started only after their signals are connected, so that no start or
    // finish notice is missed.
    m_engine->contentModel()->createContents(m_engine->filterEngine()->activeFilter());
    search->reindexDocumentation();
    openHelpUrl(m_homeUrl);
}

void HelpWindow::openHelpUrl(const QUrl& url)
{
    // Links within a page are relative to it; an absolute URL such as the home page passes through
    // unchanged.
    const QUrl resolved = m_browser ? m_browser->source().resolved(url) : url;
    const QString scheme = resolved.scheme();
    if (scheme == QLatin1String("qthelp")) {
        // findFile may hand back the URL of a page the manual does not hold.
        const QUrl found = m_engine ? m_engine->findFile(resolved) : QUrl();
        if (found.isValid() && m_browser && !m_engine->fileData(found).isEmpty())
            m_browser->setSource(found);
        else
            QMessageBox::warning(this, tr("Help"), tr("The help page is unavailable:\n%1").arg(resolved.toString()));
    } else if (scheme == QLatin1String("https") || scheme == QLatin1String("http") || scheme == QLatin1String("mailto")) {
        // Web and mail links are handed to the desktop, and the help page on show stays.
        if (!QDesktopServices::openUrl(resolved))
            QMessageBox::warning(this, tr("Help"), tr("Cannot open this link:\n%1").arg(resolved.toString()));
    } else {
        // Any other scheme, such as file or ftp, is refused with a warning and nothing is opened.
        QMessageBox::warning(this, tr("Help"), tr("Unsupported help link:\n%1").arg(resolved.toString()));
    }
}

}  // namespace ui
