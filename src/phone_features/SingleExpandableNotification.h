// The expanded view of one notification: its description, with links, at
// least 32 points high and growing with the text.
#pragma once

#include "phone_features/VQExpandableNotificationDBView.h"
#include "ui/toolkit/VQTextView.h"

class SingleExpandableNotification : public VQExpandableNotificationDBView {
    Q_OBJECT
public:
    static constexpr double kMinimumDescriptionHeight = 32;

    explicit SingleExpandableNotification(QWidget* parent = nullptr);

    VQTextView* descriptionNoti() const { return m_descriptionNoti; }
    // Fits the view's height to the description (set its text first).
    void updateFrame();

private:
    VQTextView* m_descriptionNoti;
    double m_lastDescriptionHeight = kMinimumDescriptionHeight;
};
