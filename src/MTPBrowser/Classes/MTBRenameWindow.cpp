// Layout and answers of the name dialog.
#include "MTPBrowser/Classes/MTBRenameWindow.h"

#include "MTPBrowser/Classes/MTBRenameRules.h"
#include "MTPBrowser/Classes/MTPBrowserTexts.h"
#include "MTPBrowser/Classes/MTPBrowserView.h"
#include "MTPBrowser/UIControls/RQButton.h"
#include "MTPBrowser/UIControls/RQTextField.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

using MTPBrowserTexts::text;

MTBRenameWindow::MTBRenameWindow(const QString& name, QWidget* parent)
    : QDialog(parent)
    , m_nameValue(name)
{
    setObjectName(QStringLiteral("MTBRenameWindow"));
    setModal(true);
    setFixedSize(360, 112);
    m_mainView = new MTPBrowserView(this, 1);
    m_mainView->setGeometry(0, 0, 360, 112);
    m_buttonsBackGround = new MTPBrowserView(this, 2);
    m_buttonsBackGround->setGeometry(0, 112 - 44, 360, 44);
    m_name = new RQTextField(this);
    m_name->setGeometry(20, 22, 320, 24);
    m_name->setText(m_nameValue);
    m_ok = new RQButton(this);
    m_ok->setText(text(QStringLiteral("MNU_Confirm")));
    m_ok->setGeometry(150, 112 - 35, 90, 26);
    m_cancel = new RQButton(this);
    m_cancel->setText(text(QStringLiteral("MNU_CANCEL")));
    m_cancel->setGeometry(250, 112 - 35, 90, 26);
    connect(m_ok, &QPushButton::clicked, this, &MTBRenameWindow::actionOK);
    connect(m_cancel, &QPushButton::clicked, this, &MTBRenameWindow::actionCancel);
    connect(m_name, &QLineEdit::textEdited, this, &MTBRenameWindow::nameEdited);
    // Queued: a refused name's alert then runs from the event loop, not from
    // inside the field's key handling, which closing the browser under the
    // alert would free.
    connect(m_name, &QLineEdit::returnPressed, this, &MTBRenameWindow::actionOK, Qt::QueuedConnection);
}

void MTBRenameWindow::nameEdited(const QString& fieldText)
{
    if (const auto shortened = MTBRenameRules::lengthRule(fieldText, m_isFolder))
        m_name->setText(*shortened);
}

void MTBRenameWindow::showRefusal(const QString& message)
{
    // On the heap: closing the browser may free this dialog, and the alert
    // with it, inside the alert's loop.
    auto* alert = new QMessageBox(QMessageBox::Warning, windowTitle(), message, QMessageBox::NoButton, this);
    const QPointer<QMessageBox> guard(alert);
    alert->setObjectName(QStringLiteral("MTBRenameRefusal"));
    alert->setTextFormat(Qt::PlainText);
    alert->addButton(text(QStringLiteral("NAS_OK")), QMessageBox::AcceptRole);
    alert->exec();
    delete guard.data();
}

bool MTBRenameWindow::checkSameFileName()
{
    const QString entered = m_name->text();
    if (!MTBRenameRules::isDuplicate(entered, m_nameValue, m_fileNameList))
        return false;
    QString format = text(QStringLiteral("MSG_AlreadyFile"));
    // The text is a format with one %@ for the name.
    format.replace(QStringLiteral("%@"), entered);
    showRefusal(format);
    return true;
}

bool MTBRenameWindow::checkSpecialSymbol()
{
    if (!MTBRenameRules::hasForbiddenCharacter(m_name->text()))
        return false;
    showRefusal(text(QStringLiteral("RPC_ERROR_NOT_USE_CHARACTOR")));
    return true;
}

void MTBRenameWindow::actionOK()
{
    if (checkSameFileName() || checkSpecialSymbol())
        return;
    m_name->setText(MTBRenameRules::acceptedName(m_name->text(), m_nameValue, m_isFolder));
    m_nameValue = m_name->text();
    done(1);
}
