// The first-mirroring hint: once, the first time mirroring starts with a
// phone on platform version 6 or later, it tells the user that the phone
// asks for runtime permissions.
#pragma once

#include <QObject>

#include <memory>

class TextField;
class VeloquinViewBase;
class VQWindow;
class ZRButton;

class PermissionHintWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr double kWidth = 340;
    static constexpr double kHeight = 160;

    PermissionHintWindowController();
    ~PermissionHintWindowController() override;

    // Shows the hint when the phone's version is 6 or more, "THEFIRSTOPENPSS"
    // is set and the selected app is phone mirroring (0), a phone app (2) or
    // file transfer (5); the key is then removed. Answers whether it showed.
    bool actionTheFirstOpenPSS(int deviceAndroidVersion, int selectedApp);
    bool isShown() const;
    // Either button.
    void closeHint();

    VQWindow* window() const { return m_window.get(); }
    // The hint's content; the window takes its size.
    VeloquinViewBase* permissionsneededView = nullptr;
    TextField* veloquinTitle = nullptr;
    TextField* permissionsneededText = nullptr;
    ZRButton* confirmButton = nullptr;
    ZRButton* closeButton = nullptr;

private:
    void buildWindow();
    std::unique_ptr<VQWindow> m_window;
};
