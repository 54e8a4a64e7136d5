#pragma once

#include <QString>

// The constants fixed when the suite was built, shared by every program.
struct BuildIdentity {
    QString version;      // "major.minor.patch"
    QString tag;          // "v" + version
    QString commit;       // seven hex digits
    QString describe;
    bool dirty = false;
    QString buildTime;    // yyyy-MM-ddThh:mm:ssZ, UTC
    QString buildNumber;

    // "v<version>.<build> (<tag>)"
    QString fullLabel() const;
    // "Tessaron <version> (<details>)"; empty or "unknown" values are left out.
    QString versionLine(const QString& product = QStringLiteral("Tessaron")) const;
};

// The identity this binary was built with.
const BuildIdentity& buildIdentity();
