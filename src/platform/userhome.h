#ifndef USERHOME_H
#define USERHOME_H

#include <QString>

// The home folder of the user of that name, as the system's user database
// has it (what Python's pwd.getpwnam gives); null for a user it does not
// know, and on a system whose programs read no such database.
QString userHome(const QString &user);

#endif // USERHOME_H
