#include "run/failurehints.h"
#include "platform/platformforms.h"
#include "run/toolconfigfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// AlsoAfterComplete: yt-dlp only warns, and a run that goes on with less
// still succeeds.
enum When { AfterFailure, AlsoAfterComplete };
// NamingOutputFolder: yt-dlp is denied other files too, such as a browser's
// cookie store, and that is no fault of the folder.
enum Where { AnyLine, NamingOutputFolder };
// Fallback: yt-dlp adds this wording to many errors, so it speaks only when
// no other row explains the failure.
enum Weight { Telling, Fallback };

PlatformForms formsOf(const HintContext &context)
{
    return context.windows ? PlatformForms::windowsForms() : PlatformForms::unixForms();
}

struct FailureRow
{
    FailureKind kind;
    // yt-dlp's wording, lower case, with a plain apostrophe.
    QStringList signatures;
    When when;
    Where where;
    Weight weight;
    QString (*hint)(const HintContext &);
    // The row speaks only where this wording was seen too, anywhere in the run.
    QString companion = QString();
    // Kinds whose advice this row's hint gives already.
    QList<FailureKind> covers = {};
};

QString browserCookiesHint(const HintContext &context)
{
    const QString cookiesFile = context.windows ? QStringLiteral("C:\\path\\to\\cookies.txt")
                                                : QStringLiteral("/path/to/cookies.txt");
    return QStringLiteral("Hint: yt-dlp could not read the cookies of the browser that a "
                          "--cookies-from-browser line names: Chrome and Edge hold them while "
                          "they run, and keep them where yt-dlp cannot decrypt them. Sign in to "
                          "the site with Firefox and make that line --cookies-from-browser "
                          "firefox, or export a cookies.txt and make it --cookies \"%1\", in "
                          "yt-dlp's configuration file, which Tavilon's downloads read: %2.")
            .arg(cookiesFile, toolConfigFileAdvice(context));
}

QString rateLimitHint(const HintContext &context)
{
    return QStringLiteral("Hint: the site has had too many requests from you for now; YouTube "
                          "holds them back for up to an hour. Wait, then try again. For long "
                          "playlists, add the line --sleep-requests 1.25 to yt-dlp's "
                          "configuration file, which Tavilon's downloads read, so that yt-dlp "
                          "waits between its requests: %1.")
            .arg(toolConfigFileAdvice(context));
}

QString signInHint(const HintContext &context)
{
    const QString lead = QStringLiteral("Hint: the site wants you signed in. Sign in there with "
                                        "Firefox, then add the line "
                                        "--cookies-from-browser firefox to yt-dlp's configuration "
                                        "file, which Tavilon's "
                                        "downloads read: %1. ")
                                 .arg(toolConfigFileAdvice(context));
    if (context.windows) {
        return lead
                + QStringLiteral("Chrome and Edge often cannot be read while they run, so use "
                                 "Firefox, or export a cookies.txt and add --cookies "
                                 "\"C:\\path\\to\\cookies.txt\" instead.");
    }
    return lead
            + QStringLiteral("Or export a cookies.txt and add --cookies \"/path/to/cookies.txt\" "
                             "instead.");
}

// Where deno comes from for the yt-dlp that ran.
QString denoAdvice(const HintContext &context)
{
    if (context.fetchOffered) {
        return QStringLiteral("Right-click the log and choose %1: Tavilon fetches deno with a "
                              "current yt-dlp.")
                .arg(toolFetchItemText(context.windows, context.install));
    }
    if (context.windows) {
        return QStringLiteral("Get deno for Windows from deno's releases page on GitHub and put "
                              "deno.exe into the tools folder: %1")
                .arg(context.toolsFolder);
    }
    return QStringLiteral(
            "Debian 12 has no deno: get deno for Linux from deno's releases page on GitHub and "
            "unpack the deno program into ~/.local/bin, which is on your PATH once that folder "
            "exists (log in again after creating it).");
}

QString javaScriptRuntimeHint(const HintContext &context)
{
    return QStringLiteral("Hint: YouTube needs a JavaScript runtime; without one some formats "
                          "are missing. ")
            + denoAdvice(context);
}

QString outdatedToolHint(const HintContext &context)
{
    return QStringLiteral("Hint: this yt-dlp may be too old for the site; sites change often. ")
            + currentToolAdvice(context);
}

// YouTube's streams answer 403 to a yt-dlp that cannot prove itself (PO
// tokens) or stream its newer way (SABR); a current one with deno can.
QString youTubeTokensHint(const HintContext &context)
{
    const QString lead = QStringLiteral(
            "Hint: YouTube refused this yt-dlp the video: it now wants proofs (PO tokens) and "
            "ways of streaming that only a current yt-dlp, with deno, gets past. Get both "
            "first, then try again. ");
    if (context.fetchOffered && context.install != ToolInstall::Fetched) {
        return lead
                + QStringLiteral("Right-click the log and choose %1: Tavilon fetches both %2, "
                                 "and uses them from then on.")
                          .arg(toolFetchItemText(context.windows, context.install),
                               context.windows ? QStringLiteral("into the tools folder beside it")
                                               : QStringLiteral("for your user"));
    }
    if (context.fetchOffered)
        return lead + currentToolAdvice(context);
    return lead + currentToolAdvice(context) + u' ' + denoAdvice(context);
}

// yt-dlp makes an MP3 from the sound of whatever the site offers.
QString formatHint(const HintContext &context)
{
    if (context.audioChosen) {
        return QStringLiteral("Hint: the site does not offer the chosen format. Pick another "
                              "Format, for example MP3 (Audio), which yt-dlp makes from any "
                              "video's sound.");
    }
    return QStringLiteral("Hint: the site does not offer the chosen format. Pick another Format, "
                          "for example Best Video + Audio.");
}

QString unmergedFormatsHint(const HintContext &context)
{
    return QStringLiteral("Hint: without ffmpeg, yt-dlp saved the video and its sound as two "
                          "files rather than one; download again once ffmpeg is there. ")
            + ffmpegAdvice(context);
}

QString ffmpegHint(const HintContext &context)
{
    return QStringLiteral("Hint: yt-dlp needs ffmpeg to convert to MP3 and to merge video with "
                          "audio. ")
            + ffmpegAdvice(context);
}

QString diskFullHint(const HintContext &)
{
    return QStringLiteral("Hint: the disk is full. Free space where the output folder is, or "
                          "choose another folder.");
}

QString writeDeniedHint(const HintContext &)
{
    return QStringLiteral("Hint: yt-dlp may not write to the output folder. Choose a folder you "
                          "may write to, such as your Downloads folder.");
}

QString readOnlyDiskHint(const HintContext &)
{
    return QStringLiteral("Hint: the output folder is on a disk that may only be read (a DVD, a "
                          "memory card with its lock switch on, or a drive the system mounted "
                          "read-only). Choose a folder on another disk, such as your Downloads "
                          "folder.");
}

QString fileInTheWayHint(const HintContext &)
{
    return QStringLiteral("Hint: a file stands where the output folder, or a folder on the way "
                          "to it, should be. Choose another folder, or move that file away.");
}

QString folderGoneHint(const HintContext &)
{
    return QStringLiteral("Hint: yt-dlp could not find the output folder, or a file it was "
                          "writing there: a drive unplugged, a folder moved or deleted, or "
                          "another program that moved the file during the download. Check the "
                          "folder, then try again.");
}

QString deadLinkHint(const HintContext &)
{
    return QStringLiteral("Hint: the site says there is nothing at this address: the video was "
                          "taken down, or the URL is wrong. Check the URL: copy it from the "
                          "browser's address bar while the video shows.");
}

QString unsupportedUrlHint(const HintContext &)
{
    return QStringLiteral("Hint: yt-dlp does not know this page. Check the URL: copy it from "
                          "the browser's address bar while the video shows.");
}

QString notAUrlHint(const HintContext &)
{
    return QStringLiteral("Hint: this is not a web address. Paste the video's URL, copied from "
                          "the browser's address bar while the video shows; or, for the first "
                          "video YouTube finds for these words, put ytsearch: before them.");
}

// yt-dlp takes its proxy from its --proxy option, or else as Python does:
// from the environment, or else, on Windows, from the system's setting.
QString networkHint(const HintContext &context)
{
    const QString lead = QStringLiteral(
            "Hint: the site could not be reached. Check the network connection, then the proxy "
            "if one is set: a --proxy line in yt-dlp's configuration file, or else the "
            "http_proxy and https_proxy environment variables");
    if (context.windows) {
        return lead
                + QStringLiteral(", or else Windows' own (Settings, Network & internet, Proxy). "
                                 "Then try again.");
    }
    return lead + QStringLiteral(". Then try again.");
}

// In the order the hints are given. The systems' own error texts come in the
// user's language; their codes, in brackets as Python prints them, never do.
const std::vector<FailureRow> &failureTable()
{
    static const std::vector<FailureRow> table = {
        // Windows alone: the browser holds its cookie store, or encrypts it
        // where yt-dlp cannot (DPAPI, then Chrome's app-bound keys).
        { FailureKind::BrowserCookies,
          { "failed to decrypt with dpapi", "could not copy chrome cookie database" },
          AfterFailure,
          AnyLine,
          Telling,
          browserCookiesHint,
          QString(),
          { FailureKind::SignIn } },
        { FailureKind::SignIn,
          { "sign in to confirm you're not a bot", "sign in to confirm your age",
            "confirm your age", "age-restricted", "--cookies-from-browser or --cookies" },
          AfterFailure,
          AnyLine,
          Telling,
          signInHint },
        { FailureKind::JavaScriptRuntime,
          { "no supported javascript runtime could be found" },
          AlsoAfterComplete,
          AnyLine,
          Telling,
          javaScriptRuntimeHint },
        // Either word is spoken for the account and for a guest.
        { FailureKind::RateLimit,
          { "has been rate-limited by youtube for up to an hour",
            "http error 429: too many requests" },
          AfterFailure,
          AnyLine,
          Telling,
          rateLimitHint },
        // The warnings come on many a run that still succeeds, and say that
        // the formats "may yield HTTP Error 403"; the 403 itself tells that
        // they were why it failed.
        { FailureKind::YouTubeTokens,
          { "gvs po token which was not provided", "youtube is forcing sabr streaming" },
          AfterFailure,
          AnyLine,
          Telling,
          youTubeTokensHint,
          QStringLiteral("http error 403: forbidden"),
          { FailureKind::OutdatedTool, FailureKind::JavaScriptRuntime } },
        { FailureKind::OutdatedTool,
          { "http error 403", "unable to extract", "nsig extraction failed" },
          AfterFailure,
          AnyLine,
          Telling,
          outdatedToolHint },
        { FailureKind::OutdatedTool,
          { "confirm you are on the latest version" },
          AfterFailure,
          AnyLine,
          Fallback,
          outdatedToolHint },
        { FailureKind::Format,
          { "requested format is not available" },
          AfterFailure,
          AnyLine,
          Telling,
          formatHint },
        // Only warned, and the run goes on with two files where one was meant.
        { FailureKind::UnmergedFormats,
          { "the formats won't be merged" },
          AlsoAfterComplete,
          AnyLine,
          Telling,
          unmergedFormatsHint },
        { FailureKind::Ffmpeg,
          { "ffmpeg not found", "ffprobe and ffmpeg not found",
            "ffmpeg is not installed. aborting" },
          AfterFailure,
          AnyLine,
          Telling,
          ffmpegHint },
        { FailureKind::DiskFull,
          { "no space left on device" },
          AfterFailure,
          AnyLine,
          Telling,
          diskFullHint },
        { FailureKind::WriteDenied,
          // Linux refuses some folders with EPERM: sysfs, a FUSE or vfat mount.
          { "permission denied", "access is denied", "[errno 13]", "[winerror 5]",
            "operation not permitted", "[errno 1]" },
          AfterFailure,
          NamingOutputFolder,
          Telling,
          writeDeniedHint },
        { FailureKind::ReadOnlyDisk,
          { "[errno 30]" },
          AfterFailure,
          NamingOutputFolder,
          Telling,
          readOnlyDiskHint },
        // The folder, or one on its way, is a file: Windows says only that it exists.
        { FailureKind::FileInTheWay,
          { "[errno 17]", "[errno 20]", "[winerror 183]" },
          AfterFailure,
          NamingOutputFolder,
          Telling,
          fileInTheWayHint },
        { FailureKind::FolderGone,
          { "[errno 2]", "[winerror 2]", "[winerror 3]" },
          AfterFailure,
          NamingOutputFolder,
          Telling,
          folderGoneHint },
        { FailureKind::DeadLink,
          { "http error 404", "http error 410" },
          AfterFailure,
          AnyLine,
          Telling,
          deadLinkHint },
        { FailureKind::UnsupportedUrl,
          { "unsupported url" },
          AfterFailure,
          AnyLine,
          Telling,
          unsupportedUrlHint },
        { FailureKind::NotAUrl,
          { "is not a valid url" },
          AfterFailure,
          AnyLine,
          Telling,
          notAUrlHint },
        { FailureKind::Network,
          { "name or service not known", "getaddrinfo failed",
            "temporary failure in name resolution", "timed out", "connection refused",
            "actively refused", "[errno 111]", "[winerror 10061]" },
          AfterFailure,
          AnyLine,
          Telling,
          networkHint },
    };
    return table;
}

// Matching is lenient about case and apostrophes, as web pages are. The
// signatures are ASCII, so ASCII letters are all that need folding: a plain
// loop, where QString::toLower would cost the flood of a busy download
// several times as much.
QString folded(QString text)
{
    for (QChar &c : text) {
        const char16_t unit = c.unicode();
        if (unit >= u'A' && unit <= u'Z')
            c = QChar(unit + (u'a' - u'A'));
        else if (unit == 0x2019 || unit == 0x2018)
            c = u'\'';
    }
    return text;
}

// Paths as yt-dlp prints them: native separators, doubled in Python's
// quoting on Windows.
QString foldedPath(QString text)
{
    text.replace(u'\\', u'/');
    while (text.contains(QLatin1String("//")))
        text.replace(QLatin1String("//"), QLatin1String("/"));
    return text;
}

QStringView lineAround(const QString &text, qsizetype at)
{
    const qsizetype start = text.lastIndexOf(u'\n', at) + 1;
    const qsizetype end = text.indexOf(u'\n', at);
    return QStringView(text).sliced(start, (end < 0 ? text.size() : end) - start);
}

// Whether the folded line names a file or a title where `at` lies: whatever
// words a title holds ("HTTP Error 404 (Live at Wembley)"), they are no
// message. yt-dlp's own lines, tagged "[download]" and the like (never its
// errors or warnings), give a file's name after "Destination: " or in
// double quotes.
bool inFileName(QStringView line, qsizetype at)
{
    if (line.startsWith(u"deleting original file "))
        return true;
    if (!line.startsWith(u'['))
        return false;
    if (line.startsWith(u"[download] downloading playlist: ")
        || (line.startsWith(u"[download] ") && line.endsWith(u" has already been downloaded")))
        return true;
    const qsizetype destination = line.indexOf(u"destination: ");
    const qsizetype quote = line.indexOf(u'"');
    return (destination >= 0 && destination < at) || (quote >= 0 && quote < at);
}

// The folder itself or a path inside it, not one that only begins alike
// ("music" in "music-old") or lies elsewhere ("/backup/home/music").
bool containsPath(QStringView line, QStringView folder)
{
    const auto isEdge = [](QChar c) { return c.isSpace() || c == u'\'' || c == u'"'; };
    for (qsizetype at = line.indexOf(folder); at >= 0; at = line.indexOf(folder, at + 1)) {
        const qsizetype end = at + folder.size();
        const bool startsWhole = at == 0 || isEdge(line.at(at - 1));
        const bool endsWhole = end == line.size() || folder.endsWith(u'/') || line.at(end) == u'/'
                || isEdge(line.at(end));
        if (startsWhole && endsWhole)
            return true;
    }
    return false;
}

} // namespace

// On Windows the fetched yt-dlp goes into the tools folder, which the
// search for the tool reaches first.
QString fetchedInPlace(const HintContext &context)
{
    return QStringLiteral("Right-click the log and choose %1: Tavilon fetches a current one into "
                          "the tools folder beside it, and uses it from then on.")
            .arg(toolFetchItemText(context.windows, context.install));
}

QString currentToolAdvice(const HintContext &context)
{
    switch (context.install) {
    case ToolInstall::Bundled:
        return QStringLiteral("Update it: right-click the log and choose Update yt-dlp, or run "
                              "\"%1\" -U")
                .arg(context.program);
    case ToolInstall::Fetched:
        return QStringLiteral("Update it: right-click the log and choose %1.")
                .arg(toolFetchItemText(context.windows, context.install));
    case ToolInstall::System:
        if (context.fetchOffered) {
            return QStringLiteral("Right-click the log and choose %1: Tavilon fetches a current "
                                  "one for your user, and uses it from then on (Tavilon's README "
                                  "tells more, in \"A current yt-dlp on Linux\"; the Debian "
                                  "package puts it in /usr/share/doc/tavilon/README.md.gz).")
                    .arg(toolFetchItemText(context.windows, context.install));
        }
        [[fallthrough]];
    case ToolInstall::User:
        if (context.windows && context.fetchOffered)
            return fetchedInPlace(context);
        return ownUpdateAdvice(formsOf(context), context.install, context.program);
    case ToolInstall::Other:
        if (context.windows && context.fetchOffered)
            return fetchedInPlace(context);
        break;
    }
    const QString program =
            context.program.contains(u' ') ? u'"' + context.program + u'"' : context.program;
    return QStringLiteral("Update it with %1 -U, or the way it was installed.").arg(program);
}

HintContext HintContext::native(const QString &program)
{
    const PlatformForms forms = PlatformForms::native();
    const QString toolsFolder = forms.toolsFolder(QCoreApplication::applicationDirPath());
    HintContext context = { forms.windows, QDir::toNativeSeparators(toolsFolder),
                            QDir::toNativeSeparators(program),
                            toolInstallOf(forms, program, toolsFolder) };
#ifdef TAVILON_TOOL_FETCH
    // Windows has no package of yt-dlp: the fetch is for every yt-dlp there.
    context.fetchOffered = context.windows || context.install == ToolInstall::System
            || context.install == ToolInstall::Fetched;
#endif
    const QString portable = toolsFolder + QStringLiteral("/yt-dlp.conf");
    // yt-dlp.exe reads the file beside it, whether setup or the fetch put it there.
    const bool besideTavilon =
            context.install == ToolInstall::Bundled || context.install == ToolInstall::Fetched;
    const QString file = besideTavilon && context.windows ? portable : userConfigFile();
    context.configFileExists = QFileInfo(file).isFile();
    // On Windows a file yet to be made is named as the README names it,
    // through %APPDATA%, rather than by the profile's full path.
    if (context.windows && !context.configFileExists && file != portable)
        return context;
    context.configFile = shownPath(file);
    return context;
}

QString toolConfigFileAdvice(const HintContext &context)
{
    QString file = context.configFile;
    if (file.isEmpty() && !context.windows)
        file = QStringLiteral("~/.config/yt-dlp/config");
    else if (file.isEmpty())
        file = context.install == ToolInstall::Bundled || context.install == ToolInstall::Fetched
                ? context.toolsFolder + QStringLiteral("\\yt-dlp.conf")
                : QStringLiteral("%APPDATA%\\yt-dlp\\config.txt");
    // yt-dlp reads only the first user file it finds: a new one beside an
    // existing one would silently replace what that one says.
    return context.configFileExists
            ? QStringLiteral("%1 (there already: add the line to it)").arg(file)
            : QStringLiteral("%1 (a text file; create it)").arg(file);
}

QString ffmpegAdvice(const HintContext &context)
{
    if (context.windows && context.fetchOffered) {
        return QStringLiteral("Right-click the log and choose %1: Tavilon fetches ffmpeg and "
                              "ffprobe into the tools folder beside Tavilon: %2")
                .arg(toolFetchItemText(context.windows, context.install), context.toolsFolder);
    }
    if (context.windows) {
        return QStringLiteral("Put ffmpeg.exe and ffprobe.exe in the tools folder beside "
                              "Tavilon: %1")
                .arg(context.toolsFolder);
    }
    return QStringLiteral("Install ffmpeg (on Debian or Ubuntu: sudo apt install ffmpeg), or put "
                          "ffmpeg and ffprobe in the tools folder beside Tavilon: %1")
            .arg(context.toolsFolder);
}

FailureSignatures::FailureSignatures(const OutputFolder &folder)
    : outputFolder(
            foldedPath(folded(QDir::cleanPath(QDir::fromNativeSeparators(folder.expanded())))))
{
    const std::vector<FailureRow> &table = failureTable();
    for (std::size_t row = 0; row < table.size(); ++row) {
        for (const QString &signature : table[row].signatures)
            patterns.push_back({ int(row), QStringMatcher(signature), false });
        if (!table[row].companion.isEmpty())
            patterns.push_back({ int(row), QStringMatcher(table[row].companion), true });
    }
    rowSeen.assign(table.size(), false);
    companionSeen.assign(table.size(), false);
}

void FailureSignatures::note(const QString &lines)
{
    const QString seenText = folded(lines);
    for (const Pattern &pattern : patterns) {
        std::vector<bool> &found = pattern.companion ? companionSeen : rowSeen;
        if (found[pattern.row])
            continue;
        const bool needsFolder = failureTable()[pattern.row].where == NamingOutputFolder;
        for (qsizetype at = pattern.matcher.indexIn(seenText); at >= 0;
             at = pattern.matcher.indexIn(seenText, at + 1)) {
            const QStringView line = lineAround(seenText, at);
            const qsizetype inLine = at - (line.data() - seenText.constData());
            if (!inFileName(line, inLine) && (!needsFolder || namesOutputFolder(line))) {
                found[pattern.row] = true;
                break;
            }
        }
    }
}

bool FailureSignatures::namesOutputFolder(QStringView seenLine) const
{
    if (outputFolder.isEmpty())
        return false;
    const QString line = foldedPath(seenLine.toString());
    if (containsPath(line, outputFolder))
        return true;
    // A folder yet to be made is refused at the first missing parent that
    // could not be made, and yt-dlp names that one, quoted whole.
    QString parent = outputFolder;
    for (qsizetype slash = parent.lastIndexOf(u'/'); slash > 0; slash = parent.lastIndexOf(u'/')) {
        parent.truncate(slash);
        if (line.contains(u'\'' + parent + u'\'') || line.contains(u'"' + parent + u'"'))
            return true;
    }
    return false;
}

QList<FailureKind> FailureSignatures::seen(bool succeeded) const
{
    const std::vector<FailureRow> &table = failureTable();
    const auto applies = [&](std::size_t row) {
        return rowSeen[row] && (table[row].companion.isEmpty() || companionSeen[row])
                && (!succeeded || table[row].when == AlsoAfterComplete);
    };
    bool told = false;
    for (std::size_t row = 0; row < table.size(); ++row)
        told = told || (applies(row) && table[row].weight == Telling);

    QList<FailureKind> kinds;
    for (std::size_t row = 0; row < table.size(); ++row) {
        if (applies(row) && (table[row].weight == Telling || !told)
            && !kinds.contains(table[row].kind))
            kinds << table[row].kind;
    }
    QList<FailureKind> covered;
    for (std::size_t row = 0; row < table.size(); ++row) {
        if (kinds.contains(table[row].kind))
            covered << table[row].covers;
    }
    kinds.removeIf([&covered](FailureKind kind) { return covered.contains(kind); });
    return kinds;
}

QStringList FailureSignatures::hints(bool succeeded, const HintContext &context) const
{
    QStringList lines;
    for (FailureKind kind : seen(succeeded))
        lines << hint(kind, context);
    return lines;
}

QString FailureSignatures::hint(FailureKind kind, const HintContext &context)
{
    for (const FailureRow &row : failureTable()) {
        if (row.kind == kind)
            return row.hint(context);
    }
    return QString();
}
