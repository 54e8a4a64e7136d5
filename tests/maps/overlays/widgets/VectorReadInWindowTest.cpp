// The vector read progress window: its bar and its text give the same whole percent at every
// moment the window can be seen, also while setValue() turns the event loop.
#include "maps/overlays/widgets/VectorReadInWindow.h"

#include "common/Screenshot.h"
#include "core/ReadWatch.h"

#include <QApplication>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Samples {
    bool watching = true;
    int seen = 0;
    QStringList disagreements;
};

// Compares the bar with the text on every pass of the event loop while the window shows.
void look(const std::shared_ptr<Samples>& samples)
{
    if (!samples->watching)
        return;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QProgressDialog*>(top);
        if (!dialog || dialog->objectName() != QLatin1String(ui::kVectorReadProgressDialogName) || !dialog->isVisible())
            continue;
        auto* bar = dialog->findChild<QProgressBar*>();
        const QRegularExpressionMatch said = QRegularExpression(QStringLiteral("\\((\\d+)%\\)$")).match(dialog->labelText());
        if (!bar || bar->maximum() <= 0 || !said.hasMatch())
            continue;
        if (samples->seen++ == 20)
            testsupport::saveScreenshot(dialog, QStringLiteral("vector-read-progress-window"));
        if (bar->text() != said.captured(1) + QLatin1Char('%'))
            samples->disagreements << bar->text() + QStringLiteral(" / ") + dialog->labelText();
    }
    QThread::msleep(2);
    QMetaObject::invokeMethod(qApp, [samples] { look(samples); }, Qt::QueuedConnection);
}

TEST(VectorReadInWindow, TheBarAndTheTextShowOnePercent)
{
    core::setReadStepPauseMs(1);
    QWidget owner;
    owner.resize(600, 400);
    owner.show();
    auto samples = std::make_shared<Samples>();
    QMetaObject::invokeMethod(qApp, [samples] { look(samples); }, Qt::QueuedConnection);
    const bool read = ui::runVectorReadInWindow(&owner, QStringLiteral("/data/survey/big10m.shp"), [](core::ReadWatch& watch) {
        watch.setTotal(2500);
        for (int i = 0; i < 2500; ++i)
            if (!watch.step())
                return false;
        return true;
    });
    samples->watching = false;
    core::setReadStepPauseMs(0);
    EXPECT_TRUE(read);
    EXPECT_GT(samples->seen, 10) << "the window was not seen while it counted";
    EXPECT_TRUE(samples->disagreements.isEmpty()) << samples->disagreements.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
