// The name dialog of a new folder and of a rename: refuses names already in
// the folder and names with forbidden characters (with an alert), limits the
// base name to 50 characters and gives a file its old extension back.
// Run modally: 1 OK, 0 Cancel.
#pragma once

#include <QDialog>
#include <QStringList>

class MTPBrowserView;
class RQButton;
class RQTextField;

class MTBRenameWindow : public QDialog {
    Q_OBJECT
public:
    explicit MTBRenameWindow(const QString& name, QWidget* parent = nullptr);

    void setWindowTitleText(const QString& title) { setWindowTitle(title); }
    void setFileNameList(const QStringList& names) { m_fileNameList = names; }
    void setIsFolder(bool folder) { m_isFolder = folder; }
    bool isFolder() const { return m_isFolder; }
    // The given name, and after OK the accepted one.
    QString nameValue() const { return m_nameValue; }

    RQTextField* nameField() const { return m_name; }
    RQButton* okButton() const { return m_ok; }
    RQButton* cancelButton() const { return m_cancel; }

    void actionOK();
    void actionCancel() { done(0); }
    // True when the entered name is refused (after the alert).
    bool checkSameFileName();
    bool checkSpecialSymbol();

private:
    void nameEdited(const QString& text);
    void showRefusal(const QString& message);

    QString m_nameValue;
    QStringList m_fileNameList;
    bool m_isFolder = false;
    MTPBrowserView* m_mainView = nullptr;
    MTPBrowserView* m_buttonsBackGround = nullptr;
    RQTextField* m_name = nullptr;
    RQButton* m_ok = nullptr;
    RQButton* m_cancel = nullptr;
};
