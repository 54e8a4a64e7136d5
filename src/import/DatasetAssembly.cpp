#include "import/DatasetAssembly.h"

#include <QFileInfo>

namespace qirdata {

QString fileBaseName(const QString& path)
{
    if (path.isEmpty()) {
        return {};
    }
    const QFileInfo info(path);
    const QString base = info.completeBaseName();
    return base.isEmpty() ? info.fileName() : base;
}

core::ProjectDataset placeLineInDataset(core::ProjectDataset dataset, int index, core::Line line,
                                        const QString& sourcePath)
{
    if (index < 0) {
        return dataset;
    }
    const qsizetype wanted = std::max<qsizetype>(dataset.cdiFiles.size(), qsizetype(index) + 1);
    while (dataset.lines.size() < wanted) {
        dataset.lines.append(core::Line{});
    }

    QString key = dataset.lines.at(index).id;
    if (key.isEmpty()) {
        key = fileBaseName(dataset.linePathAt(index));
    }
    if (key.isEmpty()) {
        key = fileBaseName(sourcePath);
    }
    if (key.isEmpty()) {
        key = QStringLiteral("line_%1").arg(index + 1);
    }

    if (line.id.isEmpty()) {
        line.id = key;
    }
    if (line.name.isEmpty()) {
        const QString base = fileBaseName(sourcePath);
        line.name = base.isEmpty() ? line.id : base;
    }
    for (core::Station& station : line.stations) {
        if (station.lineId.isEmpty()) {
            station.lineId = line.id;
        }
    }
    dataset.lines[index] = std::move(line);
    return dataset;
}

} // namespace qirdata
