// The background image is stretched over the whole field, then the line edit
// draws its text on top without a frame of its own.
#include "phone_features/VQTypingMessageTextfield.h"

#include "settings/ShortcutKeyForwarding.h"
#include "platform/ImageStore.h"

#include <QKeyEvent>
#include <QPainter>

VQTypingMessageTextfield::VQTypingMessageTextfield(QWidget* parent) : QLineEdit(parent)
{
    setFrame(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setTextMargins(6, 0, 6, 0);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    connect(this, &QLineEdit::textChanged, this, [this] { textDidChange(); });
}

void VQTypingMessageTextfield::setTextFieldState(int state)
{
    m_textFieldState = state;
    update();
}

void VQTypingMessageTextfield::textDidChange()
{
    if (m_ownerDelegate)
        m_ownerDelegate->textFieldBeginEdit();
    setTextFieldState(text().isEmpty() ? 0 : 1);
}

void VQTypingMessageTextfield::keyReleaseEvent(QKeyEvent* event)
{
    QLineEdit::keyReleaseEvent(event);
    textDidChange();
}

void VQTypingMessageTextfield::paintEvent(QPaintEvent* event)
{
    {
        // A centre piece only: the image is stretched over the whole field.
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(QRectF(rect()), platform::imageNamed(m_textFieldState != 0 ? QStringLiteral("message_bg")
                                                                                      : QStringLiteral("message_bg_dim")));
    }
    QLineEdit::paintEvent(event);
}

void VQTypingMessageOnExpandNotiTextField::keyPressEvent(QKeyEvent* event)
{
    if (!ShortcutKeyForwarding::isRegisteredShortcut(*event))
        ShortcutKeyForwarding::postKeyForPhone(this, *event, true);
    VQTypingMessageTextfield::keyPressEvent(event);
}

void VQTypingMessageOnExpandNotiTextField::keyReleaseEvent(QKeyEvent* event)
{
    if (!ShortcutKeyForwarding::isRegisteredShortcut(*event))
        ShortcutKeyForwarding::postKeyForPhone(this, *event, false);
    VQTypingMessageTextfield::keyReleaseEvent(event);
}
