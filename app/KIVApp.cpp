#include "app/KIVApp.h"

#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QUrl>

void kivPrepareApp()
{
    QQuickStyle::setStyle(QStringLiteral("Material"));
}

bool kivLoadApp(QQmlApplicationEngine& engine)
{
    engine.load(QUrl(QStringLiteral("qrc:/KivOne/Main.qml")));
    return !engine.rootObjects().isEmpty();
}
