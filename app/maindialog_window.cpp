// The window's size and place: the boxes as wide as their texts, a window that grows (the boxes take
// the room, the buttons keep their size beside them), the simple display, and the place kept for the next
// start.
#include "app/maindialog.h"

#include "app/windowplacement.h"
#include "lookup/termsearch.h"
#include "platform/widgettext.h"
#include "ui_maindialog.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>

#include <algorithm>
#include <array>
#include <cassert>

namespace ostrel::app {

namespace {

// How the extra height is shared by the Index box, the candidate list, the content box and the
// web-search list, from the top: the content box, where the user reads, takes the most.
constexpr std::array<int, 4> BandShares { 2, 2, 5, 1 };

// The offsets of the five lower edges of resources/maindialog.ui for `extra` pixels of height.
std::array<int, 5> edgeOffsets(int extra, bool webSearchGrows)
{
    std::array<int, 4> shares = BandShares;
    if (!webSearchGrows)
        shares[3] = 0;
    int total = 0;
    for (const int share : shares)
        total += share;
    std::array<int, 5> offsets {};
    int sum = 0;
    for (std::size_t band = 0; band < shares.size(); ++band) {
        sum += shares[band];
        // Rounded from the running sum, so that the edges together take exactly the extra height.
        offsets[band + 1] = (extra * sum + total / 2) / total;
    }
    return offsets;
}

} // namespace

void MainDialog::setUpWindowSize()
{
    fitBoxWidths();
    m_baseSize = size();
    m_simpleHeight = m_ui->webSearchLabel->geometry().top() - 2;
    for (QWidget *control : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        const QVariant anchors = control->property("anchors");
        if (control->isWindow() || !anchors.isValid())
            continue;
        const QStringList edges = anchors.toString().split(u' ');
        assert(edges.size() == 4 && "four edges in the layout's anchors");
        PlacedControl placed { control, control->geometry(), edges[0].toInt(), edges[1].toInt(),
            edges[2].toInt(), edges[3].toInt() };
        assert(placed.left >= 0 && placed.right <= 1 && placed.top >= 0 && placed.bottom <= 4
            && "edges the layout knows");
        m_placedControls.push_back(placed);
    }
    // A main window of its own (a dialog gets no maximise button from many window managers), never
    // smaller than the size where everything has its place.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
        | Qt::WindowCloseButtonHint);
    setMinimumSize(m_baseSize);
}

// The small boxes of numbers and kinds are as wide as their longest text needs in the font the box
// shows, measured rather than assumed (fonts differ from desktop to desktop); each keeps its place and
// grows to the right, into the room beside it and no further.
void MainDialog::fitBoxWidths()
{
    const auto widen = [this](QWidget *box, int needed) {
        const int room = roomRightOf(box) - box->x();
        if (needed > box->width())
            box->resize(std::max(box->width(), std::min(needed, room)), box->height());
    };
    for (platform::ComboBox *box : { m_ui->fontSizeSelector, m_ui->candidateLimitSelector,
             m_ui->webSearchKindSelector, m_ui->pubMedPeriodSelector }) {
        int needed = 0;
        for (int i = 0; i < box->count(); ++i)
            needed = std::max(needed, box->widthForText(box->itemText(i)));
        widen(box, needed);
    }
    // Seven digits: a dictionary of a few million titles listed without a limit.
    int needed = 0;
    for (std::size_t digit = 0; digit <= 9; ++digit)
        needed = std::max(needed,
            m_ui->candidateCount->widthForText(platform::toQString(lookup::countText(digit * 1111111))));
    widen(m_ui->candidateCount, needed);
}

// The x where the room to the right of `box` ends: the inside of the group box that holds it, or the
// nearest control beside it on its rows, less a small gap.
int MainDialog::roomRightOf(const QWidget *box) const
{
    const QRect place = box->geometry();
    const int gap = platform::dialogUnitsToPixels(QRect(0, 0, 2, 0), platform::dialogFont()).width();
    int limit = width();
    for (const QWidget *other : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        const QRect them = other->geometry();
        if (other == box || other->isWindow() || other->isHidden())
            continue;
        if (qobject_cast<const QGroupBox *>(other) && them.contains(place)) {
            limit = std::min(limit, them.left() + other->contentsRect().right() + 1);
            continue;
        }
        const bool sameRows = them.top() <= place.bottom() && them.bottom() >= place.top();
        if (sameRows && them.left() > place.left())
            limit = std::min(limit, them.left() - gap);
    }
    return limit;
}

void MainDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    layOutControls();
}

// Every control at its place plus what the edges it follows have moved; at the window's own size that
// is exactly its place.
void MainDialog::layOutControls()
{
    if (m_placedControls.empty())
        return;
    const bool simple = m_ui->simpleDisplayCheck->isChecked();
    // The simple display lays the window out as at its full height, with the web-search area below the
    // window's lower edge, and gives that area none of the extra height: it stays exactly as tall as the
    // window is shorter.
    const int height = this->height() + (simple ? hiddenBySimpleDisplay() : 0);
    const std::array<int, 2> across { 0, std::max(0, width() - m_baseSize.width()) };
    const std::array<int, 5> down = edgeOffsets(std::max(0, height - m_baseSize.height()), !simple);
    for (const PlacedControl &placed : m_placedControls) {
        QRect place = placed.place;
        place.setLeft(place.left() + across[static_cast<std::size_t>(placed.left)]);
        place.setRight(place.right() + across[static_cast<std::size_t>(placed.right)]);
        place.setTop(place.top() + down[static_cast<std::size_t>(placed.top)]);
        place.setBottom(place.bottom() + down[static_cast<std::size_t>(placed.bottom)]);
        if (placed.control->geometry() != place)
            placed.control->setGeometry(place);
    }
}

int MainDialog::hiddenBySimpleDisplay() const
{
    return m_baseSize.height() - m_simpleHeight;
}

void MainDialog::OnSimpleDisplay()
{
    // Only the height changes, by the web-search area's; the window stays where the user put it. A
    // maximised window keeps its size, and the area goes below its edge all the same.
    const bool simple = m_ui->simpleDisplayCheck->isChecked();
    const int target = height() + (simple ? -hiddenBySimpleDisplay() : hiddenBySimpleDisplay());
    setMinimumHeight(simple ? m_simpleHeight : m_baseSize.height());
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        const QPoint position = pos();
        resize(width(), target);
        move(position);
    }
    layOutControls();
}

void MainDialog::restoreWindowPlacement()
{
    const std::optional<WindowPlacement> saved = readWindowPlacement(m_services.settings);
    if (!saved)
        return;
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.push_back(screen->availableGeometry());
    const std::optional<QRect> placed = placeOnScreens(saved->geometry, minimumSize(), screens);
    if (!placed)
        return;
    setGeometry(*placed);
    if (saved->maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void MainDialog::saveWindowPlacement()
{
    // The simple display starts off at the next start: the window comes back at its full height.
    WindowPlacement placement { normalGeometry(), (windowState() & Qt::WindowMaximized) != 0 };
    if (m_ui->simpleDisplayCheck->isChecked())
        placement.geometry.setHeight(placement.geometry.height() + hiddenBySimpleDisplay());
    if (placement.geometry.isValid())
        writeWindowPlacement(m_services.settings, placement);
}

} // namespace ostrel::app
