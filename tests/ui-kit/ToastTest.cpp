// The toast centre's one-toast rule and timers, and the overlay that shows it.
#include "tests/support/ClusterTextCases.h"
#include "tests/support/ManualKitClock.h"
#include "tests/support/PaintedText.h"
#include "ui-kit/Toast.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace std::chrono_literals;

namespace {
// Follows a toast from its model to what is painted. The centre holds at most one current toast
// and the timer that ends it; the line breaker turns a message into at most two lines with hidden
// characters written as marked escapes; the overlay shows the message while the centre has a toast
// and springs in and out around that. A click on the capsule empties the centre, as the timer
// does. Time moves only when a test advances the clock, so the limits can be checked to the
// millisecond.
class ToastTest : public test::KitClockFixture {};

// A shown window with the overlay over it.
class ToastOverlayTest : public ToastTest {
protected:
    // The base comes first so that the centre and the overlay are built on the hand-moved clock;
    // TearDown() takes things down in the opposite order.
    void SetUp() override {
        ToastTest::SetUp();
        m_host = std::make_unique<QWidget>();
        m_centre = std::make_unique<ToastCenter>();
        m_host->resize(800, 500);
        overlay = toasts(m_host.get(), m_centre.get());
        m_host->show();
    }
    // The window and the centre go before the clock they count on.
    void TearDown() override {
        // The overlay goes with its parent window, while the centre it shows is still alive.
        m_host.reset();
        m_centre.reset();
        ToastTest::TearDown();
    }
    QWidget& host() { return *m_host; }
    ToastCenter& centre() { return *m_centre; }
    ToastOverlay* overlay = nullptr; // child of the window

private:
    std::unique_ptr<QWidget> m_host;
    std::unique_ptr<ToastCenter> m_centre;
};

QStringList texts(const QList<VisibleText>& lines) {
    QStringList out;
    for (const VisibleText& line : lines) out << line.text;
    return out;
}

// The marked pieces of `line`, as text.
QStringList markedPieces(const VisibleText& line) {
    QStringList out;
    for (const VisibleText::Mark& m : line.marks) out << line.text.mid(m.start, m.length);
    return out;
}
} // namespace

TEST_F(ToastTest, EachKindStaysForItsOwnTime) {
    struct Case {
        ToastCenter::Kind kind;
        std::chrono::milliseconds stays;
    };
    for (const Case& c : {Case{ToastCenter::Kind::success, 2200ms}, Case{ToastCenter::Kind::info, 2200ms},
                          Case{ToastCenter::Kind::error, 4000ms}}) {
        // A fresh centre for each kind, so no earlier toast or timer bears on the next; the clock
        // itself runs on from case to case.
        ToastCenter centre;
        centre.show(QStringLiteral("Deleted web-0"), c.kind);
        ASSERT_TRUE(centre.current());
        EXPECT_EQ(centre.current()->message, QStringLiteral("Deleted web-0"));
        EXPECT_EQ(centre.current()->kind, c.kind);
        // Still there at 2199 ms and gone at 2200, or 3999 and 4000 for an error: the limit is
        // exact on both sides.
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
    // 1500 + 699 = 2199 ms after the success, one short of its 2200.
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
    // With equal text and kind, the id is what tells the second toast from the first.
    EXPECT_NE(centre.current()->id, first);
    // One signal per toast: replacing does not pass through an empty state that would be announced
    // as well.
    EXPECT_EQ(changed.count(), 2);
    // 4000 ms after the first toast but only 2000 after the second, so it stands only if the timer
    // was restarted.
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
    // 1500 + 700 = 2200 ms, counted from the second toast and not from the tap.
    clock().advance(700ms);
    EXPECT_FALSE(centre.current());
}

TEST_F(ToastTest, ReleasingTheCentreLeavesNothingToFire) {
    // On the heap, so that it can be destroyed in mid-test while its 4 s timer is still pending.
    auto* centre = new ToastCenter;
    centre->error(QStringLiteral("boom"));
    delete centre;
    EXPECT_EQ(clock().pendingTimers(), 0u);
    // Runs past the 4 s: a callback left behind would now be called on the deleted centre.
    clock().advance(5000ms);
}

TEST(ToastLines, LongMessagesShowTwoLinesTheSecondCut) {
    const QFont font = ToastOverlay::messageFont();
    EXPECT_EQ(texts(ToastOverlay::lines(QStringLiteral("Deleted web"), font, 400)), QStringList{QStringLiteral("Deleted web")});
    // "two" would fit in 400 px by itself; its ellipsis stands for the third line, which has no
    // room of its own.
    const QStringList three = texts(ToastOverlay::lines(QStringLiteral("one\ntwo\nthree"), font, 400));
    ASSERT_EQ(three.size(), 2);
    EXPECT_EQ(three.at(0), QStringLiteral("one"));
    EXPECT_TRUE(three.at(1).endsWith(QChar(0x2026)));
    const QString longText = QStringLiteral("word ").repeated(80).trimmed();
    const QStringList wrapped = texts(ToastOverlay::lines(longText, font, 300));
    ASSERT_EQ(wrapped.size(), 2);
    EXPECT_TRUE(wrapped.at(1).endsWith(QChar(0x2026)));
    QFontMetricsF fm(font);
    // Half a pixel of slack, since advances are fractional.
    for (const QString& l : wrapped) EXPECT_LE(fm.horizontalAdvance(l), 300.5);
}

// A toast quotes names, annotations and errors: each character shows in the order written, a
// hidden one as a mark (which the same characters typed out are not), and no mark breaks
// across the lines or the cut of the second.
TEST(ToastLines, AQuotedNameShowsEveryCharacterAndItsMarksStayWhole) {
    const QFont font = ToastOverlay::messageFont();
    const QFontMetricsF fm(font);
    for (const test::ClusterTextCase& c : test::clusterNameCases()) {
        SCOPED_TRACE(c.name);
        const QList<VisibleText> one = ToastOverlay::lines(QStringLiteral("Deleted ") + c.text, font, 600);
        ASSERT_EQ(one.size(), 1);
        EXPECT_EQ(one.front().text, QStringLiteral("Deleted ") + c.shown);
        // Marks are positions in the whole line, so those of the name must be shifted by the eight
        // characters of "Deleted ".
        EXPECT_EQ(one.front().marks, visibleText(QStringLiteral("Deleted ") + c.text).marks);
    }
    // A long word wraps inside itself, but before a mark that the width would cut.
    const QString word = QStringLiteral("frontendcanary");
    // The width ends after four of the eight characters of the escape. Breaking at the last
    // character that fits would split it, so the line has to end before it.
    const QString fits = word + QStringLiteral("\u27E8U+2");
    const QList<VisibleText> wrapped = ToastOverlay::lines(word + QChar(0x202E) + QStringLiteral("ab"), font,
                                                           fm.horizontalAdvance(fits) + 0.5);
    EXPECT_EQ(texts(wrapped), (QStringList{word, QStringLiteral("\u27E8U+202E\u27E9ab")}));
    ASSERT_EQ(wrapped.size(), 2);
    EXPECT_EQ(markedPieces(wrapped.at(1)), QStringList{QStringLiteral("\u27E8U+202E\u27E9")});
    // The second line's cut moves before a mark rather than into it.
    const QString third = QStringLiteral("one\nxy") + QChar(0x200B) + QStringLiteral("\nthree");
    // The third line forces an ellipsis onto the second. The width would take "xy" and five
    // characters of the escape before it, so the cut has to step back to "xy".
    const QList<VisibleText> cut = ToastOverlay::lines(third, font, fm.horizontalAdvance(QStringLiteral("xy\u27E8U+20\u2026")) + 0.5);
    ASSERT_EQ(cut.size(), 2);
    EXPECT_EQ(cut.at(1).text, QStringLiteral("xy\u2026"));
    EXPECT_TRUE(cut.at(1).marks.isEmpty());
}

TEST_F(ToastOverlayTest, PaintsTheMessageMarked) {
    const QString name = QStringLiteral("web-") + QChar(0x202E) + QStringLiteral("1v") + QChar(0x200B);
    centre().error(QStringLiteral("Could not delete ") + name);
    clock().advance(2000ms);
    ASSERT_TRUE(overlay->isVisible());
    const QStringList painted = test::withoutOwnOverrides(test::paintedTexts(overlay));
    // Where the text wraps depends on the font, and it may be painted in several pieces, so they
    // are joined and compared without spaces.
    EXPECT_EQ(painted.join(QString()).remove(QLatin1Char(' ')),
              QStringLiteral("Couldnotdeleteweb-\u27E8U+202E\u27E91v\u27E8U+200B\u27E9"));
    for (const QString& text : painted) EXPECT_EQ(test::unmarkedHidden(text), "") << text.toStdString();
}

TEST_F(ToastOverlayTest, SpringsUpAtTheBottomCentreAndATapHidesIt) {
    EXPECT_FALSE(overlay->isVisible());
    centre().success(QStringLiteral("Applied deployment/web"));
    EXPECT_TRUE(overlay->isVisible());
    clock().advance(2000ms);
    EXPECT_EQ(overlay->appearance(), 1.0);
    // The capsule is given in the overlay's coordinates; adding the overlay's position makes it
    // comparable with the 800 by 500 window, where it ends 28 px above the bottom, at 472.
    const QRectF capsule = overlay->capsuleRect().translated(overlay->pos());
    EXPECT_NEAR(capsule.center().x(), 400, 1);
    EXPECT_NEAR(host().height() - capsule.bottom(), 28, 1);
    // Beside the capsule, the strip lets clicks through to what lies below.
    EXPECT_FALSE(overlay->mask().contains(QPoint(5, int(overlay->capsuleRect().center().y()))));
    EXPECT_TRUE(overlay->mask().contains(overlay->capsuleRect().center().toPoint()));
    QTest::mouseClick(overlay, Qt::LeftButton, {}, overlay->capsuleRect().center().toPoint());
    // The centre is empty at once, but the overlay stays visible until it has sprung away, hence
    // the advance before the last check.
    EXPECT_FALSE(centre().current());
    clock().advance(2000ms);
    EXPECT_FALSE(overlay->isVisible());
}
