// Building the pairing parts into a first-launch view and running them.
#include "ui/pairing/FirstLaunchPairingPanel.h"

#include "common/LocalExtensions.h"
#include "platform/AttachedWindow.h"
#include "platform/QtLog.h"
#include "ui/mainwindow/FirstLaunchViewController.h"
#include "ui/pairing/ConnectionPanelView.h"
#include "ui/pairing/CustomPinTextField.h"
#include "ui/pairing/DeviceListView.h"
#include "ui/pairing/FirstLaunchGuide.h"
#include "ui/pairing/PairingWidgets.h"
#include "ui/pairing/PinCodeChecker.h"
#include "ui/pairing/PinEntryView.h"
#include "ui/toolkit/TextField.h"
#include "ui/toolkit/VeloquinSubViewBase.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRButton.h"

#include <QEvent>

#include <algorithm>
#include <QMouseEvent>

namespace {

// Puts the pairing controls into a first-launch view and connects them to the callbacks in
// m_services, each of which may be empty. The constructor builds the panel, guide, phone table, QR
// generator and popup; startJobs then begins the QR updates and the PIN poll. A single PIN row
// serves two places: opening the popup moves it there and closing brings it back. The Connect
// buttons of both places therefore run the same decodePin on the same fields.
const char* const kTag = "FirstLaunchPairingPanel";
constexpr double kPopupWidth = 300;
constexpr double kPopupHeight = 168;
const QRectF kPopupPinFrame(54, 50, PinEntryView::kWidth, PinEntryView::kHeight);

QString text(const char* key) { return localizedString(QString::fromLatin1(key)); }

// Calls back on a left click of a widget that has no click of its own.
class ClickFilter : public QObject {
public:
    // The widget is the filter's parent and deletes it, so the caller keeps no pointer.
    ClickFilter(QWidget* widget, std::function<void()> action)
        : QObject(widget)
        , m_action(std::move(action))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_action();
            return true;
        }
        // Presses of any button stop here, as does the left release above; other events go on to
        // the widget.
        return event->type() == QEvent::MouseButtonPress;
    }

private:
    std::function<void()> m_action;
};

} // namespace

FirstLaunchPairingPanel::FirstLaunchPairingPanel(FirstLaunchViewController* view, Services services, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_services(std::move(services))
{
    m_panel = new ConnectionPanelView(QRectF(0, 0, FirstLaunchGuide::kStepWidth, ConnectionPanelView::kHeight),
                                      view->deviceScanView);
    // The guide under the scanning row takes the panel into its third step
    // and says what the plain scanning text said.
    const QRectF row = platform::View::frameOf(view->scanningDeviceView);
    // The row's y counts from the bottom while the guide's top counts from the top. In a view 400
    // high, a row at y 340 gives 400 - 340 + 6 = 66, six points under the row.
    const double guideTop = view->deviceScanView->height() - row.y() + 6;
    m_guide = new FirstLaunchGuide(view->deviceScanView, guideTop, m_panel,
                                   [view = QPointer<FirstLaunchViewController>(view)] {
                                       if (view)
                                           view->didClickMoreInformation();
                                   },
                                   this);
    view->scanToConnect->hide();
    m_table = new DeviceListView(QRectF(12, 34, 320, 240), view->availableDeviceView);
    // Replaces the height of 240 given above with one taken from the surrounding view; the event
    // filter repeats this on later resizes.
    layoutTable();
    view->availableDeviceView->installEventFilter(this);
    m_generator = std::make_unique<QRcodeGenerator>(m_services.qrSources, m_panel);
    m_generator->createNetworkObserver();
    // Has to run before the first poll, because connectButtons includes the popup's Connect button
    // created here.
    buildFindDevicePopupView();

    connect(m_table, &DeviceListView::rowClicked, this, [this](int row) {
        if (m_services.didSelectedDevice)
            m_services.didSelectedDevice(row);
    });
    new ClickFilter(view->recentlyDeviceLabel, [this] {
        if (m_services.selectedRecentlyDevice)
            m_services.selectedRecentlyDevice();
    });
    connect(view->unableFindDevice, &TextField::clicked, this, [this] { openFindDevicePopup(); });
    connect(m_panel->pinEntry->btnPinConnect, &ZRButton::clicked, this, [this] { decodePin(); });
    connect(&m_pinPoll, &QTimer::timeout, this, [this] { checkPinCodePerTimer(); });
    reloadDeviceList();
}

FirstLaunchPairingPanel::~FirstLaunchPairingPanel()
{
    stopJobs();
    // Closing first moves the PIN row out of m_popupContent, which would otherwise delete the row
    // along with its other children. It also leaves the content without a parent, so it is deleted
    // here.
    closeFindDevicePopup();
    if (m_popupContent && !m_popupContent->parentWidget())
        delete m_popupContent;
}

void FirstLaunchPairingPanel::startJobs()
{
    if (m_jobsStarted)
        return;
    m_jobsStarted = true;
    m_generator->updateQRImageForEachEvent();
    m_generator->getStringAndUpdateQRImage();
    // The first check runs at once and starts the timer itself.
    checkPinCodePerTimer();
}

void FirstLaunchPairingPanel::stopJobs()
{
    m_pinPoll.stop();
    if (m_generator)
        m_generator->removeNetworkObserver();
}

void FirstLaunchPairingPanel::checkPinCodePerTimer()
{
    // The poll ends for good once the dashboard shows.
    if (m_services.isDashBoardAppear && m_services.isDashBoardAppear()) {
        m_pinPoll.stop();
        return;
    }
    controlButtonWhenInputPin();
    // Starting a running QTimer would restart its interval, so it is started only when idle.
    if (!m_pinPoll.isActive())
        m_pinPoll.start(m_services.pinPollIntervalMs);
}

// Both Connect buttons follow the same two PIN fields. Comparing first avoids a needless
// setEnabled on each tick of the poll.
void FirstLaunchPairingPanel::controlButtonWhenInputPin()
{
    const bool enabled = PinCodeChecker::buttonsEnabled(m_panel->pinEntry->firstText(), m_panel->pinEntry->secondText());
    for (ZRButton* button : connectButtons()) {
        if (button->isEnabled() != enabled)
            button->setEnabled(enabled);
    }
}

QList<ZRButton*> FirstLaunchPairingPanel::connectButtons() const
{
    return {m_panel->pinEntry->btnPinConnect, btnPinConnectInFindDevicePopUp};
}

// A PIN connects only when it decodes to an address and that address belongs to the recent phone
// or a listed one. A PIN that cannot be decoded and one for an unknown phone end in the same
// failure text and emptied fields.
void FirstLaunchPairingPanel::decodePin()
{
    PinEntryView* entry = m_panel->pinEntry;
    const std::optional<QString> address = PinCodeChecker::decodePin(entry->firstText(), entry->secondText());
    const QVariantMap recent = m_services.recentlyDeviceInfo ? m_services.recentlyDeviceInfo() : QVariantMap();
    const QList<QVariantMap> listed = m_services.deviceLists ? m_services.deviceLists() : QList<QVariantMap>();
    if (address && PinCodeChecker::isKnownAddress(*address, recent, listed)) {
        if (m_services.willConnectByPinCode)
            m_services.willConnectByPinCode(*address);
        return;
    }
    VQ_LOG_INFO(kTag) << "the PIN matches no known phone";
    m_panel->showPinFailure();
    entry->clearFields();
    if (QWidget* focused = entry->focusWidget())
        focused->clearFocus();
}

// The popup closes and the PIN is emptied whatever the new state; the guide reloads, with its
// steps closed, only on entering scanning.
void FirstLaunchPairingPanel::firstLaunchStateChanged()
{
    closeFindDevicePopup();
    m_panel->pinEntry->clearFields();
    if (m_view && m_view->firstLaunchState() == FirstLaunchScanning)
        m_guide->reload();
}

void FirstLaunchPairingPanel::reloadDeviceList()
{
    // The table keeps a copy, and the row number given to didSelectedDevice is a position in that
    // copy. A change in deviceLists needs a call here to keep the two in step.
    m_table->reloadData(m_services.deviceLists ? m_services.deviceLists() : QList<QVariantMap>());
}

void FirstLaunchPairingPanel::layoutTable()
{
    // The list fills the screen above the find-device link, whatever its height.
    const double height = m_view ? m_view->availableDeviceView->height() : 279;
    // A view 279 high gives a table of 241, which with the offset of 34 leaves 4 points over.
    // Heights under 38 give an empty table, not a negative size.
    m_table->setFrame(QRectF(12, 34, 320, std::max(0.0, height - 38)));
}

bool FirstLaunchPairingPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (m_view && watched == m_view->availableDeviceView && event->type() == QEvent::Resize)
        layoutTable();
    // The filter only watches, so the resize still reaches the view.
    return false;
}

void FirstLaunchPairingPanel::buildFindDevicePopupView()
{
    // Built once without a parent and kept between openings; the popup window borrows it.
    m_popupContent = new platform::View(QRectF(0, 0, kPopupWidth, kPopupHeight), nullptr);
    m_popupContent->setObjectName(QStringLiteral("findDevicesPopupView"));
    cancelPopupButton = pairingui::dashboardButton(3, QRectF(kPopupWidth - 26, kPopupHeight - 26, 20, 20), m_popupContent);
    scanSelectDeviceDescription = pairingui::textField(QRectF(16, 116, kPopupWidth - 48, 40), m_popupContent, 12,
                                                       pairingui::kText, Qt::AlignLeft | Qt::AlignVCenter, true);
    scanSelectDeviceDescription->setText(text("NAS_SCAN_SELECT_DEVICE_DESCRIPTION"));
    btnPinConnectCancel = pairingui::gradientButton(text("NAS_CANCEL"), 0, QRectF(40, 12, 100, 28), m_popupContent);
    btnPinConnectInFindDevicePopUp =
        pairingui::gradientButton(text("NAS_CONNECT"), 1, QRectF(160, 12, 100, 28), m_popupContent);
    // Stays off until the poll finds a PIN that buttonsEnabled accepts.
    btnPinConnectInFindDevicePopUp->setEnabled(false);
    connect(cancelPopupButton, &ZRButton::clicked, this, [this] { closeFindDevicePopup(); });
    connect(btnPinConnectCancel, &ZRButton::clicked, this, [this] { closeFindDevicePopup(); });
    connect(btnPinConnectInFindDevicePopUp, &ZRButton::clicked, this, [this] { decodePin(); });
}

void FirstLaunchPairingPanel::openFindDevicePopup()
{
    if (m_findDevicePopup || !m_view)
        return;
    PinEntryView* entry = m_panel->pinEntry;
    // The popup has a Connect button of its own, so the row's button is hidden while the row is
    // here.
    entry->btnPinConnect->hide();
    entry->setParent(m_popupContent);
    entry->setFrame(kPopupPinFrame);
    // Needed because setParent hid the row.
    entry->show();
    QWidget* parentWindow = m_view->view()->window();
    const QRectF content = m_view->contentView->frame();
    // The popup is anchored at the middle of the content view.
    const QPointF anchor(content.x() + content.width() / 2, content.y() + content.height() / 2);
    platform::AttachedWindow::Options options;
    options.side = platform::AttachedWindow::Centered;
    options.viewMargin = 2;
    options.backgroundColor = Qt::white;
    m_findDevicePopup = new platform::AttachedWindow(m_popupContent, anchor, parentWindow, options);
    m_findDevicePopup->attachToParent();
    m_findDevicePopup->show();
    m_findDevicePopup->raise();
    m_findDevicePopup->activateWindow();
    m_view->unableFindDevice->setEnabled(false);
}

void FirstLaunchPairingPanel::closeFindDevicePopup()
{
    if (!m_findDevicePopup)
        return;
    platform::AttachedWindow* popup = m_findDevicePopup;
    // Cleared before the window is touched, so a nested call during the closing returns at the
    // check above.
    m_findDevicePopup = nullptr;
    if (m_view)
        m_view->unableFindDevice->setEnabled(true);
    popup->detachFromParent();
    popup->hide();
    // The content and the PIN row come back before the window goes.
    m_popupContent->setParent(nullptr);
    m_panel->takeBackPinEntry();
    m_panel->pinEntry->clearFields();
    // Closing can start from a click on a button inside the popup, so the window is deleted only
    // after that event has been handled.
    popup->deleteLater();
}
