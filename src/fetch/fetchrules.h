#ifndef FETCHRULES_H
#define FETCHRULES_H

#include <QByteArray>
#include <QNetworkProxy>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <optional>

// The rules a fetch decides by, apart from the network and the disk.

// The lower-case SHA-256 that a checksum list gives for the file called
// name exactly, or nothing. The list is either sha256sum's lines (the hash,
// a space, a space or an asterisk, the name) or PowerShell's
// `Get-FileHash | Format-List` records (Algorithm, Hash and Path, between
// blank lines), in UTF-8 or UTF-16, with LF or CRLF.
QByteArray checksumFor(const QByteArray &list, const QString &name);

// Whether gpgv's --status-fd lines and its exit code say that the file is
// signed by the key with this primary fingerprint, and by nothing less.
bool signedByKey(int exitCode, const QByteArray &status, const QString &fingerprint);

// The tag of a release, from where GitHub's "latest" led, or empty.
QString releaseTag(const QUrl &redirect);

// The folder of that release's files, wherever "latest" leads by then.
QUrl taggedRelease(const QUrl &latest, const QString &tag);

// Why an archive's entry may not be unpacked (empty when it may): only
// plain relative paths that stay inside the folder, and no links.
QString zipEntryRefusal(const QString &name, bool link);

// The proxy that https_proxy and no_proxy (either case) name for this
// address, NoProxy where no_proxy excludes it, nothing where the
// environment says nothing. http_proxy never applies to HTTPS.
std::optional<QNetworkProxy> environmentProxy(const QUrl &url, const QProcessEnvironment &env);

#endif // FETCHRULES_H
