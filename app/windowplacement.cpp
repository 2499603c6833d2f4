#include "app/windowplacement.h"

#include <algorithm>
#include <limits>

namespace ostrel::app {

namespace {

constexpr std::string_view Section = "Window";
// No place a window can have: a key that is missing reads as this.
constexpr int Missing = std::numeric_limits<int>::min();

} // namespace

std::optional<WindowPlacement> readWindowPlacement(settings::SettingsFile &settings)
{
    const int left = settings.GetProfileInt(Section, "Left", Missing);
    const int top = settings.GetProfileInt(Section, "Top", Missing);
    const int width = settings.GetProfileInt(Section, "Width", 0);
    const int height = settings.GetProfileInt(Section, "Height", 0);
    if (left == Missing || top == Missing || width <= 0 || height <= 0)
        return std::nullopt;
    return WindowPlacement { QRect(left, top, width, height),
        settings.GetProfileInt(Section, "Maximized", 0) != 0 };
}

void writeWindowPlacement(settings::SettingsFile &settings, const WindowPlacement &placement)
{
    // One store for the five keys, not one each.
    settings::SettingsFile::Batch batch(settings);
    settings.WriteProfileInt(Section, "Left", placement.geometry.left());
    settings.WriteProfileInt(Section, "Top", placement.geometry.top());
    settings.WriteProfileInt(Section, "Width", placement.geometry.width());
    settings.WriteProfileInt(Section, "Height", placement.geometry.height());
    settings.WriteProfileInt(Section, "Maximized", placement.maximized ? 1 : 0);
}

std::optional<QRect> placeOnScreens(const QRect &saved, const QSize &minimum, const QList<QRect> &screens)
{
    if (saved.width() <= 0 || saved.height() <= 0)
        return std::nullopt;
    // The screen that shows most of it; a screen left, unplugged or made smaller since may show none.
    const QRect *home = nullptr;
    long long homeArea = 0;
    for (const QRect &screen : screens) {
        const QRect common = screen.intersected(saved);
        const long long area = static_cast<long long>(common.width()) * common.height();
        if (area > homeArea) {
            home = &screen;
            homeArea = area;
        }
    }
    if (!home)
        return std::nullopt;
    const QSize size = saved.size().boundedTo(home->size()).expandedTo(minimum);
    // A window larger than its screen keeps its top left corner on it.
    const int left
        = std::clamp(saved.left(), home->left(), std::max(home->left(), home->right() + 1 - size.width()));
    const int top
        = std::clamp(saved.top(), home->top(), std::max(home->top(), home->bottom() + 1 - size.height()));
    return QRect(QPoint(left, top), size);
}

} // namespace ostrel::app
