/*
 * Asks how an export should be referenced: by an EPSG code, in local metres or not at all. The
 * dialog is filled from the recent references and the caller's current text, and opens on the mode
 * used last. Combo items carry their code in UserRole data, and that code, not the shown text,
 * decides the answer. Confirming an answer remembers its mode for the process and in the settings;
 * cancelling remembers nothing.
 */
#include "ui/common/widgets/ExportCrsChooser.h"

#include "import/EpsgCode.h"
#include "settings/AppSettings.h"
#include "ui/common/EpsgCatalog.h"
#include "ui/common/widgets/EpsgPickerDialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace ui {

namespace {

const QString kModeKey = QStringLiteral("ui/exportProjection/lastMode");
const QString kTitle = QStringLiteral("Output projection");

// Empty until rememberExportCrsMode() runs for the first time in this process; while it is set,
// the stored setting is not consulted.
std::optional<ExportCrsMode>& processMode()
{
    static std::optional<ExportCrsMode> mode;
    return mode;
}

// Returns 0 for "no code": nothing is current, or the current item is plain text added by
// selectText(), which has no data to convert.
int itemCode(const QComboBox* combo)
{
    if (combo->currentIndex() < 0)
        return 0;
    bool ok = false;
    const int code = combo->currentData(Qt::UserRole).toInt(&ok);
    return ok ? code : 0;
}

// The catalogue's item for the text, else an item with exactly that text, else the text itself
// added on top without a code.
void selectText(QComboBox* combo, const QString& text)
{
    int index = findOrAddEpsgItem(combo, text);
    if (index < 0)
        index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        combo->insertItem(0, text);
        index = 0;
    }
    combo->setCurrentIndex(index);
}

}  // namespace

// Ignores case and outer spaces. Unknown or empty text gives nullopt, not a default, so that
// chooseExportCoordinateReference() can go on to its next source.
std::optional<ExportCrsMode> parseExportCrsMode(const QString& text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("epsg"))
        return ExportCrsMode::Epsg;
    if (t == QLatin1String("local") || t == QLatin1String("local metres"))
        return ExportCrsMode::LocalMetres;
    if (t == QLatin1String("unreferenced"))
        return ExportCrsMode::Unreferenced;
    return std::nullopt;
}

void rememberExportCrsMode(ExportCrsMode mode)
{
    processMode() = mode;
    // These words must stay ones that parseExportCrsMode() understands, or the mode is lost at the
    // next start.
    const char* stored = mode == ExportCrsMode::Epsg ? "epsg" : mode == ExportCrsMode::LocalMetres ? "local" : "unreferenced";
    settings::AppSettings::instance().io().setValue(settings::Scope::Application, kModeKey, QString::fromLatin1(stored));
}

void resetRememberedExportCrsModeForTesting()
{
    // Clears the copy in memory alone; a mode already written to the settings is still found by
    // the next dialog.
    processMode().reset();
}

// Returns the index of the item for the text's code, adding one at the end if needed, or -1 when
// the text holds no code. It does not change the current item itself, though Qt makes the first
// item added to an empty combo current.
int findOrAddEpsgItem(QComboBox* combo, const QString& text)
{
    const QString normalized = normalizedCoordinateReferenceText(text);
    if (normalized.isEmpty())
        return -1;
    const std::optional<int> code = qirdata::parseEpsgCode(normalized);
    if (!code)
        return -1;
    for (int i = 0; i < combo->count(); ++i) {
        bool ok = false;
        // Items are compared by code and not by wording, so two spellings of one reference share
        // an item. Testing ok keeps items without a code out, as toInt() returns 0 for them.
        if (combo->itemData(i, Qt::UserRole).toInt(&ok) == *code && ok)
            return i;
    }
    combo->addItem(describeEpsgCode(*code), *code);
    return combo->count() - 1;
}

std::optional<ExportCoordinateReference> chooseExportCoordinateReference(QWidget* parent, const QString& title,
                                                                         const QString& currentText)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(new QLabel(QStringLiteral("Choose coordinate reference for export."), &dialog));
    auto* hint = new QLabel(QStringLiteral("Select an EPSG CRS, or use local metres / unreferenced for non-earth grids."),
                            &dialog);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto* epsgRadio = new QRadioButton(QStringLiteral("EPSG CRS"), &dialog);
    layout->addWidget(epsgRadio);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(20, 0, 0, 0);
    row->setSpacing(6);
    auto* combo = new QComboBox(&dialog);
    combo->setObjectName(QStringLiteral("exportCrsCombo"));
    combo->setEditable(false);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    row->addWidget(combo, 1);
    auto* selectButton = new QPushButton(QStringLiteral("Select EPSG..."), &dialog);
    row->addWidget(selectButton);
    layout->addLayout(row);
    auto* localRadio = new QRadioButton(QStringLiteral("Local metres"), &dialog);
    layout->addWidget(localRadio);
    auto* noneRadio = new QRadioButton(QStringLiteral("Unreferenced"), &dialog);
    layout->addWidget(noneRadio);
    auto* group = new QButtonGroup(&dialog);
    group->addButton(epsgRadio);
    group->addButton(localRadio);
    group->addButton(noneRadio);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    layout->addWidget(buttons);

    // The current text goes on top and the recents follow without it: with A, B, C, D remembered
    // and C current, the order is C, A, B, D. If the caller passes no text, the latest recent
    // reference takes its place.
    QStringList recents = recentCoordinateReferences().mid(0, 4);
    QString current = normalizedCoordinateReferenceText(currentText);
    if (!current.isEmpty()) {
        recents.removeAll(current);
        recents.prepend(current);
    } else if (!recents.isEmpty()) {
        current = recents.first();
    }
    for (const QString& entry : recents) {
        const QString normalized = normalizedCoordinateReferenceText(entry);
        // Recent texts without a code are left out, as they could not be confirmed as an EPSG
        // choice. The current text is shown even without one, through selectText() below.
        if (!normalized.isEmpty() && qirdata::parseEpsgCode(normalized))
            findOrAddEpsgItem(combo, normalized);
    }
    if (!current.isEmpty())
        selectText(combo, current);

    // The sources are tried in order: the mode used last in this process, the stored mode, then
    // the caller's text. In the last case "local METRES" selects local metres, and any text other
    // than the two fixed names selects EPSG.
    std::optional<ExportCrsMode> initial = processMode();
    if (!initial) {
        initial = parseExportCrsMode(
            settings::AppSettings::instance().io().value(settings::Scope::Application, kModeKey).toString());
    }
    if (!initial) {
        const QString t = currentText.trimmed();
        initial = t.compare(QLatin1String("Local metres"), Qt::CaseInsensitive) == 0   ? ExportCrsMode::LocalMetres
                  : t.compare(QLatin1String("Unreferenced"), Qt::CaseInsensitive) == 0 ? ExportCrsMode::Unreferenced
                                                                                        : ExportCrsMode::Epsg;
    }
    (*initial == ExportCrsMode::LocalMetres ? localRadio : *initial == ExportCrsMode::Unreferenced ? noneRadio : epsgRadio)
        ->setChecked(true);

    // The handlers capture locals by reference; this holds because dialog.exec() below keeps this
    // function running while they can be called.
    QObject::connect(selectButton, &QPushButton::clicked, &dialog, [&] {
        EpsgPickerDialog picker(&dialog);
        picker.setRecentSelections(recentCoordinateReferences());
        picker.setInitialText(combo->currentText());
        if (picker.exec() != QDialog::Accepted)
            return;
        const QString chosen = normalizedCoordinateReferenceText(picker.selectedText());
        if (chosen.isEmpty())
            return;
        selectText(combo, chosen);
        // Needed besides the currentIndexChanged handler: picking the reference that is already
        // current changes no index, yet should still switch to EPSG.
        epsgRadio->setChecked(true);
    });
    // Connected after the combo has been filled, so filling it does not touch the radio buttons.
    // From here on, choosing another reference also selects the EPSG mode.
    QObject::connect(combo, &QComboBox::currentIndexChanged, &dialog, [epsgRadio] { epsgRadio->setChecked(true); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        // Returning without accept() keeps the dialog open, so the user can correct the choice.
        // The other two modes need no code and pass whatever the combo shows.
        if (epsgRadio->isChecked() && itemCode(combo) < 1) {
            QMessageBox::warning(&dialog, kTitle, QStringLiteral("Select an EPSG CRS, or choose Local metres / Unreferenced."));
            return;
        }
        dialog.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    ExportCoordinateReference answer;
    if (localRadio->isChecked()) {
        answer.mode = ExportCrsMode::LocalMetres;
        answer.crsText = QStringLiteral("Local metres");
        rememberExportCrsMode(answer.mode);
        return answer;
    }
    // Apart from the mode, the answer keeps its default values here; the combo's reference is not
    // passed on.
    if (noneRadio->isChecked()) {
        answer.mode = ExportCrsMode::Unreferenced;
        rememberExportCrsMode(answer.mode);
        return answer;
    }
    const int code = itemCode(combo);
    // Repeats the check of the OK handler before the code is used; on this path neither the mode
    // nor the reference is remembered.
    if (code < 1) {
        QMessageBox::warning(parent, kTitle, QStringLiteral("Selected CRS does not contain a valid EPSG code."));
        return std::nullopt;
    }
    answer.mode = ExportCrsMode::Epsg;
    answer.displayText = describeEpsgCode(code);
    answer.crsText = formatEpsgCode(code);
    answer.epsgCode = code;
    rememberExportCrsMode(answer.mode);
    // The descriptive text is what joins the recent references, so findOrAddEpsgItem() has to be
    // able to read the code back from it next time.
    rememberCoordinateReference(answer.displayText);
    return answer;
}

}  // namespace ui
