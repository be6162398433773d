#ifndef STANDIN_H
#define STANDIN_H

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Drives the stand-in tool: puts it where the window looks first (the
// tools folder beside the test), tells it what to do, and reads back what
// it was given. The plan's steps are described in standin/main.cpp.
class StandIn
{
public:
    StandIn()
    {
        qputenv("STANDIN_RECORD", QFile::encodeName(recordPath()));
        qputenv("STANDIN_VERSION_RECORD", QFile::encodeName(versionRecordPath()));
        setPlan(QString());
    }
    ~StandIn()
    {
        qunsetenv("STANDIN_RECORD");
        qunsetenv("STANDIN_VERSION_RECORD");
        qunsetenv("STANDIN_PLAN");
        qunsetenv("STANDIN_VERSION_PLAN");
    }

    static QString toolsFolder()
    {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/tools");
    }

    // The file name a program has on this system.
    static QString programFile(const QString &name)
    {
#ifdef Q_OS_WIN
        return name + QStringLiteral(".exe");
#else
        return name;
#endif
    }

    static void install(const QString &name = QStringLiteral("yt-dlp"),
                        const QString &folder = toolsFolder())
    {
        QDir().mkpath(folder);
        const QString target = folder + u'/' + programFile(name);
        QFile::remove(target);
        QVERIFY(QFile::copy(QStringLiteral(STANDIN_PATH), target));
    }

    static void uninstall(const QString &name = QStringLiteral("yt-dlp"))
    {
        QFile::remove(toolsFolder() + u'/' + programFile(name));
    }

    static QString out(const QByteArray &bytes)
    {
        return "out:" + QString::fromLatin1(bytes.toHex());
    }
    // One line of output, as yt-dlp ends each.
    static QString outLine(const QByteArray &line)
    {
        return out(line + '\n');
    }
    static QString err(const QByteArray &bytes)
    {
        return "err:" + QString::fromLatin1(bytes.toHex());
    }
    static QString write(const QString &file)
    {
        return "write:" + QString::fromLatin1(file.toUtf8().toHex());
    }

    void setPlan(const QString &plan)
    {
        qputenv("STANDIN_PLAN", plan.toUtf8());
    }

    // What it does when asked --version; by default it answers as a
    // yt-dlp released today.
    void setVersionPlan(const QString &plan)
    {
        qputenv("STANDIN_VERSION_PLAN", plan.toUtf8());
    }

    QString recordPath() const
    {
        return dir.filePath(QStringLiteral("record"));
    }
    // The runs asked --version record here instead.
    QString versionRecordPath() const
    {
        return dir.filePath(QStringLiteral("version-record"));
    }

    // Lets a stand-in waiting at "wait:NAME" go on.
    void release(const QString &name) const
    {
        QFile gate(dir.filePath(name));
        QVERIFY(gate.open(QIODevice::WriteOnly));
    }
    bool started() const
    {
        return QFile::exists(recordPath());
    }
    bool versionAsked() const
    {
        return QFile::exists(versionRecordPath());
    }

    // Every value recorded under the key, across all runs, in order.
    QStringList recorded(const QString &key) const
    {
        return recordedIn(recordPath(), key);
    }
    QStringList recordedForVersion(const QString &key) const
    {
        return recordedIn(versionRecordPath(), key);
    }

private:
    static QStringList recordedIn(const QString &path, const QString &key)
    {
        QFile file(path);
        QStringList values;
        if (!file.open(QIODevice::ReadOnly))
            return values;
        const QString prefix = key + u'=';
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            if (line.startsWith(prefix))
                values << line.mid(prefix.size());
        }
        return values;
    }

    QTemporaryDir dir;
};

#endif // STANDIN_H
