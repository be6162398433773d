/*
 * Looks the name up with getpwnam_r, whose strings live in a local buffer, and returns a decoded
 * copy.
 */
#include "platform/userhome.h"

#include <QFile>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>

#include <vector>

QString userHome(const QString &user)
{
    const QByteArray name = QFile::encodeName(user);
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 where the system suggests no size.
    std::vector<char> buffer(suggested > 0 ? std::size_t(suggested) : 16384);
    passwd entry {};
    passwd *found = nullptr;
    // A long entry asks for more room than the system suggests.
    while (getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    // A lookup error other than ERANGE also ends here, as null.
    if (!found || !found->pw_dir)
        return QString();
    return QFile::decodeName(found->pw_dir);
}
