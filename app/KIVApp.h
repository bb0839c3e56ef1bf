#pragma once
// Opening the app's one window: the command line, the app's identity, the style and the main
// file, shared by the app and its start-up benchmark so both measure the same path.

#include <optional>

class KIVAppRootModel;
class QQmlApplicationEngine;

// What the command line asks of a start that goes on.
struct KIVStartOptions {
    // --background: the window stays closed until the app is asked for (the login's autostart).
    bool background = false;
};

// Before any application object exists, so that --help, --version and a mistyped option need
// no display: the exit code when the process ends here, nothing when the app should open (then
// `options`, when given, says how).
std::optional<int> kivReadCommandLine(int argc, char* argv[], KIVStartOptions* options = nullptr);
// Before the engine exists: names, version, the language of the texts, desktop file name, window
// icon, the Material style, the renderer that suits the machine.
void kivPrepareApp();
// Makes the root with its client (which starts reading the saved token at once) and loads
// the window around it, shown unless `hidden`; the root, or null when it could not be created.
KIVAppRootModel* kivLoadApp(QQmlApplicationEngine& engine, bool hidden = false);
