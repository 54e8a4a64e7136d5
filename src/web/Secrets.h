#pragma once

#include <QByteArray>
#include <QString>

namespace web {

// 32 bytes from the system's random source as 64 lower-case hexadecimal digits.
QString randomPathToken();

// Equal length and every byte compared, so the time taken tells nothing about the secret.
bool sameSecret(const QByteArray& a, const QByteArray& b);

}  // namespace web
