#include "app/KIVApp.h"
#include "app/KIVAppRootModel.h"
#include "app/KIVQmlPlugins.h"
#include "app/KIVSingleInstance.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <optional>

int main(int argc, char* argv[])
{
    KIVStartOptions options;
    if (const auto exitCode = kivReadCommandLine(argc, argv, &options))
        return *exitCode;
    QGuiApplication app(argc, argv);
    // Another start of the app runs in this session: it comes forward (unless this start is the
    // login's), and this one ends.
    KIVSingleInstance instance;
    if (!instance.claim(options.background ? KIVSingleInstance::Later::StayQuiet
                                           : KIVSingleInstance::Later::BringForward))
        return 0;
    // Asked for while the window is still loading (a launcher's Activate right after a start on
    // the bus's behalf): the window comes forward once it is there.
    KIVAppRootModel* root = nullptr;
    std::optional<QString> asked;
    QObject::connect(&instance, &KIVSingleInstance::activated, &instance, [&](const QString& token) {
        if (root)
            root->present(token);
        else
            asked = token;
    });
    kivPrepareApp();
    QQmlApplicationEngine engine;
    root = kivLoadApp(engine, options.background);
    if (!root)
        return 1;
    if (asked)
        root->present(*asked);
    return app.exec();
}
