#include "app/KIVApp.h"

#include "app/KIVAppRootModel.h"
#include "app/KIVSceneBackend.h"
#include "client/KIVLanguage.h"
#include "kivconfig.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QUrl>
#include <cstdio>
#include <vector>

namespace {

void setIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral(KIV_APP_NAME));
    QCoreApplication::setApplicationVersion(QStringLiteral(KIV_VERSION));
    QCoreApplication::setOrganizationName(QStringLiteral(KIV_ORGANIZATION_NAME));
    QCoreApplication::setOrganizationDomain(QStringLiteral(KIV_ORGANIZATION_DOMAIN));
}

// The options QGuiApplication, its platform plugins and Qt Quick Controls take from the
// command line themselves; they pass through untouched.
struct QtOption {
    const char* name;
    bool takesValue;
};
constexpr QtOption qtOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"qwindowicon", true},
    {"qwindowtitle", true},
    {"session", true},
    {"display", true},
    {"geometry", true},
    {"name", true},
    {"title", true},
    {"icon", true},
    {"visual", true},
    {"style", true},
    {"qmljsdebugger", true},
    {"reverse", false},
    {"sync", false},
    {"nograb", false},
    {"dograb", false},
    {"testability", false},
};

int refuse(const QString& reason)
{
    //: After a mistyped command line; %1 says what is wrong, %2 is the program's name.
    const QString advice =
        QCoreApplication::translate("KIVApp", "%1 Try %2 --help.").arg(reason, QStringLiteral(KIV_APP_NAME));
    std::fprintf(stderr, "%s: %s\n", KIV_APP_NAME, qPrintable(advice));
    return 2;
}

// The option as typed ("--x", "-x"), for the bare name QCommandLineParser reports.
QString typedOption(const QStringList& arguments, const QString& name)
{
    for (const QString& argument : arguments.mid(1)) {
        const QString typed = argument.section(QLatin1Char('='), 0, 0);
        QString bare = typed;
        while (bare.startsWith(QLatin1Char('-')))
            bare.remove(0, 1);
        if (typed.startsWith(QLatin1Char('-')) && bare == name)
            return typed;
    }
    return name;
}

} // namespace

std::optional<int> kivReadCommandLine(int argc, char* argv[], KIVStartOptions* options)
{
    // Started from a launcher there is nothing to read, and nothing is paid for it.
    if (argc <= 1)
        return std::nullopt;

    setIdentity();
    // A QCoreApplication needs no display. It gets its own copy of argv, which it may edit;
    // QGuiApplication later reads the original.
    std::vector<char*> copy(argv, argv + argc);
    copy.push_back(nullptr);
    int copyCount = argc;
    QCoreApplication core(copyCount, copy.data());
    // The help and the refusals speak the language the window would.
    kivInstallTranslation();

    QCommandLineParser parser;
    // "-platform xcb", as Qt spells its own options, is one option, not eight letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QCoreApplication::translate("KIVApp",
                                    "The app of the Kiv service: chat, the KivLive and KivPlus feeds and "
                                    "the service modules, under one Kiv ID.\n"
                                    "Qt's own options (-platform, -style, -reverse, ...) are accepted as "
                                    "well."));
    // Not addHelpOption(): its --help-all would need a way out of its own.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QCoreApplication::translate("KIVApp", "Shows this help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QCoreApplication::translate("KIVApp", "Shows the version."));
    const QCommandLineOption background(
        QStringLiteral("background"),
        QCoreApplication::translate("KIVApp",
                                    "Starts without opening the window (as at login): it opens when "
                                    "KivOne is started again or opened from the tray."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(background);
    for (const QtOption& qt : qtOptions) {
        QCommandLineOption option(QString::fromLatin1(qt.name));
        if (qt.takesValue)
            option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    const QStringList arguments = QCoreApplication::arguments();
    if (!parser.parse(arguments)) {
        if (!parser.unknownOptionNames().isEmpty())
            return refuse(QCoreApplication::translate("KIVApp", "unknown option '%1'.")
                              .arg(typedOption(arguments, parser.unknownOptionNames().first())));
        QString reason = parser.errorText();
        reason[0] = reason[0].toLower();
        return refuse(reason);
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", KIV_APP_NAME, KIV_VERSION);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return refuse(QCoreApplication::translate("KIVApp", "unexpected argument '%1'.")
                          .arg(parser.positionalArguments().first()));
    if (options)
        options->background = parser.isSet(background);
    return std::nullopt;
}

void kivPrepareApp()
{
    setIdentity();
    // Before any screen exists: every text is translated as it is created.
    kivInstallTranslation();
    // The window's app id on Wayland and the launcher entry it belongs to.
    QGuiApplication::setDesktopFileName(QStringLiteral(KIV_APP_ID));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/KivOne/Assets/KIVLogo.svg")));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    kivChooseSceneBackend();
}

KIVAppRootModel* kivLoadApp(QQmlApplicationEngine& engine, bool hidden)
{
    // Each folder's module lives in the resources under qrc:/KivOne/<Folder>, where the imports
    // between them are found.
    engine.addImportPath(QStringLiteral("qrc:/"));
    const QUrl main(QStringLiteral("qrc:/KivOne/App/Main.qml"));
    KIVAppRootModel* root = nullptr;
    {
        // The window's types start loading on the engine's own thread.
        QQmlComponent types(&engine, main, QQmlComponent::Asynchronous);
        // The root comes before the window: asking the credential store for the saved session
        // takes a few round trips to another process, which go on while the types load. The
        // event loop runs meanwhile, so those round trips are not held up by the loading.
        root = new KIVAppRootModel(&engine);
        engine.setInitialProperties(
            {{QStringLiteral("rootModel"), QVariant::fromValue(root)}, {QStringLiteral("startsHidden"), hidden}});
        if (types.isLoading()) {
            QEventLoop loaded;
            QObject::connect(&types, &QQmlComponent::statusChanged, &loaded, &QEventLoop::quit);
            loaded.exec(QEventLoop::ExcludeUserInputEvents);
        }
    }
    // The types are loaded now: making the window from them takes no more loading.
    engine.load(main);
    return engine.rootObjects().isEmpty() ? nullptr : root;
}
