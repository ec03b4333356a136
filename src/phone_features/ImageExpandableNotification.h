// The expanded view of a notification with a picture: the description above
// the picture, drawn at most 314 points wide with rounded corners.
#pragma once

#include "phone_features/VQExpandableNotificationDBView.h"

class ImageExpandableNotification : public VQExpandableNotificationDBView {
    Q_OBJECT
public:
    static constexpr double kMaxImageWidth = 314;
    static constexpr double kDescriptionHeight = 18;

    explicit ImageExpandableNotification(QWidget* parent = nullptr);

    // Receives a later thumbnail fetch (the record's thumbnail view).
    VQImageView* imageNoti() const { return m_imageNoti; }
    ZRTextField* descriptionNoti() const { return m_descriptionNoti; }
    void setNotifyImage(const QImage& image);
    // y-up, in the view's coordinates.
    QRectF imageFrame() const { return m_imageFrame; }

protected:
    void layoutHeader() override;
    void drawContent(QPainter& painter) override;

private:
    VQImageView* m_imageNoti;
    ZRTextField* m_descriptionNoti;
    QRectF m_imageFrame{kContentX, 9, 0, 0};
    QImage m_image;
};
