/*
 * Builds a temporary project and Library and gives tests short helpers that drive the runner
 * window through its widgets, found by object name. SetUp writes the playbook and installs the
 * hooks but opens no window, so a test calls open() before it uses a helper that looks for a
 * widget. The hooks append launches and messages to the fixture's lists and return m_answer as it
 * stands when a box comes up. They hold a pointer to the fixture, so TearDown destroys the window
 * first and then clears them.
 */
#pragma once

// A runner window on a small project beside a Library with one Playbook, its controller a
// recording one and every box, chooser and launch answered through hooks.

#include "RecordingZeziri.h"
#include "processing/external/RunFolderFixture.h"

#include "processing/external/PlaybookLibrary.h"
#include "processing/external/widgets/ExternalRunnerWindow.h"
#include "processing/external/widgets/PlaybookDialogHooks.h"

#include "common/SurveyProject.h"
#include "common/TestSupport.h"
#include "core/ProjectDataset.h"
#include "import/ImportLogging.h"
#include "import/ImportRequest.h"
#include "import/ImportRun.h"
#include "import/SourceColumns.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace runnertest {

inline bool writeRunnerFile(const QString& path, const QByteArray& bytes)
{
    return runfixture::writeBytes(path, bytes);
}

inline QJsonObject readRunnerJson(const QString& path)
{
    return runfixture::readJson(path);
}

// The occurrence names a place as file and line: "run.sh:3" is the third line of run.sh, where
// writePlaybook puts ${Depth}. Source and value stay empty.
inline QJsonObject binding(const QString& name, const QString& mode, const QString& occurrence)
{
    return {{"name", name}, {"mode", mode}, {"source", ""}, {"value", ""}, {"occurrences", QJsonArray{occurrence}}};
}

// One line "L1" (id "1001") whose first station carries a 30-channel EM_X and a one-value ALT,
// and a second line "L2" (id "1002").
inline core::ProjectDataset smallDataset()
{
    core::ProjectDataset dataset;
    core::Line first;
    first.name = "L1";
    first.id = "1001";
    // Three stations at 100, 110 and 120, each with the same two series.
    for (int s = 0; s < 3; ++s) {
        core::Station station;
        station.station = 100.0 + 10 * s;
        station.easting = 500000.5 + s;
        station.northing = 7000000.25;
        station.rl = 312.0;
        core::StationSeries em;
        em.name = "EM_X";
        // Channel g holds 1 / (g + 1), falling from 1.0 at channel 0 to 1/30 at channel 29, so no
        // two channels share a value.
        for (int g = 0; g < 30; ++g)
            em.samples.append(QPointF(g, 1.0 / (g + 1)));
        core::StationSeries alt;
        alt.name = "ALT";
        alt.samples.append(QPointF(0, 42.5));
        station.series = {em, alt};
        first.stations.append(station);
    }
    // Copied once the stations are filled in, so L2 differs from L1 only in its name and id.
    core::Line second = first;
    second.name = "L2";
    second.id = "1002";
    dataset.lines = {first, second};
    return dataset;
}

// The Musgrave survey imported through the real import: a CDI section with 30 layers per record.
inline testsupport::SurveyDataset musgraveDataset(const QString& folder)
{
    namespace ca = core::archive;
    const auto field = [](ca::ImportRole role, const char* name) {
        ca::ColumnMapping mapping;
        mapping.role = role;
        mapping.fieldName = QString::fromLatin1(name);
        return mapping;
    };
    qirdata::ArchiveImportRequest request;
    request.sourcePath = testsupport::testDataDir() + "/gdf2/Mugrave_WB_MGA52.dat";
    request.defnPath = testsupport::testDataDir() + "/gdf2/Mugrave_WB_MGA52.dfn";
    request.useGdf2 = true;
    request.outputDirectory = folder;
    request.targetMode = qirdata::ImportTargetMode::Overwrite;
    request.depthFieldType = qirdata::DepthFieldType::RlTopOfLayer;
    request.useLineDirectionForStation = true;
    // Array fields are named by their first channel.
    const std::optional<qirdata::SourceColumns> columns = qirdata::validateSourceColumns(request);
    // Finds the column of channel 1 whichever way it is numbered: the pattern for Con takes Con1,
    // Con_01 or Con[1] but not Con10. Without a match, or without readable columns, the name is
    // empty.
    const auto first = [&columns](const QString& base) {
        return columns ? columns->columnNames.filter(QRegularExpression("^" + base + "\\W?_?0*1\\W?$")).value(0)
                       : QString();
    };
    // Kept in named variables because the mappings below take constData() pointers, which are
    // valid only while these arrays live.
    const QByteArray con = first("Con").toUtf8();
    const QByteArray elev = first("Elev").toUtf8();
    // The first Con channel is mapped twice, as conductivity of the section and as a TEM
    // component.
    request.columnMappings = {field(ca::ImportRole::LineId, "LINE"),     field(ca::ImportRole::Fiducial, "Fiducial"),
                              field(ca::ImportRole::Easting, "Easting"), field(ca::ImportRole::Northing, "NORTH"),
                              field(ca::ImportRole::Dem, "DTM_AHD"),     field(ca::ImportRole::CdiConductivity, con.constData()),
                              field(ca::ImportRole::CdiDepth, elev.constData()),   field(ca::ImportRole::Auxiliary, "DOI"), field(ca::ImportRole::TemComponent, con.constData()),
                              field(ca::ImportRole::Auxiliary, "HEIGHT")};
    qirdata::configureImportLogging(false);
    QString error;
    qirdata::importToArchive(request, &error);
    // The error text decides over success. A failed import comes back as a survey that carries
    // only this text, so the caller has to check it.
    if (!error.isEmpty()) {
        testsupport::SurveyDataset failed;
        failed.error = error;
        return failed;
    }
    return testsupport::loadSurveyDataset(folder);
}

class RunnerWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        m_project = m_root.filePath("project");
        QDir().mkpath(m_project);
        m_library = m_root.filePath("lib");
        m_playbook = m_library + "/alpha";
        writePlaybook(m_playbook);
        processing::external::setConfiguredLibraries({m_library});

        // The window's parent object owns the controller, and m_zeziri only points to it.
        ui::runnerWindowHooks().makeZeziri = [this](const QString& folder, QObject* parent) {
            m_zeziri = new RecordingZeziri(folder, parent);
            return m_zeziri;
        };
        // Nothing is started. The program and its arguments are kept as one list, program first,
        // and true tells the caller that the launch worked.
        ui::runnerWindowHooks().startDetached = [this](const QString& program, const QStringList& arguments) {
            m_started.append(QStringList{program} + arguments);
            return true;
        };
        ui::playbookDialogHooks().message = [this](QMessageBox::Icon, const QString& title, const QString& text) {
            // Title and text are joined as "title: text", the form in which tests compare
            // messages.
            m_messages.append(title + ": " + text);
            return m_answer;
        };
    }

    void TearDown() override
    {
        // The window goes while its hooks are still in place, so a box raised during its
        // destruction would still be answered here.
        m_window.reset();
        ui::runnerWindowHooks() = {};
        ui::playbookDialogHooks() = {};
        processing::external::setConfiguredLibraries({});
    }

    void writePlaybook(const QString& folder, const QString& name = "alpha")
    {
        writeRunnerFile(folder + "/run.sh",
                  "#!/bin/sh\n# input ${Input}\necho ${Depth}\n# ${Z}\n" + QByteArray("# pad\n").repeated(7)
                      + "echo ${Depth} twelve\n");
        writeRunnerFile(folder + "/notes", "${Depth} in notes\n");
        // The colon in this file name is also the sign that separates file and line in an
        // occurrence such as "run.sh:3".
        writeRunnerFile(folder + "/a:b", "line\n${Depth}\n");
        const QJsonObject playbook{
            {"name", name},
            {"entry", "run.sh"},
            {"files", QJsonArray{}},
            {"bindings", QJsonArray{binding("Input", "input", "run.sh:2"), binding("Depth", "text", "run.sh:3"),
                                    binding("Z", "column", "run.sh:4")}},
            {"output", QJsonObject{}}};
        writeRunnerFile(folder + "/playbook.json", QJsonDocument(playbook).toJson());
    }

    ui::ExternalRunnerWindow& open(const core::ProjectDataset& dataset = smallDataset())
    {
        // The new window is built before the old one is destroyed. A test that needs the old one
        // gone first resets m_window itself.
        m_window = std::make_unique<ui::ExternalRunnerWindow>(dataset, m_project);
        return *m_window;
    }

    template <typename T>
    T* child(const char* name)
    {
        // A wrong name is reported as a test failure with the name and gives null. The helpers
        // below use the result directly, so the widget has to exist.
        T* widget = m_window->findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString text(const char* label) { return child<QLabel>(label)->text(); }
    // Qt ignores click() on a disabled button, so as for a user, nothing happens then.
    void click(const char* button) { child<QPushButton>(button)->click(); }
    QStringList logLines() { return child<QPlainTextEdit>("RunnerLog")->toPlainText().split('\n'); }
    QString logText() { return child<QPlainTextEdit>("RunnerLog")->toPlainText(); }
    QTableWidget* table() { return child<QTableWidget>("RunnerMappingsTable"); }
    int row(const QString& parameter)
    {
        for (int r = 0; r < table()->rowCount(); ++r) {
            if (table()->item(r, 0)->text() == parameter)
                return r;
        }
        // No row has this parameter. cell() then finds no widget and gives null, so its callers
        // need a parameter that is in the table.
        return -1;
    }
    template <typename T>
    T* cell(const QString& parameter, int column)
    {
        return qobject_cast<T*>(table()->cellWidget(row(parameter), column));
    }
    void setMode(const QString& parameter, const QString& key)
    {
        QComboBox* mode = cell<QComboBox>(parameter, 1);
        // The mode is chosen by the key stored with the item and not by the text shown. An unknown
        // key gives -1, which clears the selection.
        mode->setCurrentIndex(mode->findData(key));
    }
    // Chooses the configured Playbook as the user does.
    void choosePlaybook(const QString& folder)
    {
        QComboBox* box = child<QComboBox>("RunnerApplicationCombo");
        const int index = box->findData(folder);
        ASSERT_GE(index, 0) << folder.toStdString();
        box->setCurrentIndex(index);
        // Setting the index in code does not emit activated, which Qt keeps for choices made by
        // the user, so it is sent by hand.
        emit box->activated(index);
    }
    QString jobFile() const { return m_project + "/playbook-alpha/job.json"; }

    // Removes its folder when destroyed. Being declared before m_window, it also outlives the
    // window if TearDown did not reset it.
    QTemporaryDir m_root;
    QString m_project;
    QString m_library;
    QString m_playbook;
    std::unique_ptr<ui::ExternalRunnerWindow> m_window;
    RecordingZeziri* m_zeziri = nullptr;
    QList<QStringList> m_started;
    QStringList m_messages;
    // Read each time a box comes up, so a test can change it between two steps.
    QMessageBox::StandardButton m_answer = QMessageBox::Ok;
};

}  // namespace runnertest
