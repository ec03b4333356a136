// The settings windows' small views: the grey section title bar, a row of the
// blocked-apps list with its remove button, and the window's root view, which
// keeps the main window from changing the cursor while the pointer is inside.
#pragma once

#include "platform/View.h"

#include <QImage>

class QLabel;
class ZRButton;

class SettingTitleView : public platform::View {
    Q_OBJECT
public:
    explicit SettingTitleView(QWidget* parent = nullptr);
    QLabel* lableText() const { return m_lableText; }

protected:
    void drawContent(QPainter& painter) override;

private:
    QLabel* m_lableText;
};

class STBlockedAppsTableCellViewDelegate {
public:
    virtual ~STBlockedAppsTableCellViewDelegate() = default;
    virtual void removeAppInBlockedListAtIndex(int index) = 0;
};

class STBlockedApsTableCellView : public QWidget {
    Q_OBJECT
public:
    explicit STBlockedApsTableCellView(QWidget* parent = nullptr);
    void setOwnerDelegate(STBlockedAppsTableCellViewDelegate* delegate) { m_delegate = delegate; }
    int cellIndex() const { return m_cellIndex; }
    void setCellIndex(int index) { m_cellIndex = index; }
    void setApp(const QString& name, const QImage& icon);
    QLabel* apName() const { return m_apName; }
    ZRButton* closeButton() const { return m_closeButton; }
    void closeButtonDidClick();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* m_iconAp;
    QLabel* m_apName;
    ZRButton* m_closeButton;
    int m_cellIndex = 0;
    STBlockedAppsTableCellViewDelegate* m_delegate = nullptr;
};

class SettingsMainView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsMainView(QWidget* parent = nullptr);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};
