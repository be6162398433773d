#ifndef SETTINGSSTORE_H
#define SETTINGSSTORE_H

#include <QSettings>
#include <QString>

#include <memory>

// Where Tavilon keeps its settings: in the user's store (the registry on
// Windows), or, for a copy whose folder holds the portable marker, in an
// INI file beside the program, with the same keys and values. Chosen once,
// at start; every settings object of the program comes from openSettings().
namespace SettingsStore {

// The marker, and the INI file of a portable copy, in the program's folder.
inline const QString markerName = QStringLiteral("portable.txt");
inline const QString iniName = QStringLiteral("Tavilon.ini");

void choose(const QString &programFolder);
// The INI file in use; empty while the user's store is.
QString iniFile();
// Why a portable copy keeps its settings in the user's store after all;
// empty when nothing needs saying.
QString note();

} // namespace SettingsStore

std::unique_ptr<QSettings> openSettings();

#endif // SETTINGSSTORE_H
