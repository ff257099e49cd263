#include "app/shell/TitlebarProxy.h"
#include "app/shell/WindowOps.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

TEST(DoubleClickAction, SettingDecides) {
    EXPECT_EQ(doubleClickAction(QStringLiteral("Minimize")), DoubleClickAction::minimize);
    EXPECT_EQ(doubleClickAction(QStringLiteral("None")), DoubleClickAction::none);
    EXPECT_EQ(doubleClickAction(QStringLiteral("Fill")), DoubleClickAction::zoom);
    EXPECT_EQ(doubleClickAction(std::nullopt), DoubleClickAction::zoom);
}

class RecordingOps final : public WindowOps {
public:
    void startMove(QWidget*) override { ++moves; }
    void minimize(QWidget*) override { ++minimised; }
    void toggleZoom(QWidget*) override { ++zooms; }
    std::optional<QString> doubleClickSetting() const override { return setting; }
    int moves = 0, minimised = 0, zooms = 0;
    std::optional<QString> setting;
};

struct TitlebarTest : ::testing::Test {
    RecordingOps ops;
    WindowOps::Override use{ops};
    QWidget window;
    QWidget* bar = new QWidget(&window);
    QPushButton* button = new QPushButton(QStringLiteral("Reload"), bar);
    void SetUp() override {
        window.resize(600, 400);
        bar->setGeometry(0, 0, 600, 52);
        new TitlebarProxy(bar);
        button->setGeometry(500, 10, 80, 30);
        window.show();
    }
};

TEST_F(TitlebarTest, DoubleClickOnTheEmptyBarDoesTheSettingsAction) {
    QTest::mouseDClick(bar->childAt(100, 20), Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(ops.zooms, 1);
    ops.setting = QStringLiteral("Minimize");
    QTest::mouseDClick(bar->childAt(100, 20), Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(ops.minimised, 1);
    ops.setting = QStringLiteral("None");
    QTest::mouseDClick(bar->childAt(100, 20), Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(ops.zooms + ops.minimised, 2);
}

TEST_F(TitlebarTest, ButtonsInTheBarKeepTheirClicksAndSingleClicksDoNotZoom) {
    EXPECT_EQ(bar->childAt(button->geometry().center()), button);
    QTest::mouseDClick(button, Qt::LeftButton);
    QTest::mouseClick(bar->childAt(100, 20), Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(ops.zooms, 0);
    EXPECT_EQ(ops.moves, 0);
}

TEST_F(TitlebarTest, ADragPastTheDragDistanceMovesTheWindow) {
    QWidget* proxy = bar->childAt(100, 20);
    QTest::mousePress(proxy, Qt::LeftButton, {}, QPoint(100, 20));
    QMouseEvent move(QEvent::MouseMove, QPointF(140, 20), proxy->mapToGlobal(QPointF(140, 20)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(proxy, &move);
    EXPECT_EQ(ops.moves, 1);
    QTest::mouseRelease(proxy, Qt::LeftButton, {}, QPoint(140, 20));
}

} // namespace
} // namespace tolvik
