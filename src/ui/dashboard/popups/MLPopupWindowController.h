// The base of every registry popup and of most other popups: it makes its
// window once, places it by a few style bits, takes the level of the window
// the user last worked in, leaves full-screen mirroring before it shows, tells
// its popup delegate of activation and closing, and deletes itself once its
// window has closed, so a popup is used once.
#pragma once

#include "ui/dashboard/popups/PopupPlacement.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

class MLPopupWindowController;

class MLPopupWindowControllerDelegate {
public:
    virtual ~MLPopupWindowControllerDelegate() = default;
    virtual void popupWillClose(MLPopupWindowController* popup) {}
    virtual void popupBecomeKeyWindow(MLPopupWindowController* popup) {}
};

class MLPopupWindowController : public QObject {
    Q_OBJECT
public:
    // The popup's window is built from its interface, named after its class
    // (initFromDefaultNib); the style defaults to 0x11.
    explicit MLPopupWindowController(const QString& nibName, QObject* parent = nullptr);
    ~MLPopupWindowController() override;

    QString nibName() const { return m_nibName; }

    MLPopupWindowControllerDelegate* popupDelegate() const { return m_popupDelegate; }
    void setPopupDelegate(MLPopupWindowControllerDelegate* delegate) { m_popupDelegate = delegate; }
    bool ignoreNotify() const { return m_ignoreNotify; }
    void setIgnoreNotify(bool ignore) { m_ignoreNotify = ignore; }
    int showedWindowStyle() const { return m_showedWindowStyle; }
    void setShowedWindowStyle(int style) { m_showedWindowStyle = style; }

    // The window, made, placed and levelled on first use.
    QWidget* window();
    bool isWindowLoaded() const { return m_window != nullptr; }

    // Leaves full-screen mirroring first when its window shows, then shows.
    virtual void showWindow();
    // Closes the window; the delegate hears of it, then the controller goes.
    virtual void close();

protected:
    // Builds the popup's window from its interface; the base makes an empty one.
    virtual QWidget* makeWindow();
    // Runs after the window is made: subclasses add their steps, then call this
    // (placement by style, level, key).
    virtual void windowDidLoad();
    // The window is closing: the report to the delegate, then deletion.
    virtual void windowWillClose();
    bool hasClosed() const { return m_closed; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_nibName;
    QPointer<QWidget> m_window;
    MLPopupWindowControllerDelegate* m_popupDelegate = nullptr;
    bool m_ignoreNotify = false;
    int m_showedWindowStyle = popups::MLPopupRecentWindowLevel | popups::MLPopupCenterOverRecentWindow;
    bool m_loading = false;
    bool m_closed = false;
    // How deep the event loops were when the window was made.
    int m_loopDepthAtMaking = 0;
};
