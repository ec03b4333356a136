#include "ui/about/PopupFrame.h"

#include "ui/toolkit/SkinDrawing.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"
#include "ui/toolkit/ZRTextField.h"
#include "ui/toolkit/ZRTitleButtonCells.h"

PopupFrame makePopupFrame(const PopupFrameOptions& options)
{
    PopupFrame frame;
    auto* window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window->setObjectName(options.objectName);
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setWindowTitle(options.title);
    window->resize(options.size);
    frame.window = window;

    const int w = options.size.width();
    const int h = options.size.height();
    frame.content = new VeloquinViewBase(QRectF(0, 0, w, h), window);
    frame.content->setBorderWithImageFileName(QStringLiteral("dash_title_frame"));
    frame.content->setBackgroundColor(QColor(0xfa, 0xfa, 0xfa));

    frame.title = new ZRTextField(options.title, frame.content);
    QFont font = toolkit::systemFont(13);
    font.setBold(true);
    frame.title->setFont(font);
    frame.title->setGeometry(16, 10, w - 60, 22);

    if (options.closeButtonType != 0) {
        frame.closeButton = new ZRButton(frame.content, std::make_unique<ZRDashBoardButtonCell>());
        frame.closeButton->cellAs<ZRDashBoardButtonCell>()->setDashBoardType(options.closeButtonType);
        frame.closeButton->setGeometry(w - 32, 9, 22, 22);
    }
    if (!options.confirmTitle.isEmpty()) {
        auto cell = std::make_unique<ZRRoundRectButtonCell>();
        cell->setRoundRectType(0);
        frame.confirmButton = new ZRButton(frame.content, std::move(cell));
        frame.confirmButton->setTitle(options.confirmTitle);
        frame.confirmButton->setGeometry(w - 104, h - 42, 88, 28);
    }
    return frame;
}
