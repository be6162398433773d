#include "fetch/fetchplatform.h"

// Each system's, in one place, so that the tests of either run on both.
FetchAssets FetchAssets::forLinux()
{
    FetchAssets assets;
    // The zipimport, which runs on the Python that Debian's yt-dlp brings.
    assets.ytdlp = QStringLiteral("yt-dlp");
    assets.ytdlpProgram = QStringLiteral("yt-dlp");
    assets.deno = QStringLiteral("deno-x86_64-unknown-linux-gnu.zip");
    assets.denoProgram = QStringLiteral("deno");
    assets.gpgvMissing = QStringLiteral("install it (sudo apt install gpgv), then try again");
    // Debian's ffmpeg is current enough for yt-dlp.
    return assets;
}

FetchAssets FetchAssets::forWindows()
{
    FetchAssets assets;
    // The one-folder build, which starts without unpacking itself first.
    assets.ytdlp = QStringLiteral("yt-dlp_win.zip");
    assets.ytdlpProgram = QStringLiteral("yt-dlp.exe");
    assets.ytdlpCompanions = { QStringLiteral("_internal") };
    assets.deno = QStringLiteral("deno-x86_64-pc-windows-msvc.zip");
    assets.denoProgram = QStringLiteral("deno.exe");
    assets.ffmpeg = QStringLiteral("ffmpeg-master-latest-win64-gpl.zip");
    assets.ffmpegPrograms = { QStringLiteral("ffmpeg.exe"), QStringLiteral("ffprobe.exe") };
    assets.gpgvMissing = QStringLiteral("Tavilon's installation is incomplete; install it again");
    assets.record = QStringLiteral("fetched.txt");
    return assets;
}
