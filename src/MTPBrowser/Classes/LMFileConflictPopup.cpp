// Layout, file information and answers of the same-name dialog.
#include "MTPBrowser/Classes/LMFileConflictPopup.h"

#include "MTPBrowser/Classes/MTPBrowserTexts.h"
#include "MTPBrowser/Classes/MTPBrowserView.h"
#include "MTPBrowser/UIControls/LMCheckBox.h"
#include "MTPBrowser/UIControls/LMLineDrawer.h"
#include "MTPBrowser/UIControls/RQButton.h"
#include "MTPBrowser/UIControls/RQLumoFont.h"
#include "platform/ImageStore.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>

using MTPBrowserTexts::text;

namespace {

// A radio cell drawn with the dialog's two images.
class ImageRadioCell : public QAbstractButton {
public:
    // The auto-exclusive flag makes checkable buttons with the same parent uncheck one another,
    // and a click on the checked cell leaves it checked. The two cells made in setupUI are both
    // children of the dialog, so one answer is always selected.
    explicit ImageRadioCell(QWidget* parent)
        : QAbstractButton(parent)
    {
        setCheckable(true);
        setAutoExclusive(true);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    // QAbstractButton draws nothing itself, so image and text are both painted here. The 14-pixel
    // image is centred vertically: in a cell 18 high it starts at y = (18 - 14) / 2 = 2. The text
    // begins at x = 20, which leaves a gap of 6.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QString image = isChecked() ? QStringLiteral("device_radio_select") : QStringLiteral("device_radio_nor");
        platform::ImageStore::sharedInstance().paint(painter, image, QRectF(0, (height() - 14) / 2.0, 14, 14));
        painter.setFont(font());
        painter.setPen(QColor(70, 73, 74));
        painter.drawText(QRectF(20, 0, width() - 20, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

// Plain text is forced because some of these labels show file names: with QLabel's automatic
// detection a name holding markup such as "<b>" would be rendered instead of shown as typed.
QLabel* plainLabel(QWidget* parent, int pixelSize)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(RQLumoFont::fontWithPixelSize(pixelSize, false));
    return label;
}

} // namespace

// filePath is the full path of the existing file, and m_fileName keeps it whole; only the labels
// split it into name and folder.
LMFileConflictPopup::LMFileConflictPopup(const QString& filePath, QWidget* parent)
    : QDialog(parent)
    , m_fileName(filePath)
{
    setObjectName(QStringLiteral("LMFileConflictPopup"));
    setModal(true);
    setFixedSize(440, 250);
    // Made before the other controls, because later siblings are stacked on top: the view stays
    // behind them. It is a child of the dialog, which frees it.
    new MTPBrowserView(this, 1);
    findChild<MTPBrowserView*>()->setGeometry(rect());
    setupUI();
}

void LMFileConflictPopup::setupUI()
{
    setWindowTitle(text(QStringLiteral("MSG_AnnouncePopup")));
    m_message = plainLabel(this, 13);
    m_message->setText(text(QStringLiteral("MSG_IncludeSameNameFile")));
    m_message->setWordWrap(true);
    m_message->setGeometry(20, 14, 400, 34);

    m_icon = new QLabel(this);
    m_icon->setGeometry(20, 56, 64, 64);
    m_icon->setAlignment(Qt::AlignCenter);
    const QFileInfo info(m_fileName);
    m_name = plainLabel(this, 11);
    m_name->setText(info.fileName());
    m_name->setGeometry(96, 56, 324, 16);
    m_dir = plainLabel(this, 11);
    m_dir->setText(info.path());
    m_dir->setGeometry(96, 74, 324, 16);
    m_size = plainLabel(this, 11);
    m_size->setGeometry(96, 92, 324, 16);
    m_date = plainLabel(this, 11);
    m_date->setGeometry(96, 110, 324, 16);
    // Runs after setGeometry, since the cut is measured against each label's final width. Cutting
    // in the middle keeps the start of the text and its end, where a file's extension stands.
    for (QLabel* line : {m_name, m_dir})
        line->setText(QFontMetricsF(line->font()).elidedText(line->text(), Qt::ElideMiddle, line->width()));
    // Needs m_icon, m_size and m_date to exist already, as it fills all three.
    setupFileInfo();

    auto* group = new QButtonGroup(this);
    auto* overwriteCell = new ImageRadioCell(this);
    overwriteCell->setText(text(QStringLiteral("MNU_RecouverNPlay")));
    overwriteCell->setFont(RQLumoFont::fontWithPixelSize(11, false));
    overwriteCell->setGeometry(96, 134, 324, 18);
    auto* skipCell = new ImageRadioCell(this);
    skipCell->setText(text(QStringLiteral("MNU_SkipNPlay")));
    skipCell->setFont(RQLumoFont::fontWithPixelSize(11, false));
    skipCell->setGeometry(96, 154, 324, 18);
    // The ids are the tags that idClicked hands to actionOverwrite: 1 means overwrite, and 2, like
    // any other value, means skip.
    group->addButton(overwriteCell, 1);
    group->addButton(skipCell, 2);
    // setChecked does not emit idClicked, so this selection never reaches actionOverwrite;
    // m_overwrite is set by hand at the end to agree with it.
    overwriteCell->setChecked(true);
    m_overwriteCell = overwriteCell;
    m_skipCell = skipCell;
    connect(group, &QButtonGroup::idClicked, this, [this](int tag) { actionOverwrite(tag); });

    m_line = new LMLineDrawer(this);
    m_line->setFirstColor(QColor(64, 64, 64));
    m_line->setFirstSize(3.0);
    m_line->setUseDash(true);
    m_line->setGeometry(20, 180, 400, 3);

    m_toAllBox = new LMCheckBox(this);
    m_toAllBox->setFont(RQLumoFont::fontWithPixelSize(11, false));
    m_toAllBox->setText(text(QStringLiteral("MNU_ApplyToAllFiles")));
    m_toAllBox->setTextOffset(3.0);
    // The size hint is asked for last, once font, text and offset are set.
    m_toAllBox->setGeometry(QRect(QPoint(20, 212), m_toAllBox->sizeHint()));
    connect(m_toAllBox, &QAbstractButton::toggled, this, [this](bool on) { actionToAll(on); });

    m_ok = new RQButton(this);
    m_ok->setFont(RQLumoFont::fontWithPixelSize(13, false));
    m_ok->setText(text(QStringLiteral("MNU_Confirm")));
    m_ok->setGeometry(230, 206, 90, 26);
    m_cancel = new RQButton(this);
    m_cancel->setFont(RQLumoFont::fontWithPixelSize(13, false));
    m_cancel->setText(text(QStringLiteral("MNU_CANCEL")));
    m_cancel->setGeometry(330, 206, 90, 26);
    connect(m_ok, &QPushButton::clicked, this, &LMFileConflictPopup::actionOk);
    connect(m_cancel, &QPushButton::clicked, this, &LMFileConflictPopup::actionCancel);
    m_overwrite = true;
    m_toAll = false;
}

// When the file can't be found, both lines still appear, with their titles and nothing after the
// colon.
void LMFileConflictPopup::setupFileInfo()
{
    m_thumbnail = MTPBrowserTexts::thumbnailForFile(m_fileName);
    const QImage image = platform::imageNamed(m_thumbnail);
    // With no image for the name the icon label stays empty, while m_thumbnail still holds the
    // name that was looked up.
    if (!image.isNull())
        m_icon->setPixmap(QPixmap::fromImage(image));
    QString sizeLine = text(QStringLiteral("MNU_FileSize")) + QStringLiteral(": ");
    QString dateLine = text(QStringLiteral("MNU_DateOfModify")) + QStringLiteral(": ");
    const QFileInfo info(m_fileName);
    if (info.exists()) {
        sizeLine += MTPBrowserTexts::fileSizeFormatter(quint64(info.size()));
        const QDateTime modified = info.lastModified();
        // A file without a valid modification time still shows its size; just the date stays
        // blank.
        if (modified.isValid())
            dateLine += MTPBrowserTexts::dateFormatter(modified);
    }
    m_size->setText(sizeLine);
    m_date->setText(dateLine);
}

// The flag is set before done() ends the modal loop, so the caller finds it ready. Cancel and
// Escape don't set it, which is how modalResult() tells OK from the other ways out.
void LMFileConflictPopup::actionOk()
{
    m_modalResult = true;
    done(1);
}

QPoint LMFileConflictPopup::centeredOrigin(const std::optional<QRect>& parentFrame, const QSize& size)
{
    // Worked out in floating point, because QRect::center() rounds to whole pixels. A parent at
    // (100, 100) of 800 x 600 has its centre at (500, 400), so a 440 x 250 dialog goes to (280,
    // 275). With no parent the same dialog goes to (-220, -125).
    const QPointF centre = parentFrame ? QRectF(*parentFrame).center() : QPointF(0, 0);
    return QPoint(int(centre.x() - size.width() / 2.0), int(centre.y() - size.height() / 2.0));
}

// The window given to setPParent is used here, not the constructor's parent, so it must be set
// before the dialog is shown. The QPointer turns null if that window is destroyed, and the dialog
// is then centred over (0, 0).
void LMFileConflictPopup::showEvent(QShowEvent* event)
{
    std::optional<QRect> frame;
    if (m_pParent)
        frame = m_pParent->frameGeometry();
    move(centeredOrigin(frame, frameGeometry().size()));
    QDialog::showEvent(event);
}
