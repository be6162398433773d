#ifndef STARTARGUMENTS_H
#define STARTARGUMENTS_H

#include <QString>
#include <QStringList>

// What Tavilon was started with: nothing, one web address for the URL
// field (a desktop entry's %u, a script, a browser's "open with"), or
// --help or --version, beside Qt's own options (-platform, -style, ...),
// which the application object takes. Anything else is refused before the window or the
// running Tavilon sees it, since an argument that yt-dlp would read as an
// option must never reach its command line.
struct StartArguments
{
    // For the field; empty for none.
    QString url;
    // Printed instead of a window: the help, the version, or the refusal.
    QString message;
    bool refused = false;

    // The arguments after the program's name.
    static StartArguments parse(const QStringList &arguments);
    // An http or https address with a host, and nothing a URL cannot hold.
    static bool isWebUrl(const QString &text);
};

// Each system's own, in startarguments_*.cpp.
// The arguments after the program's name, as the user gave them: on
// Windows from the wide command line, which the narrow argv would have
// squeezed into the ANSI code page.
QStringList programArguments(int argc, char *argv[]);
// Standard output, or standard error for a refusal. A Windows GUI program
// has neither unless they were redirected: there it writes to the console
// it was started from, and without one shows a message box.
void tellUser(const QString &text, bool refusal);

#endif // STARTARGUMENTS_H
