// One PIN field: at most four hexadecimal characters, shown in upper case.
// An edit that would make it longer, typed or pasted, is refused whole.
#pragma once

#include <QLineEdit>
#include <QValidator>

// The formatter's rule as a validator: too long is refused, lower case is
// turned to upper case, anything but hexadecimal digits is refused.
class CustomTextFieldFormatter : public QValidator {
public:
    explicit CustomTextFieldFormatter(int maximumLength = 4, QObject* parent = nullptr);
    int maximumLength() const { return m_maximumLength; }
    void setMaximumLength(int length) { m_maximumLength = length; }
    State validate(QString& input, int& pos) const override;

private:
    int m_maximumLength;
};

class CustomPinTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit CustomPinTextField(QWidget* parent = nullptr);

signals:
    // After the normal handling of a press in the field.
    void pressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
