// Kinds, pictures and painting of the bar's entries.
#include "ui/favorites/PrimaryFavouriteAppView.h"

#include "common/LocalExtensions.h"
#include "ui/toolkit/SkinDrawing.h"

#include <QImage>
#include <QPainter>

namespace PrimaryFavouriteAppView {

Type typeForLabel(const QString& label)
{
    if (label == QLatin1String("Phone Mirroring"))
        return PhoneMirroring;
    if (label == QLatin1String("Add"))
        return AddIcon;
    if (label == QLatin1String("File_Transferor"))
        return FileTransfer;
    return PhoneApp;
}

QRectF iconRect(Type type, const QRectF& frame)
{
    if (type == AddIcon || type == FileTransfer)
        return frame;
    return frame.adjusted(5, 5, -5, -5);
}

QString imageName(Type type, bool entered, bool pressed)
{
    // Hover, press and normal images of the fixed icons.
    static const QString add[] = {QStringLiteral("app_bar_icon_add_over"), QStringLiteral("app_bar_icon_add_press"),
                                  QStringLiteral("app_bar_icon_add_nor")};
    static const QString files[] = {QStringLiteral("dashboard_file_transferor_over"),
                                    QStringLiteral("dashboard_file_transferor_press"),
                                    QStringLiteral("dashboard_file_transferor_nor")};
    const int which = pressed ? 1 : entered ? 0 : 2;
    switch (type) {
    case AddIcon: return add[which];
    case FileTransfer: return files[which];
    case PhoneMirroring: return QStringLiteral("app_bar_icon_phone_mirroring_nor");
    case PhoneApp: return {};
    }
    return {};
}

QString toolTip(Type type, const QString& label)
{
    switch (type) {
    case FileTransfer: return localizedString(QStringLiteral("NAS_FEATURE_FILE_TRANSFER"));
    case AddIcon: return localizedString(QStringLiteral("NAS_ADD_FAVORITES"));
    default: return label;
    }
}

}  // namespace PrimaryFavouriteAppView

void PrimaryFavouriteAppDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const
{
    using namespace PrimaryFavouriteAppView;
    const QString label = index.data(Qt::DisplayRole).toString();
    const Type type = typeForLabel(label);
    const bool pressed = index.row() == m_pressedRow;
    const bool entered = option.state & QStyle::State_MouseOver;
    const QRectF frame = option.rect;
    painter->save();
    const QString fixed = imageName(type, entered, pressed);
    if (!fixed.isEmpty()) {
        toolkit::drawImage(*painter, iconRect(type, frame), toolkit::skinImage(fixed));
    } else {
        const QImage icon = index.data(Qt::DecorationRole).value<QImage>();
        if (!icon.isNull())
            painter->drawImage(iconRect(type, frame), icon);
        if (pressed || entered)
            toolkit::drawImage(*painter, frame,
                               toolkit::skinImage(pressed ? QStringLiteral("favourite_btn_press")
                                                          : QStringLiteral("favourite_btn_over")));
    }
    painter->restore();
}

QSize PrimaryFavouriteAppDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return {45, 45}; }
