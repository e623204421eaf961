#include "ui/TrackBar.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>

namespace {
constexpr int margin = 12;      // room for the markers at both ends
constexpr int channelTop = 6;
constexpr int channelHeight = 6;
} // namespace

TTrackBar::TTrackBar(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::NoFocus); }

void TTrackBar::setPosition(int position)
{
    position_ = std::clamp(position, min_, max_);
    update();
}

void TTrackBar::setSelEnd(int value)
{
    selEnd_ = value;
    update();
}

int TTrackBar::xOf(int value) const
{
    const int span = width() - 2 * margin - 1;
    const int clamped = std::clamp(value, min_, max_);
    return margin + (clamped - min_) * span / std::max(1, max_ - min_);
}

void TTrackBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& colours = palette();

    // The channel, sunken.
    const QRect channel(margin, channelTop, width() - 2 * margin, channelHeight);
    painter.fillRect(channel, colours.base());
    painter.setPen(colours.color(QPalette::Dark));
    painter.drawLine(channel.topLeft(), channel.topRight());
    painter.drawLine(channel.topLeft(), channel.bottomLeft());
    painter.setPen(colours.color(QPalette::Light));
    painter.drawLine(channel.bottomLeft(), channel.bottomRight());
    painter.drawLine(channel.topRight(), channel.bottomRight());

    // The selection on the channel, with a small mark at each of its ends.
    const int from = xOf(std::min(selStart_, selEnd_));
    const int to = xOf(std::max(selStart_, selEnd_));
    if (to > from) painter.fillRect(QRect(from, channelTop + 1, to - from, channelHeight - 2), colours.highlight());
    painter.setPen(colours.color(QPalette::WindowText));
    for (int x : {from, to}) painter.drawLine(x, channelTop - 4, x, channelTop - 1);

    // Tick marks below the channel at every unit, longer at every tenth.
    const int tickTop = channelTop + channelHeight + 3;
    for (int value = min_; value <= max_; ++value) {
        const int length = (value - min_) % 10 == 0 ? 5 : 3;
        painter.drawLine(xOf(value), tickTop, xOf(value), tickTop + length - 1);
    }

    // The position: a marker above the channel.
    const int x = xOf(position_);
    painter.setBrush(QColor(Qt::red));
    painter.setPen(Qt::NoPen);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPolygon(QPolygon({QPoint(x - 4, 0), QPoint(x + 4, 0), QPoint(x, channelTop - 1)}));
}
