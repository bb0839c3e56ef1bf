// The app's own opening path (the same calls as its main), stopped at the first frame.

#include "FirstFrame.h"
#include "app/KIVApp.h"

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(KivOnePlugin)

int main(int argc, char* argv[])
{
    if (const auto exitCode = kivReadCommandLine(argc, argv))
        return *exitCode;
    QGuiApplication app(argc, argv);
    kivPrepareApp();
    QQmlApplicationEngine engine;
    if (!kivLoadApp(engine) || !kivReportFirstFrame(engine))
        return 1;
    return app.exec();
}
