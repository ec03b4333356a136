// The message wraps at 320 points; the window grows 18 points a line and
// keeps its origin (its bottom-left corner) where it was.
#include "settings/ZRStopWhenChangeResolutionWindowController.h"

#include "common/LocalExtensions.h"
#include "platform/ImageStore.h"
#include "platform/View.h"
#include "platform/ViewGeometry.h"
#include "ui/toolkit/SkinDrawing.h"
#include "ui/toolkit/VeloquinSubViewBase.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"
#include "ui/toolkit/ZRTitleButtonCells.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace {
constexpr double kWidth = 426;
constexpr double kLineWidth = 320;
constexpr double kLineHeight = 18;

// The notice's icon: the application's warning mark.
class NoticeIcon : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        platform::ImageStore::sharedInstance().paint(painter, QStringLiteral("popup_icon_notice"), QRectF(rect()));
    }
};
} // namespace

ZRStopWhenChangeResolutionWindowController::ZRStopWhenChangeResolutionWindowController(QObject* parent)
    : MLPopupWindowController(QStringLiteral("ZRStopWhenChangeResolutionWindowController"), parent)
{
}

int ZRStopWhenChangeResolutionWindowController::heightForMessageWidth(double width)
{
    const int lines = int(std::floor(width / kLineWidth + 1));
    return int(kLineHeight * lines) + 85;
}

QWidget* ZRStopWhenChangeResolutionWindowController::makeWindow()
{
    auto* window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window->setObjectName(nibName());
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->resize(int(kWidth), 103);
    m_content = new VeloquinViewBase(QRectF(0, 0, kWidth, 103), window);
    m_content->setBorderWithImageFileName(QStringLiteral("dash_title_frame"));
    m_content->setBackgroundColor(QColor(250, 250, 250));

    m_txtReasonText = new QLabel(localizedString(QStringLiteral("NAS_PSS_RESOLUTION_CHANGE_TEXT")), m_content);
    m_txtReasonText->setWordWrap(true);
    m_txtReasonText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_txtReasonText->setFont(toolkit::systemFont(13));
    m_imageIcon = new NoticeIcon(m_content);

    auto* footer = new VeloquinSubViewBase(QRectF(0, 0, kWidth, 50), m_content);
    footer->setBackgroundWithOneImage(QStringLiteral("btn_bg_nor_02"), false);
    m_footerView = footer;
    auto okCell = std::make_unique<ZRGradientRectButton>();
    okCell->setGradientRectType(1);
    m_btnOk = new ZRButton(footer, std::move(okCell));
    m_btnOk->setTitle(localizedString(QStringLiteral("NAS_OK")));
    platform::View::setFrameOf(m_btnOk, QRectF(kWidth - 20 - 90, 12, 90, 26));
    QObject::connect(m_btnOk, &ZRButton::clicked, this, [this] { didClickOkButton(); });

    auto closeCell = std::make_unique<ZRDashBoardButtonCell>();
    closeCell->setDashBoardType(3);
    m_btnClose = new ZRButton(m_content, std::move(closeCell));
    QObject::connect(m_btnClose, &ZRButton::clicked, this, [this] { didClickCloseButton(); });

    window->setWindowOpacity(1.0);
    updateFrame();
    return window;
}

void ZRStopWhenChangeResolutionWindowController::updateFrame()
{
    if (!m_content)
        return;
    QWidget* own = m_content->window();
    const double messageWidth = QFontMetricsF(m_txtReasonText->font()).horizontalAdvance(m_txtReasonText->text());
    const int height = heightForMessageWidth(messageWidth);
    const double lineBlock = height - 85;
    // The bottom-left corner stays put on screen.
    const QRectF before = platform::geometry::qtToGlobal(QRectF(own->geometry()));
    const QRectF after = platform::geometry::globalToQt(QRectF(before.topLeft(), QSizeF(kWidth, height)));
    own->setGeometry(after.toRect());
    m_content->setFrame(QRectF(0, 0, kWidth, height));
    platform::View::setFrameOf(m_txtReasonText, QRectF(72, 35, kLineWidth, lineBlock + 18));
    platform::View::setFrameOf(m_imageIcon, QRectF(36, lineBlock + 34, 28, 28));
    platform::View::setFrameOf(m_footerView, QRectF(0, 0, kWidth, 50));
    platform::View::setFrameOf(m_btnClose, QRectF(kWidth - 30, height - 30, 20, 20));
    own->repaint();
}
