// An image button: a normal image, an image while pressed and one while the
// pointer is over it (enabled only). Without images it is a plain button.
#pragma once

#include <QPushButton>
#include <QString>

class RQButton : public QPushButton {
    Q_OBJECT
public:
    explicit RQButton(QWidget* parent = nullptr);

    // Names of the three images; an empty name leaves that image unset.
    void setButtonWithImageNames(const QString& normal, const QString& select, const QString& over);
    QString normalImage() const { return m_normal; }
    QString selectImage() const { return m_select; }
    QString overImage() const { return m_over; }

    // The image the button draws now.
    QString currentImageName() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool hasImages() const { return !m_normal.isEmpty(); }

    QString m_normal;
    QString m_select;
    QString m_over;
    QString m_shown; // normal or over, as the pointer last moved
};
