// The pass-key confirmation: names the phone and the 30-second limit, shows
// the pass key, and reports OK (1) or Cancel (2) to its delegate. The close
// icon closes without an answer. The pass key is kept only to be shown.
#pragma once

#include <QObject>
#include <QRect>
#include <QString>

#include <memory>

class QWidget;
class TextField;
class VQWindow;
class ZRButton;
namespace platform {
class View;
}

class AuthenticationWindowControllerDelegate {
public:
    virtual ~AuthenticationWindowControllerDelegate() = default;
    virtual void popUpDidCloseWithTag(int tag) {}
};

class AuthenticationWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int kTagOK = 1;
    static constexpr int kTagCancel = 2;
    // Names up to this many UTF-16 units stay on the message's line.
    static constexpr int kInlineNameLength = 15;

    AuthenticationWindowController(AuthenticationWindowControllerDelegate* delegate, const QString& passKey,
                                   const QString& deviceName);
    ~AuthenticationWindowController() override;

    // Shows the window at the status level, centred over over when that
    // window shows (the main window), else on the screen under the pointer.
    void showWindow(const QWidget* over = nullptr);
    // The top-left corner of a window of size centred over the frame (Qt's
    // global coordinates), kept inside screen.
    static QPoint centredOrigin(const QSize& size, const QRect& over, const QRect& screen);
    void close();
    bool isOpen() const;
    VQWindow* window() const { return m_window.get(); }

    void okButtonPressed();
    void cancelPressed();
    void closeIconDidClick();

    TextField* passKeyText = nullptr;
    TextField* passkeyLabel = nullptr;
    ZRButton* okButton = nullptr;
    ZRButton* CancelButton = nullptr;
    ZRButton* closeIcon = nullptr;

private:
    void windowDidLoad(const QString& passKey, const QString& deviceName);
    void answer(int tag);

    AuthenticationWindowControllerDelegate* m_delegate;
    std::unique_ptr<VQWindow> m_window;
    platform::View* m_content = nullptr;
    bool m_answered = false;
};
