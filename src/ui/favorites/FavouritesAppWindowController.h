// The favourite-apps picker: the phone's apps not yet on the dashboard in a
// grid with multiple selection, a title counting the picks against the room
// left, Add enabled only for a pick count that fits, and a turning busy
// indicator until the app icons have arrived ("DOWNLOADED_ICON").
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QVariantList>
#include <QWidget>

#include <optional>

class CyclingImageView;
class FavouriteGridView;
class QStandardItemModel;
class VeloquinViewBase;
class ZRButton;
class ZRTextField;

// What the picker asks of the owner of the dashboard's favourites.
class FavouriteAppWindowDelegate {
public:
    virtual ~FavouriteAppWindowDelegate() = default;
    // The phone's app list; none while its icons are still downloading.
    virtual std::optional<QVariantList> getFavourtieAppInfor() = 0;
    virtual std::optional<QVariantList> getOldFavoriteApps() = 0;
    virtual void addFavoriteApps(const QVariantList& picks) = 0;
    virtual bool isLoadedIcon() const = 0;
};

class FavouritesAppWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxIcons = 15;
    static constexpr int kWidth = 360;
    static constexpr int kHeight = 340;

    explicit FavouritesAppWindowController(QObject* parent = nullptr);
    ~FavouritesAppWindowController() override;

    void setDelegate(FavouriteAppWindowDelegate* delegate) { m_delegate = delegate; }
    QWidget* window() const { return m_window; }

    // Prepares and shows the picker for a dashboard holding these entries.
    void addFavouritesAppIntoDashBoard(const QVariantList& oldFavouriteApps);
    // The busy indicator turns until the icons are in.
    void checkDoneLoad();
    // The offered list: the phone's apps less those on the dashboard.
    void didSyncFavoriteApps();
    bool wasCanceled() const { return m_cancelled; }

    void didClickOkButton();
    void didClickCancelButton();
    void didClickCloseButton();
    // Back to the load-time frame, then closed.
    void close();

    int itemsLimit() const { return m_itemsLimit; }
    const QVariantList& listApp() const { return m_listApp; }
    // Replaces the offered list whole (an app added on or removed from the
    // phone while the picker shows); the selection starts again.
    void setListApp(const QVariantList& apps);
    QString titleText() const;
    bool isAddEnabled() const;
    bool isBusy() const;
    // Selection by offered index (the grid's own selection).
    void setSelectedIndexes(const QList<int>& rows);
    QList<int> selectedIndexes() const;
    QRect centerFrame() const { return m_centerFrame; }

private:
    void loadWindow();
    void selectionDidChange();
    void reloadGrid();

    FavouriteAppWindowDelegate* m_delegate = nullptr;
    QPointer<QWidget> m_window;
    VeloquinViewBase* m_contentView = nullptr;
    ZRTextField* m_titleWindow = nullptr;
    FavouriteGridView* m_grid = nullptr;
    QStandardItemModel* m_model = nullptr;
    CyclingImageView* m_cycleView = nullptr;
    ZRButton* m_addButton = nullptr;
    ZRButton* m_cancelButton = nullptr;
    ZRButton* m_closeButton = nullptr;
    QVariantList m_listApp;
    int m_itemsLimit = 0;
    bool m_cancelled = false;
    QRect m_centerFrame;
};
