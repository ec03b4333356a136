// The PIN field and its formatter.
#include "ui/pairing/CustomPinTextField.h"

#include "common/TextFieldCopyPaste.h"

// Limits a line edit to a short run of hexadecimal digits: the field installs the validator, Qt
// consults it on user edits, and mouse presses are announced once QLineEdit has placed the cursor.
CustomTextFieldFormatter::CustomTextFieldFormatter(int maximumLength, QObject* parent)
    : QValidator(parent)
    , m_maximumLength(maximumLength)
{
}

QValidator::State CustomTextFieldFormatter::validate(QString& input, int&) const
{
    if (input.size() > m_maximumLength)
        return Invalid;
    for (QChar c : input) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f')))
            return Invalid;
    }
    // Changing the referenced input changes the displayed text, so "a3f" becomes "A3F".
    input = input.toUpper();
    return Acceptable;
}

CustomPinTextField::CustomPinTextField(QWidget* parent)
    : QLineEdit(parent)
{
    setValidator(new CustomTextFieldFormatter(4, this));
    setAlignment(Qt::AlignCenter);
    setFrame(false);
}

void CustomPinTextField::mousePressEvent(QMouseEvent* event)
{
    QLineEdit::mousePressEvent(event);
    emit pressed();
}
