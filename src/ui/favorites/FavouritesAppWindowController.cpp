// The picker's window, its offered list and the Add rule.
#include "ui/favorites/FavouritesAppWindowController.h"

#include "common/LocalExtensions.h"
#include "platform/NotificationCenter.h"
#include "ui/favorites/FavouritePickerViews.h"
#include "ui/toolkit/CyclingImageView.h"
#include "ui/toolkit/SkinDrawing.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"
#include "ui/toolkit/ZRTextField.h"
#include "ui/toolkit/ZRTitleButtonCells.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QSet>
#include <QStandardItemModel>

namespace {

// Builds the picker window once, in the constructor, and reuses it for each opening. Opening sets
// the room left, asks the delegate for the phone's apps and the dashboard's entries, and fills the
// grid with those not yet on the dashboard. Row n of the grid's model stands for entry n of
// m_listApp, which is how selected rows become picks. A change of selection refreshes the title
// and the Add button, and the icon download notification rebuilds the list and stops the busy
// indicator. The delegate has to be set before opening, or the list is not synced.
const QString kDownloadedIcon = QStringLiteral("DOWNLOADED_ICON");
constexpr int kCloseButtonType = 2;
constexpr double kTitleHeight = 40;
constexpr double kFootHeight = 50;

// What names one phone app, whatever else its entry carries; empty for the
// dashboard's own entries (mirroring, file transfer, Add).
QString appKey(const QVariantMap& app)
{
    const QString package = app.value(QStringLiteral("PACKAGENAME")).toString();
    const QString activity = app.value(QStringLiteral("IDENTIFIER")).toString();
    // Both parts count, so two entries of one package with different identifiers stay apart:
    // "com.x" and ".Main" give "com.x/.Main".
    return package.isEmpty() && activity.isEmpty() ? QString() : package + QLatin1Char('/') + activity;
}

ZRButton* footButton(QWidget* parent, int type, const QString& title)
{
    auto cell = std::make_unique<ZRRoundRectButtonCell>();
    // The type is set before the cell is moved into the button, since the local pointer is empty
    // afterwards.
    cell->setRoundRectType(type);
    auto* button = new ZRButton(parent, std::move(cell));
    button->setTitle(title);
    return button;
}

}  // namespace

FavouritesAppWindowController::FavouritesAppWindowController(QObject* parent)
    : QObject(parent)
{
    loadWindow();
}

FavouritesAppWindowController::~FavouritesAppWindowController()
{
    // The observer's callback captures this and uses the busy indicator, so it is removed before
    // the window and its views go.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // The window has no parent widget, so nothing else here deletes it; the QPointer is null if it
    // is already gone.
    delete m_window.data();
}

void FavouritesAppWindowController::loadWindow()
{
    auto* window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window->setObjectName(QStringLiteral("FavouritesAppWindow"));
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->resize(kWidth, kHeight);
    m_window = window;

    m_contentView = new VeloquinViewBase(QRectF(0, 0, kWidth, kHeight), window);
    m_contentView->setBorderWithImageFileName(QStringLiteral("dash_title_frame"));
    m_contentView->setBackgroundColor(QColor::fromRgbF(0.9216, 0.9216, 0.9216, 1.0));

    auto* titleBar = new VQTitleViewBar(m_contentView);
    titleBar->setGeometry(0, 0, kWidth, int(kTitleHeight));
    m_titleWindow = new ZRTextField(QString(), titleBar);
    m_titleWindow->setFont(toolkit::systemFont(13));
    m_titleWindow->setGeometry(16, 10, kWidth - 60, 20);
    // Lets presses on the title text through to the title bar, so the window can be dragged by its
    // text as well.
    m_titleWindow->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_closeButton = new ZRButton(titleBar, std::make_unique<ZRDashBoardButtonCell>());
    m_closeButton->cellAs<ZRDashBoardButtonCell>()->setDashBoardType(kCloseButtonType);
    m_closeButton->setGeometry(kWidth - 34, 8, 24, 24);

    m_model = new QStandardItemModel(this);
    m_grid = new FavouriteGridView(m_contentView);
    m_grid->setModel(m_model);
    m_grid->setGeometry(8, int(kTitleHeight), kWidth - 16, int(kHeight - kTitleHeight - kFootHeight));
    m_grid->setStyleSheet(QStringLiteral("QListView { background: rgb(235, 235, 235); }"));
    m_grid->setDoubleClickAction([this] { didClickOkButton(); });

    m_cycleView = new CyclingImageView(m_contentView);
    m_cycleView->setImageName(QStringLiteral("Loading_00257"));
    const int side = 32;
    // Centred in the grid area: the height between title and foot is 340 - 40 - 50 = 250, so the
    // 32 pixel square sits at x 164, y 149.
    m_cycleView->setGeometry((kWidth - side) / 2, int(kTitleHeight + (kHeight - kTitleHeight - kFootHeight - side) / 2),
                             side, side);
    m_cycleView->hide();

    m_addButton = footButton(m_contentView, 0, localizedString(QStringLiteral("NAS_ADD")));
    m_addButton->setGeometry(kWidth - 196, kHeight - 40, 88, 28);
    m_cancelButton = footButton(m_contentView, 1, localizedString(QStringLiteral("NAS_CANCEL")));
    m_cancelButton->setGeometry(kWidth - 100, kHeight - 40, 88, 28);
    m_addButton->setEnabled(false);

    connect(m_addButton, &ZRButton::clicked, this, [this] { didClickOkButton(); });
    connect(m_cancelButton, &ZRButton::clicked, this, [this] { didClickCancelButton(); });
    connect(m_closeButton, &ZRButton::clicked, this, [this] { didClickCloseButton(); });
    // Connected after setModel, which gives the grid a new selection model. Later reloads clear
    // and refill the same item model, so this connection holds.
    connect(m_grid->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionDidChange(); });

    // The list is rebuilt from the delegate when the icons arrive, which also drops any selection
    // made until then.
    platform::NotificationCenter::defaultCenter().addObserver(this, kDownloadedIcon, [this](const platform::Notification&) {
        didSyncFavoriteApps();
        m_cycleView->stopCycling();
        m_cycleView->hide();
    });
    m_cancelled = false;
    selectionDidChange();
    // The frame every close returns to: centred on the screen of the pointer,
    // where the Add that opens the picker was clicked.
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    // screenAt gives null when the pointer's position lies on no screen.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        QRect frame(QPoint(), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->setGeometry(frame);
    }
    m_centerFrame = window->geometry();
}

void FavouritesAppWindowController::checkDoneLoad()
{
    // Without a delegate the icons count as not loaded and the indicator turns.
    if (m_delegate && m_delegate->isLoadedIcon()) {
        m_cycleView->stopCycling();
        m_cycleView->hide();
    } else {
        m_cycleView->show();
        m_cycleView->refreshAnimation();
    }
}

void FavouritesAppWindowController::addFavouritesAppIntoDashBoard(const QVariantList& oldFavouriteApps)
{
    m_cancelled = false;
    // The count includes the fixed entries and the add entry: with 6 on the dashboard, 15 - 6
    // leaves room for 9. It is set before the sync because the reload writes it into the title and
    // uses it for the Add button.
    m_itemsLimit = kMaxIcons - int(oldFavouriteApps.size());
    didSyncFavoriteApps();
    m_window->show();
    m_window->activateWindow();
}

void FavouritesAppWindowController::didSyncFavoriteApps()
{
    if (!m_delegate)
        return;
    const auto apps = m_delegate->getFavourtieAppInfor();
    const auto old = m_delegate->getOldFavoriteApps();
    // If either list is missing, the offered list stays as it was and the grid is refilled from
    // it.
    if (apps && old) {
        // By the app's key: the phone's list marks the apps already on the
        // dashboard, so its entries never equal the dashboard's copies.
        QSet<QString> onDashboard;
        for (const QVariant& app : *old)
            onDashboard.insert(appKey(app.toMap()));
        m_listApp = *apps;
        m_listApp.removeIf([&](const QVariant& app) {
            const QString key = appKey(app.toMap());
            // An entry without a key can only be matched whole. Such dashboard entries put an
            // empty key in the set, but it is never looked up, as keyless apps take the first
            // branch.
            return key.isEmpty() ? old->contains(app) : onDashboard.contains(key);
        });
    }
    reloadGrid();
}

void FavouritesAppWindowController::setListApp(const QVariantList& apps)
{
    // The given list is not filtered against the dashboard, and the next sync that gets both lists
    // replaces it.
    m_listApp = apps;
    if (m_model)
        reloadGrid();
}

void FavouritesAppWindowController::reloadGrid()
{
    // Rows are appended in the order of m_listApp, and didClickOkButton relies on that to find the
    // picks; sorting or filtering the model alone would add the wrong apps.
    m_model->clear();
    for (const QVariant& app : std::as_const(m_listApp)) {
        const QVariantMap entry = app.toMap();
        auto* item = new QStandardItem(entry.value(QStringLiteral("name")).toString());
        item->setData(entry.value(QStringLiteral("icon")).value<QImage>(), Qt::DecorationRole);
        item->setEditable(false);
        m_model->appendRow(item);
    }
    m_grid->clearSelection();
    // Called directly because clearing the model resets the selection without a selectionChanged
    // signal, which would leave the title with the old count.
    selectionDidChange();
}

void FavouritesAppWindowController::selectionDidChange()
{
    m_titleWindow->setText(titleText());
    const qsizetype selected = selectedIndexes().size();
    // With room for 9, one to nine picks enable Add, while none or ten disable it; a limit of zero
    // or less keeps it off.
    m_addButton->setEnabled(selected >= 1 && selected <= m_itemsLimit);
}

QString FavouritesAppWindowController::titleText() const
{
    // Two picks with room for nine end the title in "2/9".
    return QStringLiteral("%1    %2/%3")
        .arg(localizedString(QStringLiteral("NAS_ADD_FAVORITES")))
        .arg(selectedIndexes().size())
        .arg(m_itemsLimit);
}

bool FavouritesAppWindowController::isAddEnabled() const { return m_addButton->isEnabled(); }

// isHidden tells whether the indicator itself was hidden, so the answer also holds while the
// picker window is not on screen, where isVisible would be false.
bool FavouritesAppWindowController::isBusy() const { return !m_cycleView->isHidden(); }

void FavouritesAppWindowController::setSelectedIndexes(const QList<int>& rows)
{
    m_grid->clearSelection();
    for (int row : rows)
        m_grid->selectionModel()->select(m_model->index(row, 0), QItemSelectionModel::Select);
}

QList<int> FavouritesAppWindowController::selectedIndexes() const
{
    QList<int> rows;
    for (const QModelIndex& index : m_grid->selectionModel()->selectedIndexes())
        rows.append(index.row());
    // The selection model lists indexes in the order of its ranges; sorting makes the picks follow
    // the offered order, not the order of clicking.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void FavouritesAppWindowController::didClickOkButton()
{
    if (m_delegate) {
        QVariantList picks;
        for (int row : selectedIndexes())
            picks.append(m_listApp.value(row));
        m_delegate->addFavoriteApps(picks);
    }
    close();
}

void FavouritesAppWindowController::didClickCancelButton() { close(); }

void FavouritesAppWindowController::didClickCloseButton()
{
    // Only the title bar's close button sets this; Cancel closes the picker and leaves it false,
    // and the next opening clears it.
    m_cancelled = true;
    close();
}

void FavouritesAppWindowController::close()
{
    // Undoes any dragging, so the next opening starts from the centred frame. Closing only hides
    // the window, as it is not set to delete itself on close, and its views remain for reuse.
    m_window->setGeometry(m_centerFrame);
    m_window->close();
}
