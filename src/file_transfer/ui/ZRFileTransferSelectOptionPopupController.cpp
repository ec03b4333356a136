// Window, font fitting, choices and modal run of the duplicate-file popup.
#include "file_transfer/ui/ZRFileTransferSelectOptionPopupController.h"

#include "common/LocalExtensions.h"
#include "common/ZROperator.h"
#include "file_transfer/ui/TransferPopupLayout.h"
#include "platform/NotificationCenter.h"
#include "platform/View.h"
#include "ui/toolkit/SelectionOptionView.h"
#include "ui/toolkit/SkinDrawing.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRCheckBox.h"
#include "ui/toolkit/ZRImageButtonCells.h"
#include "ui/toolkit/ZRTextField.h"
#include "ui/toolkit/ZRTitleButtonCells.h"

#include <QDialog>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <utility>

namespace {
// Builds a frameless dialog with three choice rows, an apply-to-all check box and Skip, Cancel and
// close buttons, and turns whichever is used into one call on the delegate. The buttons are
// connected directly, while the rows and the check text report through notifications by name. Both
// routes to an answer meet in endWith(), where m_ended lets the first answer through and drops
// later ones. runModal() blocks until then, ask() returns at once and calls back afterwards, and
// dismiss() ends the question with no call. The delegate has to be set before the question is
// shown.
constexpr double kMargin = 24;
constexpr double kRowHeight = 26;
constexpr double kApplyRowHeight = 32;
constexpr double kFooterLift = 4;

// The order matters: registerNotifications() picks these by index, so 0 to 2 must stay overwrite,
// leave out and rename, and 3 the check text.
const QStringList kChoiceNotifications = {QStringLiteral("OVERWRITE_ACTION"), QStringLiteral("NOTCOPY_ACTION"),
                                          QStringLiteral("CHANGENAME_ACTION"), QStringLiteral("CLICKCHECKBOX")};

ZRTextField* makeText(QWidget* parent, const QString& text)
{
    auto* field = new ZRTextField(text, parent);
    // Plain text keeps a file name that contains markup, such as "<b>a.txt", on screen as it is
    // written.
    field->setTextFormat(Qt::PlainText);
    // The label lets the mouse through, so a click on the words lands on the row or check view
    // beneath.
    field->setAttribute(Qt::WA_TransparentForMouseEvents);
    return field;
}

SelectionOptionView* makeRow(QWidget* parent, int type, ZRTextField** text, const QRectF& frame)
{
    auto* row = new SelectionOptionView(parent);
    row->setViewType(type);
    row->setCursor(Qt::PointingHandCursor);
    platform::View::setFrameOf(row, frame);
    *text = makeText(row, QString());
    (*text)->setGeometry(QRectF(8, 0, frame.width() - 8, frame.height()).toRect());
    return row;
}
} // namespace

const QString ZRFileTransferSelectOptionPopupController::className =
    QStringLiteral("ZRFileTransferSelectOptionPopupController");

ZRFileTransferSelectOptionPopupController::ZRFileTransferSelectOptionPopupController(qint64 numberDoublicateFiles,
                                                                                     const QString& doublicateFileName)
    : MLPopupWindowController(className), m_numberFiles(numberDoublicateFiles), m_nameFile(doublicateFileName)
{
}

// The observers capture this, so they must be gone before the object is.
ZRFileTransferSelectOptionPopupController::~ZRFileTransferSelectOptionPopupController() { unregisterNotifications(); }

// Frames set through platform::View count y upward from the bottom edge, so the title at 190 is
// near the top and the footer sits at 0. Plain setGeometry() calls use Qt's downward y inside
// their parent. The texts made here are empty and get their words in windowDidLoad().
QWidget* ZRFileTransferSelectOptionPopupController::makeWindow()
{
    m_dialog = new QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint);
    m_dialog->setObjectName(nibName());
    m_dialog->setAttribute(Qt::WA_TranslucentBackground);
    m_dialog->resize(int(kWidth), int(kHeight));
    auto* content = new VeloquinViewBase(QRectF(0, 0, kWidth, kHeight), m_dialog);
    content->setBorderWithImageFileName(QStringLiteral("call_popup_bg"));
    content->setBackgroundColor(Qt::white);
    m_content = content;

    // 440 less two margins of 24 leaves 392 for the rows.
    const double width = kWidth - 2 * kMargin;
    m_titleFileTranferSame = makeText(content, QString());
    m_titleFileTranferSame->setWordWrap(true);
    platform::View::setFrameOf(m_titleFileTranferSame, QRectF(kMargin, 190, width, 24));
    // The rows are 28 apart (158, 130, 102) and 26 high, which leaves a gap of 2 between them. The
    // types 0, 1 and 2 run in the same order as the choice notifications.
    m_overWrite = makeRow(content, 0, &m_overwriteText, QRectF(kMargin, 158, width, kRowHeight));
    m_notCopy = makeRow(content, 1, &m_notCopyText, QRectF(kMargin, 130, width, kRowHeight));
    m_changeName = makeRow(content, 2, &m_copyAfterText, QRectF(kMargin, 102, width, kRowHeight));
    m_nameOfFileNameChange = new QWidget(content);
    platform::View::setFrameOf(m_nameOfFileNameChange, QRectF(kMargin + 16, 82, width - 16, 18));
    m_nameFileText = makeText(m_nameOfFileNameChange, QString());
    m_nameFileText->setGeometry(0, 0, int(width - 16), 18);
    m_nameFileText->setStyleSheet(QStringLiteral("color: rgb(110, 110, 110);"));

    // The check box and its text share one parent, so hiding that parent removes the whole
    // apply-to-all row when a single file collides.
    m_numberFileSameView = new QWidget(content);
    platform::View::setFrameOf(m_numberFileSameView, QRectF(kMargin, 52, width, 22));
    m_btnCheckBox = new ZRCheckBox(QString(), m_numberFileSameView);
    m_btnCheckBox->setGeometry(0, 2, 18, 18);
    m_checkText = new SelectCheckBoxView(m_numberFileSameView);
    m_checkText->setGeometry(24, 0, int(width - 24), 22);
    m_numberFileSame = makeText(m_checkText, QString());
    m_numberFileSame->setGeometry(0, 0, int(width - 24), 22);

    m_fileName = makeText(content, QString());
    platform::View::setFrameOf(m_fileName, QRectF(kMargin, 60, 0, 0));
    m_fileName->hide();

    m_footerView = new QWidget(content);
    platform::View::setFrameOf(m_footerView, QRectF(0, 0, kWidth, 48));
    auto skipCell = std::make_unique<ZRGradientRectButton>();
    skipCell->setGradientRectType(1);
    m_btnSkip = new ZRButton(m_footerView, std::move(skipCell));
    // The two buttons stand evenly about the centre at 220: Skip covers 114 to 214 and Cancel 226
    // to 326, 12 apart.
    m_btnSkip->setGeometry(int(kWidth / 2 - 106), 8, 100, 26);
    auto cancelCell = std::make_unique<ZRGradientRectButton>();
    cancelCell->setGradientRectType(1);
    m_btnCancel = new ZRButton(m_footerView, std::move(cancelCell));
    m_btnCancel->setGeometry(int(kWidth / 2 + 6), 8, 100, 26);

    auto closeCell = std::make_unique<ZRDashBoardButtonCell>();
    closeCell->setDashBoardType(3);
    m_btnClose = new ZRButton(content, std::move(closeCell));
    platform::View::setFrameOf(m_btnClose, QRectF(kWidth - 28, kHeight - 28, 20, 20));

    connect(m_btnSkip, &ZRButton::clicked, this, [this] { didClickSkipButton(); });
    connect(m_btnCancel, &ZRButton::clicked, this, [this] { didClickCancelButton(); });
    connect(m_btnClose, &ZRButton::clicked, this, [this] { didClickCloseButton(); });
    connect(m_btnCheckBox, &ZRCheckBox::clicked, this, [this] { didClickCheckBox(); });
    return m_dialog;
}

void ZRFileTransferSelectOptionPopupController::windowDidLoad()
{
    // The flag and the box's mark are stored apart and later flipped apart, so both have to start
    // out false to stay in step.
    m_isCheck = false;
    m_btnCheckBox->setChecked(false);
    m_titleFileTranferSame->setText(localizedString(QStringLiteral("NAS_POPUP_DUPLICATE_EXIST_SAME_FILE_NAME")));
    m_overwriteText->setText(localizedString(QStringLiteral("NAS_POPUP_DUPLICATE_OVERWRITE")));
    // Taken before fitFonts() may shorten the row's text, so the tooltip keeps the full wording.
    m_overWrite->setToolTip(m_overwriteText->text());
    m_notCopyText->setText(localizedString(QStringLiteral("NAS_POPUP_DUPLICATE_NOT_COPY")));
    m_copyAfterText->setText(localizedString(QStringLiteral("NAS_POPUP_DUPLICATE_RENAME_COPY")));
    m_nameFileText->setText(localizedString(QStringLiteral("NAS_POPUP_DUPLICATE_RENAME_FILE_NAME")).arg(m_nameFile));
    m_btnSkip->setTitle(localizedString(QStringLiteral("NAS_SKIP")));
    m_btnCancel->setTitle(localizedString(QStringLiteral("NAS_CANCEL")));
    // The fitting measures the overwrite text, so it has to follow the setText() calls above.
    fitFonts();
    layOutForCount();
    registerNotifications();
    m_fileName->clear();
    // The transfers place and run it themselves: no placement by style.
}

// Picks one point size for the whole popup from the overwrite text alone. The layout helper gets a
// function that measures that text at a given size and answers with the size to use and whether
// the text must still be cut.
void ZRFileTransferSelectOptionPopupController::fitFonts()
{
    const QString overwrite = m_overwriteText->text();
    const double fieldWidth = platform::View::frameOf(m_titleFileTranferSame).width();
    const auto fit = TransferPopupLayout::fitOverwriteText(
        [&](int size) { return QFontMetricsF(toolkit::systemFont(size)).horizontalAdvance(overwrite); }, fieldWidth);
    m_fontSize = fit.pointSize;
    const QFont font = toolkit::systemFont(fit.pointSize);
    m_overwriteText->setFont(font);
    // The 8 is the left inset makeRow() gives the text, so with a width of 392 the cut is made at
    // 384, the label's real width.
    if (fit.elide)
        m_overwriteText->setText(QFontMetricsF(font).elidedText(overwrite, Qt::ElideRight, fieldWidth - 8));
    for (ZRTextField* field : {m_titleFileTranferSame, m_notCopyText, m_copyAfterText, m_numberFileSame})
        field->setFont(font);
    // The name line is two points smaller but not under 9: a fitted 14 gives 12, and a fitted 10
    // gives 9.
    m_nameFileText->setFont(toolkit::systemFont(std::max(9, fit.pointSize - 2)));
}

// Adapts the window to the number of colliding files. With one file there is nothing to apply to
// all, so the row is hidden and the window loses its 32, going from 250 to 218 high. With two or
// more the size stays and the count goes into the row's text.
void ZRFileTransferSelectOptionPopupController::layOutForCount()
{
    if (m_numberFiles == 1) {
        m_numberFileSameView->hide();
        const QSize old = m_dialog->size();
        const int height = int(std::trunc(double(old.height()))) - int(kApplyRowHeight);
        m_dialog->resize(int(std::trunc(double(old.width()))), height);
        // The content view does not follow the dialog by itself here, so it is given the new
        // height explicitly.
        static_cast<platform::View*>(m_content)->setFrame(QRectF(0, 0, old.width(), height));
        // The controls above the apply-to-all row come down with the top edge.
        for (QWidget* top : {static_cast<QWidget*>(m_titleFileTranferSame), static_cast<QWidget*>(m_overWrite),
                             static_cast<QWidget*>(m_notCopy), static_cast<QWidget*>(m_changeName),
                             m_nameOfFileNameChange, static_cast<QWidget*>(m_btnClose)})
            platform::View::setFrameOf(top, platform::View::frameOf(top).translated(0, -kApplyRowHeight));
        const QRectF footer = platform::View::frameOf(m_footerView);
        platform::View::setFrameOf(m_footerView, QRectF(footer.x(), footer.y() + kFooterLift,
                                                        std::trunc(footer.width()), std::trunc(footer.height())));
        m_dialog->update();
    } else if (m_numberFiles >= 2) {
        m_numberFileSame->setText(
            localizedString(QStringLiteral("NAS_POPUP_DUPLICATE_APPLY_SAME_TO)_COLLISION")).arg(m_numberFiles));
    }
}

// Observers are added by name with no sender given. They stay until an answer, a dismissal or the
// destructor removes them.
void ZRFileTransferSelectOptionPopupController::registerNotifications()
{
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(this, kChoiceNotifications[0], [this](const platform::Notification&) { didClickOver(); });
    center.addObserver(this, kChoiceNotifications[1], [this](const platform::Notification&) { didNotCopy(); });
    center.addObserver(this, kChoiceNotifications[2], [this](const platform::Notification&) { didChangeName(); });
    center.addObserver(this, kChoiceNotifications[3], [this](const platform::Notification&) { clickTextCheckBox(); });
}

void ZRFileTransferSelectOptionPopupController::unregisterNotifications()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// The delegate is called on each toggle, on as well as off, and is not handed the new state;
// isCheck() holds it, and is already updated when the call is made.
void ZRFileTransferSelectOptionPopupController::didClickCheckBox()
{
    m_isCheck = !m_isCheck;
    if (m_delegated)
        m_delegated->applyAllFiles();
}

void ZRFileTransferSelectOptionPopupController::clickTextCheckBox()
{
    // A click on the text has not touched the box, so its mark is flipped here before the shared
    // handler flips the flag.
    m_btnCheckBox->setChecked(!m_btnCheckBox->checked());
    didClickCheckBox();
}

bool ZRFileTransferSelectOptionPopupController::end(int result)
{
    if (m_ended)
        return false;
    // Set before anything closes, because done() emits finished and the handler from ask() would
    // otherwise take this close for the close box.
    m_ended = true;
    // Closing the shown dialog ends its modal run too; a hidden one never hears a close.
    close();
    // m_dialog is a QPointer, so it reads null if close() has already destroyed the dialog.
    if (m_dialog && m_dialog->isVisible())
        m_dialog->done(result);
    // Covers a popup whose window was not shown or could not be made, where closing did not lead
    // to windowWillClose().
    if (!hasClosed())
        windowWillClose();
    return true;
}

// The common end of every answer. The window is closed first, then the delegate hears the choice,
// then the observers go, and the caller of ask() is told last. A second answer stops at end() and
// reaches nobody.
void ZRFileTransferSelectOptionPopupController::endWith(
    bool (ZRDoublicateFileTrasferDownloadPopupControllerDelegate::*choice)())
{
    if (!end(QDialog::Accepted))
        return;
    if (m_delegated)
        (m_delegated->*choice)();
    unregisterNotifications();
    // The callback is moved into a local first, so it can run only once and outlives the popup if
    // it deletes it. Nothing here touches the object afterwards.
    if (const auto answered = std::exchange(m_answered, {}))
        answered();
}

void ZRFileTransferSelectOptionPopupController::dismiss()
{
    // Both receivers are dropped before the window closes. If the delegate's own reaction to a
    // choice leads here, the emptied m_answered also keeps the running endWith() from calling
    // back.
    m_delegated = nullptr;
    m_answered = {};
    if (end(QDialog::Rejected))
        unregisterNotifications();
}

// Shared by runModal() and ask(). Returns false if there is no window or the question has already
// ended, and both callers then show nothing.
bool ZRFileTransferSelectOptionPopupController::prepareModal()
{
    QWidget* dialog = window();
    if (!dialog || m_ended)
        return false;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // The full screen geometry is used, not the area left free by panels. On a 1920 by 1080
        // screen at the origin, a 440 by 218 dialog goes to 740, 431.
        const QRect area = screen->geometry();
        dialog->move(area.x() + area.width() / 2 - dialog->width() / 2,
                     area.y() + area.height() / 2 - dialog->height() / 2);
    }
    // Needed for ask(), which uses show() and would otherwise leave the other windows usable.
    m_dialog->setWindowModality(Qt::ApplicationModal);
    return true;
}

void ZRFileTransferSelectOptionPopupController::runModal()
{
    if (!prepareModal())
        return;
    // A choice may delete the popup inside the run.
    QPointer<ZRFileTransferSelectOptionPopupController> self(this);
    m_dialog->exec();
    // A run ended from outside (the window closed) counts as the close box.
    if (self && !m_ended)
        didClickCloseButton();
}

void ZRFileTransferSelectOptionPopupController::ask(std::function<void()> answered)
{
    // Stored before the window is tried, because the fallback below also ends through endWith(),
    // which runs it.
    m_answered = std::move(answered);
    if (!prepareModal()) {
        // No window to ask in: the file is kept under its new name.
        if (!m_ended)
            endWith(&ZRDoublicateFileTrasferDownloadPopupControllerDelegate::keepBothFile);
        return;
    }
    // The window closed from outside counts as the close box.
    connect(m_dialog, &QDialog::finished, this, [this] {
        // An answer given in the popup also finishes the dialog, but with m_ended already set, so
        // only a close from outside passes.
        if (!m_ended)
            didClickCloseButton();
    });
    m_dialog->show();
    m_dialog->raise();
}

DuplicateFileQuestion ZRFileTransferSelectOptionPopupController::question()
{
    return [](qint64 number, const QString& newName, ZRDoublicateFileTrasferDownloadPopupControllerDelegate* delegate) {
        auto* popup = new ZRFileTransferSelectOptionPopupController(number, newName);
        popup->setDelegated(delegate);
        // A set that stops meanwhile (its connection ended) takes its question
        // with it, unanswered.
        if (auto* set = dynamic_cast<ZROperator*>(delegate)) {
            // The popup is the connection's context, so Qt drops the connection when the popup is
            // destroyed. The signal can arrive during the question because the modal run keeps
            // processing events.
            connect(set, &ZROperator::stateChanged, popup, [popup](int state) {
                if (state == ZROperatorStateStopped)
                    popup->dismiss();
            });
        }
        // Blocks the asking transfer. A choice made in the popup has reached the delegate by the
        // time this returns.
        popup->runModal();
    };
}
