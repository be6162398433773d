/*
 * Finds the yt-dlp options file to point a user to, and shortens a path for display. The search
 * lists its candidate paths in order of precedence, then takes the first that exists and is no
 * folder; nothing is created or opened.
 */
#include "run/toolconfigfile.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

QString userConfigFile()
{
    // yt-dlp's folders, in the order it looks in them.
    const QString home = QDir::homePath();
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty())
        configHome = home + QStringLiteral("/.config");
    QStringList folders = { configHome + QStringLiteral("/yt-dlp") };
    const QString appData = QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA"));
    if (!appData.isEmpty())
        folders << appData + QStringLiteral("/yt-dlp");
    folders << home + QStringLiteral("/.yt-dlp");

    QStringList files;
    for (const QString &folder : folders) {
        const QString parent = QFileInfo(folder).path();
        // For ~/.config/yt-dlp this is ~/.config/yt-dlp.conf, beside the folder; for ~/.yt-dlp it
        // is ~/yt-dlp.conf.
        files << parent + QStringLiteral("/yt-dlp.conf");
        if (folder.endsWith(QLatin1String("/.yt-dlp")))
            files << parent + QStringLiteral("/yt-dlp.conf.txt");
        files << folder + QStringLiteral("/config") << folder + QStringLiteral("/config.txt");
    }
    for (const QString &file : files) {
        if (QFileInfo(file).isFile())
            return file;
    }
    return configHome + QStringLiteral("/yt-dlp/config");
}

QString shownPath(const QString &file)
{
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(file);
#else
    const QString home = QDir::homePath();
    // The added slash keeps /home/anna from matching a home of /home/ann.
    if (file.startsWith(home + u'/'))
        return u'~' + file.mid(home.size());
    return file;
#endif
}
