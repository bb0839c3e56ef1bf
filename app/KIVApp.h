#pragma once
// Opening the app's one window: the style and the main file, shared by the app and its
// start-up benchmark so both measure the same path.

class QQmlApplicationEngine;

// Before the engine exists: the Material style.
void kivPrepareApp();
// Loads the window; false when it could not be created.
bool kivLoadApp(QQmlApplicationEngine& engine);
