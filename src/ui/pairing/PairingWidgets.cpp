// Construction of the pairing views' controls.
#include "ui/pairing/PairingWidgets.h"

#include "platform/ImageStore.h"
#include "ui/toolkit/SkinDrawing.h"
#include "ui/toolkit/TextField.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRTitleButtonCells.h"

#include <QPainter>

namespace pairingui {

// Builds the labels, buttons and filled boxes of the pairing views and draws their images. The
// factory functions give each control to its Qt parent, so callers hold the returned pointers
// without owning them. An ImageView shows either an image or a named one: setting one clears the
// other and asks for a repaint.
TextField* textField(const QRectF& frame, QWidget* parent, double pointSize, const QColor& colour,
                       Qt::Alignment alignment, bool bold)
{
    auto* field = new TextField(QString(), parent);
    QFont font = toolkit::systemFont(pointSize);
    font.setBold(bold);
    field->setFont(font);
    setTextColour(field, colour);
    field->setAlignment(alignment);
    field->setWordWrap(true);
    platform::View::setFrameOf(field, frame);
    return field;
}

void setTextColour(QWidget* field, const QColor& colour)
{
    QPalette palette = field->palette();
    // Labels draw their text with WindowText and line edits with Text. Setting both lets one
    // helper serve the labels here and the PIN fields.
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    field->setPalette(palette);
}

ZRButton* gradientButton(const QString& title, int type, const QRectF& frame, QWidget* parent)
{
    // The type is set before the cell moves into the button, since the local pointer is empty
    // afterwards.
    auto cell = std::make_unique<ZRGradientRectButton>();
    cell->setGradientRectType(type);
    auto* button = new ZRButton(parent, std::move(cell));
    button->setTitle(title);
    platform::View::setFrameOf(button, frame);
    return button;
}

QWidget* box(const QRectF& frame, const QColor& colour, QWidget* parent)
{
    auto* widget = new QWidget(parent);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    // A plain child widget does not paint its Window colour by itself; without this the box would
    // not be seen.
    widget->setAutoFillBackground(true);
    platform::View::setFrameOf(widget, frame);
    return widget;
}

ImageView::ImageView(const QRectF& frame, QWidget* parent)
    : platform::View(frame, parent)
{
}

void ImageView::setImage(const QImage& image)
{
    m_image = image;
    // drawContent looks at the name first, so a name left here would hide the new image.
    m_imageName.clear();
    update();
}

void ImageView::setImageName(const QString& name)
{
    m_imageName = name;
    m_image = QImage();
    update();
}

void ImageView::setAlphaValue(double alpha)
{
    m_alpha = alpha;
    update();
}

void ImageView::drawContent(QPainter& painter)
{
    painter.setOpacity(m_alpha);
    if (!m_imageName.isEmpty()) {
        platform::ImageStore::sharedInstance().paint(painter, m_imageName, bounds());
        return;
    }
    if (m_image.isNull())
        return;
    // Scaled smoothly so the code stays readable on screen at any size.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Stretched to the view without keeping proportions: a 100 by 100 image in a 200 by 100 view
    // comes out twice as wide. A square code needs a square view.
    painter.drawImage(bounds(), m_image);
}

} // namespace pairingui
