// Layout of the dashboard stand-in.
#include "ui/mainwindow/DashboardStandIn.h"

#include "common/LocalExtensions.h"
#include "ui/mainwindow/FadingImageView.h"
#include "ui/mainwindow/VeloquinMainWindow.h"
#include "ui/toolkit/SkinDrawing.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"
#include "ui/toolkit/ZRTextField.h"

namespace {
ZRButton* titleButton(int kind, const QRectF& frame, QWidget* parent)
{
    auto cell = std::make_unique<ZRDashBoardButtonCell>();
    cell->setDashBoardType(kind);
    auto* button = new ZRButton(parent, std::move(cell));
    platform::View::setFrameOf(button, frame);
    return button;
}
}  // namespace

DashboardStandIn::DashboardStandIn(VeloquinMainWindow* window, QObject* parent)
    : QObject(parent)
    , m_window(window)
{
    m_view = new VeloquinViewBase(QRectF(0, 0, kWidth, kHeight), nullptr);
    m_view->setBackgroundColor(QColor(0xfa, 0xfa, 0xfa));
    m_view->setBorderWithImageFileName(QStringLiteral("dash_frame"));
    m_wifi = new FadingImageView(QRectF(14, kHeight - 30, 20, 20), m_view);
    auto* minimize = titleButton(1, QRectF(284, kHeight - 32, 24, 24), m_view);
    m_closeButton = titleButton(2, QRectF(310, kHeight - 32, 24, 24), m_view);
    m_nameLabel = new ZRTextField(QString(), m_view);
    QFont font = toolkit::systemFont(16);
    font.setBold(true);
    m_nameLabel->setFont(font);
    m_nameLabel->setAlignment(Qt::AlignCenter);
    platform::View::setFrameOf(m_nameLabel, QRectF(20, 40, kWidth - 40, 40));
    auto* status = new ZRTextField(localizedString(QStringLiteral("NAS_CONNECTED")), m_view);
    status->setFont(toolkit::systemFont(12));
    status->setAlignment(Qt::AlignCenter);
    platform::View::setFrameOf(status, QRectF(20, 20, kWidth - 40, 20));

    connect(minimize, &ZRButton::clicked, this, [this, minimize] {
        minimize->cell()->setButtonState(0);
        if (m_window)
            m_window->showMinimized();
    });
    connect(m_closeButton, &ZRButton::clicked, this, [this] {
        m_closeButton->cell()->setButtonState(0);
        if (m_window)
            m_window->hide();
    });
}

DashboardStandIn::~DashboardStandIn() { delete m_view.data(); }

void DashboardStandIn::setDeviceName(const QString& name) { m_nameLabel->setText(name); }

QString DashboardStandIn::deviceName() const { return m_nameLabel->text(); }

void DashboardStandIn::setWifiImage(const QString& name) { m_wifi->setImageName(name); }

QString DashboardStandIn::wifiImage() const { return m_wifi->imageName(); }

void DashboardStandIn::setCloseButtonToolTip(const QString& toolTip) { m_closeButton->setToolTip(toolTip); }
