// The floor: a Material window with one label, from a static QML module, stopped at its first frame.

#include "FirstFrame.h"

#include <QQuickStyle>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/KivBareWindow/BareMain.qml")));
    if (!kivReportFirstFrame(engine))
        return 1;
    return app.exec();
}
