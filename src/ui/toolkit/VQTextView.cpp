// Links, pass key, six-line cut and sizing of the skinned text view.
#include "ui/toolkit/VQTextView.h"

#include "platform/DesktopLauncher.h"
#include "ui/toolkit/DefineRGBColor.h"
#include "ui/toolkit/SkinDrawing.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <vector>

namespace {
void applyOver(QTextDocument* document, int from, int to, const QTextCharFormat& format, bool replace)
{
    QTextCursor cursor(document);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    if (replace)
        cursor.setCharFormat(format);
    else
        cursor.mergeCharFormat(format);
}
}  // namespace

VQTextView::VQTextView(QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    document()->setDefaultFont(toolkit::systemFont(13));
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, toolkit::rgb255(65, 65, 65));
    setPalette(p);
    viewport()->setMouseTracking(true);
}

void VQTextView::detectAndAddLinks()
{
    const QString plain = toPlainText();
    const AttributedText base = AttributedTextStyles::removeOldHyperlinkToString(plain);
    applyOver(document(), 0, int(plain.size()), base.format, true);
    m_linkLocations = TextLinks::locationsOfLinks(plain);
    m_links = TextLinks::arrayOfLinks(plain);
    for (int i = 0; i < m_linkLocations.size(); ++i) {
        const auto& location = m_linkLocations[i];
        const AttributedText link = AttributedTextStyles::hyperlinkFromString(m_links[i], QUrl(m_links[i]));
        applyOver(document(), location.location, location.location + location.length, link.format, false);
    }
}

void VQTextView::detectPassKey(const QString& passKey)
{
    const int length = int(toPlainText().size());
    QTextCharFormat whole;
    whole.setFont(toolkit::systemFont(14), QTextCharFormat::FontPropertiesAll);
    applyOver(document(), 0, length, whole, false);
    const int keyLength = std::min(length, int(passKey.size()));
    const AttributedText key = AttributedTextStyles::replacePasskeyWithString(passKey);
    applyOver(document(), length - keyLength, length, key.format, false);
}

void VQTextView::layOut()
{
    document()->setTextWidth(width());
    // Asking for each block's rectangle makes the layout lay it out now.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        document()->documentLayout()->blockBoundingRect(block);
}

void VQTextView::getNumOfLine()
{
    const QString plain = toPlainText();
    if (plain.isEmpty()) {
        m_lines = 0;
        return;
    }
    layOut();
    std::vector<int> lineEnds;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int i = 0; layout && i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            lineEnds.push_back(block.position() + line.textStart() + line.textLength());
        }
    }
    if (lineEnds.size() < 6) {
        m_lines = std::int32_t(lineEnds.size()) + 1;
        return;
    }
    const int cutFrom = std::max(0, lineEnds[5] - 7);
    QTextCursor cursor(document());
    cursor.setPosition(cutFrom);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.insertText(QStringLiteral("..."));
    m_lines = 6;
}

QSizeF VQTextView::boundOfString()
{
    getNumOfLine();
    layOut();
    const QSizeF used(document()->idealWidth(), document()->size().height());
    return {used.width(), std::min<double>(m_maxHeight, used.height())};
}

int VQTextView::characterAt(const QPointF& viewportPoint) const
{
    const QPointF documentPoint =
        viewportPoint + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    return document()->documentLayout()->hitTest(documentPoint, Qt::ExactHit);
}

int VQTextView::linkIndexAt(int character) const
{
    if (character < 0)
        return -1;
    for (int i = 0; i < m_linkLocations.size(); ++i)
        if (m_linkLocations[i].contains(character))
            return i;
    return -1;
}

void VQTextView::mouseReleaseEvent(QMouseEvent* event)
{
    const int link = m_links.isEmpty() ? -1 : linkIndexAt(characterAt(event->position()));
    if (link < 0) {
        QTextEdit::mouseReleaseEvent(event);
        return;
    }
    platform::DesktopLauncher::openUrl(QUrl(m_links[link]));
    if (m_delegate)
        m_delegate->vqTextViewMouseUpOnLink(this);
    event->accept();
}

void VQTextView::mouseMoveEvent(QMouseEvent* event)
{
    const bool overLink = !m_links.isEmpty() && linkIndexAt(characterAt(event->position())) >= 0;
    viewport()->setCursor(overLink ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QTextEdit::mouseMoveEvent(event);
}
