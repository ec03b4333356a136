// Report analysis and the crash-log form: prepared text, exception, crash
// site, file name and the form's exact bytes.
#include "CrashReporter/CrashLogAnalysis.h"
#include "platform/Log.h"

#include <gtest/gtest.h>

using namespace CrashLogAnalysis;

namespace {

// Thread 0 serves several tests at once: frame 0 lies in a system library, frame 1 is the first of
// the application's own, and frame 3 is the image the special-frame rule points to. The empty line
// after frame 3 ends the crashed thread's list. The two spaces after the Exception Type label
// matter too, because ExceptionValues shows that with one space the first word is passed over.
const QString kMainReport = QStringLiteral(
    "Process:               veloquin [4242]\n"
    "Version:               3.0.1\n"
    "\n"
    "Exception Type:  SIGSEGV\n"
    "Exception Codes: SEGV_MAPERR at 0x0000000000000000\n"
    "\n"
    "Crashed Thread:        0\n"
    "\n"
    "VM Region Summary:\n"
    "ReadOnly portion of Libraries: Total=1.0M\n"
    "\n"
    "Thread 0 Crashed:\n"
    "0   libc.so.6                      0x00007f0000001000 memcpy + 16\n"
    "1   veloquin                       0x0000555500001000 _ZN4Pipe4pushEv + 32\n"
    "2   veloquin                       0x0000555500002000 main + 772\n"
    "3   libQt6Widgets.so.6             0x00007f0000003000 _ZN12QApplication4execEv + 8\n"
    "\n"
    "Thread 1:\n"
    "0   libc.so.6                      0x00007f0000004000 poll + 4\n");

// Builds a rule that knows the default modules. The marker and image stay unset unless a case
// wants the special frame.
CrashSiteRule rule(QString marker = {}, QString image = {})
{
    return {defaultModuleSet(), marker, image};
}

} // namespace

// The program name veloquin is reported as VeloquinMac, while another program's name passes
// through unchanged. The region block is copied to the front rather than moved: the prepared text
// still ends with the whole report, plus one newline.
TEST(CrashLogAnalysis, PreparesNameVersionAndRegionBlockFirst)
{
    const PreparedLog log = prepareLogText(kMainReport);
    EXPECT_EQ(log.appName, "VeloquinMac");
    EXPECT_EQ(log.appVersion, "3.0.1");
    EXPECT_TRUE(log.text.startsWith("VM Region Summary:\nReadOnly portion of Libraries: Total=1.0M\nProcess:"));
    EXPECT_TRUE(log.text.endsWith(kMainReport + u'\n'));

    // This text has no region block and its version is not dotted, and neither keeps the name and
    // version from being read.
    const PreparedLog other = prepareLogText(QStringLiteral("Process: vq_conn_service [1]\nVersion: 2_1\n"));
    EXPECT_EQ(other.appName, "vq_conn_service");
    EXPECT_EQ(other.appVersion, "2_1");
    // Without a Process line the name stays empty even though a version is there. The uploader's
    // tests rely on this to hold such reports back.
    EXPECT_TRUE(prepareLogText(QStringLiteral("Version: 1\nno process line\n")).appName.isEmpty());
}

// The values are read from the prepared text, as in an upload, so the copied region block in front
// must not disturb the search for the labels.
TEST(CrashLogAnalysis, ExceptionValues)
{
    const QVariantMap e = crashLogElement(prepareLogText(kMainReport).text);
    EXPECT_EQ(e.value("Exception Type").toString(), "SIGSEGV");
    EXPECT_EQ(e.value("Exception Codes").toString(), "SEGV_MAPERR at 0x0000000000000000");
    // One space after the label leaves the fourth field empty, as the service has always seen it.
    EXPECT_EQ(crashLogElement(QStringLiteral("Exception Type: X Y\n")).value("Exception Type").toString(), "Y");
    // Text without the labels gives an empty map, not keys with empty values.
    EXPECT_TRUE(crashLogElement(QStringLiteral("nothing\n")).isEmpty());
}

// The rule's modules count only for the application itself. For VeloquinMac the libc frame is
// skipped and frame 1 is chosen; for another program, or with no modules in the rule, frame 0 is
// taken as it stands.
TEST(CrashLogAnalysis, CrashSite)
{
    const QString text = prepareLogText(kMainReport).text;
    struct Case {
        const char* what;
        QString appName;
        CrashSiteRule rule;
        QString lib;
        // The address is left out and the rest of the frame keeps a space after its last word, so
        // frame 1 gives "_ZN4Pipe4pushEv + 32 ". The digest and the file name include that space.
        QString method;
    } cases[] = {
        {"own frame of the application", "VeloquinMac", rule(), "veloquin", "_ZN4Pipe4pushEv + 32 "},
        {"another program: first frame", "vq_conn_service", rule(), "libc.so.6", "memcpy + 16 "},
        {"no own module: first frame", "VeloquinMac", CrashSiteRule{}, "libc.so.6", "memcpy + 16 "},
    };
    for (const Case& c : cases) {
        const QVariantMap site = getCrashedLibInfo(text, c.appName, c.rule);
        EXPECT_EQ(site.value("Crash Thread Num").toString(), "0") << c.what;
        EXPECT_EQ(site.value("Crashed Lib").toString(), c.lib) << c.what;
        EXPECT_EQ(site.value("Crashed Method").toString(), c.method) << c.what;
    }

    // The special-frame rule, with its two texts set.
    QString mainFirst = text;
    // Frame 1 now reads main + 772, so the application's first own frame is the marker. The rule
    // then moves the site on to frame 3, the one from the named image, and takes both library and
    // method from there.
    mainFirst.replace(QStringLiteral("_ZN4Pipe4pushEv + 32"), QStringLiteral("main + 772"));
    const QVariantMap special = getCrashedLibInfo(mainFirst, "VeloquinMac", rule("main + 772", "libQt6Widgets.so.6"));
    EXPECT_EQ(special.value("Crashed Lib").toString(), "libQt6Widgets.so.6");
    EXPECT_EQ(special.value("Crashed Method").toString(), "_ZN12QApplication4execEv + 8 ");

    // Frames running to the end of the text give no site.
    const QVariantMap open = getCrashedLibInfo(QStringLiteral("Crashed Thread: 0\nThread 0 Crashed:\n0 a 0x1 f"),
                                               "x", rule());
    EXPECT_FALSE(open.contains("Crashed Lib"));
}

// Follows one report through to the upload's file name and tagged text. The file name has its
// parts separated by #, so a # inside the report's own words would shift them; the exception type
// is altered here to hold one.
TEST(CrashLogAnalysis, TaggedTextAndFileName)
{
    QString report = kMainReport;
    // The # comes out as a dash in the file name, the tagged text and the digest's input alike.
    report.replace(QStringLiteral("SIGSEGV"), QStringLiteral("SIG#SEGV"));
    const PreparedLog log = prepareLogText(report);
    UploadContext c{"0123456789abcdef0123456789abcdef", "GB", "12", "en_GB",
                    QDateTime(QDate(2014, 5, 6), QTime(10, 15, 0))};
    const CrashUpload up = generateCcrUploadData2(log, c, rule());
    // The digest covers type, library and method joined without separators. The method goes in
    // raw, with its plus sign and spaces, while the file name shows it cleaned: " + 32 " becomes
    // "---32-".
    const QString md5 = getEncryptString(QStringLiteral("SIG-SEGVveloquin_ZN4Pipe4pushEv + 32 "));
    EXPECT_EQ(up.fileName, "pcsw#SIG-SEGV#veloquin_ZN4Pipe4pushEv---32-#VeloquinMac#3.0.1#" + md5
                               + "#2014-05-06-10-15-00.txt");
    // Lines end in CR LF, and the exception type and codes run together with nothing between them.
    // The comment is a dash when there is none.
    EXPECT_TRUE(up.taggedText.startsWith(
        "[MAC_ADDRESS]0123456789abcdef0123456789abcdef\r\n[OS_Version]12\r\n[OS_Locale]en_GB\r\n"
        "[SW_Version]3.0.1\r\n[Date]2014-05-06 10:15:00\r\n[Comments]-\r\n"
        "[ExceptionType]SIG-SEGVSEGV_MAPERR at 0x0000000000000000\r\n"
        "[LastCallStack]_ZN4Pipe4pushEv + 32 \r\n[FaultMethod]_ZN4Pipe4pushEv + 32 \r\n"
        "[Application]VeloquinMac\r\n[StackTrace]\r\nVM Region Summary:"));
    // Report text is never read as a placeholder.
    const PreparedLog tricky = prepareLogText(QStringLiteral("Process: a%1 [1]\nVersion: %2\n"));
    // A version that reads %2 must arrive unchanged. Filling the template one argument after
    // another would replace it with a later value.
    EXPECT_TRUE(generateCcrUploadData2(tricky, c, rule()).taggedText.contains("[SW_Version]%2\r\n"));
}

// Compares the complete log of one analysis, line by line and in order, so a step that is added,
// dropped or moved fails the test.
TEST(CrashLogAnalysis, EachStepOfTheAnalysisIsLoggedAndNeverTheMachinesId)
{
    std::vector<std::string> lines;
    // The sink holds a reference to lines, so it is taken out again right after the analysis,
    // before anything else can log into it.
    platform::log::setSink([&lines](platform::log::Level, std::string_view tag, std::string_view message) {
        if (tag == "Crash Log")
            lines.emplace_back(message);
    });
    const QString deviceId = QStringLiteral("0123456789abcdef0123456789abcdef");
    const UploadContext c{deviceId, "GB", "12", "en_GB", QDateTime(QDate(2014, 5, 6), QTime(10, 15, 0))};
    const CrashUpload up = generateCcrUploadData2(prepareLogText(kMainReport), c, rule());
    platform::log::setSink({});

    const std::string md5 = getEncryptString(QStringLiteral("SIGSEGVveloquin_ZN4Pipe4pushEv + 32 ")).toStdString();
    const std::vector<std::string> expected{
        "element = {Exception Codes = SEGV_MAPERR at 0x0000000000000000; Exception Type = SIGSEGV}",
        "parsedExceptionType = SIGSEGV",
        "parsedExceptionCodes = SEGV_MAPERR at 0x0000000000000000",
        "crashinfo {Crash Thread Num = 0; Crashed Lib = veloquin; Crashed Method = _ZN4Pipe4pushEv + 32 }",
        "crashed Thread num : 0",
        "crashed Library : veloquin",
        "crashed Method : _ZN4Pipe4pushEv + 32 ",
        "appName = VeloquinMac",
        "appVersion = 3.0.1",
        "encryptStringFromError = " + md5,
        "curDate = 2014-05-06 10:15:00",
        "exceptionFileName = " + up.fileName.toStdString(),
    };
    EXPECT_EQ(lines, expected);
    // This runs even if the comparison above failed, and then shows whether the difference was a
    // leaked id.
    for (const std::string& line : lines)
        EXPECT_EQ(line.find(deviceId.toStdString()), std::string::npos) << line;
}

TEST(CrashLogAnalysis, SmallHelpers)
{
    // The region is the part after the underscore or hyphen. A locale without one, such as C or
    // de, falls back to US.
    EXPECT_EQ(regionCodeFromLocale("en_GB"), "GB");
    EXPECT_EQ(regionCodeFromLocale("pt-BR"), "BR");
    EXPECT_EQ(regionCodeFromLocale("C"), "US");
    EXPECT_EQ(regionCodeFromLocale("de"), "US");
    // The 18 characters before the letter each become one dash, so the length is kept. The # is
    // left alone because it separates the parts of an upload's file name.
    EXPECT_EQ(makeAvailableFileName(" :;,\"'~!%/\\|+()<>&a#"), "------------------a#");
    EXPECT_EQ(getEncryptString(""), "d41d8cd98f00b204e9800998ecf8427e");
    // Hashing stops at the first NUL: of the seven characters given here, the first three count.
    EXPECT_EQ(getEncryptString(QString::fromLatin1("abc\0def", 7)), getEncryptString("abc"));
}

// Compares every byte, since the form departs from a usual multipart body in small ways, such as
// the semicolon after the field names and the missing closing dashes. Tidying any of them changes
// what the service receives.
TEST(CrashLogUploadForm, WholeBody)
{
    const QByteArray form = crashLogUploadForm("dev", "US", "VeloquinMac", "f.txt", "T");
    const QByteArray expected =
        "\r\n--AaB03x\r\n"                                              // boundary
        "Content-Disposition: form-data; name=\"deviceID\";\r\n\r\n"     // field header, note the ";"
        "dev\r\n"                                                       // device id
        "\r\n--AaB03x\r\n"                                              // boundary
        "Content-Disposition: form-data; name=\"regionCode\";\r\n\r\n"
        "US\r\n"                                                        // region code
        "\r\n--AaB03x\r\n"
        "Content-Disposition: form-data; name=\"modelName\";\r\n\r\n"
        "VeloquinMac\r\n"                                               // application name
        "\r\n--AaB03x\r\n"
        "Content-Disposition: form-data; name=\"user_feedback\";\r\n\r\n"
        "-\r\n"                                                         // no comment
        "\r\n--AaB03x\r\n"
        "Content-Disposition: form-data; name=\"upload_crash[]\"; filename=\"f.txt\"\r\n\r\n"
        "T"                                                             // tagged text
        "\r\n"                                                          // end of the file part
        "\r\n--AaB03x\r\n";                                             // last boundary, no closing "--"
    EXPECT_EQ(form, expected);
    // The header has to name the same boundary the body is cut with.
    EXPECT_EQ(formContentType(), "multipart/form-data, boundary=AaB03x");
}
