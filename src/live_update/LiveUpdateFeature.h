// The new-features notice shown once after a version change: the service's
// text as plain text, the window as tall as the text needs.
#pragma once

#include "ui/dashboard/popups/ZRPopUpWindowController.h"

class QLabel;

class LiveUpdateFeature : public ZRPopUpWindowController {
    Q_OBJECT
public:
    // The panel's height without the notice text.
    static constexpr int kBaseHeight = 130;
    static constexpr int kWidth = 400;

    explicit LiveUpdateFeature(const QString& noticeFeature, QObject* parent = nullptr);

    void didClickCloseButton() { close(); }
    void didCLickHelpButton();

    QLabel* featuresTextField() const { return m_featuresTextField; }
    QLabel* newFeatureInformation() const { return m_newFeatureInformation; }
    ZRButton* closeButton() const { return m_closeButton; }
    ZRButton* clsButton() const { return m_clsButton; }
    ZRButton* helpButton() const { return m_helpButton; }

protected:
    QWidget* makeWindow() override;

private:
    QString m_noticeFeature;
    QLabel* m_featuresTextField = nullptr;
    QLabel* m_newFeatureInformation = nullptr;
    ZRButton* m_closeButton = nullptr;
    ZRButton* m_clsButton = nullptr;
    ZRButton* m_helpButton = nullptr;
};
