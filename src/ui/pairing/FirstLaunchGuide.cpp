// The guide's step views, its more-information link and its answers to the
// expandable list.
#include "ui/pairing/FirstLaunchGuide.h"

#include "common/LocalExtensions.h"
#include "platform/View.h"
#include "ui/pairing/ConnectionPanelView.h"
#include "ui/pairing/PairingWidgets.h"
#include "ui/pairing/PinEntryView.h"
#include "ui/toolkit/TextField.h"

#include <QScrollArea>
#include <QStyle>

#include <algorithm>

namespace {

// Supplies an expandable list with the titles and views of three steps and with the link view
// after them. The constructor builds these views once and places the connection panel inside the
// third. reload then registers the guide as the data source and has the list load again, after
// which the list's questions are answered by step index, 0 to 2.
constexpr int kSteps = 3;
constexpr double kDescriptionHeight = 44;
constexpr double kLinkHeight = 32;
const QColor kSeparator(229, 229, 229);

QString text(const char* key) { return localizedString(QString::fromLatin1(key)); }

} // namespace

FirstLaunchGuide::FirstLaunchGuide(QWidget* parent, double top, ConnectionPanelView* panel,
                                   std::function<void()> moreInformation, QObject* owner)
    : QObject(owner)
    , m_panel(panel)
{
    m_list = new ExpandableListView(parent);
    m_list->setObjectName(QStringLiteral("guideVeloquinView"));
    // Room for the scroll bar an open step brings, beside the steps.
    const int bar = m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int width = int(kStepWidth) + bar;
    // The extra bar width is split between both sides by the centring. A top below the parent's
    // lower edge gives height 0, not a negative one.
    m_list->setGeometry((parent->width() - width) / 2, int(top), width, std::max(0, parent->height() - int(top)));

    m_openVeloquinGuideView = stepView("NAS_SCAN_OPEN_VELOQUIN_DESCRIPTION", kDescriptionHeight);
    m_turnOnWifiGuideView = stepView("NAS_SCAN_TURN_ON_WIFI_DESCRIPTION", kDescriptionHeight);

    // The third step is the QR and PIN panel without its own heading, the
    // step's title standing for it, and a rule under it.
    m_selectTheDeviceGuideView = new platform::View(QRectF(0, 0, kStepWidth, ConnectionPanelView::kHeight - 18), nullptr);
    m_selectTheDeviceGuideView->setObjectName(QStringLiteral("selectTheDeviceGuideView"));
    if (panel) {
        panel->setParent(m_selectTheDeviceGuideView);
        // From y 4 the 148-point panel reaches 22 points past the 130-point step view, and Qt
        // clips a child widget to its parent.
        panel->setFrame(QRectF(0, 4, kStepWidth, ConnectionPanelView::kHeight));
        panel->chooseTypeConnectDescription->hide();
        // setParent hides a widget, so the panel has to be shown again.
        panel->show();
    }
    m_fourthSeperate = pairingui::box(QRectF(0, 0, kStepWidth, 1), kSeparator, m_selectTheDeviceGuideView);

    // Qt's orientation here: the link stays at the top while the view's
    // height follows the steps.
    m_moreInforView = new QWidget;
    m_moreInforView->setObjectName(QStringLiteral("moreInforView"));
    // The height is worked out from m_list, which therefore has to exist and have its geometry by
    // now.
    m_moreInforView->resize(int(kStepWidth), moreInforHeight(false));
    auto* link = pairingui::textField(QRectF(0, 0, kStepWidth, kLinkHeight), m_moreInforView, 11, pairingui::kBlue,
                                      Qt::AlignLeft | Qt::AlignTop);
    // Replaces the frame given to textField with one in Qt coordinates, measured from the top.
    link->setGeometry(2, 10, int(kStepWidth) - 4, int(kLinkHeight));
    QFont font = link->font();
    font.setUnderline(true);
    link->setFont(font);
    link->setText(text("NAS_CLICK_MORE_INFORMATION"));
    link->setCursor(Qt::PointingHandCursor);
    link->setObjectName(QStringLiteral("moreInforButton"));
    m_moreInforLink = link;
    connect(link, &TextField::clicked, this, [moreInformation = std::move(moreInformation)] {
        if (moreInformation)
            moreInformation();
    });

    // Comes last because the list may ask for any of the views built above.
    reload();
    m_list->show();
}

// ExpandableItemView and the list both hold a pointer to this guide, so both are cleared before it
// goes. The list belongs to the parent widget and may already be destroyed; m_list is null then.
FirstLaunchGuide::~FirstLaunchGuide()
{
    ExpandableItemView::setGuide(nullptr);
    if (m_list)
        m_list->setDataSource(nullptr);
}

platform::View* FirstLaunchGuide::stepView(const char* descriptionKey, double height)
{
    auto* view = new platform::View(QRectF(0, 0, kStepWidth, height), nullptr);
    auto* description = pairingui::textField(QRectF(2, 4, kStepWidth - 8, height - 4), view, 11, pairingui::kText,
                                             Qt::AlignLeft | Qt::AlignTop);
    description->setText(text(descriptionKey));
    return view;
}

void FirstLaunchGuide::reload()
{
    if (!m_list)
        return;
    ExpandableItemView::setGuide(this);
    m_list->setDataSource(this);
    // An open step may have changed this height, and the list may have been resized, so the closed
    // height is computed afresh.
    m_moreInforView->resize(m_moreInforView->width(), moreInforHeight(false));
    m_list->reloadData();
    // The sections are looked up after reloadData, so the connections go to those the list holds
    // now. Qt drops a connection when its button or this guide is destroyed.
    for (ExpandableItemView* section : m_list->containerView()->findChildren<ExpandableItemView*>(Qt::FindDirectChildrenOnly))
        connect(section->disclosureButton(), &QPushButton::clicked, this, [this, section] { showOpenedStep(section); });
}

void FirstLaunchGuide::showOpenedStep(QWidget* section)
{
    // Runs after the section toggled: an opened step scrolls fully into view.
    auto* item = qobject_cast<ExpandableItemView*>(section);
    // A step that was just closed leaves the scroll position alone.
    if (m_list && item && item->isExpanded())
        m_list->expandSrollView()->ensureWidgetVisible(item, 0, 0);
}

int FirstLaunchGuide::moreInforHeight(bool anyStepOpen) const
{
    if (anyStepOpen || !m_list)
        return ExpandableItemView::kExpandedMoreInfoHeight;
    // The link view gets what the three closed headers leave: a list 500 high with headers of 40
    // would leave 380. A short list falls back to the expanded height as the minimum.
    return std::max(ExpandableItemView::kExpandedMoreInfoHeight,
                    m_list->height() - kSteps * ExpandableItemView::kHeaderHeight);
}

int FirstLaunchGuide::numberOfViewsInExpandableList(ExpandableListView*) { return kSteps; }

int FirstLaunchGuide::numberOfViewsInFixedList(ExpandableListView*) { return 1; }

QString FirstLaunchGuide::expandableListTitleAtIndex(ExpandableListView*, int index)
{
    switch (index) {
    case 0:
        return text("NAS_SCAN_OPEN_VELOQUIN");
    case 1:
        return text("NAS_SCAN_TURN_ON_WIFI");
    case 2:
        return text("NAS_SCAN_SELECT_DEVICE");
    default:
        return {};
    }
}

QWidget* FirstLaunchGuide::expandableListViewAtIndex(ExpandableListView*, int index)
{
    switch (index) {
    case 0:
        return m_openVeloquinGuideView;
    case 1:
        return m_turnOnWifiGuideView;
    case 2:
        // The PIN row and the rule are shown explicitly, since a Qt widget that was hidden or
        // given a new parent stays hidden until show is called.
        if (m_panel)
            m_panel->pinEntry->show();
        m_fourthSeperate->show();
        return m_selectTheDeviceGuideView;
    default:
        return m_moreInforView;
    }
}

QWidget* FirstLaunchGuide::fixedListViewAtIndex(ExpandableListView*, int index)
{
    return index == 0 ? m_moreInforView : nullptr;
}

// The order matches the step indexes used by expandableListViewAtIndex.
std::array<QWidget*, 3> FirstLaunchGuide::guideViews()
{
    return {m_openVeloquinGuideView, m_turnOnWifiGuideView, m_selectTheDeviceGuideView};
}

QWidget* FirstLaunchGuide::moreInforView() { return m_moreInforView; }
