/*
 * Runs one export from the command line and returns 0 on success or 1 on the first failure. The
 * input comes from the options or, for plan grids, from the configuration; a QuorrelWindow built
 * without a user in front of it loads that input to the end and then writes either a CSV file or
 * the plan grids. Steps go one after another on the calling thread, with TerminalReadProgress
 * reporting from inside the blocking load.
 */
#include "quorrel/widgets/CommandLineExport.h"

#include "core/Paths.h"
#include "core/ReadWatch.h"
#include "quorrel/CommandLine.h"
#include "quorrel/widgets/QuorrelWindow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace quorrel {

namespace {

void printLine(FILE* stream, const QString& text)
{
    QTextStream out(stream);
    out << text << '\n';
    // Flushed line by line, so messages keep their order relative to the raw fprintf() progress on
    // the same stream.
    out.flush();
}

// The configuration's "input_file", a relative one taken beside the configuration; empty
// when the file cannot be read as a JSON object.
QString configInputFile(const QString& configPath)
{
    QFile file(configPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return {};
    // toString() gives an empty text for a missing key or for a value that is not a string, so
    // both count as no input file.
    const QString input = document.object().value(QStringLiteral("input_file")).toString().trimmed();
    if (input.isEmpty() || !QFileInfo(input).isRelative())
        return input;
    return QFileInfo(configPath).absoluteDir().filePath(QDir::fromNativeSeparators(input));
}

// How far a long vector read is, on one line rewritten in place, for a person at a terminal only:
// a log or a pipe gets the lines it always got.
class TerminalReadProgress {
public:
    explicit TerminalReadProgress(const QString& path)
        : m_name(QFileInfo(path).fileName()), m_shown(::isatty(STDERR_FILENO) == 1)
    {
    }
    // Ends the rewritten line, or the next message would continue on it. Nothing is printed if no
    // progress was shown.
    ~TerminalReadProgress()
    {
        if (m_written)
            std::fputs("\n", stderr);
    }
    void show(const core::ReadWatch& watch)
    {
        if (!m_shown || watch.done() == 0)
            return;
        const QByteArray line =
            QStringLiteral("Reading %1: %2").arg(m_name, core::readWatchProgressText(watch)).toLocal8Bit();
        // The carriage return goes back to the line's start and the escape sequence clears to its
        // end, so a shorter text leaves no tail of a longer one.
        std::fprintf(stderr, "\r%s\033[K", line.constData());
        std::fflush(stderr);
        m_written = true;
    }

private:
    QString m_name;
    bool m_shown = false;
    bool m_written = false;
};

}  // namespace

int runCommandLineExport(const QuorrelCommandLineOptions& options)
{
    // The second argument makes the window headless: no message boxes, no maximizing, and the
    // user's recent files stay as they are.
    QuorrelWindow window(nullptr, true);
    const bool planGrids = !options.planGridConfigPath.isEmpty();
    QString input = options.inputPath;
    if (planGrids) {
        QString notRegular;
        if (!core::checkRegularFile(options.planGridConfigPath, &notRegular)) {
            printLine(stderr, notRegular);
            return 1;
        }
        const QString configured = configInputFile(options.planGridConfigPath);
        // A file given on the command line wins over the configured one; a differing configured
        // path only brings a warning.
        if (input.isEmpty())
            input = configured;
        else if (!configured.isEmpty() && !core::samePath(configured, input))
            printLine(stderr, QStringLiteral("Warning: input_file %1 differs from the file given; using %2.")
                                  .arg(QDir::toNativeSeparators(configured), QDir::toNativeSeparators(input)));
    }
    if (input.isEmpty()) {
        printLine(stderr, QStringLiteral("An input file path is required for command-line export. For plan grids, "
                                         "provide [file] or set input_file in the config."));
        return 1;
    }
    printLine(stdout, quorrelVersionText());
    printLine(stdout, QStringLiteral("starting %1").arg(quorrelVersionText()));

    QElapsedTimer timer;
    timer.start();
    QString error;
    bool loaded = false;
    {
        // The braces end the progress line before anything below is printed, because the
        // destructor writes the closing newline.
        TerminalReadProgress progress(input);
        loaded = window.loadPathBlocking(input, options.headerOnly, &error, !options.noChannelFormatting,
                                         [&progress](const core::ReadWatch& watch) { progress.show(watch); });
    }
    if (!loaded) {
        printLine(stderr, error.isEmpty() ? QStringLiteral("Failed to load input before CSV export.") : error);
        return 1;
    }
    printLine(stdout, QStringLiteral("loaded %1 in %2 seconds")
                          .arg(QDir::toNativeSeparators(input))
                          .arg(std::max(double(timer.elapsed()) / 1000.0, 0.0), 0, 'f', 2));
    // A preview holds only the first rows: exporting it would pass a fragment off as the data,
    // whether or not this file happened to fit in it.
    if (options.headerOnly || window.datasetTruncated()) {
        printLine(stderr, QStringLiteral("The loaded data is a truncated preview; export without --header."));
        return 1;
    }

    if (!planGrids) {
        QString written;
        // The export reports the path it wrote through written, which the closing message prints;
        // error is shared with the load above.
        if (!window.exportCsv(options.csvOutputPath, {&written, &error})) {
            printLine(stderr, error.isEmpty() ? QStringLiteral("CSV export failed.") : error);
            return 1;
        }
        printLine(stdout, QStringLiteral("exported %1").arg(QDir::toNativeSeparators(written)));
        return 0;
    }
    if (!window.exportPlanGridsFromConfig(options.planGridConfigPath, &error)) {
        printLine(stderr, error.isEmpty() ? QStringLiteral("Plan grid export failed.") : error);
        return 1;
    }
    printLine(stdout, QStringLiteral("plan grid export completed"));
    return 0;
}

}  // namespace quorrel
