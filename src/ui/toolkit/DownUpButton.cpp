// Press and release reporting of the phone-key buttons.
#include "ui/toolkit/DownUpButton.h"

#include "ui/toolkit/SkinDrawing.h"
#include "ui/toolkit/ToolkitServices.h"

#include <QMetaMethod>
#include <QMouseEvent>

namespace {
constexpr const char* kDownUpBases[] = {"bottom_btn_home", "bottom_btn_menu", "bottom_btn_back", "bottom_btn_recent"};
}

QString DownUpControlButtonCell::imageFormatWithType() const
{
    if (m_type < 0 || m_type > 3)
        return {};
    return QString::fromLatin1(kDownUpBases[m_type]);
}

QString DownUpControlButtonCell::imageFileNameWithState() const
{
    static const char* const words[] = {"nor", "over", "press"};
    const QString base = imageFormatWithType();
    const ZRButtonState state = buttonState();
    if (base.isEmpty() || state < 0 || state > 2)
        return {};
    return base + '_' + QLatin1String(words[state]);
}

void DownUpControlButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame, QWidget*)
{
    const QString name = imageFileNameWithState();
    if (name.isEmpty())
        return;
    if (!m_quarterTurned) {
        toolkit::drawImage(painter, QRectF(0, 0, frame.width(), frame.height()), toolkit::skinImage(name),
                           QPainter::CompositionMode_SourceAtop);
        return;
    }
    // Drawn upright into the frame's turned box, then turned clockwise into it.
    painter.save();
    painter.translate(frame.width(), 0);
    painter.rotate(90);
    toolkit::drawImage(painter, QRectF(0, 0, frame.height(), frame.width()), toolkit::skinImage(name),
                       QPainter::CompositionMode_SourceAtop);
    painter.restore();
}

DownUpButton::DownUpButton(QWidget* parent, std::unique_ptr<DownUpButtonCell> cell)
    : SkinnedButtonBase(cell ? std::unique_ptr<ZRButtonCell>(std::move(cell)) : std::make_unique<DownUpButtonCell>(),
                        parent)
{
}

bool DownUpButton::event(QEvent* event)
{
    // Handled before QWidget::event, which drops mouse events of a disabled widget.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        handlePress(static_cast<QMouseEvent*>(event));
        return true;
    case QEvent::MouseButtonRelease:
        handleRelease(static_cast<QMouseEvent*>(event));
        return true;
    case QEvent::MouseMove:
        if (isDown() && isEnabled() && !cellSelected())
            setEntered(pointInside(static_cast<QMouseEvent*>(event)->position()));
        return true;
    case QEvent::Enter:
    case QEvent::Leave:
        if (isEnabled() && !cellSelected())
            setEntered(event->type() == QEvent::Enter);
        return true;
    default:
        return SkinnedButtonBase::event(event);
    }
}

void DownUpButton::handlePress(QMouseEvent*)
{
    emit downAction();
    if (isEnabled())
        setIsDown(true);
    if (const auto& close = toolkit::services().closeSideToolBox)
        close();
}

void DownUpButton::handleRelease(QMouseEvent* event)
{
    emit upAction();
    if (!isEnabled())
        return;
    const bool inside = pointInside(event->position());
    if (isDown())
        setIsDown(false);
    if (inside)
        emit clicked();
}
