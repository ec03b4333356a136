// Entering and leaving full-screen mirroring, the tool column and its
// routing; the turn lives in PSSFullScreenWindowControllerRotation.cpp.
#include "PSSWindow/PSSFullScreenWindowController.h"
#include "platform/Wiring.h"

#include "PSSWindow/CapturingView.h"
#include "PSSWindow/PSSInputView.h"
#include "PSSWindow/PSSUtil.h"
#include "PSSWindow/PSSWindowController.h"
#include "common/LocalExtensions.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/ViewGeometry.h"
#include "platform/WindowLevels.h"
#include "ui/toolkit/ZRImageButtonCells.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVariantAnimation>
#include <QWindow>

#include <utility>

namespace {

// Runs full-screen mirroring by borrowing the picture and input view from the mirroring window's
// skin and giving them back on the way out. Entering reads the display and the degree, moves the
// two views into the full-screen window, sets up the tool column and only then shows the window.
// Presses arrive from that window in y-up coordinates and are matched against the column's frames.
// Leaving hands the views back and ends in close(), which resets the state and calls those waiting
// for a safe close. The flags for being active, turning and having the column hidden decide which
// of these steps may run.
constexpr const char* kTag = "PSSFullScreen";

// Guards both the instance pointer and the environment. It is not recursive and sharedInstance
// holds it during construction, so nothing the constructor calls may ask for the instance again.
std::mutex g_instanceMutex;
PSSFullScreenWindowController* g_instance = nullptr;
// Copied into the controller when sharedInstance first creates it; setting another environment
// later does not reach an instance that already exists.
PSSFullScreenWindowController::Environment g_environment;

// Full-screen cell kinds.
enum Kind { ReturnKind = 0, RotateKind = 1, RotateBackKind = 2, MenuKind = 3, RecentKind = 4, HomeKind = 5,
            BackKind = 6, HideKind = 7, CaptureKind = 8, PresentationKind = 9, SendUrlKind = 10, HotspotKind = 11 };

// The parent owns the button and the button owns its cell. Only the size is fixed here;
// placeButtons gives the position once the display is known.
ZRButton* columnButton(QWidget* parent, int kind)
{
    auto cell = std::make_unique<ZRFullScreenButtonCell>();
    cell->setFullScreenButtonType(kind);
    auto* button = new ZRButton(parent, std::move(cell));
    button->resize(int(FullScreenLayout::kButtonSize), int(FullScreenLayout::kButtonSize));
    return button;
}

// The tip names what a click would do, not the present state: while the mode is on it offers to
// disable it.
QString presentationTip(bool on)
{
    return localizedString(on ? QStringLiteral("NAS_OPT_DISABLE_PRESENTATION_MODE")
                              : QStringLiteral("NAS_OPT_ENABLE_PRESENTATION_MODE"));
}

}  // namespace

void PSSFullScreenWindowController::setEnvironment(Environment environment)
{
    std::lock_guard lock(g_instanceMutex);
    g_environment = std::move(environment);
}

PSSFullScreenWindowController& PSSFullScreenWindowController::sharedInstance()
{
    std::lock_guard lock(g_instanceMutex);
    if (!g_instance)
        g_instance = new PSSFullScreenWindowController(g_environment);
    return *g_instance;
}

PSSFullScreenWindowController* PSSFullScreenWindowController::existingInstance()
{
    std::lock_guard lock(g_instanceMutex);
    return g_instance;
}

PSSFullScreenWindowController::PSSFullScreenWindowController(Environment environment)
    : m_env(std::move(environment))
{
    buildWindows();
}

PSSFullScreenWindowController::~PSSFullScreenWindowController()
{
    // Delayed calls are dropped first, so none of them fires into a controller that is being torn
    // down.
    platform::RunLoop::cancelPerforms(this);
    stopAnimation();
    // Must come before the window is deleted: borrowed views are children of its content, and Qt
    // would destroy them along with it.
    returnPSSView();
    delete m_rotationWindow.data();
    delete m_window.data();
    std::lock_guard lock(g_instanceMutex);
    // Another instance may be the shared one, so the pointer is cleared only when it refers to
    // this object.
    if (g_instance == this)
        g_instance = nullptr;
}

PSSWindowController* PSSFullScreenWindowController::mirroring() const
{
    // The environment's hook wins over the shared window when it is set. The result can be null,
    // so callers check it before use.
    return m_env.mirroringWindow ? m_env.mirroringWindow() : PSSWindowController::existingInstance();
}

PSSWindowServices& PSSFullScreenWindowController::services() const
{
    // Falls back to a stand-by services object, which lets callers use the result without a null
    // check.
    return m_env.services ? *m_env.services : noPSSWindowServices();
}

void PSSFullScreenWindowController::buildWindows()
{
    m_window = new PSSFullScreenWindow(this);
    platform::View* content = m_window->contentView();
    // Siblings stack in the order they are created: the bars lie lowest, the picture above them
    // and the buttons on top.
    m_backgroundView = new PSSFullScreenBackgroundView(this, content);
    m_controllView = new platform::View(content);
    m_returnSizeButton = columnButton(content, ReturnKind);
    m_fullRotateButton = columnButton(content, RotateKind);
    m_fullCaptureButton = columnButton(content, CaptureKind);
    m_fullSizeBySizeButton = columnButton(content, PresentationKind);
    m_fullSendURLButton = columnButton(content, SendUrlKind);
    m_fullMobileHotspotButton = columnButton(content, HotspotKind);
    m_fullMenuButton = columnButton(content, MenuKind);
    m_fullHomeButton = columnButton(content, HomeKind);
    m_fullBackButton = columnButton(content, BackKind);
    m_fullHideButton = columnButton(content, HideKind);
    // Kept hidden here and again in initializeFullScreenButtons. It is also left out of
    // columnButtons, so hitButton cannot return it.
    m_fullMobileHotspotButton->hide();
    // The phone keys, capture and hide act through the window's routing of presses.
    connect(m_returnSizeButton, &ZRButton::clicked, this, [this] { clickReturnSize(); });
    connect(m_fullRotateButton, &ZRButton::clicked, this, [this] { clickFullRotate(); });
    connect(m_fullSizeBySizeButton, &ZRButton::clicked, this, [this] { clickFullSizeBySide(); });
    connect(m_fullSendURLButton, &ZRButton::clicked, this, [this] { clickFullShareURL(); });
    // After a URL went to the phone, full screen steps aside while another
    // program is in front, and comes back with the program.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Armed by clickFullShareURL and disarmed by close(); without it a change of application
        // state does nothing here.
        if (!m_hideOnDeactivate || !m_window)
            return;
        if (state != Qt::ApplicationActive) {
            // The old value is kept with ||, because the state can change twice while inactive,
            // say from inactive to hidden. The second time the window is already invisible, and a
            // plain assignment would forget that it has to come back.
            m_hiddenByDeactivation = m_hiddenByDeactivation || m_window->isVisible();
            m_window->hide();
        } else if (std::exchange(m_hiddenByDeactivation, false) && m_activateFullScreen) {
            // Reached only if this handler hid the window and full screen was not left in the
            // meantime; the exchange has cleared the mark for the next round.
            orderFront();
        }
    });
    // Has no parent, so the destructor deletes it by hand, as it does the main window.
    m_rotationWindow = new FullScreenRotationWindow;
}

// ---- entering --------------------------------------------------------------------------------

QRectF PSSFullScreenWindowController::findRecentlyScreen() const
{
    // A remembered frame with no width or no height counts as none, and the first screen is taken
    // instead. With no screens at all the result is an empty rectangle.
    const QRectF remembered = services().recentlyScreenFrame();
    if (!remembered.isEmpty())
        return remembered;
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return {};
    return platform::geometry::qtToGlobal(screens.first()->geometry());
}

void PSSFullScreenWindowController::showWindow()
{
    PSSWindowController* window = mirroring();
    m_fullSizeBySizeButton->setToolTip(presentationTip(window && window->sideBySideEnable()));
    m_safeClosing = false;
    // The display and the degree are settled before updatePSSView and initializeFullScreenButtons,
    // which both compute from these members.
    m_mainDisplayRect = findRecentlyScreen();
    m_currentRotateDegree = window ? window->findCurrentRotateDegree() : 0;
    VQ_LOG_INFO(kTag) << "entering full screen on a display of " << m_mainDisplayRect.width() << "x"
                      << m_mainDisplayRect.height() << " at degree " << m_currentRotateDegree;
    m_window->setGeometry(platform::geometry::globalToQt(m_mainDisplayRect).toRect());
    // Every entry starts with the column shown, however the last one was left.
    if (m_isHide)
        shouldHideAllFullButtons(false);
    // Views and column are arranged while the window is still to be brought up, so orderFront
    // shows a finished layout.
    updatePSSView();
    initializeFullScreenButtons();

    orderFront();
    restartConnectingAnimation();
    // orderFront has just raised the full-screen window, so visible bubbles have to be raised
    // after it or they would end up beneath it.
    if (m_env.bubbleWindows) {
        for (QWidget* bubble : m_env.bubbleWindows()) {
            if (bubble && bubble->isVisible()) {
                platform::WindowLevels::sharedInstance().raise(bubble);
                bubble->activateWindow();
            }
        }
    }
}

void PSSFullScreenWindowController::orderFront()
{
    // Shared by entry and by the return from another program; it changes no layout and relies on
    // the geometry and display that showWindow set.
    platform::WindowLevels::sharedInstance().setLevel(m_window, platform::WindowLevel::PopUpMenu);
    if (m_env.windowManagerFullScreen) {
        // The window manager covers the panels only for a full-screen window on that screen.
        const QPoint centre = platform::geometry::globalToQt(m_mainDisplayRect).toRect().center();
        if (QScreen* screen = QGuiApplication::screenAt(centre)) {
            // Called for its side effect: it makes Qt create the native window, without which
            // windowHandle() could be null on the next line.
            m_window->winId();
            m_window->windowHandle()->setScreen(screen);
        }
        // The screen is assigned before this call, since the window goes full screen on the screen
        // it belongs to at that moment.
        m_window->showFullScreen();
    } else {
        m_window->show();
    }
    platform::WindowLevels::sharedInstance().raise(m_window);
    m_window->activateWindow();
}

double PSSFullScreenWindowController::currentPictureRatio() const
{
    if (!m_mouseCapturingView)
        return m_ratio;
    const QRectF frame = m_mouseCapturingView->frame();
    // An empty frame would give a zero ratio or a division by zero, so the last known ratio stays
    // in use.
    if (frame.width() <= 0 || frame.height() <= 0)
        return m_ratio;
    double ratio = frame.width() / frame.height();
    // The ratio is that of the phone's screen in its unturned frame: full
    // screen keeps that frame and turns the views by 90, while the turned
    // skin frames its screen on its side.
    PSSWindowController* window = mirroring();
    SkinContentView* skin = window ? window->skinContentView() : nullptr;
    // Example: a 450 by 800 screen has ratio 0.5625. In a turned skin its frame is 800 by 450,
    // about 1.78, and the inversion gives 0.5625 again. Once the view sits in the full-screen
    // window its parent is no longer the skin, and the frame's ratio is used as it is.
    if (skin && m_mouseCapturingView->parentWidget() == skin && skin->rotated())
        ratio = 1 / ratio;
    return ratio;
}

void PSSFullScreenWindowController::updatePSSView()
{
    PSSWindowController* window = mirroring();
    SkinContentView* skin = window ? window->skinContentView() : nullptr;
    if (!skin)
        return;
    // Remembered so that the views return to this very skin, even if mirroring() names another
    // window by then.
    m_lender = skin;
    m_mouseCapturingView = skin->mouseCapturingView();
    m_pssView = skin->pssView();
    // Recorded only while the view is still in the skin. On a later call, as from redrawWindow,
    // its frame is the full-screen one and would overwrite the skin's rectangle.
    if (m_mouseCapturingView && m_mouseCapturingView->parentWidget() == skin)
        m_terminalRect = m_mouseCapturingView->frame();
    // Has to be read before layoutViews, which gives the view a new parent and frame.
    m_ratio = currentPictureRatio();
    layoutViews(FullScreenLayout::findPSSViewRect(m_mainDisplayRect.size(), m_ratio, m_currentRotateDegree, m_isHide));
    // From here on clickReturnSize, redrawWindow and shouldOptimizeRect do their work instead of
    // returning early.
    m_activateFullScreen = true;
    skin->updateTipView();
}

void PSSFullScreenWindowController::layoutViews(const QRectF& picture)
{
    PSSWindowController* window = mirroring();
    SkinContentView* skin = window ? window->skinContentView() : nullptr;
    // Set even without a skin, because the background's bars and the cursor's hit test read this
    // frame.
    m_controllView->setFrame(picture);
    if (!skin || !m_mouseCapturingView)
        return;
    // Parented first: frames are kept about the parent's bottom edge.
    if (m_pssView) {
        m_pssView->setParent(m_controllView);
        // setParent hides a widget, so each view is shown again after the move.
        m_pssView->show();
    }
    m_mouseCapturingView->setParent(m_controllView);
    m_mouseCapturingView->show();
    // The input view has to lie over the picture to receive the pointer.
    m_mouseCapturingView->raise();
    const FullScreenLayout::InnerFrame inner = FullScreenLayout::innerFrame(picture, m_currentRotateDegree);
    skin->setViewsFrameWithRotation(inner.frame, inner.rotation);
    m_backgroundView->setFrame(QRectF(QPointF(0, 0), m_mainDisplayRect.size()));
    // Asked for explicitly: the bars depend on the picture's frame, which can change while the
    // background's own frame stays the same.
    m_backgroundView->update();
}

void PSSFullScreenWindowController::restartConnectingAnimation()
{
    PSSWindowController* window = mirroring();
    SkinContentView* skin = window ? window->skinContentView() : nullptr;
    if (skin && skin->connectingView() && skin->connectingView()->isVisible())
        skin->startConnectingAnimationAfterDelay();
}

// ---- the column ----------------------------------------------------------------------------------

bool PSSFullScreenWindowController::hasHardwareKeys() const
{
    PSSWindowController* window = mirroring();
    // A missing window or skin counts as having no keys, which keeps the three phone keys of the
    // column hidden and disabled.
    return window && window->skinContentView() && window->skinContentView()->hasHardwareKeys();
}

bool PSSFullScreenWindowController::hasHardwareMenuKey() const
{
    PSSWindowController* window = mirroring();
    return window && window->hasHardwareMenuKey();
}

void PSSFullScreenWindowController::setButtonKind(ZRButton* button, int kind)
{
    if (auto* cell = button->cellAs<ZRFullScreenButtonCell>())
        cell->setFullScreenButtonType(kind);
    // The cell is not a widget and cannot repaint itself, so the button has to be told.
    button->update();
}

void PSSFullScreenWindowController::setButtonState(ZRButton* button, int state)
{
    button->cell()->setButtonState(state);
    button->update();
}

void PSSFullScreenWindowController::setEnabledWithTip(ZRButton* button, bool enabled, const QString& tipKey)
{
    button->setEnabled(enabled);
    // A disabled button loses its tip, the same rule the column's set-up follows.
    button->setToolTip(enabled ? localizedString(tipKey) : QString());
}

QList<ZRButton*> PSSFullScreenWindowController::columnButtons() const
{
    // The order is also the order of the hit test: where two frames overlap, hitButton returns the
    // earlier button.
    return {m_returnSizeButton,   m_fullRotateButton, m_fullCaptureButton, m_fullSizeBySizeButton,
            m_fullSendURLButton, m_fullMenuButton,   m_fullHomeButton,    m_fullBackButton,
            m_fullHideButton};
}

void PSSFullScreenWindowController::initializeFullScreenButtons()
{
    PSSWindowController* window = mirroring();
    SkinContentView* skin = window ? window->skinContentView() : nullptr;
    const bool sideBySide = skin && skin->isSupportSideBySide();
    // Tips follow the enabled state as it stands now. The rotate button's tip may be set again
    // below, once the window's state has been looked at.
    for (auto [button, key] : {std::pair{m_fullHideButton.data(), "NAS_HIDE_MENU_PSS"}, {m_fullBackButton.data(), "NAS_BACK"},
                               {m_returnSizeButton.data(), "NAS_RETURN_PREVIOUS"},
                               {m_fullRotateButton.data(), "NAS_SIDEMENU_ROTATION"}, {m_fullHomeButton.data(), "NAS_HOME"},
                               {m_fullCaptureButton.data(), "NAS_SIDEMENU_CAPTURE"}})
        button->setToolTip(button->isEnabled() ? localizedString(QString::fromLatin1(key)) : QString());
    placeButtons();
    m_fullSizeBySizeButton->setEntered(true);
    m_window->setMouseTracking(true);

    const bool menuKey = hasHardwareMenuKey();
    setButtonKind(m_fullMenuButton, menuKey ? MenuKind : RecentKind);
    m_fullMenuButton->setToolTip(m_fullMenuButton->isEnabled()
                                     ? localizedString(menuKey ? QStringLiteral("NAS_MENU") : QStringLiteral("NAS_RECENT_APPS"))
                                     : QString());
    setButtonKind(m_returnSizeButton, ReturnKind);
    // At degree 1 the picture is already turned, so the button shows the kind for turning back.
    setButtonKind(m_fullRotateButton, m_currentRotateDegree == 1 ? RotateBackKind : RotateKind);
    setButtonKind(m_fullHomeButton, HomeKind);
    setButtonKind(m_fullBackButton, BackKind);
    setButtonKind(m_fullHideButton, HideKind);
    setButtonKind(m_fullCaptureButton, CaptureKind);
    setButtonKind(m_fullSizeBySizeButton, PresentationKind);
    setButtonKind(m_fullMobileHotspotButton, HotspotKind);

    // Automatic rotation rules out turning by hand. Otherwise only window state 2 enables the
    // button; in other states it stays as it was.
    if (window && window->isAutoRotate()) {
        m_fullRotateButton->setEnabled(false);
        m_fullRotateButton->setToolTip(QString());
    } else if (window && window->state() == 2) {
        setEnabledWithTip(m_fullRotateButton, true, QStringLiteral("NAS_SIDEMENU_ROTATION"));
    }

    m_fullSizeBySizeButton->setVisible(sideBySide && !m_isHide);
    if (sideBySide) {
        // The state is 3 while side by side is on and 0 while it is off. The check after it comes
        // last on purpose: window state 3 or a disabled button replaces either value with 4.
        setButtonState(m_fullSizeBySizeButton, window && window->sideBySideEnable() ? 3 : 0);
        if ((window && window->state() == 3) || !m_fullSizeBySizeButton->isEnabled())
            setButtonState(m_fullSizeBySizeButton, 4);
    }
    m_fullMobileHotspotButton->hide();

    const bool keys = hasHardwareKeys();
    for (ZRButton* key : {m_fullBackButton.data(), m_fullHomeButton.data(), m_fullMenuButton.data()}) {
        // Keys are shown only if the phone has them and the column is not hidden. They are
        // disabled here when absent but not enabled when present, so an earlier disabling
        // survives.
        key->setVisible(keys && !m_isHide);
        if (!keys)
            key->setEnabled(false);
    }
    m_fullHideButton->setVisible(!m_isHide);
}

void PSSFullScreenWindowController::placeButtons()
{
    PSSWindowController* window = mirroring();
    const bool sideBySide = window && window->skinContentView() && window->skinContentView()->isSupportSideBySide();
    const FullScreenLayout::ColumnPositions p = FullScreenLayout::columnPositions(m_mainDisplayRect.size(), sideBySide);
    const QSizeF size(FullScreenLayout::kButtonSize, FullScreenLayout::kButtonSize);
    // setFrameOf takes y-up frames, so the positions count from the bottom edge, as the points
    // given to hitButton do.
    auto place = [&](ZRButton* button, double y) { platform::View::setFrameOf(button, QRectF(QPointF(p.x, y), size)); };
    place(m_returnSizeButton, p.returnY);
    place(m_fullRotateButton, p.rotateY);
    place(m_fullCaptureButton, p.captureY);
    // The position can be absent; the button then keeps its old place and relies on being hidden
    // when side by side is not supported.
    if (p.presentationY)
        place(m_fullSizeBySizeButton, *p.presentationY);
    place(m_fullSendURLButton, p.sendUrlY);
    place(m_fullMobileHotspotButton, p.hotspotY);
    place(m_fullHideButton, p.hideY);
    place(m_fullBackButton, p.backY);
    place(m_fullHomeButton, p.homeY);
    place(m_fullMenuButton, p.menuY);
    // The picture's view is a sibling of the buttons and may reach under the column, so the
    // buttons are lifted above it.
    for (ZRButton* button : columnButtons())
        button->raise();
}

void PSSFullScreenWindowController::shouldHideAllFullButtons(bool hide)
{
    // Stored first, because shouldOptimizeRect and later set-ups of the column read it to decide
    // on layout and visibility.
    m_isHide = hide;
    const bool keys = hasHardwareKeys();
    for (ZRButton* button : {m_fullHideButton.data(), m_fullRotateButton.data(), m_returnSizeButton.data(),
                             m_fullCaptureButton.data()}) {
        button->setEnabled(!hide);
        button->setVisible(!hide);
    }
    PSSWindowController* window = mirroring();
    const bool sideBySide = window && window->skinContentView() && window->skinContentView()->isSupportSideBySide();
    m_fullSizeBySizeButton->setEnabled(!hide);
    // Support for side by side is checked only for visibility; the enabled state follows the
    // column alone.
    m_fullSizeBySizeButton->setVisible(!hide && sideBySide);
    for (ZRButton* key : {m_fullBackButton.data(), m_fullHomeButton.data(), m_fullMenuButton.data()}) {
        key->setEnabled(keys && !hide);
        key->setVisible(keys && !hide);
    }
    if (!hide) {
        setButtonState(m_fullSizeBySizeButton, window && window->sideBySideEnable() ? 3 : 0);
        // The button is hidden while its own release is being handled, so it may not get to leave
        // its pressed look. It is put back by hand before it is seen again.
        m_fullHideButton->setIsDown(false);
        setButtonState(m_fullHideButton, 0);
    }
}

void PSSFullScreenWindowController::shouldOptimizeRect()
{
    // Only the turned layout gives the column's room to the picture.
    if (m_currentRotateDegree != 1 || !m_activateFullScreen)
        return;
    // Taken afresh from the view's current frame; if that is empty, the previous ratio carries the
    // new layout.
    m_ratio = currentPictureRatio();
    layoutViews(FullScreenLayout::findPSSViewRect(m_mainDisplayRect.size(), m_ratio, m_currentRotateDegree, m_isHide));
}

void PSSFullScreenWindowController::toggleAllFullButtons()
{
    // Only ever hides, whatever the name says; fullScreenMouseUp brings the column back. The flag
    // must change before the layout, which reads it to decide whether the column's room is free.
    shouldHideAllFullButtons(true);
    shouldOptimizeRect();
}

void PSSFullScreenWindowController::updateFullScreenButtonState(bool enabled)
{
    // The return button is left out of this method, so its state does not follow the others.
    PSSWindowController* window = mirroring();
    setEnabledWithTip(m_fullRotateButton, enabled, QStringLiteral("NAS_SIDEMENU_ROTATION"));
    setEnabledWithTip(m_fullCaptureButton, enabled, QStringLiteral("NAS_SIDEMENU_CAPTURE"));
    m_fullSizeBySizeButton->setEnabled(enabled);
    m_fullSizeBySizeButton->setToolTip(enabled ? presentationTip(window && window->sideBySideEnable()) : QString());
    setEnabledWithTip(m_fullHomeButton, enabled, QStringLiteral("NAS_HOME"));
    setEnabledWithTip(m_fullBackButton, enabled, QStringLiteral("NAS_BACK"));
    setEnabledWithTip(m_fullHideButton, enabled, QStringLiteral("NAS_HIDE_MENU_PSS"));
    setEnabledWithTip(m_fullMenuButton, enabled,
                      hasHardwareMenuKey() ? QStringLiteral("NAS_MENU") : QStringLiteral("NAS_RECENT_APPS"));
}

void PSSFullScreenWindowController::setPresentationButton(int state, const QString& toolTip)
{
    setButtonState(m_fullSizeBySizeButton, state);
    m_fullSizeBySizeButton->setToolTip(toolTip);
}

void PSSFullScreenWindowController::setButtonsEnabled(bool capture, bool others)
{
    m_fullCaptureButton->setEnabled(capture);
    // Phone keys also need hardware keys. With others true and no such keys, rotate and hide are
    // enabled while home, menu and back stay disabled.
    for (ZRButton* button : {m_fullRotateButton.data(), m_fullHomeButton.data(), m_fullMenuButton.data(),
                             m_fullBackButton.data(), m_fullHideButton.data()})
        button->setEnabled(others && (hasHardwareKeys() || (button != m_fullHomeButton && button != m_fullMenuButton &&
                                                            button != m_fullBackButton)));
}

void PSSFullScreenWindowController::setRotateEnabled(bool enabled) { m_fullRotateButton->setEnabled(enabled); }

void PSSFullScreenWindowController::clickFullSizeBySide()
{
    if (PSSWindowController* window = mirroring())
        window->didClickSideBySideButton();
}

void PSSFullScreenWindowController::clickFullShareURL()
{
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("SHARED_URLS"));
    // Stays set through any number of switches between programs, until close() clears it.
    m_hideOnDeactivate = true;
}

ZRButton* PSSFullScreenWindowController::hitButton(const QPointF& point, bool includeDisabledReturn) const
{
    for (ZRButton* button : columnButtons()) {
        // isHidden reports a button's own explicit hiding, so the answer does not depend on
        // whether the window itself is on screen.
        if (button->isHidden())
            continue;
        // Disabled buttons are passed over. The one exception, the return button, is asked for by
        // cursorUpdate alone and affects the cursor, not the presses.
        const bool active = button->isEnabled() || (includeDisabledReturn && button == m_returnSizeButton);
        if (active && platform::View::frameOf(button).contains(point))
            return button;
    }
    return nullptr;
}

void PSSFullScreenWindowController::fullScreenMouseDown(const QPointF& point)
{
    PSSWindowController* window = mirroring();
    ZRButton* button = hitButton(point, false);
    if (!button || !window)
        return;
    // Menu, home and back send down and up separately, so the window can tell how long a key is
    // held. Buttons not named here fall through and act on their clicked signal or, for hide, on
    // release.
    if (button == m_fullMenuButton)
        window->menuButtonDidDown();
    else if (button == m_fullHomeButton)
        window->homeButtonDidDown();
    else if (button == m_fullBackButton)
        window->backButtonDidDown();
    else if (button == m_fullCaptureButton) {
        // The capture request goes out only in window state 2, whereas the effect over the picture
        // plays in any state.
        if (window->state() == 2)
            platform::NotificationCenter::defaultCenter().post(QStringLiteral("CaptureSCR_Req"));
        CapturingView::play(m_backgroundView, m_controllView->frame());
    }
}

void PSSFullScreenWindowController::fullScreenMouseUp(const QPointF& point)
{
    if (m_isHide) {
        // The first release after hiding only brings the column back.
        shouldHideAllFullButtons(false);
        // Runs after the flag is cleared, so a turned picture shrinks back and leaves the column
        // its room.
        shouldOptimizeRect();
        return;
    }
    PSSWindowController* window = mirroring();
    ZRButton* button = hitButton(point, false);
    if (!button || !window)
        return;
    // Hiding happens on release and after the check above, so the release that hides the column
    // does not bring it back at once; the next one does.
    if (button == m_fullMenuButton)
        window->menuButtonDidUp();
    else if (button == m_fullHomeButton)
        window->homeButtonDidUp();
    else if (button == m_fullBackButton)
        window->backButtonDidUp();
    else if (button == m_fullHideButton)
        toggleAllFullButtons();
}

void PSSFullScreenWindowController::cursorUpdate(const QPointF& point, bool leftDown)
{
    // An inactive window leaves the cursor alone.
    if (!m_window || !m_window->isActiveWindow())
        return;
    // Static, so the three images are loaded on the first call that gets this far and reused on
    // each later move.
    static const QCursor circle = PSSUtil::cursorFromImage(QStringLiteral("skin_over_cursor"), Qt::CrossCursor);
    static const QCursor press = PSSUtil::cursorFromImage(QStringLiteral("skin_press_cursor"), Qt::CrossCursor);
    static const QCursor arrow = PSSUtil::cursorFromImage(QStringLiteral("arrow_cursor"), Qt::ArrowCursor);
    bool overBubble = false;
    if (m_env.bubbleWindows) {
        // Bubbles are windows of their own, so the point is taken from window to global
        // coordinates before it is compared with their frames.
        const QPointF global = platform::geometry::qtPointToGlobal(m_window->mapToGlobal(
            platform::geometry::localPointToQt(point, m_window->height())));
        for (QWidget* bubble : m_env.bubbleWindows())
            overBubble = overBubble || (bubble && bubble->isVisible() &&
                                        platform::geometry::qtToGlobal(bubble->frameGeometry()).contains(global));
    }
    // Buttons and bubbles are tested before the picture because they can lie over it.
    if (hitButton(point, true) || overBubble)
        m_window->setCursor(Qt::PointingHandCursor);
    else if (m_controllView->frame().contains(point))
        m_window->setCursor(leftDown ? press : circle);
    else
        m_window->setCursor(arrow);
}

// ---- leaving ----------------------------------------------------------------------------------------

bool PSSFullScreenWindowController::isWindowVisible() const { return m_window && m_window->isVisible(); }

bool PSSFullScreenWindowController::isKeyWindow() const { return m_window && m_window->isActiveWindow(); }

void PSSFullScreenWindowController::returnPSSView()
{
    // The views go back to the skin that lent them: a mirroring window that
    // ends closes full screen when it is no longer the shared one.
    const bool borrowed = m_pssView && m_mouseCapturingView;
    // The lender is preferred to the current window's skin, which may belong to a newer mirroring
    // window.
    SkinContentView* skin = m_lender;
    // With nothing borrowed, the current skin is looked up only for the refresh at the end. That
    // makes a second call, as close() makes after clickReturnSize, harmless to the views.
    if (!borrowed) {
        PSSWindowController* window = mirroring();
        skin = window ? window->skinContentView() : nullptr;
    } else if (!skin) {
        // Their window is gone without them: they would only act for it.
        delete m_mouseCapturingView.data();
        delete m_pssView.data();
    }
    // Cleared even if no skin is left, since there are no views to show in either case.
    m_activateFullScreen = false;
    if (!skin)
        return;
    if (borrowed) {
        // Uses the two view members, so they are set to null only afterwards.
        returnViewsToSkin(skin);
        skin->updateComponentsFrame(true);
        skin->updateTipView();
        m_pssView = nullptr;
        m_mouseCapturingView = nullptr;
    }
    skin->updatePSSView();
}

void PSSFullScreenWindowController::clickReturnSize()
{
    // close() takes this lock again on the same thread, so it has to remain a recursive one.
    std::lock_guard lock(m_lock);
    // A turn has the views in its own arrangement; leaving is refused here, while close() ends the
    // turn first.
    if (m_rotating) {
        VQ_LOG_INFO(kTag) << "leaving full screen refused while turning";
        return;
    }
    if (!m_activateFullScreen) {
        VQ_LOG_INFO(kTag) << "leaving full screen asked while not in it";
        return;
    }
    m_rotationWindow->hide();
    m_window->hide();
    // The views are back in the skin before the mirroring window is brought to the front, so it
    // does not appear without its picture.
    returnPSSView();
    restartConnectingAnimation();
    if (PSSWindowController* window = mirroring()) {
        window->makeKeyAndOrderFront();
        if (window->skinContentView())
            window->skinContentView()->updateTipView();
    }
    // Finishes the exit: it resets the flags and calls those waiting in safeClose.
    close();
}

void PSSFullScreenWindowController::redrawWindow()
{
    // During a turn the views wait in the skin until the turn's end lays them out.
    if (m_rotating || !m_activateFullScreen)
        return;
    // Takes the views again from the current skin and lays them out for the stored display and
    // degree, without reading either anew.
    updatePSSView();
    m_window->update();
}

void PSSFullScreenWindowController::reloadWindow()
{
    // Entering again mid-turn would take the views and the degree from a
    // window still turning and forget a safe close waiting for the turn.
    if (m_rotating) {
        m_reloadAfterTurn = true;
        return;
    }
    // Outside full screen this only logs, and showWindow then enters as usual. Otherwise it is a
    // full exit and entry, which reads display and degree again.
    clickReturnSize();
    showWindow();
}

void PSSFullScreenWindowController::close()
{
    std::lock_guard lock(m_lock);
    // A turn still waiting for the mirroring window ends with the window.
    platform::RunLoop::cancelPerforms(this, "turnEndTimeout");
    // Cleared along with the pending timeout, so the controller does not go on believing that a
    // turn is running.
    m_rotating = false;
    stopAnimation();
    returnPSSView();
    m_rotationWindow->hide();
    m_window->hide();
    m_hideOnDeactivate = false;
    m_hiddenByDeactivation = false;
    m_reloadAfterTurn = false;
    // safeClose disabled this button to keep a new turn from starting; it is released only if such
    // a close was under way.
    if (m_safeClosing)
        m_fullRotateButton->setEnabled(true);
    // A finished safe close no longer holds later ones back; its targets may ask again.
    m_safeClosing = false;
    // The list is emptied before any target is called. A target that calls safeClose again then
    // adds to a fresh list and not to the one being walked.
    const QList<SafeCloseWaiter> waiters = std::exchange(m_safeCloseWaiters, {});
    for (const SafeCloseWaiter& waiter : waiters) {
        if (waiter.target)
            waiter.target(QStringLiteral("safeClose"), waiter.object);
    }
}

void PSSFullScreenWindowController::safeClose(SafeCloseCallback target, const QVariant& object)
{
    std::lock_guard lock(m_lock);
    // The first target keeps its place; one asking while it waits is called
    // back after it, or its media would never open.
    m_safeClosing = true;
    m_safeCloseWaiters.append({std::move(target), object});
    // No new turn can be started from the button while the close is pending.
    m_fullRotateButton->setEnabled(false);
    // During a turn the request only waits in the list. Otherwise leaving is queued with no delay,
    // so the caller returns before its target is called; the guarded pointer covers the
    // controller's deletion in between.
    if (!m_rotating) {
        QPointer<PSSFullScreenWindowController> self(this);
        platform::RunLoop::performAfter(this, "clickReturnSize", 0, [self] {
            if (self)
                self->clickReturnSize();
        });
    }
}

void PSSFullScreenWindowController::returnViewsToSkin(SkinContentView* skin)
{
    // Full screen turns the view by rotation, which must not remain when the skin lays it out by
    // its own frames. Both views and the skin have to be non-null here; returnPSSView checks that.
    m_mouseCapturingView->setFrameRotation(0);
    // Back in the order the skin built them: picture, input view, the state views.
    m_pssView->setParent(skin);
    m_mouseCapturingView->setParent(skin);
    // stackUnder works only among siblings, so both views get their parent first. Each goes
    // directly beneath the disconnected view, and the input view, placed second, therefore lands
    // above the picture.
    m_pssView->stackUnder(skin->disconnectedView());
    m_mouseCapturingView->stackUnder(skin->disconnectedView());
    // Changing the parent has hidden both views, so they are shown again.
    m_pssView->show();
    m_mouseCapturingView->show();
}

VQ_WIRED_SLOT("PSSFullScreenWindowController::environment.services", g_environment.services);
VQ_WIRED_SLOT("PSSFullScreenWindowController::environment.bubbleWindows", g_environment.bubbleWindows);
