// The wrapper's send-error popup as the common alert: one Confirm button and
// the do-not-show-again box, with the main menu off while it runs.
#pragma once

#include "MTPBrowser/MTPCore/MTPErrorAlert.h"

class RQCommonErrorAlert final : public MTPErrorAlert {
public:
    bool runModal(const QString& title, const QString& message, const QString& checkBoxTitle) override;
};
