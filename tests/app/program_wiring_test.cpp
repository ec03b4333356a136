// The veloquin program's wiring: every host, registry, environment and hook
// that its classes read is set once the program is assembled as main
// assembles it, and every such slot in the sources is declared, so that one
// added later without its wiring fails here.
#include "app/VeloquinProgram.h"
#include "platform/Wiring.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <set>
#include <string>

namespace {

const QString kSources = QStringLiteral(VQ_SOURCE_DIR "/src");

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

std::set<std::string> declaredNames()
{
    std::set<std::string> names;
    for (const platform::wiring::Slot& slot : platform::wiring::declaredSlots())
        names.insert(slot.name);
    return names;
}

// The text between the brace after `from` and its partner.
QString bracedBody(const QString& text, qsizetype from)
{
    const qsizetype open = text.indexOf(u'{', from);
    if (open < 0)
        return {};
    int depth = 0;
    for (qsizetype i = open; i < text.size(); ++i) {
        if (text[i] == u'{')
            ++depth;
        else if (text[i] == u'}' && --depth == 0)
            return text.mid(open + 1, i - open - 1);
    }
    return {};
}

struct SourceHost {
    QString file;
    QString name; // the slot name, or its prefix "Class::"
    bool prefix = false;
};

// The hosts the sources declare:
// - a process-wide table of services a namespace hands out by reference
//   (`Services& services();`, `DashboardNeighbours& neighbours();`): each of
//   its hooks and pointers, as "ns::services().member";
// - a static setter of a class, or an environment, services, hooks or host
//   setter of a shared instance: "Class::" and any slot of that class.
std::vector<SourceHost> hostsInSources()
{
    std::vector<SourceHost> hosts;
    static const QRegularExpression table(QStringLiteral(R"(^\s*(\w+)\s*&\s*(services|neighbours)\(\)\s*;)"),
                                          QRegularExpression::MultilineOption);
    static const QRegularExpression ns(QStringLiteral(R"(namespace\s+([\w:]+)\s*\{)"));
    static const QRegularExpression hook(QStringLiteral(R"(std::function<.*>\s+(\w+)\s*;)"));
    static const QRegularExpression pointer(QStringLiteral(R"(^\s*[\w:]+\s*\*\s*(\w+)\s*=\s*nullptr;)"));
    static const QRegularExpression klass(QStringLiteral(R"(^(?:class|struct)\s+(\w+)[^;{]*\{)"),
                                          QRegularExpression::MultilineOption);
    static const QRegularExpression staticSetter(QStringLiteral(R"(^\s*static\s+void\s+(set\w+)\s*\()"),
                                                 QRegularExpression::MultilineOption);
    static const QRegularExpression sharedSetter(
        QStringLiteral(R"(^\s*(?:virtual\s+)?void\s+(set\w*(?:Environment|Services|Hooks|Host|Engine|Guide))\s*\()"),
        QRegularExpression::MultilineOption);

    QDirIterator it(kSources, {QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString text = readAll(path);
        const QString relative = QDir(kSources).relativeFilePath(path);

        for (auto m = table.globalMatch(text); m.hasNext();) {
            const auto match = m.next();
            const QString type = match.captured(1);
            const QString accessor = match.captured(2);
            // The namespace that hands it out: the last one opened before it.
            QString space;
            for (auto n = ns.globalMatch(text.left(match.capturedStart())); n.hasNext();)
                space = n.next().captured(1);
            const QRegularExpression start(QStringLiteral(R"((?:struct|class)\s+%1\s*(?::[^{]*)?\{)").arg(type));
            const auto found = start.match(text);
            if (!found.hasMatch())
                continue; // declared elsewhere: an interface, checked as a setter
            const QString body = bracedBody(text, found.capturedStart());
            for (const QString& line : body.split(u'\n')) {
                auto member = hook.match(line);
                if (!member.hasMatch())
                    member = pointer.match(line);
                if (member.hasMatch())
                    hosts.push_back({relative, space + QStringLiteral("::") + accessor + QStringLiteral("().")
                                                   + member.captured(1)});
            }
        }

        for (auto c = klass.globalMatch(text); c.hasNext();) {
            const auto match = c.next();
            const QString name = match.captured(1);
            const QString body = bracedBody(text, match.capturedStart());
            const bool shared = body.contains(QStringLiteral("sharedInstance()"));
            for (auto s = staticSetter.globalMatch(body); s.hasNext();) {
                const QString setter = s.next().captured(1);
                if (!setter.endsWith(QStringLiteral("ForTesting")))
                    hosts.push_back({relative, name + QStringLiteral("::") + setter, true});
            }
            if (shared) {
                for (auto s = sharedSetter.globalMatch(body); s.hasNext();)
                    hosts.push_back({relative, name + QStringLiteral("::") + s.next().captured(1), true});
            }
        }
    }
    return hosts;
}

// Setters that give a value rather than a host the program must fill in.
const QSet<QString> kValueSetters = {
    // The phone's address and file port, given at every connection.
    QStringLiteral("VQNotification::setConnectionType"),
    QStringLiteral("VQNotification::setPhoneHttpPort"),
    // The notification type the phone's app list carries, from its answer.
    QStringLiteral("MCMessageClipboardData::setNotiTypeValue"),
    // The phone model the application drives; the default stands until a USB phone says otherwise.
    QStringLiteral("DeviceConfig::setCurrent"),
    // The vendor command channel's time-outs; the defaults stand unless a caller shortens them.
    QStringLiteral("MTPExtAccessManager::setTimeouts"),
    // A widget's frame, not a host.
    QStringLiteral("View::setFrameOf"),
    // The string tables' folder: found beside the program unless a test names another.
    QStringLiteral("StringTable::setResourceDir"),
    // A text the notification formats; not a setter of anything.
    QStringLiteral("VQNotification::setTimerWithFormat"),
    // The first-launch guide registers itself while it shows and leaves when it goes.
    QStringLiteral("ExpandableItemView::setGuide"),
};

} // namespace

// Every host the sources declare is a declared slot, so that the check below
// sees it.
TEST(ProgramWiring, EveryHostInTheSourcesIsDeclared)
{
    const std::set<std::string> declared = declaredNames();
    QStringList undeclared;
    for (const SourceHost& host : hostsInSources()) {
        if (kValueSetters.contains(host.name))
            continue;
        const std::string name = host.name.toStdString();
        bool found = false;
        if (host.prefix) {
            // "Class::setThing": a slot of the class, "Class::..." .
            const std::string owner = name.substr(0, name.find("::") + 2);
            found = std::any_of(declared.begin(), declared.end(),
                                [&](const std::string& slot) { return slot.rfind(owner, 0) == 0; });
        } else {
            found = declared.count(name) != 0;
        }
        if (!found)
            undeclared << host.name + QStringLiteral(" (") + host.file + u')';
    }
    EXPECT_TRUE(undeclared.isEmpty()) << "hosts with no VQ_WIRED_SLOT beside their storage:\n  "
                                      << undeclared.join(QStringLiteral("\n  ")).toStdString();
}

// The program as main assembles it leaves no declared slot empty.
TEST(ProgramWiring, TheAssembledProgramSetsEverySlot)
{
    QStringList unset;
    int checked = 0;
    const int code = VeloquinProgram::assembleAndRun([&](VeloquinProgram::Assembly&) {
        for (const platform::wiring::Slot& slot : platform::wiring::declaredSlots()) {
            ++checked;
            if (!slot.isSet())
                unset << QString::fromStdString(slot.name);
        }
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_GT(checked, 0) << "no slot declared: the registry is not linked";
    unset.sort();
    EXPECT_TRUE(unset.isEmpty()) << "slots the program leaves empty:\n  " << unset.join(QStringLiteral("\n  ")).toStdString();
}
