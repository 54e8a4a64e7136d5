#include "common/Screenshot.h"

#include "ui/common/widgets/TauRangeEditor.h"
#include "ui/common/widgets/TauSettingsCommit.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

using ui::TauChannelRange;
using ui::TauRangeEditor;

namespace {

QListWidget* list(TauRangeEditor& e, int index)
{
    return e.findChildren<QListWidget*>().at(index);  // start, end, ranges, components
}

QPushButton* button(TauRangeEditor& e, const QString& text)
{
    for (QPushButton* b : e.findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

int current(QListWidget* l)
{
    return l->currentItem() ? l->currentItem()->data(Qt::UserRole).toInt() : -1;
}

}  // namespace

TEST(TauRangeEditor, ChannelPairsFollowTheSelectionRules)
{
    for (int count : {0, 1, -1}) {
        TauRangeEditor e;
        e.setChannelCount(count);
        EXPECT_EQ(list(e, 0)->count(), std::max(0, count));
        EXPECT_FALSE(button(e, QStringLiteral("Add"))->isEnabled()) << count;
        EXPECT_FALSE(button(e, QStringLiteral("Next Set"))->isEnabled()) << count;
        EXPECT_FALSE(button(e, QStringLiteral("Remove"))->isEnabled());
        EXPECT_FALSE(button(e, QStringLiteral("Clear"))->isEnabled());
    }
    struct Case {
        int start;
        int end;
        bool pickEnd;  // the user picks the end (else the start) last
        int pick;
        int wantStart;
        int wantEnd;
    };
    const std::vector<Case> cases = {
        {5, 6, true, 3, 2, 3},     // CH05, end picked at CH03: the start moves to CH02
        {4, 5, true, 1, 4, 5},     // CH04, end picked at CH01: the end moves to CH05
        {2, 3, false, 5, 5, 6},    // end CH03, start picked at CH05: the end moves to CH06
        {3, 8, false, 20, 7, 8},   // the last channel as start moves the start before the end
        {3, 8, false, 5, 5, 8},    // an ordered pick changes nothing else
    };
    for (const Case& c : cases) {
        TauRangeEditor e;
        e.setChannelCount(20);
        EXPECT_EQ(current(list(e, 0)), 1);
        EXPECT_EQ(current(list(e, 1)), 2);
        list(e, 1)->setCurrentRow(c.end - 1);
        list(e, 0)->setCurrentRow(c.start - 1);
        list(e, c.pickEnd ? 1 : 0)->setCurrentRow(c.pick - 1);
        EXPECT_EQ(current(list(e, 0)), c.wantStart) << c.start << "/" << c.pick;
        EXPECT_EQ(current(list(e, 1)), c.wantEnd) << c.start << "/" << c.pick;
    }
}

TEST(TauRangeEditor, AddNextSetRemoveAndClear)
{
    TauRangeEditor e;
    QSignalSpy changed(&e, &TauRangeEditor::rangesChanged);
    e.setChannelCount(20);
    list(e, 1)->setCurrentRow(4);
    button(e, QStringLiteral("Next Set"))->click();
    EXPECT_EQ(e.ranges(), (QList<TauChannelRange>{{1, 5}}));
    EXPECT_EQ(current(list(e, 0)), 5);
    EXPECT_EQ(current(list(e, 1)), 9);
    EXPECT_EQ(list(e, 2)->item(0)->text(), QStringLiteral("CH01 -> CH05"));
    button(e, QStringLiteral("Add"))->click();
    // Adding an existing pair is silent.
    const int signalsBefore = int(changed.size());
    button(e, QStringLiteral("Add"))->click();
    EXPECT_EQ(changed.size(), signalsBefore);
    list(e, 1)->setCurrentRow(9);
    button(e, QStringLiteral("Add"))->click();
    EXPECT_EQ(e.ranges(), (QList<TauChannelRange>{{1, 5}, {5, 9}, {5, 10}}));
    const QImage thirdSwatch = list(e, 2)->item(2)->icon().pixmap(14, 14).toImage();

    // Removing the last row selects the new last row; swatches follow the list order.
    list(e, 2)->setCurrentRow(2);
    EXPECT_EQ(current(list(e, 0)), 5);
    EXPECT_EQ(current(list(e, 1)), 10);
    list(e, 2)->setCurrentRow(0);
    button(e, QStringLiteral("Remove"))->click();
    EXPECT_EQ(e.ranges(), (QList<TauChannelRange>{{5, 9}, {5, 10}}));
    EXPECT_EQ(list(e, 2)->currentRow(), 0);
    EXPECT_EQ(list(e, 2)->item(1)->icon().pixmap(14, 14).toImage().pixel(7, 7),
              ui::seriesPaletteColour(1).rgba());
    EXPECT_NE(thirdSwatch.pixel(7, 7), list(e, 2)->item(1)->icon().pixmap(14, 14).toImage().pixel(7, 7));
    list(e, 2)->setCurrentRow(1);
    button(e, QStringLiteral("Remove"))->click();
    EXPECT_EQ(list(e, 2)->currentRow(), 0);
    button(e, QStringLiteral("Remove"))->click();
    EXPECT_TRUE(e.ranges().isEmpty());
    EXPECT_FALSE(button(e, QStringLiteral("Remove"))->isEnabled());
    EXPECT_FALSE(button(e, QStringLiteral("Clear"))->isEnabled());

    // With 8 channels CH01-CH05 has no next set of its width.
    TauRangeEditor small;
    small.setChannelCount(8);
    list(small, 1)->setCurrentRow(4);
    EXPECT_TRUE(button(small, QStringLiteral("Add"))->isEnabled());
    EXPECT_FALSE(button(small, QStringLiteral("Next Set"))->isEnabled());
    small.setRanges({{1, 2}, {2, 4}});
    EXPECT_TRUE(button(small, QStringLiteral("Clear"))->isEnabled());
    QSignalSpy cleared(&small, &TauRangeEditor::rangesChanged);
    button(small, QStringLiteral("Clear"))->click();
    EXPECT_TRUE(small.ranges().isEmpty());
    EXPECT_EQ(cleared.size(), 1);
}

TEST(TauRangeEditor, FitOptionsAndComponents)
{
    TauRangeEditor e;
    QSignalSpy options(&e, &TauRangeEditor::optionsChanged);
    ui::TauFitOptions seven;
    seven.method = 7;
    seven.minPoints = 1;
    seven.v37TolerancePercent = -3;
    e.setFitOptions(seven);
    EXPECT_EQ(options.size(), 0);
    EXPECT_EQ(e.fitOptions().method, 0);
    EXPECT_EQ(e.fitOptions().minPoints, 2);
    EXPECT_EQ(e.fitOptions().v37TolerancePercent, 0.0);
    auto* tolerance = e.findChild<QDoubleSpinBox*>();
    EXPECT_FALSE(tolerance->isEnabled());
    e.findChild<QComboBox*>()->setCurrentIndex(3);
    EXPECT_TRUE(tolerance->isEnabled());
    EXPECT_EQ(options.size(), 1);

    e.setComponents({QStringLiteral("Z"), QStringLiteral(" z "), QStringLiteral("Z-"), QStringLiteral("X"), QStringLiteral("  ")},
                    {{QStringLiteral("z"), false}, {QStringLiteral("Y"), false}});
    QListWidget* components = list(e, 3);
    ASSERT_EQ(components->count(), 2);
    EXPECT_EQ(components->item(0)->text(), QStringLiteral("Z"));
    EXPECT_EQ(components->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(e.selectedComponents(), QStringList{QStringLiteral("X")});
    const QList<ui::TauComponentSetting> settings = e.componentSettings();
    ASSERT_EQ(settings.size(), 3);
    EXPECT_EQ(settings[2].name, QStringLiteral("Y"));
    EXPECT_FALSE(settings[2].enabled);
    QSignalSpy componentSpy(&e, &TauRangeEditor::componentsChanged);
    components->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(componentSpy.size(), 1);
}

TEST(TauRangeEditor, DialogPicture)
{
    // Twenty channels, three ranges, V37 chosen, one of two components unchecked.
    QDialog dialog;
    auto* e = new TauRangeEditor(&dialog);
    dialog.resize(560, 720);
    e->resize(540, 700);
    e->setChannelCount(20);
    e->setRanges({{1, 5}, {5, 9}, {9, 16}});
    ui::TauFitOptions v37;
    v37.method = 3;
    e->setFitOptions(v37);
    e->setComponents({QStringLiteral("Z"), QStringLiteral("X")}, {{QStringLiteral("X"), false}});
    dialog.setWindowTitle(QStringLiteral("Tau Ranges"));
    testsupport::saveScreenshot(e, QStringLiteral("tau-ranges-editor"));
    EXPECT_EQ(e->selectedComponents(), QStringList{QStringLiteral("Z")});
}

TEST(TauRangeEditor, DialogCancelWritesNothingAndUnchangedOkSucceeds)
{
    // The project already lists its one component, so an untouched dialog has nothing to save.
    ui::saveTauComponents({{QStringLiteral("Z"), true}});
    const QList<TauChannelRange> stored = ui::loadTauRanges();
    static QStringList warnings;
    ui::setTauWarningHookForTests([](QWidget*, const QString&, const QString& text) { warnings << text; });
    // Answers the dialog once it runs modally.
    const auto answer = [](bool accept) {
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, accept] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || dialog->objectName() != QLatin1String("TauRangesDialog"))
                return;
            timer->stop();
            timer->deleteLater();
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Tau Ranges"));
            auto* editor = dialog->findChild<TauRangeEditor*>();
            if (!accept && editor)
                editor->setRanges({{2, 7}});  // an edit that Cancel must drop
            accept ? dialog->accept() : dialog->reject();
        });
        timer->start();
    };
    answer(false);
    EXPECT_FALSE(ui::editTauRanges(nullptr, 20, {QStringLiteral("Z")}));
    EXPECT_EQ(ui::loadTauRanges(), stored);
    answer(true);
    EXPECT_TRUE(ui::editTauRanges(nullptr, 20, {QStringLiteral("Z")}));
    EXPECT_EQ(ui::loadTauRanges(), stored);
    EXPECT_TRUE(warnings.isEmpty()) << qPrintable(warnings.join(QLatin1Char('\n')));
    ui::setTauWarningHookForTests(nullptr);
}
