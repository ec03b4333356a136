// Parts and drawing of the file-transfer tip.
#include "file_transfer/ui/TipFileTranferView.h"

#include "common/LocalExtensions.h"
#include "ui/toolkit/SkinDrawing.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"

#include <QPainter>

#include <algorithm>

namespace {
// Builds the tip panel and gives its parts their first places. The constructor creates the button,
// pictures and texts as children of the view, then runs layOutParts, which needs all of them to
// exist. A click on the button only travels on as closeClicked; nothing here hides the panel.
TipTextView* makeWhiteText(QWidget* parent, const QString& text, double pointSize)
{
    auto* field = new TipTextView(text, parent);
    field->setTextFont(toolkit::systemFont(pointSize));
    return field;
}
} // namespace

TipFileTranferView::TipFileTranferView(const QRectF& frame, QWidget* parent) : platform::View(frame, parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto cell = std::make_unique<ZRDashBoardButtonCell>();
    cell->setDashBoardType(10);
    closelButton = new ZRButtonOnlyForTip(this, std::move(cell));
    closelButton->setTitle(QString());
    connect(closelButton, &ZRButtonOnlyForTip::clicked, this, &TipFileTranferView::closeClicked);
    tipImage = new TipImageView(this);
    iconVeloquin = new TipImageView(this);
    tipText = makeWhiteText(this, QStringLiteral("Tips"), 16);
    contentText = makeWhiteText(this, localizedString(QStringLiteral("NAS_TIPS_FILE_TRANSFER_CONTEXT_1")), 13);
    stepText = makeWhiteText(this, QString(), 14);
    layOutParts();
}

void TipFileTranferView::layOutParts()
{
    const QRectF b = bounds();
    const double margin = 16;
    const double width = std::max(0.0, b.width() - 2 * margin);
    setFrameOf(closelButton, QRectF(b.width() - 36, b.height() - 36, 24, 24));
    iconVeloquin->setFrame(QRectF(margin, b.height() - 48, 32, 32));
    // In a view 300 wide, width is 268: this text runs from 56 to 244 and stays clear of the close
    // button, which begins at 264.
    tipText->setFrame(QRectF(margin + 40, b.height() - 44, std::max(0.0, width - 80), 24));
    contentText->setFrame(QRectF(margin, b.height() - 132, width, 80));
    // The picture takes the height the other parts leave: in a view 500 high it spans 70 to 360,
    // and the content text begins at 368. At 210 or less its height is 0, never negative.
    tipImage->setFrame(QRectF(margin, 70, width, std::max(0.0, b.height() - 210)));
    stepText->setFrame(QRectF(margin, 16, width, 48));
}

void TipFileTranferView::drawContent(QPainter& painter)
{
    platform::View::drawContent(painter);
    QColor black(Qt::black);
    black.setAlphaF(0.7f);
    painter.fillRect(QRectF(QPointF(0, 0), bounds().size()), black);
}
