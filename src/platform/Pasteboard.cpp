#include "platform/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace platform {

Pasteboard& Pasteboard::general()
{
    static Pasteboard* board = new Pasteboard;
    return *board;
}

Pasteboard::Pasteboard()
{
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &Pasteboard::contentChanged);
}

void Pasteboard::contentChanged()
{
    // The platform reports our own write too (at once or later); it was
    // counted in writeText already, so only foreign content moves the count.
    auto* clipboard = QGuiApplication::clipboard();
    if (m_ownData && clipboard->mimeData() == m_ownData.data())
        return;
    ++m_changeCount;
}

long long Pasteboard::writeText(const QString& text)
{
    auto* data = new QMimeData;
    data->setText(text);
    m_ownData = data;
    ++m_changeCount;
    QGuiApplication::clipboard()->setMimeData(data);
    return m_changeCount;
}

std::optional<QString> Pasteboard::text() const
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

} // namespace platform
