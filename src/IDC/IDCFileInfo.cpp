// Parser of the phone's file descriptions.
#include "IDC/IDCFileInfo.h"

#include "IDC/IDCText.h"

namespace {

const QString kHttp = QStringLiteral("http://");
const QString kRtsp = QStringLiteral("rtsp://");

// The address's last path component with its percent escapes undone.
QString decodedLastPathComponent(const QString& address)
{
    QString path = address;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QString component = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return QString::fromUtf8(QByteArray::fromPercentEncoding(component.toUtf8()));
}

} // namespace

DictionaryPrototypes IDCFileInfo::dictionaryPrototypes()
{
    DictionaryPrototypes list = VQFile::dictionaryPrototypes();
    for (const char* field : {"mimeType", "httpUrl", "title"}) {
        const QString name = QString::fromLatin1(field);
        list << DictionaryCompanionPrototype::prototypeWithKeyName(name, name, ClassInfo::string()).makeOptional();
    }
    return list;
}

std::shared_ptr<IDCFileInfo> IDCFileInfo::fileInfoWithParameter(const QString& text)
{
    auto info = std::make_shared<IDCFileInfo>();
    info->initWithParameter(text);
    return info;
}

void IDCFileInfo::initWithParameter(const QString& text)
{
    const qsizetype http = text.indexOf(kHttp);
    if (http < 0) {
        // Such an address has no file name to offer; the player takes it as it stands.
        const qsizetype rtsp = text.indexOf(kRtsp);
        if (rtsp >= 0)
            setHttpUrl(text.mid(rtsp));
        return;
    }
    setMimeType(text.left(http).isNull() ? QStringLiteral("") : text.left(http));
    const QStringList pieces = text.mid(http + kHttp.size()).split(QLatin1Char('?'));
    setHttpUrl(kHttp + pieces.first());
    if (pieces.size() == 1) {
        setFileName(decodedLastPathComponent(httpUrl()));
        return;
    }
    QString info;
    for (qsizetype i = 1; i < pieces.size(); ++i)
        info += pieces.at(i);
    setAddInfo(info);
}

void IDCFileInfo::setAddInfo(const QString& info)
{
    static const QString ttl = QStringLiteral("ttl=");
    static const QString fn = QStringLiteral("&fn=");
    static const QString size = QStringLiteral("&size=");
    const qsizetype titleAt = info.indexOf(ttl);
    if (titleAt < 0)
        return;
    const qsizetype titleStart = titleAt + ttl.size();
    const qsizetype nameAt = info.indexOf(fn, titleStart);
    if (nameAt < 0) {
        setTitle(info.mid(titleStart));
        return;
    }
    setTitle(info.mid(titleStart, nameAt - titleStart));
    const qsizetype nameStart = nameAt + fn.size();
    const qsizetype sizeAt = info.indexOf(size, nameStart);
    if (sizeAt < 0) {
        setFileName(info.mid(nameStart));
        return;
    }
    setFileName(info.mid(nameStart, sizeAt - nameStart));
    setFileSize(IDCText::longLongValue(info.mid(sizeAt + size.size())));
}
