// Report analysis and the crash-log form, byte for byte as the
// crash-collection service reads them.
#include "CrashReporter/CrashLogAnalysis.h"

#include "platform/Log.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace CrashLogAnalysis {

namespace {

// What the service has always been sent for a value that was not found.
const QString kMissing = QStringLiteral("(null)");

// Runs of whitespace count as one gap and leading blanks vanish, so word positions hold however a
// frame line is indented, and a blank line gives an empty list. getCrashedLibInfo relies on both.
QStringList wordsOf(const QString& line)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return line.split(space, Qt::SkipEmptyParts);
}

QString valueOr(const QVariantMap& map, const char* key)
{
    const QVariant v = map.value(QLatin1String(key));
    return v.isValid() ? v.toString() : kMissing;
}

// '#' separates the fields of the upload's file name, so one inside a report value would shift the
// fields after it.
QString noHash(QString text) { return text.replace(u'#', u'-'); }

// "{key = value; key = value}", in the map's order.
std::string describe(const QVariantMap& map)
{
    QStringList pairs;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        pairs.append(it.key() + QStringLiteral(" = ") + it.value().toString());
    return (u'{' + pairs.join(QStringLiteral("; ")) + u'}').toStdString();
}

} // namespace

// Each line serves one stage: the name, then the version, then the summary block. A "Version:"
// line above "Process:" is therefore not read, and the block is looked for once both are found.
PreparedLog prepareLogText(const QString& report)
{
    enum class Block { Before, Inside, After } state = Block::Before;
    PreparedLog out;
    QString block;
    QString full;
    const QStringList lines = report.split(u'\n');
    for (const QString& line : lines) {
        if (out.appName.isEmpty()) {
            if (line.startsWith(QLatin1String("Process:"))) {
                const QStringList parts = line.split(QRegularExpression(QStringLiteral("\\s")));
                // Padding leaves empty parts, so the loop starts after the label and takes the
                // first part with text: "Process:   veloquin [812]" gives "veloquin", stored as
                // "VeloquinMac". getCrashedLibInfo compares with the stored form.
                for (int i = 1; i < parts.size(); ++i) {
                    if (!parts[i].isEmpty()) {
                        out.appName = parts[i] == QLatin1String("veloquin") ? QStringLiteral("VeloquinMac") : parts[i];
                        break;
                    }
                }
            }
        } else if (out.appVersion.isEmpty()) {
            if (line.startsWith(QLatin1String("Version:"))) {
                const QStringList parts = line.split(QRegularExpression(QStringLiteral("\\s")));
                for (int i = 1; i < parts.size(); ++i) {
                    if (!parts[i].isEmpty()) {
                        out.appVersion = parts[i];
                        break;
                    }
                }
            }
        } else if (state == Block::Before) {
            if (line.startsWith(QLatin1String("VM Region Summary:"))) {
                block += line + u'\n';
                state = Block::Inside;
            }
        } else if (state == Block::Inside) {
            // A line of four characters or fewer closes the block and is left out of it, but still
            // goes into full.
            if (line.size() > 4)
                block += line + u'\n';
            else
                state = Block::After;
        }
        full += line + u'\n';
    }
    // The block now stands in the text twice, at the front and in its own place. Each line got a
    // '\n', so the text ends with one even if the report did not; getCrashedLibInfo then meets an
    // empty last line that closes a frame list running to the end.
    out.text = block + full;
    return out;
}

QVariantMap crashLogElement(const QString& text)
{
    QVariantMap out;
    int seen = 0;
    bool haveType = false;
    const QString codesLabel = QStringLiteral("Exception Codes: ");
    for (const QString& line : text.split(u'\n')) {
        if (!haveType && line.startsWith(QLatin1String("Exception Type"))) {
            haveType = true;
            ++seen;
            const QStringList parts = line.split(QRegularExpression(QStringLiteral("\\s")));
            // The split is at single blanks, so the value has index 3 when two blanks follow the
            // label: "Exception Type:  SIGSEGV" gives "Exception", "Type:", "", "SIGSEGV". A
            // shorter split leaves the key out, and valueOr later supplies "(null)".
            if (parts.size() >= 4)
                out.insert(QStringLiteral("Exception Type"), parts[3]);
        } else if (line.startsWith(QLatin1String("Exception Codes"))) {
            ++seen;
            out.insert(QStringLiteral("Exception Codes"), QString(line).remove(codesLabel).trimmed());
        }
        if (seen >= 2)
            break;
    }
    return out;
}

QStringList defaultModuleSet()
{
    return {QStringLiteral("veloquin"),       QStringLiteral("veloquin-crash-reporter"),
            QStringLiteral("veloquin-support-tool"), QStringLiteral("veloquin-uninstall"),
            QStringLiteral("vq_conn_service"), QStringLiteral("libvq_conn_lib.so")};
}

// Finds the crashed thread's number, then the header of its frames, then walks the lines below.
// For the main application the first frame from rule.moduleSet is the site; for other programs, or
// when a blank line comes before such a frame, it is the first frame below the header.
QVariantMap getCrashedLibInfo(const QString& text, const QString& appName, const CrashSiteRule& rule)
{
    QVariantMap out;
    QString threadNum;
    if (const qsizetype at = text.indexOf(QLatin1String("Crashed Thread:")); at >= 0) {
        // On the text's first line lastIndexOf gives -1, so the line starts at 0. In "Crashed
        // Thread:  3" the number is the third word.
        const qsizetype lineStart = text.lastIndexOf(u'\n', at) + 1;
        qsizetype lineEnd = text.indexOf(u'\n', at);
        if (lineEnd < 0)
            lineEnd = text.size();
        const QStringList parts = wordsOf(text.mid(lineStart, lineEnd - lineStart));
        if (parts.size() > 2)
            threadNum = parts[2];
    }
    out.insert(QStringLiteral("Crash Thread Num"), threadNum);

    const QStringList lines = text.split(u'\n');
    const QString crashedHeader = QStringLiteral("Thread %1 Crashed:").arg(threadNum);
    qsizetype start = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Whichever header comes first in the text wins, so a first-throw call stack above the
        // threads is used instead of the crashed thread's own frames.
        if (lines[i].startsWith(QLatin1String("*** Call stack at first throw")) || lines[i].startsWith(crashedHeader)) {
            start = i;
            break;
        }
    }

    struct Frame {
        QString image;
        QString method;
        bool valid = false;
    };
    // "4  libfoo.so  0x7f10 run + 16" becomes image "libfoo.so" and method "run + 16 ": the third
    // word is skipped and each method word keeps a blank after it. The last blank is part of the
    // value that is hashed and sent.
    auto frameOf = [](const QString& line) {
        const QStringList parts = wordsOf(line);
        Frame f;
        if (parts.size() < 2)
            return f;
        f.valid = true;
        f.image = parts[1];
        for (qsizetype k = 3; k < parts.size(); ++k)
            f.method += parts[k] + u' ';
        return f;
    };
    auto take = [&out](const Frame& f) {
        if (!f.valid)
            return;
        out.insert(QStringLiteral("Crashed Lib"), f.image);
        out.insert(QStringLiteral("Crashed Method"), f.method);
    };

    const bool mainApp = appName == QLatin1String("VeloquinMac");
    for (qsizetype i = start + 1; i < lines.size(); ++i) {
        if (wordsOf(lines[i]).isEmpty()) {
            take(frameOf(start + 1 < lines.size() ? lines[start + 1] : QString()));
            return out;
        }
        if (!mainApp)
            continue;
        const Frame f = frameOf(lines[i]);
        if (!f.valid || !rule.moduleSet.contains(f.image))
            continue;
        // Any string starts with an empty one, so without the isEmpty test an empty marker would
        // switch the rule on. When no toolkit frame turns up, the own frame f is taken below.
        if (!rule.mainFrameMarker.isEmpty() && f.method.startsWith(rule.mainFrameMarker)) {
            for (qsizetype j = start + 1; j < lines.size(); ++j) {
                const Frame g = frameOf(lines[j]);
                if (g.valid && g.image == rule.toolkitImage) {
                    take(g);
                    return out;
                }
            }
        }
        take(f);
        return out;
    }
    return out; // the text ended inside the frames: no site
}

QString makeAvailableFileName(QString name)
{
    static const QString unsafe = QStringLiteral(" :;,\"'~!%/\\|+()<>&");
    // '#' is not in the set and goes on separating fields. '/' and '"' are, so the name cannot
    // turn into a path or close the quoted filename in the form.
    for (QChar& c : name) {
        if (unsafe.contains(c))
            c = u'-';
    }
    return name;
}

QString getEncryptString(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    if (const qsizetype zero = bytes.indexOf('\0'); zero >= 0)
        bytes.truncate(zero);
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString regionCodeFromLocale(const QString& localeName)
{
    static const QRegularExpression separators(QStringLiteral("[-_]"));
    const QStringList parts = localeName.split(separators);
    return parts.size() > 1 ? parts[1] : QStringLiteral("US");
}

// Shares kBoundary with crashLogUploadForm: a receiver splits the body at the boundary named here,
// so the two must agree.
QByteArray formContentType() { return QByteArray("multipart/form-data, boundary=") + kBoundary; }

QByteArray crashLogUploadForm(const QString& deviceId, const QString& regionCode, const QString& modelName,
                              const QString& fileName, const QString& taggedText)
{
    const QString b = QStringLiteral("\r\n--%1\r\n").arg(QLatin1String(kBoundary));
    auto field = [](const QString& name, const QString& value) {
        // One arg call fills both markers in a single pass; chained calls could take a "%1" inside
        // an inserted text for a marker.
        return QStringLiteral("Content-Disposition: form-data; name=\"%1\";\r\n\r\n%2\r\n").arg(name, value);
    };
    QString body;
    body += b + field(QStringLiteral("deviceID"), deviceId);
    body += b + field(QStringLiteral("regionCode"), regionCode);
    body += b + field(QStringLiteral("modelName"), modelName);
    body += b + field(QStringLiteral("user_feedback"), QStringLiteral("-"));
    body += b + QStringLiteral("Content-Disposition: form-data; name=\"%1\"; filename=\"%2\"\r\n\r\n")
                    .arg(QStringLiteral("upload_crash[]"), fileName);
    body += taggedText + QStringLiteral("\r\n") + b;
    return body.toUtf8();
}

CrashUpload generateCcrUploadData2(const PreparedLog& log, const UploadContext& context, const CrashSiteRule& rule)
{
    const QVariantMap element = crashLogElement(log.text);
    const QVariantMap site = getCrashedLibInfo(log.text, log.appName, rule);
    const QString type = noHash(valueOr(element, "Exception Type"));
    const QString codes = noHash(valueOr(element, "Exception Codes"));
    const QString lib = noHash(valueOr(site, "Crashed Lib"));
    const QString method = noHash(valueOr(site, "Crashed Method"));
    const QString date = context.date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Codes, version and date stay out of the hash, so crashes with equal type, image and method
    // text share one hash across versions and days.
    const QString errorHash = getEncryptString(type + lib + method);
    // Each step of the analysis; the machine's id is never among them.
    VQ_LOG_INFO("Crash Log") << "element = " << describe(element);
    VQ_LOG_INFO("Crash Log") << "parsedExceptionType = " << type.toStdString();
    VQ_LOG_INFO("Crash Log") << "parsedExceptionCodes = " << codes.toStdString();
    VQ_LOG_INFO("Crash Log") << "crashinfo " << describe(site);
    VQ_LOG_INFO("Crash Log") << "crashed Thread num : " << site.value(QStringLiteral("Crash Thread Num")).toString().toStdString();
    VQ_LOG_INFO("Crash Log") << "crashed Library : " << lib.toStdString();
    VQ_LOG_INFO("Crash Log") << "crashed Method : " << method.toStdString();
    VQ_LOG_INFO("Crash Log") << "appName = " << log.appName.toStdString();
    VQ_LOG_INFO("Crash Log") << "appVersion = " << log.appVersion.toStdString();
    VQ_LOG_INFO("Crash Log") << "encryptStringFromError = " << errorHash.toStdString();
    VQ_LOG_INFO("Crash Log") << "curDate = " << date.toStdString();

    CrashUpload up;
    // Joined piece by piece: report text must never be read as a placeholder.
    const QString crlf = QStringLiteral("\r\n");
    // Type and codes are joined with nothing between them, and the method goes under two tags. The
    // log text comes last, so its many lines do not fall between tags.
    up.taggedText = QStringLiteral("[MAC_ADDRESS]") + context.deviceId + crlf + QStringLiteral("[OS_Version]")
                    + context.systemVersion + crlf + QStringLiteral("[OS_Locale]") + context.localeIdentifier + crlf
                    + QStringLiteral("[SW_Version]") + log.appVersion + crlf + QStringLiteral("[Date]") + date + crlf
                    + QStringLiteral("[Comments]-") + crlf + QStringLiteral("[ExceptionType]") + type + codes + crlf
                    + QStringLiteral("[LastCallStack]") + method + crlf + QStringLiteral("[FaultMethod]") + method
                    + crlf + QStringLiteral("[Application]") + log.appName + crlf + QStringLiteral("[StackTrace]")
                    + crlf + log.text;
    // The image and method share one field. With "SIGSEGV", "libfoo.so" and "run + 16 " the name
    // begins "pcsw#SIGSEGV#libfoo.sorun---16-#".
    up.fileName = makeAvailableFileName(QStringLiteral("pcsw#%1#%2%3#%4#%5#%6#%7.txt")
                                            .arg(type, lib, method, log.appName, log.appVersion, errorHash, date));
    VQ_LOG_INFO("Crash Log") << "exceptionFileName = " << up.fileName.toStdString();
    up.form = crashLogUploadForm(context.deviceId, context.regionCode, log.appName, up.fileName, up.taggedText);
    return up;
}

} // namespace CrashLogAnalysis
