// IP Tools: pseudo-section columns from the electrode positions of an IP survey table.

#include "quorrel/widgets/QuorrelWindow.h"

#include "core/NumberParse.h"
#include "quorrel/GridPointSampler.h"
#include "quorrel/IpTools.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include <array>
#include <string_view>
#include <vector>

namespace quorrel {

namespace {

const char* const kIpKeys[] = {"Quorrel/ipTools/c1Field", "Quorrel/ipTools/c2Field", "Quorrel/ipTools/p1Field",
                               "Quorrel/ipTools/p2Field"};

void fillIpFieldCombo(QComboBox* combo, const QStringList& headers)
{
    combo->clear();
    for (int c = 0; c < headers.size(); ++c)
        combo->addItem(headers.at(c), c);
}

void selectIpField(QComboBox* combo, const QStringList& headers, const QString& stored, int defaultIndex)
{
    int column = defaultIndex;
    if (!stored.trimmed().isEmpty() && headers.contains(stored))
        column = int(headers.indexOf(stored));
    const int item = combo->findData(column);
    combo->setCurrentIndex(item >= 0 ? item : 0);
}

QByteArray ipNumber(double value)
{
    return QByteArray::number(value, 'g', 15);
}

}  // namespace

void QuorrelWindow::openIpToolsDialog()
{
    const QString title = QStringLiteral("IP Tools");
    if (m_headers.isEmpty() || m_rows.isEmpty()) {
        inform(title, QStringLiteral("Load data before running IP Tools calculations."));
        return;
    }
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("quorrelIpToolsDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    auto* layout = new QVBoxLayout(dialog);
    auto* intro = new QLabel(QStringLiteral("Select current and potential electrode fields, then click Apply to append "
                                            "PltPt, N, PseudoDepth, and Sense columns."),
                             dialog);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    const int last = std::max(int(m_headers.size()) - 1, 0);
    const int defaults[] = {m_roleColumns[XRole] >= 0 ? m_roleColumns[XRole] : 0,
                            m_roleColumns[YRole] >= 0 ? m_roleColumns[YRole] : 1, 2, 3};
    const char* const labels[] = {"C1 field", "C2 field", "P1 field", "P2 field"};
    QList<QComboBox*> combos;
    QSettings settings;
    for (int i = 0; i < 4; ++i) {
        auto* combo = new QComboBox(dialog);
        fillIpFieldCombo(combo, m_headers);
        selectIpField(combo, m_headers, settings.value(QLatin1String(kIpKeys[i])).toString(),
                      std::clamp(defaults[i], 0, last));
        form->addRow(QLatin1String(labels[i]), combo);
        combos.append(combo);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Apply | QDialogButtonBox::Close, dialog);
    layout->addWidget(buttons);
    connect(buttons->button(QDialogButtonBox::Close), &QPushButton::clicked, dialog, &QDialog::close);
    // The Apply handler: the selections as they are when it is pressed.
    connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, dialog, [this, dialog, combos] {
        int indexes[4];
        for (int i = 0; i < 4; ++i) {
            const QVariant data = combos.at(i)->currentData();
            indexes[i] = data.isValid() ? data.toInt() : -1;
            if (indexes[i] < 0) {
                warn(QStringLiteral("IP Tools"), QStringLiteral("Select valid C1, C2, P1, and P2 fields before applying."));
                return;
            }
        }
        QStringList names;
        QSettings settings;
        for (int i = 0; i < 4; ++i) {
            names << combos.at(i)->currentText();
            settings.setValue(QLatin1String(kIpKeys[i]), names.last());
        }
        applyIpTools(indexes[0], indexes[1], indexes[2], indexes[3], names);
        dialog->close();
    });
    dialog->resize(520, dialog->sizeHint().height());
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void QuorrelWindow::applyIpTools(int c1, int c2, int p1, int p2, const QStringList& fieldNames)
{
    const QString title = QStringLiteral("IP Tools");
    if (m_headers.isEmpty() || m_rows.isEmpty()) {
        inform(title, QStringLiteral("Load data before running IP Tools calculations."));
        return;
    }
    const int columns = int(m_headers.size());
    const int electrodes[] = {c1, c2, p1, p2};
    for (int c : electrodes) {
        if (c < 0 || c >= columns) {
            warn(title, QStringLiteral("Selected fields are not valid for the current dataset."));
            return;
        }
    }
    QStringList taken = m_headers;
    QStringList names;
    for (const char* base : {"PltPt", "N", "PseudoDepth", "Sense"}) {
        names << uniqueSampleColumnName(QLatin1String(base), taken);
        taken << names.last();
    }
    // Every row's four cells first, then the columns one by one.
    std::vector<std::array<QByteArray, 4>> cells(std::size_t(m_rows.size()));
    qsizetype calculated = 0;
    qsizetype overlap = 0;
    qsizetype invalid = 0;
    for (qsizetype r = 0; r < m_rows.size(); ++r) {
        double v[4];
        bool readable = true;
        for (int i = 0; i < 4 && readable; ++i) {
            const QByteArrayView cell = electrodes[i] < m_rows.fieldCount(r) ? m_rows.cellUtf8(r, electrodes[i])
                                                                             : QByteArrayView();
            readable = core::parseFlexibleDouble(std::string_view(cell.data(), std::size_t(cell.size())), &v[i]);
        }
        const std::optional<IpPseudoSection> row =
            readable ? computeIpPseudoSection(v[0], v[1], v[2], v[3]) : std::nullopt;
        if (!row) {
            ++invalid;
            continue;
        }
        ++calculated;
        if (row->sense == QLatin1String("Ovr"))
            ++overlap;
        cells[std::size_t(r)] = {ipNumber(row->plotPoint), ipNumber(row->n), ipNumber(row->pseudoDepth),
                                 row->sense.toLatin1()};
    }
    for (int i = 0; i < 4; ++i)
        writeTableColumn(int(m_headers.size()), names.at(i), [&](qsizetype r) { return cells[std::size_t(r)][i]; });
    showStatus(QStringLiteral("IP Tools: appended %1, %2, %3, %4 using C1=%5, C2=%6, P1=%7, P2=%8 (%9 calculated, "
                              "%10 overlap, %11 invalid).")
                   .arg(names.at(0), names.at(1), names.at(2), names.at(3), fieldNames.value(0), fieldNames.value(1),
                        fieldNames.value(2), fieldNames.value(3))
                   .arg(calculated)
                   .arg(overlap)
                   .arg(invalid),
               9000);
}

}  // namespace quorrel
