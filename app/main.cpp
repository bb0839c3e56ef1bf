#include "app/KIVApp.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QtQml/QQmlExtensionPlugin>

// The app's QML modules, linked in statically.
Q_IMPORT_QML_PLUGIN(KivOne_ClientPlugin)
Q_IMPORT_QML_PLUGIN(KivOne_AssetsPlugin)
Q_IMPORT_QML_PLUGIN(KivOne_ModulesPlugin)
Q_IMPORT_QML_PLUGIN(KivOne_ChatPlugin)
Q_IMPORT_QML_PLUGIN(KivOne_SocialPlugin)
Q_IMPORT_QML_PLUGIN(KivOne_RegistrationPlugin)
Q_IMPORT_QML_PLUGIN(KivOne_AppPlugin)

int main(int argc, char* argv[])
{
    if (const auto exitCode = kivReadCommandLine(argc, argv))
        return *exitCode;
    QGuiApplication app(argc, argv);
    kivPrepareApp();
    QQmlApplicationEngine engine;
    if (!kivLoadApp(engine))
        return 1;
    return app.exec();
}
