#pragma once
// Where the main window opens: the size and place it had when it was last closed, kept in the settings
// file's section "Window", and whether it was maximised.
//
// Contract:
// - Rectangles are the window's inside (without the frame the window manager draws), in the desktop's
//   device-independent pixels; a maximised window keeps the rectangle it goes back to.
// - readWindowPlacement() gives nothing when the section is missing (a settings file from before the
//   window remembered itself) or holds no usable rectangle (a key missing, a width or height not above
//   0). It reads nothing else of the file; writeWindowPlacement() writes only that section.
// - placeOnScreens() keeps a rectangle that lies on the screens as it is. One that reaches past the edges
//   of the screen holding most of it is moved (and made smaller, no smaller than `minimum`) to lie on
//   that screen; one that meets no screen at all gives nothing, and the window opens where the desktop
//   puts a new one.

#include "settings/settingsfile.h"

#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

namespace ostrel::app {

struct WindowPlacement
{
    QRect geometry;
    bool maximized = false;
};

std::optional<WindowPlacement> readWindowPlacement(settings::SettingsFile &settings);
void writeWindowPlacement(settings::SettingsFile &settings, const WindowPlacement &placement);

// `screens` are the screens' available areas (without panels and docks).
std::optional<QRect> placeOnScreens(const QRect &saved, const QSize &minimum, const QList<QRect> &screens);

} // namespace ostrel::app
