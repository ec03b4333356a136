// The dashboard's wiring, its header and mode buttons, the notifications it
// observes, and its teardown.
#include "ui/dashboard/DashBoardViewController.h"

#include "common/LocalExtensions.h"
#include "common/ViewUtil.h"
#include "phone_features/VQReplyMessageView.h"
#include "platform/AttachedWindow.h"
#include "platform/ImageStore.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "ui/dashboard/MoreMenuController.h"
#include "ui/dashboard/SignalWifiTooltipView.h"
#include "ui/favorites/FavoriteAppBar.h"
#include "ui/toolkit/NASSequenceImageView.h"
#include "ui/toolkit/SkinDrawing.h"
#include "ui/toolkit/TextField.h"
#include "ui/toolkit/VeloquinSubViewBase.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"
#include "ui/toolkit/ZRTitleButtonCells.h"

#include <QFontMetricsF>

#include <cmath>

namespace {

// True means the dashboard has not been placed yet; addDashboardView() sets it to false.
const QString kFirstOpenDashboard = QStringLiteral("TheFirstOpenDashboard");

platform::NotificationCenter& center() { return platform::NotificationCenter::defaultCenter(); }

// The north-south cursor of the resize edges, its hot spot at the picture's
// centre; the platform's own when the picture is missing.
QCursor createResizeCursor()
{
    const QImage cursorImage = platform::imageNamed(QStringLiteral("northSouthResizeCursor"));
    if (cursorImage.isNull())
        return QCursor(Qt::SizeVerCursor);
    // Half the width and height make the centre the hot spot: a 24 by 24 picture gets (12, 12).
    return QCursor(QPixmap::fromImage(cursorImage), cursorImage.width() / 2, cursorImage.height() / 2);
}

// A button with another kind of cell keeps its look and is merely repainted.
void setDashType(ZRButton* button, int type)
{
    if (auto* cell = button->cellAs<ZRDashBoardButtonCell>())
        cell->setDashBoardType(type);
    button->update();
}

}  // namespace

// loadNib() has to come before awakeFromNib(), which uses the views without testing them for null.
// The relay is not owned and may be null, so each use of it here is guarded.
DashBoardViewController::DashBoardViewController(DashboardHost host, DashboardControllerRelay* relay, QObject* parent)
    : QObject(parent)
    , m_host(std::move(host))
    , m_relay(relay)
{
    m_stillAlive = true;
    loadNib();
    awakeFromNib();
}

void DashBoardViewController::awakeFromNib()
{
    if (m_relay)
        m_relay->setIsCryptoPPShouldGenerated(true);
    indexOfDelayApp = -1;
    allowEdit = false;

    m_contentView->setBorderWithImageFileName(QStringLiteral("dash_frame"));
    m_contentView->setBackgroundColor(QColor::fromRgbF(0.9294, 0.9294, 0.9294, 1.0));

    // Only the source is set here; the records come with setNotifies() further down, once the
    // views are ready.
    notificationsTableView->setDataSource(this);

    setDashType(moreButton, 0);
    moreButton->setTitle(localizedString(QStringLiteral("NAS_TITLE_MORE")));
    setDashType(minimizeButton, 1);
    setDashType(closeButton, 2);

    // The clear button hugs the right edge at its title's width.
    clearButton->setTitle(localizedString(QStringLiteral("NAS_CLEAR")));
    // With a title 31.6 wide the button becomes 31 + 18 = 49 wide and starts at 344 - 49 - 20 =
    // 275, so its right edge stays at 324 whatever the language.
    const double titleWidth = QFontMetricsF(clearButton->font()).horizontalAdvance(clearButton->title());
    QRectF clear = platform::View::frameOf(clearButton);
    clear.setWidth(std::floor(titleWidth) + 18);
    clear.setHeight(15);
    clear.moveLeft(kWidth - clear.width() - 20);
    platform::View::setFrameOf(clearButton, clear);

    NotificationText->setText(localizedString(QStringLiteral("NAS_NOTIFICATIONS")));
    QPalette palette = NotificationText->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(0.0978, 0.4756, 0.6711));
    NotificationText->setPalette(palette);
    titleText->setText(localizedString(QStringLiteral("NAS_NortavoVeloquin")));
    cancelReorderFavoriteAppButton->setTitle(localizedString(QStringLiteral("NAS_CANCEL")));
    doneReorderFavoriteAppButton->setTitle(localizedString(QStringLiteral("NAS_DONE")));
    setDashType(cancelReorderFavoriteAppButton, 9);
    setDashType(doneReorderFavoriteAppButton, 9);
    cancelReorderFavoriteAppButton->hide();
    doneReorderFavoriteAppButton->hide();

    if (m_relay) {
        const QString name = m_relay->userFriendlyDisplayName();
        // An empty name leaves the label with the text it already has.
        if (!name.isEmpty())
            deviceNameLabel->setText(name);
    }

    setUpFavoriteBar();
    registerNotifications();

    isExpanded = false;
    notificationsTableView->setAction([this] { executeAppIsSelected(); });

    // The condition groups as (relay and tablet mode), so type 7 is also the choice without a
    // relay.
    setDashType(phoneMirroringButton, m_relay && m_relay->isTabletMode() ? 8 : 7);

    playMusicView->setBackgroundWithOneImage(QStringLiteral("dashboard_music_bg"), true);
    colorChangeView->setAutoFillBackground(false);

    // The pictures are loaded ahead and the cycling is stopped at once: the animation waits for
    // followMirroringWindowState() to report state 1.
    loadingPSSScreenAnimate->loadingSequenceImagesWithFileName(QStringLiteral("Splash_VGA_00"), 23, 0.5, true);
    loadingPSSScreenAnimate->stopCycling();

    dragDropDashBoardView->setGeometry(m_contentView->rect());

    closeButton->setToolTip(localizedString(QStringLiteral("NAS_BUTTON_CLOSE")));
    minimizeButton->setToolTip(localizedString(QStringLiteral("NAS_BUTTON_MINIMIZE")));

    m_northSouthResizeCursor = createResizeCursor();
    // Pointer events no subview takes travel on to this controller.
    m_contentView->setViewController(this);
    isOpenMusicPlayer = false;

    // The favourite bar's menu: titles only; its actions come with the bar.
    reorderItemMenu->setText(localizedString(QStringLiteral("NAS_REORDER_FAVORITES")));
    deleteItemMenu->setText(localizedString(QStringLiteral("NAS_DELETE_FAVORITE_APP")));

    connect(minimizeButton, &ZRButton::clicked, this, [this] { minimizeDashboard(); });
    connect(closeButton, &ZRButton::clicked, this, [this] { didClickOKButton(); });
    connect(phoneMirroringButton, &ZRButton::clicked, this, [this] { actionPhoneMirroring(); });
    connect(clearButton, &ZRButton::clicked, this, [this] { clearAllNotifications(); });

    // Without a relay the list starts empty.
    setNotifies(m_relay ? m_relay->notifies() : QList<std::shared_ptr<VQNotificationRecord>>());

    setUpDropViews();
    wifiImage->setHoverHandlers([this] { ShowWifiSignal(); }, [this] { HiddenWifiSignal(); });
    connect(moreButton, &ZRButton::clicked, this, [this] { moreButtonClick(); });
    // Labels pass presses on: a press on them moves the window.
    for (QWidget* label : {static_cast<QWidget*>(titleText), static_cast<QWidget*>(deviceNameLabel)})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The filter lets this controller see the content view's events in eventFilter(); the
    // destructor takes it off again. Mouse tracking adds the moves made with no button pressed,
    // which Qt otherwise does not deliver.
    m_contentView->installEventFilter(this);
    m_contentView->setMouseTracking(true);

    if (platform::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("SHOW_FILE_SHARING_FIELD"))) {
        // Marks the zone as expected during the delay, so that dropZoneHeightToCome() can count
        // its height before it is there. releaseAllData() cancels the delayed call, so it cannot
        // run on a destroyed controller.
        m_dropZoneToCome = true;
        platform::RunLoop::performAfter(this, "addDragDropViewToDashboard", 0.05, [this] {
            // Copied first, because adding the zone ends the waiting that the member stands for;
            // read afterwards, it could no longer tell whether the frame needs saving.
            const bool toCome = m_dropZoneToCome;
            addDragDropViewToDashboard();
            // The frame restored for this connection was taken less the zone:
            // saved whole again, the next connection restores the same height.
            if (toCome)
                saveDashboardFrame();
        });
    }
}

void DashBoardViewController::registerNotifications()
{
    // The same methods serve a click and a notification, so other parts can switch modes without
    // knowing the dashboard. The callbacks capture this and are removed in releaseAllData().
    center().addObserver(this, QStringLiteral("ENABLE_KMS"), [this](const platform::Notification&) { enableKMSClick(); });
    center().addObserver(this, QStringLiteral("ENABLE_PSS"),
                         [this](const platform::Notification&) { actionPhoneMirroring(); });
    center().addObserver(this, QStringLiteral("RunFavouriteAppIsSelected"), [this](const platform::Notification&) {
        // The bar can be absent: it is released during teardown, before the views are.
        if (m_favoriteBar)
            m_favoriteBar->setSelectedFavouriteApp();
    });
}

void DashBoardViewController::addDashboardView()
{
    if (m_addedToWindow)
        return;
    // Set before the work, so a call that comes back here while the bar is being added returns at
    // once and the window does not grow twice.
    m_addedToWindow = true;
    // The window grows by the bar, which the layout puts under the header.
    withNotificationsFixed([this] {
        if (m_host.addOwnSubView)
            m_host.addOwnSubView(favoriteAppContainer);
    });

    // Changing a QWidget's parent hides it and moves it to the origin, hence the geometry and
    // show() afterwards.
    dragDropDashBoardView->setParent(m_contentView);
    dragDropDashBoardView->setGeometry(m_contentView->rect());
    dragDropDashBoardView->show();

    auto& defaults = platform::UserDefaults::standardUserDefaults();
    if (defaults.boolForKey(kFirstOpenDashboard)) {
        // The origin counts y upwards, so y = screen height lies above the top edge. For a 1440 by
        // 900 screen and a 344 wide window it is (1096, 900), with the right edges aligned.
        // Without a screen frame, window or move callback the window stays where it is.
        const auto screen = m_host.mainScreenFrame ? m_host.mainScreenFrame() : std::nullopt;
        if (screen && m_host.mainWindow && m_host.moveWindowOrigin) {
            // Off the top-right corner; the fit brings it into the visible area.
            m_host.moveWindowOrigin(QPointF(screen->width() - m_host.mainWindow->width(), screen->height()));
        }
        // Cleared whether or not the window could be moved, so the placement is tried a single
        // time.
        defaults.setBool(kFirstOpenDashboard, false);
    }
}

// ---- header -----------------------------------------------------------------

void DashBoardViewController::actionPhoneMirroring()
{
    // Full screen is left before the mirroring window is asked for, and the rotation is
    // initialised last, after that request.
    if (m_relay && m_relay->isFullScreenActive())
        m_relay->closeFullScreen();
    if (m_host.openMirroring)
        m_host.openMirroring();
    if (m_relay)
        m_relay->initRotate();
}

// Toggles keyboard and mouse sharing according to the relay's main state. The menu is closed
// first, since the click may have come from one of its items, and the item's button is reset at
// the end whatever the state was.
void DashBoardViewController::enableKMSClick()
{
    if (m_moreMenu)
        m_moreMenu->cancelTrackingWithoutAnimation();
    if (m_host.setShowMoreDrop)
        m_host.setShowMoreDrop(false);
    if (m_relay) {
        switch (m_relay->mainState()) {
        case 1:
            // From state 1 the state is not changed here; the host's changeMode callback decides
            // what follows.
            if (m_host.changeMode)
                m_host.changeMode();
            break;
        case 2:
            // Sharing is on, so this turns it off: 2 becomes 3. The new state is set before the
            // notifications go out, so observers that ask for it already see 3. An open
            // change-mode popup would now ask about a mode that has ended, and is told to close.
            m_relay->setMainState(3);
            center().post(QStringLiteral("FOCUS_OUT_VIRTUAL"));
            if (m_relay->isChangeModePopUp())
                center().post(QStringLiteral("CLOSE_CHANGE_MODE_POPUP"));
            break;
        default:
            // Any state other than 1 and 2 goes straight to 2, with no question asked. A click
            // from 3 therefore leads back to 2, and the next one to 3 again.
            m_relay->setMainState(2);
            break;
        }
    }
    // Null until the menu has been built with this item, and again once that button is deleted.
    if (dashboardMoreEnableKMSButton) {
        dashboardMoreEnableKMSButton->cell()->setButtonState(0);
        dashboardMoreEnableKMSButton->update();
    }
}

void DashBoardViewController::minimizeDashboard()
{
    minimizeButton->cell()->setButtonState(0);
    // The tooltip is emptied so that it does not linger while the window is minimised;
    // windowDidDeminiaturize() puts it back.
    minimizeButton->setToolTip(QString());
    if (m_host.mainWindow)
        m_host.mainWindow->showMinimized();
}

void DashBoardViewController::windowDidDeminiaturize()
{
    minimizeButton->setToolTip(localizedString(QStringLiteral("NAS_BUTTON_MINIMIZE")));
}

// Handler of the header's close button, despite its name. It leaves the button without a tooltip
// until setCloseButtonToolTip() gives it one.
void DashBoardViewController::didClickOKButton()
{
    if (m_host.mainWindow)
        m_host.mainWindow->close();
    closeButton->cell()->setButtonState(0);
    closeButton->setToolTip(QString());
}

void DashBoardViewController::tableClick()
{
    if (m_host.checkMouseLocalToCloseMoreDrop)
        m_host.checkMouseLocalToCloseMoreDrop();
}

// State 1 runs the animation, state 2 shows the loaded image, and the others switch both off. As
// each call sets both, the two can never be on together, whatever state came before.
void DashBoardViewController::followMirroringWindowState(int state)
{
    setPhoneMirroringLoading(state == 1);
    setPhoneMirroringLoaded(state == 2);
}

void DashBoardViewController::setPhoneMirroringLoaded(bool loaded)
{
    // Unlike setDashType(), this uses the cell without a test, so the mirroring button must keep a
    // ZRDashBoardButtonCell.
    phoneMirroringButton->cellAs<ZRDashBoardButtonCell>()->setIsLoaded(loaded);
    phoneMirroringButton->update();
}

void DashBoardViewController::setPhoneMirroringLoading(bool animating)
{
    // Stopped first in either case, so a repeated true restarts the cycle instead of starting it
    // on top of a running one.
    loadingPSSScreenAnimate->stopCycling();
    if (animating)
        loadingPSSScreenAnimate->startCycling();
}

void DashBoardViewController::setDeviceName(const QString& name) { deviceNameLabel->setText(name); }

QString DashBoardViewController::deviceName() const { return deviceNameLabel->text(); }

void DashBoardViewController::setWifiImageName(const QString& name) { wifiImage->setImageName(name); }

QString DashBoardViewController::wifiImageName() const { return wifiImage->imageName(); }

void DashBoardViewController::setCloseButtonToolTip(const QString& toolTip) { closeButton->setToolTip(toolTip); }

// ---- teardown -----------------------------------------------------------------

DashBoardViewController::~DashBoardViewController()
{
    // Cleared before anything is taken down, so code that asks stillAlive() during the teardown
    // gets false.
    m_stillAlive = false;
    // A running move or resize and the attached windows are ended while the views they work with
    // still exist.
    finishMouseTracking();
    HiddenPopOver();
    HiddenWifiSignal();
    if (m_contentView)
        m_contentView->removeEventFilter(this);
    releaseAllData();
    if (m_relay)
        m_relay->setIsHotspotWorking(false);
}

// The order matters: menus and expanded views are closed, then callbacks and delayed calls are cut
// off, and only then are the views deleted, so nothing can call in and find half of them gone.
void DashBoardViewController::releaseAllData()
{
    if (favoriteMenu)
        favoriteMenu->hide();
    if (m_moreMenu)
        m_moreMenu->cancelTrackingWithoutAnimation();
    closeExpandableView();
    for (const char* name : {"RunFavouriteAppIsSelected", "ENABLE_KMS", "ENABLE_PSS"})
        center().removeObserver(this, QString::fromLatin1(name));
    // Without a name this covers whatever else was registered for this controller, beyond the
    // three names above.
    center().removeObserver(this);
    platform::RunLoop::cancelPerforms(this);
    // The bar's object goes before favoriteAppContainer, the view it was set up with, is deleted
    // below.
    m_favoriteBar.reset();
    // Rows made by the table forget this controller.
    notificationsTableView->setDataSource(nullptr);
    // Comes after closeExpandableView(), because the shelf holds the expanded views while no
    // attached window shows one, and a QWidget deletes its children with it.
    delete m_expandedViewShelf;
    m_expandedViewShelf = nullptr;
    // Views another window may hold go first, then the panel with the rest.
    delete dragDropDashBoardView;
    // A deleted QWidget removes itself from its parent, so the content view will not delete it a
    // second time. The plain pointers are cleared by hand.
    dragDropDashBoardView = nullptr;
    delete dragdropNewView;
    dragdropNewView = nullptr;
    delete playMusicView;
    playMusicView = nullptr;
    delete favoriteAppContainer;
    favoriteAppContainer = nullptr;
    // Takes the remaining child views along. The QPointer becomes null by itself, and if the view
    // is already gone this deletes null, which does nothing.
    delete m_contentView.data();
}
