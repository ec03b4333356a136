// Reads the skin profile with a bounded stream reader: no DTD, limited depth,
// counts and attribute lengths, so a replaced file cannot exhaust the process.
#include "PSSWindow/SkinProfile.h"

#include "platform/QtLog.h"
#include "platform/StringTable.h"

#include <QFile>
#include <QXmlStreamReader>

#include <mutex>

namespace {

// Turns the skin profile's XML into lists of skins and looks one up by name. load() takes the path
// from profilePath(), reads a bounded number of bytes, and passes them through parse() and find()
// on every call, keeping no parsed result. parse() follows the open elements in a path and gives
// up the whole document when a bound is exceeded or the XML is malformed, so callers get complete
// lists or none.
constexpr const char* kTag = "Skin";

// Guards g_testPath, which a test may set while another thread asks for the path.
std::mutex g_pathMutex;
QString g_testPath;

// Holds the reason for the first bound exceeded; an empty text means that reading may go on.
struct Limits {
    QString problem;
    bool exceeded() const { return !problem.isEmpty(); }
};

// Reads the attributes of the current element, refusing long ones.
bool checkedAttributes(const QXmlStreamReader& xml, Limits& limits)
{
    for (const QXmlStreamAttribute& a : xml.attributes()) {
        // Exactly 256 characters still pass; 257 refuse the document.
        if (a.value().size() > SkinProfile::kMaxAttributeLength || a.name().size() > SkinProfile::kMaxAttributeLength) {
            limits.problem = QStringLiteral("attribute longer than %1 characters").arg(SkinProfile::kMaxAttributeLength);
            return false;
        }
    }
    return true;
}

QString attribute(const QXmlStreamReader& xml, const char* name)
{
    // A missing attribute gives an empty string, which integerValue() then reads as 0.
    return xml.attributes().value(QLatin1String(name)).toString();
}

} // namespace

namespace SkinProfile {

// Skips outer spaces and one sign, then stops at the first character that is not a digit: "12px"
// gives 12, "+7" gives 7, "-5" gives 0 and "999999" gives 100000.
int integerValue(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
        negative = t[i] == u'-';
        ++i;
    }
    qint64 value = 0;
    // Clamping at every digit keeps the product small, so even a long row of digits cannot
    // overflow.
    for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i)
        value = std::min<qint64>(kMaxInteger, value * 10 + (t[i].unicode() - u'0'));
    return negative ? 0 : int(value);
}

std::optional<QList<SkinModel>> parse(const QByteArray& document)
{
    if (document.size() > kMaxFileBytes) {
        VQ_LOG_WARN(kTag) << "skin profile over " << kMaxFileBytes << " bytes: no skins";
        return std::nullopt;
    }
    QXmlStreamReader xml(document);
    Limits limits;
    QList<SkinModel> models;
    // The path of open element names; only Skins/Model/Skin/{Image,LCD,Buttons/Button} is read.
    QStringList path;
    // Points into the lists inside models. Appending a model or skin could move the entries, but
    // both happen only while no Skin element is open, and the pointer is set anew after the
    // append.
    SkinEntry* skin = nullptr;
    bool sawImage = false;
    bool sawLCD = false;

    while (!xml.atEnd() && !limits.exceeded()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference) {
            limits.problem = QStringLiteral("document type declarations are not read");
            break;
        }
        if (token == QXmlStreamReader::EndElement) {
            // The path still holds the closing element here, so a closing Skin is seen at depth 3;
            // the name is removed only afterwards.
            if (path.size() == 3 && path[1] == u"Model" && path[2] == u"Skin")
                skin = nullptr;
            path.removeLast();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        path << xml.name().toString();
        // The name is pushed first, so eight levels pass and the ninth is refused.
        if (path.size() > kMaxDepth) {
            limits.problem = QStringLiteral("elements nested deeper than %1").arg(kMaxDepth);
            break;
        }
        if (!checkedAttributes(xml, limits))
            break;
        const QString name = path.last();
        if (path.size() == 1 && name != u"Skins") {
            // Leaves neither a problem nor a reader error, so the result is an empty list, unlike
            // the nullopt of a refused document.
            break; // another root: no models
        } else if (path.size() == 2 && name == u"Model") {
            if (models.size() >= kMaxModels) {
                limits.problem = QStringLiteral("more than %1 models").arg(kMaxModels);
                break;
            }
            models.append(SkinModel());
        } else if (path.size() == 3 && path[1] == u"Model" && name == u"Skin") {
            // models.last() exists here: the parent Model element appended it when it opened.
            if (models.last().size() >= kMaxSkinsPerModel) {
                limits.problem = QStringLiteral("more than %1 skins in a model").arg(kMaxSkinsPerModel);
                break;
            }
            models.last().append(SkinEntry{attribute(xml, "name"), {}, {}, {}});
            skin = &models.last().last();
            // Each skin starts afresh, so "first one counts" holds within one skin only.
            sawImage = sawLCD = false;
        } else if (skin && path.size() == 4 && name == u"Image") {
            // A repeated element reads as a list; the first one counts.
            if (!sawImage)
                skin->image = attribute(xml, "Image");
            // Set even if the attribute was missing, so a later Image element does not fill the
            // gap.
            sawImage = true;
        } else if (skin && path.size() == 4 && name == u"LCD") {
            if (!sawLCD)
                skin->lcd = {integerValue(attribute(xml, "top")), integerValue(attribute(xml, "bottom")),
                             integerValue(attribute(xml, "left")), integerValue(attribute(xml, "right"))};
            sawLCD = true;
        } else if (skin && path.size() == 5 && path[3] == u"Buttons" && name == u"Button") {
            if (skin->buttons.size() >= kMaxButtonsPerSkin) {
                limits.problem = QStringLiteral("more than %1 buttons in a skin").arg(kMaxButtonsPerSkin);
                break;
            }
            skin->buttons.append({attribute(xml, "name"), integerValue(attribute(xml, "x")),
                                  integerValue(attribute(xml, "y")), integerValue(attribute(xml, "width")),
                                  integerValue(attribute(xml, "height"))});
        }
    }
    // Breaking off at a bound leaves the reader without an error of its own, so this needs a
    // separate check.
    if (limits.exceeded()) {
        VQ_LOG_WARN(kTag) << "skin profile refused (" << limits.problem << "): no skins";
        return std::nullopt;
    }
    // An error near the end also discards the models read before it.
    if (xml.hasError()) {
        VQ_LOG_WARN(kTag) << "skin profile unreadable at line " << xml.lineNumber() << ": " << xml.errorString();
        return std::nullopt;
    }
    return models;
}

std::optional<SkinEntry> find(const QList<SkinModel>& models, const QString& name)
{
    std::optional<SkinEntry> found;
    for (const SkinModel& model : models) {
        for (const SkinEntry& skin : model) {
            if (skin.name == name) {
                found = skin;
                // Leaves this model only; the search goes on, so a match in a later model replaces
                // this one.
                break;
            }
        }
    }
    return found;
}

QString profilePath()
{
    std::lock_guard lock(g_pathMutex);
    if (!g_testPath.isEmpty())
        return g_testPath;
    return platform::StringTable::resourceDir() + QStringLiteral("/skins/SkinProfile.xml");
}

void setProfilePathForTesting(const QString& path)
{
    std::lock_guard lock(g_pathMutex);
    g_testPath = path;
}

std::optional<SkinEntry> load(const QString& name)
{
    QFile file(profilePath());
    if (!file.open(QIODevice::ReadOnly)) {
        VQ_LOG_WARN(kTag) << "no skin profile at " << file.fileName();
        return std::nullopt;
    }
    if (file.size() > kMaxFileBytes) {
        VQ_LOG_WARN(kTag) << "skin profile over " << kMaxFileBytes << " bytes: no skins";
        return std::nullopt;
    }
    // Asks for one byte more than allowed: if the file grew after the size check, parse() sees
    // 262145 bytes and refuses it instead of reading a cut-off document.
    const std::optional<QList<SkinModel>> models = parse(file.read(kMaxFileBytes + 1));
    // An unreadable profile and an unknown name both come back as nullopt.
    return models ? find(*models, name) : std::nullopt;
}

} // namespace SkinProfile
