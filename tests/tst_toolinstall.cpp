#include "toolinstall.h"

#include <QTest>

Q_DECLARE_METATYPE(ToolInstall)

class ToolInstallTest : public QObject
{
    Q_OBJECT

private slots:
    void kind_data();
    void kind();
};

void ToolInstallTest::kind_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("toolsFolder");
    QTest::addColumn<QString>("home");
    QTest::addColumn<ToolInstall>("expected");

    QTest::newRow("bare name") << "yt-dlp"
                               << "/opt/t/tools"
                               << "/home/u" << ToolInstall::Other;
#ifdef Q_OS_WIN
    const QString tools = QStringLiteral(R"(C:/Users/u/AppData/Local/Programs/Tavilon\tools)");
    QTest::newRow("bundled") << "C:/Users/u/AppData/Local/Programs/Tavilon/tools/yt-dlp.exe"
                             << tools << "C:/Users/u" << ToolInstall::Bundled;
    QTest::newRow("bundled, other case and separators")
            << R"(c:\users\U\AppData\Local\Programs\tavilon\TOOLS\yt-dlp.exe)" << tools
            << "C:/Users/u" << ToolInstall::Bundled;
    QTest::newRow("pipx under the profile")
            << "C:/Users/u/.local/bin/yt-dlp.exe" << tools << "C:/Users/u" << ToolInstall::User;
    QTest::newRow("pipx, other case and separators")
            << R"(c:\users\U\.LOCAL\Bin\yt-dlp.exe)" << tools << "C:/Users/u" << ToolInstall::User;
    QTest::newRow("pip for the user")
            << "C:/Users/u/AppData/Roaming/Python/Python312/Scripts/yt-dlp.exe" << tools
            << "C:/Users/u" << ToolInstall::User;
    QTest::newRow("a Python's own pip") << "C:/Program Files/Python312/Scripts/yt-dlp.exe" << tools
                                        << "C:/Users/u" << ToolInstall::User;
    QTest::newRow("winget") << "C:/Users/u/AppData/Local/Microsoft/WinGet/Links/yt-dlp.exe" << tools
                            << "C:/Users/u" << ToolInstall::Other;
    QTest::newRow("winget's package folder")
            << "C:/Users/u/AppData/Local/Microsoft/WinGet/Packages/yt-dlp.yt-dlp_Microsoft.Winget."
               "Source_8wekyb3d8bbwe/yt-dlp.exe"
            << tools << "C:/Users/u" << ToolInstall::Other;
    QTest::newRow("Scoop") << "C:/Users/u/scoop/shims/yt-dlp.exe" << tools << "C:/Users/u"
                           << ToolInstall::Other;
    QTest::newRow("a folder of the user's own")
            << "C:/Users/u/Downloads/yt-dlp.exe" << tools << "C:/Users/u" << ToolInstall::Other;
    QTest::newRow("beneath .local/bin") << "C:/Users/u/.local/bin/old/yt-dlp.exe" << tools
                                        << "C:/Users/u" << ToolInstall::Other;
    QTest::newRow("a folder of its own")
            << "C:/Tools/yt-dlp.exe" << tools << "C:/Users/u" << ToolInstall::Other;
    QTest::newRow("another user's profile")
            << "C:/Users/u2/yt-dlp.exe" << tools << "C:/Users/u" << ToolInstall::Other;
#else
    QTest::newRow("bundled") << "/opt/t/tools/yt-dlp"
                             << "/opt/t/tools"
                             << "/home/u" << ToolInstall::Bundled;
    QTest::newRow("bundled beats home") << "/home/u/Apps/t/tools/yt-dlp"
                                        << "/home/u/Apps/t/tools"
                                        << "/home/u" << ToolInstall::Bundled;
    QTest::newRow("tools folder not clean") << "/opt/t/tools/yt-dlp"
                                            << "/opt/t/./tools/"
                                            << "/home/u" << ToolInstall::Bundled;
    QTest::newRow("a folder beneath tools") << "/opt/t/tools/old/yt-dlp"
                                            << "/opt/t/tools"
                                            << "/home/u" << ToolInstall::Other;
    QTest::newRow("system package") << "/usr/bin/yt-dlp"
                                    << "/opt/t/tools"
                                    << "/home/u" << ToolInstall::System;
    QTest::newRow("administrator's pip") << "/usr/local/bin/yt-dlp"
                                         << "/opt/t/tools"
                                         << "/home/u" << ToolInstall::Other;
    QTest::newRow("pipx") << "/home/u/.local/bin/yt-dlp"
                          << "/opt/t/tools"
                          << "/home/u" << ToolInstall::User;
    QTest::newRow("home with a slash") << "/home/u/.local/bin/yt-dlp"
                                       << "/opt/t/tools"
                                       << "/home/u/" << ToolInstall::User;
    QTest::newRow("another user's home") << "/home/u2/bin/yt-dlp"
                                         << "/opt/t/tools"
                                         << "/home/u" << ToolInstall::Other;
    QTest::newRow("no home") << "/srv/yt-dlp"
                             << "/opt/t/tools"
                             << "" << ToolInstall::Other;
#endif
}

void ToolInstallTest::kind()
{
    QFETCH(QString, program);
    QFETCH(QString, toolsFolder);
    QFETCH(QString, home);
    QFETCH(ToolInstall, expected);

    QCOMPARE(toolInstallOf(program, toolsFolder, home), expected);
}

QTEST_APPLESS_MAIN(ToolInstallTest)
#include "tst_toolinstall.moc"
