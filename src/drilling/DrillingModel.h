#pragma once

// A project's drilling state on the GUI thread: the active configuration, the last accepted
// load, the planned holes of the design GeoPackage, a drag preview, and the effective hole list.

#include "drilling/DesignGeoPackage.h"
#include "drilling/DrillingConfiguration.h"
#include "drilling/DrillingLoad.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace core::drilling {

class Model : public QObject {
    Q_OBJECT
public:
    explicit Model(QObject* parent = nullptr);

    const Configuration& configuration() const { return m_configuration; }
    const LoadResult& loadResult() const { return m_loadResult; }
    const QList<DesignedHole>& designedHoles() const { return m_designedHoles; }
    bool hasDesignPreview() const { return m_designPreview.has_value(); }
    QList<DesignedHole> designPreview() const { return m_designPreview.value_or(QList<DesignedHole>{}); }
    const QList<Hole>& holes() const { return m_holes; }
    QString projectFolder() const { return m_projectFolder; }
    qint64 revision() const { return m_revision; }
    // Why the project's drilling setup could not be read; while set, nothing may write the
    // project's drilling.json over the user's file.
    QString setupError() const { return m_setupError; }

    void setProjectFolder(const QString& folder);
    bool loadConfigurationJson(const QString& path, QString* error = nullptr);
    // Atomic; an existing file is kept as "<name>.bak".
    bool saveConfigurationJson(const QString& path, QString* error = nullptr) const;
    void setConfiguration(Configuration configuration);
    void applyLoadResult(Configuration configuration, LoadResult result);

    QString designGeoPackagePath() const;
    bool setDesignGeoPackageName(const QString& name, QString* error = nullptr);
    bool reloadDesignedHoles(QString* error = nullptr);
    bool addDesignedHole(DesignedHole hole, QString* error = nullptr);
    void removeDesignedHole(int index);
    bool replaceDesignedHoles(const QList<DesignedHole>& holes, QString* error = nullptr);
    void setDesignPreview(const QList<DesignedHole>& holes);
    void clearDesignPreview();

signals:
    void changed();
    void designPreviewChanged();
    void projectChanged();

private:
    void recompute();
    bool saveDesignedHoles(QString* error = nullptr);
    void noteSetupProblem(const QString& message);
    // A design GeoPackage named by the project's file outside the project folder.
    bool designPathRefused(QString* error) const;

    Configuration m_configuration;
    LoadResult m_loadResult;
    QList<DesignedHole> m_designedHoles;
    std::optional<QList<DesignedHole>> m_designPreview;
    QList<Hole> m_holes;
    QString m_projectFolder;
    qint64 m_revision = 0;
    QString m_setupError;
    QString m_refusedDesignName;
};

}  // namespace core::drilling
