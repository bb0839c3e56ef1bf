#pragma once
// Which renderer draws the window. Without a GPU, OpenGL means Mesa's software rasteriser, which
// compiles its shaders with LLVM at start and keeps a large JIT in memory; Qt Quick's own
// software renderer draws the same screens in a fraction of the start-up time and memory.

#include <QString>

enum class KIVSceneBackend { Default, Software };

// What the machine under `devRoot` calls for: the default (GPU) renderer when it has a GPU the
// process may use, the software one otherwise or when software GL is asked for. A renderer
// chosen by the person starting the app (QT_QUICK_BACKEND, QSG_RHI_BACKEND) stands.
KIVSceneBackend kivSceneBackendFor(const QString& devRoot = QStringLiteral("/dev"));

// Applies that choice; before the first window is made.
void kivChooseSceneBackend();
