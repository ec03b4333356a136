// "BatteryInfo" turned into the popover's texts, pictures and layout.
#include "phone_features/BatteryPopOverViewController.h"

#include "common/LocalExtensions.h"
#include "phone_features/VQImageView.h"
#include "platform/ImageStore.h"
#include "platform/NotificationCenter.h"

#include <QLabel>

namespace {

QLabel* label(QWidget* parent, int pointSize, bool bold, const QRectF& yUpFrame)
{
    auto* l = new QLabel(parent);
    QFont font = l->font();
    font.setPointSize(pointSize);
    font.setBold(bold);
    l->setFont(font);
    // Plain text makes a device name that contains markup appear literally instead of being
    // rendered.
    l->setTextFormat(Qt::PlainText);
    platform::View::setFrameOf(l, yUpFrame);
    return l;
}

}  // namespace

BatteryPopOverViewController::BatteryPopOverViewController(QWidget* parent)
    : platform::View(QRectF(0, 0, kWidth, kHeight), parent)
{
    // The labels and pictures get a Qt parent here, so they are deleted with this view and need no
    // cleanup in the destructor.
    m_deviceName = label(this, 13, true, QRectF(15, 34, kNameWidth, 18));
    m_pinPercent = label(this, 10, false, QRectF(15, 9, 60, 18));
    m_imageViewPercent = new platform::View(QRectF(83, 9, 120, 18), this);
    m_batteryIc = new VQImageView(m_imageViewPercent);
    platform::View::setFrameOf(m_batteryIc, QRectF(0, 3, 24, 12));
    m_batteryCharging = new VQImageView(m_imageViewPercent);
    platform::View::setFrameOf(m_batteryCharging, QRectF(26, 3, 8, 12));
    // Sits to the right of the charging picture in the same strip. showInfo shows one of the two
    // at a time, depending on whether the level is 100.
    m_fullyTextLabel = label(m_imageViewPercent, 10, false, QRectF(38, 0, 82, 18));
    m_fullyTextLabel->setText(localizedString(QStringLiteral("NAS_BATTERY_FULLY_CHARGED")));
    m_fullyTextLabel->hide();
    m_connectionType = label(this, 10, false, QRectF(15, 56, kWidth - 30, 16));
    QPalette grey = m_connectionType->palette();
    grey.setColor(QPalette::WindowText, QColor(110, 110, 110));
    m_connectionType->setPalette(grey);
    // Stays hidden until a notice yields a known connection text.
    m_connectionType->hide();

    // The callback captures this, so the registration must not outlive the view; the destructor
    // removes it under the same observer pointer.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, QStringLiteral("BatteryInfo"), [this](const platform::Notification& n) { showInfo(n.userInfo); });
}

BatteryPopOverViewController::~BatteryPopOverViewController()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

std::optional<QString> BatteryPopOverViewController::levelSuffix(int percent)
{
    if (percent < 0 || percent > 100)
        return std::nullopt;
    if (percent == 0)
        return QStringLiteral("01");
    if (percent == 100)
        return QStringLiteral("_08");
    // Each value is the inclusive top of a step, and counting starts at 2. For 50 the loop passes
    // 10, 20 and 40, stops at 60 with step 5 and gives "_05"; 1 to 10 give "_02" and 81 to 99 give
    // "_07".
    static const int bounds[] = {10, 20, 40, 60, 80, 99};
    int step = 2;
    for (const int bound : bounds) {
        if (percent <= bound)
            break;
        ++step;
    }
    return QStringLiteral("_0%1").arg(step);
}

std::optional<QString> BatteryPopOverViewController::connectionTextKey(bool overUSB, int wifiQuality)
{
    // USB is decided first, so the Wi-Fi quality has no influence on a cabled phone.
    if (overUSB)
        return QStringLiteral("NAS_TOOLTIP_CONNECTION_USB");
    switch (wifiQuality) {
    case 0:
        return QStringLiteral("NAS_TOOLTIP_CONNECTION_QUALITY_GOOD");
    case 1:
        return QStringLiteral("NAS_TOOLTIP_CONNECTION_QUALITY_NORMAL");
    case 2:
        return QStringLiteral("NAS_TOOLTIP_CONNECTION_QUALITY_BAD");
    default:
        return std::nullopt;
    }
}

void BatteryPopOverViewController::showInfo(const QVariantMap& info)
{
    m_deviceName->setText(info.value(QStringLiteral("DeviceName")).toString());
    // A missing or non-numeric value converts to 0, which is a valid level: the text then shows 0
    // and the picture uses suffix "01".
    const int percent = info.value(QStringLiteral("Percent")).toString().toInt();
    // The first arg call fills the lowest-numbered placeholder with the number, the second fills
    // the next one with the percent sign.
    m_pinPercent->setText(localizedString(QStringLiteral("NAS_TOOLTIP_BATTERY")).arg(percent).arg(QStringLiteral("%")));

    const bool overUSB = info.value(QStringLiteral("ConnectionType")).toString() == QLatin1String("VeloquinConnectionTypeUSB");
    const int quality = info.value(QStringLiteral("WifiQuality")).toString().toInt();
    // With an unknown quality the label keeps its earlier text and visibility.
    if (const auto key = connectionTextKey(overUSB, quality)) {
        m_connectionType->setText(localizedString(*key));
        m_connectionType->show();
    }
    m_chargingImageName = overUSB ? QStringLiteral("bubble_popup_ic_battery_charging") : QString();
    // The image depends on the USB connection, while visibility depends on the level below. Over
    // Wi-Fi the view may be shown, but with a null image.
    m_batteryCharging->setImage(overUSB ? platform::imageNamed(m_chargingImageName) : QImage());

    // A level outside 0 to 100 leaves the battery picture, the full text and the charging
    // picture's visibility as the last valid notice set them.
    if (const auto suffix = levelSuffix(percent)) {
        m_batteryImageName = QStringLiteral("bubble_popup_ic_battery") + *suffix;
        m_batteryIc->setImage(platform::imageNamed(m_batteryImageName));
        m_fullyTextLabel->setVisible(percent == 100);
        m_batteryCharging->setVisible(percent != 100);
    }
    // Must follow the setText calls, because the layout measures the labels' size hints.
    layoutForName();
}

// First fits the percent row to its text, then, for a name wider than kNameWidth, moves that row
// to fixed places and widens the view, the name and the connection line.
void BatteryPopOverViewController::layoutForName()
{
    QRectF percentFrame = platform::View::frameOf(m_pinPercent);
    percentFrame.setWidth(m_pinPercent->sizeHint().width());
    platform::View::setFrameOf(m_pinPercent, percentFrame);
    QRectF imageFrame = platform::View::frameOf(m_imageViewPercent);
    // The label starts at 15, so adding 23 to its width leaves a gap of 8. A text 40 wide ends at
    // 55 and the pictures start at 63.
    imageFrame.moveTo(percentFrame.width() + 23, percentFrame.y());
    platform::View::setFrameOf(m_imageViewPercent, imageFrame);

    const double nameWidth = m_deviceName->sizeHint().width();
    if (nameWidth <= kNameWidth)
        return;
    platform::View::setFrameOf(m_pinPercent, QRectF(QPointF(15, 9), percentFrame.size()));
    platform::View::setFrameOf(m_imageViewPercent, QRectF(QPointF(102, 13), imageFrame.size()));
    const double nameHeight = platform::View::frameOf(m_deviceName).height();
    // The popover keeps its height and grows to the right of its origin.
    const int grow = static_cast<int>(nameWidth + 60) - width();
    // A name 220 wide asks for a view of 280, so a view of 250 grows by 30. The same name in the
    // next notice gives 0 and widens nothing again.
    resize(width() + grow, height());
    // The enclosing window grows by the same difference, not to the same width, which keeps
    // whatever margin it has around this view. When the view is itself the window, the resize
    // above has already done it.
    if (QWidget* popover = window(); popover && popover != this && grow != 0)
        popover->resize(popover->width() + grow, popover->height());
    platform::View::setFrameOf(m_deviceName, QRectF(15, 34, nameWidth, nameHeight));
    QRectF connection = platform::View::frameOf(m_connectionType);
    connection.setWidth(nameWidth);
    platform::View::setFrameOf(m_connectionType, connection);
    update();
}
