// CachedLayer: a panel over a moving backdrop is painted once and then only composed,
// and is painted again when something inside it asks; and the animated backdrop holds
// still under reduce motion.
#include "tests/support/ManualKitClock.h"
#include "ui-kit/Aurora.h"
#include "ui-kit/CachedLayer.h"
#include "ui-kit/Motion.h"
#include "ui-kit/Ticker.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

using namespace std::chrono_literals;

// A widget that fills itself with one colour and counts its paints.
class CountingFill : public QWidget {
public:
    CountingFill(QColor color, QWidget* parent) : QWidget(parent), m_color(color) {}
    int paints = 0;
    void setColor(QColor c) {
        m_color = c;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter(this).fillRect(rect(), m_color);
    }

private:
    QColor m_color;
};

struct LayerScene {
    QWidget window;
    CountingFill* backdrop;
    CountingFill* panel;
    CountingFill* inner;
    CachedLayer* layer;
    LayerScene() {
        window.resize(300, 200);
        backdrop = new CountingFill(Qt::black, &window);
        backdrop->setGeometry(window.rect());
        panel = new CountingFill(QColor(255, 255, 255, 40), &window); // translucent, like glass
        panel->setAttribute(Qt::WA_TranslucentBackground);
        panel->setGeometry(50, 50, 200, 100);
        inner = new CountingFill(Qt::red, panel);
        inner->setGeometry(10, 10, 40, 20);
        layer = CachedLayer::install(panel);
        window.show();
        QApplication::processEvents();
    }
    // A frame of the backdrop: the whole window painted again, as the aurora does.
    void backdropFrame(QColor color) {
        backdrop->setColor(color);
        window.repaint();
    }
    QRgb pixel(QPoint at) { return window.grab().toImage().pixel(at); }
};

TEST(CachedLayerTest, ABackdropFrameRedrawsThePanelAsOnePictureThatStillShowsTheBackdrop) {
    LayerScene scene;
    const int renders = scene.layer->renders();
    const int panelPaints = scene.panel->paints, innerPaints = scene.inner->paints;
    EXPECT_GE(renders, 1);
    for (int i = 0; i < 5; ++i) scene.backdropFrame(i % 2 ? QColor(0, 0, 200) : QColor(0, 120, 0));
    EXPECT_EQ(scene.layer->renders(), renders) << "the backdrop moved; the panel did not";
    EXPECT_EQ(scene.panel->paints, panelPaints);
    EXPECT_EQ(scene.inner->paints, innerPaints);
    // The translucent panel shows the backdrop of this frame through it.
    scene.backdropFrame(QColor(0, 0, 200));
    const QRgb throughGlass = scene.pixel({200, 120});
    EXPECT_GT(qBlue(throughGlass), 180);
    EXPECT_GT(qRed(throughGlass), 20) << "with the glass's white over it";
    EXPECT_EQ(scene.pixel({70, 70}), qRgb(255, 0, 0)) << "the child shows in the picture";
}

TEST(CachedLayerTest, AChangeInsideOrAResizePaintsThePictureAgain) {
    LayerScene scene;
    int renders = scene.layer->renders();
    scene.inner->setColor(Qt::green);
    scene.backdropFrame(Qt::black);
    EXPECT_EQ(scene.layer->renders(), renders + 1) << "a child asked to be redrawn";
    EXPECT_EQ(scene.pixel({70, 70}), qRgb(0, 255, 0));
    renders = scene.layer->renders();

    scene.panel->resize(220, 110);
    scene.backdropFrame(Qt::black);
    EXPECT_EQ(scene.layer->renders(), renders + 1) << "resized";
    renders = scene.layer->renders();

    scene.inner->hide();
    scene.backdropFrame(Qt::black);
    EXPECT_EQ(scene.layer->renders(), renders + 1) << "a child hidden";
    EXPECT_NE(scene.pixel({70, 70}), qRgb(0, 255, 0));
    renders = scene.layer->renders();
    scene.backdropFrame(Qt::black);
    EXPECT_EQ(scene.layer->renders(), renders) << "and then kept again";
}

struct StillBackdropTest : test::KitClockFixture {};

TEST_F(StillBackdropTest, WithReduceMotionTheBackdropHoldsStillAndMovesAgainWithout) {
    ReduceMotion::setEnabled(true);
    QWidget window;
    window.resize(400, 300);
    auto* aurora = new AuroraBackground(1.0, &window);
    aurora->setGeometry(window.rect());
    aurora->setAppActive(true);
    window.show();
    QApplication::processEvents();
    EXPECT_TRUE(aurora->isStill());
    const std::uint64_t frames = aurora->framesPainted();
    EXPECT_EQ(Ticker::shared().intervalMs(), 0) << "nothing ticks for it";
    clock().advance(1000ms);
    QApplication::processEvents();
    EXPECT_EQ(aurora->framesPainted(), frames);
    // The static picture: not black, the same on every look.
    const QImage a = window.grab().toImage();
    clock().advance(5000ms);
    EXPECT_EQ(window.grab().toImage(), a);
    EXPECT_NE(a.pixel(200, 150), qRgb(0, 0, 0));

    ReduceMotion::setEnabled(false);
    aurora->refreshMotion(); // the desktop's setting is read again
    EXPECT_FALSE(aurora->isStill());
    EXPECT_GT(Ticker::shared().intervalMs(), 0);
    clock().advance(100ms);
    QApplication::processEvents();
    EXPECT_GT(aurora->framesPainted(), frames);
}

} // namespace
} // namespace tolvik
