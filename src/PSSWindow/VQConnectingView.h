// The connecting panel of the mirroring window (state 1): a light rounded
// panel over the phone's screen with the product logo and the loading
// animation, turned with the window.
#pragma once

#include "platform/View.h"
#include "ui/toolkit/CyclingImageView.h"
#include "ui/toolkit/ZRButton.h"

#include <QLabel>
#include <QPointer>

class VQConnectingView : public platform::View {
    Q_OBJECT
public:
    explicit VQConnectingView(QWidget* parent = nullptr);

    // The panel: the given rectangle grown by 1 on every side (y-up).
    void setPSSDrawRect(const QRectF& rect);
    QRectF pssDrawRect() const { return m_pssDrawRect; }

    // The skin is turned: the logo group is centred for a -90 degree turn.
    void setRotated(bool rotated);
    bool rotated() const { return m_rotated; }

    platform::View* loadingContainer() const { return m_loadingContainer; }
    CyclingImageView* cyclingImageView() const { return m_cycling; }
    QLabel* connectingLabel() const { return m_label; }
    ZRButton* closeButton() const { return m_closeButton; }
    ZRButton* closeButtonWhenRotate() const { return m_closeButtonWhenRotate; }
    QString logoName() const { return m_logoName; }

    // "first_launch_logo_C" for traditional Chinese ("zh-Hant..."), else "first_launch_logo".
    static QString logoNameForLocalization(const QString& localization);
    // The logo group's origin (y-up) in a W x H panel when turned.
    static QPointF rotatedContainerOrigin(const QSizeF& panel, const QSizeF& container);

signals:
    // Either close button: the owner ends the mirroring presentation.
    void closeClicked();

protected:
    void drawContent(QPainter& painter) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeContainer();

    QRectF m_pssDrawRect;
    bool m_rotated = false;
    QString m_logoName;
    QPointer<platform::View> m_loadingContainer;
    QPointer<platform::View> m_logo;
    QPointer<CyclingImageView> m_cycling;
    QPointer<QLabel> m_label;
    QPointer<ZRButton> m_closeButton;
    QPointer<ZRButton> m_closeButtonWhenRotate;
};
