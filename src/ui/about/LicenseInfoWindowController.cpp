#include "ui/about/LicenseInfoWindowController.h"

#include "common/LocalExtensions.h"
#include "platform/QtLog.h"
#include "platform/StringTable.h"
#include "ui/about/HelpAddress.h"
#include "ui/about/PopupFrame.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRButton.h"

#include <QFile>
#include <QTextBrowser>
#include <QUrl>

namespace {
const char* const kTag = "LicenseInfoWindowController";
// The page is ours and small; anything larger is not it.
constexpr qint64 kMaxPageBytes = 1024 * 1024;
}  // namespace

LicenseInfoWindowController::LicenseInfoWindowController(QObject* parent)
    : MLPopupWindowController(QStringLiteral("LicenseInfoWindowController"), parent)
{
}

QString LicenseInfoWindowController::noticePagePath()
{
    return platform::StringTable::resourceDir() + QStringLiteral("/about/") + kNoticePage;
}

QWidget* LicenseInfoWindowController::makeWindow()
{
    PopupFrame frame = makePopupFrame({QStringLiteral("LicenseInfoWindowController"), QSize(kWidth, kHeight),
                                       QStringLiteral("License Information"), 0,
                                       localizedString(QStringLiteral("NAS_Confirm"))});
    m_webView = new QTextBrowser(frame.content);
    m_webView->setOpenLinks(false);
    m_webView->setGeometry(12, 40, kWidth - 24, kHeight - 92);
    connect(m_webView, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { HelpAddress::openInBrowser(url); });
    connect(frame.confirmButton, &ZRButton::clicked, this, [this] { didClickConfirmButton(); });
    return frame.window;
}

void LicenseInfoWindowController::windowDidLoad()
{
    QFile page(noticePagePath());
    if (page.size() <= kMaxPageBytes && page.open(QIODevice::ReadOnly))
        m_webView->setHtml(QString::fromUtf8(page.read(kMaxPageBytes)));
    else
        VQ_LOG_WARN(kTag) << "the notice page is missing from the resources";
    MLPopupWindowController::windowDidLoad();
}
