// Building the import request from the dialog on a wide source.
#include "ui/import/ImportDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// 300 columns: Line, X, Y, then ten 26-channel arrays and twenty-two single channels.
QString writeWideSource(const QTemporaryDir& dir)
{
    QStringList names = {QStringLiteral("Line"), QStringLiteral("X"), QStringLiteral("Y")};
    for (int a = 0; a < 10; ++a) {
        for (int i = 1; i <= 26; ++i)
            names.append(QStringLiteral("EM%1_%2").arg(a).arg(i));
    }
    while (names.size() < 300)
        names.append(QStringLiteral("Aux%1").arg(names.size()));
    QFile file(dir.filePath(QStringLiteral("wide.csv")));
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(names.join(QLatin1Char(',')).toUtf8() + '\n');
    for (int r = 0; r < 200; ++r) {
        QStringList row;
        for (int c = 0; c < names.size(); ++c)
            row.append(QString::number(r * 0.5 + c));
        file.write(row.join(QLatin1Char(',')).toUtf8() + '\n');
    }
    return file.fileName();
}

void BM_BuildImportRequest(benchmark::State& state)
{
    QTemporaryDir dir;
    ui::ImportDialog dialog;
    dialog.setSourcePath(writeWideSource(dir));
    dialog.reloadPreview();
    dialog.findChild<QLineEdit*>(QStringLiteral("outputPathEdit"))->setText(dir.filePath(QStringLiteral("out")));
    dialog.selectColumnByIndex(dialog.requiredFieldRows().at(0).combo, 0);
    dialog.selectColumnByIndex(dialog.requiredFieldRows().at(2).combo, 1);
    dialog.selectColumnByIndex(dialog.requiredFieldRows().at(3).combo, 2);
    for (int i = 1; i < 10; ++i) {
        dialog.addTemComponentRow();
        dialog.addAuxiliaryRow();
    }
    for (int i = 0; i < 10; ++i) {
        dialog.selectColumnByIndex(dialog.temComponentRows().at(i).startCombo, 3 + 26 * i);
        dialog.selectColumnByIndex(dialog.auxiliaryRows().at(i).columnCombo, 263 + i);
    }
    QString error;
    if (!dialog.buildImportRequest(&error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(dialog.buildImportRequest(&error));
}
BENCHMARK(BM_BuildImportRequest)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
