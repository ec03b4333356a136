// Sizing of the mirroring window: the first frame, the square frame for turns
// and resizes, and the frame fitted back to the skin.
#include "PSSWindow/KeyboardCapturingWindow.h"
#include "PSSWindow/PSSWindowController.h"
#include "PSSWindow/PSSWindowGeometry.h"
#include "PSSWindow/SkinResize.h"
#include "platform/UserDefaults.h"

namespace {

bool isTablet(const PSSWindowServices& services) { return services.isTabletMode(); }

} // namespace

void PSSWindowController::initializeWindowSizeByContentView()
{
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    const bool tablet = isTablet(services());
    const QString name = tablet ? PSSWindowGeometry::kTabletFrameName : PSSWindowGeometry::kFrameName;

    PSSWindowGeometry::InitialFrameInput input;
    input.quill = m_isQuillDevice;
    input.storedRatio = float(defaults.doubleForKey(tablet ? PSSWindowGeometry::kStoredTabletRatioKey
                                                           : PSSWindowGeometry::kStoredRatioKey));
    input.viewRatio = m_skin->viewRatio();
    input.currentWindowSize = m_window->frame().size();
    if (defaults.objectForKey(placement::frameKey(name)).isValid())
        input.savedOrigin = m_window->flexibleFrameAutoString(name).topLeft();
    input.screens = placement::desktopScreens();
    input.mainScreen = placement::mainScreen();

    const PSSWindowGeometry::InitialFrame frame = PSSWindowGeometry::initialFrame(input);
    m_window->setFrame(m_window->flexibleFrame(frame.frame, frame.targetScreen), true, false);
}

void PSSWindowController::updateWindowSizeToSquare()
{
    const bool onWidth = m_connectionInfo && m_connectionInfo->isTabletMode() &&
                         m_connectionInfo->orientationType() == u"H";
    // The square is measured on the skin as it stands upright: the skin view
    // takes the turned shape itself, so a turned skin's sides are exchanged.
    const QSizeF skin = m_skin->frame().size();
    m_window->setFrame(
        PSSWindowGeometry::squareFrame(m_window->frame(), m_skin->rotated() ? skin.transposed() : skin, onWidth), true,
        false);
}

QRectF PSSWindowController::findWindowSizeToContentSize() const
{
    // The skin turns by loading its turned picture, never by turning the view:
    // its bounds already have the turned shape.
    return PSSWindowGeometry::fitToContentFrame(m_window->frame(), m_skin->bounds().size(), 0);
}

void PSSWindowController::updateWindowSizeToContentSize()
{
    const QRectF kept = m_window->frameRectToShowAll(m_window->flexibleFrame(findWindowSizeToContentSize()));
    m_window->setFrame(kept, true, false);
    m_window->saveFrameUsingName(isTablet(services()) ? PSSWindowGeometry::kTabletFrameName
                                                      : PSSWindowGeometry::kFrameName);
}

QRectF PSSWindowController::findProperFrameForWindow() const
{
    const QList<SkinScreen> screens = SkinMetrics::desktopScreens();
    const QRectF frame = m_window->frame();
    SkinScreen screen;
    screen.frame = services().recentlyScreenFrame();
    screen.visibleFrame = services().recentlyScreenVisibleFrame();
    if (screen.frame.isEmpty()) {
        // The screen holding the window's centre, else the first.
        const QPointF c = frame.center();
        for (const SkinScreen& s : screens) {
            if (s.frame.contains(c) || screen.frame.isEmpty())
                screen = s;
        }
    }
    if (screen.frame.isEmpty())
        return frame;
    return SkinResize::properFrame(frame, screen, screens, m_skin->resizeShape());
}

QRectF PSSWindowController::windowFrame() const { return m_window->frame(); }

void PSSWindowController::setWindowFrame(const QRectF& frame) { m_window->setFrame(frame, true, false); }
