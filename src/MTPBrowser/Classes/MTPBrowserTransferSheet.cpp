// Layout and lines of the transfer sheet.
#include "MTPBrowser/Classes/MTPBrowserTransferSheet.h"

#include "MTPBrowser/Classes/MTPBrowserTexts.h"
#include "MTPBrowser/Classes/MTPBrowserView.h"
#include "MTPBrowser/UIControls/MTBProgressIndicator.h"
#include "MTPBrowser/UIControls/RQButton.h"
#include "MTPBrowser/UIControls/RQLumoFont.h"
#include "common/FileTransferTexts.h"

#include <QLabel>

// Lays out a fixed-size sheet with two text lines, a bar from 0 to 100 and a cancel button.
// begin() resets and shows it, the setters update it during a copy, and end() hides it. The button
// only emits cancelRequested(); the sheet stays up until end() is called.
MTPBrowserTransferSheet::MTPBrowserTransferSheet(QWidget* browserWindow)
    : QDialog(browserWindow, Qt::Sheet | Qt::Dialog)
{
    setObjectName(QStringLiteral("MTPBrowserTransferSheet"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(474, 120);
    // Created first so that it lies beneath the labels, bar and button, which are later siblings.
    m_progressView = new MTPBrowserView(this, 3);
    m_progressView->setGeometry(rect());
    m_path = new QLabel(this);
    // File names go into this line, and plain text keeps a name containing markup from being
    // rendered as rich text.
    m_path->setTextFormat(Qt::PlainText);
    m_path->setFont(RQLumoFont::fontWithPixelSize(12, false));
    m_path->setGeometry(20, 16, 434, 18);
    m_info = new QLabel(this);
    m_info->setTextFormat(Qt::PlainText);
    m_info->setFont(RQLumoFont::fontWithPixelSize(11, false));
    m_info->setGeometry(20, 38, 434, 16);
    m_bar = new MTBProgressIndicator(this);
    m_bar->setGeometry(20, 62, 434, 6);
    m_bar->setMinimum(0);
    m_bar->setMaximum(100);
    m_cancel = new RQButton(this);
    m_cancel->setButtonWithImageNames(QStringLiteral("cancel_btn_nor.png"), QStringLiteral("cancel_btn_press.png"),
                                      QStringLiteral("cancel_btn_over.png"));
    m_cancel->setToolTip(MTPBrowserTexts::text(QStringLiteral("MNU_CANCEL")));
    // Falls back to 70 x 24 when the button has no valid hint; it then sits at x = 384, y = 82,
    // which leaves margins of 20 and 14.
    const QSize button = m_cancel->sizeHint().isValid() ? m_cancel->sizeHint() : QSize(70, 24);
    m_cancel->setGeometry(474 - 20 - button.width(), 120 - 14 - button.height(), button.width(), button.height());
    connect(m_cancel, &QPushButton::clicked, this, &MTPBrowserTransferSheet::cancelRequested);
}

void MTPBrowserTransferSheet::begin()
{
    setPathLine(MTPBrowserTexts::text(QStringLiteral("MNU_PrepareToSomething")));
    m_info->clear();
    m_bar->setValue(0);
    if (QWidget* browser = parentWidget()) {
        const QRect frame = browser->geometry();
        // Centred on the browser's width at its top edge: a browser at x = 100 and 800 wide puts
        // the sheet at x = 263.
        move(frame.x() + (frame.width() - width()) / 2, frame.y());
    }
    show();
    raise();
    activateWindow();
}

void MTPBrowserTransferSheet::end()
{
    hide();
    m_bar->setValue(0);
}

void MTPBrowserTransferSheet::setPathLine(const QString& text) { m_path->setText(text); }

void MTPBrowserTransferSheet::setProgressInfo(quint64 done, quint64 total)
{
    m_info->setText(QStringLiteral("%1/%2").arg(FileUtil::stringFromByteCount(double(done)),
                                                FileUtil::stringFromByteCount(double(total))));
    // An empty file has no ratio to show and counts as complete. Otherwise 512 of 2048 bytes gives
    // 25.
    m_bar->setValue(total ? double(done) / double(total) * 100.0 : 100.0);
}
