// Damaged files reach every reader of the import road and of the project archive: each gives a
// value or a clear error, never a crash or a sanitizer report. Mutations are seeded (the seed of
// a failing round is in the trace) and each kind of file has a time budget.

#include "common/FileMutation.h"
#include "core/Paths.h"
#include "core/ProjectDataset.h"
#include "core/archive/Archive.h"
#include "core/archive/BlobFormat.h"
#include "core/archive/LineConversion.h"
#include "datareaders/Gdf2Definition.h"
#include "datareaders/Gdf2Header.h"
#include "import/DataRecordLayout.h"
#include "import/ImportConfigReader.h"
#include "import/ImportRun.h"
#include "survey-gen/SurveyGen.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <random>
#include <utility>

namespace ar = core::archive;
using namespace qirdata;

namespace {

// The limits hold for each call of forRounds. A slow build may reach the time budget first and try
// fewer than 150 mutations.
constexpr int kRounds = 150;
constexpr qint64 kBudgetMs = 5000;

// A file that cannot be opened gives the same empty array as an empty file. Each test therefore
// asserts on the size of the original before it mutates it.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncation matters because rounds write to the same path: a shorter mutation must not keep the
// tail of a longer one. The file is closed on return, so the bytes are written out before a reader
// opens it. A failed assertion leaves only this function, not the round.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// One rounds loop: stops after kRounds or the time budget, whichever comes first.
template <class Round>
void forRounds(std::uint32_t seed, Round&& round)
{
    testsupport::forRounds(seed, kRounds, kBudgetMs, std::forward<Round>(round));
}

using testsupport::mutate;

// A run that reports success left a project that opens whole.
void expectOpensWhenImported(const ArchiveImportRequest& request)
{
    // The rounds share one output directory. A project left by an earlier round would otherwise
    // pass the check for project.archive below and be taken for the result of this one.
    QDir(request.outputDirectory).removeRecursively();
    QString error;
    // Damage has to be reported through the error string. An exception that leaves the import
    // fails the test, even if its message is clear.
    try {
        importToArchive(request, &error);
    } catch (const std::exception& e) {
        FAIL() << "import threw: " << e.what();
    }
    // A refused import ends the check here, and so does a run that gives no error but leaves no
    // project.archive.
    if (!error.isEmpty() || !QFileInfo::exists(QDir(request.outputDirectory).filePath(QStringLiteral("project.archive"))))
        return;
    core::ProjectDataset dataset;
    ar::Manifest manifest;
    std::error_code ec;
    ar::ArchiveLoadOptions full;
    full.readLineData = true;
    EXPECT_TRUE(ar::openArchiveDataset(core::toFsPath(request.outputDirectory), dataset, manifest, ec, full))
        << ec.message();
}

// Generates one small survey for the whole suite, and the tests damage copies of its files. The
// generated files, both requests and the imported project are shared, so a test must redirect the
// paths it writes to before it runs an import.
class MutatedFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Thousands of damaged runs: their per-row log would cost more than the runs.
        QLoggingCategory::setFilterRules(QStringLiteral("tessaron.import*=false"));
        folder = std::make_unique<QTemporaryDir>();
        surveygen::Options options;
        options.seed = 4343;
        options.lines = 2;
        options.stations = 12;
        options.components = 2;
        options.gates = 20;
        options.outputDirectory = folder->path();
        // The outcome is only stored here. SetUp asserts it before each test.
        made = surveygen::generateSurvey(options).ok;
        files = surveygen::outputFiles(options);
        QString error;
        csvRequest = loadImportConfigFile(files.csvConfig, folder->filePath(QStringLiteral("csv-project")), &error);
        gdf2Request = loadImportConfigFile(files.gdf2Config, folder->filePath(QStringLiteral("gdf2-project")), &error);
        // Only the CSV survey is imported here, and this is the project that the line and index
        // tests read. The error is not looked at. Those tests assert that the manifest has lines
        // and that the index is not empty.
        if (csvRequest)
            importToArchive(*csvRequest, &error);
    }
    // Destroying the QTemporaryDir removes the generated files now and not when the program's
    // statics are destroyed.
    static void TearDownTestSuite() { folder.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(made);
        // The tests and project() dereference these optionals without a check. A fatal failure in
        // SetUp keeps the test body from running.
        ASSERT_TRUE(csvRequest && gdf2Request);
    }

    static QString project() { return csvRequest->outputDirectory; }

    // Static because googletest makes a new fixture object for each test, while these values have
    // to last for the whole suite.
    static inline std::unique_ptr<QTemporaryDir> folder;
    static inline bool made = false;
    static inline surveygen::OutputFiles files;
    static inline std::optional<ArchiveImportRequest> csvRequest;
    static inline std::optional<ArchiveImportRequest> gdf2Request;
};

// Line files whose checksum is stamped anew, so the damage reaches the parsers behind it.
TEST_F(MutatedFiles, LineFilesWithTheirChecksumFixedUp)
{
    std::error_code loadError;
    const ar::Manifest manifest = ar::loadManifest(core::toFsPath(project()) / ar::kManifestFileName, loadError);
    ASSERT_FALSE(manifest.lines.empty());
    const QByteArray original = readAll(QDir(project()).filePath(QString::fromStdString(manifest.lines[0].blobFilename)));
    ASSERT_GT(original.size(), 64);
    forRounds(1000, [&](std::mt19937& rng) {
        QByteArray blob = mutate(original, rng, 8);
        // A mutation can leave fewer than 8 bytes. The subtraction would then go negative and turn
        // into a huge length.
        if (blob.size() >= 8) {
            // The checksum covers everything but the last 8 bytes and goes into the first 4 of
            // those. For a blob of 100 bytes it is taken over bytes 0 to 91 and stored at 92 to
            // 95, while 96 to 99 stay as the mutation left them.
            const std::uint32_t crc = ar::blobCrc32(blob.constData(), std::size_t(blob.size() - 8));
            std::memcpy(blob.data() + blob.size() - 8, &crc, 4);
        }
        ar::LinePayload payload;
        std::error_code ec;
        const bool parsed = ar::parseLineBlob(blob, payload, ec);
        // The return value and the error code must agree: success leaves the code clear and a
        // refusal sets it.
        EXPECT_EQ(parsed, !ec);
        core::Line line;
        std::error_code lineEc;
        // The second parser reads the same bytes straight into a core::Line and must accept and
        // refuse exactly the same blobs as the first.
        EXPECT_EQ(ar::detail::parseLineBlobToLine(blob.constData(), std::size_t(blob.size()), line, lineEc), parsed);
        // The buffer works on the blob itself, not on a copy, so the blob must outlive it. The
        // summary is not compared with anything; the call only has to return.
        QBuffer device(&blob);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        ar::LineSummary summary;
        std::uint32_t trailer = 0;
        ar::readLineSummary(device, summary, trailer, ec);
    });
}

// A damaged index: loading fails with a code or gives lines; opening the project never crashes.
TEST_F(MutatedFiles, IndexFiles)
{
    const QByteArray original = readAll(QDir(project()).filePath(QLatin1String(ar::kManifestFileName)));
    ASSERT_FALSE(original.isEmpty());
    // The shared project serves other tests too, so the index is damaged in a copy. The other
    // files are copied along, so that the entries of a damaged index can still lead to real line
    // files.
    QTemporaryDir copy;
    for (const QString& name : QDir(project()).entryList(QDir::Files))
        QFile::copy(QDir(project()).filePath(name), copy.filePath(name));
    const QString index = copy.filePath(QLatin1String(ar::kManifestFileName));
    forRounds(2000, [&](std::mt19937& rng) {
        // Each round mutates the original bytes again, so damage does not add up from round to
        // round.
        writeAll(index, mutate(original, rng));
        std::error_code ec;
        ar::loadManifest(core::toFsPath(index), ec);
        core::ProjectDataset dataset;
        ar::Manifest manifest;
        ar::ArchiveLoadOptions full;
        full.readLineData = true;
        ar::openArchiveDataset(core::toFsPath(copy.path()), dataset, manifest, ec, full);
    });
}

TEST_F(MutatedFiles, DefinitionFiles)
{
    const QByteArray original = readAll(files.dfn);
    ASSERT_FALSE(original.isEmpty());
    QTemporaryDir work;
    // Only the definition and the output directory are redirected. The data file stays intact, so
    // a failure comes from the damaged definition.
    ArchiveImportRequest request = *gdf2Request;
    request.defnPath = work.filePath(QStringLiteral("survey.dfn"));
    request.outputDirectory = work.filePath(QStringLiteral("project"));
    forRounds(3000, [&](std::mt19937& rng) {
        const QByteArray text = mutate(original, rng);
        // The parser may refuse a definition by throwing, so an exception is accepted here. The
        // import of the same bytes below has to turn it into an error string.
        try {
            gdf2::Definition definition;
            // Decoding replaces invalid UTF-8 with replacement characters, while the import below
            // gets the raw bytes from the file.
            gdf2::parseHeaderText(definition, QString::fromUtf8(text));
            dataRecordType(definition);
        } catch (const std::exception&) {
            // a refused header is a message, as the import shows
        }
        writeAll(request.defnPath, text);
        expectOpensWhenImported(request);
    });
}

// The reverse of the definition test: the definition is intact and the records it describes are
// damaged.
TEST_F(MutatedFiles, FixedWidthDataFiles)
{
    const QByteArray original = readAll(files.dat);
    ASSERT_FALSE(original.isEmpty());
    QTemporaryDir work;
    ArchiveImportRequest request = *gdf2Request;
    request.sourcePath = work.filePath(QStringLiteral("survey.dat"));
    request.outputDirectory = work.filePath(QStringLiteral("project"));
    forRounds(4000, [&](std::mt19937& rng) {
        writeAll(request.sourcePath, mutate(original, rng));
        expectOpensWhenImported(request);
    });
}

TEST_F(MutatedFiles, CsvFiles)
{
    const QByteArray original = readAll(files.csv);
    ASSERT_FALSE(original.isEmpty());
    QTemporaryDir work;
    ArchiveImportRequest request = *csvRequest;
    request.sourcePath = work.filePath(QStringLiteral("survey.csv"));
    // The output must not stay at the path in csvRequest. The check removes the output directory
    // in each round and would delete the project that the line and index tests read.
    request.outputDirectory = work.filePath(QStringLiteral("project"));
    forRounds(5000, [&](std::mt19937& rng) {
        writeAll(request.sourcePath, mutate(original, rng));
        expectOpensWhenImported(request);
    });
}

}  // namespace
