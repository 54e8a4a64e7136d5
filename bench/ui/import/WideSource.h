#pragma once

// A wide delimited source for the import dialog benchmarks.

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace benchsupport {

// 300 columns: Line, X, Y, then ten 26-channel arrays and 37 single channels; `rows` rows.
inline QString writeWideSource(const QTemporaryDir& dir, int rows)
{
    QStringList names = {QStringLiteral("Line"), QStringLiteral("X"), QStringLiteral("Y")};
    for (int a = 0; a < 10; ++a) {
        for (int i = 1; i <= 26; ++i)
            names.append(QStringLiteral("EM%1_%2").arg(a).arg(i));
    }
    while (names.size() < 300)
        names.append(QStringLiteral("Aux%1").arg(names.size()));
    QFile file(dir.filePath(QStringLiteral("wide%1.csv").arg(rows)));
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(names.join(QLatin1Char(',')).toUtf8() + '\n');
    for (int r = 0; r < rows; ++r) {
        QStringList row;
        for (int c = 0; c < names.size(); ++c)
            row.append(QString::number(r * 0.5 + c / double(1 + c % 26)));
        file.write(row.join(QLatin1Char(',')).toUtf8() + '\n');
    }
    return file.fileName();
}

}  // namespace benchsupport
