#include "ui/about/ZRAboutVeloquinWindowController.h"

#include "common/LocalExtensions.h"
#include "platform/ApplicationInfo.h"
#include "platform/NotificationCenter.h"
#include "ui/about/PopupFrame.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/dashboard/popups/MLPopupManager.h"
#include "ui/toolkit/SkinDrawing.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRTextField.h"
#include "ui/toolkit/ZRTitleButtonCells.h"

#include <QMouseEvent>
#include <QPointer>

namespace {
const QString kCloseAbout = QStringLiteral("CLOSE_ZRABOUTPOPUP");
const QString kCloseChecking = QStringLiteral("CloseCheckingPopup");
constexpr int kCloseButtonType = 3;
}  // namespace

void LicenseField::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        emit clicked();
}

ZRAboutVeloquinWindowController::ZRAboutVeloquinWindowController(MLPopupManager& registry, AboutUpdateService* updates,
                                                                 QObject* parent)
    : MLPopupWindowController(QStringLiteral("ZRAboutVeloquinWindowController"), parent)
    , m_registry(registry)
    , m_updates(updates)
{
}

ZRAboutVeloquinWindowController::~ZRAboutVeloquinWindowController()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

QString ZRAboutVeloquinWindowController::versionLine()
{
    return QStringLiteral("%1 %2").arg(localizedString(QStringLiteral("NAS_Version")), platform::applicationVersion());
}

QString ZRAboutVeloquinWindowController::copyrightLine() { return QStringLiteral(VQ_COPYRIGHT); }

QWidget* ZRAboutVeloquinWindowController::makeWindow()
{
    PopupFrame frame = makePopupFrame({QStringLiteral("ZRAboutVeloquinWindowController"), QSize(kWidth, kHeight),
                                       localizedString(QStringLiteral("NAS_NortavoVeloquin")), kCloseButtonType, {}});
    m_version = new ZRTextField(QString(), frame.content);
    m_version->setFont(toolkit::systemFont(12));
    m_version->setGeometry(16, 48, kWidth - 32, 20);
    m_veloQuinCopyRightString = new ZRTextField(QString(), frame.content);
    m_veloQuinCopyRightString->setFont(toolkit::systemFont(11));
    m_veloQuinCopyRightString->setGeometry(16, 72, kWidth - 32, 20);
    m_txtInfo = new LicenseField(frame.content);
    m_txtInfo->setFont(toolkit::systemFont(11));
    m_txtInfo->setStyleSheet(QStringLiteral("color: #0000ee; text-decoration: underline;"));
    m_txtInfo->setCursor(Qt::PointingHandCursor);
    m_txtInfo->setGeometry(16, 100, kWidth - 32, 20);

    auto cell = std::make_unique<ZRGradientRectButton>();
    cell->setGradientRectType(1);
    m_btnUpdate = new ZRButton(frame.content, std::move(cell));
    m_btnUpdate->setGeometry((kWidth - 140) / 2, kHeight - 56, 140, 30);

    connect(frame.closeButton, &ZRButton::clicked, this, [this] { didClickClosebutton(); });
    connect(m_txtInfo, &LicenseField::clicked, this, [this] { didClickInfo(); });
    connect(m_btnUpdate, &ZRButton::clicked, this, [this] { didClickUpdateButton(); });
    return frame.window;
}

void ZRAboutVeloquinWindowController::windowDidLoad()
{
    m_txtInfo->setText(localizedString(QStringLiteral("EDU_MNU_LICENSEINFORMATION")));
    m_version->setText(versionLine());
    m_veloQuinCopyRightString->setText(copyrightLine());
    m_btnUpdate->setTitle(localizedString(QStringLiteral("NAS_UPDATE")));
    platform::NotificationCenter::defaultCenter().addObserver(this, kCloseAbout,
                                                              [this](const platform::Notification&) { close(); });
    MLPopupWindowController::windowDidLoad();
}

QString ZRAboutVeloquinWindowController::versionText() const { return m_version ? m_version->text() : QString(); }

QString ZRAboutVeloquinWindowController::copyrightText() const
{
    return m_veloQuinCopyRightString ? m_veloQuinCopyRightString->text() : QString();
}

void ZRAboutVeloquinWindowController::didClickInfo() { m_registry.showLicenseInfoPopup(); }

void ZRAboutVeloquinWindowController::didClickUpdateButton()
{
    if (m_checking || !m_updates)
        return;
    m_checking = true;
    m_registry.showCheckingUpdatePopup();
    // The answer may come after this window has gone: then only the checking popup closes.
    QPointer<ZRAboutVeloquinWindowController> self(this);
    m_updates->checkUpdateForInformationPopUp([self](AboutUpdateService::Answer answer) {
        if (self)
            self->updateCheckDidFinish(answer);
        else
            platform::NotificationCenter::defaultCenter().post(kCloseChecking);
    });
}

void ZRAboutVeloquinWindowController::updateCheckDidFinish(AboutUpdateService::Answer answer)
{
    m_checking = false;
    platform::NotificationCenter::defaultCenter().post(kCloseChecking);
    switch (answer) {
    case AboutUpdateService::Answer::Newer:
        m_updates->setIsUpdateInZRAbout(true);
        m_updates->showLiveUpdatePopup();
        break;
    case AboutUpdateService::Answer::Latest:
        m_registry.showLatestUpdatePopup();
        break;
    case AboutUpdateService::Answer::Failed:
        m_registry.showUpdateCheckFailedPopup();
        break;
    }
}

// Every way the window closes (its close icon, the live update, the window
// system) ends an update started from here.
void ZRAboutVeloquinWindowController::windowWillClose()
{
    if (m_updates)
        m_updates->setIsUpdateInZRAbout(false);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    MLPopupWindowController::windowWillClose();
}
