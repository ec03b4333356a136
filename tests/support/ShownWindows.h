// Finding the program's windows on screen in widget tests.
#pragma once

#include <QApplication>
#include <QList>
#include <QString>
#include <QWidget>

namespace vqtest {

// The top-level windows showing now whose object name is name.
inline QList<QWidget*> shownWindowsNamed(const QString& name)
{
    QList<QWidget*> shown;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == name && window->isVisible())
            shown << window;
    return shown;
}

} // namespace vqtest
