// The publish step of a 300-line × 2,000-station GDF export: a DAT of about 1.5 GB and its DFN
// go over an earlier set. The files are sparse: what is measured is the step itself (folder lock,
// leftovers check, journal, links, renames, syncs), not writing their bytes.
#include "platform/PublishFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 kDatBytes = 600000LL * 2530;  // records × record length
constexpr qint64 kDfnBytes = 6000;

bool sparseFile(const QString& path, qint64 size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::ftruncate(fd, off_t(size)) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

void BM_PublishGdfExportSet(benchmark::State& state)
{
    QTemporaryDir root;
    const QDir out(root.path());
    out.mkdir(QStringLiteral("stage"));
    // A folder as users keep them: earlier outputs and a few hidden folders of their own.
    for (int i = 0; i < 40; ++i)
        sparseFile(out.filePath(QStringLiteral("line%1.dat").arg(i)), 1000);
    for (const char* name : {".stage-backup", ".packager-drafts", ".git"})
        out.mkdir(QString::fromLatin1(name));
    const QList<platform::StagedFile> files{{out.filePath("stage/survey.dat"), out.filePath("survey.dat")},
                                            {out.filePath("stage/survey.dfn"), out.filePath("survey.dfn")}};
    sparseFile(files[0].target, kDatBytes);
    sparseFile(files[1].target, kDfnBytes);
    for (auto _ : state) {
        state.PauseTiming();
        if (!sparseFile(files[0].staged, kDatBytes) || !sparseFile(files[1].staged, kDfnBytes)) {
            state.SkipWithError("cannot stage");
            break;
        }
        state.ResumeTiming();
        const QString failure = platform::publishFiles(files, {}, nullptr);
        if (!failure.isEmpty()) {
            state.SkipWithError(failure.toUtf8().constData());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PublishGdfExportSet)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
