#pragma once

#include "WindowFixture.h"

#include "common/FileBytes.h"
#include "common/SurveyProject.h"
#include "core/DataModel.h"
#include "core/Paths.h"
#include "core/archive/Manifest.h"
#include "mainwindow/project/ProjectController.h"

#include <QDir>
#include <QHash>

namespace shelltest {

// A window on a generated archive survey (24 stations a line), fully loaded, for the commands
// that edit every line and write the archive back.
class ReprocessWindowTest : public WindowTest {
protected:
    MainWindow* openSurvey(int lines, int gates)
    {
        QString error;
        folder = testsupport::makeSurveyProject(temp.filePath("survey"), {20261218, lines, 24, 2, gates, false}, &error);
        EXPECT_FALSE(folder.isEmpty()) << error.toStdString();
        store().setProjectFolder(folder);
        Fakes::uninstall();
        windows.push_back(std::make_unique<MainWindow>(0, folder, nullptr));
        MainWindow* window = windows.back().get();
        window->show();
        const auto* controller = window->projectController();
        EXPECT_TRUE(QTest::qWaitFor([&] { return controller->firstLoadCompleted() && !controller->hydrationRunning(); },
                                    20000));
        return window;
    }
    // Lines from `first` on back to placeholders, as an archive project holds lines it has not read.
    static void unloadFrom(MainWindow* window, int first)
    {
        core::ProjectDataset dataset = window->dataModel()->dataset();
        for (int i = first; i < dataset.lines.size(); ++i) {
            dataset.lines[i].stations.clear();
            dataset.lines[i].cells.clear();
        }
        window->dataModel()->replaceDataset(dataset);
    }
    // Overwrites the blob of line `index` with bytes no reader takes; the blob's path.
    QString damageLineBlob(int index) const
    {
        std::error_code ec;
        const core::archive::Manifest manifest =
            core::archive::loadManifest(core::toFsPath(folder) / "project.archive", ec);
        EXPECT_FALSE(ec) << ec.message();
        if (ec || index >= int(manifest.lines.size()))
            return {};
        const QString blob = QDir(folder).filePath(QString::fromStdString(manifest.lines[size_t(index)].blobFilename));
        EXPECT_TRUE(testsupport::writeFileBytes(blob, damagedBlobBytes()));
        return blob;
    }
    static QByteArray damagedBlobBytes() { return QByteArrayLiteral("not a line blob"); }
    // The archive's files by name, without the history and the settings.
    QHash<QString, QByteArray> archiveFiles() const
    {
        QHash<QString, QByteArray> files;
        for (const QString& name : QDir(folder).entryList(QDir::Files))
            if (!name.startsWith(QStringLiteral("project.log")) && !name.endsWith(QStringLiteral(".ini")))
                files.insert(name, testsupport::readFileBytes(QDir(folder).filePath(name)));
        return files;
    }

    QString folder;
};

}  // namespace shelltest
