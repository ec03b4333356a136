// The crash reporter's named connection: its socket, the four calls of its
// remote interface and their wire form, one JSON object per line each way.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <optional>

// "VeloquinCrashReporter_1.0" in the user's runtime folder, reachable by the user only.
inline constexpr char kCrashReporterServiceName[] = "VeloquinCrashReporter_1.0";

inline QString crashReporterSocketPath()
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    return runtime + u'/' + QLatin1String(kCrashReporterServiceName);
}

// Every call waits for its answer line: {"result": pid} for findProcessByName,
// {"result": null} for the others.
class CrashReporterRemote {
public:
    virtual ~CrashReporterRemote() = default;
    virtual void addProcess(const QString& name, qint32 pid) = 0;
    virtual void removeProcess(qint32 pid) = 0;
    virtual void scanMissedCrash() = 0;
    virtual qint32 findProcessByName(const QString& name, bool checkAlive) = 0;
};

namespace CrashReporterWire {

inline QByteArray line(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

inline QByteArray addProcess(const QString& name, qint32 pid)
{
    return line({{QStringLiteral("call"), QStringLiteral("addProcess")}, {QStringLiteral("name"), name}, {QStringLiteral("pid"), pid}});
}

inline QByteArray removeProcess(qint32 pid)
{
    return line({{QStringLiteral("call"), QStringLiteral("removeProcess")}, {QStringLiteral("pid"), pid}});
}

inline QByteArray scanMissedCrash() { return line({{QStringLiteral("call"), QStringLiteral("scanMissedCrash")}}); }

inline QByteArray findProcessByName(const QString& name, bool checkAlive)
{
    return line({{QStringLiteral("call"), QStringLiteral("findProcessByName")},
                 {QStringLiteral("name"), name},
                 {QStringLiteral("checkAlive"), checkAlive}});
}

// The pid an answer line carries; 0 for null; none for a line that is no answer.
inline std::optional<qint32> result(const QByteArray& answer)
{
    const QJsonDocument doc = QJsonDocument::fromJson(answer.trimmed());
    if (!doc.isObject() || !doc.object().contains(QStringLiteral("result")))
        return std::nullopt;
    return qint32(doc.object().value(QStringLiteral("result")).toInteger(0));
}

// Runs one request line against the remote and answers its answer line; none
// for a line that is no well-formed call.
std::optional<QByteArray> dispatch(const QByteArray& request, CrashReporterRemote& remote);

} // namespace CrashReporterWire
