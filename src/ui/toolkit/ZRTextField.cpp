// Drawing rules and clicks of the label-like text fields.
#include "ui/toolkit/ZRTextField.h"

#include "platform/View.h"
#include "ui/toolkit/DefineRGBColor.h"

#include <QFontMetricsF>
#include <QMouseEvent>

#include <cmath>

ZRTextField::ZRTextField(const QString& text, QWidget* parent) : TextField(text, parent) {}

void ZRTextField::setIsAutoResize(bool on)
{
    m_isAutoResize = on;
    setWordWrap(on);
    update();
}

void ZRTextField::setIsDimText(bool on)
{
    m_isDimText = on;
    update();
}

void ZRTextField::applyDrawingRules()
{
    if (toolTip() != text())
        setToolTip(text());
    if (m_isAutoResize && width() > 0) {
        // 20 points per whole field width the single-line text covers, plus one line.
        const double lineWidth = QFontMetricsF(font()).horizontalAdvance(text());
        const int height = 20 * int(std::floor(lineWidth / width())) + 20;
        if (height != this->height()) {
            if (parentWidget()) {
                QRectF frame = platform::View::frameOf(this);
                frame.setHeight(height);
                platform::View::setFrameOf(this, frame);
            } else {
                resize(width(), height);
            }
        }
    }
    QPalette p = palette();
    if (m_isDimText) {
        p.setColor(QPalette::WindowText, toolkit::rgb255(120, 120, 120));
        disconnect(this, &ZRTextField::clicked, nullptr, nullptr);
    } else {
        p.setColor(QPalette::WindowText, toolkit::rgb255(68, 68, 68));
    }
    if (p != palette())
        setPalette(p);
}

void ZRTextField::paintEvent(QPaintEvent* event)
{
    applyDrawingRules();
    QLabel::paintEvent(event);
}

void ZRTextField::mousePressEvent(QMouseEvent* event)
{
    TextField::mousePressEvent(event);
    event->accept();  // never edited by clicking, and kept from the view behind
}

MLMouseDownTextField::MLMouseDownTextField(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void MLMouseDownTextField::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (m_delegate)
        m_delegate->mouseDownTextFieldClicked(this);
}
