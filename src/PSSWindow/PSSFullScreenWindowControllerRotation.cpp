// Turning full screen: the snapshot fades out while the mirroring window
// turns for real, then fades in turned over the new layout.
#include "PSSWindow/PSSFullScreenWindowController.h"

#include "PSSWindow/PSSInputView.h"
#include "PSSWindow/PSSUtil.h"
#include "PSSWindow/PSSWindowController.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/WindowLevels.h"
#include "ui/toolkit/ImageTransform.h"

#include <QVariantAnimation>

#include <utility>

namespace {

// Runs one turn of full screen between its two orientations, 0 and 1. startRotation covers the
// display with a snapshot that fades out, flips the orientation and, for a turn clicked here,
// hands the borrowed views back and asks the mirroring window to turn. didFullRatate, called by
// the mirroring window's report or by the timeout, lays out the new picture and fades the turned
// snapshot in over it. m_rotating spans the time between the two, and m_animationStep tells
// animationDidStop which fade has ended.
constexpr const char* kTag = "PSSFullScreen";
constexpr int kFadeOutMs = 700;
constexpr int kFadeInMs = 500;
constexpr double kFadeInOpacity = 0.9;

}  // namespace

void PSSFullScreenWindowController::clickFullRotate() { startRotation(true); }

// For a turn the mirroring window makes by itself: it runs the same fades but sends no rotate
// request, which would turn that window a second time.
void PSSFullScreenWindowController::fullRotateWhenAuto() { startRotation(false); }

void PSSFullScreenWindowController::startRotation(bool passToMirroring)
{
    if (m_rotating)
        return;
    if (m_safeClosing) {
        VQ_LOG_INFO(kTag) << "turn refused while a safe close waits";
        return;
    }
    // Set before anything else, so that a second click or a report arriving during the steps below
    // finds the turn already open.
    m_rotating = true;
    setButtonKind(m_fullRotateButton, m_currentRotateDegree == 0 ? 2 : 1);
    // The snapshot must be taken before the orientation flips below: makeRotateWindow reads the
    // old value for the angle and for the area to cut out.
    makeRotateWindow();
    fadeOut();
    // The orientation is 0 or 1, so 1 - 0 gives 1 and 1 - 1 gives 0.
    m_currentRotateDegree = 1 - m_currentRotateDegree;
    m_backgroundView->update();
    if (passToMirroring)
        sendPSSWindowRotate();
    // The mirroring window reports the end of its turn; should it never do,
    // full screen would stay locked in the turn.
    QPointer<PSSFullScreenWindowController> self(this);
    platform::RunLoop::performAfter(this, "turnEndTimeout", m_env.turnEndTimeout, [self] {
        if (self && self->m_rotating) {
            VQ_LOG_WARN(kTag) << "the mirroring window never reported the end of its turn; ending it here";
            self->didFullRatate();
        }
    });
}

void PSSFullScreenWindowController::makeRotateWindow()
{
    // Drops the picture of the previous turn, so it does not show while the new one is being
    // captured and placed.
    m_rotationWindow->setImage(QImage(), {});
    // Leaving orientation 0 turns the snapshot by 90 degrees and leaving 1 by -90, so two turns
    // cancel out. didFullRatate applies the angle later, when m_currentRotateDegree already holds
    // the new orientation.
    m_targetAngle = m_currentRotateDegree == 0 ? 90.0f : -90.0f;
    const FullScreenLayout::Snapshot snap = FullScreenLayout::snapshot(m_mainDisplayRect.size(), m_currentRotateDegree,
                                                                       m_ratio, m_controllView->frame());
    const QImage whole = PSSUtil::createWindowImage(m_window, m_mainDisplayRect.size());
    m_capturedImage = ImageTransform::imageFromRect(whole, snap.area);
    // The layout works from the display's size alone, so its frames start at 0,0. Adding the
    // display's corner makes them global: on a display at 1440,0 a snapshot at x 100 goes to x
    // 1540.
    m_rotationWindow->setFrame(snap.window.translated(m_mainDisplayRect.topLeft()));
    m_rotationWindow->setImage(m_capturedImage, QRectF(QPointF(0, 0), snap.window.size()));
    m_rotationWindow->setOpacity(1);
    platform::WindowLevels::sharedInstance().setLevel(m_rotationWindow, platform::WindowLevel::ScreenSaver);
    m_rotationWindow->show();
    platform::WindowLevels::sharedInstance().raise(m_rotationWindow);
}

void PSSFullScreenWindowController::sendPSSWindowRotate()
{
    PSSWindowController* window = mirroring();
    SkinContentView* skin = window ? window->skinContentView() : nullptr;
    // Without a skin no turn is requested and so no report follows; the timeout set in
    // startRotation then closes the turn.
    if (!skin)
        return;
    if (m_pssView && m_mouseCapturingView) {
        // The views go back before the skin turns, so that it turns with its own picture and input
        // view in place.
        returnViewsToSkin(skin);
        skin->setViewsFrame(m_terminalRect);
    }
    window->rotateSkinWindow();
}

void PSSFullScreenWindowController::didFullRatate()
{
    // Only the first end of a turn counts: a repeated report, or one that comes after the timeout,
    // stops here.
    if (!m_rotating)
        return;
    platform::RunLoop::cancelPerforms(this, "turnEndTimeout");
    // The picture's shape may have changed with the turn, so the ratio is read afresh before the
    // layout that depends on it.
    m_ratio = currentPictureRatio();
    layoutViews(FullScreenLayout::findPSSViewRect(m_mainDisplayRect.size(), m_ratio, m_currentRotateDegree, m_isHide));

    const QRectF inFrame = FullScreenLayout::fadeInFrame(m_mainDisplayRect.size(), m_currentRotateDegree);
    m_targetFrame = inFrame.translated(m_mainDisplayRect.topLeft());
    m_capturedImage = ImageTransform::rotateCapturedImageWithDegree(m_capturedImage, m_targetAngle);
    m_rotationWindow->setImage(m_capturedImage, FullScreenLayout::fadeInImageRect(inFrame));
    m_rotationWindow->setFrame(m_targetFrame);
    m_rotationWindow->show();
    platform::WindowLevels::sharedInstance().raise(m_rotationWindow);
    fadeIn();

    m_rotating = false;
    m_backgroundView->update();
    // A safe close leaves anyway; otherwise full screen enters again, once
    // the mirroring window's report of its turn is over, on the screen asked
    // for during the turn.
    if (std::exchange(m_reloadAfterTurn, false) && !m_safeClosing) {
        QPointer<PSSFullScreenWindowController> self(this);
        platform::RunLoop::performAfter(this, "reloadWindow", 0, [self] {
            if (self && self->m_activateFullScreen)
                self->reloadWindow();
        });
    }
    if (m_safeClosing) {
        QPointer<PSSFullScreenWindowController> self(this);
        // The delay keeps full screen up while the snapshot fades in: 0.5 s by default, as long as
        // the 500 ms fade.
        platform::RunLoop::performAfter(this, "clickReturnSize", m_env.safeCloseDelayAfterTurn, [self] {
            if (self)
                self->clickReturnSize();
        });
    } else {
        initializeFullScreenButtons();
    }
    if (PSSWindowController* window = mirroring(); window && window->skinContentView())
        window->skinContentView()->updateTipView();
}

void PSSFullScreenWindowController::stopAnimation()
{
    if (!m_animation)
        return;
    // Cuts the link to animationDidStop, so a fade that is replaced cannot act as the end of the
    // one that follows.
    m_animation->disconnect(this);
    m_animation->stop();
    m_animation->deleteLater();
    m_animation = nullptr;
}

void PSSFullScreenWindowController::fadeOut()
{
    // A quick turn can end within the 700 ms of the fade-out; fadeIn makes the same call, which
    // cuts that fade short.
    stopAnimation();
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(1.0);
    m_animation->setEndValue(0.0);
    m_animation->setDuration(kFadeOutMs);
    m_animation->setObjectName(QStringLiteral("opacityOUT"));
    connect(m_animation, &QVariantAnimation::valueChanged, m_rotationWindow,
            [this](const QVariant& v) { m_rotationWindow->setOpacity(v.toDouble()); });
    connect(m_animation, &QAbstractAnimation::finished, this, &PSSFullScreenWindowController::animationDidStop);
    m_animationStep = 1;
    m_animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PSSFullScreenWindowController::fadeIn()
{
    stopAnimation();
    m_rotationWindow->setOpacity(0);
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(kFadeInOpacity);
    m_animation->setDuration(kFadeInMs);
    m_animation->setObjectName(QStringLiteral("opacityIN"));
    connect(m_animation, &QVariantAnimation::valueChanged, m_rotationWindow,
            [this](const QVariant& v) { m_rotationWindow->setOpacity(v.toDouble()); });
    connect(m_animation, &QAbstractAnimation::finished, this, &PSSFullScreenWindowController::animationDidStop);
    // Step 0 marks the fade whose end hides the snapshot; fadeOut sets 1, which animationDidStop
    // passes over.
    m_animationStep = 0;
    m_animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PSSFullScreenWindowController::animationDidStop()
{
    // The fade-out's end changes nothing: the snapshot waits, invisible, for the fade-in.
    if (m_animationStep != 0)
        return;
    // The fade-in stops at 0.9, so hiding the window here removes the snapshot in one step and
    // leaves the real layout. The window itself is kept for the next turn.
    m_rotationWindow->hide();
    m_animation = nullptr;
}
