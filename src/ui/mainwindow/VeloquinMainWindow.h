// The window behaviour every large window of the application shares: modal
// child windows that freeze it, an attached menu window anchored to a view,
// and frames kept on a screen and restored from their saved record across
// screen changes. Frames are y-up global rectangles.
#pragma once

#include "platform/AttachedWindow.h"
#include "ui/mainwindow/MainWindowPlacement.h"
#include "ui/mainwindow/VQWindow.h"
#include "ui/toolkit/ModalParentWindow.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <optional>

class VeloquinMainWindow : public VQWindow, public ModalParentWindow {
    Q_OBJECT
public:
    explicit VeloquinMainWindow(QWidget* parent = nullptr);
    ~VeloquinMainWindow() override;

    // Modal children: the window is inert while it has one.
    void addModalChildWindow(QWidget* window);
    void removeChildModalWindow(QWidget* window);
    bool isDisable() const override;
    QList<QWidget*> modalWindows() const;

    // Shows and activates the window, or, while it has modal children, brings
    // each child above it instead.
    void makeKeyAndOrderFront();

    // Attaches the view in a popup below-right of a point of this window
    // (y-up window coordinates); nothing while one is attached.
    void attachChildWindowMenu(const QPointF& point, QWidget* view);
    void closeWindowMenu();
    platform::AttachedWindow* menuWindow() const { return m_menuWindow; }

    // The view that fills the window and follows its size (the first-launch
    // view or the dashboard); none leaves children where they are.
    void setContentView(QWidget* view);
    QWidget* contentView() const { return m_contentView; }

    // The y-up global frame.
    QRectF frame() const;
    // Passes straight to the window system.
    void setFrame(const QRectF& frame, bool display = true, bool animate = false);
    // Resizes keeping the top-left corner where it is; closes the menu window.
    void setFrameFlip(const QRectF& frame, bool display = true, bool animate = false);
    void updateFrame();
    void moveWindowByDragWithDeltaPoint(const QPointF& delta, const QRectF& originalWindowFrame);

    // The restored frame of a saved name; the current frame kept on a screen without one.
    QRectF flexibleFrameAutoString(const QString& name) const;
    QRectF flexibleFrame(const QRectF& frame, const std::optional<placement::ScreenRecord>& screen) const;
    QRectF flexibleFrame(const QRectF& frame) const;
    QRectF frameRectToShowAll(const QRectF& frame) const;
    bool canResize(double heightChange) const;
    bool inLiveResize() const { return false; }

    // Saves the frame record under the name now, and after every move and resize.
    void saveFrameUsingName(const QString& name) const;
    void setFrameAutosaveName(const QString& name);
    QString frameAutosaveName() const { return m_autosaveName; }

    // The screen the window lies on most, if any, and the main screen.
    std::optional<placement::ScreenRecord> windowScreen() const;
    std::optional<placement::ScreenRecord> mainScreen() const;

    // Key presses and releases that no view took.
    using KeyHandler = std::function<void(QKeyEvent* event, bool down)>;
    void setKeyHandler(KeyHandler handler) { m_keyHandler = std::move(handler); }
    // Runs before a press, move or drag is dispatched (the dashboard's more menu stops tracking).
    void setPointerActivityHandler(std::function<void()> handler) { m_pointerActivity = std::move(handler); }
    // The content view's cursor is brought up to date: before a left press, a
    // move, a drag, the pointer leaving the window, and when it enters it.
    void setCursorUpdateHandler(std::function<void()> handler) { m_cursorUpdate = std::move(handler); }
    // The window comes back from being minimised.
    void setDeminiaturizeHandler(std::function<void()> handler) { m_deminiaturize = std::move(handler); }
    // The window has moved or changed its size.
    void setFrameChangeHandler(std::function<void()> handler) { m_frameChange = std::move(handler); }

    // Screens as the window sees them; tests replace them.
    using ScreenSource = std::function<QList<placement::ScreenRecord>()>;
    using MainScreenSource = std::function<std::optional<placement::ScreenRecord>()>;
    void setScreenSources(ScreenSource screens, MainScreenSource mainScreen);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void pruneModalWindows();
    bool handleInertEvent(QEvent* event);
    // onWindow: the event is the window's own, not one of a child view.
    void beforeDispatch(QEvent* event, bool onWindow);
    void autosave();
    QList<placement::ScreenRecord> screens() const;

    QList<QPointer<QWidget>> m_modalWindows;
    QPointer<VeloquinMainWindow> m_modalParent;
    QPointer<QWidget> m_contentView;
    QPointer<platform::AttachedWindow> m_menuWindow;
    QPointer<QWidget> m_menuView;
    QPointer<QWidget> m_menuViewParent;
    QList<QMetaObject::Connection> m_menuWatches;
    bool m_filtering = false;
    QString m_autosaveName;
    KeyHandler m_keyHandler;
    std::function<void()> m_pointerActivity;
    std::function<void()> m_cursorUpdate;
    std::function<void()> m_deminiaturize;
    std::function<void()> m_frameChange;
    ScreenSource m_screens;
    MainScreenSource m_mainScreen;
};
