// Drop handling of the mirrored screen's target.
#include "file_transfer/ui/DragDropView.h"

#include "file_transfer/ui/FileTransferUIServices.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"
#include "platform/ViewGeometry.h"
#include "ui/dashboard/popups/MLPopupManager.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

namespace {
// Takes files dropped on the view and passes on the local ones together with the place of the
// drop. Drags without a local file are not accepted on enter or move. A drop is turned into
// fractions of the view's size, then checked against the side-by-side mode and a running transfer,
// and finally posted as two notifications.
constexpr const char* kTag = "DragDropView";

bool carriesFiles(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    // One local file is enough to accept the drag; dropEvent leaves out the other urls.
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}
} // namespace

const QString DragDropView::kFileURLsKey = QStringLiteral("VQFileURLsKey");

DragDropView::DragDropView(QWidget* parent) : platform::View(parent)
{
    setAcceptDrops(true);
    setAttribute(Qt::WA_TranslucentBackground);
}

QPointF DragDropView::dropFractions(const QPointF& point, const QSizeF& window, const QSizeF& view)
{
    // The view is taken as centred across: window 400, view 300 and x 200 give (200 - 50) / 300 =
    // 0.5. Points outside the view give values below 0 or above 1.
    const double x = (point.x() - (window.width() - view.width()) * 0.5) / view.width();
    // The spare height is split 44 to 34: window 878, view 800 and y 444 give (444 - 44) / 800 =
    // 0.5.
    const double y = (point.y() - (window.height() - view.height()) * 44 / 78) / view.height();
    return {x, y};
}

void DragDropView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!carriesFiles(event->mimeData()))
        return;
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DragDropView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!carriesFiles(event->mimeData()))
        return;
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DragDropView::dropEvent(QDropEvent* event)
{
    event->setDropAction(Qt::CopyAction);
    event->accept();
    QWidget* top = window();
    const QSizeF windowSize = top->size();
    const QSizeF viewSize = size();
    // dropFractions divides by both sides of the view, so an empty one must not reach it.
    if (viewSize.isEmpty()) {
        VQ_LOG_WARN(kTag) << "drop on an empty view ignored";
        return;
    }
    const QPointF inWindow = platform::geometry::qtPointToLocal(mapTo(top, event->position()),
                                                                    windowSize.height());
    const QPointF fractions = dropFractions(inWindow, windowSize, viewSize);

    QVariantList urls;
    for (const QUrl& url : event->mimeData() ? event->mimeData()->urls() : QList<QUrl>()) {
        if (url.isLocalFile())
            urls << url;
    }

    const auto& s = filetransferui::services();
    // Tested before the running transfer, so this popup also shows while one runs. A hook that is
    // not set counts as no.
    if (s.sideBySideEnable && s.sideBySideEnable()) {
        MLPopupManager::sharedInstance().showSidebysideTransferFilePopup();
        return;
    }
    if (s.transferingFile && s.transferingFile()) {
        VQ_LOG_INFO(kTag) << "drop ignored: a file transfer runs";
        return;
    }
    if (urls.isEmpty())
        return;
    auto& center = platform::NotificationCenter::defaultCenter();
    // The position is posted ahead of the files, so it is out before SendFileToPSSNotification. It
    // travels as text with six decimals, 0.5 as "0.500000".
    center.post(QStringLiteral("GetPositionDragEnd"), nullptr,
                {{QStringLiteral("positionX"), QString::asprintf("%f", fractions.x())},
                 {QStringLiteral("positionY"), QString::asprintf("%f", fractions.y())}});
    center.post(QStringLiteral("SendFileToPSSNotification"), nullptr, {{kFileURLsKey, urls}});
}
