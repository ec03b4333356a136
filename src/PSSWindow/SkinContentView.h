// The mirroring window's content: the phone skin picture, the mirrored screen
// in the skin's LCD rectangle, the Menu, Home and Back hot spots, the window's
// own controls and the view of the window's state stacked over the screen.
#pragma once

#include "PSSWindow/CapturingView.h"
#include "PSSWindow/PSSWindowViews.h"
#include "PSSWindow/SkinImageView.h"
#include "PSSWindow/SkinLayout.h"
#include "PSSWindow/SkinMetrics.h"
#include "PSSWindow/SkinProfile.h"
#include "PSSWindow/SkinResize.h"
#include "PSSWindow/SkinToolPlacement.h"
#include "PSSWindow/TipSlideShow.h"
#include "PSSWindow/SourceWorkingView.h"
#include "PSSWindow/VQConnectingView.h"
#include "platform/View.h"
#include "ui/toolkit/DownUpButton.h"
#include "ui/toolkit/ZRButton.h"

#include <QLabel>
#include <QMenu>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class PSSWindowServices;
namespace platform {
struct Notification;
}

// What the skin reads of its window controller.
class SkinContentOwner {
public:
    virtual ~SkinContentOwner() = default;
    virtual bool hasHardwareMenuKey() const { return false; }
    virtual bool isSrcSupportClipboard() const { return false; }
    virtual QLabel* frontLoadingTextField() const { return nullptr; }
    // The window the skin moves and resizes (global y-up frames).
    virtual QRectF windowFrame() const { return {}; }
    virtual void setWindowFrame(const QRectF& frame) {}
    virtual void updateWindowSizeToSquare() {}
    virtual void updateWindowSizeToContentSize() {}
    virtual void closeToolBox() {}
    virtual bool toolBarToggle() const { return false; }
    virtual bool isUpdateCursor() const { return false; }
};

class SkinContentView : public platform::View {
    Q_OBJECT
public:
    SkinContentView(const PSSWindowViews& views, PSSWindowServices* services, SkinContentOwner* owner,
                    QWidget* parent = nullptr);
    ~SkinContentView() override;

    // The connection's SIM state, presentation support and orientation.
    void setConnectionInfo(const ConnectionInfo::Ptr& info);

    // Skin profile.
    void setSkinWithModelName(const QString& name);
    void loadSkinProfileWithModelName(const QString& name);
    void loadCorrespondingRotateSkinProfileWithModelName(const QString& name);
    void setSkinProfile(const std::optional<SkinEntry>& entry);
    void loadSkinImageWithName(const QString& name);
    const std::optional<SkinEntry>& skinProfile() const { return m_skinProfile; }
    const std::optional<SkinEntry>& descapeSkinProfile() const { return m_descapeSkinProfile; }
    const std::optional<SkinEntry>& rotateSkinProfile() const { return m_rotateSkinProfile; }
    SkinMetrics& metrics() { return m_metrics; }
    const SkinMetrics& metrics() const { return m_metrics; }
    double ratio() const { return m_metrics.ratio(bounds().size()); }
    double viewRatio() const { return m_metrics.viewRatio(); }

    // Layout.
    void updateComponentsFrame(bool resizing);
    void updatePSSView();
    QRectF calculateRotateFrame() const;
    void updateButtonFrame();
    void setViewsFrame(const QRectF& rect);
    void setViewsFrameWithRotation(const QRectF& rect, double degrees);
    void updateContentViewSizeAndPositionByWindow();
    SkinLayout::Scale layoutScale() const;
    // The LCD corner in picture pixels, kept from the first tool placement (0 until then).
    SkinToolPlacement::LcdCorner lcdCorner() const { return m_lcdCorner; }

    // Controls and tool box (SkinContentViewTools.cpp).
    void updateSideMenuFrame();
    void updateNewToolBarBoxViewFrame();
    void updateToolbarButtonFrame();
    void updateQuickInputBtnFrame();
    void updateHotspotButtonFrame();
    // Where the quick text input window opens beside the skin (global y-up).
    QPointF calculateQuickInputOriginInScreen(const QRectF& screenFrame, const QSizeF& windowSize) const;

    // File-transfer tips (SkinContentViewTools.cpp).
    void drawTipForEachStep();
    void changeStageOfTip();
    void stopTimer();
    void updateTipView();
    bool isShowTip() const { return m_isShowTip; }
    void setIsShowTip(bool show) { m_isShowTip = show; }
    TipSlideShow& tipSlideShow() { return m_tips; }
    void setTipTicker(std::unique_ptr<RepeatingTicker> ticker);

    // Drag, resize and pointer (SkinContentViewPointer.cpp).
    SkinResize::Shape resizeShape() const;
    SkinResize::HandleInput handleInput() const;
    SkinResize::Area resizeAreaWithPoint(const QPointF& yUpPoint) const;
    bool pointInBottomButtons(const QPointF& yUpPoint) const;
    enum class CursorKind { Arrow, PointingHand, ResizeNorthEastSouthWest, ResizeNorthWestSouthEast, Press, Circle };
    CursorKind cursorForPoint(const QPointF& yUpPoint, bool pressedOrDragged) const;
    // The drag-and-resize loop, steered by global y-up pointer positions.
    void beginSkinDrag(const QPointF& globalPoint, const QPointF& viewPoint);
    void continueSkinDrag(const QPointF& globalPoint);
    void endSkinDrag();
    bool isSkinDragging() const { return m_drag.active; }

    // State views.
    void pssViewBringSubviewToFront(QWidget* view);
    void startConnectingAnimation();
    void startConnectingAnimationAfterDelay();
    void stopConnectingAnimation();
    void showButton();
    void hideButtonInSourceWorkingState();
    void hiddenButtonWhenConnecting();
    void showButtonWhenConnected();

    // Turning (the window's rotation drives these).
    void willAnimateRotation();
    void didAnimateRotation();
    void setRotated(bool rotated);
    bool rotated() const { return m_rotated; }

    void setIsVertical(bool vertical);
    bool hasHardwareKeys() const { return m_hasHardwareKeys; }
    void setHasHardwareKeys(bool has) { m_hasHardwareKeys = has; }
    bool isSupportSideBySide() const { return m_isSupportSideBySide; }

    // The hot spots' press and release go to the two actions.
    static void addTarget(DownUpButton* button, std::function<void()> down, std::function<void()> up);

    // The capture flash over the mirrored screen; the previous one stays until it ends.
    CapturingView* addCaptureFlash(std::unique_ptr<RepeatingTicker> ticker = nullptr);

    // Call-forwarding fields, reset whenever that view comes forward; the
    // call controller gives the ringing caller's name and number, which the
    // call-forwarding view's reject-with-message rows read.
    bool isRejectShow() const { return m_isRejectShow; }
    QString callerNameStr() const { return m_callerNameStr; }
    QString callerNumberStr() const { return m_callerNumberStr; }
    bool isUpdateGUICallForwarding() const { return m_isUpdateGUICallForwarding; }
    void setCallerFields(const QString& name, const QString& number);

    // Views and controls.
    SkinImageView* skinImageView() const { return m_skinImageView; }
    QWidget* pssView() const;
    PSSVideoSurface* videoSurface() const { return m_videoSurface.get(); }
    PSSInputView* mouseCapturingView() const { return m_mouseCapturingView; }
    QWidget* disconnectedView() const { return m_disconnectedView; }
    VQConnectingView* connectingView() const { return m_connectingView; }
    QWidget* pssImageView() const { return m_pssImageView; }
    SourceWorkingView* sourceWorkingView() const { return m_sourceWorkingView; }
    QWidget* pssCallForwardView() const { return m_pssCallForwardView; }
    QWidget* dragDropView() const { return m_dragDropView; }
    QWidget* tipFileTranferView() const { return m_tipFileTranferView; }
    QLabel* sourceWorkingTextLabel() const { return m_sourceWorkingTextLabel; }
    DownUpButton* menuButton() const { return m_menuButton; }
    DownUpButton* homeButton() const { return m_homeButton; }
    DownUpButton* backButton() const { return m_backButton; }
    ZRButton* toolBarButton() const { return m_toolBarButton; }
    ZRButton* quickInputBtn() const { return m_quickInputBtn; }
    ZRButton* hotspotButton() const { return m_hotspotButton; }
    ZRButton* minimizeButton() const { return m_minimizeButton; }
    ZRButton* maximizeButton() const { return m_maximizeButton; }
    ZRButton* closeButton() const { return m_closeButton; }
    QWidget* sideMenuContainer() const { return m_sideMenuContainer; }
    QWidget* newToolBarBoxView() const { return m_newToolBarBoxView; }
    void setNewToolBarBoxView(QWidget* view) { m_newToolBarBoxView = view; }

    // The right-click menu of the skin picture (title " ").
    QMenu* skinMenu() const { return m_skinMenu; }
    void didClickSkinMenuKMS();
    void closePSSInRightMenu();

signals:
    void minimizeClicked();
    void maximizeClicked();
    void closeClicked();
    void toolBarButtonClicked();
    void quickInputClicked();
    // The call-forwarding fields were given or reset.
    void callForwardingFieldsChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void buildViews();
    void buildControls();
    void setControlKinds();
    void placeControls();
    void fillLcdCorner();
    void updateSideMenuContainterFrame(bool rotated);
    void updateSideMenuButtonSize();
    void applyCursor(CursorKind kind);
    void observeNotifications();
    // The first frame is on screen: the connecting animation gives way to the picture.
    void didFirstFrameArrived(const platform::Notification& notification);
    void showSkinMenu(const QPoint& globalPosition);

    PSSWindowViews m_views;
    PSSWindowServices* m_services;
    SkinContentOwner* m_owner;
    ConnectionInfo::Ptr m_connectionInfo;

    std::optional<SkinEntry> m_skinProfile;
    std::optional<SkinEntry> m_descapeSkinProfile;
    std::optional<SkinEntry> m_rotateSkinProfile;
    SkinMetrics m_metrics;
    bool m_rotated = false;
    bool m_hasHardwareKeys = false;
    bool m_isSupportSideBySide = false;
    SkinToolPlacement::LcdCorner m_lcdCorner;
    bool m_isShowTip = false;
    TipSlideShow m_tips;
    struct SkinDrag {
        bool active = false;
        QPointF start;
        QRectF startFrame;
        SkinResize::Area area = SkinResize::None;
    } m_drag;

    bool m_isRejectShow = false;
    QString m_callerNameStr;
    QString m_callerNumberStr;
    bool m_isUpdateGUICallForwarding = false;

    std::unique_ptr<PSSVideoSurface> m_videoSurface;
    QPointer<SkinImageView> m_skinImageView;
    QPointer<PSSInputView> m_mouseCapturingView;
    QPointer<QWidget> m_disconnectedView;
    QPointer<VQConnectingView> m_connectingView;
    QPointer<QWidget> m_pssImageView;
    QPointer<SourceWorkingView> m_sourceWorkingView;
    QPointer<QWidget> m_pssCallForwardView;
    QPointer<QWidget> m_dragDropView;
    QPointer<QWidget> m_tipFileTranferView;
    QPointer<QLabel> m_sourceWorkingTextLabel;
    QPointer<DownUpButton> m_menuButton;
    QPointer<DownUpButton> m_homeButton;
    QPointer<DownUpButton> m_backButton;
    QPointer<ZRButton> m_toolBarButton;
    QPointer<ZRButton> m_quickInputBtn;
    QPointer<ZRButton> m_hotspotButton;
    QPointer<ZRButton> m_minimizeButton;
    QPointer<ZRButton> m_maximizeButton;
    QPointer<ZRButton> m_closeButton;
    QPointer<QWidget> m_sideMenuContainer;
    QPointer<QWidget> m_newToolBarBoxView;
    QPointer<QMenu> m_skinMenu;
};
