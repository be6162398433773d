/*
 * Settles the fetch's questions from bytes and strings alone: which checksum a list gives a file,
 * whether gpgv's report is good enough, which release a redirect led to, whether a zip entry may
 * be unpacked, and which proxy applies. Nothing here keeps state between calls or touches the
 * network or the disk. Doubt shows as an empty result, false or a reason for refusal, and the
 * caller has to act on it.
 */
#include "fetch/fetchrules.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>

namespace {

bool isSha256(const QString &hex)
{
    static const QRegularExpression form(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    return form.match(hex).hasMatch();
}

// Windows PowerShell writes UTF-16 with a byte order mark, PowerShell 7
// UTF-8; every list starts with a hash, a letter or a line end.
QString decodedList(const QByteArray &list)
{
    // A byte order mark decides first. Without one, UTF-16 is known by its first character: a
    // carriage return where a blank line leads, or the A of Algorithm. Whatever fits neither is
    // read as UTF-8.
    auto encoding = QStringConverter::encodingForData(list, u'\r');
    if (!encoding)
        encoding = QStringConverter::encodingForData(list, u'A');
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    return decoder.decode(list);
}

QString lastPathPart(const QString &path)
{
    return path.section(QRegularExpression(QStringLiteral("[\\\\/]")), -1);
}

// sha256sum's: "HASH  NAME" or "HASH *NAME".
QByteArray sumLineChecksum(const QStringList &lines, const QString &name)
{
    for (const QString &line : lines) {
        // The size comes first, as at(64) needs it: 64 digits, a space and at least one character
        // more make 66.
        if (line.size() < 66 || line.at(64) != u' ' || !isSha256(line.left(64)))
            continue;
        // From "HASH *a.zip" this takes "*a.zip". One mark at most is dropped, so a name that
        // itself starts with a space keeps it.
        QString file = line.mid(65);
        if (file.startsWith(u'*') || file.startsWith(u' '))
            file.remove(0, 1);
        if (file == name)
            return line.left(64).toLower().toLatin1();
    }
    return QByteArray();
}

// Format-List's: "Key : value" lines, padded to line up, a record to each
// file, a value too long for the line carried on the next ones.
QByteArray fileHashChecksum(const QStringList &lines, const QString &name)
{
    QMap<QString, QString> record;
    QString key;
    // A key that is missing reads as an empty string, so an incomplete record never matches.
    const auto matches = [&record, &name] {
        return record.value(QStringLiteral("Algorithm")) == QLatin1String("SHA256")
                && isSha256(record.value(QStringLiteral("Hash")))
                && lastPathPart(record.value(QStringLiteral("Path"))) == name;
    };
    for (const QString &line : lines) {
        if (line.trimmed().isEmpty()) {
            // Judged only once the record is complete, so the order of its keys does not matter.
            if (matches())
                return record.value(QStringLiteral("Hash")).toLower().toLatin1();
            record.clear();
            key.clear();
            continue;
        }
        // The spaces around the colon matter: "Path : C:\a.zip" splits after Path and not after
        // the drive letter.
        const qsizetype colon = line.indexOf(QLatin1String(" : "));
        if (!line.at(0).isSpace() && colon > 0) {
            key = line.left(colon).trimmed();
            record.insert(key, line.mid(colon + 3).trimmed());
        } else if (!key.isEmpty()) {
            // Joined without a space, as a long path is broken mid-value: "C:\tools\" and "a.zip"
            // become one path again.
            record[key] += line.trimmed();
        }
    }
    // The last record may end with the list instead of a blank line.
    return matches() ? record.value(QStringLiteral("Hash")).toLower().toLatin1() : QByteArray();
}

bool hostMatches(const QString &host, QString entry)
{
    // The host must come in lower case already. "*.example.com" and ".example.com" both shrink to
    // "example.com", which then matches that host and "a.example.com" but not "myexample.com".
    entry = entry.trimmed().toLower();
    if (entry.startsWith(QLatin1String("*.")))
        entry.remove(0, 1);
    if (entry.startsWith(u'.'))
        entry.remove(0, 1);
    // "example.com:8080" loses its port. An entry with a bracket or several colons is an IPv6
    // address and stays whole.
    const qsizetype port = entry.lastIndexOf(u':');
    if (port > 0 && !entry.contains(u']') && entry.count(u':') == 1)
        entry.truncate(port);
    return !entry.isEmpty() && (host == entry || host.endsWith(u'.' + entry));
}

QString firstOf(const QProcessEnvironment &env, const char *lower, const char *upper)
{
    // A variable that is set but empty counts as unset, so the upper-case one is still asked.
    const QString value = env.value(QLatin1String(lower));
    return value.isEmpty() ? env.value(QLatin1String(upper)) : value;
}

} // namespace

QByteArray checksumFor(const QByteArray &list, const QString &name)
{
    QStringList lines = decodedList(list).split(u'\n');
    for (QString &line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    const QByteArray sum = sumLineChecksum(lines, name);
    return sum.isEmpty() ? fileHashChecksum(lines, name) : sum;
}

bool signedByKey(int exitCode, const QByteArray &status, const QString &fingerprint)
{
    if (exitCode != 0)
        return false;
    // The fingerprint may be written in groups with spaces; gpgv reports it without them.
    const QString wanted = QString(fingerprint).remove(u' ').toUpper();
    bool good = false;
    bool valid = false;
    // Read to the end before saying yes, since a spoiling line may follow a good one.
    for (const QByteArray &line : status.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2 || fields.at(0) != "[GNUPG:]")
            continue;
        const QByteArray &keyword = fields.at(1);
        // Any of these spoils the whole: a second, bad signature too.
        if (keyword == "BADSIG" || keyword == "ERRSIG" || keyword == "EXPKEYSIG"
            || keyword == "REVKEYSIG" || keyword == "EXPSIG")
            return false;
        if (keyword == "GOODSIG")
            good = true;
        // The signing (sub)key's fingerprint, then the primary key's last.
        if (keyword == "VALIDSIG" && fields.size() > 3
            && QString::fromLatin1(fields.last()).toUpper() == wanted)
            valid = true;
    }
    return good && valid;
}

QString releaseTag(const QUrl &redirect)
{
    // "/o/r/releases/download/1.2/a.zip" gives "1.2". In "/o/r/releases/latest/download/a.zip"
    // only one part follows "download", so there is no tag.
    const QStringList parts = redirect.path().split(u'/', Qt::SkipEmptyParts);
    const qsizetype download = parts.lastIndexOf(QStringLiteral("download"));
    if (download >= 0 && download + 2 < parts.size() && parts.at(download + 1) != u"latest")
        return parts.at(download + 1);
    return QString();
}

QUrl taggedRelease(const QUrl &latest, const QString &tag)
{
    if (tag.isEmpty())
        return latest;
    // Two levels up from "releases/latest/download/" is "releases/", so tag 1.2 gives
    // "releases/download/1.2/". The closing slash lets a file name be resolved against it.
    return latest.resolved(QUrl(QStringLiteral("../../download/%1/").arg(tag)));
}

QString zipEntryRefusal(const QString &name, bool link)
{
    if (link)
        return QStringLiteral("%1 is a link").arg(name);
    if (name.isEmpty())
        return QStringLiteral("an entry has no name");
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    if (name.startsWith(u'/') || name.startsWith(u'\\') || drive.match(name).hasMatch())
        return QStringLiteral("%1 is an absolute path").arg(name);
    // A backslash separates on every system, so "a\..\b" is refused everywhere. Whole parts are
    // compared, so "a..b" passes.
    const QStringList parts = QString(name).replace(u'\\', u'/').split(u'/');
    for (const QString &part : parts) {
        if (part == QLatin1String(".."))
            return QStringLiteral("%1 leads out of the folder").arg(name);
        // A colon names a drive or an NTFS stream; a NUL ends a name early.
        if (part.contains(u':') || part.contains(QChar(0)))
            return QStringLiteral("%1 is not a plain name").arg(name);
    }
    return QString();
}

std::optional<QNetworkProxy> environmentProxy(const QUrl &url, const QProcessEnvironment &env)
{
    const QString host = url.host().toLower();
    const QStringList excluded =
            firstOf(env, "no_proxy", "NO_PROXY").split(u',', Qt::SkipEmptyParts);
    // Looked at before the scheme, so an excluded host goes direct whatever the address starts
    // with.
    for (const QString &entry : excluded) {
        if (entry.trimmed() == u"*" || hostMatches(host, entry))
            return QNetworkProxy(QNetworkProxy::NoProxy);
    }
    if (url.scheme() != QLatin1String("https"))
        return std::nullopt;
    QString proxy = firstOf(env, "https_proxy", "HTTPS_PROXY").trimmed();
    if (proxy.isEmpty())
        return std::nullopt;
    // Without a scheme, QUrl would take the host in "proxy:3128" for one.
    if (!proxy.contains(QLatin1String("://")))
        proxy.prepend(QStringLiteral("http://"));
    const QUrl address(proxy);
    const bool socks = address.scheme().startsWith(QLatin1String("socks"));
    return QNetworkProxy(socks ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy,
                         address.host(), quint16(address.port(socks ? 1080 : 8080)),
                         address.userName(), address.password());
}
