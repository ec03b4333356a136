// The JSON bodies of the sharing channel's data-common sequences: the base
// class on the main channel's envelope mapping, its three kinds, and the
// registry by which a received body finds its class.
#pragma once

#include "KMS/KMSError.h"
#include "MainChannel/MCMessage.h"

#include <QByteArray>

#include <optional>

class KMSDataCommonMessage : public MCMessage {
    VQ_MC_MESSAGE(KMSDataCommonMessage, MCMessage)
public:
    using Ptr = std::shared_ptr<KMSDataCommonMessage>;

    // Registered classes in registration order; lookup takes the one whose
    // name and type match, else the generic kind of the type ("REQ", "RESP",
    // "NOTI"), else this base class.
    static std::vector<MCMessageClass> registeredClasses();
    // Appends a class (other areas add the kinds they receive); a name and type already registered are kept.
    static void registerMessageClass(const MCMessageClass& cls);
    static MCMessageClass classForMessageName(const QString& name, const QString& type);
    static MCMessageClass classForDictionary(const QVariantMap& body);

    // A received body as a dictionary: none (logged) unless it is strict UTF-8
    // text of one JSON object.
    static std::optional<QVariantMap> dictionaryWithJSONData(const QByteArray& json);
    // The message of a parsed body: nullptr (logged) when the body does not map.
    static Ptr messageWithDictionary(const QVariantMap& body);

    // The compact JSON text of dictionary(); empty (logged) when a required field is unset.
    QByteArray jsonData() const { return m_keptJson ? *m_keptJson : MCMessage::jsonData(); }
    // Writes the text now and answers it from then on: a large body is
    // written on the thread that made it, not on the one that sends it.
    void keepJsonData() { m_keptJson = MCMessage::jsonData(); }

    // Class, name and type; parameters stay out of the log, since the body
    // travels in protected records.
    QString description() const;

private:
    std::optional<QByteArray> m_keptJson;
};

// "RESULT" and, for a refusal, "REASON": carried by the response kind and by "DragDropFileTransfer".
class KMSDataCommonResultFields {
public:
    virtual ~KMSDataCommonResultFields() = default;
    std::shared_ptr<KMSError> error() const { return m_error; }
    void setError(std::shared_ptr<KMSError> error) { m_error = std::move(error); }

protected:
    static DictionaryPrototypes resultPrototypes(DictionaryPrototypes list);
    void readReason(const QVariant& body);
    void writeReason(QVariantMap& body) const;

private:
    std::shared_ptr<KMSError> m_error;
};

// Flag accessors of "RESULT" in the property bag.
#define VQ_KMS_RESULT_PROPERTY                                                                                   \
public:                                                                                                          \
    bool result() const { return mcIsTrue(valueForKey(QStringLiteral("result"))); }                              \
    void setResult(bool v) { setValueForKey(QStringLiteral("result"), v); }                                      \
                                                                                                                 \
private:

class KMSDataCommonRequestMessage : public KMSDataCommonMessage {
    VQ_MC_MESSAGE(KMSDataCommonRequestMessage, KMSDataCommonMessage)
public:
    static QString classType() { return MCMessageTypeRequest; }
};

class KMSDataCommonNotificationMessage : public KMSDataCommonMessage {
    VQ_MC_MESSAGE(KMSDataCommonNotificationMessage, KMSDataCommonMessage)
public:
    static QString classType() { return MCMessageTypeNoti; }
};

class KMSDataCommonResponseMessage : public KMSDataCommonMessage, public KMSDataCommonResultFields {
    VQ_MC_MESSAGE_CLASS(KMSDataCommonResponseMessage, KMSDataCommonMessage)
    VQ_KMS_RESULT_PROPERTY
public:
    KMSDataCommonResponseMessage();
    static QString classType() { return MCMessageTypeResponse; }
    static DictionaryPrototypes dictionaryPrototypes();

    void setPropertiesWithDictionary(const QVariant& dictionary) override;
    QVariantMap dictionary() const override;
};

// A response class of the kind above with its class-level name.
#define VQ_KMS_RESPONSE(Class, Name)                                                                             \
    VQ_MC_MESSAGE_CLASS(Class, KMSDataCommonResponseMessage)                                                     \
public:                                                                                                          \
    Class() { initWithClassValues(classType(), classMessageName()); }                                            \
    static QString classMessageName() { return QStringLiteral(Name); }                                           \
                                                                                                                 \
private:
