// Written field by field, apart from the desktop's own parsing.
#include "PhoneNotificationDetail.h"

namespace phonesim {

QString PhoneNotificationDetail::text(int fieldCount) const
{
    const QStringList fields{QString::number(type), package, QString::number(count), title, description, time,
                             iconUrlOrSnooze, appNameOrMessageId, identifier, summary, childType, reply, thumbnail};
    return fields.mid(0, fieldCount).join(QStringLiteral("/&%"));
}

QString phoneRemovalDetail(const QString& package, const QString& identifier)
{
    QString text = QStringLiteral("99/&%") + package;
    if (!identifier.isEmpty())
        text += QStringLiteral("/&%/&%/&%/&%/&%/&%/&%") + identifier;
    return text;
}

} // namespace phonesim
