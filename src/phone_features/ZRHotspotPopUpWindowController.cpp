// The hotspot popup's window, texts by state, and its OK.
#include "phone_features/ZRHotspotPopUpWindowController.h"

#include "common/LocalExtensions.h"
#include "phone_features/CustomHotspotViews.h"
#include "ui/dashboard/DashboardNeighbours.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRCheckBox.h"
#include "ui/toolkit/ZRImageButtonCells.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace {

constexpr int kWidth = 420;
constexpr int kHeight = 190;

}  // namespace

ZRHotspotPopUpWindowController::ZRHotspotPopUpWindowController(InstantHotspotService* hotspot, QObject* parent)
    : ZRPopUpWindowController(QStringLiteral("ZRHotspotPopUpWindowController"), parent), m_hotspot(hotspot)
{
}

QWidget* ZRHotspotPopUpWindowController::makeWindow()
{
    auto* window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window->setObjectName(nibName());
    window->resize(kWidth, kHeight);
    window->setAutoFillBackground(true);
    QPalette white = window->palette();
    white.setColor(QPalette::Window, Qt::white);
    window->setPalette(white);

    m_titleText = new QLabel(localizedString(QStringLiteral("NAS_INSTANT_HOTSPOT_ENABLE")), window);
    QFont titleFont = m_titleText->font();
    titleFont.setPointSize(12);
    titleFont.setBold(true);
    m_titleText->setFont(titleFont);
    m_titleText->setGeometry(20, 14, kWidth - 60, 22);

    m_subViewHotspotWindow = new CustomHotspotSubView(window);
    m_subViewHotspotWindow->setGeometry(0, 46, kWidth, 88);
    m_hotspotNotice = new QLabel(localizedString(QStringLiteral("NAS_ENABLE_HOTSPOT_MODIFY")), m_subViewHotspotWindow);
    m_hotspotNotice->setGeometry(20, 8, kWidth - 40, 72);
    m_hotspotNotice->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_doNotShowBtn = new ZRCheckBox(QString(), window);
    m_doNotShowBtn->setGeometry(20, 146, 160, 20);

    auto closeCell = std::make_unique<ZRDashBoardButtonCell>();
    closeCell->setDashBoardType(3);
    auto* closeIcon = new ZRButton(window, std::move(closeCell));
    closeIcon->setGeometry(kWidth - 30, 10, 20, 20);
    auto* cancel = new ZRButton(window, std::make_unique<CustomHotspotButtonCell>());
    cancel->setGeometry(kWidth - 220, 144, 96, 32);
    auto* ok = new ZRButton(window, std::make_unique<CustomHotspotButtonCell>());
    ok->setGeometry(kWidth - 116, 144, 96, 32);
    setButtons(closeIcon, ok, cancel);
    return window;
}

void ZRHotspotPopUpWindowController::windowDidLoad()
{
    QWidget* own = window();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        own->move(area.x() + area.width() / 2 - own->width() / 2, area.y() + area.height() / 2 - own->height() / 2);
    }
    m_hotspotNotice->setWordWrap(true);
    m_doNotShowBtn->setTitle(QStringLiteral("   ") + localizedString(QStringLiteral("NAS_MENU_DO_NOT_SHOW_AGAIN")));
    okButton()->setTitle(localizedString(QStringLiteral("NAS_Confirm")));
    cancelButton()->setTitle(localizedString(QStringLiteral("NAS_CANCEL")));
    for (ZRButton* button : {okButton(), cancelButton()})
        static_cast<CustomHotspotButtonCell*>(button->cell())->setGradientRectType(1);
    m_doNotShowBtn->hide();
    m_doNotShowBtn->setChecked(true);
    connect(okButton(), &ZRButton::clicked, this, [this] { didClickOkButton(); });

    const int state = m_hotspot ? m_hotspot->hotspotState() : -1;
    if (state == 3) {
        m_titleText->setText(localizedString(QStringLiteral("NAS_INSTANT_HOTSPOT_DISABLE")));
        m_hotspotNotice->setText(localizedString(QStringLiteral("NAS_HOTSPOT_ON")));
    }
    else if (state == 0) {
        m_titleText->setText(localizedString(QStringLiteral("NAS_INSTANT_HOTSPOT_ENABLE")));
        m_hotspotNotice->setText(localizedString(QStringLiteral("NAS_ENABLE_HOTSPOT_MODIFY")));
    }
    // Menus off, the quit-popup flag, Return and Escape, the close icon.
    ZRPopUpWindowController::windowDidLoad();
}

void ZRHotspotPopUpWindowController::didClickOkButton()
{
    if (m_hotspot && m_hotspot->hotspotState() == 3)
        m_hotspot->stop();
    if (m_hotspot && m_hotspot->hotspotState() == 0)
        m_hotspot->start();
    close();
}
