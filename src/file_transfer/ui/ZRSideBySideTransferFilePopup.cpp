// The side-by-side refusal's window.
#include "file_transfer/ui/ZRSideBySideTransferFilePopup.h"

#include "platform/StringTable.h"
#include "platform/View.h"
#include "ui/toolkit/SkinDrawing.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"
#include "ui/toolkit/ZRTextField.h"
#include "ui/toolkit/ZRTitleButtonCells.h"

#include <QLabel>

namespace {
// Builds a fixed 360 by 130 frameless notice with an error icon, one sentence, OK and a close box.
// Its texts come from the development string table through mainBundleText(), not through
// localizedString(). Nothing is measured: all frames are constants, with y counted upward from the
// bottom edge. A longer sentence therefore wraps inside its fixed frame and does not enlarge the
// window.
constexpr double kWidth = 360;
constexpr double kHeight = 130;
constexpr double kIconSide = 32;

// This popup reads the development table directly, without the language override.
QString mainBundleText(const QString& key)
{
    // The key doubles as the default, so a missing entry shows the key itself instead of an empty
    // label.
    return platform::StringTable::table(platform::StringTable::developmentLocalization()).value(key, key);
}
} // namespace

const QString ZRSideBySideTransferFilePopup::className = QStringLiteral("ZRSideBySideTransferFilePopup");

ZRSideBySideTransferFilePopup::ZRSideBySideTransferFilePopup() : MLPopupWindowController(className) {}

QWidget* ZRSideBySideTransferFilePopup::makeWindow()
{
    auto* window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window->setObjectName(nibName());
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->resize(int(kWidth), int(kHeight));
    auto* content = new VeloquinViewBase(QRectF(0, 0, kWidth, kHeight), window);
    content->setBorderWithImageFileName(QStringLiteral("call_popup_bg"));
    content->setBackgroundColor(Qt::white);

    auto* imgIcon = new QLabel(content);
    // The aspect ratio is ignored, so the image is stretched to exactly 32 by 32 whatever its
    // shape.
    imgIcon->setPixmap(QPixmap::fromImage(toolkit::skinImage(QStringLiteral("popup_icon_error"))
                                           .scaled(int(kIconSide), int(kIconSide), Qt::IgnoreAspectRatio,
                                                   Qt::SmoothTransformation)));
    platform::View::setFrameOf(imgIcon, QRectF(24, 66, kIconSide, kIconSide));

    m_contentText = new ZRTextField(mainBundleText(QStringLiteral("NAS_PRESENTATION_CANNOT_TRANSFER")), content);
    m_contentText->setTextFormat(Qt::PlainText);
    m_contentText->setWordWrap(true);
    m_contentText->setFont(toolkit::systemFont(13));
    // The icon ends at 56, so the text starts 16 to its right. It is 264 wide and ends at 336,
    // which leaves the same margin of 24 as the icon has on the left.
    platform::View::setFrameOf(m_contentText, QRectF(72, 52, kWidth - 96, 54));

    auto okCell = std::make_unique<ZRGradientRectButton>();
    okCell->setGradientRectType(1);
    m_okButton = new ZRButton(content, std::move(okCell));
    m_okButton->setTitle(mainBundleText(QStringLiteral("NAS_OK")));
    // OK covers 236 to 336, so its right edge lines up with that of the text.
    platform::View::setFrameOf(m_okButton, QRectF(kWidth - 124, 14, 100, 26));

    auto closeCell = std::make_unique<ZRDashBoardButtonCell>();
    closeCell->setDashBoardType(3);
    m_closeButton = new ZRButton(content, std::move(closeCell));
    m_closeButton->setToolTip(mainBundleText(QStringLiteral("NAS_BUTTON_CLOSE")));
    // At 332, 102 with a side of 20, the box keeps 8 to the right and top edges.
    platform::View::setFrameOf(m_closeButton, QRectF(kWidth - 28, kHeight - 28, 20, 20));

    connect(m_okButton, &ZRButton::clicked, this, [this] { didClickOK(); });
    // The close box closes the popup directly and does not pass through didClickOK().
    connect(m_closeButton, &ZRButton::clicked, this, [this] { close(); });
    return window;
}
