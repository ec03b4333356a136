// A frameless top-level window that takes focus like a framed one.
#include "ui/mainwindow/VQWindow.h"

VQWindow::VQWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setFocusPolicy(Qt::StrongFocus);
}
