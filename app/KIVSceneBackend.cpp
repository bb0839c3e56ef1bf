#include "app/KIVSceneBackend.h"

#include <QDir>
#include <QFile>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>

#include <unistd.h>

namespace {

bool usable(const QString& device)
{
    return ::access(QFile::encodeName(device).constData(), R_OK | W_OK) == 0;
}

// A DRM render node (Mesa's GPU drivers, nvidia-drm) or the control device of NVIDIA's own driver.
bool hasGpu(const QString& devRoot)
{
    const QDir dri(devRoot + QStringLiteral("/dri"));
    const QStringList nodes = dri.entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files);
    for (const QString& node : nodes) {
        if (usable(dri.filePath(node)))
            return true;
    }
    return usable(devRoot + QStringLiteral("/nvidiactl"));
}

} // namespace

KIVSceneBackend kivSceneBackendFor(const QString& devRoot)
{
#if defined(Q_OS_LINUX)
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return KIVSceneBackend::Default;
    if (qEnvironmentVariableIntValue("LIBGL_ALWAYS_SOFTWARE") != 0 || !hasGpu(devRoot))
        return KIVSceneBackend::Software;
#else
    Q_UNUSED(devRoot);
#endif
    return KIVSceneBackend::Default;
}

void kivChooseSceneBackend()
{
    if (kivSceneBackendFor() == KIVSceneBackend::Software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}
