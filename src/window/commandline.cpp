#include "tavilonwindow.h"
#include "platform/platformforms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

OutputFolder TavilonWindow::outputFolder() const
{
    return OutputFolder::native(outputDirEdit->text());
}

// ffmpeg: whether yt-dlp will find it, to take the sound out of a video.
QStringList TavilonWindow::buildArguments(bool ffmpeg)
{
    const QString url = urlEdit->text().trimmed();
    const QString folder = outputFolder().expanded();
    const QString formatKey = formatCombo->currentData().toString();
    const QString qualityKey = qualityCombo->currentData().toString();
    const bool playlist = playlistCheckBox->isChecked();

    QStringList arguments;
    // --no-playlist only picks the video of a URL that names a video and a
    // playlist; a channel, a playlist or a page of several videos is still
    // a playlist to yt-dlp, of which one item is then taken.
    if (!playlist)
        arguments << QStringLiteral("--no-playlist") << QStringLiteral("--playlist-items")
                  << QStringLiteral("1");

    if (formatKey == QLatin1String("mp3")) {
        arguments << QStringLiteral("-x") << QStringLiteral("--audio-format")
                  << QStringLiteral("mp3") << QStringLiteral("--audio-quality")
                  << (qualityKey == QLatin1String("0") ? qualityKey : qualityKey + u'K');
    } else if (formatKey == QLatin1String("m4a") && ffmpeg) {
        // A site of combined formats only gives its sound from a video. An
        // m4a stream stays as it came: yt-dlp does not convert a file
        // already in the format.
        arguments << QStringLiteral("-f") << QStringLiteral("bestaudio[ext=m4a]/bestaudio/best")
                  << QStringLiteral("-x") << QStringLiteral("--audio-format")
                  << QStringLiteral("m4a");
    } else if (formatKey == QLatin1String("m4a")) {
        arguments << QStringLiteral("-f") << QStringLiteral("bestaudio[ext=m4a]/bestaudio");
    } else if (formatKey == QLatin1String("720p") || formatKey == QLatin1String("1080p")) {
        const QString height = formatKey.chopped(1);
        // <=? lets a format of unknown height pass, as a plain video file's is.
        arguments << QStringLiteral("-f")
                  << QStringLiteral("bestvideo[height<=?%1][ext=mp4]+bestaudio[ext=m4a]"
                                    "/bestvideo[height<=?%1]+bestaudio/best[height<=?%1]")
                             .arg(height)
                  << QStringLiteral("--merge-output-format") << QStringLiteral("mp4");
    } else {
        arguments << QStringLiteral("-f") << QStringLiteral("bestvideo+bestaudio/best")
                  << QStringLiteral("--merge-output-format") << QStringLiteral("mp4");
    }

    arguments << QStringLiteral("-o") << PlatformForms::native().outputTemplate(folder);
    arguments << QStringLiteral("--newline");
    // A frozen yt-dlp.exe writes the ANSI code page into a pipe and ignores
    // PYTHONIOENCODING; this makes every build of it write UTF-8.
    arguments << QStringLiteral("--encoding") << QStringLiteral("utf-8");
    // A URL such as "--batch-file=..." must reach the tool as a URL, never as an option.
    arguments << QStringLiteral("--") << url;
    return arguments;
}
