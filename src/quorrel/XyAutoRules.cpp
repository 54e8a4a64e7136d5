/*
 * Reads and writes stored column rules as JSON and picks the one that fits a file. Two tables tie
 * the JSON keys to the rule's members, and reading, writing and the blank test all loop over them,
 * so a new member needs a table entry to be handled by all three. Matching tests the file name
 * first, then looks for the columns in the headers, and moves on to the next rule when X or Y is
 * not found.
 */
#include "quorrel/XyAutoRules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <optional>

namespace quorrel {

namespace {

// Pairs a JSON key with a pointer to the member it fills, so one loop can serve each text member.
struct PatternKey {
    const char* key;
    QString XyAutoRule::*field;
};
// These keys are the stored format: after a rename, rules saved under the old key would read back
// with an empty pattern.
constexpr PatternKey kPatterns[] = {{"filePattern", &XyAutoRule::filePattern},
                                    {"linePattern", &XyAutoRule::linePattern},
                                    {"xPattern", &XyAutoRule::xPattern},
                                    {"yPattern", &XyAutoRule::yPattern},
                                    {"colourPattern", &XyAutoRule::colourPattern}};
struct SwitchKey {
    const char* key;
    bool XyAutoRule::*field;
};
constexpr SwitchKey kSwitches[] = {{"invertX", &XyAutoRule::invertX},
                                   {"invertY", &XyAutoRule::invertY},
                                   {"invertColour", &XyAutoRule::invertColour},
                                   {"aspectLock", &XyAutoRule::aspectLock}};

// An invalid pattern gives no value, so callers treat it as finding nothing.
std::optional<QRegularExpression> compile(const QString& pattern)
{
    QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
    if (!expression.isValid())
        return std::nullopt;
    return expression;
}

}  // namespace

// One switch that is on is enough to make a rule count as not blank, even with no patterns.
bool XyAutoRule::isBlank() const
{
    for (const PatternKey& p : kPatterns) {
        if (!(this->*p.field).isEmpty())
            return false;
    }
    for (const SwitchKey& s : kSwitches) {
        if (this->*s.field)
            return false;
    }
    return true;
}

QList<XyAutoRule> parseXyAutoRules(const QByteArray& json, bool* wasArray)
{
    if (wasArray)
        *wasArray = false;
    QList<XyAutoRule> rules;
    if (json.isEmpty())
        return rules;
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isArray())
        return rules;
    // Set even for an empty array, so the caller can tell "no rules stored" from text that is no
    // array.
    if (wasArray)
        *wasArray = true;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject())
            continue;
        const QJsonObject object = element.toObject();
        XyAutoRule rule;
        for (const PatternKey& p : kPatterns)
            rule.*p.field = object.value(QLatin1String(p.key)).toString().trimmed();
        // Only a JSON boolean counts; a missing key, the number 1 or the text "true" reads as
        // false.
        for (const SwitchKey& s : kSwitches)
            rule.*s.field = object.value(QLatin1String(s.key)).toBool(false);
        rules.append(rule);
    }
    return rules;
}

QByteArray serialiseXyAutoRules(const QList<XyAutoRule>& rules)
{
    QJsonArray array;
    for (const XyAutoRule& rule : rules) {
        // Parsing keeps blank rules but they are not written, so later rules can move up: with the
        // second of three blank, index 2 becomes 1 on reading back.
        if (rule.isBlank())
            continue;
        QJsonObject object;
        for (const PatternKey& p : kPatterns)
            object.insert(QLatin1String(p.key), rule.*p.field);
        for (const SwitchKey& s : kSwitches)
            object.insert(QLatin1String(s.key), rule.*s.field);
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

int findColumnByPattern(const QStringList& headers, const QString& pattern)
{
    // An empty expression matches any text and would pick column 0.
    if (pattern.trimmed().isEmpty())
        return -1;
    const auto expression = compile(pattern);
    if (!expression)
        return -1;
    for (int column = 0; column < headers.size(); ++column) {
        if (expression->match(headers.at(column)).hasMatch())
            return column;
    }
    return -1;
}

XyAutoRuleMatch matchXyAutoRule(const QList<XyAutoRule>& rules, const QString& fileName, const QStringList& headers)
{
    if (fileName.isEmpty() || headers.isEmpty())
        return {};
    for (int index = 0; index < rules.size(); ++index) {
        const XyAutoRule& rule = rules.at(index);
        // File, X and Y patterns are required. Line and colour are optional and stay -1 when they
        // find nothing.
        if (rule.filePattern.isEmpty() || rule.xPattern.isEmpty() || rule.yPattern.isEmpty())
            continue;
        const auto file = compile(rule.filePattern);
        if (!file || !file->match(fileName).hasMatch())
            continue;
        // Filled by position, so the order must follow the members: rule, line, x, y, colour.
        XyAutoRuleMatch match{index, findColumnByPattern(headers, rule.linePattern),
                              findColumnByPattern(headers, rule.xPattern), findColumnByPattern(headers, rule.yPattern),
                              findColumnByPattern(headers, rule.colourPattern)};
        if (match.x >= 0 && match.y >= 0)
            return match;
    }
    return {};
}

}  // namespace quorrel
