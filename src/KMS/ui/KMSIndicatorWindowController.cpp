// The toast's texts, pictures and placement, and how the bubbles, the balloon
// of the status-bar menu and the user's minimise and exit clicks move it.
#include "KMS/ui/KMSIndicatorWindowController.h"
#include "platform/Wiring.h"

#include "settings/ShortcutKeyForwarding.h"
#include "common/LocalExtensions.h"
#include "platform/ImageStore.h"
#include "platform/NotificationCenter.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace {
constexpr QSize kToastSize(350, 84);

ZRButton* dashboardButton(int kind, const QRect& frame, QWidget* parent)
{
    auto cell = std::make_unique<ZRDashBoardButtonCell>();
    cell->setDashBoardType(kind);
    auto* button = new ZRButton(parent, std::move(cell));
    button->setGeometry(frame);
    return button;
}
}  // namespace

KMSIndicatorView::KMSIndicatorView(QWidget* parent) : QWidget(parent)
{
    m_exitButton = dashboardButton(3, QRect(kToastSize.width() - 22, 4, 18, 18), this);
    m_minimizeButton = dashboardButton(4, QRect(kToastSize.width() - 42, 4, 18, 18), this);
    m_exitButton->show();
    m_minimizeButton->show();
}

void KMSIndicatorView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(path, QColor(250, 250, 250, 245));
    painter.setPen(QColor(0xdc, 0xdc, 0xdc));
    painter.drawPath(path);
}

KMSIndicatorWindowController& KMSIndicatorWindowController::sharedInstance()
{
    static QMutex creation;
    QMutexLocker lock(&creation);
    static KMSIndicatorWindowController* instance = new KMSIndicatorWindowController;
    return *instance;
}

KMSIndicatorWindowController::KMSIndicatorWindowController()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(titleText());
    setFixedSize(kToastSize);
    m_view = new KMSIndicatorView(this);
    m_view->setGeometry(rect());
    m_modeImageView = new QLabel(m_view);
    m_modeImageView->setGeometry(10, 12, 120, 60);
    m_KMSSharing = new QLabel(m_view);
    m_KMSSharing->setGeometry(138, 8, 170, 18);
    QFont bold = m_KMSSharing->font();
    bold.setPixelSize(11);
    bold.setBold(true);
    m_KMSSharing->setFont(bold);
    m_indicatorInformationString = new QLabel(m_view);
    m_indicatorInformationString->setGeometry(138, 28, 204, 50);
    m_indicatorInformationString->setWordWrap(true);
    m_indicatorInformationString->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont small = m_indicatorInformationString->font();
    small.setPixelSize(11);
    m_indicatorInformationString->setFont(small);
    m_indicatorInformationString->setStyleSheet(QStringLiteral("color: #444444"));
    connect(m_view->exitButton(), &ZRButton::clicked, this, [this] { didClickExitButton(); });
    connect(m_view->minimizeButton(), &ZRButton::clicked, this, [this] { didClickMinimizeButton(); });

    platform::NotificationCenter::defaultCenter().addObserver(
        this, kBalloonToolTipShowNotification,
        [this](const platform::Notification& n) { showedBalloonTooltip(n.userInfo); });
    initIndicatorWhenChangeModeKMS();
}

KMSIndicatorWindowController::~KMSIndicatorWindowController()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

QString KMSIndicatorWindowController::informationText() const
{
    return m_indicatorInformationString->text();
}

QString KMSIndicatorWindowController::titleText() const
{
    return localizedString(QStringLiteral("NAS_KEYBOARD_SHARING_MODE")).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

void KMSIndicatorWindowController::setImageName(const QString& name)
{
    m_imageName = name;
    m_modeImageView->setPixmap(QPixmap::fromImage(platform::imageNamed(name)));
}

void KMSIndicatorWindowController::initIndicatorWhenChangeModeKMS()
{
    m_indicatorInformationString->setText(localizedString(QStringLiteral("NAS_USE_KMS_ON_MOBILE")));
    m_isHiding = false;
    m_KMSSharing->setText(titleText());
    setImageName(QStringLiteral("toast_image_1"));
}

QRect KMSIndicatorWindowController::indicatorFrame(const QRect& availableArea, QSize size, int balloonToolTipSize)
{
    return QRect(QPoint(availableArea.x() + availableArea.width() - size.width() - 10,
                        availableArea.y() + balloonToolTipSize),
                 size);
}

void KMSIndicatorWindowController::setKMSIndicatorOrigin()
{
    QScreen* primary = QGuiApplication::primaryScreen();
    const QRect area = primary ? primary->availableGeometry() : QRect();
    setGeometry(indicatorFrame(area, size(), m_balloonToolTipSize));
}

void KMSIndicatorWindowController::showedBalloonTooltip(const QVariantMap& userInfo)
{
    const QVariant value = userInfo.value(kBalloonToolTipShowNotification);
    if (!value.isValid())
        m_balloonToolTipSize = 20;
    else if (value.toInt() == 0)
        m_balloonToolTipSize = 0;
    else
        m_balloonToolTipSize = value.toInt() + 30;
    setKMSIndicatorOrigin();
}

void KMSIndicatorWindowController::showWindow()
{
    setKMSIndicatorOrigin();
    if (m_environment && m_environment->isBubbleShowing()) {
        m_canShowAffter = true;
        return;
    }
    show();
    initIndicatorWhenChangeModeKMS();
}

void KMSIndicatorWindowController::showIndicatorWindowAfterEnteringPhone()
{
    if (!m_isHiding)
        showWindow();
    m_stayInPhone = true;
    changeModeImageView();
    m_indicatorInformationString->setText(localizedString(QStringLiteral("NAS_KMS_MOVE_TO_MOBILE")));
}

void KMSIndicatorWindowController::showIndicatorWindowAfterLeavingPhone()
{
    if (!m_isHiding)
        showWindow();
    m_stayInPhone = false;
    changeModeImageView();
    m_indicatorInformationString->setText(localizedString(QStringLiteral("NAS_KMS_RETURN_TO_PC")));
}

void KMSIndicatorWindowController::didChangePhoneDirection(const QString& direction)
{
    m_phoneDirection = direction;
    changeModeImageView();
}

void KMSIndicatorWindowController::showIndicatorWindowWhile(double)
{
    m_indicatorInformationString->setText(localizedString(QStringLiteral("NAS_USE_KMS_ON_MOBILE")));
    setImageName(QStringLiteral("toast_default"));
    showWindow();
}

void KMSIndicatorWindowController::closeIndicatorWindow()
{
    if (isVisible())
        close();
}

QString KMSIndicatorWindowController::findModeImageWithDirection(const QString& direction, bool stayInPhone)
{
    const QString side = direction.isEmpty() ? QString::fromLatin1(KMSSettingDevicePositionLeft) : direction;
    QString sideDigit = side == QLatin1String(KMSSettingDevicePositionLeft) ? QStringLiteral("1") : QStringLiteral("2");
    if (!stayInPhone)
        sideDigit = sideDigit == QLatin1String("1") ? QStringLiteral("2") : QStringLiteral("1");
    return QStringLiteral("toast_image_%1_%2").arg(stayInPhone ? QStringLiteral("2") : QStringLiteral("3"), sideDigit);
}

void KMSIndicatorWindowController::changeModeImageView()
{
    setImageName(findModeImageWithDirection(m_phoneDirection, m_stayInPhone));
}

void KMSIndicatorWindowController::didClickMinimizeButton()
{
    m_isHiding = true;
    m_canShowAffter = false;
    m_wasMinimized = true;
    showMinimized();
}

void KMSIndicatorWindowController::windowDidDeminiaturize()
{
    m_wasMinimized = false;
    m_isHiding = false;
    m_canShowAffter = true;
}

void KMSIndicatorWindowController::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && m_wasMinimized && !(windowState() & Qt::WindowMinimized))
        windowDidDeminiaturize();
}

void KMSIndicatorWindowController::didClickExitButton()
{
    if (!m_environment || m_environment->isDisconnectPopup() || m_environment->isChangeModePopUp())
        return;
    m_environment->showDisconnectPopup();
}

void KMSIndicatorWindowController::keyPressEvent(QKeyEvent* event)
{
    if (!ShortcutKeyForwarding::forwardUnlessShortcut(this, *event, true))
        QWidget::keyPressEvent(event);
}

void KMSIndicatorWindowController::keyReleaseEvent(QKeyEvent* event)
{
    if (!ShortcutKeyForwarding::forwardUnlessShortcut(this, *event, false))
        QWidget::keyReleaseEvent(event);
}

VQ_WIRED_SLOT("KMSIndicatorWindowController::environment", KMSIndicatorWindowController::sharedInstance().environment());
