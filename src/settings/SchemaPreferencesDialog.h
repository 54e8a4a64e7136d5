#pragma once

#include "settings/KeyDescriptors.h"

#include <QDialog>
#include <QStringList>
#include <QVariant>

#include <vector>

class QWidget;

namespace settings {

class SettingsIO;

// The preferences dialog, built from the settings schema: one page per settings group, one
// editor per field chosen by its type, the default shown as a placeholder or tool tip.
// Apply and OK stage the edited values in the given store and flush it; Cancel discards edits
// not yet applied.
class SchemaPreferencesDialog : public QDialog {
    Q_OBJECT
public:
    explicit SchemaPreferencesDialog(SettingsIO& io, QWidget* parent = nullptr);
    ~SchemaPreferencesDialog() override;

    // Stages every edited field and flushes. False when the settings could not be written.
    bool apply();

signals:
    // One text per changed project-scope value, "group/key: old → new"; emitted on each apply
    // that changed project settings.
    void projectSettingsApplied(const QStringList& changes);

private:
    struct Field {
        const KeyDescriptor* descriptor = nullptr;
        QWidget* editor = nullptr;
        QVariant shown;     // typed value the editor was filled with
        QVariant baseline;  // what the editor reported right after filling
    };

    QWidget* createEditor(const KeyDescriptor& d, QWidget* page);
    void fillEditor(Field& field);
    QVariant editorValue(const Field& field) const;
    void onButton(int role);

    SettingsIO& m_io;
    std::vector<Field> m_fields;
};

}  // namespace settings
