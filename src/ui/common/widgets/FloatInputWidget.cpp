/*
 * Turns numbers into text and back for a line edit, in the C locale. Typed text goes through
 * onTextChanged, which passes on the raw text and then the number if it parses. setValue goes the
 * other way through formatValue with the edit's signals blocked. The setters for range, decimals
 * and notation store their setting and rebuild the validator from all of them.
 */
#include "ui/common/widgets/FloatInputWidget.h"

#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace ui {

FloatInputWidget::FloatInputWidget(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    m_edit = new QLineEdit(this);
    m_edit->setClearButtonEnabled(true);
    m_edit->setLocale(QLocale::c());
    layout->addWidget(m_edit, 1);

    m_label = new QLabel(this);
    m_label->hide();
    layout->addWidget(m_label, 0);

    updateValidator();
    connect(m_edit, &QLineEdit::textChanged, this, &FloatInputWidget::onTextChanged);
    // With a validator set, QLineEdit holds this signal back while the text is not acceptable.
    connect(m_edit, &QLineEdit::editingFinished, this, &FloatInputWidget::editingFinished);
}

void FloatInputWidget::setRange(double minimum, double maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    updateValidator();
}

void FloatInputWidget::setDecimals(int decimals)
{
    m_decimals = decimals;
    updateValidator();
}

void FloatInputWidget::setScientificNotationAllowed(bool allowed)
{
    m_scientific = allowed;
    updateValidator();
}

void FloatInputWidget::setSignificantDigits(int digits)
{
    m_significantDigits = std::max(0, digits);
}

void FloatInputWidget::updateValidator()
{
    if (!m_edit)
        return;
    // Each validator is a child of the edit and would otherwise live as long as it does. The new
    // one is installed before the old one is deleted, so the edit never refers to a dead
    // validator.
    auto* validator = new QDoubleValidator(m_minimum, m_maximum, m_decimals, m_edit);
    validator->setNotation(m_scientific ? QDoubleValidator::ScientificNotation
                                        : QDoubleValidator::StandardNotation);
    validator->setLocale(QLocale::c());
    m_edit->setValidator(validator);
    delete m_validator;  // replaced validators need not live on
    m_validator = validator;
}

QString FloatInputWidget::formatValue(double value) const
{
    const QLocale c = QLocale::c();
    // With 'g' the precision counts significant digits: 4 decimals show 1/3 as 0.3333.
    if (m_scientific) {
        // Many decimals only allow precision; they should not show binary noise such as
        // 9.9999999999999995e-07 for 1e-06, so the exact shortest form wins when it is shorter.
        const QString rounded = c.toString(value, 'g', std::max(m_decimals, 1));
        const QString shortest = c.toString(value, 'g', QLocale::FloatingPointShortest);
        return shortest.size() < rounded.size() ? shortest : rounded;
    }
    int precision = std::max(m_decimals, 0);
    // Zero and non-finite values are kept away from log10. With 3 significant digits and 10
    // decimals, 0.012345 gives a limit of 3 - 1 + 2 = 4 and shows 0.0123; 12345 gives -2, raised
    // to 0, so whole digits stay.
    if (m_significantDigits > 0 && std::isfinite(value) && value != 0.0) {
        const int limit = m_significantDigits - 1 - int(std::floor(std::log10(std::fabs(value))));
        precision = std::min(precision, std::max(limit, 0));
    }
    QString text = c.toString(value, 'f', precision);
    // Zeros are cut only after a decimal point; otherwise 100 would become 1.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

void FloatInputWidget::setValue(double value)
{
    if (!m_edit)
        return;
    const QString text = formatValue(value);
    // Setting equal text again would still move the cursor and clear the undo history.
    if (text == m_edit->text())
        return;
    const QSignalBlocker blocker(m_edit);
    m_edit->setText(text);
}

double FloatInputWidget::value(double fallback) const
{
    if (!m_edit)
        return fallback;
    bool ok = false;
    const double parsed = QLocale::c().toDouble(m_edit->text().trimmed(), &ok);
    return ok ? parsed : fallback;
}

void FloatInputWidget::setPlaceholderText(const QString& text)
{
    m_edit->setPlaceholderText(text);
}

void FloatInputWidget::setInputToolTip(const QString& text)
{
    m_edit->setToolTip(text);
}

void FloatInputWidget::setLabelText(const QString& text)
{
    m_label->setText(text);
    m_label->setVisible(!text.trimmed().isEmpty());
}

void FloatInputWidget::setLabelToolTip(const QString& text)
{
    m_label->setToolTip(text);
}

void FloatInputWidget::onTextChanged(const QString& text)
{
    emit textChanged(text);
    bool ok = false;
    // Unfinished input such as "1e" or an empty field emits textChanged alone.
    const double parsed = QLocale::c().toDouble(text.trimmed(), &ok);
    if (ok)
        emit valueChanged(parsed);
}

}  // namespace ui
