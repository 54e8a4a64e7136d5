/*
 * Makes the random path token and compares secrets in a loop without an early exit.
 */
#include "web/Secrets.h"

#include <QRandomGenerator>

namespace web {

QString randomPathToken()
{
    // Eight words of four bytes give the 32 bytes, hence 64 digits.
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

bool sameSecret(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}

}  // namespace web
