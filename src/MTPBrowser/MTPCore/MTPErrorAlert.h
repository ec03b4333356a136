// The modal alert the wrapper shows when a file cannot be sent: a title, a
// message, one confirm button and a check box. The browser supplies the real
// one (it also switches the main menu off while the alert runs).
#pragma once

#include <QString>

class MTPErrorAlert {
public:
    virtual ~MTPErrorAlert() = default;
    // Runs on the main thread until the user confirms; answers whether the box was ticked.
    virtual bool runModal(const QString& title, const QString& message, const QString& checkBoxTitle) = 0;
};
