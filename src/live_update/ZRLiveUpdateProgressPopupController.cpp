// The progress window of the package download.
#include "live_update/ZRLiveUpdateProgressPopupController.h"

#include "common/FileTransferTexts.h"
#include "common/LocalExtensions.h"
#include "live_update/LiveUpdatePopupLook.h"
#include "live_update/LiveUpdateReply.h"
#include "ui/toolkit/VeloquinSubViewBase.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRButton.h"

#include <QLabel>
#include <QProgressBar>
#include <QWidget>

namespace {
// Builds a small stay-on-top download window and keeps its texts and bar up to date. window()
// creates the widgets on first use and the updating methods go through it, so a progress report
// that arrives before showWindow finds valid labels. didStartUpdate puts texts and bar in their
// starting state, the percent and time setters then change them, and both buttons end in the one
// cancel handler. The offered version has to be set before the window is first built, or
// didStartUpdate called again after it.
constexpr QSize kSize(420, 170);
// Shown until the download's first estimate, as the text stands.
const char16_t kFirstEstimateText[] = u"약 30초 남음";
} // namespace

ZRLiveUpdateProgressPopupController::ZRLiveUpdateProgressPopupController(QObject* parent) : QObject(parent) {}

// m_window is a QPointer, so data() gives null once the window was destroyed elsewhere, and
// deleting null does nothing.
ZRLiveUpdateProgressPopupController::~ZRLiveUpdateProgressPopupController() { delete m_window.data(); }

QWidget* ZRLiveUpdateProgressPopupController::window()
{
    if (m_window)
        return m_window;
    VeloquinViewBase* panel = nullptr;
    m_window = LiveUpdateLook::makeWindow(QStringLiteral("ZRLiveUpdateProgressPopupController"), kSize, &panel);
    m_window->setWindowFlag(Qt::WindowStaysOnTopHint);
    m_liveUpdateInformation = LiveUpdateLook::label(panel, QString(), 13, QRect(30, 28, kSize.width() - 60, 36), true);
    m_veloQuinVersion = LiveUpdateLook::label(panel, QString(), 12, QRect(30, 66, 200, 18), false);
    m_remainTime = LiveUpdateLook::label(panel, QString(), 12, QRect(230, 66, kSize.width() - 260, 18), false);
    m_remainTime->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_progressBar = new QProgressBar(panel);
    m_progressBar->setGeometry(30, 90, kSize.width() - 60, 10);
    m_progressBar->setTextVisible(false);
    m_progressBar->setStyleSheet(QStringLiteral(
        "QProgressBar { border: none; border-radius: 4px; background: #dcdcdc; }"
        "QProgressBar::chunk { border-radius: 4px; background: #3c8ce6; }"));
    m_footerSubView = LiveUpdateLook::footer(panel, kSize);
    m_cancelButton = LiveUpdateLook::actionButton(m_footerSubView, QString(), QRect(kSize.width() - 120, 12, 90, 26));
    m_btnClose = LiveUpdateLook::closeButton(panel, QRect(kSize.width() - 30, 10, 20, 20));
    connect(m_cancelButton, &ZRButton::clicked, this, [this] { didClickCancelButton(); });
    connect(m_btnClose, &ZRButton::clicked, this, [this] { didClickCloseButton(); });
    LiveUpdateLook::centre(m_window);
    // Runs after m_window and the widgets are set: didStartUpdate calls window() again, and that
    // inner call must return at the first test instead of building a second window.
    didStartUpdate();
    return m_window;
}

void ZRLiveUpdateProgressPopupController::didStartUpdate()
{
    window();
    m_liveUpdateInformation->setText(localizedString(QStringLiteral("NAS_UPDATE_DESC")));
    m_veloQuinVersion->setText(
        QStringLiteral("Veloquin (v %1)").arg(LiveUpdateVersion::shownVersion(m_latestVersion)));
    m_remainTime->setText(QString::fromUtf16(kFirstEstimateText));
    m_cancelButton->setTitle(localizedString(QStringLiteral("NAS_CANCEL")));
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
}

void ZRLiveUpdateProgressPopupController::showWindow()
{
    QWidget* own = window();
    LiveUpdateLook::moveToCenterOrigin(own, m_centerOrigin);
    own->show();
    own->raise();
}

void ZRLiveUpdateProgressPopupController::didProgressDownloadingFileWithBytes(float percent)
{
    window();
    // The fraction is cut off and the result kept within the bar's range: 99.9 shows 99, 120 shows
    // 100 and -3 shows 0.
    m_progressBar->setValue(qBound(0, int(percent), 100));
}

void ZRLiveUpdateProgressPopupController::setEstimatedRemainingTime(double seconds)
{
    if (seconds < 0)
        return;
    window();
    m_estimatedRemainingTime = seconds;
    m_remainTime->setText(FileUtil::remainTimeText(seconds));
}

// deleteLater leaves the delete to the event loop, so the popup may be closed from within its own
// button's click; the destructor then frees the hidden window.
void ZRLiveUpdateProgressPopupController::close()
{
    if (m_window)
        m_window->hide();
    deleteLater();
}

void ZRLiveUpdateProgressPopupController::didClickCancelButton()
{
    // The handler may release this popup; keep it for the call.
    const auto handler = m_cancelHandler;
    if (handler)
        handler();
}
