// The Playbook scan over a folder of 500 text files (5 MB, 2,000 placeholders) and the template
// editor's placeholder scan of a 4 MiB text, which runs on every change.
#include "processing/external/PlaybookLibrary.h"
#include "processing/external/TemplateText.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// 10 KB of control text per file, 4 placeholders each, 25 names shared across files.
QByteArray controlFile(int index)
{
    QByteArray text;
    text.reserve(10 * 1024);
    int placeholders = 0;
    for (int line = 0; text.size() < 10 * 1024 - 64; ++line) {
        if (line % 40 == 7 && placeholders < 4) {
            text += "Parameter_" + QByteArray::number(line) + " = ${param" + QByteArray::number((index + line) % 25)
                    + "}\n";
            ++placeholders;
        } else {
            text += "# iteration " + QByteArray::number(line) + " of a solver control file, value 0.125\n";
        }
    }
    return text;
}

const QString& playbookFolder()
{
    static QTemporaryDir dir;
    static const QString folder = [] {
        const QString root = dir.filePath("book");
        for (int i = 0; i < 500; ++i) {
            const QString path = QStringLiteral("%1/sub%2/control%3.con").arg(root).arg(i % 10).arg(i);
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(controlFile(i));
        }
        return root;
    }();
    return folder;
}

void BM_ScanPlaybookFolder(benchmark::State& state)
{
    const QString folder = playbookFolder();
    for (auto _ : state) {
        QJsonObject playbook;
        QString error;
        benchmark::DoNotOptimize(processing::external::scanLibraryFolder(folder, &playbook, &error));
    }
}
BENCHMARK(BM_ScanPlaybookFolder)->Unit(benchmark::kMillisecond);

// 4 MiB of control text; `every` lines holds a placeholder of 50 names, and one in ten of
// those lines a malformed one as well.
QString editorText(int every)
{
    QString text;
    for (int i = 0; text.size() < 4 * 1024 * 1024; ++i) {
        text += QStringLiteral("line %1 of the control text, value 0.125").arg(i);
        if (i % every == 0)
            text += QStringLiteral(" = ${name%1:default}").arg(i % 50);
        if (i % (every * 10) == 0)
            text += QStringLiteral(" and ${broken");
        text += QLatin1Char('\n');
    }
    return text;
}

// About 2,000 placeholders and 200 problems.
void BM_EditorPlaceholderScan(benchmark::State& state)
{
    const QString text = editorText(45);
    for (auto _ : state)
        benchmark::DoNotOptimize(processing::external::scanTemplateText(text));
}
BENCHMARK(BM_EditorPlaceholderScan)->Unit(benchmark::kMillisecond);

// Every line: about 90,000 placeholders and 9,000 problems.
void BM_EditorPlaceholderScanDense(benchmark::State& state)
{
    const QString text = editorText(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(processing::external::scanTemplateText(text));
}
BENCHMARK(BM_EditorPlaceholderScanDense)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
