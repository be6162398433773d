#include "run/folderexpansion.h"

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

} // namespace

QString FolderExpansion::expanded(const QString &folder, const QProcessEnvironment &environment,
                                  const QString &home, bool windows)
{
    QString text = folder;
    const bool homeFirst = text.startsWith(u'~')
            && (text.size() == 1 || text.at(1) == u'/' || (windows && text.at(1) == u'\\'));
    if (homeFirst)
        text = home + text.mid(1);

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
