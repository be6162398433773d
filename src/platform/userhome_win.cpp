#include "platform/userhome.h"

// Python on Windows reads no user database: it guesses another user's
// folder from the environment, and so does the folder expansion.
QString userHome(const QString &)
{
    return QString();
}
