#pragma once
// The app's QML modules, linked in statically: include this in exactly one file of each program
// that shows the app's QML (the app, its start-up benchmark, the QML test harness).

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(KivOne_ClientPlugin)
Q_IMPORT_QML_PLUGIN(KivOne_AssetsPlugin)
Q_IMPORT_QML_PLUGIN(KivOne_ModulesPlugin)
Q_IMPORT_QML_PLUGIN(KivOne_ChatPlugin)
Q_IMPORT_QML_PLUGIN(KivOne_SocialPlugin)
Q_IMPORT_QML_PLUGIN(KivOne_RegistrationPlugin)
Q_IMPORT_QML_PLUGIN(KivOne_AppPlugin)
