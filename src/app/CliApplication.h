#pragma once

#include <QString>

#include <memory>

class QCoreApplication;

// The build's version tag, stored as the application properties "qir.gitTag" and "qir.gitDescribe".
QString buildVersionTag();

// Sets "qir.gitTag", "qir.gitDescribe" and "qir.dirtyBuild" on the application object.
void setBuildIdentityProperties(QCoreApplication* application);

// The window-less application the command-line modes run on, with the build-identity properties.
// Nothing when an application object already exists. `argc` must outlive the object.
std::unique_ptr<QCoreApplication> createCliCoreApplication(int& argc, char** argv);
