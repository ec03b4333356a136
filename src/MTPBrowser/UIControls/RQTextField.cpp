// Looks and drawing of the outlined text field.
#include "MTPBrowser/UIControls/RQTextField.h"

#include "MTPBrowser/UIControls/RQLumoFont.h"

#include <QPainter>
#include <QPainterPath>

// Paints a line edit's outline and inside, and shares the drawing of its text with Qt. Each paint
// collects the flags in state(), and lookForState turns them into colours or into none, which
// leaves the whole paint to QLineEdit. An idle field's text is drawn here with the groups of
// RQLumoFont, while a field being edited gets its text and cursor from QLineEdit on top of the
// fill.
RQTextField::RQTextField(QWidget* parent)
    : QLineEdit(parent)
{
    setFont(RQLumoFont::fontWithPixelSize(12, false));
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // The outline is ours; Qt paints only the text and cursor while editing.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    // The 3 and 16 repeat the head indent and the width taken off textRect in paintEvent; change
    // them together, or edited and idle text get different insets.
    setTextMargins(3, 0, 16, 0);
}

std::optional<RQTextField::Look> RQTextField::lookForState(const State& s)
{
    if (s.editable && s.enabled && s.selectable)
        return s.editing ? Look{QColor(223, 125, 37), std::nullopt} : Look{QColor(195, 195, 195), QColor(255, 255, 255)};
    if (!s.editable && s.enabled && !s.selectable && s.drawsBackground)
        return Look{QColor(195, 195, 195), QColor(255, 255, 255)};
    if (s.editable && !s.enabled && s.selectable)
        return Look{QColor(181, 181, 181), QColor(249, 249, 249)};
    // A read-only, enabled field ends here if it is still selectable, or if it does not draw its
    // background.
    return std::nullopt;
}

bool RQTextField::isFocused() const { return hasFocus() && window() && window()->isActiveWindow(); }

RQTextField::State RQTextField::state() const
{
    return State{!isReadOnly(), isEnabled(), m_selectable, isFocused(), m_drawsBackground};
}

void RQTextField::paintEvent(QPaintEvent* event)
{
    const State current = state();
    const std::optional<Look> look = lookForState(current);
    if (!look) {
        QLineEdit::paintEvent(event);
        return;
    }
    const QRectF r = QRectF(rect());
    {
        // The enclosing block destroys this painter before QLineEdit::paintEvent opens its own, as
        // a widget takes one active painter at a time.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath outline;
        outline.addRoundedRect(r, 2, 2);
        painter.fillPath(outline, look->outline);
        // Filling a shape one point smaller on each side over the first leaves a one-point ring as
        // the outline.
        QPainterPath inside;
        inside.addRoundedRect(r.adjusted(1, 1, -1, -1), 1, 1);
        // While editing the inside stays white under the text Qt draws.
        painter.fillPath(inside, look->inside.value_or(QColor(255, 255, 255)));
        if (!current.editing) {
            const QRectF textRect(r.x(), r.y() + 1, r.width() - 16, r.height());
            const bool placeholder = text().isEmpty();
            const QString shown = placeholder ? placeholderText() : text();
            const auto group = RQLumoFont::sharedInstance().attributedStringForType(
                placeholder ? RQLumoFont::kFieldPlaceholder : RQLumoFont::kFieldText);
            if (!shown.isEmpty() && group) {
                painter.setFont(group->font);
                painter.setPen(group->color);
                painter.drawText(textRect.adjusted(group->firstLineHeadIndent, 0, 0, 0),
                                 Qt::AlignLeft | Qt::AlignVCenter, shown);
            }
            return;
        }
    }
    QLineEdit::paintEvent(event);
}
