// A named image drawn to fit the view at an opacity: the cross-fading pair
// and the icons of the first-launch view.
#pragma once

#include "platform/View.h"

class FadingImageView : public platform::View {
    Q_OBJECT
public:
    FadingImageView(const QRectF& frame, QWidget* parent);

    void setImageName(const QString& name);
    QString imageName() const { return m_imageName; }
    void setAlphaValue(double alpha);
    double alphaValue() const { return m_alpha; }

protected:
    void drawContent(QPainter& painter) override;

private:
    QString m_imageName;
    double m_alpha = 1;
};
