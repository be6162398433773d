/*
 * Decides where the settings live and opens them there. choose() looks for the marker, tries
 * writing and puts the outcome in one shared Choice, which iniFile(), note() and openSettings()
 * read. Until it has run, that Choice is empty and openSettings() gives the user's store.
 */
#include "platform/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

const QString organization = QStringLiteral("Kestrum");
const QString application = QStringLiteral("Tavilon");

struct Choice
{
    QString iniFile;
    QString note;
};

Choice &chosen()
{
    static Choice choice;
    return choice;
}

// Asked by writing, as only that tells: a folder under Program Files, say,
// that the user may read but not change, or an INI made read-only.
bool canWrite(const QString &folder, const QString &file)
{
    QTemporaryFile probe(folder + QStringLiteral("/Tavilon-XXXXXX.probe"));
    if (!probe.open())
        return false;
    // A missing INI passes, as the probe has shown that the folder takes new files; an existing
    // one is opened without truncating, so its settings stay.
    QFile ini(file);
    return !ini.exists() || ini.open(QIODevice::ReadWrite);
}

QString userStoreName()
{
    return QDir::toNativeSeparators(QSettings(organization, application).fileName())
#ifdef Q_OS_WIN
            .mid(1) // "\HKEY_CURRENT_USER\..."
#endif
            ;
}

} // namespace

void SettingsStore::choose(const QString &programFolder)
{
    Choice choice;
    const QString folder = QDir(programFolder).absolutePath();
    if (QFileInfo::exists(folder + u'/' + markerName)) {
        const QString file = folder + u'/' + iniName;
        if (canWrite(folder, file)) {
            choice.iniFile = file;
        } else {
            // iniFile stays empty here, which sends openSettings() to the user's store that the
            // note names.
            choice.note = QStringLiteral("This copy of Tavilon is portable, but it cannot write "
                                         "%1, so it keeps its settings in %2.")
                                  .arg(QDir::toNativeSeparators(file), userStoreName());
        }
    }
    // Replaces both fields, so nothing from an earlier call lingers.
    chosen() = choice;
}

QString SettingsStore::iniFile()
{
    return chosen().iniFile;
}

QString SettingsStore::note()
{
    return chosen().note;
}

std::unique_ptr<QSettings> openSettings()
{
    const QString file = chosen().iniFile;
    if (!file.isEmpty())
        return std::make_unique<QSettings>(file, QSettings::IniFormat);
    return std::make_unique<QSettings>(organization, application);
}
