/*
 * Creates the Qt application object for command-line runs and stamps it with the tag and dirty
 * flag from buildIdentity(), so code holding the object can read them as dynamic properties.
 */
#include "app/CliApplication.h"

#include "app/BuildIdentity.h"

#include <QCoreApplication>
#include <QVariant>

QString buildVersionTag()
{
    return buildIdentity().tag;
}

void setBuildIdentityProperties(QCoreApplication* application)
{
    if (!application)
        return;
    const QString tag = buildVersionTag();
    application->setProperty("qir.gitTag", tag);
    application->setProperty("qir.gitDescribe", tag);
    application->setProperty("qir.dirtyBuild", buildIdentity().dirty);
}

std::unique_ptr<QCoreApplication> createCliCoreApplication(int& argc, char** argv)
{
    // Qt allows only one application object per process.
    if (QCoreApplication::instance())
        return nullptr;
    auto application = std::make_unique<QCoreApplication>(argc, argv);
    setBuildIdentityProperties(application.get());
    return application;
}
