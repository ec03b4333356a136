// The first-launch view: its layout, the six screens, the cross-fade, the more
// menu and the window drag from the background.
#include "ui/mainwindow/FirstLaunchViewController.h"

#include "common/LocalExtensions.h"
#include "file_transfer/ui/DropBoxButtonCell.h"
#include "file_transfer/ui/DropBoxView.h"
#include "platform/AttachedWindow.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "ui/mainwindow/DashboardButton.h"
#include "ui/mainwindow/FadingImageView.h"
#include "ui/mainwindow/MainWindowServices.h"
#include "ui/mainwindow/VeloquinMainWindow.h"
#include "ui/toolkit/CyclingImageView.h"
#include "ui/toolkit/NASSequenceImageView.h"
#include "ui/toolkit/SkinDrawing.h"
#include "ui/toolkit/TextField.h"
#include "ui/toolkit/VeloquinSubViewBase.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRTitleButtonCells.h"

#include <QFontMetricsF>

#include <algorithm>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

namespace {

using mainwindowui::dashboardButton;

const QColor kPanel(0xfa, 0xfa, 0xfa);
const QColor kText(0x44, 0x44, 0x44);
const QColor kBlue(0x2c, 0xa3, 0xe1);

constexpr double kWidth = FirstLaunchViewController::kWidth;
constexpr double kScreensHeight = 409;  // the container of the screens
constexpr double kAnimationY = 279;     // where the scanning animation sits
constexpr double kTitleHeight = 36;
constexpr double kBottomMargin = 6;

platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }
QString text(const char* key) { return localizedString(QString::fromLatin1(key)); }

// A screen with the panel's colour, so it hides whatever lies beneath it.
platform::View* panelView(const QRectF& frame, QWidget* parent)
{
    auto* view = new platform::View(frame, parent);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, kPanel);
    view->setPalette(palette);
    view->setAutoFillBackground(true);
    return view;
}

TextField* textField(const QRectF& frame, QWidget* parent, double pointSize, const QColor& colour,
                     Qt::Alignment alignment = Qt::AlignCenter, bool bold = false)
{
    auto* field = new TextField(QString(), parent);
    QFont font = toolkit::systemFont(pointSize);
    font.setBold(bold);
    field->setFont(font);
    QPalette palette = field->palette();
    palette.setColor(QPalette::WindowText, colour);
    field->setPalette(palette);
    field->setAlignment(alignment);
    field->setWordWrap(true);
    platform::View::setFrameOf(field, frame);
    return field;
}

// The drop-down panel's rows stand inside its border's stroke and clear of its rounded corners.
constexpr double kMenuRowHeight = 30;
constexpr double kMenuInset = 4;

ZRButton* menuItem(const char* key, int row, QWidget* parent)
{
    auto* button = new ZRButton(parent, std::make_unique<DropBoxButtonCell>());
    button->setTitle(text(key));
    platform::View::setFrameOf(button, QRectF(1, kMenuInset + row * kMenuRowHeight, 178, kMenuRowHeight));
    return button;
}

// The view learns the signal as its level image; each level stands for one
// strength of its band, so the popup words it as the level does.
int signalForImage(const QString& imageName)
{
    static const int kBandSignal[] = {-111, -105, -85, -60, -50};
    const int level = imageName.right(2).toInt();
    return kBandSignal[std::clamp(level, 0, 4)];
}

}  // namespace

FirstLaunchViewController::FirstLaunchViewController(FirstLaunchViewControllerHost* host,
                                                     VQFirstLaunchPairing* pairing,
                                                     std::unique_ptr<RepeatingTicker> crossFadeTicker, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_pairing(pairing)
{
    layoutViews();
    if (m_pairing)
        m_pairing->attachToFirstLaunchView(this);
    m_crossFade = std::make_unique<FirstLaunchCrossFade>(
        [this](float inside, float outside) {
            insideImage->setAlphaValue(inside);
            outsideImage->setAlphaValue(outside);
        },
        std::move(crossFadeTicker));
    awakeFromNib();
}

FirstLaunchViewController::~FirstLaunchViewController()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    m_stillAlive = false;
    if (m_pairing)
        m_pairing->stopJobs();
    m_crossFade->stop();
    hiddenSignalWifi();
    // The menu view may sit in the window's popup; it goes with this controller.
    if (m_host && m_host->mainWindow() && m_host->mainWindow()->menuWindow())
        m_host->mainWindow()->closeWindowMenu();
    // The screens not placed now, the menu and the view are this controller's.
    for (const QPointer<QWidget>& owned : m_owned) {
        if (owned && (!owned->parentWidget() || owned == contentView))
            delete owned.data();
    }
}

// The layout of the view and its screens, in y-up frames.
void FirstLaunchViewController::layoutViews()
{
    const double height = kHeight;
    static_assert(kHeight == kTitleHeight + kScreensHeight + kBottomMargin);
    contentView = new VeloquinViewBase(QRectF(0, 0, kWidth, height), nullptr);
    contentView->setBackgroundColor(kPanel);

    titleLabel = textField(QRectF(14, height - 28, 200, 20), contentView, 13, kText, Qt::AlignLeft | Qt::AlignVCenter, true);
    wifiSignal = new SignalWifiFirstLauchView(contentView);
    wifiSignal->setFrame(QRectF(232, height - 28, 20, 20));
    moreButton = dashboardButton(0, QRectF(258, height - 30, 24, 24), contentView);
    minimizeButton = dashboardButton(1, QRectF(284, height - 30, 24, 24), contentView);
    closeButton = dashboardButton(2, QRectF(310, height - 30, 24, 24), contentView);

    mainFirstLaunchView = new platform::View(QRectF(0, kBottomMargin, kWidth, kScreensHeight), contentView);
    // The screens are as wide as the panel; its side borders stay visible over them.
    mainFirstLaunchView->setMask(QRect(1, 0, int(kWidth) - 2, int(kScreensHeight)));

    // Scanning animation: the two cross-fading pictures and the arrow down to the list.
    mainAnimationConnectingView = panelView(QRectF(0, kAnimationY, kWidth, kScreensHeight - kAnimationY), nullptr);
    outsideImage = new FadingImageView(QRectF(102, 36, 140, 90), mainAnimationConnectingView);
    outsideImage->setImageName(QStringLiteral("launch_devices_apart"));
    insideImage = new FadingImageView(QRectF(102, 36, 140, 90), mainAnimationConnectingView);
    insideImage->setImageName(QStringLiteral("launch_devices_linked"));
    arrowSequenceImage = new NASSequenceImageView(mainAnimationConnectingView);
    arrowSequenceImage->setFrame(QRectF(160, 2, 24, 32));

    // Scanning area and the way to connect.
    deviceScanView = panelView(QRectF(0, 0, kWidth, kAnimationY), nullptr);
    scanningDeviceView = new VeloquinSubViewBase(QRectF(12, 235, 320, 32), deviceScanView);
    cyclingScanDevice = new CyclingImageView(deviceScanView);
    cyclingScanDevice->setFrame(QRectF(26, 243, 16, 16));
    availableDeviceLabel = textField(QRectF(50, 241, 270, 20), deviceScanView, 12, kText, Qt::AlignLeft | Qt::AlignVCenter);
    scanToConnect = textField(QRectF(24, 150, 296, 60), deviceScanView, 12, kText);

    // Discovered phones (the list itself is filled by the pairing subsystem).
    availableDeviceView = panelView(QRectF(0, 0, kWidth, kAnimationY), nullptr);
    unableFindDevice = textField(QRectF(24, 10, 296, 18), availableDeviceView, 11, kBlue);

    recentlyDeviceView = panelView(QRectF(0, 175, kWidth, 104), nullptr);
    recentlyConnectedDevice = textField(QRectF(16, 76, 312, 20), recentlyDeviceView, 11, kText, Qt::AlignLeft | Qt::AlignVCenter);
    recentlyDeviceLabel = new VeloquinSubViewBase(QRectF(12, 12, 320, 56), recentlyDeviceView);
    recentDeviceIcon = new FadingImageView(QRectF(24, 22, 36, 36), recentlyDeviceView);
    recentDeviceName = textField(QRectF(70, 30, 250, 20), recentlyDeviceView, 13, kText, Qt::AlignLeft | Qt::AlignVCenter);

    // Start screen.
    firstLaunchView = panelView(QRectF(0, 126, kWidth, kScreensHeight - 126), nullptr);
    auto* startPicture = new FadingImageView(QRectF(102, 190, 140, 90), firstLaunchView);
    startPicture->setImageName(QStringLiteral("launch_devices_linked"));
    syncSequenceImage = new NASSequenceImageView(firstLaunchView);
    syncSequenceImage->setFrame(QRectF(152, 172, 40, 12));
    firstLaunchStartContext = textField(QRectF(24, 94, 296, 48), firstLaunchView, 13, kText);
    toStartVeloquin = textField(QRectF(24, 62, 296, 20), firstLaunchView, 12, kText);
    auto startCell = std::make_unique<ZRGradientRectButton>();
    scanButton = new ZRButton(firstLaunchView, std::move(startCell));
    platform::View::setFrameOf(scanButton, QRectF(112, 16, 120, 34));

    // Connecting animation.
    connectingToDeviceView = panelView(QRectF(0, 0, kWidth, kScreensHeight), nullptr);
    cyclingConnectingToDevice = new CyclingImageView(connectingToDeviceView);
    cyclingConnectingToDevice->setFrame(QRectF(58, 216, 16, 16));
    deviceNameViaConnectLabel =
        textField(QRectF(82, 212, 250, 24), connectingToDeviceView, 12, kText, Qt::AlignLeft | Qt::AlignVCenter);

    // The more button's drop-down.
    firstLaunchMenuView = new DropBoxView(QRectF(0, 0, 180, 5 * kMenuRowHeight + 2 * kMenuInset), nullptr);
    firstLaunchMenuView->setBorderWithImageFileName(QStringLiteral("dashboard_drop_bg"));
    fagAndTipsButton = menuItem("NAS_MORE_FAQ_AND_TIPS", 0, firstLaunchMenuView);
    helpButton = menuItem("NAS_MENU_HELP", 1, firstLaunchMenuView);
    infoButton = menuItem("NAS_VELOQUIN_INFO", 2, firstLaunchMenuView);
    // The received-files folder, also without a phone: files of earlier connections stay there.
    incomingFileButton = menuItem("NAS_OPT_FILE_TRANSFER_HISTORY_ABB", 3, firstLaunchMenuView);
    settingButton = menuItem("NAS_SETTINGS", 4, firstLaunchMenuView);
    firstLaunchMenuView->hide();
    m_owned = {mainAnimationConnectingView, deviceScanView, availableDeviceView, recentlyDeviceView,
               firstLaunchView, connectingToDeviceView, firstLaunchMenuView, contentView};

    connect(scanButton, &ZRButton::clicked, this, [this] { didClickScanButton(); });
    connect(moreButton, &ZRButton::clicked, this, [this] { didClickMoreButton(); });
    connect(minimizeButton, &ZRButton::clicked, this, [this] { didClickMinimizeButton(); });
    connect(closeButton, &ZRButton::clicked, this, [this] { didClickCloseButton(); });
    const auto menuAction = [this](ZRButton* item, void (FirstLaunchViewControllerHost::*action)()) {
        connect(item, &ZRButton::clicked, this, [this, item, action] {
            item->cell()->setButtonState(0);
            if (m_host && m_host->mainWindow())
                m_host->mainWindow()->closeWindowMenu();
            if (m_host)
                (m_host->*action)();
        });
    };
    menuAction(settingButton, &FirstLaunchViewControllerHost::openSettingsClick);
    menuAction(infoButton, &FirstLaunchViewControllerHost::openInformationClick);
    menuAction(helpButton, &FirstLaunchViewControllerHost::openHelpClick);
    menuAction(fagAndTipsButton, &FirstLaunchViewControllerHost::openFAQsandTips);
    menuAction(incomingFileButton, &FirstLaunchViewControllerHost::openIncomingFile);
    contentView->installEventFilter(this);
}

double FirstLaunchViewController::startContextHeight(double fittingWidth, double fieldWidth, double fieldHeight)
{
    return fittingWidth > 2 * fieldWidth ? fieldHeight * 1.5 : fieldHeight;
}

void FirstLaunchViewController::awakeFromNib()
{
    platform::NotificationCenter::defaultCenter().addObserver(this, "OPENVELOQUIN", [this](const platform::Notification&) {
        if (m_host && m_host->mainWindow())
            m_host->mainWindow()->makeKeyAndOrderFront();
    });
    m_crossFade->start();
    wifiSignal->setDelegate(this);

    const bool didClickScan = defaults().boolForKey(QStringLiteral("DID_CLICK_SCAN"));
    if (didClickScan) {
        scanButton->hide();
        if (m_host)
            m_host->willConnectDevice();
        setFirstLaunchState(m_host ? m_host->recentlyState() : FirstLaunchScanning);
    }

    syncSequenceImage->loadingSequenceImagesWithFileName(QStringLiteral("launch_sync_00"), 4, 1.0, false);
    syncSequenceImage->startCycling();
    arrowSequenceImage->loadingSequenceImagesWithFileName(QStringLiteral("arrow_00"), 17, 1.0, false);
    arrowSequenceImage->startCycling();

    recentlyConnectedDevice->setText(text("NAS_RECENTLY_CONNECTED_DEVICE"));
    unableFindDevice->setText(text("NAS_FIND_DEVICE"));
    firstLaunchStartContext->setText(text("NAS_FIRST_LAUNCHER_START_CONTEXT"));
    const double fitting = QFontMetricsF(firstLaunchStartContext->font()).horizontalAdvance(firstLaunchStartContext->text());
    const QRectF startFrame = platform::View::frameOf(firstLaunchStartContext);
    const double startHeight = startContextHeight(fitting, startFrame.width(), startFrame.height());
    platform::View::setFrameOf(firstLaunchStartContext,
                               QRectF(startFrame.x(), startFrame.y(), startFrame.width(), startHeight));

    contentView->setBorderWithImageFileName(QStringLiteral("dash_title_frame"));
    moreButton->setToolTip(text("NAS_TITLE_MORE"));
    scanningDeviceView->setBackgroundWithImage(QStringLiteral("btn_bg_nor"), false);
    recentlyDeviceLabel->setBackgroundWithImage(QStringLiteral("btn_bg_nor"), false);

    titleLabel->setText(text("NAS_NortavoVeloquin").remove(QStringLiteral("(NRV)")));
    toStartVeloquin->setText(text("NAS_LAUNCHER_TOSTART"));
    scanToConnect->setText(text("NAS_SCAN_CONNECT_DEVICE_VIA_USB"));

    if (!didClickScan) {
        setFirstLaunchState(FirstLaunchFirstStart);
        if (auto* cell = dynamic_cast<ZRGradientRectButton*>(scanButton->cell()))
            cell->setGradientRectType(1);
        scanButton->setTitle(text("NAS_BTN_START"));
    }
    contentView->setViewController(this);

    QTimer::singleShot(100, this, [this] {
        if (m_stillAlive && m_pairing)
            m_pairing->startJobs();
    });
}

void FirstLaunchViewController::setFirstLaunchState(int state)
{
    m_state = state;
    firstLaunchViewWithState();
}

void FirstLaunchViewController::placeScreen(platform::View* screen, const QRectF& frame)
{
    screen->setParent(mainFirstLaunchView);
    screen->setFrame(frame);
    screen->show();
    screen->raise();
}

void FirstLaunchViewController::removeScreen(platform::View* screen)
{
    if (screen->parentWidget()) {
        screen->hide();
        screen->setParent(nullptr);
    }
}

void FirstLaunchViewController::firstLaunchViewWithState()
{
    availableDeviceLabel->setText(text("NAS_SCANNING_AVAILABLE_DEVICE"));
    const QVariantMap recent = m_host ? m_host->recentlyDeviceInfo() : QVariantMap();
    if (m_pairing)
        m_pairing->clearPinFields();
    cyclingConnectingToDevice->stopCycling();
    arrowSequenceImage->stopCycling();

    const auto moveX = [](QWidget* view, double x) {
        const QRectF f = platform::View::frameOf(view);
        platform::View::setFrameOf(view, QRectF(x, f.y(), f.width(), f.height()));
    };
    switch (m_state) {
    case FirstLaunchScanning:
        cyclingScanDevice->startCycling(QStringLiteral("Loading_00"));
        removeScreen(connectingToDeviceView);
        removeScreen(firstLaunchView);
        removeScreen(availableDeviceView);
        removeScreen(recentlyDeviceView);
        placeScreen(mainAnimationConnectingView, QRectF(0, kAnimationY, kWidth, kScreensHeight - kAnimationY));
        placeScreen(deviceScanView, QRectF(0, 0, kWidth, kAnimationY));
        arrowSequenceImage->startCycling();
        break;
    case FirstLaunchConnecting:
    case FirstLaunchConnectingByPin:
        removeScreen(availableDeviceView);
        removeScreen(recentlyDeviceView);
        removeScreen(deviceScanView);
        placeScreen(connectingToDeviceView, QRectF(0, 0, kWidth, kScreensHeight));
        deviceNameViaConnectLabel->setVisible(m_state == FirstLaunchConnecting);
        moveX(cyclingConnectingToDevice, m_state == FirstLaunchConnecting ? 58 : 172);
        cyclingScanDevice->stopCycling();
        cyclingConnectingToDevice->startCycling(QStringLiteral("Loading_connecting_00"));
        break;
    case FirstLaunchDeviceList:
        scanningDeviceView->setIsBottom(false);
        removeScreen(deviceScanView);
        removeScreen(recentlyDeviceView);
        placeScreen(availableDeviceView, QRectF(0, 0, kWidth, kAnimationY));
        arrowSequenceImage->startCycling();
        break;
    case FirstLaunchFirstStart:
        scanButton->show();
        placeScreen(firstLaunchView, QRectF(0, 126, kWidth, kScreensHeight - 126));
        seedFirstStartDefaults();
        wifiSignal->hide();
        break;
    case FirstLaunchRecentDevice:
        recentDeviceIcon->setImageName(recent.value(QStringLiteral("NodeDeviceType")).toString() == QLatin1String("MOBILE")
                                           ? QStringLiteral("device_list_ic_mobile_recent")
                                           : QStringLiteral("device_list_ic_tablet_recent"));
        recentDeviceName->setText(recent.value(QStringLiteral("NodeFriendlyName")).toString());
        removeScreen(deviceScanView);
        placeScreen(availableDeviceView, QRectF(0, 0, kWidth, 175));
        placeScreen(recentlyDeviceView, QRectF(0, 175, kWidth, 104));
        arrowSequenceImage->startCycling();
        break;
    default:
        break;
    }
}

void FirstLaunchViewController::seedFirstStartDefaults()
{
    // Every load before the start button writes the first-start values again.
    auto& d = defaults();
    d.setBool(QStringLiteral("THEFIRSTOPENPSS"), true);
    d.setBool(QStringLiteral("TheFirstOpenDashboard"), true);
    d.setBool(QStringLiteral("AUDIO_PATH_CHANGE_TO_DEVICE"), false);
    d.setInteger(QStringLiteral("VELOQUIN_MODE"), 1);
    d.setBool(QStringLiteral("RegisterAutoConnectDevice"), true);
    d.setBool(QStringLiteral("StartAtLogIn"), true);
    // The phone's Back and Home keys (Linux input codes).
    d.setInteger(text("NAS_SETTING_RIGHT_MOUSE"), 158);
    d.setInteger(text("NAS_SETTING_MOUSE_WHEEL"), 172);
}

void FirstLaunchViewController::stopAnimationTimer() { m_crossFade->stop(); }

void FirstLaunchViewController::didClickScanButton()
{
    setFirstLaunchState(FirstLaunchScanning);
    defaults().setBool(QStringLiteral("DID_CLICK_SCAN"), true);
    if (m_host)
        m_host->willConnectDevice();
    scanButton->hide();
    wifiSignal->show();
}

QPointF FirstLaunchViewController::moreMenuAnchor() const
{
    // The window hangs the menu 16 points above its anchor and to its right:
    // the anchor is chosen so that the menu's top right corner meets the more
    // button's bottom right corner, keeping it on the window and off the title.
    const QRectF f = platform::View::frameOf(moreButton);
    const QRectF content = contentView->frame();
    return QPointF(f.x() + f.width() - firstLaunchMenuView->width() + content.x(), f.y() - 16 + content.y());
}

void FirstLaunchViewController::didClickMoreButton()
{
    if (moreButton->shownMenu() || !m_host || !m_host->mainWindow())
        return;
    m_host->mainWindow()->attachChildWindowMenu(moreMenuAnchor(), firstLaunchMenuView);
}

void FirstLaunchViewController::didClickMinimizeButton()
{
    minimizeButton->cell()->setButtonState(0);
    minimizeButton->update();
    if (m_host && m_host->mainWindow())
        m_host->mainWindow()->showMinimized();
}

void FirstLaunchViewController::didClickCloseButton()
{
    closeButton->cell()->setButtonState(0);
    closeButton->update();
    if (m_host && m_host->mainWindow())
        m_host->mainWindow()->hide();
}

void FirstLaunchViewController::didClickMoreInformation()
{
    if (m_host)
        m_host->openFAQsandTips();
}

void FirstLaunchViewController::drawSignalWifi()
{
    const int dBm = signalForImage(wifiSignal->imageName());
    // An open popup only takes the present strength and the size of its text.
    if (m_signalPopup) {
        if (auto* shown = qobject_cast<SignalWifiPopupContent*>(m_signalPopup->view())) {
            shown->showStrength(dBm);
            m_signalPopup->reposition();
        }
        return;
    }
    if (!m_host || !m_host->mainWindow())
        return;
    auto* content = new SignalWifiPopupContent();
    content->showStrength(dBm);
    platform::AttachedWindow::Options options;
    options.side = platform::AttachedWindow::Centered;
    options.borderWidth = 1;
    options.cornerRadius = 3;
    const QRectF f = wifiSignal->frame();
    m_signalPopup = new platform::AttachedWindow(content, QPointF(f.center().x(), f.y() - 20), m_host->mainWindow(), options);
    m_signalPopup->attachToParent();
}

void FirstLaunchViewController::hiddenSignalWifi()
{
    if (!m_signalPopup)
        return;
    platform::AttachedWindow* popup = m_signalPopup;
    m_signalPopup = nullptr;
    popup->detachFromParent();
    popup->close();
    popup->deleteLater();
}

bool FirstLaunchViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != contentView || !m_host || !m_host->mainWindow())
        return false;
    VeloquinMainWindow* window = m_host->mainWindow();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        m_dragging = true;
        m_dragStart = mouse->globalPosition();
        m_dragStartFrame = window->frame();
        return true;
    }
    case QEvent::MouseMove: {
        if (!m_dragging || !m_stillAlive)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Qt's global y grows downwards; frames grow upwards.
        const QPointF delta = mouse->globalPosition() - m_dragStart;
        window->moveWindowByDragWithDeltaPoint(QPointF(delta.x(), -delta.y()), m_dragStartFrame);
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (!m_dragging)
            return false;
        m_dragging = false;
        window->setFrame(window->flexibleFrame(window->frame()), false, false);
        return true;
    default:
        return false;
    }
}
