/*
 * Turns argv after the program's name into QStrings, and writes a message in the locale's
 * encoding, flushed before tellUser returns.
 */
#include "platform/startarguments.h"

#include <QFile>

#include <cstdio>

QStringList programArguments(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    return arguments;
}

void tellUser(const QString &text, bool refusal)
{
    FILE *stream = refusal ? stderr : stdout;
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}
