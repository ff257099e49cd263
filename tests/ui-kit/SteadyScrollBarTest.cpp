// The scroll bar of a view whose range changes all the time (a followed log): it repaints
// only when its handle moves or changes length, alone over the pixels kept from beneath it,
// and shows what the kit's thin scroll bar shows.
#include "tests/support/PaintProbe.h"
#include "tests/support/RunTask.h"
#include "ui-kit/ThinScrollBar.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <functional>

using namespace tolvik;
using namespace tolvik::test;

namespace {

// An area whose content stays as it is when scrolled: only the bar shows a scroll.
class StillArea final : public QAbstractScrollArea {
public:
    using QAbstractScrollArea::QAbstractScrollArea;

protected:
    void scrollContentsBy(int, int) override {}
};

// A clear area on the backdrop with a thin vertical bar, steady or not.
struct Scene {
    GradientBackdrop window;
    QAbstractScrollArea* area = new StillArea(&window);

    explicit Scene(bool steady) {
        area->setFrameShape(QFrame::NoFrame);
        area->viewport()->setAutoFillBackground(false);
        if (steady) area->setVerticalScrollBar(new SteadyScrollBar(Qt::Vertical));
        useThinScrollBar(area);
        area->setGeometry(10, 10, 140, 200);
        window.resize(170, 230);
        bar()->setRange(0, 100000);  // the handle at its least length
        bar()->setPageStep(200);
        bar()->setValue(bar()->maximum());
        window.show();
        settle();
    }
    QScrollBar* bar() const { return area->verticalScrollBar(); }
    QImage wholePaint() {
        window.repaint();
        return shownPixels(bar());
    }
};

} // namespace

TEST(SteadyScrollBarTest, RepaintsAloneAndOnlyWhenItsHandleChanges) {
    Scene s(true);
    auto* bar = static_cast<SteadyScrollBar*>(s.bar());
    ASSERT_TRUE(bar->isVisible());
    const struct {
        const char* name;
        std::function<void(QScrollBar*)> change;
        bool handleChanges;
    } cases[] = {
        {"the range grows, the value at its end", [](QScrollBar* b) {
             b->setMaximum(b->maximum() + 14);
             b->setValue(b->maximum());
         }, false},
        {"the same range set again", [](QScrollBar* b) { b->setRange(b->minimum(), b->maximum()); }, false},
        {"the value moves half way", [](QScrollBar* b) { b->setValue(b->maximum() / 2); }, true},
        {"the range shrinks, the handle grows", [](QScrollBar* b) { b->setMaximum(300); }, true},
        {"a page as long as the range", [](QScrollBar* b) { b->setPageStep(300); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect before = bar->handleRect();
        PaintLog beneath(&s.window), area(s.area), painted(bar);
        c.change(bar);
        settle();
        EXPECT_EQ(bar->handleRect() != before, c.handleChanges);
        EXPECT_EQ(painted.regions.size(), c.handleChanges ? 1u : 0u);
        EXPECT_TRUE(beneath.regions.empty() && area.regions.empty()) << "nothing beneath the bar is painted";
        EXPECT_EQ(shownPixels(bar), s.wholePaint());
    }
}

TEST(SteadyScrollBarTest, ShowsWhatTheThinScrollBarShows) {
    Scene steady(true), thin(false);
    for (const int value : {100000, 50000, 0}) {
        SCOPED_TRACE(value);
        steady.bar()->setValue(value);
        thin.bar()->setValue(value);
        settle();
        EXPECT_EQ(steady.wholePaint(), thin.wholePaint());
    }
}
