// An image drawn into the view's bounds with its aspect kept: notification
// icons and thumbnails, which a record may replace once a fetch finishes.
#pragma once

#include <QImage>
#include <QWidget>

class VQImageView : public QWidget {
    Q_OBJECT
public:
    explicit VQImageView(QWidget* parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage& image);

signals:
    void imageChanged(const QImage& image);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};
