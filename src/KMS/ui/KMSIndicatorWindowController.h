// The sharing toast: a small window in the top-right corner of the first
// screen that says whether keyboard and mouse act on the phone or here, with
// a picture of the phone on its side. One per process.
#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

class KMSIndicatorView;
class QLabel;
class ZRButton;

inline constexpr char KMSSettingDevicePositionLeft[] = "left";
inline constexpr char KMSSettingDevicePositionRight[] = "right";
inline constexpr char kBalloonToolTipShowNotification[] = "BalloonToolTipShowNotification";

// What the toast asks of the rest of the application.
class KMSIndicatorEnvironment {
public:
    virtual ~KMSIndicatorEnvironment() = default;
    // The incoming-call or the notification bubble is up.
    virtual bool isBubbleShowing() const { return false; }
    // The connection controller shows its disconnect or change-mode popup.
    virtual bool isDisconnectPopup() const { return false; }
    virtual bool isChangeModePopUp() const { return false; }
    // Opens the disconnect popup as a modal child of the main window.
    virtual void showDisconnectPopup() {}
};

class KMSIndicatorWindowController : public QWidget {
    Q_OBJECT
public:
    static KMSIndicatorWindowController& sharedInstance();
    KMSIndicatorWindowController();
    ~KMSIndicatorWindowController() override;

    void setEnvironment(KMSIndicatorEnvironment* environment) { m_environment = environment; }
    KMSIndicatorEnvironment* environment() const { return m_environment; }

    void showWindow();
    void showIndicatorWindowAfterEnteringPhone();
    void showIndicatorWindowAfterLeavingPhone();
    void didChangePhoneDirection(const QString& direction);
    void showIndicatorWindowWhile(double seconds);
    void closeIndicatorWindow();

    bool isHiding() const { return m_isHiding; }
    bool canShowAffter() const { return m_canShowAffter; }
    void setCanShowAffter(bool v) { m_canShowAffter = v; }
    bool stayInPhone() const { return m_stayInPhone; }
    int balloonToolTipSize() const { return m_balloonToolTipSize; }
    QString informationText() const;
    QString titleText() const;
    QString imageName() const { return m_imageName; }

    void didClickExitButton();
    void didClickMinimizeButton();
    // The user restored the minimised toast.
    void windowDidDeminiaturize();

    // The toast's frame for the first screen's available area (y down).
    static QRect indicatorFrame(const QRect& availableArea, QSize size, int balloonToolTipSize);
    // "toast_image_<place>_<side>": place 2 on the phone, 3 here; side 1 left, 2 right, swapped here.
    static QString findModeImageWithDirection(const QString& direction, bool stayInPhone);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void initIndicatorWhenChangeModeKMS();
    void setKMSIndicatorOrigin();
    void showedBalloonTooltip(const QVariantMap& userInfo);
    void changeModeImageView();
    void setImageName(const QString& name);

    KMSIndicatorView* m_view = nullptr;
    QString m_phoneDirection;
    bool m_stayInPhone = false;
    QLabel* m_modeImageView = nullptr;
    QLabel* m_indicatorInformationString = nullptr;
    int m_balloonToolTipSize = 0;
    bool m_isHiding = false;
    bool m_canShowAffter = false;
    QLabel* m_KMSSharing = nullptr;
    QString m_imageName;
    bool m_wasMinimized = false;
    KMSIndicatorEnvironment* m_environment = nullptr;
};

// The toast's content: picture, texts and the exit and minimise buttons.
class KMSIndicatorView : public QWidget {
    Q_OBJECT
public:
    explicit KMSIndicatorView(QWidget* parent);
    ZRButton* exitButton() const { return m_exitButton; }
    ZRButton* minimizeButton() const { return m_minimizeButton; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZRButton* m_exitButton;
    ZRButton* m_minimizeButton;
};
