// The modal question about a file that would land on an existing name:
// replace it, leave this file out, or copy it under a new name; apply to all
// colliding files; Skip, Cancel and the close box.
#pragma once

#include "file_transfer/FileTransferPopups.h"
#include "ui/dashboard/popups/MLPopupWindowController.h"

#include <QPointer>

#include <functional>

class QDialog;
class SelectCheckBoxView;
class SelectionOptionView;
class ZRButton;
class ZRCheckBox;
class ZRTextField;

class ZRFileTransferSelectOptionPopupController : public MLPopupWindowController {
    Q_OBJECT
public:
    static const QString className;
    static constexpr double kWidth = 440;
    static constexpr double kHeight = 250;

    ZRFileTransferSelectOptionPopupController(qint64 numberDoublicateFiles, const QString& doublicateFileName);
    ~ZRFileTransferSelectOptionPopupController() override;

    void setDelegated(ZRDoublicateFileTrasferDownloadPopupControllerDelegate* delegate) { m_delegated = delegate; }

    // Centred on the primary screen, runs modally until a choice ends it.
    void runModal();
    // The same question without blocking the caller: the popup stays modal and
    // answered runs once the choice has reached the delegate.
    void ask(std::function<void()> answered);
    // Closes the question unanswered: neither the delegate nor the caller of
    // ask() hears from it again.
    void dismiss();
    // The question the transfers ask, answered through this popup.
    static DuplicateFileQuestion question();

    void didClickOver() { endWith(&ZRDoublicateFileTrasferDownloadPopupControllerDelegate::replaceFile); }
    void didNotCopy() { endWith(&ZRDoublicateFileTrasferDownloadPopupControllerDelegate::noCopyAFile); }
    void didChangeName() { endWith(&ZRDoublicateFileTrasferDownloadPopupControllerDelegate::keepBothFile); }
    void didClickSkipButton() { endWith(&ZRDoublicateFileTrasferDownloadPopupControllerDelegate::skipThisFile); }
    void didClickCancelButton() { endWith(&ZRDoublicateFileTrasferDownloadPopupControllerDelegate::cancelAllFiles); }
    void didClickCloseButton() { endWith(&ZRDoublicateFileTrasferDownloadPopupControllerDelegate::cancelAllFiles); }
    void didClickCheckBox();
    void clickTextCheckBox();

    bool isCheck() const { return m_isCheck; }
    int fontPointSize() const { return m_fontSize; }
    ZRTextField* questionText() const { return m_titleFileTranferSame; }
    ZRTextField* overwriteText() const { return m_overwriteText; }
    ZRTextField* nameFileText() const { return m_nameFileText; }
    ZRTextField* numberFileSame() const { return m_numberFileSame; }
    QWidget* numberFileSameView() const { return m_numberFileSameView; }
    QWidget* footerView() const { return m_footerView; }
    ZRCheckBox* checkBox() const { return m_btnCheckBox; }
    ZRButton* closeBox() const { return m_btnClose; }
    ZRButton* skipButton() const { return m_btnSkip; }
    ZRButton* cancelButton() const { return m_btnCancel; }

protected:
    QWidget* makeWindow() override;
    void windowDidLoad() override;

private:
    // Ends the question once (the window and its modal run close); false when it had ended.
    bool end(int result);
    void endWith(bool (ZRDoublicateFileTrasferDownloadPopupControllerDelegate::*choice)());
    bool prepareModal();
    void registerNotifications();
    void unregisterNotifications();
    void fitFonts();
    void layOutForCount();

    const qint64 m_numberFiles;
    const QString m_nameFile;
    bool m_isCheck = false;
    bool m_ended = false;
    int m_fontSize = 14;
    ZRDoublicateFileTrasferDownloadPopupControllerDelegate* m_delegated = nullptr;

    QPointer<QDialog> m_dialog;
    std::function<void()> m_answered;
    QWidget* m_content = nullptr;
    ZRTextField* m_titleFileTranferSame = nullptr;
    SelectionOptionView* m_overWrite = nullptr;
    SelectionOptionView* m_notCopy = nullptr;
    SelectionOptionView* m_changeName = nullptr;
    ZRTextField* m_overwriteText = nullptr;
    ZRTextField* m_notCopyText = nullptr;
    ZRTextField* m_copyAfterText = nullptr;
    QWidget* m_nameOfFileNameChange = nullptr;
    ZRTextField* m_nameFileText = nullptr;
    QWidget* m_numberFileSameView = nullptr;
    ZRCheckBox* m_btnCheckBox = nullptr;
    SelectCheckBoxView* m_checkText = nullptr;
    ZRTextField* m_numberFileSame = nullptr;
    ZRButton* m_btnSkip = nullptr;
    ZRButton* m_btnCancel = nullptr;
    ZRButton* m_btnClose = nullptr;
    ZRTextField* m_fileName = nullptr;
    QWidget* m_footerView = nullptr;
};
