// The installation progress window and its 0.2 s ticks.
#include "live_update/UpdateProgressPopup.h"

#include "common/LocalExtensions.h"
#include "live_update/LiveUpdatePopupLook.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRButton.h"

#include <QLabel>
#include <QProgressBar>

namespace {
// Shows an estimated progress, since no real figure comes from the installer. Starting sets the
// value to 0 and runs a timer whose ticks pass it through nextProgressValue; finishProgress sets
// it to 10 and stops the timer. Each change goes through setValue, which keeps the value and the
// bar in step.
constexpr QSize kSize(380, 140);
// The bar counts in thousandths so the slow approach to 10 stays visible.
constexpr int kScale = 1000;
} // namespace

UpdateProgressPopup::UpdateProgressPopup(QObject* parent) : QObject(parent)
{
    m_timer.setInterval(200);
    connect(&m_timer, &QTimer::timeout, this, &UpdateProgressPopup::progress);
}

UpdateProgressPopup::~UpdateProgressPopup() { delete m_window.data(); }

double UpdateProgressPopup::nextProgressValue(double value)
{
    if (value == 0)
        return 1;
    if (value < 3)
        return value * 1.3;
    // From 0 the ticks give 1, 1.3, 1.69, 2.197, 2.856 and 3.713; then this branch adds 0.629 to
    // reach about 4.342. Each step closes a tenth of the remaining gap, so the bar slows down and
    // the full mark is left to finishProgress.
    return value + (10 - value) * 0.1;
}

QWidget* UpdateProgressPopup::window()
{
    if (m_window)
        return m_window;
    VeloquinViewBase* panel = nullptr;
    m_window = LiveUpdateLook::makeWindow(QStringLiteral("UpdateProgressPopup"), kSize, &panel);
    m_messageTextField = LiveUpdateLook::label(panel, localizedString(QStringLiteral("NAS_UPDATE_PROGRESS")), 13,
                                               QRect(30, 30, kSize.width() - 60, 20), false);
    m_progressIndicator = new QProgressBar(panel);
    m_progressIndicator->setGeometry(30, 62, kSize.width() - 60, 10);
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setRange(0, 10 * kScale);
    m_progressIndicator->setStyleSheet(QStringLiteral(
        "QProgressBar { border: none; border-radius: 4px; background: #dcdcdc; }"
        "QProgressBar::chunk { border-radius: 4px; background: #3c8ce6; }"));
    m_btnCancel = LiveUpdateLook::actionButton(panel, localizedString(QStringLiteral("NAS_CANCEL")),
                                               QRect(kSize.width() - 120, kSize.height() - 38, 90, 26));
    m_btnClose = LiveUpdateLook::closeButton(panel, QRect(kSize.width() - 30, 10, 20, 20));
    // The installation goes on either way: the buttons only put the window away.
    connect(m_btnCancel, &ZRButton::clicked, this, [this] { hideWindow(); });
    connect(m_btnClose, &ZRButton::clicked, this, [this] { hideWindow(); });
    LiveUpdateLook::centre(m_window);
    return m_window;
}

void UpdateProgressPopup::showWindow()
{
    QWidget* own = window();
    LiveUpdateLook::centre(own);
    own->show();
    own->raise();
    own->activateWindow();
}

void UpdateProgressPopup::showWindowAndStartProgress()
{
    showWindow();
    // Needed because the window is reused and may still show the value of an earlier run.
    setValue(0);
    m_timer.start();
}

void UpdateProgressPopup::progress() { setValue(nextProgressValue(m_value)); }

void UpdateProgressPopup::finishProgress()
{
    setValue(10);
    m_timer.stop();
}

void UpdateProgressPopup::hideWindow()
{
    // The timer is left running, so the value goes on climbing while the window is hidden.
    if (m_window)
        m_window->hide();
}

void UpdateProgressPopup::setValue(double value)
{
    m_value = value;
    // Builds the window if there is none yet, because the bar pointer is set there. It does not
    // show the window.
    window();
    m_progressIndicator->setValue(int(value * kScale));
}
