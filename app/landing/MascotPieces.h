// MascotPieces: the mascot's small drawn pieces and its two keyframe motions.
//
// BowTie, DealWithItGlasses, Pinstripes, SpeechBubble and Stamp are painting functions
// that fill the rectangle their host gives them; the geometry they compute is public so
// tests check it without pixels. Twirl (the bow tie's spin on a high five) and Hop (the
// lift and tilt of the mascot or a card's provider icon) are keyframe tracks: their value
// is a pure function of the seconds since the trigger changed. WaitForIt's dots follow
// the kit clock's reference time in 0.3-second steps, so every badge blinks in phase.
//
//   BowTie::paint(p, QRectF(0, 0, 28, 14), productionRed, Qt::black);
//   Hop hop = Hop::at(secondsSinceTrigger);     // {lift, tilt}; rest after Hop::duration()
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <array>
#include <vector>

class QPainter;

namespace tolvik {

// One track of a keyframe animation: segments played one after another from the start
// value. A linear segment moves in a straight line to its target; a spring segment
// follows a spring (of `springDuration` and `bounce`) toward its target for its own
// duration, and the next segment starts from wherever that spring has got to.
struct KeyframeTrack {
    struct Segment {
        enum Kind { linear, spring } kind;
        double target;
        double duration;
        double springDuration = 0.5;
        double bounce = 0;
    };
    double start;
    std::vector<Segment> segments;

    // The value `t` seconds after the trigger; the last target once every segment ran.
    [[nodiscard]] double value(double t) const;
    [[nodiscard]] double duration() const;
};

// The bow tie's twirl: rotation in degrees and scale, resting at (0, 1).
struct Twirl {
    double angle = 0;
    double scale = 1;
    [[nodiscard]] static Twirl at(double t);
    [[nodiscard]] static double duration();
};

// One hop: vertical offset (negative is up) and tilt in degrees, resting at (0, 0).
struct Hop {
    double lift = 0;
    double tilt = 0;
    [[nodiscard]] static Hop at(double t);
    [[nodiscard]] static double duration();
};

class BowTie {
public:
    BowTie() = delete;
    static void paint(QPainter& p, const QRectF& rect, const QColor& color, const QColor& shade);
    // The left wing's closed path in a w × h canvas (the right one is its mirror).
    [[nodiscard]] static QPainterPath leftWing(double w, double h);
    [[nodiscard]] static QRectF knot(double w, double h);
};

class DealWithItGlasses {
public:
    DealWithItGlasses() = delete;
    // Five rows of 22: "#" black, "w" white, "." nothing.
    [[nodiscard]] static const std::array<const char*, 5>& grid();
    // The side of one pixel cell in a w × h frame: min(w / 22, h / 5).
    [[nodiscard]] static double cell(double w, double h);
    struct Square {
        QRectF rect;
        bool white;
    };
    // Every drawn square, anchored at the frame's top-left corner; side cell + 0.3.
    [[nodiscard]] static std::vector<Square> squares(const QRectF& frame);
    // The glasses with their shadow: black at 30 %, radius 2, 2 lower.
    static void paint(QPainter& p, const QRectF& rect);
};

class Pinstripes {
public:
    Pinstripes() = delete;
    // The x of every stripe over a width: from 4, every 9, while x < width.
    [[nodiscard]] static std::vector<double> stripes(double width);
    static void paint(QPainter& p, const QRectF& rect);
};

class SpeechBubble {
public:
    SpeechBubble() = delete;
    // The rounded body (radius 11) and its tail: on top, pointing up 8 past the top
    // edge near the middle; otherwise at the bottom left, 7 below.
    [[nodiscard]] static QPainterPath path(const QRectF& rect, bool tailOnTop);
};

class Stamp {
public:
    Stamp() = delete;
    // The stamp's unrotated size for its text as shown.
    [[nodiscard]] static QSizeF size(const QString& text);
    // Draws the stamp centred on `centre`, tilted 8° counter-clockwise; the text shows every
    // character, marked (visibleText()).
    static void paint(QPainter& p, QPointF centre, const QString& text, const QColor& color);
};

class WaitForIt {
public:
    WaitForIt() = delete;
    // How many dots are lit at a reference time: whole 0.3 s steps, modulo 4.
    [[nodiscard]] static int phase(double referenceSeconds);
    static constexpr double step = 0.3;
};

} // namespace tolvik
