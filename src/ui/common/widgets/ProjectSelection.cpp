/*
 * Asks the user for a project location and hands it on only after checking it.
 * chooseProjectLocation drives the loop: it takes a given path or runs the recent-projects dialog,
 * validates the result and, on an error, offers another try. The dialog itself does not validate;
 * it only returns a normalised path. Folder comparisons here use the form that
 * normalizeProjectLocation gives, so both sides have to pass through it. An empty string means "no
 * error" from the validation but "nothing chosen" from the chooser.
 */
#include "ui/common/widgets/ProjectSelection.h"

#include "core/Paths.h"
#include "core/archive/ArchiveReader.h"
#include "datareaders/TemPath.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Dialog, message boxes and error texts share one translation context, which also lets
// showWelcomeDialog compare a button's label with the same translated string.
QString trRecentProjectsDialog(const char* text)
{
    return QCoreApplication::translate("RecentProjectsDialog", text);
}

// For display in messages only; comparisons use normalizeProjectLocation.
QString nativeAbsolute(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path.trimmed()).absoluteFilePath());
}

// Looks at the folder itself, not its subfolders, counts hidden files and stops at the first
// match.
bool holdsCdiOrTemFile(const QString& folder)
{
    QDirIterator it(folder, {QStringLiteral("*.cdi"), QStringLiteral("*.tem")}, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        it.next();
        const QString suffix = it.fileInfo().suffix();
        if (suffix.compare(QLatin1String("cdi"), Qt::CaseInsensitive) == 0
            || suffix.compare(QLatin1String("tem"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// An enabled subproject entry naming a folder other than this one.
bool referencesAnotherSubproject(const QString& folder)
{
    const QString iniPath = QDir(folder).filePath(QStringLiteral("tessaron.ini"));
    if (!QFileInfo(iniPath).isFile() || !core::checkProjectFile(iniPath, nullptr))
        return false;
    const QSettings ini(iniPath, QSettings::IniFormat);
    // The disabled flag overrides the list, so its entries are not even read.
    if (ini.value(QStringLiteral("parentProject/subProjectsDisabled"), false).toBool())
        return false;
    // Normalised like each entry below, so that an entry naming this folder itself is recognised
    // and does not count.
    const QString self = normalizeProjectLocation(folder);
    const QStringList entries = ini.value(QStringLiteral("parentProject/subProjects")).toStringList();
    for (const QString& entry : entries) {
        const QString trimmed = entry.trimmed();
        // An empty entry would resolve to the folder itself. filePath leaves absolute entries as
        // they are and places relative ones under the folder. Whether the other folder exists is
        // not tested.
        if (trimmed.isEmpty())
            continue;
        // Paths are case-sensitive here: a case variant names another folder.
        if (normalizeProjectLocation(QDir(folder).filePath(trimmed)) != self)
            return true;
    }
    return false;
}

}  // namespace

QString normalizeProjectLocation(const QString& path)
{
    return core::resolvedAbsolutePath(path);
}

// Returns an empty string for a usable location, otherwise a translated message ready to show.
// Existence is tested first, so a deleted folder is reported as gone and not as holding no
// project. A file passes only as a TEM path; any other file falls through to the last message.
QString validateProjectLocation(const QString& path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return trRecentProjectsDialog("No project folder or TEM file was selected.");
    const QFileInfo info(trimmed);
    const QString shown = nativeAbsolute(trimmed);
    if (!info.exists())
        return trRecentProjectsDialog("The project location is no longer available:\n%1\n\nIt may have been moved or deleted.").arg(shown);
    if (info.isFile() && qirdata::isTemPath(trimmed))
        return {};
    if (info.isDir()) {
        const QString folder = info.absoluteFilePath();
        // One of the three signs is enough, and they are tried in order: the archive check runs
        // only without a data file, and the ini file is read only when both have failed.
        if (holdsCdiOrTemFile(folder) || core::archive::looksLikeArchiveFolder(core::toFsPath(folder))
            || referencesAnotherSubproject(folder))
            return {};
        return trRecentProjectsDialog("This folder does not contain a Tessaron project:\n%1\n\nNo CDI files, TEM files, project archive "
                  "or enabled subproject references were found. A tessaron.ini file alone is not a project.")
            .arg(shown);
    }
    return trRecentProjectsDialog("This is not a project folder or a TEM file:\n%1").arg(shown);
}

// The caller runs the box and deletes it. Both added buttons have the accept role, so the role
// cannot tell them apart; showWelcomeDialog goes by their labels, which therefore have to match in
// both functions.
QMessageBox* createWelcomeBox(QWidget* parent)
{
    auto* box = new QMessageBox(QMessageBox::Question, trRecentProjectsDialog("Welcome to Tessaron"),
                                trRecentProjectsDialog("Import data to create a project, or open an existing project."),
                                QMessageBox::Cancel, parent);
    box->addButton(trRecentProjectsDialog("Import Data..."), QMessageBox::AcceptRole);
    QPushButton* open = box->addButton(trRecentProjectsDialog("Open Project..."), QMessageBox::AcceptRole);
    box->setDefaultButton(open);
    box->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    return box;
}

int showWelcomeDialog(QWidget* parent)
{
    QMessageBox* box = createWelcomeBox(parent);
    box->exec();
    const QAbstractButton* clicked = box->clickedButton();
    // The label is copied before the box is deleted, because the button belongs to the box and
    // goes with it. Cancel matches neither label and ends as WelcomeClosed.
    const QString text = clicked ? clicked->text() : QString();
    delete box;
    if (text == trRecentProjectsDialog("Open Project..."))
        return WelcomeOpenProject;
    if (text == trRecentProjectsDialog("Import Data..."))
        return WelcomeImportData;
    return WelcomeClosed;
}

QMessageBox* createUnableToOpenBox(const QString& error, QWidget* parent)
{
    auto* box = new QMessageBox(QMessageBox::Warning, trRecentProjectsDialog("Unable to Open Project"), error, QMessageBox::Cancel, parent);
    // The error contains a path, and plain text keeps characters such as < in a folder name from
    // being read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(trRecentProjectsDialog("This location has not been opened. No project settings or recent-project entries "
                               "have been saved for it."));
    QPushButton* again = box->addButton(trRecentProjectsDialog("Open Project..."), QMessageBox::AcceptRole);
    box->setDefaultButton(again);
    return box;
}

// Builds the list from the recent folders and puts the first one into the path edit, so OK can be
// pressed at once.
RecentProjectsDialog::RecentProjectsDialog(const QStringList& recentFolders, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(trRecentProjectsDialog("Select Project"));
    m_list = new QListWidget(this);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setUniformItemSizes(true);
    m_pathEdit = new QLineEdit(this);
    m_pathEdit->setPlaceholderText(trRecentProjectsDialog("Paste a project folder or TEM file path"));
    connect(m_pathEdit, &QLineEdit::textChanged, this, &RecentProjectsDialog::updateOkButton);
    connect(m_pathEdit, &QLineEdit::returnPressed, this, &RecentProjectsDialog::acceptSelection);

    // Locations already listed, used to skip repeats. The first occurrence stays, which keeps the
    // caller's order.
    QStringList added;
    for (const QString& entry : recentFolders) {
        const QString location = normalizeProjectLocation(entry);
        // Case variants are different folders on this file system.
        if (location.isEmpty() || added.contains(location))
            continue;
        added.append(location);
        // The list owns the item from here on. Its text has native separators for reading, while
        // the user role holds the normalised path that later comparisons use.
        auto* item = new QListWidgetItem(QDir::toNativeSeparators(location), m_list);
        item->setData(Qt::UserRole, location);
    }
    if (m_list->count() > 0) {
        m_list->setCurrentRow(0);
        // Set by hand, since the handler that copies the current row into the edit is connected
        // further down.
        m_pathEdit->setText(m_list->item(0)->data(Qt::UserRole).toString());
    }

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* browse = new QPushButton(trRecentProjectsDialog("Browse..."), this);
    auto* openTem = new QPushButton(trRecentProjectsDialog("Open TEM..."), this);
    // Return belongs to the path edit; the buttons must not take it as default.
    browse->setAutoDefault(false);
    openTem->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    auto* pathRow = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(pathRow);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(6);
    rowLayout->addWidget(m_pathEdit, 1);
    rowLayout->addWidget(browse);
    rowLayout->addWidget(openTem);
    layout->addWidget(pathRow);
    auto* recentLabel = new QLabel(trRecentProjectsDialog("Recent Projects"), this);
    recentLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(recentLabel);
    layout->addWidget(m_list);
    layout->addWidget(m_buttons);

    // Keeps the edit in step with the current row. Without a current row the typed text stays and
    // only the OK button is updated.
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* current) {
        if (current)
            m_pathEdit->setText(current->data(Qt::UserRole).toString());
        updateOkButton();
    });
    connect(m_list, &QListWidget::itemDoubleClicked, this, &RecentProjectsDialog::acceptItem);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &RecentProjectsDialog::acceptSelection);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(browse, &QPushButton::clicked, this, &RecentProjectsDialog::browseForFolder);
    connect(openTem, &QPushButton::clicked, this, &RecentProjectsDialog::openTemFile);
    updateOkButton();

    const QFontMetrics metrics(m_list->font());
    int widest = 0;
    for (int i = 0; i < m_list->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(m_list->item(i)->text()));
    // At least 520 wide, with 80 beyond the longest path, but 120 less than the screen's available
    // width at most. On a screen of 1280, a path of 700 gives 780 and one of 1400 is held at 1160.
    // The screen limit is applied last, so it also wins over the 520.
    int width = std::max(widest + 80, 520);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        width = std::min(width, screen->availableGeometry().width() - 120);
    resize(width, 360);
}

// The path edit's textChanged can call this while the constructor is still filling the list,
// before m_buttons is created, so the null test has to stay. A current row is enough to enable OK,
// because acceptSelection can fall back on it.
void RecentProjectsDialog::updateOkButton()
{
    if (QPushButton* ok = m_buttons ? m_buttons->button(QDialogButtonBox::Ok) : nullptr)
        ok->setEnabled(m_list->currentItem() || !m_pathEdit->text().trimmed().isEmpty());
}

// The path edit wins over the list: a path typed after picking a row is the one taken. The current
// row counts only when the edit gives no path, and with neither the dialog is rejected.
void RecentProjectsDialog::acceptSelection()
{
    const QString typed = normalizeProjectLocation(m_pathEdit->text().trimmed());
    if (!typed.isEmpty()) {
        m_selectedPath = typed;
        accept();
        return;
    }
    if (const QListWidgetItem* current = m_list->currentItem()) {
        m_selectedPath = current->data(Qt::UserRole).toString();
        accept();
        return;
    }
    reject();
}

// A double click takes the clicked item's own path, whatever the edit holds; without a usable one
// it acts like OK.
void RecentProjectsDialog::acceptItem(QListWidgetItem* item)
{
    const QString location = item ? normalizeProjectLocation(item->data(Qt::UserRole).toString()) : QString();
    if (location.isEmpty()) {
        acceptSelection();
        return;
    }
    m_selectedPath = location;
    accept();
}

void RecentProjectsDialog::browseForFolder()
{
    // The folder chooser starts at the typed path, else at the first recent project, else in the
    // home folder.
    QString start = m_pathEdit->text().trimmed();
    if (start.isEmpty() && m_list->count() > 0)
        start = m_list->item(0)->data(Qt::UserRole).toString();
    if (start.isEmpty())
        start = QDir::homePath();
    const QString picked = QFileDialog::getExistingDirectory(this, trRecentProjectsDialog("Select project folder"), start,
                                                             QFileDialog::ShowDirsOnly);
    if (picked.isEmpty())
        return;
    const QString location = normalizeProjectLocation(picked);
    m_pathEdit->setText(location);
    // Marks the picked folder in the list if it is there. If it is not, the earlier row stays
    // current, which does no harm as the edit's text takes precedence. The dialog stays open for
    // the user to confirm.
    for (int i = 0; i < m_list->count(); ++i) {
        if (m_list->item(i)->data(Qt::UserRole).toString() == location) {
            m_list->setCurrentRow(i);
            break;
        }
    }
    updateOkButton();
}

void RecentProjectsDialog::openTemFile()
{
    const QString picked = QFileDialog::getOpenFileName(this, trRecentProjectsDialog("Open native TEM project"), m_pathEdit->text(),
                                                        trRecentProjectsDialog("TEM files (*.tem *.TEM);;All files (*)"));
    if (picked.isEmpty())
        return;
    // Unlike a browsed folder, a picked file closes the dialog at once. The filter also offers all
    // files, so the choice may not be a TEM file; validateProjectLocation decides that later.
    m_pathEdit->setText(normalizeProjectLocation(picked));
    acceptSelection();
}

// Returns a validated, normalised location, or an empty string when the user gives up in the
// dialog or the error box. A non-empty initialPath is tried first without showing the dialog.
QString chooseProjectLocation(const QStringList& recentFolders, QWidget* parent, const QString& initialPath)
{
    QString path = initialPath.trimmed();
    for (;;) {
        if (path.isEmpty()) {
            RecentProjectsDialog dialog(recentFolders, parent);
            if (dialog.exec() != QDialog::Accepted)
                return {};
            path = dialog.selectedPath().trimmed();
            if (path.isEmpty())
                return {};
        }
        const QString error = validateProjectLocation(path);
        if (error.isEmpty())
            return normalizeProjectLocation(path);
        QMessageBox* box = createUnableToOpenBox(error, parent);
        box->exec();
        // The role is enough here, as the box has a single accept button, and it has to be read
        // before the box is deleted.
        const bool again = box->buttonRole(box->clickedButton()) == QMessageBox::AcceptRole;
        delete box;
        if (!again)
            return {};
        // An empty path makes the next round open the dialog. Were the failed path kept, the same
        // error would come up again: a missing initialPath thus leads to the error box, then to
        // the dialog, then to a new check.
        path.clear();
    }
}
