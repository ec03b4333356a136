// The plain tips overlay: a dimmed screen with the slide's picture, texts and a close button.
#include "PSSWindow/TipFileTransferParts.h"

#include "platform/ImageStore.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// A picture whose contents may be turned by quarters inside the part's box.
class TipImagePart : public platform::View {
public:
    using platform::View::View;
    QString name;
    // Degrees, counter-clockwise when positive; the painter's own positive direction is clockwise,
    // hence the negated angle in drawContent.
    double turn = 0;

protected:
    void drawContent(QPainter& painter) override
    {
        // Looked up at each paint, so a new name needs only an update. A name that yields no image
        // draws nothing.
        QImage image = platform::imageNamed(name);
        if (image.isNull())
            return;
        const QRectF b = bounds();
        painter.save();
        painter.translate(b.center());
        painter.rotate(-turn);
        // True for odd quarter turns such as -90 or 270, false for 0 and 180. The sum of turns is
        // never wrapped, and the remainder copes with that.
        const bool across = int(std::abs(turn)) % 180 == 90;
        // The picture is fitted before it is turned, so the box's sides are exchanged: a 200 x 100
        // part turned by -90 fits the picture into 100 x 200, which then covers 200 x 100 on
        // screen.
        const QSizeF box = across ? b.size().transposed() : b.size();
        const QSizeF s = image.deviceIndependentSize().scaled(box, Qt::KeepAspectRatio);
        painter.drawImage(QRectF(QPointF(-s.width() / 2, -s.height() / 2), s), image);
        painter.restore();
    }
};

class TipTextPart : public platform::View {
public:
    using platform::View::View;
    QString text;
    double fontSize = 13;
    QColor colour{68, 68, 68};

protected:
    void drawContent(QPainter& painter) override
    {
        QFont font = painter.font();
        // Pixel sizes are whole and must be above zero: 13.4 becomes 13, and 0.3 is raised to 1.
        font.setPixelSize(std::max(1, int(std::lround(fontSize))));
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(bounds(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    }
};

} // namespace

// Builds the parts as children of the overlay, so Qt deletes them with it. The types stored here
// are a contract: the setters and getters use static_cast to TipImagePart for the picture and icon
// and to TipTextPart for the three texts.
TipFileTransferStandIn::TipFileTransferStandIn(QWidget* parent) : platform::View(parent)
{
    m_parts[TipImage] = new TipImagePart(this);
    m_parts[IconVeloquin] = new TipImagePart(this);
    auto* title = new TipTextPart(this);
    title->text = QStringLiteral("Veloquin");
    title->colour = QColor(34, 34, 34);
    m_parts[TipText] = title;
    m_parts[ContentText] = new TipTextPart(this);
    m_parts[StepText] = new TipTextPart(this);
    auto cell = std::make_unique<ZRDashBoardButtonCell>();
    cell->setDashBoardType(10); // the tips' close button
    auto* close = new ZRButton(nullptr, std::move(cell));
    // The button sits in a plain view so that it can be placed and turned through m_parts like the
    // other parts. The frameChanged connection below makes the button fill that view whenever it
    // is moved or resized.
    auto* holder = new platform::View(this);
    close->setParent(holder);
    m_parts[CloseButton] = holder;
    connect(close, &ZRButton::clicked, this, &TipFileTransferStandIn::closeClicked);
    connect(holder, &platform::View::frameChanged, close,
            [holder, close] { platform::View::setFrameOf(close, holder->bounds()); });
}

void TipFileTransferStandIn::setTipImageName(const QString& name)
{
    m_tipImageName = name;
    static_cast<TipImagePart*>(part(TipImage))->name = name;
    part(TipImage)->update();
}

void TipFileTransferStandIn::turnTipImageContents(double degrees)
{
    // Adds to the turn so far, so -90 followed by 90 brings the picture back upright.
    m_imageTurn += degrees;
    static_cast<TipImagePart*>(part(TipImage))->turn = m_imageTurn;
    part(TipImage)->update();
}

void TipFileTransferStandIn::setIconName(const QString& name)
{
    static_cast<TipImagePart*>(part(IconVeloquin))->name = name;
    part(IconVeloquin)->update();
}

void TipFileTransferStandIn::setContentText(const QString& text)
{
    static_cast<TipTextPart*>(part(ContentText))->text = text;
    part(ContentText)->update();
}

void TipFileTransferStandIn::setStepText(const QString& text)
{
    static_cast<TipTextPart*>(part(StepText))->text = text;
    part(StepText)->update();
}

void TipFileTransferStandIn::setStepTextHidden(bool hidden) { part(StepText)->setHidden(hidden); }

void TipFileTransferStandIn::setPartFrame(Part p, const QRectF& frame, double rotation, double fontSize)
{
    platform::View* view = part(p);
    // Rotation is set before the frame, the same order as in TipFileTransferPartsView.
    view->setFrameRotation(rotation);
    view->setFrame(frame);
    // TipTextPart has no Q_OBJECT, so qobject_cast cannot tell it apart; a size of 0 keeps the
    // earlier one.
    if (auto* text = dynamic_cast<TipTextPart*>(view); text && fontSize > 0)
        text->fontSize = fontSize;
}

QRectF TipFileTransferStandIn::partFrame(Part p) const { return part(p)->frame(); }

QString TipFileTransferStandIn::contentText() const { return static_cast<TipTextPart*>(part(ContentText))->text; }

QString TipFileTransferStandIn::stepText() const { return static_cast<TipTextPart*>(part(StepText))->text; }

// Reads the part's own hidden flag, so a hidden overlay alone does not make this true.
bool TipFileTransferStandIn::isStepTextHidden() const { return part(StepText)->isHidden(); }

double TipFileTransferStandIn::partRotation(Part p) const { return part(p)->frameRotation(); }

// Alpha 242 of 255 is about 95 percent, so what lies beneath shows through faintly.
void TipFileTransferStandIn::drawContent(QPainter& painter) { painter.fillRect(bounds(), QColor(255, 255, 255, 242)); }
