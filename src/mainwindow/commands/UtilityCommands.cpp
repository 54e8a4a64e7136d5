/*
 * Puts the window's small commands into its menus and carries them out: starting other programs,
 * showing help, debug and about windows, and choosing the theme. Each menu entry is registered
 * with a lambda that calls the matching method, and failures that the user should know of end in a
 * warning through the context. The page opener and the manual path are process-wide settings
 * behind static functions, where an empty value selects the built-in behaviour. The contents table
 * draws its cells with a delegate that lays out HTML, and the theme choice lives in the
 * application settings, from which the menu's check marks are read back.
 */
#include "mainwindow/commands/UtilityCommands.h"

#include <algorithm>
#include <cmath>

#include "app/BuildIdentity.h"
#include "app/CommandLineOptions.h"
#include "ui/common/widgets/ApplicationTheme.h"
#include "core/DataModel.h"
#include "mainwindow/HelpContents.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/panels/SectionControlValues.h"
#include "settings/AppSettings.h"
#include "settings/SettingsKeys.h"
#include "ui/common/widgets/DebugDialog.h"
#include "ui/common/widgets/HelpWindow.h"
#include "ui/common/widgets/ThemedIconButtons.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QSvgRenderer>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>

#ifndef TESSARON_ONLINE_HELP_URL
// Used when the build defines no page of its own; the value has to be a string literal, as
// QStringLiteral is applied to it.
#define TESSARON_ONLINE_HELP_URL "https://www.vantrel.com/tessaron/help/"
#endif

namespace mainwindow {

namespace {

// Item data under this role holds the cell's HTML, beside the plain text in the display role that
// the tooltip repeats.
constexpr int kRichTextRole = Qt::UserRole + 1;
constexpr int kCellPadding = 6;

// Painting and measuring both set up their document here, so a row is measured with the same font
// and zero margin it is drawn with. A difference between the two would cut text off or leave gaps.
void setCellDocument(QTextDocument& document, const QString& html, const QFont& font)
{
    document.setDefaultFont(font);
    document.setDocumentMargin(0);
    document.setHtml(html);
}

// The help rows mark bold and code spans; cells draw them instead of the marks.
class RichTextCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws in two layers: the style paints the cell with its text removed, then the HTML document
    // is drawn over it inside the padding.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem panel = option;
        initStyleOption(&panel, index);
        // Without this the style would draw the plain text underneath the formatted one.
        // Background, selection and focus still come from the style.
        panel.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &panel, painter, widget);
        QTextDocument document;
        setCellDocument(document, index.data(kRichTextRole).toString(), option.font);
        const QRect text = option.rect.adjusted(kCellPadding, 0, -kCellPadding, 0);
        // A document with no text width set keeps each paragraph on one line, which is what a
        // table without word wrap needs.
        if (wraps(option))
            document.setTextWidth(text.width());
        painter->save();
        painter->setClipRect(text);
        // Centres the document vertically: in a cell 40 high, a document 16 high starts 12 below
        // the top.
        painter->translate(text.left(), text.top() + (text.height() - document.size().height()) / 2.0);
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        QAbstractTextDocumentLayout::PaintContext context;
        // The document layout takes its default text colour from this palette and not from the
        // painter's pen, so the colour chosen for a selected or plain row is handed over here.
        context.palette.setColor(QPalette::Text, painter->pen().color());
        document.documentLayout()->draw(painter, context);
        painter->restore();
    }

    // Gives the unwrapped width in both cases, and a height that grows with the text only when the
    // table wraps and the column has room beyond its padding.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QTextDocument document;
        setCellDocument(document, index.data(kRichTextRole).toString(), option.font);
        const QSize base = QStyledItemDelegate::sizeHint(option, index);
        // Rounded up so that a fraction of a pixel does not force a line break: an ideal width of
        // 200.3 gives 201, and 213 with the padding on both sides.
        const int width = int(std::ceil(document.idealWidth())) + 2 * kCellPadding;
        if (!wraps(option) || option.rect.width() <= 2 * kCellPadding)
            return {width, base.height()};
        // Wrapped in its column: as many lines as the column's width needs.
        document.setTextWidth(option.rect.width() - 2 * kCellPadding);
        // The extra 8 leaves air above and below: a document 45 high asks for 53, unless the
        // style's own height is larger.
        return {width, std::max(base.height(), int(std::ceil(document.size().height())) + 8)};
    }

private:
    // The word wrap flag is read from the table on each call, so switching it changes both
    // measuring and drawing. A widget that is no table view, or none at all, counts as not
    // wrapping.
    static bool wraps(const QStyleOptionViewItem& option)
    {
        const auto* view = qobject_cast<const QTableView*>(option.widget);
        return view && view->wordWrap();
    }
};

}  // namespace

namespace {

// Created on first use and shared by all instances. An empty function means that pages go to the
// desktop's own handler.
UtilityCommands::UrlOpener& urlOpener()
{
    static UtilityCommands::UrlOpener opener;
    return opener;
}

QString& manualOverride()
{
    static QString path;
    return path;
}

}  // namespace

UtilityCommands::UtilityCommands(CommandContext& context, CommandRegistry& registry, QObject* parent)
    : QObject(parent), m_context(context), m_registry(registry)
{
}

void UtilityCommands::setUrlOpener(UrlOpener opener)
{
    // Passing an empty function brings the default opener back.
    urlOpener() = std::move(opener);
}

void UtilityCommands::setManualPath(const QString& path)
{
    manualOverride() = path;
}

QString UtilityCommands::manualPath()
{
    // The override is looked up on each call, so a path set later applies the next time the manual
    // is loaded.
    if (!manualOverride().isEmpty())
        return manualOverride();
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("help/Tessaron.qch"));
}

QUrl UtilityCommands::onlineHelpUrl()
{
    return QUrl(QStringLiteral(TESSARON_ONLINE_HELP_URL), QUrl::TolerantMode);
}

void UtilityCommands::addNewProjectEntry(QMenu* menu)
{
    m_registry.add(menu, tr("New..."), {}, Needs::Nothing, [this] { startNewProjectInstance(); });
}

void UtilityCommands::addExternalApplicationEntry(QMenu* menu)
{
    // Enabled without a project: the command itself says that one must be open.
    QAction* external = m_registry.add(menu, tr("External Application..."), {}, Needs::Nothing,
                                       [this] { startExternalApplication(); });
    external->setObjectName(QStringLiteral("ExternalApplicationAction"));
}

void UtilityCommands::addHelpMenuEntries(QMenu* menu)
{
    // The online page stays hidden until one is offered; the manual ships with the program.
    QAction* offline = m_registry.add(menu, tr("Help"), {}, Needs::Nothing, [this] { showHelpWindow(); });
    offline->setObjectName(QStringLiteral("actionOfflineHelp"));
    QAction* online = m_registry.add(menu, tr("Online help"), {}, Needs::Nothing, [this] { openOnlineHelp(); });
    online->setObjectName(QStringLiteral("actionOnlineHelp"));
    online->setVisible(false);
    // Hidden together with the online entry above it; the separator after Contents is the visible
    // one.
    menu->addSeparator()->setVisible(false);
    m_registry.add(menu, tr("Contents"), QKeySequence(Qt::Key_F1), Needs::Nothing, [this] { showHelpContentsDialog(); });
    menu->addSeparator();
    QAction* debug = m_registry.add(menu, tr("Debug..."), {}, Needs::Nothing, [this] { showDebugDialog(); });
    debug->setObjectName(QStringLiteral("actionDebug"));
    m_registry.add(menu, tr("About Tessaron..."), {}, Needs::Nothing, [this] { showAboutDialog(); });
}

// Builds one checkable action per theme, with the stored value as its data, and keeps the actions
// for syncThemeMenu().
QMenu* UtilityCommands::buildThemeMenu(QWidget* parent)
{
    auto* menu = new QMenu(tr("Theme"), parent);
    menu->setObjectName(QStringLiteral("TessaronThemeMenu"));
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    // Texts and values are paired by position, so this order must match themeMenuValues(), which
    // needs at least four entries. The same positions are used again when syncThemeMenu() picks
    // the entry to check.
    const QString texts[] = {tr("System"), tr("Fusion (System colours)"), tr("Light"), tr("Dark")};
    const QList<QString>& values = themeMenuValues();
    for (int i = 0; i < 4; ++i) {
        const QString value = values.at(i);
        QAction* action = m_registry.add(menu, texts[i], {}, Needs::Nothing, [this, value] { setThemeMode(value); });
        action->setCheckable(true);
        action->setData(value);
        group->addAction(action);
        // Held as QPointers, so an action deleted with its menu reads as null in syncThemeMenu()
        // instead of dangling.
        m_themeActions[i] = action;
    }
    // The check mark is set anew at each opening, so a theme stored by some other route shows
    // correctly as well.
    connect(menu, &QMenu::aboutToShow, this, &UtilityCommands::syncThemeMenu);
    return menu;
}

void UtilityCommands::startNewProjectInstance()
{
    const QString program = QCoreApplication::applicationFilePath();
    // The import's "Load Now" opens the new project in a window of its own, which takes this one's place.
    if (!m_context.startHandingOver(program, QStringList{QStringLiteral("--new")} + carriedRunOptions()))
        m_context.warn(tr("New Project"), tr("Could not start %1.").arg(QDir::toNativeSeparators(program)));
}

void UtilityCommands::startExternalApplication()
{
    const QString folder = m_context.projectFolder();
    const core::DataModel* model = m_context.dataModel();
    // A project counts as open when there is a model, it has at least one line and the folder name
    // is not blank; the folder is the runner's sole argument.
    if (!model || model->lineCount() == 0 || folder.trimmed().isEmpty()) {
        m_context.warn(tr("External Application"), tr("Open an imported project before starting an external application."));
        return;
    }
    const QString runner = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("fenwright"));
    if (!QFileInfo(runner).isFile()) {
        m_context.warn(tr("External Application"), tr("fenwright was not found next to Tessaron."));
        return;
    }
    if (!m_context.startDetached(runner, {folder}))
        m_context.warn(tr("External Application"), tr("Could not start %1.").arg(QDir::toNativeSeparators(runner)));
}

void UtilityCommands::showHelpWindow()
{
    QWidget* parent = m_context.dialogParent();
    // A window already under this parent is shown again as it is, without loading the manual a
    // second time.
    auto* help = parent->findChild<ui::HelpWindow*>(QStringLiteral("TessaronHelpWindow"));
    if (!help) {
        help = new ui::HelpWindow(parent);
        QString error;
        if (!help->loadManual(manualPath(), &error)) {
            // Deleted at once, so the next request finds no window without a manual and tries the
            // load again.
            delete help;
            m_context.warn(tr("Help"), error);
            return;
        }
    }
    // show() alone would leave a minimized window minimized.
    if (help->isMinimized())
        help->showNormal();
    else
        help->show();
    help->raise();
    help->activateWindow();
}

void UtilityCommands::openOnlineHelp()
{
    const QUrl url = onlineHelpUrl();
    // Only a secure web page is opened, whatever the build was given.
    const bool secure = url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    // The replaced opener, when set, stands in front of the desktop's. An insecure address reaches
    // neither, and ends in the same warning as a failed opening.
    const bool opened = secure && (urlOpener() ? urlOpener()(url) : QDesktopServices::openUrl(url));
    if (!opened)
        m_context.warn(tr("Online help"), tr("Cannot open online help:\n%1").arg(url.toString()));
}

void UtilityCommands::showDebugDialog()
{
    ui::DebugDialog dialog(m_context.dialogParent());
    dialog.exec();
}

void UtilityCommands::showAboutDialog()
{
    const BuildIdentity& build = buildIdentity();
    // Version 1.4 with build number 212 reads 1.4.212; without a build number the version stands
    // alone, with no trailing dot.
    const QString full = build.buildNumber.isEmpty() ? build.version : build.version + u'.' + build.buildNumber;
    const QStringList lines = aboutBoxLines(full, build.commit, build.tag, build.buildTime);
    QWidget* parent = m_context.dialogParent();
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("AboutBox"));
    box.setWindowTitle(tr("About Tessaron"));
    box.setTextFormat(Qt::RichText);
    box.setText(lines.join(QStringLiteral("<br/>")));
    box.setStandardButtons(QMessageBox::Ok);
    QSvgRenderer svg(QStringLiteral(":/app/icons/Tessaron.svg"));
    if (svg.isValid()) {
        const int styleSize = parent->style() ? parent->style()->pixelMetric(QStyle::PM_MessageBoxIconSize) : 48;
        // Twice the style's icon size but at least 64: a style size of 24 gives 64, and 48 gives
        // 96.
        const int side = std::max(64, 2 * styleSize);
        QPixmap pixmap(side, side);
        // A new pixmap's contents are undefined, so it is cleared before the drawing, which may
        // leave parts uncovered.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        svg.render(&painter);
        // Painting must end before the pixmap is handed to the box, as a pixmap should not be
        // copied while a painter is active on it.
        painter.end();
        box.setIconPixmap(pixmap);
    } else {
        box.setIcon(QMessageBox::Information);
    }
    box.exec();
}

void UtilityCommands::showHelpContentsDialog()
{
    QDialog dialog(m_context.dialogParent());
    dialog.setObjectName(QStringLiteral("HelpContentsDialog"));
    dialog.setWindowTitle(tr("Help Contents"));
    dialog.resize(980, 620);
    auto* layout = new QVBoxLayout(&dialog);
    auto* search = new QLineEdit(&dialog);
    search->setObjectName(QStringLiteral("HelpContentsSearch"));
    search->setPlaceholderText(tr("Search interactions..."));
    search->setClearButtonEnabled(true);
    layout->addWidget(search);
    auto* table = new QTableWidget(&dialog);
    table->setObjectName(QStringLiteral("HelpContentsTable"));
    const QList<HelpRow>& rows = helpContentsRows();
    table->setColumnCount(3);
    table->setHorizontalHeaderLabels({tr("Section"), tr("Interaction"), tr("Action")});
    table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const char* cells[] = {rows[r].section, rows[r].interaction, rows[r].action};
        for (int c = 0; c < 3; ++c) {
            const HelpCellText text = helpCellText(QString::fromUtf8(cells[c]));
            // The table takes ownership of the item in setItem() below.
            auto* item = new QTableWidgetItem(text.plain);
            item->setData(kRichTextRole, text.html);
            item->setToolTip(item->text());
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            table->setItem(r, c, item);
        }
    }
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 8);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Set before the columns are measured, because resizeColumnsToContents() asks the delegate for
    // its size hints.
    table->setItemDelegate(new RichTextCellDelegate(table));
    // Section as wide as its longest text, Interaction up to a third of the window; Action takes
    // the rest, and both wrap, so no text runs past the window's edge.
    table->setWordWrap(false);
    // Measured with wrapping off, so each column first gets the width of its longest text on one
    // line.
    table->resizeColumnsToContents();
    table->setColumnWidth(0, std::max(120, table->columnWidth(0)));
    // A longest text of 500 is held at 330 and wraps, while one of 180 still gets 240.
    table->setColumnWidth(1, std::clamp(table->columnWidth(1), 240, 330));
    table->setColumnWidth(2, 240);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setWordWrap(true);
    // Comes after the widths and the wrapping are settled, since the row heights now follow from
    // how the text breaks in its column.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Room for Action to read in a few lines, within the screen.
    int width = table->columnWidth(0) + table->columnWidth(1) + 520;
    if (const QScreen* screen = dialog.screen())
        width = std::min(width, screen->availableGeometry().width() * 9 / 10);
    dialog.resize(std::max(980, width), 680);
    layout->addWidget(table, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    // The Close button has the reject role, so a click on it arrives through this signal.
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    // Rows are hidden and not removed, so row r of the table stays entry r of the list whatever is
    // searched. Sorting the table would break that match.
    connect(search, &QLineEdit::textChanged, table, [table, &rows](const QString& text) {
        for (int r = 0; r < rows.size(); ++r)
            table->setRowHidden(r, !helpRowMatches(rows[r], text));
    });
    dialog.exec();
}

void UtilityCommands::setThemeMode(const QString& mode)
{
    // Stored first and then applied, so the choice also holds for the next start. The icons come
    // last, once the new theme is in place for them to be drawn in.
    m_context.settings().io().setValue(settings::Scope::Application, QString(settings::keys::ThemeMode), mode);
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        applyApplicationTheme(application, parseApplicationThemeMode(mode));
    ui::refreshThemedIcons(m_context.dialogParent());
}

void UtilityCommands::syncThemeMenu()
{
    // With nothing stored yet the value reads as "system", so the menu follows the same default on
    // a first run.
    const QString stored = m_context.settings()
                               .io()
                               .value(settings::Scope::Application, QString(settings::keys::ThemeMode), QStringLiteral("system"))
                               .toString();
    const int entry = themeMenuEntryForText(stored);
    for (int i = 0; i < 4; ++i) {
        if (m_themeActions[i])
            m_themeActions[i]->setChecked(i == entry);
    }
}

}  // namespace mainwindow
