// program_drag_source: a small window from which the program tests drag
// files, as a user drags them out of a file manager. A press on the window
// starts a drag of the files named on the command line; the pointer that the
// test then moves and releases (xdotool) carries it over X's drag protocol.
// Prints "drag source ready" once shown and "drag ended: ACTION" after the
// drop, and stays: the target reads the files' names from it after the drop.
#include <QApplication>
#include <QCommandLineParser>
#include <QDrag>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class Source : public QWidget {
public:
    explicit Source(QList<QUrl> urls)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
        , m_urls(std::move(urls))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0x60, 0x30, 0x90)); }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton || m_dragging)
            return;
        m_dragging = true;
        auto* data = new QMimeData;
        data->setUrls(m_urls);
        // On the heap, as Qt owns it: the target asks for the names after the
        // drop, which a drag destroyed at exec's end could no longer answer.
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        const char* name = action == Qt::CopyAction ? "copy" : action == Qt::IgnoreAction ? "ignored" : "other";
        std::printf("drag ended: %s\n", name);
        std::fflush(stdout);
    }

private:
    QList<QUrl> m_urls;
    bool m_dragging = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption atOption(QStringLiteral("at"), QStringLiteral("Top-left corner of the window."),
                                      QStringLiteral("x,y"), QStringLiteral("0,0"));
    parser.addOption(atOption);
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("The files to drag."));
    parser.process(app);

    QList<QUrl> urls;
    for (const QString& path : parser.positionalArguments())
        urls.append(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    if (urls.isEmpty()) {
        std::fprintf(stderr, "program_drag_source: no file to drag\n");
        return 2;
    }
    const QStringList at = parser.value(atOption).split(u',');
    Source source(urls);
    source.setGeometry(at.value(0).toInt(), at.value(1).toInt(), 120, 80);
    source.show();
    QTimer::singleShot(0, &source, [] {
        std::printf("drag source ready\n");
        std::fflush(stdout);
    });
    return app.exec();
}
