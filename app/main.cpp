#include "app/KIVApp.h"
#include "app/KIVQmlPlugins.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>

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
