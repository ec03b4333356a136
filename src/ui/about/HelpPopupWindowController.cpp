#include "ui/about/HelpPopupWindowController.h"

#include "common/LocalExtensions.h"
#include "ui/about/HelpAddress.h"
#include "ui/about/PopupFrame.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/SkinDrawing.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRTextField.h"

HelpPopupWindowController::HelpPopupWindowController(QObject* parent)
    : MLPopupWindowController(QStringLiteral("HelpPopupWindowController"), parent)
{
}

QWidget* HelpPopupWindowController::makeWindow()
{
    PopupFrame frame = makePopupFrame({QStringLiteral("HelpPopupWindowController"), QSize(kWidth, kHeight),
                                       localizedString(QStringLiteral("NAS_HELP")), 0,
                                       localizedString(QStringLiteral("NAS_Confirm"))});
    m_message = new ZRTextField(QString(), frame.content);
    m_message->setFont(toolkit::systemFont(12));
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->setGeometry(16, 42, kWidth - 32, kHeight - 92);
    connect(frame.confirmButton, &ZRButton::clicked, this, [this] { didComfirmButton(); });
    return frame.window;
}

void HelpPopupWindowController::windowDidLoad()
{
    if (const auto url = HelpAddress::getHelpURL()) {
        m_helpURL = *url;
        HelpAddress::openInBrowser(m_helpURL);
        m_message->setText(localizedString(QStringLiteral("NAS_HELP_OPENED_IN_BROWSER")) + QStringLiteral("\n") +
                           m_helpURL.toString());
    } else {
        m_message->setText(localizedString(QStringLiteral("NAS_HELP_UNAVAILABLE")));
    }
    MLPopupWindowController::windowDidLoad();
}
