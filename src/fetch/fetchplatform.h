#ifndef FETCHPLATFORM_H
#define FETCHPLATFORM_H

#include <QString>
#include <QStringList>

#include <functional>

// What a fetch takes from the releases on this system, and what it puts
// into the tools folder; the steps are the same everywhere.
struct FetchAssets
{
    // yt-dlp's asset: a program of one file, or a zip of its folder.
    QString ytdlp;
    QString ytdlpProgram;
    // What of the unpacked zip goes into the tools folder, beside the program.
    QStringList ytdlpCompanions;
    QString deno;
    QString denoProgram;
    // The zip of ffmpeg's builds, none where the system has its own.
    QString ffmpeg;
    QStringList ffmpegPrograms;
    // What to do where gpgv is missing.
    QString gpgvMissing;
    // Where the fetch lists what it placed, for setup and the uninstaller.
    QString record;

    static FetchAssets forLinux();
    static FetchAssets forWindows();
    // This system's (fetchplatform_unix.cpp, fetchplatform_win.cpp).
    static FetchAssets forThisSystem();
};

// The one gpgv the fetch runs, by its full path.
QString systemGpgv();

// Whether the system has proxy settings beyond the environment's.
bool hasSystemProxySettings();

// Calls stop once, from the event loop, when the standard input closes
// (the window's Cancel, or the window gone) or the terminal interrupts.
void stopOnInputClosedOrInterrupt(std::function<void()> stop);

#endif // FETCHPLATFORM_H
