// The toast centre's one-toast rule and timers, and the overlay that shows it.
#include "tests/support/ManualKitClock.h"
#include "ui-kit/Toast.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace std::chrono_literals;

namespace {
class ToastTest : public test::KitClockFixture {};
} // namespace

TEST_F(ToastTest, EachKindStaysForItsOwnTime) {
    struct Case {
        ToastCenter::Kind kind;
        std::chrono::milliseconds stays;
    };
    for (const Case& c : {Case{ToastCenter::Kind::success, 2200ms}, Case{ToastCenter::Kind::info, 2200ms},
                          Case{ToastCenter::Kind::error, 4000ms}}) {
        ToastCenter centre;
        centre.show(QStringLiteral("Deleted web-0"), c.kind);
        ASSERT_TRUE(centre.current());
        EXPECT_EQ(centre.current()->message, QStringLiteral("Deleted web-0"));
        EXPECT_EQ(centre.current()->kind, c.kind);
        clock().advance(c.stays - 1ms);
        EXPECT_TRUE(centre.current());
        clock().advance(1ms);
        EXPECT_FALSE(centre.current());
    }
}

TEST_F(ToastTest, ANewToastReplacesTheOldAndOnlyItsTimerCounts) {
    ToastCenter centre;
    centre.error(QStringLiteral("apiserver returned 403: forbidden"));
    clock().advance(3000ms);
    centre.success(QStringLiteral("Applied web"));
    clock().advance(1500ms); // the error's 4 s have passed
    ASSERT_TRUE(centre.current());
    EXPECT_EQ(centre.current()->message, QStringLiteral("Applied web"));
    clock().advance(699ms);
    EXPECT_TRUE(centre.current());
    clock().advance(1ms);
    EXPECT_FALSE(centre.current()) << "2.2 s after the success, not 4.0";
}

TEST_F(ToastTest, TheSameMessageTwiceIsTwoToastsAndRestartsTheTimer) {
    ToastCenter centre;
    QSignalSpy changed(&centre, &ToastCenter::currentChanged);
    centre.info(QStringLiteral("Copied"));
    const QUuid first = centre.current()->id;
    clock().advance(2000ms);
    centre.info(QStringLiteral("Copied"));
    EXPECT_NE(centre.current()->id, first);
    EXPECT_EQ(changed.count(), 2);
    clock().advance(2000ms);
    EXPECT_TRUE(centre.current());
}

TEST_F(ToastTest, ATapHidesAtOnceAndALaterToastGetsItsFullTime) {
    ToastCenter centre;
    centre.success(QStringLiteral("Scaled web to 3"));
    clock().advance(1000ms);
    centre.clear();
    EXPECT_FALSE(centre.current());
    centre.success(QStringLiteral("Scaled web to 4"));
    clock().advance(1500ms); // the first toast's timer would have fired here
    EXPECT_TRUE(centre.current());
    clock().advance(700ms);
    EXPECT_FALSE(centre.current());
}

TEST_F(ToastTest, ReleasingTheCentreLeavesNothingToFire) {
    auto* centre = new ToastCenter;
    centre->error(QStringLiteral("boom"));
    delete centre;
    EXPECT_EQ(clock().pendingTimers(), 0u);
    clock().advance(5000ms);
}

TEST(ToastLines, LongMessagesShowTwoLinesTheSecondCut) {
    const QFont font = ToastOverlay::messageFont();
    EXPECT_EQ(ToastOverlay::lines(QStringLiteral("Deleted web"), font, 400), QStringList{QStringLiteral("Deleted web")});
    const QStringList three = ToastOverlay::lines(QStringLiteral("one\ntwo\nthree"), font, 400);
    ASSERT_EQ(three.size(), 2);
    EXPECT_EQ(three.at(0), QStringLiteral("one"));
    EXPECT_TRUE(three.at(1).endsWith(QChar(0x2026)));
    const QString longText = QStringLiteral("word ").repeated(80).trimmed();
    const QStringList wrapped = ToastOverlay::lines(longText, font, 300);
    ASSERT_EQ(wrapped.size(), 2);
    EXPECT_TRUE(wrapped.at(1).endsWith(QChar(0x2026)));
    QFontMetricsF fm(font);
    for (const QString& l : wrapped) EXPECT_LE(fm.horizontalAdvance(l), 300.5);
}

TEST_F(ToastTest, OverlaySpringsUpAtTheBottomCentreAndATapHidesIt) {
    QWidget host;
    host.resize(800, 500);
    ToastCenter centre;
    ToastOverlay* overlay = toasts(&host, &centre);
    host.show();
    EXPECT_FALSE(overlay->isVisible());
    centre.success(QStringLiteral("Applied deployment/web"));
    EXPECT_TRUE(overlay->isVisible());
    clock().advance(2000ms);
    EXPECT_EQ(overlay->appearance(), 1.0);
    const QRectF capsule = overlay->capsuleRect().translated(overlay->pos());
    EXPECT_NEAR(capsule.center().x(), 400, 1);
    EXPECT_NEAR(host.height() - capsule.bottom(), 28, 1);
    // Beside the capsule, the strip lets clicks through to what lies below.
    EXPECT_FALSE(overlay->mask().contains(QPoint(5, int(overlay->capsuleRect().center().y()))));
    EXPECT_TRUE(overlay->mask().contains(overlay->capsuleRect().center().toPoint()));
    QTest::mouseClick(overlay, Qt::LeftButton, {}, overlay->capsuleRect().center().toPoint());
    EXPECT_FALSE(centre.current());
    clock().advance(2000ms);
    EXPECT_FALSE(overlay->isVisible());
}
