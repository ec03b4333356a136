// The chooser reads "PositionSlider" when it loads and again each time it
// shows, so a choice stored meanwhile is what the user sees.
#include "settings/ResolutionWindowController.h"

#include "common/LocalExtensions.h"
#include "platform/ImageStore.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/Settings.h"
#include "settings/SettingsWindowController.h"
#include "ui/toolkit/SkinDrawing.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"
#include "ui/toolkit/ZRTitleButtonCells.h"

#include <QLabel>
#include <QPainter>
#include <QStyleOptionSlider>

namespace {
QString text(const char* key)
{
    return localizedString(QString::fromLatin1(key));
}

QLabel* label(const QString& content, const QRect& frame, QWidget* parent, double size = 13)
{
    auto* l = new QLabel(content, parent);
    l->setFont(toolkit::systemFont(size));
    l->setGeometry(frame);
    return l;
}
} // namespace

ResolutionSlider::ResolutionSlider(QWidget* parent) : QSlider(Qt::Vertical, parent)
{
    setRange(1, 3);
    setSingleStep(1);
    setPageStep(1);
    setTickPosition(QSlider::NoTicks);
}

QRectF ResolutionSlider::barRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    return QRectF(groove.x() + 6, groove.y(), 5, 84);
}

QRectF ResolutionSlider::knobRect() const
{
    // Centred on the bar, one third of its free length per step.
    const QRectF bar = barRect();
    const QSizeF size = platform::ImageStore::sharedInstance().naturalSize(QStringLiteral("resolution_handle"));
    const double span = maximum() > minimum() ? double(maximum() - value()) / (maximum() - minimum()) : 0;
    return QRectF(QPointF(bar.center().x() - size.width() / 2, bar.y() + span * (bar.height() - size.height())), size);
}

void ResolutionSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, qRound(0.2 * 255)));
    painter.drawRoundedRect(barRect(), 4.5, 4.5);
    platform::ImageStore::sharedInstance().paint(painter, QStringLiteral("resolution_handle"), knobRect());
}

ResolutionWindowController::ResolutionWindowController(QWidget* settingsWindow) : QDialog(settingsWindow)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::WindowModal);
    setFixedSize(300, 250);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(250, 250, 250));
    setPalette(p);

    auto closeCell = std::make_unique<ZRDashBoardButtonCell>();
    closeCell->setDashBoardType(3);
    m_btnClose = new ZRButton(this, std::move(closeCell));
    m_btnClose->setGeometry(272, 8, 20, 20);

    QFont bold = toolkit::systemFont(14);
    bold.setBold(true);
    m_titleResolution = label(text("NAS_MIRRORED_SCREEN_RESOLUTION"), QRect(20, 14, 240, 22), this);
    m_titleResolution->setFont(bold);
    m_highResolution = label(text("NAS_HIGH_QUALITY"), QRect(30, 46, 200, 18), this, 11);
    m_slider = new ResolutionSlider(this);
    m_slider->setGeometry(40, 68, 30, 84);
    m_labels[2] = label(QStringLiteral("1920x1080"), QRect(84, 66, 190, 20), this);
    m_labels[1] = label(QStringLiteral("1280x720"), QRect(84, 100, 190, 20), this);
    m_labels[0] = label(text("NAS_RECOMMEND_RESOLUTION").arg(QStringLiteral("960"), QStringLiteral("540")),
                        QRect(84, 133, 190, 20), this);
    m_lowResolution = label(text("NAS_LOW_QUALITY"), QRect(30, 160, 200, 18), this, 11);

    auto applyCell = std::make_unique<ZRGradientRectButton>();
    applyCell->setGradientRectType(1);
    m_btnApply = new ZRButton(this, std::move(applyCell));
    m_btnApply->setTitle(text("NAS_APPLY_RESOLUTION"));
    m_btnApply->setGeometry(84, 210, 100, 26);
    auto cancelCell = std::make_unique<ZRGradientRectButton>();
    cancelCell->setGradientRectType(1);
    m_btnCancel = new ZRButton(this, std::move(cancelCell));
    m_btnCancel->setTitle(text("NAS_CANCEL"));
    m_btnCancel->setGeometry(190, 210, 100, 26);

    connect(m_slider, &QSlider::valueChanged, this, [this] {
        if (!m_settingSlider)
            didChangeResolution();
    });
    connect(m_btnApply, &ZRButton::clicked, this, [this] { didClickBtnApply(); });
    connect(m_btnCancel, &ZRButton::clicked, this, [this] { didClickBtnCancel(); });
    connect(m_btnClose, &ZRButton::clicked, this, [this] { didClickBtnClose(); });

    m_btnApply->setEnabled(false);
    selectFromStoredValue();
}

void ResolutionWindowController::showWindow()
{
    SettingsWindowController::fadeIn(this);
    selectFromStoredValue();
    show();
    raise();
}

void ResolutionWindowController::selectFromStoredValue()
{
    const int stored = Settings::positionSlider(platform::UserDefaults::standardUserDefaults());
    colourSteps(stored);
    m_settingSlider = true;
    m_slider->setValue(stored);
    m_settingSlider = false;
}

void ResolutionWindowController::colourSteps(int step)
{
    if (step < 1 || step > 3)
        return;
    m_selectedStep = step;
    for (int i = 0; i < 3; ++i) {
        QPalette p = m_labels[i]->palette();
        p.setColor(QPalette::WindowText, palette().color(i + 1 == step ? QPalette::Active : QPalette::Disabled,
                                                          QPalette::WindowText));
        m_labels[i]->setPalette(p);
    }
}

void ResolutionWindowController::didChangeResolution()
{
    colourSteps(m_slider->value());
    if (!m_btnApply->isEnabled())
        m_btnApply->setEnabled(true);
}

void ResolutionWindowController::didClickBtnApply()
{
    const int value = m_slider->value();
    if (value >= 1 && value <= 3)
        platform::UserDefaults::standardUserDefaults().setObject(QString::fromLatin1(Settings::kPositionSlider),
                                                                 QString::number(value));
    platform::NotificationCenter::defaultCenter().post(
        QString::fromLatin1(Settings::kChangeResolutionTextNotification), nullptr, {});
    fadeOutAndClose();
}

void ResolutionWindowController::didClickBtnCancel()
{
    fadeOutAndClose();
}

void ResolutionWindowController::didClickBtnClose()
{
    fadeOutAndClose();
}

void ResolutionWindowController::fadeOutAndClose()
{
    // Gone during the fade, or already fading out for an earlier click.
    if (isVisible() && !SettingsWindowController::fadeOut(this))
        return;
    close();
}
