// Image naming and click handling of the check box.
#include "ui/toolkit/ZRCheckBox.h"

#include "ui/toolkit/DefineRGBColor.h"
#include "ui/toolkit/SkinDrawing.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {
constexpr double kTitleGap = 4;
}

void ZRCheckBoxCell::setButtonState(std::int32_t state)
{
    m_buttonState = state;
    recomputeImage();
}

void ZRCheckBoxCell::setChecked(bool checked)
{
    m_checked = checked;
    recomputeImage();
}

void ZRCheckBoxCell::recomputeImage()
{
    static const char* const words[] = {"", "over", "press", "dis"};
    if (m_buttonState < 0 || m_buttonState > 3) {
        m_imageName.clear();
        return;
    }
    // While pressed the image shows the value the click leaves behind.
    const bool on = (m_buttonState == 2) ? !m_checked : m_checked;
    m_imageName = QStringLiteral("setting_check_button_") + (on ? "on" : "off") + (m_buttonState == 0 ? "" : "_") +
                  QLatin1String(words[m_buttonState]);
}

ZRCheckBox::ZRCheckBox(const QString& title, QWidget* parent) : QWidget(parent), m_title(title) {}

void ZRCheckBox::setChecked(bool checked)
{
    m_checked = checked;
    m_cell.setChecked(checked);
    if (m_delegate)
        m_delegate->checkBoxDidClick(checked);
    update();
}

void ZRCheckBox::setCheckBoxState(std::int32_t state)
{
    if (state == 0 && !isEnabled())
        state = 3;
    m_checkBoxState = state;
    m_cell.setButtonState(state);
    update();
}

void ZRCheckBox::setTitle(const QString& title)
{
    m_title = title;
    updateGeometry();
    update();
}

QSize ZRCheckBox::sizeHint() const
{
    const QSizeF image = toolkit::imageSize(toolkit::skinImage(m_cell.checkBoxImageSet()));
    const QFontMetricsF metrics(toolkit::systemFont(13));
    const double width = image.width() + (m_title.isEmpty() ? 0 : kTitleGap + metrics.horizontalAdvance(m_title));
    return QSizeF(width, std::max(image.height(), metrics.height())).toSize();
}

void ZRCheckBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QImage image = toolkit::skinImage(m_cell.checkBoxImageSet());
    const QSizeF size = toolkit::imageSize(image);
    toolkit::drawImage(painter, QRectF(0, std::floor((height() - size.height()) / 2), size.width(), size.height()),
                       image);
    if (m_title.isEmpty())
        return;
    painter.setFont(toolkit::systemFont(13));
    QColor pen = DefineRGBColor::getColorWithRGB_68_68_68();
    if (!isEnabled())
        pen.setAlphaF(0.5);
    painter.setPen(pen);
    const double x = size.width() + (size.isEmpty() ? 0 : kTitleGap);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, m_title);
}

void ZRCheckBox::mousePressEvent(QMouseEvent* event) { event->accept(); }

void ZRCheckBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (rect().contains(event->position().toPoint()))
        emit clicked();
    if (isEnabled()) {
        setCheckBoxState(2);
        setChecked(!m_checked);
    }
}

void ZRCheckBox::enterEvent(QEnterEvent*) { setCheckBoxState(1); }

void ZRCheckBox::leaveEvent(QEvent*) { setCheckBoxState(0); }

void ZRCheckBox::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange && (m_checkBoxState == 0 || m_checkBoxState == 3))
        setCheckBoxState(0);
    QWidget::changeEvent(event);
}
