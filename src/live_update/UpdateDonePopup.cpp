// The installation-done window and its timed modal run.
#include "live_update/UpdateDonePopup.h"

#include "common/LocalExtensions.h"
#include "live_update/LiveUpdatePopupLook.h"
#include "ui/toolkit/VeloquinViewBase.h"

#include <QEventLoop>
#include <QLabel>
#include <QTimer>

namespace {
// Shows a small notice window that is built on first use and reused afterwards. It can be put up
// as an ordinary window through showWindow, or through runModalForSeconds, which blocks its caller
// in a nested event loop, then hides the window.
constexpr QSize kSize(360, 100);
}

UpdateDonePopup::UpdateDonePopup(QObject* parent) : QObject(parent) {}

UpdateDonePopup::~UpdateDonePopup() { delete m_window.data(); }

QWidget* UpdateDonePopup::window()
{
    if (m_window)
        return m_window;
    VeloquinViewBase* panel = nullptr;
    m_window = LiveUpdateLook::makeWindow(QStringLiteral("UpdateDonePopup"), kSize, &panel);
    m_window->setWindowTitle(localizedString(QStringLiteral("NAS_UPDATE_TITLE")));
    m_messageTextField = LiveUpdateLook::label(panel, localizedString(QStringLiteral("NAS_UPDATE_COMPLETE")), 13,
                                               QRect(30, 30, kSize.width() - 60, 40), true);
    m_messageTextField->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return m_window;
}

void UpdateDonePopup::showWindow()
{
    QWidget* own = window();
    LiveUpdateLook::moveToCenterOrigin(own, m_centerOrigin);
    own->show();
    own->raise();
    own->activateWindow();
}

void UpdateDonePopup::runModalForSeconds(double seconds)
{
    QWidget* own = window();
    own->setWindowModality(Qt::ApplicationModal);
    LiveUpdateLook::centre(own);
    own->show();
    own->raise();
    QEventLoop loop;
    // The loop lets the window paint while the caller waits. The timer ends it, so hiding the
    // window early does not shorten the wait. Fractions of a millisecond are cut: 1.5 gives 1500
    // ms.
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    own->hide();
}
