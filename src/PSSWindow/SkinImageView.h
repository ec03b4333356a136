// The phone picture of the skin; it knows where the mirrored screen lies in it.
#pragma once

#include "platform/View.h"

#include <QImage>

class SkinImageView : public platform::View {
    Q_OBJECT
public:
    explicit SkinImageView(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    QImage image() const { return m_image; }
    void setPSSViewRect(const QRectF& rect);
    QRectF pssViewRect() const { return m_pssViewRect; }

signals:
    // A right-button press on the picture (global Qt position).
    void contextMenuRequested(const QPoint& globalPosition);

protected:
    void drawContent(QPainter& painter) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QImage m_image;
    QRectF m_pssViewRect;
};
