// The suite as installed. This build's install is staged with DESTDIR under
// the prefix /usr the way the Debian package holds it (scripts/package.sh
// --stage) and checked three ways: every path the programs have compiled in
// lies in the staged tree; the files the system reads lie where Debian's
// udev, polkit, systemd and desktop look for them; and the staged veloquin,
// run from there, finds its USB support installer and offers it.
#include "ProgramHarness.h"
#include "QtTestUtil.h"

#include "Uninstaller/UninstallManifest.h"
#include "app/NortavoUSBDriverManager.h"
#include "platform/InstalledPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

using namespace programtest;

namespace {

const QString kPrefix = QStringLiteral("/usr");

QString text(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The first capture of pattern in the file's text; empty when it does not match.
QString capture(const QString& path, const QString& pattern)
{
    return QRegularExpression(pattern, QRegularExpression::MultilineOption).match(text(path)).captured(1);
}

class InstallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_stage = std::make_unique<QTemporaryDir>();
        QProcess stage;
        stage.setProcessChannelMode(QProcess::MergedChannels);
        stage.start(QStringLiteral("bash"), {QStringLiteral(VQ_PACKAGE_SCRIPT), QStringLiteral("--stage"),
                                              QStringLiteral(VQ_BUILD_TREE), root()});
        const bool finished = stage.waitForFinished(240000);
        s_output = stage.readAll();
        s_staged = finished && stage.exitStatus() == QProcess::NormalExit && stage.exitCode() == 0;
    }
    static void TearDownTestSuite() { s_stage.reset(); }

    void SetUp() override { ASSERT_TRUE(s_staged) << "the staged install failed:\n" << s_output.toStdString(); }

    // The package's root folder.
    static QString root() { return QFileInfo(s_stage->path()).canonicalFilePath() + QStringLiteral("/root"); }
    // A path relative to the install prefix, in the staged tree.
    static QString staged(const QString& relative) { return root() + kPrefix + u'/' + relative; }
    // A path of the installed system (/usr/...), in the staged tree.
    static QString inTree(const QString& absolute) { return root() + absolute; }

    static inline std::unique_ptr<QTemporaryDir> s_stage;
    static inline bool s_staged = false;
    static inline QByteArray s_output;
};

TEST_F(InstallTest, EveryPathTheProgramsLookForIsInstalled)
{
    // The programs take the folder above their own as the prefix.
    EXPECT_EQ(platform::installPrefixOf(staged(platform::installedBinDir())), root() + kPrefix);

    const QString resources = platform::installedRelativePath(platform::InstalledFile::Resources);
    struct Expected {
        QString path;
        bool executable;
    };
    const Expected expected[] = {
        {platform::installedRelativePath(platform::InstalledFile::UsbSupportInstaller), true},
        {platform::installedRelativePath(platform::InstalledFile::UsbSupportPolicy), false},
        {platform::installedRelativePath(platform::InstalledFile::ConnLib), false},
        {resources + QStringLiteral("/strings/en.strings"), false},
        {resources + QStringLiteral("/skins/SkinProfile.xml"), false},
        {platform::installedRelativePath(platform::InstalledFile::UserUnit), false},
        {platform::installedRelativePath(platform::InstalledFile::UdevRule), false},
    };
    for (const Expected& file : expected) {
        const QFileInfo info(staged(file.path));
        EXPECT_TRUE(info.isFile()) << file.path.toStdString() << " is not installed";
        if (file.executable) {
            EXPECT_TRUE(info.isExecutable()) << file.path.toStdString() << " is not executable";
        }
    }
    EXPECT_FALSE(QDir(staged(resources + QStringLiteral("/about"))).entryList({QStringLiteral("*.htm")}).isEmpty())
        << "no notices page in " << resources.toStdString();
    // The update key is installed when the build was given one, and only then.
    EXPECT_EQ(QFileInfo(staged(platform::installedRelativePath(platform::InstalledFile::LiveUpdateKey))).isFile(),
              bool(VQ_UPDATE_KEY_CONFIGURED));

    // Everything the uninstaller removes is there to remove.
    for (const QString& path : UninstallManifest::applicationPaths() + UninstallManifest::driverPaths())
        EXPECT_TRUE(QFileInfo::exists(staged(path))) << "the uninstaller's " << path.toStdString() << " is not installed";

    // The paths written at install time name the installed files: the
    // action its installer, the installer the rule and the unit, the unit
    // its daemon.
    const QString policy = staged(platform::installedRelativePath(platform::InstalledFile::UsbSupportPolicy));
    EXPECT_EQ(capture(policy, QStringLiteral("org\\.freedesktop\\.policykit\\.exec\\.path\">([^<]*)<")),
              kPrefix + u'/' + platform::installedRelativePath(platform::InstalledFile::UsbSupportInstaller));
    const QString installer = staged(platform::installedRelativePath(platform::InstalledFile::UsbSupportInstaller));
    const QString installerPrefix = capture(installer, QStringLiteral("^prefix='([^']*)'"));
    EXPECT_EQ(installerPrefix, kPrefix);
    for (const char* variable : {"rule", "unit"}) {
        const QString relative = capture(installer, QStringLiteral("^%1='([^']*)'").arg(QLatin1String(variable)));
        EXPECT_TRUE(QFileInfo(inTree(installerPrefix + u'/' + relative)).isFile())
            << "the installer's " << variable << " " << relative.toStdString() << " is not installed";
    }
    const QString daemon = capture(staged(platform::installedRelativePath(platform::InstalledFile::UserUnit)), QStringLiteral("^ExecStart=(\\S+)"));
    EXPECT_TRUE(daemon.startsWith(kPrefix + u'/')) << daemon.toStdString();
    EXPECT_TRUE(QFileInfo(inTree(daemon)).isExecutable()) << "the unit's " << daemon.toStdString() << " is not installed";
}

TEST_F(InstallTest, SystemFilesLieWhereDebianLooksForThem)
{
    struct SystemFile {
        const char* path;
        const char* reader;
    };
    const SystemFile files[] = {
        {"/usr/lib/udev/rules.d/70-vq-conn-phone.rules", "udev"},
        {"/usr/share/polkit-1/actions/org.veloquin.usb-support.install.policy", "polkit"},
        {"/usr/lib/systemd/user/vq_conn_service.service", "systemd's user managers"},
        {"/usr/share/applications/veloquin.desktop", "the desktop's menus"},
        {"/usr/share/icons/hicolor/scalable/apps/veloquin.svg", "the desktop's icon theme"},
    };
    for (const SystemFile& file : files)
        EXPECT_TRUE(QFileInfo(inTree(QString::fromLatin1(file.path))).isFile())
            << file.path << " is missing, where " << file.reader << " looks";

    // The application checks for the rule where the package puts it.
    EXPECT_TRUE(VQUSBDriverPaths::installed().udevRulesFolders.contains(QStringLiteral("/usr/lib/udev/rules.d")));

    // Nothing else than /usr and the control files; nothing under /usr/local.
    EXPECT_EQ(QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList({QStringLiteral("DEBIAN"), QStringLiteral("usr")}));
    EXPECT_FALSE(QFileInfo::exists(inTree(QStringLiteral("/usr/local"))));

    // The programs on the shared PATH are lower-case and carry the suite's
    // name, so they meet no other package's; the tools are among them.
    const QStringList programs = QDir(inTree(QStringLiteral("/usr/bin"))).entryList(QDir::Files | QDir::NoDotAndDotDot);
    EXPECT_FALSE(programs.isEmpty());
    const QRegularExpression suiteName(QStringLiteral("^(veloquin(-[a-z0-9]+)*|vq_[a-z0-9_]+)$"));
    for (const QString& program : programs)
        EXPECT_TRUE(suiteName.match(program).hasMatch()) << "/usr/bin/" << program.toStdString();
    for (const char* tool : {"veloquin-crash-reporter", "veloquin-support-tool", "veloquin-uninstall"})
        EXPECT_TRUE(programs.contains(QLatin1String(tool))) << tool << " is not installed";

    // The desktop entry starts the installed program and names the installed icon.
    const QString entry = inTree(QStringLiteral("/usr/share/applications/veloquin.desktop"));
    const QString exec = capture(entry, QStringLiteral("^Exec=(\\S+)"));
    EXPECT_TRUE(QFileInfo(inTree(QStringLiteral("/usr/bin/") + exec)).isExecutable()) << "Exec=" << exec.toStdString();
    EXPECT_EQ(capture(entry, QStringLiteral("^Icon=(\\S+)")), QStringLiteral("veloquin"));

    // The maintainer scripts, runnable; the documents Debian requires.
    for (const char* script : {"postinst", "prerm", "postrm"}) {
        const QString path = root() + QStringLiteral("/DEBIAN/") + QLatin1String(script);
        ASSERT_TRUE(QFileInfo(path).isExecutable()) << script;
        EXPECT_EQ(QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-n"), path}), 0) << script << " is not valid sh";
        EXPECT_FALSE(text(path).contains(QRegularExpression(QStringLiteral("^#FUNCTIONS#$"),
                                                            QRegularExpression::MultilineOption)))
            << script << " lacks its functions";
    }
    for (const char* document : {"copyright", "changelog.gz"})
        EXPECT_TRUE(QFileInfo(inTree(QStringLiteral("/usr/share/doc/veloquin/") + QLatin1String(document))).isFile())
            << document;
}

// Without the udev rule and the daemon's unit (the program has no session
// bus, so no unit is active), the staged program offers to install them with
// the installer of its own install rather than looking over Wi-Fi only.
TEST_F(InstallTest, StagedProgramOffersItsUsbSupportInstaller)
{
    ASSERT_FALSE(vqtest::tcpPortListening(15001)) << "something else listens on the QR call-back port 15001";
    Desktop desktop;
    QString error;
    ASSERT_TRUE(desktop.start(&error)) << "no X server: " << error.toStdString();
    Program program(desktop);
    const QString libraries = QFileInfo(staged(platform::installedRelativePath(platform::InstalledFile::ConnLib))).path();
    program.setExecutable(staged(platform::installedBinDir() + QStringLiteral("/veloquin")),
                          {QStringLiteral("LD_LIBRARY_PATH=") + libraries, QStringLiteral("VELOQUIN_RESOURCES=")});
    // Past the start screen: the program looks for phones at once.
    {
        QDir().mkpath(QFileInfo(program.configFile()).path());
        QSettings config(program.configFile(), QSettings::IniFormat);
        config.setValue(QStringLiteral("DID_CLICK_SCAN"), QStringLiteral("true"));
    }
    program.start();

    const QByteArray offer = "offering to install it with " +
                             staged(platform::installedRelativePath(platform::InstalledFile::UsbSupportInstaller)).toUtf8();
    const bool offered = waitFor([&] { return program.log().contains(offer) || !program.running(); }, 60000) &&
                         program.log().contains(offer);
    EXPECT_TRUE(offered) << "no offer of the staged installer; the program's log ends:\n"
                         << program.log().right(6000).toStdString();
    EXPECT_FALSE(program.log().contains("found over Wi-Fi only"));
    program.terminate();
}

} // namespace
