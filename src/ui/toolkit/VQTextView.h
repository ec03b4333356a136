// A read-only text that makes its web links clickable, can show a pass key at
// its end, and cuts itself to six lines for the notification bubble.
#pragma once

#include "ui/toolkit/TextStyles.h"

#include <QTextEdit>

#include <cstdint>

class VQTextView;

class VQTextViewDelegate {
public:
    virtual ~VQTextViewDelegate() = default;
    virtual void vqTextViewMouseUpOnLink(VQTextView* view) {}
};

class VQTextView : public QTextEdit {
    Q_OBJECT
public:
    explicit VQTextView(QWidget* parent = nullptr);

    void setVQTextViewDelegate(VQTextViewDelegate* delegate) { m_delegate = delegate; }

    // Drops earlier links, then links every http(s) address of the text.
    void detectAndAddLinks();
    // Shows the text in 14 points with its last characters (the pass key,
    // placed there by the owner) in the pass key's style.
    void detectPassKey(const QString& passKey);
    // Counts the laid-out lines (one more than there are, up to five), or
    // cuts the text after its sixth line with "..." and counts 6.
    void getNumOfLine();
    std::int32_t lines() const { return m_lines; }
    // Used width, and the used height capped at maxHeight.
    QSizeF boundOfString();
    std::int32_t maxHeight() const { return m_maxHeight; }

    const QList<TextLinks::LinkLocation>& linkLocations() const { return m_linkLocations; }
    const QStringList& links() const { return m_links; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // Character index under a viewport point, -1 for none.
    int characterAt(const QPointF& viewportPoint) const;
    int linkIndexAt(int character) const;
    void layOut();

    VQTextViewDelegate* m_delegate = nullptr;
    QList<TextLinks::LinkLocation> m_linkLocations;
    QStringList m_links;
    std::int32_t m_lines = 0;
    std::int32_t m_maxHeight = 84;
};
