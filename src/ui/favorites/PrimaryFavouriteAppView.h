// How one favourite of the dashboard's bar looks: its kind follows its label
// (mirroring, a phone app, the add entry, file transfer), fixed entries swap
// their own normal, hover and press pictures, and a phone app's icon is drawn
// inset with the hover or press picture over it.
#pragma once

#include <QStyledItemDelegate>

namespace PrimaryFavouriteAppView {

enum Type { PhoneMirroring = 0, PhoneApp = 1, AddIcon = 2, FileTransfer = 3 };

Type typeForLabel(const QString& label);
// The icon cell's rectangle: an app icon (cell kind 0) sits 5 points in on
// every side, the fixed pictures fill the frame.
QRectF iconRect(Type type, const QRectF& frame);
// The picture a fixed entry shows in a state; empty for a phone app.
QString imageName(Type type, bool entered, bool pressed);
// The tool tip shown while the pointer is over the entry.
QString toolTip(Type type, const QString& label);

}  // namespace PrimaryFavouriteAppView

// Paints the bar's entries; the view tells it which row is pressed.
class PrimaryFavouriteAppDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void setPressedRow(int row) { m_pressedRow = row; }
    int pressedRow() const { return m_pressedRow; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_pressedRow = -1;
};
