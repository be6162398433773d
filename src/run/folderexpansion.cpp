#include "run/folderexpansion.h"

#include <algorithm>
#include <optional>

namespace {

// A variable reference in the folder: where it ends, and its name.
struct Reference
{
    qsizetype end;
    QString name;
};

// The characters of a bare name, as posixpath (\w in ASCII) and ntpath
// (letters, digits, _ and -) take them.
bool isNameCharacter(QChar c, bool windows)
{
    return (c.isLetterOrNumber() && c.unicode() < 128) || c == u'_' || (windows && c == u'-');
}

std::optional<Reference> referenceAt(const QString &text, qsizetype at, bool windows,
                                     bool percentForm)
{
    if (percentForm && text.at(at) == u'%') {
        const qsizetype close = text.indexOf(u'%', at + 1);
        if (close <= at + 1)
            return std::nullopt;
        return Reference { close + 1, text.mid(at + 1, close - at - 1) };
    }
    if (text.at(at) != u'$' || at + 1 >= text.size())
        return std::nullopt;
    if (text.at(at + 1) == u'{') {
        const qsizetype close = text.indexOf(u'}', at + 2);
        if (close < 0)
            return std::nullopt;
        return Reference { close + 1, text.mid(at + 2, close - at - 2) };
    }
    qsizetype end = at + 1;
    while (end < text.size() && isNameCharacter(text.at(end), windows))
        ++end;
    if (end == at + 1)
        return std::nullopt;
    return Reference { end, text.mid(at + 1, end - at - 1) };
}

// Windows does not care how a variable's name is capitalised.
std::optional<QString> valueOf(const QString &name, const QProcessEnvironment &environment,
                               bool windows)
{
    if (name.isEmpty())
        return std::nullopt;
    if (environment.contains(name))
        return environment.value(name);
    if (windows) {
        const QStringList names = environment.keys();
        for (const QString &key : names) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return environment.value(key);
        }
    }
    return std::nullopt;
}

bool isSeparator(QChar c, bool windows)
{
    return c == u'/' || (windows && c == u'\\');
}

// ntpath's split: the head without the separators it ends in, unless it is
// all separators (a root), and the tail.
qsizetype lastSeparator(const QString &path)
{
    return std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
}

QString windowsParent(const QString &path)
{
    QString head = path.left(lastSeparator(path) + 1);
    QString stripped = head;
    while (!stripped.isEmpty() && isSeparator(stripped.back(), true))
        stripped.chop(1);
    return stripped.isEmpty() || stripped.endsWith(u':') ? head : stripped;
}

QString windowsJoined(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || isSeparator(folder.back(), true) || folder.endsWith(u':'))
        return folder + name;
    return folder + u'\\' + name;
}

// ~name on Windows, as yt-dlp reads it there: beside the folder HOME names
// when that is set; else as ntpath guesses, beside the user's own profile
// folder when that is named after the user (USERNAME), else not at all.
QString windowsUserHome(const QString &name, const QProcessEnvironment &environment)
{
    const QString homeVariable =
            valueOf(QStringLiteral("HOME"), environment, true).value_or(QString());
    if (!homeVariable.isEmpty())
        return windowsJoined(windowsParent(homeVariable), name);

    QString profile;
    if (const auto value = valueOf(QStringLiteral("USERPROFILE"), environment, true))
        profile = *value;
    else if (const auto path = valueOf(QStringLiteral("HOMEPATH"), environment, true))
        profile = windowsJoined(
                valueOf(QStringLiteral("HOMEDRIVE"), environment, true).value_or(QString()), *path);
    else
        return QString();
    const QString current =
            valueOf(QStringLiteral("USERNAME"), environment, true).value_or(QString());
    if (name == current)
        return profile;
    if (profile.mid(lastSeparator(profile) + 1) != current)
        return QString();
    return windowsJoined(windowsParent(profile), name);
}

// A leading ~ or ~name, up to the first separator, as expanduser reads it;
// a name it does not know stays as written.
QString homeExpanded(const QString &text, const QProcessEnvironment &environment,
                     const QString &home, bool windows, FolderExpansion::UserHome userHome)
{
    qsizetype end = 1;
    while (end < text.size() && !isSeparator(text.at(end), windows))
        ++end;
    const QString name = text.mid(1, end - 1);
    QString folder;
    if (name.isEmpty())
        folder = home;
    else if (windows)
        folder = windowsUserHome(name, environment);
    else
        folder = userHome(name);
    if (folder.isNull())
        return text;
    if (windows)
        return folder + text.mid(end);
    // posixpath drops the home's own trailing slashes, and keeps the root.
    while (folder.endsWith(u'/'))
        folder.chop(1);
    const QString result = folder + text.mid(end);
    return result.isEmpty() ? QStringLiteral("/") : result;
}

} // namespace

QString FolderExpansion::expanded(const QString &folder, const QProcessEnvironment &environment,
                                  const QString &home, bool windows, UserHome userHome)
{
    const QString text = folder.startsWith(u'~')
            ? homeExpanded(folder, environment, home, windows, userHome)
            : folder;

    // Variables are read once, as expandvars does: a value's own $ stays.
    QString result;
    qsizetype at = 0;
    while (at < text.size()) {
        const std::optional<Reference> reference = referenceAt(text, at, windows, windows);
        if (!reference) {
            result += text.at(at++);
            continue;
        }
        // A variable that is not set stays as written.
        const std::optional<QString> value = valueOf(reference->name, environment, windows);
        result += value ? *value : text.mid(at, reference->end - at);
        at = reference->end;
    }
    return result;
}

QString FolderExpansion::variableLeft(const QString &expandedFolder,
                                      const QProcessEnvironment &environment, bool windows)
{
    for (qsizetype at = 0; at < expandedFolder.size(); ++at) {
        const std::optional<Reference> reference = referenceAt(expandedFolder, at, windows, false);
        if (reference && valueOf(reference->name, environment, windows))
            return expandedFolder.mid(at, reference->end - at);
    }
    return QString();
}
