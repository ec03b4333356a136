// Renders every registered screen to <out>/<name>.png on the offscreen
// platform at device pixel ratio 1, then checks that docs/screens.md lists
// exactly the registered screens. Fails (exit 1) on any mismatch or error.
// Views drawn with OpenGL are rendered by a second run of the program
// (--gl) on a private X server, since the offscreen platform has no OpenGL.
#include "MainLoopWatch.h"
#include "ScreenRegistry.h"
#include "XvfbServer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QMap>
#include <QOpenGLWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

struct DocRow {
    QString view;
    QString state;
};

void setDefaultEnv(const char* name, const QByteArray& value)
{
    if (qEnvironmentVariableIsEmpty(name))
        qputenv(name, value);
}

// "view, state": a suggestion for a new row splits at the first comma.
DocRow splitWhat(const QString& what)
{
    const qsizetype comma = what.indexOf(QLatin1String(", "));
    if (comma < 0)
        return {what, QString()};
    return {what.left(comma), what.mid(comma + 2)};
}

QString joinWhat(const DocRow& row)
{
    return row.state.isEmpty() ? row.view : row.view + QLatin1String(", ") + row.state;
}

QString cell(QString text)
{
    text = text.trimmed();
    if (text.size() >= 2 && text.startsWith(QLatin1Char('`')) && text.endsWith(QLatin1Char('`')))
        text = text.mid(1, text.size() - 2);
    return text == QLatin1String("-") ? QString() : text;
}

// Table rows "| name | view | state |" of the document; headers and rule
// lines are skipped.
bool readDoc(const QString& path, QMap<QString, DocRow>& rows, QStringList& problems)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        problems << QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    static const QRegularExpression rule(QStringLiteral("^\\|[\\s:|-]+\\|$"));
    bool inTable = false;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (!line.startsWith(QLatin1Char('|'))) {
            inTable = false;
            continue;
        }
        if (!inTable) {  // the header row
            inTable = true;
            continue;
        }
        if (rule.match(line).hasMatch())
            continue;
        QStringList cols = line.mid(1, line.size() - (line.endsWith(QLatin1Char('|')) ? 2 : 1)).split(QLatin1Char('|'));
        if (cols.size() != 3) {
            problems << QStringLiteral("docs row needs three columns (name, view, state): %1").arg(line);
            continue;
        }
        const QString name = cell(cols[0]);
        if (rows.contains(name))
            problems << QStringLiteral("docs list %1 twice").arg(name);
        rows.insert(name, {cell(cols[1]), cell(cols[2])});
    }
    return true;
}

// The screen being rendered, so that a long turn of the loop names it.
QString g_rendering;

bool render(const screens::Screen& screen, const QDir& out, QStringList& problems)
{
    g_rendering = screen.name;
    // Declared first, so it runs after the window is deleted.
    struct ReleaseKept {
        ~ReleaseKept() { screens::releaseKept(); }
    } releaseKept;
    std::unique_ptr<QWidget> widget = screen.make();
    if (!widget) {
        problems << QStringLiteral("%1: no widget").arg(screen.name);
        return false;
    }
    widget->show();
    QCoreApplication::processEvents();
    if (screen.gl) {
        // The context comes with the first expose, which the server sends a little later.
        const QList<QOpenGLWidget*> views = widget->findChildren<QOpenGLWidget*>()
                                            + QList<QOpenGLWidget*>{qobject_cast<QOpenGLWidget*>(widget.get())};
        for (int i = 0; i < 200; ++i) {
            const bool ready = std::all_of(views.begin(), views.end(), [](QOpenGLWidget* v) { return !v || v->isValid(); });
            if (ready)
                break;
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    QImage image = widget->grab().toImage();
    widget->close();
    if (image.isNull() || image.size().isEmpty()) {
        problems << QStringLiteral("%1: empty picture").arg(screen.name);
        return false;
    }
    const QString path = out.filePath(screen.name + QLatin1String(".png"));
    if (!image.save(path)) {
        problems << QStringLiteral("%1: cannot write %2").arg(screen.name, path);
        return false;
    }
    return true;
}

}  // namespace

// The second pass: the program again with --gl on a private X server.
void renderGlScreens(const QString& program, const QDir& out, QStringList& problems)
{
    vqtest::XvfbServer server;
    std::string error;
    if (!server.start(&error, 1280, 1024, 24)) {
        problems << QStringLiteral("OpenGL screens: no X server (%1)").arg(QString::fromStdString(error));
        return;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(server.display()));
    environment.insert(QStringLiteral("XAUTHORITY"), QString::fromStdString(server.authorityFile()));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(program, {QStringLiteral("--gl"), QStringLiteral("--out"), out.path()});
    if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        problems << QStringLiteral("OpenGL screens: the pass on the X server failed");
}

int main(int argc, char** argv)
{
    bool glPass = false;
    for (int i = 1; i < argc; ++i)
        glPass = glPass || QByteArray(argv[i]) == "--gl";
    qputenv("QT_QPA_PLATFORM", glPass ? "xcb" : "offscreen");
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    setDefaultEnv("FONTCONFIG_FILE", VQ_SCREENS_FONTCONFIG);
    // Views may read or write user defaults: never the user's own.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());

    vqtest::WatchedApplication app(argc, argv);
    QStringList stalls;
    vqtest::setMainLoopStallHandler([&stalls](const QString& line, bool declared) {
        if (declared)
            std::fprintf(stderr, "screens: %s (start-up): %s\n", qPrintable(g_rendering), qPrintable(line));
        else
            stalls << QStringLiteral("%1: %2").arg(g_rendering, line);
    });
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QApplication::setFont(font);

    const QStringList args = QCoreApplication::arguments();
    const auto option = [&](const QString& name, const QString& fallback) {
        const qsizetype i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    };
    const QDir out(option(QStringLiteral("--out"), QStringLiteral(VQ_SCREENS_OUT_DIR)));
    const QString docPath = option(QStringLiteral("--doc"), QStringLiteral(VQ_SCREENS_DOC));
    QDir().mkpath(out.path());

    QStringList problems;
    if (glPass) {
        // The views drawn with OpenGL run on the software rasteriser here,
        // whose contexts and first frames take about as long as the limit:
        // their turns are reported, not judged. The program's own mirroring
        // view is watched in the program's scenarios.
        vqtest::MainLoopWatch::StartUp softwareOpenGL;
        for (const screens::Screen& screen : screens::all())
            if (screen.gl)
                render(screen, out, problems);
        problems += stalls;
        for (const QString& p : problems)
            std::fprintf(stderr, "screens: %s\n", qPrintable(p));
        return problems.isEmpty() ? 0 : 1;
    }
    QMap<QString, QString> registered;
    bool anyGl = false;
    for (const screens::Screen& screen : screens::all()) {
        if (registered.contains(screen.name))
            problems << QStringLiteral("screen %1 is registered twice").arg(screen.name);
        registered.insert(screen.name, screen.what);
        if (screen.gl)
            anyGl = true;
        else
            render(screen, out, problems);
    }
    if (anyGl)
        renderGlScreens(QCoreApplication::applicationFilePath(), out, problems);

    QMap<QString, DocRow> documented;
    readDoc(docPath, documented, problems);
    for (auto it = registered.cbegin(); it != registered.cend(); ++it) {
        if (!documented.contains(it.key()))
            problems << QStringLiteral("docs do not list %1").arg(it.key());
        else if (joinWhat(documented[it.key()]) != it.value())
            problems << QStringLiteral("docs describe %1 as \"%2\", the program as \"%3\"")
                            .arg(it.key(), joinWhat(documented[it.key()]), it.value());
    }
    for (auto it = documented.cbegin(); it != documented.cend(); ++it) {
        if (!registered.contains(it.key()))
            problems << QStringLiteral("docs list %1, which is not registered").arg(it.key());
    }

    problems += stalls;
    std::printf("%d screens rendered to %s\n", int(registered.size()), qPrintable(out.path()));
    if (problems.isEmpty())
        return 0;
    for (const QString& p : problems)
        std::fprintf(stderr, "screens: %s\n", qPrintable(p));
    std::fprintf(stderr, "screens: the rows docs/screens.md should hold:\n");
    for (auto it = registered.cbegin(); it != registered.cend(); ++it) {
        const DocRow row = splitWhat(it.value());
        std::fprintf(stderr, "| `%s` | %s | %s |\n", qPrintable(it.key()), qPrintable(row.view),
                     qPrintable(row.state.isEmpty() ? QStringLiteral("-") : row.state));
    }
    return 1;
}
