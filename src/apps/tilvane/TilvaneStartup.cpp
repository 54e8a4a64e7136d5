/*
 * Names the application, works out where its window starts and keeps that place and the window's
 * placement in the application settings. The inputs and the stored folder are turned into a
 * StartPlace, from which the window is then built. Afterwards the window's own geometry signal
 * writes moves and resizes back under the keys that the next start reads. Writes go through
 * setValue on the settings object that also serves the reads.
 */
#include "apps/tilvane/TilvaneStartup.h"

#include "apps/tilvane/cli/TilvaneInfo.h"
#include "grid/widgets/TilvaneWindow.h"
#include "ui/common/widgets/FileDialogs.h"
#include "settings/AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tilvane {

void nameApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Vantrel"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("vantrel.com"));
    QCoreApplication::setApplicationName(QStringLiteral("Tilvane"));
    ui::filedialogs::setNativeFileDialogsEnabled(true);
    QCoreApplication::setApplicationVersion(applicationVersionText());
}

namespace {

const QString kStartupPathKey = QStringLiteral("tilvane/startupPath");

settings::SettingsIO& io()
{
    return settings::AppSettings::instance().io();
}

QVariant appValue(const QString& key)
{
    return io().value(settings::Scope::Application, key);
}

}  // namespace

QString existingDirectoryPath(const QString& text)
{
    const QString cleaned = QDir::cleanPath(text.trimmed());
    if (text.trimmed().isEmpty() || !QFileInfo(cleaned).isDir())
        return {};
    // An absolute path no longer depends on the current folder, so it can be stored and used by a
    // later run.
    return QFileInfo(cleaned).absoluteFilePath();
}

StartPlace resolveStartPlace(const QStringList& inputs, const QString& currentFolder)
{
    StartPlace place;
    place.inputs = inputs;
    // Read before any branch, because the end of the function compares the result with it even
    // when the inputs decide the folder.
    const QString stored = appValue(kStartupPathKey).toString().trimmed();
    if (!inputs.isEmpty()) {
        // The first input alone decides the start place; later ones just stay in the list. An
        // absolute input is kept as it is, whatever currentFolder says.
        const QFileInfo first(QDir(currentFolder).absoluteFilePath(inputs.first()));
        if (first.isDir() && inputs.size() == 1) {
            // A lone folder is used up here: it becomes the start folder, and clearing the inputs
            // stops it from being requested again as a grid.
            place.startFolder = first.absoluteFilePath();
            place.inputs.clear();
        } else if (first.isDir()) {
            // With further inputs behind it, the folder stays in the list as a request and the
            // window starts in the current folder.
            place.startFolder = currentFolder;
        } else if (first.isFile()) {
            place.initialFile = first.absoluteFilePath();
            place.startFolder = first.absolutePath();
        } else {
            // The input does not exist, but its parent may: "/data/x/gone.grd" starts in "/data/x"
            // when that folder is there. No initial file is set.
            place.startFolder = existingDirectoryPath(first.absolutePath());
            if (place.startFolder.isEmpty())
                place.startFolder = currentFolder;
        }
    } else {
        place.startFolder = existingDirectoryPath(stored);
        if (place.startFolder.isEmpty())
            place.startFolder = currentFolder;
    }
    place.startFolder = QDir::cleanPath(place.startFolder);
    // A blank result does not overwrite the stored folder. The stored text is trimmed but not
    // cleaned, so "/data/" differs from "/data" and is rewritten.
    if (!place.startFolder.trimmed().isEmpty() && place.startFolder != stored)
        io().setValue(settings::Scope::Application, kStartupPathKey, place.startFolder);
    return place;
}

void saveTilvaneWindowGeometry(const QRect& rect, bool maximized)
{
    io().setValue(settings::Scope::Application, QStringLiteral("tilvane/gridWindowX"), rect.x());
    io().setValue(settings::Scope::Application, QStringLiteral("tilvane/gridWindowY"), rect.y());
    io().setValue(settings::Scope::Application, QStringLiteral("tilvane/gridWindowWidth"), rect.width());
    io().setValue(settings::Scope::Application, QStringLiteral("tilvane/gridWindowHeight"), rect.height());
    io().setValue(settings::Scope::Application, QStringLiteral("tilvane/gridMaximized"), maximized);
}

std::optional<QRect> storedTilvaneWindowGeometry()
{
    const QRect rect(appValue(QStringLiteral("tilvane/gridWindowX")).toInt(),
                     appValue(QStringLiteral("tilvane/gridWindowY")).toInt(),
                     appValue(QStringLiteral("tilvane/gridWindowWidth")).toInt(),
                     appValue(QStringLiteral("tilvane/gridWindowHeight")).toInt());
    // Unset keys convert to 0, so a first run ends up without a geometry. Negative x and y are
    // accepted.
    if (rect.width() > 0 && rect.height() > 0)
        return rect;
    return std::nullopt;
}

bool storedTilvaneWindowMaximized()
{
    return appValue(QStringLiteral("tilvane/gridMaximized")).toBool();
}

TilvaneWindow* createTilvaneWindow(const StartPlace& place, bool exportRun)
{
    auto* window =
        new TilvaneWindow(TilvaneWindow::standaloneOptions(place.startFolder, place.initialFile, exportRun), nullptr);
    // The window has no parent and does not delete itself on close, so whoever receives the
    // pointer has to delete it.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    if (const std::optional<QRect> geometry = storedTilvaneWindowGeometry())
        window->setGeometry(*geometry);
    // Connected after setGeometry, so restoring the stored rectangle does not trigger a save. The
    // window is also the context object, which ends the connection with it.
    QObject::connect(window, &TilvaneWindow::geometryChanged, window,
                     [](QRect rect, bool maximized) { saveTilvaneWindowGeometry(rect, maximized); });
    return window;
}

}  // namespace tilvane
