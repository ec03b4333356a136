// The confirmation popups with OK, Cancel and a close icon: while one or more
// are open the application's menus and the mirroring window's tool buttons are
// off and the exit-popup flag is set; the last to close turns them back.
// Its own window is the quit question: OK stores its do-not-show box and
// quits; subclasses build windows of their own.
#pragma once

#include "ui/dashboard/popups/MLPopupWindowController.h"

#include <functional>

class QLabel;
class ZRButton;
class ZRCheckBox;

class ZRPopUpWindowController : public MLPopupWindowController {
    Q_OBJECT
public:
    explicit ZRPopUpWindowController(const QString& nibName, QObject* parent = nullptr);
    ~ZRPopUpWindowController() override;

    ZRButton* closeIcon() const { return m_closeIcon; }
    ZRButton* okButton() const { return m_okButton; }
    ZRButton* cancelButton() const { return m_cancelButton; }

    void closeIconDidClick() { close(); }
    void windowWillCloseByCloseButton() { close(); }
    void didClickCancelButton() { close(); }

    // The user default the quit question's box writes; YES quits unasked.
    static constexpr char kDoNotShowQuitPopupKey[] = "DoNotShowPopUpWindowWhenQuitVeloquin";
    // At a quit the user asked for: false when the user asked not to be asked
    // again; otherwise the question shows (an open one comes to the front),
    // its OK runs quit, and true.
    static bool showQuitConfirmation(std::function<void()> quit);
    // The open quit question, if any.
    static ZRPopUpWindowController* quitConfirmation();

    // The quit question's do-not-show box and text; null in subclasses' windows.
    ZRCheckBox* doNotShowBtn() const { return m_doNotShowBtn; }
    QLabel* message() const { return m_message; }
    // The quit question's OK: stores the box, closes, then quits.
    void didClickOKButton();

protected:
    // Subclasses that build their own window hand its buttons over here.
    void setButtons(ZRButton* closeIcon, ZRButton* okButton, ZRButton* cancelButton);
    QWidget* makeWindow() override;
    void windowDidLoad() override;
    void windowWillClose() override;

private:
    std::function<void()> m_quit;
    bool m_countedOpen = false; // among the open confirmation popups
    ZRCheckBox* m_doNotShowBtn = nullptr;
    QLabel* m_message = nullptr;
    ZRButton* m_closeIcon = nullptr;
    ZRButton* m_okButton = nullptr;
    ZRButton* m_cancelButton = nullptr;
};
