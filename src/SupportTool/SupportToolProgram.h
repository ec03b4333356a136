// The support tool as its main assembles it: the collection and its window,
// then, once launching is over, the check that the suite may post input on
// this desktop. Without that trust the tool warns and ends.
#pragma once

#include "SupportTool/SupportToolController.h"
#include "SupportTool/SupportToolWindow.h"

#include <QObject>
#include <QStringList>

#include <functional>

class SupportToolProgram : public QObject {
    Q_OBJECT
public:
    // Unknown: there is no X display to ask.
    enum class Trust { Trusted, NotTrusted, Unknown };
    struct Launch {
        // Default: the desktop's input trust (XTest on the X display).
        std::function<Trust()> accessibilityTrust;
        // A critical warning with its buttons; answers the index picked.
        // Default: a message box.
        std::function<int(const QString& text, const QString& informativeText, const QStringList& buttons)> alert;
    };

    explicit SupportToolProgram(SupportToolController::Settings settings, Launch launch = {},
                                SupportToolWindow::SaveChooser chooser = {}, QObject* parent = nullptr);

    SupportToolController& controller() { return m_controller; }
    SupportToolWindow& window() { return m_window; }

    // Shows the window; the accessibility check follows when launching is over.
    void launch();
    // False when the tool warned that it is not trusted; finished() follows.
    bool checkAccessibility();

signals:
    // The program ends: the window was closed, or the tool is not trusted.
    void finished();

private:
    Launch m_launch;
    SupportToolController m_controller;
    SupportToolWindow m_window;
};
