#include "toolkit/internal/PlatformChoice.h"

#include <QtGlobal>

namespace toolkit::internal {

PlatformChoice choosePlatform(const DesktopEnvironment& environment) {
    if (!environment.qtPlatform.isEmpty())
        return {};
    const bool waylandSession =
        !environment.waylandDisplay.isEmpty() || environment.sessionType == QLatin1String("wayland");
    if (!waylandSession)
        return {};
    if (!environment.display.isEmpty())
        return {QStringLiteral("xcb"), false};
    return {QStringLiteral("wayland"), true};
}

DesktopEnvironment currentDesktopEnvironment() {
    return {qEnvironmentVariable("QT_QPA_PLATFORM"), qEnvironmentVariable("WAYLAND_DISPLAY"),
            qEnvironmentVariable("DISPLAY"), qEnvironmentVariable("XDG_SESSION_TYPE")};
}

}  // namespace toolkit::internal
