/*
 * Drives the field calculation window through its real widgets, with a recording host in place of
 * the program window. The fixture opens the window on a copy of a generated survey, and the tests
 * set controls by object name, click and read back labels, JSON and host records. A calculation
 * takes lines from the host, names each one as it goes and then asks the host to install the
 * result; tests use that naming call to cancel, close or switch the project midway. Message boxes
 * and file dialogs block the click that opens them, so their answers are prepared beforehand.
 */
#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "common/SurveyProject.h"
#include "core/ProjectDataset.h"
#include "export/ui/CalculateFieldsDialog.h"
#include "export/ui/CalculateFieldsHost.h"
#include "ui/common/widgets/LineSelectionWidget.h"
#include "ui/common/widgets/QPlotWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSvgWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The program window's side, recorded.
class FakeHost : public CalculateFieldsHost {
public:
    // Not owned; the window must outlive the host.
    QWidget* window = nullptr;
    // Replaced as a whole on install and not edited in place, so an older pointer still shows the
    // state before the run.
    std::shared_ptr<core::ProjectDataset> dataset;
    // Identifies the loaded project. Changing it during a run imitates the user opening another
    // one.
    int generation = 1;
    QString folder;
    QStringList history;
    QStringList statusMessages;
    // Counts accepted installs; a cancelled or refused run must leave it unchanged.
    int installs = 0;
    bool inMemory = false;
    std::function<void(int)> onLineName;  // called with each line index the run names
    int namedLines = 0;

    QWidget* hostWindow() const override { return window; }
    std::shared_ptr<const core::ProjectDataset> projectDataset() const override { return dataset; }
    QString lineDisplayName(int lineIndex) const override
    {
        // The interface method is const, but the fake has to count the calls, so constness is cast
        // away for the counter.
        auto* self = const_cast<FakeHost*>(this);
        ++self->namedLines;
        // The hook runs before the dataset is read and in the middle of the run, so what a test
        // changes here takes effect while lines are still being worked on.
        if (onLineName)
            onLineName(lineIndex);
        if (!dataset || lineIndex >= dataset->lines.size())
            return {};
        const core::Line& line = dataset->lines.at(lineIndex);
        return line.name.isEmpty() ? line.id : line.name;
    }
    QString projectFolder() const override { return folder; }
    void showStatusMessage(const QString& text, int) override { statusMessages.append(text); }
    int projectGeneration() const override { return generation; }
    bool loadLines(const QList<int>&, const std::function<bool(int, int)>& progress, QString*) override
    {
        // Nothing needs loading, so one finished step is reported. A false answer from the
        // progress callback means cancel and is passed on as failure.
        return !progress || progress(1, 1);
    }
    bool installCalculatedLines(int expected, const core::ProjectDataset& computed, const QList<int>& lines,
                                const std::function<void(int, int, const QString&)>&) override
    {
        // Results computed for another generation are refused before anything is touched.
        if (expected != generation)
            return false;
        ++installs;
        // Copy first, exchange the computed lines, then swap the pointer. Lines outside the list
        // keep their old content, and holders of the previous dataset see no change.
        auto next = std::make_shared<core::ProjectDataset>(*dataset);
        for (int i : lines)
            next->lines[i] = computed.lines.at(i);
        dataset = next;
        return true;
    }
    // One part on the calling thread, as a host that cannot start threads runs it.
    void runInParts(qint64, const std::function<void(int)>& work, const std::function<void()>&) override { work(0); }
    void setCalculatedFieldsInMemory() override { inMemory = true; }
    void appendProjectHistory(const QString& action, const QString& details) override
    {
        history.append(action + QStringLiteral(": ") + details);
    }
    void setTaskbarProgress(int, int) override {}
    void clearTaskbarProgress() override {}
};

class CalculateFieldsDialogTest : public ::testing::Test {
protected:
    // The survey is generated once for the whole suite, and each test works on its own copy.
    static void SetUpTestSuite()
    {
        s_temp = new QTemporaryDir;
        testsupport::SurveyProjectOptions options;
        // Five lines of 80 stations make the 400 station values that a full run reports, and 80 is
        // also the sample limit seen in the preview.
        options.lines = 5;
        options.stations = 80;
        options.gates = 20;
        testsupport::SurveyDataset survey = testsupport::makeSurveyDataset(s_temp->path(), options);
        ASSERT_TRUE(survey.ok) << survey.error.toStdString();
        s_survey = new core::ProjectDataset(std::move(survey.dataset));
    }
    static void TearDownTestSuite()
    {
        delete s_survey;
        delete s_temp;
    }

    void SetUp() override
    {
        // The session state outlives the window by design, so it is cleared here; otherwise the
        // settings of one test would show up in the next.
        calculateFieldsSessionState() = CalculateFieldsSessionState{};
        window.resize(900, 700);
        window.show();
        auto fake = std::make_unique<FakeHost>();
        fake->window = &window;
        // A fresh dataset object per test, so that fields added by one calculation do not change
        // the names proposed in another.
        fake->dataset = std::make_shared<core::ProjectDataset>(*s_survey);
        fake->folder = folder.path();
        // The raw pointer is taken before ownership moves into the window. It is valid only as
        // long as that window lives.
        host = fake.get();
        dialog = CalculateFieldsDialog::open(std::move(fake));
        ASSERT_NE(dialog.data(), nullptr);
    }
    void TearDown() override
    {
        // Pending modal steps are dropped first so that they cannot act on a later test's dialogs.
        testsupport::disarmModalSteps();
        // The guarded pointer is null if the window has already deleted itself, and deleting null
        // does nothing.
        delete dialog.data();
    }

    // Uses EXPECT because ASSERT cannot return from a function with a result; a wrong object name
    // is reported by that name.
    template <typename T>
    T* find(const char* name) const
    {
        T* w = dialog->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // The first field whose label contains the text.
    void choose(const char* combo, const QString& text)
    {
        auto* box = find<QComboBox>(combo);
        // Matching ignores case and takes the first hit, so a short text such as Z picks the first
        // label containing that letter. If nothing matches, the helper returns and leaves the box
        // as it was.
        const int i = box->findText(text, Qt::MatchContains);
        ASSERT_GE(i, 0) << text.toStdString();
        box->setCurrentIndex(i);
    }
    QString status() const { return find<QLabel>("status")->text(); }
    // Answers the next message box with OK and keeps its text; progress boxes are left alone.
    void answerNextBox(QString* text)
    {
        // The click that opens the box does not return until the box is closed, so a timer has to
        // answer from inside the box's own event loop. As a child of the window the timer stops
        // when the window goes. The string it writes to must live until then.
        auto* timer = new QTimer(dialog);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, text] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                // The cast gives null for other top-level widgets, including progress dialogs,
                // which are not message boxes.
                auto* box = qobject_cast<QMessageBox*>(w);
                if (box && box->isVisible()) {
                    *text = box->text();
                    box->accept();
                    // One box per call: the timer is removed after its first answer. Deletion is
                    // deferred because this code is running in the timer's own signal.
                    timer->deleteLater();
                    return;
                }
            }
        });
        timer->start(10);
    }

    // Shared by all tests of the suite, hence static; the survey is copied from and not changed.
    static inline QTemporaryDir* s_temp = nullptr;
    static inline core::ProjectDataset* s_survey = nullptr;
    QTemporaryDir folder;
    QWidget window;
    // Borrowed from the window, which owns the host.
    FakeHost* host = nullptr;
    // Becomes null by itself when the window is deleted, which teardown and the closing test rely
    // on.
    QPointer<CalculateFieldsDialog> dialog;
};

TEST(CalculateFieldsDialogOpening, RefusesWithoutProjectFieldsOrLines)
{
    QWidget window;
    struct Case {
        std::shared_ptr<core::ProjectDataset> dataset;
        QString message;
    };
    auto noLines = std::make_shared<core::ProjectDataset>();
    // No dataset and a dataset without lines are refused with the same message.
    const Case cases[] = {{nullptr, QStringLiteral("Load a project before running field calculations.")},
                          {noLines, QStringLiteral("Load a project before running field calculations.")}};
    for (const Case& c : cases) {
        auto fake = std::make_unique<FakeHost>();
        fake->window = &window;
        fake->dataset = c.dataset;
        QString text;
        // The step is set up before the call because the message box is shown and answered inside
        // it.
        testsupport::actOnModals({[&text](QWidget* w) {
            text = qobject_cast<QMessageBox*>(w)->text();
            qobject_cast<QMessageBox*>(w)->accept();
        }});
        EXPECT_EQ(CalculateFieldsDialog::open(std::move(fake)), nullptr);
        EXPECT_EQ(text, c.message);
        // A refusal must not leave a hidden window behind as a child of the host's window.
        EXPECT_TRUE(window.findChildren<CalculateFieldsDialog*>().isEmpty());
    }
    testsupport::disarmModalSteps();
}

TEST_F(CalculateFieldsDialogTest, FirstOpeningAndDefaultNames)
{
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Calculate Fields..."));
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(find<QTabWidget>("operationTabs")->currentIndex(), 0);
    EXPECT_EQ(find<QComboBox>("operator")->currentIndex(), 0);
    EXPECT_EQ(find<QComboBox>("rhsKind")->currentIndex(), 0);
    EXPECT_EQ(find<QLineEdit>("constant")->text(), QStringLiteral("1.0"));
    // All five lines are selected from the start.
    EXPECT_EQ(find<ui::LineSelectionWidget>("lines")->selectedLineIds().size(), 5);
    EXPECT_EQ(status(), QStringLiteral("Preview: parameters changed. Click Preview to refresh."));
    // Assign from the first field (Station) proposes a free name.
    EXPECT_EQ(find<QLineEdit>("basicOutput")->text(), QStringLiteral("STATION_2"));
    // The second tab keeps its own output name, made from the field and the algorithm.
    EXPECT_EQ(find<QLineEdit>("advancedOutput")->text(), QStringLiteral("STATION_4Diff"));

    // A typed name survives a change of Field A; a cleared one takes the default again.
    QTest::keyClicks(find<QLineEdit>("basicOutput"), QStringLiteral("X"));
    // Setting text in code does not emit the signal for user edits, but the key typed just before
    // does, so the replaced text still counts as the user's own.
    find<QLineEdit>("basicOutput")->setText(QStringLiteral("MINE"));
    choose("fieldA", QStringLiteral("Easting"));
    EXPECT_EQ(find<QLineEdit>("basicOutput")->text(), QStringLiteral("MINE"));
    find<QLineEdit>("basicOutput")->clear();
    choose("fieldA", QStringLiteral("Northing"));
    EXPECT_EQ(find<QLineEdit>("basicOutput")->text(), QStringLiteral("NORTHING_2"));

    // The fallback operator takes a field only.
    find<QComboBox>("operator")->setCurrentIndex(1);
    // A constant on the right takes part in the proposed name, so choosing it changes the name as
    // well as enabling the input.
    find<QComboBox>("rhsKind")->setCurrentIndex(1);
    EXPECT_TRUE(find<QLineEdit>("constant")->isEnabled());
    EXPECT_EQ(find<QLineEdit>("basicOutput")->text(), QStringLiteral("NORTHING_PLUS_CONST"));
    // Chosen while the constant is still active, to show that the window switches back to a field
    // and locks the choice.
    find<QComboBox>("operator")->setCurrentIndex(5);
    EXPECT_EQ(find<QComboBox>("rhsKind")->currentIndex(), 0);
    EXPECT_FALSE(find<QComboBox>("rhsKind")->isEnabled());
    EXPECT_FALSE(find<QLineEdit>("constant")->isEnabled());
    EXPECT_TRUE(find<QComboBox>("fieldB")->isEnabled());
}

TEST_F(CalculateFieldsDialogTest, AdvancedInputsParametersAndDiagrams)
{
    // The tab must be current first: widgets on a hidden page do not count as visible to the
    // window, and the visibility checks below would fail.
    find<QTabWidget>("operationTabs")->setCurrentIndex(1);
    auto* algorithm = find<QComboBox>("algorithm");
    // The enum value is used as the list index, so the entries must stay in the order of the enum.
    algorithm->setCurrentIndex(int(CalculatedFieldAlgorithm::DeviationSpan));
    EXPECT_EQ(find<QDoubleSpinBox>("parameter1")->value(), 45.0);
    EXPECT_EQ(find<QDoubleSpinBox>("parameter2")->value(), 10.0);
    EXPECT_EQ(find<QDoubleSpinBox>("parameter3")->value(), 1000.0);
    EXPECT_EQ(find<QSvgWidget>("diagram")->size(), QSize(394, 67));

    // The 0.5 is given up when the algorithm changes: coming back shows the default 0.025 and not
    // the last value entered.
    algorithm->setCurrentIndex(int(CalculatedFieldAlgorithm::Noise));
    find<QDoubleSpinBox>("parameter1")->setValue(0.5);
    algorithm->setCurrentIndex(int(CalculatedFieldAlgorithm::FourthDifference));
    algorithm->setCurrentIndex(int(CalculatedFieldAlgorithm::Noise));
    EXPECT_EQ(find<QDoubleSpinBox>("parameter1")->value(), 0.025);
    EXPECT_TRUE(find<QComboBox>("inputB")->isVisibleTo(dialog));
    EXPECT_FALSE(find<QDoubleSpinBox>("parameter2")->isVisibleTo(dialog));

    // The interval comes from the station positions, so there is neither an input nor a parameter
    // to show, and the diagram shrinks to a single pixel.
    algorithm->setCurrentIndex(int(CalculatedFieldAlgorithm::SampleInterval));
    for (const char* name : {"inputA", "inputB", "inputC"})
        EXPECT_FALSE(find<QComboBox>(name)->isVisibleTo(dialog)) << name;
    EXPECT_FALSE(find<QDoubleSpinBox>("parameter1")->isVisibleTo(dialog));
    EXPECT_EQ(find<QSvgWidget>("diagram")->size(), QSize(1, 1));

    algorithm->setCurrentIndex(int(CalculatedFieldAlgorithm::VectorMagnitude));
    // The formula drawn depends on the inputs in use. With B and C on their first entry it is 149
    // wide, and choosing a real field for C widens it to 231.
    find<QComboBox>("inputB")->setCurrentIndex(0);
    find<QComboBox>("inputC")->setCurrentIndex(0);
    EXPECT_EQ(find<QSvgWidget>("diagram")->size(), QSize(149, 52));
    choose("inputA", QStringLiteral("Z"));
    choose("inputC", QStringLiteral("X"));
    EXPECT_EQ(find<QSvgWidget>("diagram")->size(), QSize(231, 52));
    EXPECT_TRUE(find<QLabel>("description")->text().startsWith(QStringLiteral("Vector magnitude combines")));
    QTest::mouseClick(find<QPushButton>("preview"), Qt::LeftButton);
    EXPECT_TRUE(status().startsWith(QStringLiteral("Preview on "))) << status().toStdString();
    testsupport::saveScreenshot(dialog, QStringLiteral("calculate-fields-advanced"));
}

TEST_F(CalculateFieldsDialogTest, PreviewDrawsBothCurvesAndFollowsThePalette)
{
    find<QTabWidget>("operationTabs")->setCurrentIndex(1);
    find<QComboBox>("algorithm")->setCurrentIndex(int(CalculatedFieldAlgorithm::FourthDifference));
    choose("inputA", QStringLiteral("Z"));
    // More samples are asked for than a line has. The status must name the range really used, 1 to
    // 80.
    find<QSpinBox>("samples")->setValue(100);
    QTest::mouseClick(find<QPushButton>("preview"), Qt::LeftButton);
    EXPECT_TRUE(status().startsWith(QStringLiteral("Preview on "))) << status().toStdString();
    EXPECT_TRUE(status().contains(QStringLiteral("= Fourth Difference (samples 1-80).")));
    auto* plot = find<QPlotWidget>("plot");
    // One graph is the input and the other the output. The counts below make sure that both
    // received points and not just a legend.
    ASSERT_EQ(plot->graphCount(), 2);
    EXPECT_GT(plot->graph(0)->dataCount(), 10);
    EXPECT_GT(plot->graph(1)->dataCount(), 10);
    EXPECT_TRUE(find<QLabel>("inputLegend")->text().contains(QStringLiteral(" | Line: ")));
    EXPECT_TRUE(find<QLabel>("outputLegend")->text().startsWith(QStringLiteral("Output: ")));
    testsupport::saveScreenshot(dialog, QStringLiteral("calculate-fields-preview"));

    const QPalette saved = QApplication::palette();
    QPalette dark = saved;
    // Darkening the window background alone must be enough for the curves and legends to change to
    // their lighter colours.
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    // Both the window's palette and the application's are changed, and both are put back below
    // because the application palette would otherwise carry over into later tests.
    window.setPalette(dark);
    QApplication::setPalette(dark);
    EXPECT_EQ(find<QLabel>("inputLegend")->palette().color(QPalette::WindowText), QColor(120, 180, 255));
    EXPECT_EQ(plot->graph(1)->pen().color(), QColor(255, 150, 130));
    window.setPalette(saved);
    QApplication::setPalette(saved);
    // Going back to the light colour shows that the palette is followed each time and not just
    // once.
    EXPECT_EQ(find<QLabel>("inputLegend")->palette().color(QPalette::WindowText), QColor(48, 120, 220));

    // Hover picks the nearest entry, rounding halves away from zero.
    const struct {
        double x;
        int index;
    } hovers[] = {{2.5, 3}, {-0.4, 0}, {-0.6, -1}, {79.4, 79}, {79.6, -1}};
    // With 80 entries the valid results are 0 to 79. 79.4 rounds to 79, while 79.6 rounds to 80
    // and -0.6 to -1, both outside and so answered with -1, meaning no entry.
    for (const auto& h : hovers)
        EXPECT_EQ(CalculateFieldsDialog::previewHoverIndex(h.x, 80, 80), h.index) << h.x;
}

TEST_F(CalculateFieldsDialogTest, ConstantIsReadInTheCLocale)
{
    // A default-constructed locale is a copy of the current default, kept so that it can be put
    // back at the end.
    const QLocale saved;
    // German writes decimals with a comma, so a locale-dependent reader would treat 1.0 and 1,5
    // the other way round from what is expected here.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    find<QComboBox>("operator")->setCurrentIndex(1);
    find<QComboBox>("rhsKind")->setCurrentIndex(1);
    find<QLineEdit>("constant")->setText(QStringLiteral("1.0"));
    // With the draft included, the JSON view shows how the constant was read without running a
    // calculation.
    find<QCheckBox>("includeDraft")->setChecked(true);
    const QJsonObject draft = QJsonDocument::fromJson(find<QTextBrowser>("json")->toPlainText().toUtf8())
                                  .object()
                                  .value(QStringLiteral("operations"))
                                  .toArray()
                                  .first()
                                  .toObject();
    // The constant must arrive as a JSON number, not as text.
    EXPECT_EQ(draft.value(QStringLiteral("rhs")).toObject().value(QStringLiteral("value")), QJsonValue(1.0));

    // Valid in the active locale, yet refused, and the run stops before anything is installed.
    find<QLineEdit>("constant")->setText(QStringLiteral("1,5"));
    QString text;
    answerNextBox(&text);
    QTest::mouseClick(find<QPushButton>("calculate"), Qt::LeftButton);
    EXPECT_EQ(text, QStringLiteral("Constant must be a finite number."));
    EXPECT_EQ(host->installs, 0);
    QLocale::setDefault(saved);
}

TEST_F(CalculateFieldsDialogTest, SaveJsonWritesTheViewText)
{
    // Puts an operation into the view, so the saved file has more than an empty list to compare.
    find<QCheckBox>("includeDraft")->setChecked(true);
    const QString path = folder.filePath(QStringLiteral("ops.json"));
    // An empty answer cancels the file dialog; anything else is entered as the name and accepted.
    const auto saveAs = [this](const QString& answer) {
        testsupport::actOnModals({[answer](QWidget* w) {
            auto* files = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(files, nullptr);
            if (answer.isEmpty()) {
                files->reject();
                return;
            }
            // A focused name field ignores selectFile, so the name is typed into it.
            auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(answer);
            // Accepting is protected in QFileDialog but public in QDialog, so the call goes
            // through the base class. It is virtual and still runs the file dialog's own version.
            static_cast<QDialog*>(files)->accept();
        }});
        QTest::mouseClick(find<QPushButton>("saveJson"), Qt::LeftButton);
    };
    // Cancelling must create no file. This comes first, while the path does not exist yet.
    saveAs(QString());
    EXPECT_FALSE(QFile::exists(path));

    saveAs(path);
    QFile saved(path);
    // Opened without text translation, so the comparison sees the bytes as written, with no byte
    // order mark in front.
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(QString::fromUtf8(bytes), find<QTextBrowser>("json")->toPlainText());
    EXPECT_TRUE(host->statusMessages.last().startsWith(QStringLiteral("Saved calculation JSON to ")));

    // A file where the folder must be.
    QFile blocker(folder.filePath(QStringLiteral("blocker")));
    // An ordinary file with this name makes any path below it impossible to create, on every
    // platform and without relying on permissions.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString unwritable = folder.filePath(QStringLiteral("blocker/ops.json"));
    QString warning;
    // Two steps in the order the dialogs appear: first the file dialog, then the warning that
    // follows the failed write.
    testsupport::actOnModals({[unwritable](QWidget* w) {
                                  auto* files = qobject_cast<QFileDialog*>(w);
                                  ASSERT_NE(files, nullptr);
                                  auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                                  ASSERT_NE(name, nullptr);
                                  name->setText(unwritable);
                                  static_cast<QDialog*>(files)->accept();
                              },
                              [&warning](QWidget* w) {
                                  auto* box = qobject_cast<QMessageBox*>(w);
                                  ASSERT_NE(box, nullptr);
                                  warning = box->text();
                                  box->accept();
                              }});
    QTest::mouseClick(find<QPushButton>("saveJson"), Qt::LeftButton);
    EXPECT_EQ(warning, QStringLiteral("Failed to open %1 for writing.").arg(unwritable));
    EXPECT_FALSE(QFile::exists(unwritable));
}

TEST_F(CalculateFieldsDialogTest, CalculateRecordsAndCancelLeavesTheProject)
{
    // The field is taken from the survey itself, so it exists at the first station.
    const QString channel = host->dataset->lines.first().stations.first().series.first().name;
    choose("fieldA", channel);
    find<QComboBox>("operator")->setCurrentIndex(1);
    find<QComboBox>("rhsKind")->setCurrentIndex(1);
    find<QLineEdit>("basicOutput")->setText(QStringLiteral("PLUS_ONE"));

    // The window keeps no copy of the project: one would hold every line a run replaces.
    EXPECT_EQ(host->dataset.use_count(), 1);

    // Cancelled in the third of five lines: nothing is installed. Each line is named as its turn of
    // the event loop comes; a slow turn gives every line its own.
    const std::shared_ptr<const core::ProjectDataset> before = host->dataset;
    // Runs once per line during the calculation. The pause makes each line slow enough to get its
    // own turn of the event loop, where a cancel can be noticed.
    host->onLineName = [this](int index) {
        QThread::msleep(20);
        // Both buttons stay off during the run, so a second one cannot start from inside the
        // first.
        EXPECT_FALSE(find<QPushButton>("calculate")->isEnabled());
        EXPECT_FALSE(find<QPushButton>("preview")->isEnabled());
        // Indexes start at zero, so this is the third line; two lines are already computed and
        // must be thrown away.
        if (index == 2) {
            for (QProgressDialog* p : window.findChildren<QProgressDialog*>())
                p->cancel();
        }
    };
    QString text;
    // Prepared before the click, since the click does not return until the closing message has
    // been answered.
    answerNextBox(&text);
    QTest::mouseClick(find<QPushButton>("calculate"), Qt::LeftButton);
    EXPECT_EQ(text, QStringLiteral("Calculation cancelled."));
    EXPECT_EQ(host->installs, 0);
    // The same pointer shows that no new dataset was installed. The loop below adds that the old
    // one was not altered in place either.
    EXPECT_EQ(host->dataset, before);
    for (const core::Line& line : host->dataset->lines)
        for (const core::Station& station : line.stations)
            for (const core::StationSeries& series : station.series)
                ASSERT_NE(series.name, QStringLiteral("PLUS_ONE")) << line.name.toStdString();
    EXPECT_TRUE(find<QPushButton>("calculate")->isEnabled());

    // Removes the cancelling hook so that the same settings can now run to the end.
    host->onLineName = nullptr;
    answerNextBox(&text);
    QTest::mouseClick(find<QPushButton>("calculate"), Qt::LeftButton);
    // Five lines of 80 stations give 400 values, none of them skipped.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Updated 400 station value(s).\nSkipped 0 station(s).")))
        << text.toStdString();
    EXPECT_EQ(host->installs, 1);
    // The count belongs to the newly installed dataset. The pointer saved before the run still
    // holds the old one and does not count here.
    EXPECT_EQ(host->dataset.use_count(), 1);
    EXPECT_TRUE(host->inMemory);
    // A single entry after two runs: the cancelled one left no trace in the history.
    ASSERT_EQ(host->history.size(), 1);
    EXPECT_TRUE(host->history.first().startsWith(
        QStringLiteral("Calculate Fields: Session-only until exported/saved; {\"line_ids\":[")));
    // A station away from the start, to show that the field was written along the lines and not
    // just where the name was looked up.
    const core::Station& station = host->dataset->lines.at(3).stations.at(7);
    bool found = false;
    for (const core::StationSeries& s : station.series)
        found = found || s.name == QLatin1String("PLUS_ONE");
    EXPECT_TRUE(found);
    auto* executed = find<QListWidget>("executed");
    ASSERT_EQ(executed->count(), 1);
    EXPECT_EQ(executed->item(0)->text(), QStringLiteral("1. Basic | PLUS_ONE | add"));
    EXPECT_EQ(executed->item(0)->checkState(), Qt::Checked);

    // Unchecking removes it from the pipeline; the draft joins only when included.
    executed->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(QJsonDocument::fromJson(find<QTextBrowser>("json")->toPlainText().toUtf8())
                    .object()
                    .value(QStringLiteral("operations"))
                    .toArray()
                    .isEmpty());
    // Checking the entry again brings it back into the operations. The draft is not included, so
    // the count is one.
    QTest::mouseClick(find<QPushButton>("checkAll"), Qt::LeftButton);
    EXPECT_EQ(QJsonDocument::fromJson(find<QTextBrowser>("json")->toPlainText().toUtf8())
                  .object()
                  .value(QStringLiteral("operations"))
                  .toArray()
                  .size(),
              1);
    find<QTabWidget>("resultTabs")->setCurrentIndex(1);
    testsupport::saveScreenshot(dialog, QStringLiteral("calculate-fields-json"));

    // A project switched during the run installs nothing.
    host->onLineName = [this](int) { host->generation = 7; };
    // The hook above changes the generation while lines are being computed, so the run ends with
    // another number than it began with.
    answerNextBox(&text);
    QTest::mouseClick(find<QPushButton>("calculate"), Qt::LeftButton);
    EXPECT_EQ(text, QStringLiteral("The project changed during the calculation; nothing was applied."));
    // Still one, from the earlier complete run.
    EXPECT_EQ(host->installs, 1);
}

TEST_F(CalculateFieldsDialogTest, BasicTabShowsTheEquationOfTheDraft)
{
    // The equation and the proposed name follow the controls at once; no preview or calculation is
    // started here.
    choose("fieldA", QStringLiteral("Easting"));
    find<QComboBox>("operator")->setCurrentIndex(1);
    find<QComboBox>("rhsKind")->setCurrentIndex(1);
    find<QLineEdit>("constant")->setText(QStringLiteral("2.5"));
    EXPECT_EQ(find<QLineEdit>("basicOutput")->text(), QStringLiteral("EASTING_PLUS_CONST"));
    const QString equation = find<QTextBrowser>("equation")->toPlainText();
    EXPECT_TRUE(equation.contains(QStringLiteral("EASTING_PLUS_CONST"))) << equation.toStdString();
    EXPECT_TRUE(equation.contains(QStringLiteral("2.5"))) << equation.toStdString();
    testsupport::saveScreenshot(dialog, QStringLiteral("calculate-fields-basic"));
}

// Reopening brings back the last Calculate's settings, the executed actions with their check
// marks and the include-draft flag; the output names are proposed afresh.
TEST_F(CalculateFieldsDialogTest, ReopeningRestoresTheSession)
{
    const QString channel = host->dataset->lines.first().stations.first().series.first().name;
    find<QTabWidget>("operationTabs")->setCurrentIndex(1);
    // Set on the tab that is not used for the run, to show that the settings of both tabs are
    // kept.
    find<QComboBox>("algorithm")->setCurrentIndex(int(CalculatedFieldAlgorithm::Noise));
    choose("inputB", QStringLiteral("Northing"));
    find<QTabWidget>("operationTabs")->setCurrentIndex(0);
    choose("fieldA", channel);
    find<QComboBox>("operator")->setCurrentIndex(3);
    find<QComboBox>("rhsKind")->setCurrentIndex(1);
    find<QLineEdit>("constant")->setText(QStringLiteral("2.5"));
    // The item data is compared after reopening because it identifies the field independently of
    // its place in the list.
    const QString fieldA = find<QComboBox>("fieldA")->currentData().toString();
    const QString outputName = find<QLineEdit>("basicOutput")->text();
    QString text;
    answerNextBox(&text);
    QTest::mouseClick(find<QPushButton>("calculate"), Qt::LeftButton);
    ASSERT_EQ(host->installs, 1) << text.toStdString();

    // Settings changed after the run are not kept.
    find<QLineEdit>("constant")->setText(QStringLiteral("9"));
    // Unlike the constant, this flag is expected to survive although it is set after the run, so
    // it is saved later than the operation settings.
    find<QCheckBox>("includeDraft")->setChecked(true);
    // Held here because the host, and its pointer to the dataset, goes away with the window.
    const std::shared_ptr<core::ProjectDataset> computed = host->dataset;
    delete dialog.data();

    auto fake = std::make_unique<FakeHost>();
    fake->window = &window;
    fake->dataset = computed;
    fake->folder = folder.path();
    // The old pointer died with the first window, so the fixture is redirected to the new host
    // before any helper uses it.
    host = fake.get();
    dialog = CalculateFieldsDialog::open(std::move(fake));
    ASSERT_NE(dialog.data(), nullptr);
    EXPECT_EQ(find<QTabWidget>("operationTabs")->currentIndex(), 0);
    EXPECT_EQ(find<QComboBox>("fieldA")->currentData().toString(), fieldA);
    EXPECT_EQ(find<QComboBox>("operator")->currentIndex(), 3);
    EXPECT_EQ(find<QComboBox>("rhsKind")->currentIndex(), 1);
    EXPECT_EQ(find<QLineEdit>("constant")->text(), QStringLiteral("2.5"));
    EXPECT_EQ(find<QComboBox>("algorithm")->currentIndex(), int(CalculatedFieldAlgorithm::Noise));
    EXPECT_TRUE(find<QComboBox>("inputB")->currentText().contains(QStringLiteral("Northing")));
    EXPECT_TRUE(find<QCheckBox>("includeDraft")->isChecked());
    // The field the run created now exists, so its name is proposed with a suffix.
    EXPECT_EQ(find<QLineEdit>("basicOutput")->text(), outputName + QStringLiteral("_2"));
    auto* executed = find<QListWidget>("executed");
    ASSERT_EQ(executed->count(), 1);
    // The list is restored from the session; this window has not run anything yet.
    EXPECT_TRUE(executed->item(0)->text().startsWith(QStringLiteral("1. Basic | ") + outputName));
    EXPECT_EQ(executed->item(0)->checkState(), Qt::Checked);

    // A second action from the Advanced tab; the first unchecked, the draft included.
    find<QTabWidget>("operationTabs")->setCurrentIndex(1);
    // The new action must be added after the restored one, not replace it.
    find<QComboBox>("algorithm")->setCurrentIndex(int(CalculatedFieldAlgorithm::FourthDifference));
    choose("inputA", channel);
    answerNextBox(&text);
    QTest::mouseClick(find<QPushButton>("calculate"), Qt::LeftButton);
    ASSERT_EQ(executed->count(), 2) << text.toStdString();
    executed->item(0)->setCheckState(Qt::Unchecked);
    // The draft is taken from the tab in front, so switching back makes it a basic operation.
    find<QTabWidget>("operationTabs")->setCurrentIndex(0);
    const QJsonArray operations = QJsonDocument::fromJson(find<QTextBrowser>("json")->toPlainText().toUtf8())
                                      .object()
                                      .value(QStringLiteral("operations"))
                                      .toArray();
    ASSERT_EQ(operations.size(), 2);  // the checked action and the draft
    // Checked actions come first and the draft last. The remaining action is the advanced one,
    // since the basic one was unchecked.
    EXPECT_EQ(operations.at(0).toObject().value(QStringLiteral("mode")), QJsonValue(QStringLiteral("advanced")));
    EXPECT_EQ(operations.at(1).toObject().value(QStringLiteral("mode")), QJsonValue(QStringLiteral("basic")));
    find<QTabWidget>("resultTabs")->setCurrentIndex(1);
    testsupport::saveScreenshot(dialog, QStringLiteral("calculate-fields-json-two-actions"));

    // Closing writes the check marks to the session state, so they can be read only after the
    // window is gone.
    delete dialog.data();
    // The extra parentheses keep the comma inside the braces from being read as a separator
    // between macro arguments.
    ASSERT_EQ(calculateFieldsSessionState().executedChecked, (QList<bool>{false, true}));
}

TEST_F(CalculateFieldsDialogTest, ClosingDuringARunCancelsIt)
{
    choose("fieldA", QStringLiteral("Easting"));
    find<QLineEdit>("basicOutput")->setText(QStringLiteral("EAST_COPY"));
    // The window is closed from inside its own run, at the second line. It must stop the work and
    // must not be destroyed while that work is still on the stack.
    host->onLineName = [this](int index) {
        QThread::msleep(20);
        if (index == 1)
            dialog->reject();
    };
    QString text;
    answerNextBox(&text);
    // The window is still alive when the message appears, because the timer that answers it is its
    // child.
    QTest::mouseClick(find<QPushButton>("calculate"), Qt::LeftButton);
    EXPECT_EQ(text, QStringLiteral("Calculation cancelled."));
    EXPECT_EQ(host->installs, 0);
    // No event loop is running here, so the deferred deletion has to be carried out by hand. The
    // host goes with the window, which is why its counter is read beforehand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
}

}  // namespace
