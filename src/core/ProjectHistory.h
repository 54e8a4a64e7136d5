#pragma once

#include <QString>

namespace core {

// Appends "[time] INFO action: message" as one line to "project.log" in the folder, under
// "project.log.lock". False with the reason in *error when the folder, lock or file fails.
bool appendProjectHistory(const QString& folder, const QString& action, const QString& message,
                          QString* error = nullptr);

}  // namespace core
