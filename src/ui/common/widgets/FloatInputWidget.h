#pragma once

#include <QWidget>

class QDoubleValidator;
class QLabel;
class QLineEdit;

namespace ui {

// A one-line number entry that reads and writes the C locale whatever the user's locale, with an
// optional unit label to its right. The range is enforced by the validator while typing only.
class FloatInputWidget : public QWidget {
    Q_OBJECT
public:
    explicit FloatInputWidget(QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return m_edit; }
    QLabel* label() const { return m_label; }

    // These replace the validator; the text already shown stays as it is.
    void setRange(double minimum, double maximum);
    void setDecimals(int decimals);
    void setScientificNotationAllowed(bool allowed);
    // Limits what later setValue calls show; 0 means no limit.
    void setSignificantDigits(int digits);

    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    int decimals() const { return m_decimals; }
    int significantDigits() const { return m_significantDigits; }

    // Shows the value without emitting any signal.
    void setValue(double value);
    // The parsed text, or the fallback when it does not parse (an empty field included).
    double value(double fallback = 0.0) const;

    void setPlaceholderText(const QString& text);
    void setInputToolTip(const QString& text);
    // The label shows only while the trimmed text is not empty.
    void setLabelText(const QString& text);
    void setLabelToolTip(const QString& text);

    // The text shown for a value under the current settings.
    QString formatValue(double value) const;

signals:
    void valueChanged(double value);
    void textChanged(const QString& text);
    void editingFinished();

private:
    void updateValidator();
    void onTextChanged(const QString& text);

    QLineEdit* m_edit = nullptr;
    QLabel* m_label = nullptr;
    QDoubleValidator* m_validator = nullptr;
    double m_minimum = 0.0;
    double m_maximum = 1e9;
    int m_decimals = 10;
    bool m_scientific = true;
    int m_significantDigits = 0;
};

}  // namespace ui
