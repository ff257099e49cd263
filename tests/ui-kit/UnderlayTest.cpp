// A pulsing status dot drawn over the pixels kept from beneath it: its frames paint no
// widget beneath it and show what a whole paint of the window shows, also when what lies
// beneath changes (repainted in the frame's own pass, moved, resized, under an effect).
#include "tests/support/ManualKitClock.h"
#include "tests/support/PaintProbe.h"
#include "tests/support/PulseStep.h"
#include "tests/support/RunTask.h"
#include "ui-kit/Components.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/Ticker.h"
#include "ui-kit/Underlay.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>

using namespace tolvik;
using namespace tolvik::test;
using namespace std::chrono_literals;

namespace {

// A translucent card on the backdrop, which the dot sits on.
class Card final : public QWidget {
public:
    explicit Card(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }
    QColor fill = QColor(255, 255, 255, 40);

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
};

struct Scene {
    GradientBackdrop window; // under the card
    Card* card = new Card(&window);
    StatusDot* dot = new StatusDot(systemColor(SystemColor::green), 6, card);

    Scene() {
        window.resize(160, 120);
        card->setGeometry(20, 20, 100, 60);
        dot->move(13, 17);
        window.show();
        settle();
    }
    [[nodiscard]] int passesOver() const { return dot->findChild<Underlay*>()->passesOver(); }
    // The dot's pixels once the whole window is painted afresh, at the same time.
    QImage wholePaint() {
        window.repaint();
        return shownPixels(dot);
    }
};

class UnderlayTest : public KitClockFixture {
protected:
    void SetUp() override {
        KitClockFixture::SetUp();
        clock().setReferenceSeconds(100 * M_PI); // the halo on its steepest slope
    }
    // Several ticks, one pass.
    void nextFrame() {
        advanceToNextPulseStep(clock(), 200ms);
        settle();
    }
};

} // namespace

TEST_F(UnderlayTest, AFrameIsPaintedOverTheKeptPixelsAlone) {
    Scene s;
    PaintLog backdrop(&s.window), card(s.card);
    QImage previous = shownPixels(s.dot);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        const int over = s.passesOver();
        nextFrame();
        EXPECT_EQ(s.passesOver(), over + 1);
        EXPECT_TRUE(backdrop.regions.empty() && card.regions.empty()) << "nothing beneath the dot is painted";
        const QImage shown = shownPixels(s.dot);
        EXPECT_NE(shown, previous) << "the halo changed";
        EXPECT_EQ(s.wholePaint(), shown);
        previous = shown;
        backdrop.regions.clear();
        card.regions.clear();
    }
}

TEST_F(UnderlayTest, WhatChangesBeneathShowsByTheNextFrame) {
    const struct {
        const char* name;
        std::function<void(Scene&)> change;
        bool paintsOverAfter; // the frames after the change skip the widgets beneath again
    } cases[] = {
        {"the card repaints in the frame's own pass",
         [](Scene& s) {
             s.card->fill = QColor(255, 200, 0, 90);
             s.card->update();
         },
         true},
        {"the backdrop repaints in the frame's own pass",
         [](Scene& s) { s.window.setTint(QColor(10, 160, 60)); },
         true},
        {"the card moves in its window", [](Scene& s) { s.card->move(31, 27); }, true},
        {"the window is resized", [](Scene& s) { s.window.resize(190, 140); }, true},
        {"an effect on the card",
         [](Scene& s) {
             auto* fade = new QGraphicsOpacityEffect(s.card);
             fade->setOpacity(0.6);
             s.card->setGraphicsEffect(fade);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        nextFrame();
        // The change comes on the dot's own tick, so the frame's pass paints both.
        bool armed = true;
        new TickerSubscription(s.card, 1.0 / 30, [&](double) {
            if (std::exchange(armed, false)) c.change(s);
        });
        nextFrame();
        EXPECT_EQ(shownPixels(s.dot), s.wholePaint());

        const int over = s.passesOver();
        nextFrame();
        EXPECT_EQ(s.passesOver(), over + (c.paintsOverAfter ? 1 : 0));
        EXPECT_EQ(shownPixels(s.dot), s.wholePaint());
    }
}

// A grab paints the dot into another picture: the kept pixels stay the window's.
TEST_F(UnderlayTest, AGrabLeavesTheKeptPixelsAlone) {
    Scene s;
    nextFrame();
    EXPECT_FALSE(s.card->grab().isNull());
    const int over = s.passesOver();
    nextFrame();
    EXPECT_EQ(s.passesOver(), over + 1);
    EXPECT_EQ(shownPixels(s.dot), s.wholePaint());
}
