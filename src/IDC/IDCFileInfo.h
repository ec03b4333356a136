// A file the phone offers on its own file server, as its description text
// reads: MIME type, address, then "?ttl=...&fn=...&size=...".
#pragma once

#include "common/VQFile.h"

#include <memory>

class IDCFileInfo : public VQFile {
    VQ_DICTIONARY_CLASS(IDCFileInfo, VQFile)
public:
    static DictionaryPrototypes dictionaryPrototypes();

    // A description parsed from the phone's text; empty when the text has no address.
    static std::shared_ptr<IDCFileInfo> fileInfoWithParameter(const QString& text);
    void initWithParameter(const QString& text);
    // The part after "?": title, file name and size in the phone's order.
    void setAddInfo(const QString& info);

    QString mimeType() const { return valueForKey(QStringLiteral("mimeType")).toString(); }
    void setMimeType(const QString& v) { setText(QStringLiteral("mimeType"), v); }
    QString httpUrl() const { return valueForKey(QStringLiteral("httpUrl")).toString(); }
    void setHttpUrl(const QString& v) { setText(QStringLiteral("httpUrl"), v); }
    QString title() const { return valueForKey(QStringLiteral("title")).toString(); }
    void setTitle(const QString& v) { setText(QStringLiteral("title"), v); }
};
