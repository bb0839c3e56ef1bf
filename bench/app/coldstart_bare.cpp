// The floor: a Material window with one label, from a static QML module, stopped at its first frame.
// With "stay" it keeps running instead, for benchmarks that watch the screen from outside.

#include "FirstFrame.h"

#include <QQuickStyle>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/KivBareWindow/BareMain.qml")));
    const bool stay = argc > 1 && qstrcmp(argv[1], "stay") == 0;
    if (stay ? !kivAppWindow(engine) : !kivReportFirstFrame(engine))
        return 1;
    return app.exec();
}
