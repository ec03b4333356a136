// The framed look the About, help and notice popups share: a bordered panel
// with a title, an optional close icon and a confirm button at the foot.
#pragma once

#include <QString>
#include <QWidget>

class VeloquinViewBase;
class ZRButton;
class ZRTextField;

struct PopupFrame {
    QWidget* window = nullptr;
    VeloquinViewBase* content = nullptr;
    ZRTextField* title = nullptr;
    // Null when the frame has none.
    ZRButton* closeButton = nullptr;
    ZRButton* confirmButton = nullptr;
};

struct PopupFrameOptions {
    QString objectName;
    QSize size;
    QString title;
    // 0 none, else the close icon's dashboard-button kind.
    int closeButtonType = 0;
    // Empty: no confirm button.
    QString confirmTitle;
};

PopupFrame makePopupFrame(const PopupFrameOptions& options);
