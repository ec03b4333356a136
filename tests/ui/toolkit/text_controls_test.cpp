#include "ToolkitTestUtil.h"
#include "UrlRecorder.h"

#include "ui/toolkit/TextField.h"
#include "ui/toolkit/TextStyles.h"
#include "ui/toolkit/VQTextView.h"
#include "ui/toolkit/ZRTextField.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

TEST(TextLinks, FindsHttpAndHttpsLinksInOrderWithoutTrailingPunctuation)
{
    const QString text = QStringLiteral("see http://example.org/a?b=1, then HTTPS://Example.COM/x.");
    EXPECT_EQ(TextLinks::arrayOfLinks(text),
              (QStringList{"http://example.org/a?b=1", "HTTPS://Example.COM/x"}));
    const auto locations = TextLinks::locationsOfLinks(text);
    ASSERT_EQ(locations.size(), 2);
    EXPECT_EQ(locations[0], (TextLinks::LinkLocation{4, 24}));
    EXPECT_TRUE(TextLinks::arrayOfLinks("no links here, ftp://x.y").isEmpty());
}

TEST(AttributedTextStyles, LinkPlainAndPassKeyStyles)
{
    const auto link = AttributedTextStyles::hyperlinkFromString("x", QUrl("http://a.b/c"));
    EXPECT_EQ(link.format.anchorHref(), "http://a.b/c");
    EXPECT_EQ(link.format.foreground().color(), QColor(Qt::blue));
    EXPECT_TRUE(link.format.fontUnderline());
    const auto plain = AttributedTextStyles::removeOldHyperlinkToString("x");
    EXPECT_EQ(plain.format.foreground().color(), QColor(65, 65, 65));
    EXPECT_FALSE(plain.format.fontUnderline());
    const auto key = AttributedTextStyles::replacePasskeyWithString("123456");
    EXPECT_EQ(key.format.foreground().color(), QColor(85, 180, 230));
    EXPECT_EQ(key.format.font().pixelSize(), 13);
}

namespace {
struct TextDelegate : VQTextViewDelegate {
    int linkClicks = 0;
    void vqTextViewMouseUpOnLink(VQTextView*) override { ++linkClicks; }
};

// The centre of a character's laid-out position, in viewport coordinates.
QPoint pointOfCharacter(VQTextView& view, int index)
{
    const QTextBlock block = view.document()->findBlock(index);
    const QTextLine line = block.layout()->lineForTextPosition(index - block.position());
    const QPointF origin = view.document()->documentLayout()->blockBoundingRect(block).topLeft();
    const double x = line.cursorToX(index - block.position());
    return (origin + QPointF(x + 2, line.y() + line.height() / 2)).toPoint();
}
}  // namespace

TEST(VQTextView, ClickOnASecondLinkOpensItAndTellsTheDelegateElsewhereNothing)
{
    vqtest::UrlRecorder catcher;
    TextDelegate delegate;
    VQTextView view;
    view.resize(600, 80);
    view.setVQTextViewDelegate(&delegate);
    const QString text = QStringLiteral("first http://a.example/x and later https://b.example/y end");
    view.setPlainText(text);
    view.detectAndAddLinks();
    ASSERT_EQ(view.links(), (QStringList{"http://a.example/x", "https://b.example/y"}));
    view.getNumOfLine();  // lays the text out

    const int second = int(text.indexOf("https")) + 3;
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pointOfCharacter(view, second));
    vqtest::UrlRecorder::settle();
    EXPECT_EQ(catcher.opened(), QStringList{"https://b.example/y"});
    EXPECT_EQ(delegate.linkClicks, 1);

    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pointOfCharacter(view, 1));
    vqtest::UrlRecorder::settle();
    EXPECT_EQ(catcher.opened().size(), 1);
    EXPECT_EQ(delegate.linkClicks, 1);
}

TEST(VQTextView, LineCountsTwoForOneLineSixForFiveAndCutsTheSixth)
{
    struct Case {
        int lines;
        int expected;
    };
    for (const Case c : {Case{1, 2}, Case{5, 6}, Case{8, 6}}) {
        VQTextView view;
        view.resize(300, 200);
        QStringList lines;
        for (int i = 0; i < c.lines; ++i)
            lines << QStringLiteral("line number %1 of the text").arg(i);
        view.setPlainText(lines.join('\n'));
        view.getNumOfLine();
        EXPECT_EQ(view.lines(), c.expected) << c.lines << " lines";
        if (c.lines < 6) {
            EXPECT_EQ(view.toPlainText(), lines.join('\n'));
            continue;
        }
        // Cut 7 characters before the end of the sixth line.
        const QString sixLines = lines.mid(0, 6).join('\n');
        EXPECT_EQ(view.toPlainText(), sixLines.left(sixLines.size() - 7) + "...");
    }
    VQTextView empty;
    empty.getNumOfLine();
    EXPECT_EQ(empty.lines(), 0);
}

TEST(VQTextView, BoundNeverExceedsTheMaximumHeight)
{
    VQTextView view;
    view.resize(200, 300);
    view.setPlainText(QStringLiteral("a b c d e f g h\n").repeated(5));
    EXPECT_LE(view.boundOfString().height(), 84);
    EXPECT_EQ(view.maxHeight(), 84);
}

TEST(VQTextView, PassKeyTakesTheLastCharacters)
{
    VQTextView view;
    view.setPlainText("Pass key: 482913");
    view.detectPassKey("482913");
    QTextCursor cursor(view.document());
    cursor.setPosition(int(view.toPlainText().size()));
    EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(85, 180, 230));
    cursor.setPosition(3);
    EXPECT_EQ(cursor.charFormat().font().pixelSize(), 14);
}

TEST(ZRTextField, AutoResizingFieldGrowsTwentyPerCoveredWidth)
{
    ZRTextField field;
    QString text = "x";
    while (QFontMetricsF(field.font()).horizontalAdvance(text) < 250)
        text += 'x';
    field.setText(text);
    field.resize(100, 20);
    field.setIsAutoResize(true);
    field.applyDrawingRules();
    EXPECT_EQ(field.height(), 60);
    EXPECT_EQ(field.width(), 100);
    EXPECT_EQ(field.toolTip(), text);
}

TEST(ZRTextField, DimmedFieldIsGreyAndLosesItsActionForGood)
{
    ZRTextField field("Learn more");
    field.resize(100, 20);
    int clicks = 0;
    QObject::connect(&field, &ZRTextField::clicked, [&] { ++clicks; });
    QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);

    field.setIsDimText(true);
    field.applyDrawingRules();
    EXPECT_EQ(field.palette().color(QPalette::WindowText), QColor(120, 120, 120));
    QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(5, 5));
    field.setIsDimText(false);
    field.applyDrawingRules();
    EXPECT_EQ(field.palette().color(QPalette::WindowText), QColor(68, 68, 68));
    QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);
}

// A plain field keeps its owner's colour through a drawing and shows no tool
// tip; without an action its presses reach the view behind it, with one they
// are its clicks and go no further.
TEST(TextField, KeepsItsColourAndPassesPressesOnUnlessItIsALink)
{
    struct Backdrop : QWidget {
        int presses = 0;
        void mousePressEvent(QMouseEvent*) override { ++presses; }
    };
    for (bool link : {false, true}) {
        SCOPED_TRACE(link ? "link" : "plain");
        Backdrop backdrop;
        backdrop.resize(200, 40);
        auto* field = new TextField("Still can't connect?", &backdrop);
        field->setGeometry(10, 10, 150, 20);
        QPalette palette = field->palette();
        palette.setColor(QPalette::WindowText, QColor(44, 163, 225));
        field->setPalette(palette);
        int clicks = 0;
        if (link)
            QObject::connect(field, &TextField::clicked, [&] { ++clicks; });
        backdrop.show();

        tktest::render(backdrop);
        EXPECT_EQ(field->palette().color(QPalette::WindowText), QColor(44, 163, 225));
        EXPECT_TRUE(field->toolTip().isEmpty());
        QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(clicks, link ? 1 : 0);
        EXPECT_EQ(backdrop.presses, link ? 0 : 1);
    }
}

TEST(MLMouseDownTextField, PressTellsTheDelegate)
{
    struct Delegate : MLMouseDownTextFieldDelegate {
        MLMouseDownTextField* clicked = nullptr;
        void mouseDownTextFieldClicked(MLMouseDownTextField* f) override { clicked = f; }
    } delegate;
    MLMouseDownTextField field("Remember");
    field.setDelegate(&delegate);
    QTest::mousePress(&field, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(delegate.clicked, &field);
    QTest::mouseRelease(&field, Qt::LeftButton, {}, QPoint(2, 2));
}

