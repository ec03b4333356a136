// The skin view: loading the skin, laying out the mirrored screen, hot spots
// and controls, and stacking the view of the window's state.
#include "PSSWindow/SkinContentView.h"

#include "PSSClient/PSSPipelineRecords.h"
#include "PSSWindow/CapturingView.h"
#include "PSSWindow/PSSUtil.h"
#include "PSSWindow/PSSWindowServices.h"
#include "PSSWindow/SkinImageView.h"
#include "PSSWindow/SourceWorkingView.h"
#include "PSSWindow/VQConnectingView.h"
#include "common/LocalExtensions.h"
#include "platform/ImageStore.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"
#include "platform/RunLoop.h"
#include "ui/mainwindow/FirstLaunchCrossFade.h"
#include "ui/toolkit/CyclingImageView.h"
#include "ui/toolkit/DownUpButton.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"

#include <QLabel>
#include <QMenu>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace {

constexpr const char* kTag = "PSSWindow";
constexpr double kConnectingDelay = 0.1;

// The disconnected screen: a dark phone screen.
class DisconnectedView : public platform::View {
public:
    using platform::View::View;

protected:
    void drawContent(QPainter& painter) override { painter.fillRect(bounds(), QColor(34, 34, 34)); }
};

ZRButton* controlButton(QWidget* parent, std::int32_t controlType)
{
    auto cell = std::make_unique<ZRControlButtonCell>();
    cell->setControlType(controlType);
    return new ZRButton(parent, std::move(cell));
}

// The type selects the key drawn: buildControls passes 0 for home, 1 for menu and 2 for back, and
// setControlKinds may later change the menu key to 3.
DownUpButton* hotSpot(QWidget* parent, std::int32_t type)
{
    auto cell = std::make_unique<DownUpControlButtonCell>();
    cell->setDownUpType(type);
    return new DownUpButton(parent, std::move(cell));
}

// The box a frame covers after a turn about its origin (its bottom-left corner).
QRectF turnedBox(const QRectF& frame, double degrees)
{
    // Brings whole quarter turns into 0 to 3, negative ones included: -90 gives -1 and then 3, and
    // 450 gives 5 and then 1.
    const int quarter = ((int(degrees) / 90) % 4 + 4) % 4;
    switch (quarter) {
    case 1: // anticlockwise
        // With y upwards, a 30 by 40 frame at (10, 20) swings to the left of its origin and covers
        // 40 by 30 at (-30, 20).
        return QRectF(frame.x() - frame.height(), frame.y(), frame.height(), frame.width());
    case 2:
        return QRectF(frame.x() - frame.width(), frame.y() - frame.height(), frame.width(), frame.height());
    case 3: // clockwise
        // The clockwise turn drops below the origin instead: the same 30 by 40 frame at (10, 20)
        // covers 40 by 30 at (10, -10).
        return QRectF(frame.x(), frame.y() - frame.width(), frame.height(), frame.width());
    default:
        return frame;
    }
}

} // namespace

// Services and owner are borrowed and may be null, so their uses in this class check them first.
// The makers go through withDefaults and need no such check.
SkinContentView::SkinContentView(const PSSWindowViews& views, PSSWindowServices* services, SkinContentOwner* owner,
                                 QWidget* parent)
    : platform::View(parent), m_views(views.withDefaults()), m_services(services), m_owner(owner)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    // Views come before controls so that the controls start out stacked above them, and both come
    // before the observers, whose handlers touch them.
    buildViews();
    buildControls();
    observeNotifications();
    PSSUtil::sharedInstance().changeModeToOpenGL();
    m_sourceWorkingTextLabel->setText(localizedString(QStringLiteral("NAS_CLICK_TO_USE")));

    m_skinMenu = new QMenu(this);
    m_skinMenu->setTitle(QStringLiteral(" "));
    m_skinMenu->addAction(localizedString(QStringLiteral("NAS_KMS_ENABLE")), this,
                          &SkinContentView::didClickSkinMenuKMS);
    m_skinMenu->addSeparator();
    m_skinMenu->addAction(localizedString(QStringLiteral("NAS_BUTTON_CLOSE")), this,
                          &SkinContentView::closePSSInRightMenu);
    connect(m_skinImageView, &SkinImageView::contextMenuRequested, this, &SkinContentView::showSkinMenu);
}

SkinContentView::~SkinContentView()
{
    // Delayed calls and observers are registered under this object, and the STOP_ANIMATE observer
    // holds a bare pointer to it, so they must go before the view does.
    platform::RunLoop::cancelPerforms(this);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    m_tips.stopTimer();
}

// Siblings stack in the order they are created, so the skin picture lies at the bottom, the video
// above it and the input view above the video. The state views start hidden, and
// pssViewBringSubviewToFront picks the one to show.
void SkinContentView::buildViews()
{
    m_skinImageView = new SkinImageView(this);
    m_videoSurface = m_views.videoSurface(this);
    m_mouseCapturingView = m_views.inputView(this);
    m_disconnectedView = new DisconnectedView(this);
    m_disconnectedView->hide();
    m_connectingView = new VQConnectingView(this);
    m_connectingView->hide();
    // The window's controller takes its close as the user's: mirroring gives
    // way to the dashboard.
    connect(m_connectingView, &VQConnectingView::closeClicked, this, [this] {
        if (window())
            window()->close();
    });
    // Over the video in state 2: only stacks the drop target, never takes input.
    m_pssImageView = new PSSStandInView(this);
    m_pssImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pssImageView->hide();
    m_sourceWorkingView = new SourceWorkingView(this);
    m_sourceWorkingView->hide();
    m_pssCallForwardView = m_views.callForwardView(this);
    m_pssCallForwardView->hide();
    // A child of the input view, so it moves with the mirrored screen and is placed in that view's
    // own coordinates.
    m_dragDropView = m_views.dragDropView(m_mouseCapturingView);
    m_dragDropView->hide();
    m_tipFileTranferView = m_views.tipView(this);
    m_tipFileTranferView->hide();
    // A maker may supply a view that is not a TipFileTransferParts; the cast then gives null and
    // m_tips is left without parts.
    m_tips.setParts(dynamic_cast<TipFileTransferParts*>(m_tipFileTranferView.data()));
    m_sourceWorkingTextLabel = new QLabel(m_sourceWorkingView);
    m_sourceWorkingTextLabel->hide();
}

void SkinContentView::buildControls()
{
    m_menuButton = hotSpot(this, 1);
    m_homeButton = hotSpot(this, 0);
    m_backButton = hotSpot(this, 2);
    // Shown once connected, and only for a phone with hardware keys.
    for (DownUpButton* key : {m_menuButton.data(), m_homeButton.data(), m_backButton.data()})
        key->hide();
    // The three window buttons share this container, so they are placed and raised as one.
    m_sideMenuContainer = new platform::View(this);
    m_minimizeButton = controlButton(m_sideMenuContainer, 2);
    m_maximizeButton = controlButton(m_sideMenuContainer, 3);
    m_closeButton = controlButton(m_sideMenuContainer, 4);
    m_toolBarButton = controlButton(this, 0);
    m_quickInputBtn = controlButton(this, 6);
    auto cell = std::make_unique<ZRFunctionButtonCell>();
    cell->setFunctionType(0);
    m_hotspotButton = new ZRButton(this, std::move(cell));
    m_hotspotButton->hide();
    m_quickInputBtn->hide();

    m_toolBarButton->setToolTip(localizedString(QStringLiteral("NAS_SIDEMENU_OPTION")));
    m_quickInputBtn->setToolTip(localizedString(QStringLiteral("NAS_QUICK_TEXT_INPUT")));
    m_minimizeButton->setToolTip(localizedString(QStringLiteral("NAS_BUTTON_MINIMIZE")));
    m_maximizeButton->setToolTip(localizedString(QStringLiteral("NAS_MAXIMIZE")));
    m_closeButton->setToolTip(localizedString(QStringLiteral("NAS_BUTTON_CLOSE")));

    connect(m_minimizeButton, &ZRButton::clicked, this, &SkinContentView::minimizeClicked);
    connect(m_maximizeButton, &ZRButton::clicked, this, &SkinContentView::maximizeClicked);
    connect(m_closeButton, &ZRButton::clicked, this, &SkinContentView::closeClicked);
    connect(m_toolBarButton, &ZRButton::clicked, this, &SkinContentView::toolBarButtonClicked);
    connect(m_quickInputBtn, &ZRButton::clicked, this, &SkinContentView::quickInputClicked);
}

void SkinContentView::observeNotifications()
{
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(this, PSSNotification::Status_Notification,
                       [this](const platform::Notification& n) { didFirstFrameArrived(n); });
    center.addObserver(this, QStringLiteral("STOP_ANIMATE"), [this](const platform::Notification&) { update(); });
}

void SkinContentView::didFirstFrameArrived(const platform::Notification& notification)
{
    // A notification without a Rtsp_Status object, or with a status other than 2, is ignored.
    const std::optional<Rtsp_Status> status = PSSNotification::object<Rtsp_Status>(notification);
    if (!status || status->status != 2)
        return;
    // Posted on the pipeline's threads as well: the skin changes on the main thread.
    QPointer<SkinContentView> self(this);
    platform::RunLoop::performOnMain([self] {
        if (!self)
            return;
        self->stopConnectingAnimation();
        self->updateComponentsFrame(false);
    });
}

// Null is a valid value and means no connection: the hotspot button is disabled, side-by-side
// support is cleared and the video surface is told as well.
void SkinContentView::setConnectionInfo(const ConnectionInfo::Ptr& info)
{
    m_connectionInfo = info;
    // A SIM state of 0, or one that does not convert to a number, disables the button.
    m_hotspotButton->setEnabled(info && info->simState().toInt() != 0);
    m_hotspotButton->hide();
    m_isSupportSideBySide = info && info->isSupportSymmetric().toBool();
    if (m_videoSurface)
        m_videoSurface->setConnectionInfo(info);
}

// ---- skin profile ------------------------------------------------------------

void SkinContentView::setSkinWithModelName(const QString& name)
{
    // The upright skin is loaded and shown here, while its landscape partner is just remembered
    // until didAnimateRotation asks for it.
    loadSkinProfileWithModelName(name);
    loadCorrespondingRotateSkinProfileWithModelName(name);
    // A name that finds no skin leaves an upright profile loaded earlier in place, and that one is
    // laid out again.
    if (m_descapeSkinProfile) {
        updateComponentsFrame(false);
    } else if (!m_metrics.isLoaded()) {
        // No skin fits: the screen fills the content at the base size.
        setFrameSize(QSizeF(342, 649.8f));
        updateComponentsFrame(false);
    }
    setControlKinds();
}

void SkinContentView::loadSkinProfileWithModelName(const QString& name)
{
    std::optional<SkinEntry> entry = name.isEmpty() ? std::nullopt : SkinProfile::load(name);
    // Returning here keeps the current profile and picture untouched.
    if (!entry)
        return;
    setSkinProfile(entry);
    m_descapeSkinProfile = entry;
}

void SkinContentView::loadCorrespondingRotateSkinProfileWithModelName(const QString& name)
{
    if (name.isEmpty())
        return;
    if (std::optional<SkinEntry> entry = SkinProfile::load(name + SkinProfile::kLandscapeSuffix))
        m_rotateSkinProfile = entry;
}

// An empty entry clears the profile but leaves the picture and its measurements;
// calculateRotateFrame then falls back to the whole view.
void SkinContentView::setSkinProfile(const std::optional<SkinEntry>& entry)
{
    m_skinProfile = entry;
    if (entry)
        loadSkinImageWithName(entry->image);
}

// Loads the skin picture and resizes the view from it. The order matters: the metrics give the
// view size, the view takes it, and the screen area is then computed from the new bounds.
void SkinContentView::loadSkinImageWithName(const QString& name)
{
    QImage image = platform::imageNamed(name);
    if (image.isNull()) {
        // The sizes cannot come from an empty picture: the view keeps its size.
        VQ_LOG_WARN(kTag) << "no skin picture named " << name;
        m_skinImageView->setImage(QImage());
        return;
    }
    // The picture is turned, not the view, so the measurements below already see the turned width
    // and height.
    if (m_rotated)
        image = SkinMetrics::rotateImage(image, -90);
    // Drawn once into a plain picture of the same size.
    QImage picture(image.size(), QImage::Format_ARGB32_Premultiplied);
    // Copied before painting so that the painter works in logical units: a 684 by 1300 picture at
    // ratio 2 is drawn and measured as 342 by 650.
    picture.setDevicePixelRatio(image.devicePixelRatio());
    // A new QImage holds undefined pixels, which would show through the transparent parts of the
    // skin.
    picture.fill(Qt::transparent);
    {
        // The painter ends with this block, before the picture is passed on.
        QPainter painter(&picture);
        painter.drawImage(QPointF(0, 0), image);
    }
    m_skinImageView->setImage(picture);
    const QSizeF viewSize = m_metrics.loadImage(picture.deviceIndependentSize(), bounds().size());
    setFrameSize(viewSize);
    m_metrics.updateLimits(SkinMetrics::desktopScreens(),
                           m_connectionInfo && m_connectionInfo->orientationType() == u"H");
    setViewsFrame(calculateRotateFrame());
}

// ---- layout --------------------------------------------------------------------

SkinLayout::Scale SkinContentView::layoutScale() const
{
    // Gathers the inputs of the SkinLayout functions from the current bounds, so it must be called
    // again after the view has been resized or turned.
    SkinLayout::Scale scale;
    scale.view = bounds().size();
    scale.k = m_metrics.baseScale();
    scale.wr = m_metrics.widthRatio(scale.view);
    scale.hr = m_metrics.heightRatio(scale.view);
    scale.viewRatio = m_metrics.viewRatio();
    scale.rotated = m_rotated;
    return scale;
}

// Finds where the mirrored picture goes: the skin's screen area, narrowed to the phone's
// resolution once a connection is known. Without a skin it is the whole view.
QRectF SkinContentView::calculateRotateFrame() const
{
    const SkinLayout::Scale scale = layoutScale();
    // A side effect to keep in mind: asking for the frame also moves the connecting view's drawing
    // area.
    if (m_connectingView)
        m_connectingView->setPSSDrawRect(m_skinProfile ? SkinLayout::connectingRect(scale) : bounds());
    if (!m_skinProfile || !m_metrics.isLoaded())
        return bounds();
    const QRectF screen = SkinLayout::lcdRect(m_skinProfile->lcd, scale);
    if (!m_connectionInfo)
        return screen;
    return SkinLayout::pictureRect(screen, m_connectionInfo->widthRes(), m_connectionInfo->heightRes());
}

// Lays out the whole skin from its current size. Placing the controls comes last because it raises
// them above the views laid out before. The resizing argument affects the log line and nothing
// else.
void SkinContentView::updateComponentsFrame(bool resizing)
{
    // While the full-screen window is active and visible it is redrawn in place of the skin, whose
    // layout stays as it was.
    if (m_services && m_services->isFullScreenActive() && m_services->isFullScreenVisible()) {
        VQ_LOG_INFO(kTag) << "fullscreen mode - already activated Fullscreen Window(resizing:" << int(resizing) << ").";
        m_services->redrawFullScreenWindow();
        return;
    }
    updateButtonFrame();
    updatePSSView();
    placeControls();
}

void SkinContentView::updatePSSView()
{
    const QRectF lcd = calculateRotateFrame();
    platform::View::setFrameOf(m_skinImageView, bounds());
    m_connectingView->closeButton()->hide();
    m_connectingView->closeButtonWhenRotate()->hide();
    platform::View::setFrameOf(m_connectingView, bounds());
    // The turned skin gets a square minimum of 365 by 365.
    if (m_rotated)
        m_metrics.setMinSize(QSizeF(365, 365));
    setViewsFrame(lcd);
    // The state's view in front follows the screen when it changes shape (a turn, a resize).
    for (QWidget* v : {m_disconnectedView.data(), m_pssImageView.data(), m_pssCallForwardView.data()}) {
        if (v && v->parentWidget() == this && !v->isHidden())
            platform::View::setFrameOf(v, lcd);
    }
    // Children of the input view count from that view's corner, not from the skin's: a screen at
    // (20, 60) sized 300 by 530 becomes (0, 0) with the same size.
    const QRectF inside(QPointF(0, 0), lcd.size());
    for (QWidget* v : {static_cast<QWidget*>(m_sourceWorkingView), m_dragDropView.data()}) {
        // The phone-in-use overlay starts as a child of the skin and joins the input view when it
        // is first brought to front, hence the parent check.
        if (v && v->parentWidget() == m_mouseCapturingView && !v->isHidden())
            platform::View::setFrameOf(v, inside);
    }
    if (m_tipFileTranferView)
        platform::View::setFrameOf(m_tipFileTranferView, QRectF(lcd.topLeft(), lcd.size()));
    m_tips.setGeometry(QRectF(QPointF(0, 0), lcd.size()), ratio(), m_rotated);
}

void SkinContentView::updateButtonFrame()
{
    if (!m_skinProfile || !m_metrics.isLoaded())
        return;
    const SkinLayout::Scale scale = layoutScale();
    for (const SkinButton& button : m_skinProfile->buttons) {
        // The names come from the skin profile; a button with another name is skipped.
        DownUpButton* target = button.name == u"Menu"   ? m_menuButton.data()
                               : button.name == u"Home" ? m_homeButton.data()
                               : button.name == u"Back" ? m_backButton.data()
                                                        : nullptr;
        if (!target)
            continue;
        platform::View::setFrameOf(target, SkinLayout::hotSpotFrame(button, scale, m_lcdCorner.left));
        // The cell is changed and redrawn only when its turn differs, which spares a repaint on
        // each step of a resize.
        if (auto* cell = target->cellAs<DownUpControlButtonCell>(); cell && cell->quarterTurned() != m_rotated) {
            cell->setQuarterTurned(m_rotated);
            target->update();
        }
    }
}

// Keeps the video, the input view and the skin picture on the same rectangle, so pointer positions
// match what is drawn.
void SkinContentView::setViewsFrame(const QRectF& rect)
{
    if (QWidget* video = pssView())
        platform::View::setFrameOf(video, rect);
    m_mouseCapturingView->setFrame(rect);
    m_skinImageView->setPSSViewRect(rect);
}

// The unturned rectangle goes to the three views first; then the input view is rotated and the
// video is moved onto the turned box. Calling setViewsFrame last would undo the video's placement.
void SkinContentView::setViewsFrameWithRotation(const QRectF& rect, double degrees)
{
    setViewsFrame(rect);
    m_mouseCapturingView->setFrameRotation(degrees);
    // The video view covers the box the turned frame takes on screen; its
    // picture turns by its own drawing, never by the view.
    if (QWidget* video = pssView())
        platform::View::setFrameOf(video, turnedBox(rect, degrees));
}

void SkinContentView::updateContentViewSizeAndPositionByWindow()
{
    QWidget* w = window();
    // Outside a window, or when this view is itself the window, there is nothing to fit into.
    if (!w || w == this)
        return;
    QRectF visible;
    if (QScreen* screen = w->screen())
        visible = screen->availableGeometry();
    // The turned skin is its turned picture in an unturned view (its ratio turned too).
    const QRectF frame = PSSUtil::findFrameForContentView(w->size(), visible, float(m_metrics.viewRatio()), false, 0);
    setFrame(frame);
}

// Raises the controls above whichever view was raised last, so it must follow any change of
// stacking. The later entries of the list end up higher.
void SkinContentView::placeControls()
{
    updateSideMenuFrame();
    updateNewToolBarBoxViewFrame();
    for (QWidget* control : {static_cast<QWidget*>(m_sideMenuContainer.data()), static_cast<QWidget*>(m_toolBarButton),
                             static_cast<QWidget*>(m_quickInputBtn), static_cast<QWidget*>(m_hotspotButton),
                             static_cast<QWidget*>(m_menuButton), static_cast<QWidget*>(m_homeButton),
                             static_cast<QWidget*>(m_backButton)})
        control->raise();
}

void SkinContentView::setControlKinds()
{
    // Type 1 needs an owner that reports a hardware menu key; with no owner the button gets type
    // 3.
    if (auto* cell = m_menuButton->cellAs<DownUpControlButtonCell>())
        cell->setDownUpType(m_owner && m_owner->hasHardwareMenuKey() ? 1 : 3);
    m_menuButton->update();
}

// ---- state views ---------------------------------------------------------------

QWidget* SkinContentView::pssView() const { return m_videoSurface ? m_videoSurface->view() : nullptr; }

void SkinContentView::setCallerFields(const QString& name, const QString& number)
{
    m_callerNameStr = name;
    m_callerNumberStr = number;
    // Marks the caller fields as fresh. Bringing the call view to front clears the mark and both
    // strings.
    m_isUpdateGUICallForwarding = true;
    emit callForwardingFieldsChanged();
}

// Switches the skin to one state view: the others are hidden, the chosen one is placed and raised,
// and input, drop target and connecting animation are set to match. A null view changes nothing.
void SkinContentView::pssViewBringSubviewToFront(QWidget* v)
{
    if (!v)
        return;
    QWidget* video = pssView();
    // The phone-in-use view does not bring back a video that is hidden.
    if (video && v != m_sourceWorkingView)
        video->show();
    for (QWidget* w : {m_dragDropView.data(), m_pssImageView.data(), static_cast<QWidget*>(m_sourceWorkingView),
                       m_disconnectedView.data()})
        w->hide();
    // The call view goes with the call: it would cover whichever view follows.
    if (v != m_pssCallForwardView)
        m_pssCallForwardView->hide();

    // Two forms of the same area: b is in the input view's own coordinates, for its children, and
    // lcd is in the skin's, for the views beside it.
    const QRectF b = m_mouseCapturingView->bounds();
    const QRectF lcd = m_mouseCapturingView->frame();
    // The connecting view covers the whole skin, as updatePSSView places it, so it is not cut down
    // to the screen.
    if (v != m_connectingView)
        v->resize(b.size().toSize());

    if (v == m_pssCallForwardView) {
        platform::View::setFrameOf(v, lcd);
        v->show();
        v->raise();
        // A new call starts with empty caller fields, so details of the previous one are not
        // shown.
        m_isRejectShow = false;
        m_callerNameStr = QString();
        m_callerNumberStr = QString();
        m_isUpdateGUICallForwarding = false;
        emit callForwardingFieldsChanged();
        // Leaves before placeControls, so the call view stays above the controls until the next
        // layout raises them.
        return;
    }
    if (v == m_sourceWorkingView) {
        // Disables the input view while the phone itself is in use; the mirroring and connecting
        // states enable it again.
        m_mouseCapturingView->setDisableMode(true);
        v->setParent(m_mouseCapturingView);
        platform::View::setFrameOf(v, b);
        // Qt hides a widget when it gets a new parent, so it has to be shown after the move.
        v->show();
        v->raise();
    } else if (v != m_connectingView) {
        v->setParent(this);
        platform::View::setFrameOf(v, lcd);
        v->show();
        v->raise();
    }

    if (v == m_pssImageView) {
        m_mouseCapturingView->setDisableMode(false);
        // The image view lets mouse events through, and the drop target is shown in the input view
        // beneath it.
        m_dragDropView->setParent(m_mouseCapturingView);
        platform::View::setFrameOf(m_dragDropView, b);
        m_dragDropView->show();
    } else if (v == m_connectingView) {
        startConnectingAnimation();
    } else if (v == m_disconnectedView || v == m_sourceWorkingView) {
        stopConnectingAnimation();
    }
    placeControls();
}

// Shows the connecting view at once but starts its cycling picture after kConnectingDelay. The
// controls disappear until stopConnectingAnimation brings them back.
void SkinContentView::startConnectingAnimation()
{
    m_mouseCapturingView->setDisableMode(false);
    m_connectingView->show();
    m_connectingView->raise();
    // Repeated calls leave one start pending, counted from the latest call.
    platform::RunLoop::cancelPerforms(this, "startConnectingAnimationAfterDelay");
    QPointer<SkinContentView> self(this);
    platform::RunLoop::performAfter(this, "startConnectingAnimationAfterDelay", kConnectingDelay, [self] {
        if (self)
            self->startConnectingAnimationAfterDelay();
    });
    hiddenButtonWhenConnecting();
}

void SkinContentView::startConnectingAnimationAfterDelay()
{
    CyclingImageView* cycling = m_connectingView->cyclingImageView();
    // Stopped first so that a restart, for example after a turn, does not run on top of an earlier
    // cycle.
    cycling->stopCycling();
    // Both the owner and its caption may be missing; the pictures cycle without them.
    if (QLabel* caption = m_owner ? m_owner->frontLoadingTextField() : nullptr)
        caption->setGraphicsEffect(PSSUtil::createBlackShadow(caption));
    cycling->startCycling(QStringLiteral("Loading_connecting_00"));
}

void SkinContentView::stopConnectingAnimation()
{
    // A start still waiting would otherwise set the picture cycling in the view hidden below.
    platform::RunLoop::cancelPerforms(this, "startConnectingAnimationAfterDelay");
    m_connectingView->cyclingImageView()->stopCycling();
    m_connectingView->hide();
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("AUDIO_PATH_CHANGE_TO_DEVICE"));
    showButtonWhenConnected();
}

// Must match showButtonWhenConnected: a control added here stays hidden unless it is also shown
// there.
void SkinContentView::hiddenButtonWhenConnecting()
{
    for (QWidget* w : {static_cast<QWidget*>(m_closeButton), static_cast<QWidget*>(m_minimizeButton),
                       static_cast<QWidget*>(m_maximizeButton), static_cast<QWidget*>(m_menuButton),
                       static_cast<QWidget*>(m_homeButton), static_cast<QWidget*>(m_backButton),
                       static_cast<QWidget*>(m_toolBarButton), static_cast<QWidget*>(m_quickInputBtn)})
        w->hide();
}

void SkinContentView::showButtonWhenConnected()
{
    m_closeButton->show();
    m_minimizeButton->show();
    m_maximizeButton->show();
    // The phone keys have a condition of their own, and so does quick input below, which needs a
    // source with clipboard support.
    showButton();
    m_toolBarButton->show();
    if (m_owner && m_owner->isSrcSupportClipboard())
        m_quickInputBtn->show();
}

void SkinContentView::showButton()
{
    // Without hardware keys the hot spots keep the hidden state they were given in buildControls.
    if (!m_hasHardwareKeys)
        return;
    m_menuButton->show();
    m_homeButton->show();
    m_backButton->show();
}

void SkinContentView::hideButtonInSourceWorkingState()
{
    m_menuButton->hide();
    m_homeButton->hide();
    m_backButton->hide();
}

// ---- turning -------------------------------------------------------------------

void SkinContentView::willAnimateRotation() { m_connectingView->cyclingImageView()->stopCycling(); }

// Completes a turn on the skin's side. setRotated must come first, because the flag chooses the
// profile and decides whether its picture is loaded turned. The view may change size here, so the
// caller fits the window afterwards.
void SkinContentView::didAnimateRotation()
{
    setSkinProfile(m_rotated ? m_rotateSkinProfile : m_descapeSkinProfile);
    placeControls();
    m_connectingView->setRotated(m_rotated);
    // The phone-in-use text and logo are drawn by the overlay itself, turned with the phone.
    m_sourceWorkingView->setRotateDegree(m_rotated ? 1 : 0);
    // Restarts the cycling that willAnimateRotation stopped. isVisible is false while the skin is
    // hidden, so didSkinViewRotate has to show the skin before it calls this method.
    if (m_connectingView->isVisible()) {
        QPointer<SkinContentView> self(this);
        platform::RunLoop::performAfter(this, "startConnectingAnimationAfterDelay", kConnectingDelay, [self] {
            if (self)
                self->startConnectingAnimationAfterDelay();
        });
    }
    m_hotspotButton->hide();
}

// Stores the flag without any layout. rotateAfterDelay depends on this when it sets the new turn
// just to compute a frame and then puts the old one back.
void SkinContentView::setRotated(bool rotated) { m_rotated = rotated; }

void SkinContentView::setIsVertical(bool vertical) { m_mouseCapturingView->updateQuickPanel(vertical); }

// ---- actions -------------------------------------------------------------------

void SkinContentView::addTarget(DownUpButton* button, std::function<void()> down, std::function<void()> up)
{
    if (!button)
        return;
    // One target per button, as the window wires the hot spots on every show.
    QObject::disconnect(button, &DownUpButton::downAction, button, nullptr);
    // The button is also the receiver of these connections, so this removes the earlier targets
    // and leaves connections to other objects alone.
    QObject::disconnect(button, &DownUpButton::upAction, button, nullptr);
    QObject::connect(button, &DownUpButton::downAction, button, std::move(down));
    QObject::connect(button, &DownUpButton::upAction, button, std::move(up));
}

// The flash covers the mirrored screen and not the skin around it. The ticker's ownership passes
// on to the flash.
CapturingView* SkinContentView::addCaptureFlash(std::unique_ptr<RepeatingTicker> ticker)
{
    return CapturingView::play(this, m_mouseCapturingView->frame(), std::move(ticker));
}

void SkinContentView::showSkinMenu(const QPoint& globalPosition) { m_skinMenu->popup(globalPosition); }

void SkinContentView::didClickSkinMenuKMS()
{
    if (!m_services)
        return;
    // State 1 goes through changeMode, which asks the user first. State 2 moves to 3, and any
    // other state, 3 included, moves to 2, so repeated clicks switch between those two.
    const int state = m_services->mainState();
    if (state == 1)
        m_services->changeMode();
    else if (state == 2)
        m_services->setMainState(3);
    else
        m_services->setMainState(2);
}

void SkinContentView::closePSSInRightMenu()
{
    // A popup that is already showing blocks a second one.
    if (!m_services || m_services->isChangeModePopUp() || m_services->isDisconnectPopup())
        return;
    m_views.showDisconnectionPopup(m_services->mainWindow());
}
