// One project index (about 1 MB) replaced over an earlier one, as every save of the index, the
// settings or a sidecar does: through the write primitive, and through QSaveFile (the way before)
// for the comparison. Both write, sync and rename. And a small settings file saved into a project
// folder holding N line files beside it: each write first lists the folder for what killed
// writers left.
#include "platform/SafeWrite.h"

#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

const QByteArray& indexBytes()
{
    static const QByteArray bytes(1 << 20, 'i');
    return bytes;
}

template <typename File>
void replaceIndex(benchmark::State& state)
{
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("project.archive"));
    platform::writeWholeFile(path, "earlier");
    for (auto _ : state) {
        File file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(indexBytes()) != indexBytes().size() || !file.commit()) {
            state.SkipWithError("cannot write the index");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * indexBytes().size());
}

void BM_ReplaceIndexThroughTheWritePrimitive(benchmark::State& state)
{
    replaceIndex<platform::SafeFile>(state);
}
BENCHMARK(BM_ReplaceIndexThroughTheWritePrimitive)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ReplaceIndexThroughQSaveFile(benchmark::State& state)
{
    replaceIndex<QSaveFile>(state);
}
BENCHMARK(BM_ReplaceIndexThroughQSaveFile)->Unit(benchmark::kMicrosecond)->UseRealTime();

template <typename File>
void saveSettingsAmong(benchmark::State& state)
{
    QTemporaryDir root;
    const QByteArray line(64, 'l');
    for (int i = 0; i < state.range(0); ++i)
        platform::writeWholeFile(root.filePath(QStringLiteral("L%1.qirline").arg(i)), line);
    const QString path = root.filePath(QStringLiteral("tessaron.ini"));
    const QByteArray settings(2048, 's');
    for (auto _ : state) {
        File file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(settings) != settings.size() || !file.commit()) {
            state.SkipWithError("cannot write the settings");
            break;
        }
    }
}

void BM_SaveSettingsAmongLineFiles(benchmark::State& state)
{
    saveSettingsAmong<platform::SafeFile>(state);
}
BENCHMARK(BM_SaveSettingsAmongLineFiles)->Arg(0)->Arg(5000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SaveSettingsAmongLineFilesThroughQSaveFile(benchmark::State& state)
{
    saveSettingsAmong<QSaveFile>(state);
}
BENCHMARK(BM_SaveSettingsAmongLineFilesThroughQSaveFile)->Arg(0)->Arg(5000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
