// The wrapper's send-error popup as the common alert: one Confirm button and
// the do-not-show-again box, with the main menu off while it runs.
#pragma once

#include "MTPBrowser/MTPCore/MTPErrorAlert.h"

#include <QPointer>

class RQCommonAlert;

class RQCommonErrorAlert final : public MTPErrorAlert {
public:
    bool runModal(const QString& title, const QString& message, const QString& checkBoxTitle) override;
    // The browser closed: an alert still open ends as if its box were not
    // ticked, and none opens any more. Main thread.
    void end();

private:
    QPointer<RQCommonAlert> m_running;
    bool m_ended = false;
};
