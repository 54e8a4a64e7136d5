// tessaron-web-harness viewer3d --lines N [--stations N] [--dem] [--drill N] [--vectors] [--surface]
//                               [--line-id TEXT]
//
// Serves the 3D section viewer on 127.0.0.1 with the scene of a generated survey, prints the page
// address, logs what the page sends back ("cursorMoved ..." and "sectionActivated ..." lines) and
// takes updates on standard input, one a line:
//   exaggeration|view <factor>      cursor <east> <north> <rl|nan> [surface]
//   minimum <value>                 one-colour                drill-colour <#rrggbb>
//   drop    accept                  rescene                   quit
// Each command is answered with "done <command>".
//
// tessaron-web-harness designer ...: the layout designer page (DesignerMode.cpp).
#include "DesignerMode.h"
#include "common/SurveyProject.h"
#include "heatmap/ColourTable.h"
#include "mainwindow/viewer3d/SectionScene3D.h"
#include "web/viewer3d/SectionViewer3DServer.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTextStream>

#include <gdal.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <limits>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace {

using Service = ui::SectionViewer3DService;

// Read end, then write end; both stay -1 until quitOnTerminate() opens the pipe. They sit at file
// scope because a signal handler gets no context pointer.
int terminatePipe[2] = {-1, -1};

// Runs in signal context, where Qt calls are not allowed but write() is. So it hands the signal
// over as one byte, and the notifier on the read end quits from the event loop.
void onTerminate(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(terminatePipe[1], &byte, 1);
}

// Tests stop the harness with SIGTERM; leaving through the event loop lets the generated
// survey's temporary folder (hundreds of megabytes) be removed.
void quitOnTerminate(QCoreApplication& app)
{
    // Without the pipe no handlers are installed, so a signal keeps its default action and ends
    // the process at once, leaving the temporary folder behind.
    if (::pipe(terminatePipe) != 0)
        return;
    // The byte is left in the pipe. A signal that comes while the survey is still being generated,
    // before exec(), therefore still counts: the notifier fires as soon as the loop runs.
    auto* notifier = new QSocketNotifier(terminatePipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] { app.quit(); });
    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

// A harness outliving its test (killed, or ended by process.exit) would keep the test runner's
// output pipe open and hold ctest until its timeout: the harness ends with the process that
// started it. TESSARON_HARNESS_PARENT names that process, so that a parent already gone before
// the request counts too.
bool endWithParent()
{
    // The request has to come before the getppid() check; the other way round, a parent ending
    // between the two would go unnoticed. If the request fails, the harness carries on without the
    // tie.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
        return true;
    bool ok = false;
    const qint64 parent = qEnvironmentVariable("TESSARON_HARNESS_PARENT").toLongLong(&ok);
    // An unset or non-numeric variable leaves ok false and skips the check. With the variable at
    // 4211 and that process gone, getppid() gives the adopting process instead, so the result is
    // false and main() returns 1.
    return !ok || parent == qint64(::getppid());
}

// One stream for main() and the signal callbacks, so their lines keep their order. Writers end
// lines with Qt::endl, whose flush lets a reader on a pipe see each line at once.
QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

// The C locale keeps '.' as the decimal point whatever the system locale. Text that is no number,
// including the empty string for a missing word, gives NaN, and so does the word nan.
double parseNumber(const QString& text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    return ok ? value : std::nan("");
}

// Starts inside out, each minimum at the largest double and each maximum at the lowest, so the
// first station counted sets all four. With no usable station it stays that way.
struct Extent {
    double minEast = std::numeric_limits<double>::max();
    double maxEast = std::numeric_limits<double>::lowest();
    double minNorth = std::numeric_limits<double>::max();
    double maxNorth = std::numeric_limits<double>::lowest();
};

Extent surveyExtent(const core::ProjectDataset& dataset)
{
    Extent extent;
    for (const core::Line& line : dataset.lines) {
        for (const core::Station& station : line.stations) {
            // A station lacking either coordinate is skipped whole, so it cannot stretch the
            // extent in the other direction.
            if (!std::isfinite(station.easting) || !std::isfinite(station.northing))
                continue;
            extent.minEast = std::min(extent.minEast, station.easting);
            extent.maxEast = std::max(extent.maxEast, station.easting);
            extent.minNorth = std::min(extent.minNorth, station.northing);
            extent.maxNorth = std::max(extent.maxNorth, station.northing);
        }
    }
    return extent;
}

// A DEM over the survey (and a margin) whose height at each node is that of the nearest station
// with a height, so the terrain meets the section tops.
QString writeSurveyDem(const QString& path, const core::ProjectDataset& dataset)
{
    const Extent e = surveyExtent(dataset);
    // A tenth of the longer side plus 50: a survey 1000 by 400 gets 150 on each side. The fixed
    // part keeps the raster from having zero height or width when all stations lie on one
    // east-west or north-south line.
    const double margin = std::max(e.maxEast - e.minEast, e.maxNorth - e.minNorth) * 0.1 + 50.0;
    const int size = 64;
    const double west = e.minEast - margin;
    const double north = e.maxNorth + margin;
    // Pixels need not be square: 1000 by 400 with its margins is 1300 by 700, giving pixels of
    // 20.3125 by 10.9375.
    const double pixelX = (e.maxEast - e.minEast + 2 * margin) / size;
    const double pixelY = (e.maxNorth - e.minNorth + 2 * margin) / size;
    std::vector<float> heights(size_t(size) * size);
    // Row 0 is the northern edge, and the half steps below put each node at its pixel's centre.
    // Each node searches all stations: 3 lines of 60 mean 4096 x 180, or 737,280, distances.
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double east = west + (x + 0.5) * pixelX;
            const double northing = north - (y + 0.5) * pixelY;
            double best = std::numeric_limits<double>::max();
            double rl = 0.0;
            for (const core::Line& line : dataset.lines) {
                for (const core::Station& station : line.stations) {
                    if (!std::isfinite(station.rl))
                        continue;
                    // A station with a NaN coordinate gives a NaN distance, which fails the
                    // comparison below and so is passed over. On equal distances the earlier
                    // station wins.
                    const double d = std::hypot(station.easting - east, station.northing - northing);
                    if (d < best) {
                        best = d;
                        rl = station.rl;
                    }
                }
            }
            // The terrain lies 2 under the nearest station: an rl of 310 gives 308.
            heights[size_t(y) * size + x] = float(rl - 2.0);
        }
    }
    // The drivers must be registered before GTiff can be looked up by name.
    GDALAllRegister();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), size, size, 1, GDT_Float32,
                                 nullptr);
    if (!ds)
        return {};
    // The origin is the outer corner of the north-west pixel, not its centre; the negative height
    // makes rows run southwards, matching the loop above.
    double transform[6] = {west, pixelX, 0.0, north, 0.0, -pixelY};
    GDALSetGeoTransform(ds, transform);
    // The result is kept rather than returned at once, so that the dataset is closed after a
    // failed write too. Closing also flushes the raster to disk, which must happen before the path
    // is handed on.
    const CPLErr written = GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, size, size, heights.data(), size,
                                        size, GDT_Float32, 0, 0);
    GDALClose(ds);
    return written == CE_None ? path : QString();
}

// A map drape: fields in greens and browns with a few tracks, north up.
QByteArray basemapPng()
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(QColor(0x9c, 0xb8, 0x7a));
    QPainter painter(&image);
    // Eight strips 32 wide fill the 256 across. Their tops run 0, 53, 106, 159, 12, 65, 118, 171,
    // so the lowest ends at 227, inside the image.
    for (int i = 0; i < 8; ++i)
        painter.fillRect(i * 32, (i * 53) % 200, 32, 56, QColor(0xc8, 0xb0, 0x82));
    painter.setPen(QPen(QColor(0x80, 0x60, 0x40), 3));
    painter.drawLine(0, 40, 256, 210);
    painter.drawLine(60, 0, 120, 256);
    // Painting has to be finished before the image is saved.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Holes inclined towards the south-east at 60 degrees from the collar down.
class InclinedHoles : public mainwindow::DrillingRules {
public:
    QString colourName() const override { return QStringLiteral("#00b7c3"); }
    bool matchesHoleFilter(const mainwindow::DrillHoleRecord&) const override { return true; }
    // Half the depth (cos 60) goes sideways, shared equally between east and south; the rest (sin
    // 60) goes down. At depth 100 that is 35.4 east, 35.4 south and 86.6 down, which is again 100
    // along the hole.
    std::array<double, 3> positionAtDepth(const mainwindow::DrillHoleRecord& hole, double depth) const override
    {
        const double across = depth * 0.5 / std::sqrt(2.0);
        return {hole.collarEast + across, hole.collarNorth - across, hole.collarRl - depth * std::sqrt(3.0) / 2.0};
    }
};

// Takes the lines in turn, starting over when there are more holes than lines. A line without
// stations uses up its turn, so the result can hold fewer than count holes and the DH numbers can
// have gaps.
QList<mainwindow::DrillHoleRecord> drillHoles(const core::ProjectDataset& dataset, int count)
{
    QList<mainwindow::DrillHoleRecord> holes;
    // The emptiness test also guards the modulo below against a zero divisor.
    for (int i = 0; i < count && !dataset.lines.isEmpty(); ++i) {
        const core::Line& line = dataset.lines.at(i % dataset.lines.size());
        if (line.stations.isEmpty())
            continue;
        // Spreads collars along the lines and keeps off the first and last positions on long ones:
        // 4 holes on 60-station lines use indexes 12, 24, 36 and 48. As i + 1 is below count + 1,
        // the index stays in range.
        const core::Station& collar = line.stations.at(line.stations.size() * (i + 1) / (count + 1));
        holes.append({QStringLiteral("DH%1").arg(i + 1), collar.easting, collar.northing - 40.0,
                      std::isfinite(collar.rl) ? collar.rl : 0.0, 250.0});
    }
    return holes;
}

// One digitised surface: a horizon 60 below the first line's stations.
Service::DigitisedSurface surveySurface(const core::ProjectDataset& dataset, const Service::Scene& scene)
{
    Service::DigitisedSurface surface;
    surface.surfaceIndex = 0;
    surface.name = QStringLiteral("Base of cover");
    // The surface comes back with its name but no lines.
    if (dataset.lines.isEmpty() || scene.sections.isEmpty())
        return surface;
    Service::DigitisedLine line;
    line.linePath = dataset.linePathAt(0);
    line.lineIndex = 0;
    // The first dataset line and the first section are taken to be the same line, so the two lists
    // must share their order.
    line.lineName = scene.sections.first().lineId;
    line.colour = QStringLiteral("#ff4fd8");
    QJsonArray path;
    for (const core::Station& station : dataset.lines.first().stations) {
        // Each point is east, north, rl, station; one without a station value or height is left
        // out, and the path joins its neighbours.
        if (std::isfinite(station.station) && std::isfinite(station.rl))
            path.append(QJsonArray{station.easting, station.northing, station.rl - 60.0, station.station});
    }
    line.paths.append(path);  // one path of points
    surface.lines = {line};
    return surface;
}

}  // namespace

// Returns 2 for bad arguments, 1 when setup fails, and otherwise the event loop's code, or the
// designer harness's own.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Must precede endWithParent(): the parent's end arrives as SIGTERM, which should already lead
    // through the event loop.
    quitOnTerminate(app);
    if (!endWithParent()) {
        std::fprintf(stderr, "tessaron-web-harness: the process that started it has ended\n");
        return 1;
    }
    // Decided before the parser is set up, because process() exits on options it does not know,
    // and the designer has its own arguments.
    if (argc > 1 && qstrcmp(argv[1], "designer") == 0)
        return runDesignerHarness(app);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("service"), QStringLiteral("viewer3d"));
    parser.addOption({QStringLiteral("lines"), QStringLiteral("Survey lines."), QStringLiteral("N"), QStringLiteral("3")});
    parser.addOption({QStringLiteral("stations"), QStringLiteral("Stations per line."), QStringLiteral("N"),
                      QStringLiteral("60")});
    parser.addOption({QStringLiteral("dem"), QStringLiteral("Terrain from a DEM, with a map drape.")});
    parser.addOption({QStringLiteral("drill"), QStringLiteral("Drill holes."), QStringLiteral("N"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("vectors"), QStringLiteral("A vector overlay.")});
    parser.addOption({QStringLiteral("surface"), QStringLiteral("A digitised surface.")});
    parser.addOption({QStringLiteral("line-id"), QStringLiteral("The first section's line id."), QStringLiteral("TEXT")});
    parser.addHelpOption();
    parser.process(app);
    if (parser.positionalArguments() != QStringList{QStringLiteral("viewer3d")}) {
        std::fprintf(stderr, "usage: tessaron-web-harness viewer3d --lines N\n");
        return 2;
    }
    bool ok = false;
    const int lines = parser.value(QStringLiteral("lines")).toInt(&ok);
    if (!ok || lines < 1 || lines > 200) {
        std::fprintf(stderr, "--lines takes a number from 1 to 200\n");
        return 2;
    }
    const int stations = parser.value(QStringLiteral("stations")).toInt(&ok);
    if (!ok || stations < 2 || stations > 5000) {
        std::fprintf(stderr, "--stations takes a number from 2 to 5000\n");
        return 2;
    }
    const int holes = parser.value(QStringLiteral("drill")).toInt(&ok);
    if (!ok || holes < 0 || holes > 100) {
        std::fprintf(stderr, "--drill takes a number from 0 to 100\n");
        return 2;
    }

    // Holds the survey and the DEM. It is declared before the server and the build function, so it
    // is removed after them; request.demPath points into it and is used again at each rescene.
    QTemporaryDir work;
    testsupport::SurveyProjectOptions options;
    options.lines = lines;
    options.stations = stations;
    const testsupport::SurveyDataset survey = testsupport::makeSurveyDataset(work.path(), options);
    if (!survey.ok) {
        std::fprintf(stderr, "cannot make the survey: %s\n", qUtf8Printable(survey.error));
        return 1;
    }
    mainwindow::SectionViewer3DSceneRequest request;
    request.dataset = survey.dataset;
    request.sceneTemplate.projectName = QStringLiteral("survey-gen");
    request.colourTable = heatmap::buildDefaultColourTable();
    if (parser.isSet(QStringLiteral("dem"))) {
        request.demPath = writeSurveyDem(work.filePath(QStringLiteral("survey-dem.tif")), survey.dataset);
        if (request.demPath.isEmpty()) {
            std::fprintf(stderr, "cannot write the DEM\n");
            return 1;
        }
    }
    if (holes > 0) {
        request.drilling = std::make_shared<InclinedHoles>();
        request.drillHoles = drillHoles(survey.dataset, holes);
    }
    if (parser.isSet(QStringLiteral("vectors"))) {
        const Extent e = surveyExtent(survey.dataset);
        request.overlays = {{QStringLiteral("Tenement boundary"), QStringLiteral("tenements.gpkg"), QColor(0xff, 0xcc, 0x00),
                             true, true}};
        // Ignores the path it is given and makes the shapes itself, so no tenements.gpkg has to
        // exist. The boundary runs 20 outside the survey and repeats its first corner to close the
        // ring; the points are its centre and north-west corner.
        request.readOverlay = [e](const QString&) {
            mainwindow::VectorOverlayFile file;
            file.ok = true;
            const double w = e.minEast - 20.0, east = e.maxEast + 20.0, s = e.minNorth - 20.0, n = e.maxNorth + 20.0;
            file.lines = {{QPointF(w, s), QPointF(east, s), QPointF(east, n), QPointF(w, n), QPointF(w, s)}};
            file.points = {QPointF((w + east) / 2, (s + n) / 2), QPointF(w, n)};
            return file;
        };
    }
    const bool withSurface = parser.isSet(QStringLiteral("surface"));
    const bool withDem = parser.isSet(QStringLiteral("dem"));
    const QString firstLineId = parser.value(QStringLiteral("line-id"));
    // Used for the first scene and again by rescene. It captures locals by reference, so they have
    // to live until the event loop ends.
    auto build = [&] {
        Service::Scene scene = mainwindow::buildSectionViewer3DScene(request, {});
        // The drape is added only when the scene really got a terrain grid, not merely because
        // --dem was given.
        if (withDem && scene.topoWidth >= 2) {
            scene.basemapPng = basemapPng();
            scene.basemapOpacity = 0.55;
        }
        // Comes before the renaming below, so the digitised line carries the section's generated
        // id even with --line-id.
        if (withSurface)
            scene.digitising = {surveySurface(survey.dataset, scene)};
        if (!firstLineId.isEmpty() && !scene.sections.isEmpty())
            scene.sections.first().lineId = firstLineId;
        return scene;
    };

    web::SectionViewer3DServer server;
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(error));
        return 1;
    }
    // Both signals are connected before the address is printed, so nothing a page sends is missed
    // by the log.
    QObject::connect(&server, &Service::cursorMoved, [](const CursorPayload& p) {
        out() << "cursorMoved " << p.sourcePath << ' ' << p.station << ' ' << p.east << ' ' << p.north << ' ' << p.rl
              << Qt::endl;
    });
    QObject::connect(&server, &Service::sectionActivated, [](const QString& path, double station, double rl) {
        out() << "sectionActivated " << path << ' ' << station << ' ' << rl << Qt::endl;
    });
    // The scene is set before the address goes out, so a test that opens the page on reading it
    // finds the scene in place.
    server.setScene(build());
    out() << "pageUrl " << server.pageUrl().toString() << Qt::endl;

    // Applies the change to a copy of each section's colours and sends the full list, one object a
    // section in scene order.
    auto colours = [&](const std::function<void(QJsonObject&)>& change) {
        QList<QJsonObject> all;
        for (const Service::SceneSection& section : server.scene().sections) {
            QJsonObject object = section.colours;
            change(object);
            all.append(object);
        }
        server.setColours(all);
    };

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        // A read may end in the middle of a command or bring several, so bytes collect in pending.
        // After "view 2\ncur" the loop runs view and keeps "cur" for the next read.
        const ssize_t size = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // End of input and a read error both quit, so closing the harness's standard input stops
        // it. An unfinished last line is not run.
        if (size <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, size);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            // Decoding waits for the whole line, so a UTF-8 character split between two reads
            // stays intact.
            const QStringList words = QString::fromUtf8(pending.left(end)).simplified().split(u' ', Qt::SkipEmptyParts);
            pending.remove(0, end + 1);
            if (words.isEmpty())
                continue;
            const QString command = words.first();
            if (command == QLatin1String("quit")) {
                // quit() merely asks the loop to end, so "done quit" is still printed, and lines
                // already in pending still run.
                app.quit();
            } else if (command == QLatin1String("exaggeration") || command == QLatin1String("view")) {
                server.setVerticalExaggeration(parseNumber(words.value(1)));
            } else if (command == QLatin1String("cursor")) {
                CursorPayload payload;
                payload.east = parseNumber(words.value(1));
                payload.north = parseNumber(words.value(2));
                payload.rl = parseNumber(words.value(3));
                server.setCursor(payload, words.value(4) == QLatin1String("surface"));
            } else if (command == QLatin1String("minimum")) {
                const double minimum = parseNumber(words.value(1));
                colours([minimum](QJsonObject& o) { o.insert(QStringLiteral("minimum"), minimum); });
            } else if (command == QLatin1String("one-colour")) {
                // The length is given because the data contains zero bytes, at which a plain C
                // string would end.
                const QByteArray one("\xff\x00\x00\xff\xff\x99\x99\xff", 8);
                colours([&](QJsonObject& o) { o.insert(QStringLiteral("lutRgba"), QString::fromLatin1(one.toBase64())); });
            } else if (command == QLatin1String("drill-colour")) {
                // Sends the present traces again, with just the colour changed.
                server.setDrilling(server.scene().drillTraces, words.value(1));
            } else if (command == QLatin1String("drop")) {
                server.pauseDataChannel();
            } else if (command == QLatin1String("accept")) {
                server.resumeDataChannel();
            } else if (command == QLatin1String("rescene")) {
                // Built from the request, not from the server's current scene, so colours changed
                // by earlier commands are not carried over.
                server.setScene(build());
            } else {
                std::fprintf(stderr, "unknown command: %s\n", qUtf8Printable(command));
            }
            // Unknown commands are answered too, so a caller waiting for the line does not hang;
            // blank lines get no answer.
            out() << "done " << command << Qt::endl;
        }
    });
    return app.exec();
}
