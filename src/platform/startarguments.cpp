/*
 * Sorts the command line into four outcomes: nothing given, a URL for the field, a text to print,
 * or a refusal with its reason. Qt's options are set aside first, by name and number of values,
 * and the rest is judged as a whole: more than one argument left is refused, whatever they are. A
 * string reaches the url field only after isWebUrl has accepted it, and an argument echoed in a
 * refusal goes through printable first.
 */
#include "platform/startarguments.h"

#include <QUrl>

namespace {

// What the URL field holds at most.
constexpr qsizetype longestUrl = 32767;

QString usage()
{
    return QStringLiteral("Usage: tavilon [URL]\n");
}

// Shown back to the user without what a terminal would act on.
QString printable(QString text)
{
    // Replaces one for one, so the rest stays readable: an escape character becomes U+FFFD and the
    // "[31m" after it shows as plain text.
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QChar::ReplacementCharacter;
    }
    return text;
}

// Qt's own options, which the application object takes out of the
// arguments itself (QGuiApplication's, QApplication's and xcb's), with
// how many values each takes.
int qtOptionValues(QString option)
{
    // Both spellings match the lists below: "--style" is looked up as "-style".
    if (option.startsWith(QLatin1String("--")))
        option.remove(0, 1);
    static const QStringList withValue = {
        "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry",
        "-qwindowicon", "-qwindowtitle", "-style", "-stylesheet", "-session", "-display",
        "-geometry", "-title", "-name", "-visual",
    };
    static const QStringList flags = { "-reverse", "-widgetcount", "-nograb", "-dograb",
                                       "-sync", "-testability" };
    if (withValue.contains(option))
        return 1;
    if (flags.contains(option))
        return 0;
    // "-style=fusion" and the like.
    const qsizetype equals = option.indexOf(u'=');
    // For "-style=fusion" equals is 6 and "-style" is in the list; the value sits in the same
    // argument, so no further one is skipped.
    if (equals > 0 && withValue.contains(option.left(equals)))
        return 0;
    return -1;
}

// What is left for Tavilon once Qt's options are set aside; a value that
// Qt's option lacks leaves the option for Tavilon to refuse.
QStringList withoutQtOptions(const QStringList &arguments)
{
    QStringList left;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const int values = qtOptionValues(arguments.at(i));
        // With "-style", "fusion" and a URL, i moves to 1 and the loop's own step to 2, the URL. A
        // lone "-style" gives 0 + 1 >= 1 and is kept.
        if (values < 0 || i + values >= arguments.size())
            left << arguments.at(i);
        else
            i += values;
    }
    return left;
}

} // namespace

bool StartArguments::isWebUrl(const QString &text)
{
    if (text.isEmpty() || text.size() > longestUrl)
        return false;
    for (const QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control
            || c.category() == QChar::Other_Format)
            return false;
    }
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid()
            && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
            && !url.host().isEmpty();
}

StartArguments StartArguments::parse(const QStringList &given)
{
    const QStringList arguments = withoutQtOptions(given);
    StartArguments start;
    if (arguments.isEmpty())
        return start;
    if (arguments.size() == 1) {
        const QString &argument = arguments.first();
        if (argument == QLatin1String("--help")) {
            start.message =
                    usage()
                    + QStringLiteral(
                            "Downloads videos, or only their audio, with yt-dlp.\n\n"
                            "  URL        an http or https address, put into the Video URL field;\n"
                            "             nothing starts until Download is pressed. With Tavilon\n"
                            "             already running, its window takes the URL and comes\n"
                            "             forward.\n"
                            "  --help     show this help and quit\n"
                            "  --version  show Tavilon's version and quit\n");
            return start;
        }
        if (argument == QLatin1String("--version")) {
            start.message = QStringLiteral("Tavilon %1\n").arg(QStringLiteral(TAVILON_VERSION));
            return start;
        }
        if (isWebUrl(argument)) {
            start.url = argument;
            return start;
        }
        start.message =
                QStringLiteral("tavilon: not an http or https URL: %1\n").arg(printable(argument));
    } else {
        start.message = QStringLiteral("tavilon: one URL at a time, not %1 arguments\n")
                                .arg(arguments.size());
    }
    // Both refusals meet here; help, version and an accepted URL have returned with refused still
    // false.
    start.refused = true;
    start.message += usage() + QStringLiteral("tavilon --help tells more.\n");
    return start;
}
