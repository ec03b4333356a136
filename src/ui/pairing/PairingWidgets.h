// The few controls every pairing view is built from: texts, skinned
// buttons, plain boxes and an image drawn at an opacity.
#pragma once

#include "platform/View.h"
#include "ui/mainwindow/DashboardButton.h"

#include <QColor>
#include <QImage>

class QLabel;
class TextField;
class ZRButton;

namespace pairingui {

inline const QColor kText(0x44, 0x44, 0x44);
inline const QColor kBlue(44, 163, 225);

TextField* textField(const QRectF& frame, QWidget* parent, double pointSize, const QColor& colour,
                       Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter, bool bold = false);
void setTextColour(QWidget* field, const QColor& colour);
// A button with the gradient look of the given type and a title.
ZRButton* gradientButton(const QString& title, int type, const QRectF& frame, QWidget* parent);
// A dashboard image button of a kind (3: the close icon).
using mainwindowui::dashboardButton;
// A filled box: underlines and dashes.
QWidget* box(const QRectF& frame, const QColor& colour, QWidget* parent);

// An image (or a named one) scaled into the view at an opacity.
class ImageView : public platform::View {
    Q_OBJECT
public:
    ImageView(const QRectF& frame, QWidget* parent);
    void setImage(const QImage& image);
    void setImageName(const QString& name);
    QImage image() const { return m_image; }
    QString imageName() const { return m_imageName; }
    void setAlphaValue(double alpha);
    double alphaValue() const { return m_alpha; }

protected:
    void drawContent(QPainter& painter) override;

private:
    QImage m_image;
    QString m_imageName;
    double m_alpha = 1;
};

} // namespace pairingui
