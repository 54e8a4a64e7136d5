// One project index (about 1 MB) replaced over an earlier one, as every save of the index, the
// settings or a sidecar does: through the write primitive, and through QSaveFile (the way before)
// for the comparison. Both write, sync and rename.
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

}  // namespace
