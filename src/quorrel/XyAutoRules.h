#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace quorrel {

// A stored XY auto rule: when a file name matches, the roles and switches it sets.
struct XyAutoRule {
    QString filePattern;
    QString linePattern;
    QString xPattern;
    QString yPattern;
    QString colourPattern;
    bool invertX = false;
    bool invertY = false;
    bool invertColour = false;
    bool aspectLock = false;

    bool isBlank() const;
};

// The rules of a stored JSON array; anything but an array gives none.
QList<XyAutoRule> parseXyAutoRules(const QByteArray& json, bool* wasArray = nullptr);
// A compact JSON array of the rules, blank rules left out.
QByteArray serialiseXyAutoRules(const QList<XyAutoRule>& rules);

// The first header the case-insensitive, unanchored pattern finds; -1 for a blank or invalid pattern.
int findColumnByPattern(const QStringList& headers, const QString& pattern);

// The first rule that applies to the file name and headers, with the columns its patterns found.
struct XyAutoRuleMatch {
    int rule = -1;
    int line = -1;
    int x = -1;
    int y = -1;
    int colour = -1;
};
XyAutoRuleMatch matchXyAutoRule(const QList<XyAutoRule>& rules, const QString& fileName, const QStringList& headers);

}  // namespace quorrel
