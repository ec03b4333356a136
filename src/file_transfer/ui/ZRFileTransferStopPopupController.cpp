// The stop notice's window, laid out by its message's lines.
#include "file_transfer/ui/ZRFileTransferStopPopupController.h"

#include "common/LocalExtensions.h"
#include "file_transfer/ui/TransferPopupLayout.h"
#include "platform/View.h"
#include "ui/toolkit/SkinDrawing.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/VQImageViewCell.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"
#include "ui/toolkit/ZRTextField.h"
#include "ui/toolkit/ZRTitleButtonCells.h"

#include <QFontMetricsF>
#include <QLabel>

namespace {
// Builds a frameless notice whose size follows its message. The text's width is measured first,
// TransferPopupLayout turns it into a window size, a message frame and an icon position, and the
// widgets are then placed by those values. The message therefore has to be set before the window
// is made, since a later one changes neither the text on screen nor the size. OK and the close box
// both just close the popup.
constexpr double kIconSide = 24;
constexpr double kMessageFontSize = 13;
} // namespace

const QString ZRFileTransferStopPopupController::className = QStringLiteral("ZRFileTransferStopPopupController");

ZRFileTransferStopPopupController::ZRFileTransferStopPopupController() : MLPopupWindowController(className) {}

QWidget* ZRFileTransferStopPopupController::makeWindow()
{
    const QFont font = toolkit::systemFont(kMessageFontSize);
    // The width is that of the whole message on a single line, before any wrapping.
    const auto layout = TransferPopupLayout::stopPopup(QFontMetricsF(font).horizontalAdvance(m_message));
    const QSizeF size = layout.window;

    auto* window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window->setObjectName(nibName());
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->resize(size.toSize());
    auto* content = new VeloquinViewBase(QRectF(QPointF(0, 0), size), window);
    content->setBorderWithImageFileName(QStringLiteral("call_popup_bg"));
    content->setBackgroundColor(Qt::white);

    m_messageString = new ZRTextField(m_message, content);
    // The message is shown literally, even where it contains markup characters.
    m_messageString->setTextFormat(Qt::PlainText);
    m_messageString->setWordWrap(true);
    m_messageString->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // This must be the font the message was measured with, or the text would not fit the frame
    // computed for it.
    m_messageString->setFont(font);
    platform::View::setFrameOf(m_messageString, layout.messageFrame);

    auto* icon = new QLabel(content);
    // The aspect ratio is kept, so an image that is not square fills only part of the 24 by 24
    // label: 48 by 24 becomes 24 by 12.
    icon->setPixmap(QPixmap::fromImage(toolkit::skinImage(QStringLiteral("popup_icon_error"))
                                           .scaled(int(kIconSide), int(kIconSide), Qt::KeepAspectRatio,
                                                   Qt::SmoothTransformation)));
    m_popIcon = icon;
    platform::View::setFrameOf(icon, QRectF(layout.iconOrigin, QSizeF(kIconSide, kIconSide)));

    // The footer holds OK at the window's bottom edge.
    auto okCell = std::make_unique<ZRGradientRectButton>();
    okCell->setGradientRectType(1);
    m_okButton = new ZRButton(content, std::move(okCell));
    m_okButton->setTitle(localizedString(QStringLiteral("NAS_OK")));
    // The x follows the computed width and leaves 24 at the right: in a window 400 wide, OK covers
    // 276 to 376.
    platform::View::setFrameOf(m_okButton, QRectF(size.width() - 124, 14, 100, 26));

    auto closeCell = std::make_unique<ZRDashBoardButtonCell>();
    closeCell->setDashBoardType(3);
    m_btnClose = new ZRButton(content, std::move(closeCell));
    // Leaves 8 to the top and right edges, since y counts upward from the bottom.
    platform::View::setFrameOf(m_btnClose, QRectF(size.width() - 28, size.height() - 28, 20, 20));

    connect(m_okButton, &ZRButton::clicked, this, [this] { didClickOKButton(); });
    connect(m_btnClose, &ZRButton::clicked, this, [this] { didClickCloseButton(); });
    return window;
}
