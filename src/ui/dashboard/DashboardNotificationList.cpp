// The dashboard's notification list: rows and their texts, opening, removing
// and clearing notifications with the phone told, and the expanded view of
// the row under the pointer in a window attached to it.
#include "ui/dashboard/DashBoardViewController.h"

#include "MainChannel/MCAppMessages.h"
#include "common/LocalExtensions.h"
#include "phone_features/ImageExpandableNotification.h"
#include "phone_features/MultiExpandableNotification.h"
#include "phone_features/SingleExpandableNotification.h"
#include "phone_features/VQReplyMessageView.h"
#include "platform/AttachedWindow.h"
#include "platform/PhoneUrlOpener.h"
#include "platform/QtLog.h"
#include "ui/dashboard/NotificationRowRules.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRTextField.h"

#include <QUrl>

namespace {

const char* const kTag = "DashBoardViewController";
// Goes into every message `sendNotiInfo` builds, for opened and removed rows alike; the type text
// is what tells the two apart.
constexpr int kRemovalType = 99;

// A web link opens only as an http or https address.
std::optional<QUrl> webAddress(const QString& text)
{
    // Strict parsing refuses malformed text instead of repairing it, so surrounding blanks are
    // trimmed first. A bare host name without a scheme is parsed as a path, has an empty host and
    // is refused below.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return url;
}

// Phone texts never render as markup.
void setPlain(QLabel* field, const QString& text)
{
    field->setTextFormat(Qt::PlainText);
    field->setText(text);
}

}  // namespace

// ---- the list -------------------------------------------------------------------

void DashBoardViewController::setNotifies(const QList<std::shared_ptr<VQNotificationRecord>>& records)
{
    // Replaces the whole list. Null records are dropped silently, those of another class with a
    // warning.
    m_notifies.clear();
    for (const auto& record : records) {
        if (auto notification = std::dynamic_pointer_cast<VQNotification>(record))
            m_notifies.append(notification);
        else if (record)
            VQ_LOG_WARN(kTag) << "a record of another kind is left out of the list";
    }
    // Closed before the reload, because the open view belongs to a row of the old list.
    closeExpandableView();
    reloadNotifications();
}

void DashBoardViewController::reloadNotifications() { notificationsTableView->reloadData(); }

// Returns null for an index outside the list, negative ones included, so callers can pass a
// selection or a decoded identifier unchecked and test only the result. The returned pointer keeps
// the record alive after it leaves the list.
VQNotification::Ptr DashBoardViewController::recordAt(int index) const
{
    return index >= 0 && index < m_notifies.size() ? m_notifies.at(index) : nullptr;
}

// Besides counting, this switches the area between its two looks: title and clear button with
// rows, the "no notifications" text without. Changes to the list therefore need only a reload, not
// their own visibility code.
int DashBoardViewController::numberOfRowsInTableView()
{
    const bool any = !m_notifies.isEmpty();
    NotificationText->setVisible(any);
    clearButton->setVisible(any);
    if (any) {
        clearButton->cell()->setButtonState(0);
        clearButton->update();
    }
    noNotiLabel->setVisible(!any);
    if (!any)
        noNotiLabel->setText(localizedString(QStringLiteral("NAS_NO_SHARED_NOTIFICATION")));
    return int(m_notifies.size());
}

GTTableRowView* DashBoardViewController::viewForRow(int row)
{
    const VQNotification::Ptr n = recordAt(row);
    if (!n)
        return nullptr;
    auto* view = new GTTableRowView;
    view->setDelegate(this, this);
    // Without an icon the row keeps the picture it was made with.
    if (!n->iconImage().isNull())
        view->notifyIcon()->setImage(n->iconImage());
    // An icon that arrives later is drawn into the row.
    n->setIconView(view->notifyIcon());
    view->notifyTitle()->setText(n->title());
    view->timer()->setText(n->timer());
    const auto facts = notificationrows::RecordFacts::of(*n);
    view->quantityLabel()->setText(notificationrows::quantityText(facts));
    view->notifyDescription()->setText(notificationrows::descriptionText(facts));
    // The identifier carries the row's index, which `removeNotification` and `initExpandableView`
    // decode again. Each change to `m_notifies` therefore needs a reload: with row 1 of four
    // removed and no reload, the old row 2 would still say 2 and name the record that used to be
    // row 3.
    view->setIdentifier(notificationrows::identifierForRow(row));
    return view;
}

// Tells the phone about one record; without a relay nothing is sent. The record must not be null.
// Callers pass "REQ" for an opened notification and "NOTI" for a removed one.
void DashBoardViewController::sendNotiInfo(const VQNotification::Ptr& record, const QString& type)
{
    if (!m_relay)
        return;
    auto message = MCLauchAppRequestMessage::initWithNotifyAndType(record->packageName(), record->idNotify(),
                                                                   kRemovalType);
    message->setType(type);
    m_relay->postMessageViaMCCommunicator(message);
}

// Only passes the click to the table; `executeAppIsSelected` later works from the table's selected
// row, not from this pointer.
void DashBoardViewController::rowClicked(GTTableRowView* row) { notificationsTableView->clickRow(row); }

void DashBoardViewController::executeAppIsSelected()
{
    // Held for the whole method, since the web link branch takes the record out of the list and
    // reloads, while the message at the end still needs it.
    const VQNotification::Ptr n = recordAt(notificationsTableView->selectedRow());
    if (n) {
        if (notificationrows::isWebLinkPackage(n->packageName())) {
            if (const auto url = webAddress(n->description())) {
                // The host's own way of opening comes first; the fallback is limited to web
                // schemes.
                if (m_host.openUrl)
                    m_host.openUrl(*url);
                else
                    platform::PhoneUrlOpener::open(url->toString(), platform::PhoneUrlOpener::webSchemes);
            }
            else {
                VQ_LOG_WARN(kTag) << "a shared link that is no web address is not opened";
            }
            // A shared link leaves the list once clicked, even if its address was refused. Other
            // notifications stay listed here and are only launched on the phone.
            m_notifies.removeAll(n);
            if (m_relay)
                m_relay->removeNotifyRecord(n);
            closeExpandableView();
            reloadNotifications();
        }
        else if (m_relay) {
            m_relay->launchAppWithNotify(n);
        }
        notificationsTableView->deselectAll();
        sendNotiInfo(n, QStringLiteral("REQ"));
    }
    // These hooks run even when no record was selected.
    if (m_host.checkMouseLocalToCloseMoreDrop)
        m_host.checkMouseLocalToCloseMoreDrop();
    if (m_host.changeTrayIconNormal)
        m_host.changeTrayIconNormal();
}

void DashBoardViewController::removeNotification(GTTableRowView* row)
{
    // The row may be older than the list, so its identifier can fail to decode or point past the
    // end; both end in the warning below.
    const auto index = notificationrows::rowIndexFromIdentifier(row->identifier());
    const VQNotification::Ptr n = index ? recordAt(*index) : nullptr;
    if (!n) {
        VQ_LOG_WARN(kTag) << "remove: row " << row->identifier() << " is no longer in the list";
        return;
    }
    // The phone is told about this one record, then it leaves both the list here and the relay's.
    sendNotiInfo(n, QStringLiteral("NOTI"));
    m_notifies.removeAll(n);
    if (m_relay)
        m_relay->removeNotifyRecord(n);
    closeExpandableView();
    reloadNotifications();
}

// Sends no message per record from here; the relay gets a single call for all of them. Without a
// relay only the dashboard's list is emptied.
void DashBoardViewController::clearAllNotifications()
{
    m_notifies.clear();
    if (m_relay)
        m_relay->clearAllNotification();
    closeExpandableView();
    reloadNotifications();
}

void DashBoardViewController::setNotificationListHidden(bool hidden)
{
    // An expanded notification would hang beside a list no longer there.
    if (hidden)
        closeExpandableView();
    notificationsTableView->setHidden(hidden);
}

// ---- hover guards -----------------------------------------------------------------

bool DashBoardViewController::isInShownMoreDropArea(const QPoint& global) const
{
    // A missing hook counts as "not shown", so the result is false unless the host provides both.
    const bool shown = m_host.showMoreDrop && m_host.showMoreDrop();
    return shown && m_host.moreDropAreaContains && m_host.moreDropAreaContains(global);
}

// Either sign is enough; without the host's hook `m_stillAlive` alone decides.
bool DashBoardViewController::isDashboardReleased() const
{
    return !m_stillAlive || (m_host.dashboardReleased && m_host.dashboardReleased());
}

// ---- the expanded view --------------------------------------------------------------

void DashBoardViewController::fillExpandedHeader(VQExpandableNotificationDBView* view, GTTableRowView* row)
{
    setPlain(view->notifyTitle(), row->notifyTitle()->text());
    view->notifyIcon()->setImage(row->notifyIcon()->image());
    setPlain(view->notifyTimer(), row->timer()->text());
}

// Chooses and fills the content for a row; `showExpandNotificationFromView` then puts it in a
// window. A null `m_currentExpandView` afterwards means there is nothing to show.
void DashBoardViewController::initExpandableView(GTTableRowView* row)
{
    // While a window is open its content view is in use, so it must not be refilled for another
    // row.
    if (m_expandNotification)
        return;
    m_currentExpandView = singleExpandNotification;
    // The view is reused, so the summary of an earlier notification would stay visible unless
    // hidden again; the Multi case shows it when wanted.
    multiExpandNotification->setHiddenSummaryView(true);
    const auto index = notificationrows::rowIndexFromIdentifier(row->identifier());
    const VQNotification::Ptr n = index ? recordAt(*index) : nullptr;
    if (!n) {
        m_currentExpandView = nullptr;
        return;
    }
    notificationsTableView->selectRow(*index);
    // The second argument is true when the row's description is not wrapped.
    const auto choice = notificationrows::chooseExpandedView(notificationrows::RecordFacts::of(*n),
                                                                !row->isWrappedDescription());
    const auto showSingle = [this, &n] {
        singleExpandNotification->descriptionNoti()->clear();
        singleExpandNotification->descriptionNoti()->setPlainText(n->description());
        singleExpandNotification->updateFrame();
        m_currentExpandView = singleExpandNotification;
    };
    switch (choice.kind) {
    case notificationrows::ExpandedKind::Reply:
        setPlain(replyMessageExpandView->notifyTitle(), n->title());
        replyMessageExpandView->contentMessage()->setPlainText(n->description());
        replyMessageExpandView->setNotify(n);
        // Still null at this point because of the check at the top, so this drops the reference to
        // an earlier window; the real one is set when the window is shown.
        replyMessageExpandView->setAttachedWindow(m_expandNotification);
        replyMessageExpandView->setReplyExpandableViewTypeAndIsCall(choice.replyKind, choice.replyIsCall);
        m_replyPhoneNumber = choice.phoneNumber;
        if (m_relay)
            m_relay->setNotifyIsSent(n);
        m_currentExpandView = replyMessageExpandView;
        break;
    case notificationrows::ExpandedKind::Multi:
        multiExpandNotification->setChildren(n->subNotifies());
        if (choice.showSummary) {
            multiExpandNotification->setHiddenSummaryView(false);
            setPlain(multiExpandNotification->summaryNoti(), n->description());
        }
        multiExpandNotification->reloadData();
        setPlain(multiExpandNotification->notifyTitle(), n->title());
        m_currentExpandView = multiExpandNotification;
        break;
    case notificationrows::ExpandedKind::Image: {
        const auto& subs = n->subNotifies();
        // The caption is the first sub-notification's description, or empty when there are none.
        setPlain(imageExpandNotify->descriptionNoti(),
                 subs.isEmpty() ? QString() : subs.first().value(SubNotificationKey::kDescription).toString());
        imageExpandNotify->setNotifyImage(n->thumbNail());
        n->setThumbNailView(imageExpandNotify->imageNoti());
        m_currentExpandView = imageExpandNotify;
        break;
    }
    case notificationrows::ExpandedKind::Single:
        showSingle();
        break;
    case notificationrows::ExpandedKind::None:
        // Leaves before the header is filled, and the null pointer keeps the show step from
        // opening a window.
        m_currentExpandView = nullptr;
        return;
    }
    if (auto* view = qobject_cast<VQExpandableNotificationDBView*>(m_currentExpandView.data()))
        fillExpandedHeader(view, row);
}

// Shows what `initExpandableView` prepared, centred on the row. Does nothing if a window is
// already open, no content was chosen, or the row is hidden or not inside another window.
void DashBoardViewController::showExpandNotificationFromView(GTTableRowView* row)
{
    QWidget* window = row->window();
    if (m_expandNotification || !m_currentExpandView || !row->isVisible() || window == row)
        return;
    if (!m_contentView || !m_contentView->window()->isVisible())
        return;
    const QPoint centre = row->mapTo(window, row->rect().center());
    // Qt measures from the top, the anchor from the bottom: in a window 500 high, a row centre 120
    // from the top becomes 380.
    const QPointF anchor(centre.x(), window->height() - centre.y());
    platform::AttachedWindow::Options options;
    options.side = platform::AttachedWindow::Centered;
    options.distance = 0;
    options.backgroundColor = Qt::white;
    options.borderWidth = 0;
    options.viewMargin = 0;
    options.cornerRadius = 4;
    QWidget* view = m_currentExpandView;
    auto* attached = new platform::AttachedWindow(view, anchor, window, options);
    // The view's place on the screen: the window's corner plus the view's offset inside it. With
    // the window at (100, 200) and an offset of (5, 5), the view starts at (105, 205).
    const QRect viewGlobal(attached->geometry().topLeft() + view->geometry().topLeft(), view->size());
    if (!viewGlobal.contains(dashboard::pointerLocation())) {
        // The pointer has moved away meanwhile.
        takeBackExpandedViews();
        // The member has not been set yet, so giving up here leaves the next hover free to try
        // again.
        attached->deleteLater();
        return;
    }
    m_expandNotification = attached;
    // Losing the focus closes the view, which is why the window is activated at the end.
    connect(attached, &platform::AttachedWindow::resignedKey, this, [this] { closeExpandableView(); });
    if (auto* expanded = qobject_cast<VQExpandableNotificationDBView*>(view))
        expanded->setAttachedWindow(attached);
    attached->attachToParent();
    attached->raise();
    attached->activateWindow();
}

// Moves the shared views back to the shelf. A widget is destroyed with its parent, so this has to
// run before an attached window is deleted, or the controller would be left with pointers to dead
// views.
void DashBoardViewController::takeBackExpandedViews()
{
    if (!m_expandedViewShelf)
        return;
    for (QWidget* view : std::initializer_list<QWidget*>{singleExpandNotification, multiExpandNotification,
                                                         imageExpandNotify, replyMessageExpandView}) {
        if (view && view->parentWidget() != m_expandedViewShelf)
            view->setParent(m_expandedViewShelf);
    }
}

void DashBoardViewController::closeExpandableView()
{
    if (!m_expandNotification)
        return;
    // The member is cleared and the signals are cut before anything else, because closing can
    // itself make the window lose focus; a nested call then returns at the check above.
    QPointer<platform::AttachedWindow> attached = m_expandNotification;
    m_expandNotification = nullptr;
    attached->disconnect(this);
    attached->detachFromParent();
    takeBackExpandedViews();
    attached->close();
    // Deleted later rather than at once, since this can run inside the window's own `resignedKey`
    // signal.
    attached->deleteLater();
}
