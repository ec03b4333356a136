// Screens of the platform layer's own windows: the attached popup window.
#include "ScreenRegistry.h"

#include "platform/AttachedWindow.h"

#include <QLabel>

namespace {
std::unique_ptr<QWidget> popupWith(const QString& text, const platform::AttachedWindow::Options& options)
{
    auto* label = new QLabel(text);
    label->setContentsMargins(8, 4, 8, 4);
    label->adjustSize();
    return std::make_unique<platform::AttachedWindow>(label, QPointF(400, 400), nullptr, options);
}
}  // namespace

VQ_SCREEN(attachedArrow, "attached_window_arrow", "attached popup window, below its anchor with an arrow")
{
    platform::AttachedWindow::Options o;
    o.side = platform::AttachedWindow::Bottom;
    o.distance = 5;
    o.viewMargin = 2;
    o.borderWidth = 1;
    o.cornerRadius = 6;
    o.hasArrow = true;
    return popupWith(QStringLiteral("Connected over Wi-Fi"), o);
}

VQ_SCREEN(attachedCentred, "attached_window_centred", "attached popup window, centred on its anchor without an arrow")
{
    platform::AttachedWindow::Options o;
    o.side = platform::AttachedWindow::Centered;
    o.viewMargin = 2;
    o.borderWidth = 1;
    o.cornerRadius = 3;
    return popupWith(QStringLiteral("Signal strength: good"), o);
}
