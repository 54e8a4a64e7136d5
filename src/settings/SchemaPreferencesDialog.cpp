/*
 * Builds tabbed forms from the schema's key descriptors and moves values between a settings store
 * and the widgets. The constructor creates the editors first and then fills them; filling also
 * records what each widget reports back as that field's baseline. Applying compares the editors
 * with their baselines, converts and stages the values that differ, then flushes the store, so a
 * field must be filled before it can be applied. The descriptor steers these steps: its widget
 * kind picks the editor, its value type the text form, and its scope the store and whether the
 * change is announced.
 */
#include "settings/SchemaPreferencesDialog.h"

#include "settings/SettingsIO.h"
#include "settings/SettingsSchema.h"
#include "settings/TypedAccess.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

namespace settings {

namespace {

// Fewest decimals (0..9) that show x exactly.
int decimalsFor(double x)
{
    x = std::fabs(x);
    if (x == 0 || !std::isfinite(x))
        return 0;
    // For 0.25 the scaled values are 0.25, 2.5 and 25; only the last is whole, so the result is 2.
    for (int n = 0; n < 9; ++n) {
        const double scaled = x * std::pow(10.0, n);
        // The tolerance grows with the scaled value because decimal fractions such as 0.1 are not
        // exact in binary; an exact comparison could ask for needless digits.
        if (std::fabs(scaled - std::round(scaled)) < 1e-9 * std::max(1.0, scaled))
            return n;
    }
    return 9;
}

QString numberText(double x)
{
    // Fifteen significant digits hide binary noise: 0.1 reads "0.1", where seventeen would give
    // 0.10000000000000001. The C locale keeps the decimal point the same on every system.
    return QLocale::c().toString(x, 'g', 15);
}

// How a typed value reads in a change text.
QString displayText(const KeyDescriptor& d, const QVariant& typed)
{
    switch (d.type) {
    case ValueType::Bool:
        return typed.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case ValueType::Int:
        return QString::number(typed.toInt());
    case ValueType::Double:
        return numberText(typed.toDouble());
    case ValueType::TextList:
        return typed.toStringList().join(QStringLiteral(", "));
    case ValueType::Colour:
        return colourName(typed.value<QColor>());
    case ValueType::Text:
    case ValueType::EnumText:
    case ValueType::Bytes:
        // These types read as plain text; an enum therefore shows its stored text here, not its
        // label.
        break;
    }
    return typed.toString();
}

// A folder compiled into the program: the user sees its name, never the internal path.
bool isBuiltInFolder(const KeyDescriptor& d, const QString& text)
{
    // Keys without a built-in label never match, so a ":/" path in one of those is shown as it is.
    return !d.builtInLabel.isEmpty() && text.trimmed().startsWith(QLatin1String(":/"));
}

QString defaultText(const KeyDescriptor& d)
{
    if (isBuiltInFolder(d, d.def.toString()))
        return d.builtInLabel;
    if (d.type == ValueType::EnumText) {
        const int index = enumTextIndex(d.enumTexts, d.def.toString());
        // A negative index, for a default that is not among the enum texts, falls back to the
        // default text itself.
        return d.enumLabels.value(index, d.def.toString());
    }
    return displayText(d, typedFromRaw(d, {}));
}

}  // namespace

SchemaPreferencesDialog::SchemaPreferencesDialog(SettingsIO& io, QWidget* parent)
    : QDialog(parent)
    , m_io(io)
{
    setObjectName(QStringLiteral("SchemaPreferencesDialog"));
    setWindowTitle(QStringLiteral("Settings"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("SettingsPages"));
    layout->addWidget(tabs);

    for (const GroupSchema& group : buildSettingsSchema()) {
        auto* scroll = new QScrollArea(tabs);
        scroll->setWidgetResizable(true);
        auto* page = new QWidget(scroll);
        page->setObjectName(group.key);
        auto* form = new QFormLayout(page);
        QLabel* geosoftNote = nullptr;
        for (const ParamMeta& meta : group.fields) {
            // Descriptors are found by full key, so group "plan_map" and field "x" look up
            // "plan_map/x". A field without a descriptor gets no editor.
            const KeyDescriptor* d = findDescriptor(group.key + QLatin1Char('/') + meta.key);
            if (!d)
                continue;
            // The GX runtime exists only for Windows: its folder and log switch could do nothing here.
            if (d->needsGeosoftRuntime) {
                // One note per page stands in for all such fields. They never enter m_fields, so
                // applying leaves their stored values alone.
                if (!geosoftNote) {
                    geosoftNote = new QLabel(QStringLiteral("Geosoft databases are not available on this platform."), page);
                    geosoftNote->setObjectName(QStringLiteral("GeosoftUnavailableNote"));
                    geosoftNote->setWordWrap(true);
                    form->addRow(geosoftNote);
                }
                continue;
            }
            Field field;
            field.descriptor = d;
            field.editor = createEditor(*d, page);
            field.editor->setToolTip(QStringLiteral("Default: %1").arg(defaultText(*d)));
            // An editor sitting directly on the page is its own form row. One with a button beside
            // it has the row widget as parent, and that whole row must be added or the button
            // would be left out of the form.
            form->addRow(meta.label, field.editor->parentWidget() == page ? field.editor : field.editor->parentWidget());
            m_fields.push_back(field);
        }
        // The page is handed over once its layout exists, as QScrollArea requires.
        scroll->setWidget(page);
        tabs->addTab(scroll, group.label);
    }

    for (Field& field : m_fields)
        fillEditor(field);

    auto* buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    buttons->setObjectName(QStringLiteral("SettingsButtons"));
    connect(buttons, &QDialogButtonBox::clicked, this,
            [this, buttons](QAbstractButton* button) { onButton(buttons->buttonRole(button)); });
    layout->addWidget(buttons);
    resize(640, 520);
}

SchemaPreferencesDialog::~SchemaPreferencesDialog() = default;

// Creates the widget for one descriptor and returns the part that holds the value, which is not
// always the outermost widget: for text with a button it is the line edit inside the row.
// fillEditor and editorValue later recognise the editor by its class, so a new kind of widget
// needs a branch in both.
QWidget* SchemaPreferencesDialog::createEditor(const KeyDescriptor& d, QWidget* page)
{
    switch (d.widget) {
    case Widget::Check: {
        auto* box = new QCheckBox(page);
        box->setObjectName(d.key);
        return box;
    }
    case Widget::Spin: {
        auto* spin = new QSpinBox(page);
        spin->setObjectName(d.key);
        spin->setRange(static_cast<int>(d.min), static_cast<int>(d.max));
        // A step below 1 would be cut to 0 by the cast and leave the arrows without effect, hence
        // the lower bound of 1.
        spin->setSingleStep(std::max(1, static_cast<int>(d.step)));
        return spin;
    }
    case Widget::DoubleSpin: {
        auto* spin = new QDoubleSpinBox(page);
        spin->setObjectName(d.key);
        // Set before the range, because QDoubleSpinBox rounds its limits to the current decimals:
        // with the default of two, a minimum of 0.001 would become 0. A step of 0.5 and that
        // minimum give max(2, 1, 3) = 3.
        spin->setDecimals(std::max({2, decimalsFor(d.step), decimalsFor(d.min)}));
        spin->setRange(d.min, d.max);
        spin->setSingleStep(d.step);
        return spin;
    }
    case Widget::Combo: {
        auto* combo = new QComboBox(page);
        combo->setObjectName(d.key);
        // The label is what the user sees; the enum text travels as item data, which editorValue
        // reads back.
        for (int i = 0; i < d.enumTexts.size(); ++i)
            combo->addItem(d.enumLabels.value(i, d.enumTexts[i]), d.enumTexts[i]);
        return combo;
    }
    case Widget::List: {
        auto* edit = new QPlainTextEdit(page);
        edit->setObjectName(d.key);
        edit->setPlaceholderText(QStringLiteral("One entry per line"));
        return edit;
    }
    case Widget::Line:
    case Widget::Colour:
    case Widget::Path:
    case Widget::Palette:
        break;
    }

    auto* edit = new QLineEdit;
    edit->setObjectName(d.key);
    edit->setPlaceholderText(defaultText(d));
    if (d.widget == Widget::Line) {
        edit->setParent(page);
        return edit;
    }
    // Text with a button beside it: a browse button for paths and palettes, a picker for colours.
    auto* row = new QWidget(page);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addWidget(edit, 1);
    auto* button = new QPushButton(d.widget == Widget::Colour ? QStringLiteral("Choose...") : QStringLiteral("Browse..."), row);
    button->setObjectName(d.key + QStringLiteral("/button"));
    rowLayout->addWidget(button);
    // The button handler keeps this pointer, as Field does, so descriptors must outlive the
    // dialog.
    const KeyDescriptor* desc = &d;
    connect(button, &QPushButton::clicked, this, [this, edit, desc] {
        QString chosen;
        if (desc->widget == Widget::Colour) {
            // The picker starts from the typed colour, or from the default when the field is
            // blank.
            const QColor current(edit->text().trimmed().isEmpty() ? desc->def.toString() : edit->text().trimmed());
            const QColor picked = QColorDialog::getColor(current, this, desc->label, QColorDialog::ShowAlphaChannel);
            if (picked.isValid())
                chosen = colourName(picked);
        } else if (desc->browseForFolder) {
            chosen = QFileDialog::getExistingDirectory(this, desc->label, edit->text());
        } else {
            chosen = QFileDialog::getOpenFileName(this, desc->label, edit->text());
        }
        // Cancelling a dialog leaves this empty, and the text already in the field stays.
        if (!chosen.isEmpty())
            edit->setText(chosen);
    });
    return edit;
}

// Loads the stored value into the editor and resets both reference values of the field, shown and
// baseline.
void SchemaPreferencesDialog::fillEditor(Field& field)
{
    const KeyDescriptor& d = *field.descriptor;
    field.shown = readTyped(m_io, d);
    if (auto* box = qobject_cast<QCheckBox*>(field.editor)) {
        box->setChecked(field.shown.toBool());
    } else if (auto* spin = qobject_cast<QSpinBox*>(field.editor)) {
        spin->setValue(field.shown.toInt());
    } else if (auto* dspin = qobject_cast<QDoubleSpinBox*>(field.editor)) {
        const double v = field.shown.toDouble();
        // NaN or infinity cannot be shown in the box, so the minimum appears instead. The stored
        // value stays until the user changes the number.
        dspin->setValue(std::isfinite(v) ? v : d.min);
    } else if (auto* combo = qobject_cast<QComboBox*>(field.editor)) {
        // Text that matches no entry selects the first one instead of leaving the box without a
        // selection.
        combo->setCurrentIndex(std::max(0, enumTextIndex(d.enumTexts, field.shown.toString())));
    } else if (auto* list = qobject_cast<QPlainTextEdit*>(field.editor)) {
        list->setPlainText(field.shown.toStringList().join(QLatin1Char('\n')));
    } else if (auto* line = qobject_cast<QLineEdit*>(field.editor)) {
        const QString text = d.type == ValueType::Colour ? colourName(field.shown.value<QColor>()) : field.shown.toString();
        // A built-in folder leaves the line blank, so its internal path is not displayed and the
        // placeholder shows through.
        line->setText(isBuiltInFolder(d, text) ? QString() : text);
    }
    // Read back from the widget, not copied from shown: 0.12345 in a two-decimal box reports 0.12,
    // and comparing that with the stored number would look like an edit.
    field.baseline = editorValue(field);
}

QVariant SchemaPreferencesDialog::editorValue(const Field& field) const
{
    if (auto* box = qobject_cast<QCheckBox*>(field.editor))
        return box->isChecked();
    if (auto* spin = qobject_cast<QSpinBox*>(field.editor))
        return spin->value();
    if (auto* dspin = qobject_cast<QDoubleSpinBox*>(field.editor))
        return dspin->value();
    if (auto* combo = qobject_cast<QComboBox*>(field.editor))
        return combo->currentData();
    if (auto* list = qobject_cast<QPlainTextEdit*>(field.editor)) {
        QStringList entries;
        // Entries are trimmed and blank lines dropped, so "a", "", " b " gives the list a, b.
        for (const QString& line : list->toPlainText().split(QLatin1Char('\n'))) {
            if (!line.trimmed().isEmpty())
                entries.append(line.trimmed());
        }
        return entries;
    }
    if (auto* line = qobject_cast<QLineEdit*>(field.editor))
        return line->text();
    return {};
}

bool SchemaPreferencesDialog::apply()
{
    QStringList changes;
    for (Field& field : m_fields) {
        const QVariant now = editorValue(field);
        // Only what the user edited is staged: an editor may not show a stored value exactly
        // (decimals), and an untouched project field must not copy the application value.
        if (now == field.baseline)
            continue;
        const KeyDescriptor& d = *field.descriptor;
        const QVariant stored = storedFromTyped(d, now);
        // Converted back from the stored form, so the change text and shown carry the value as it
        // will be read, not as it was typed.
        const QVariant typed = typedFromRaw(d, stored);
        m_io.setValue(d.scope, d.key, stored);
        if (d.scope == Scope::Project) {
            changes.append(QStringLiteral("%1: %2 \u2192 %3")
                               .arg(d.key, displayText(d, field.shown), displayText(d, typed)));
        }
        field.shown = typed;
        // The baseline takes the editor's own value, so a second Apply without further edits
        // stages nothing.
        field.baseline = now;
    }
    // Runs even when nothing was edited, so pressing Apply again after a failed save retries the
    // values the store still holds.
    const bool saved = m_io.flush();
    // Sent before the warning, which blocks until it is closed. The new values are already
    // readable from the store, even if writing the file failed.
    if (!changes.isEmpty())
        emit projectSettingsApplied(changes);
    if (!saved)
        QMessageBox::warning(this, windowTitle(), QStringLiteral("The settings could not be saved."));
    return saved;
}

// Receives the button's role as a number: Ok arrives as AcceptRole and Cancel as RejectRole.
void SchemaPreferencesDialog::onButton(int role)
{
    switch (role) {
    case QDialogButtonBox::ApplyRole:
        apply();
        break;
    case QDialogButtonBox::AcceptRole:
        apply();
        accept();
        break;
    case QDialogButtonBox::RejectRole:
        reject();
        break;
    default:
        break;
    }
}

}  // namespace settings
