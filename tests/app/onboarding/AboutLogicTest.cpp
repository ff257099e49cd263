// The About card's rules without a window: the AI tool rows, the information rows and
// the flip (its motion, the card's and faces' angles and opacities, the turned corners).
#include "app/onboarding/AboutLogic.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tolvik;

namespace {

AIProviderConfig config(const char* id, bool enabled, std::optional<QString> path) {
    return AIProviderConfig{QString::fromLatin1(id), enabled, std::move(path), {}};
}

} // namespace

TEST(AboutLogicTest, ToolRowFollowsSettingAndRecheck) {
    using Status = AboutToolRow::Status;
    struct Case {
        const char* name;
        QList<AIProviderConfig> configs;
        QSet<QString> refreshing;
        Status status;
        QString path;
        bool switchOn, switchEnabled, recheckEnabled;
    };
    const Case cases[] = {
        {"defaults: not installed, off and locked", AIProviderConfig::defaults(), {}, Status::notInstalled, {}, false, false, true},
        {"found: path shown, switch usable", {config("codex", false, "/usr/bin/codex")}, {}, Status::installed, "/usr/bin/codex", false, true, true},
        {"found and on", {config("codex", true, "/usr/bin/codex")}, {}, Status::installed, "/usr/bin/codex", true, true, true},
        {"uninstalled keeps its stored position, locked", {config("codex", true, std::nullopt)}, {}, Status::notInstalled, {}, true, false, true},
        {"no setting for the kind: off and locked", {config("claude", true, "/x/claude")}, {}, Status::notInstalled, {}, false, false, true},
        {"re-checking an installed tool: switch stays usable", {config("codex", true, "/usr/bin/codex")}, {"codex"}, Status::rechecking, "/usr/bin/codex", true, true, false},
        {"re-checking without a setting", {}, {"codex"}, Status::rechecking, {}, false, false, false},
        {"another tool's re-check changes nothing", {config("codex", false, "/usr/bin/codex")}, {"claude"}, Status::installed, "/usr/bin/codex", false, true, true},
        {"the first setting with the id counts", {config("codex", true, "/a/codex"), config("codex", false, std::nullopt)}, {}, Status::installed, "/a/codex", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AboutToolRow row = aboutToolRow(AIProviderKind::codex, c.configs, c.refreshing);
        EXPECT_EQ(row.status, c.status);
        EXPECT_EQ(row.path, c.path);
        EXPECT_EQ(row.switchOn, c.switchOn);
        EXPECT_EQ(row.switchEnabled, c.switchEnabled);
        EXPECT_EQ(row.recheckEnabled, c.recheckEnabled);
    }
}

TEST(AboutLogicTest, OneRowPerToolInKindOrder) {
    const auto rows = aboutToolRows({}, {});
    ASSERT_EQ(rows.size(), 3u);
    const struct {
        AIProviderKind kind;
        const char* name;
        const char* symbol;
    } expected[] = {{AIProviderKind::claude, "Claude Code", "sparkles"},
                    {AIProviderKind::codex, "Codex", "chevron.left.forwardslash.chevron.right"},
                    {AIProviderKind::opencode, "opencode", "terminal.fill"}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].kind, expected[i].kind);
        EXPECT_EQ(rows[i].name, expected[i].name);
        EXPECT_EQ(rows[i].symbol, expected[i].symbol);
    }
    EXPECT_EQ(rows[0].tint, QColor::fromRgbF(0.82f, 0.47f, 0.31f));
}

TEST(AboutLogicTest, InformationRows) {
    const auto rows = aboutInfoRows("0.3.0", "~/.kube/config");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_STREQ(rows[0].labelKey, "Version");
    EXPECT_EQ(rows[0].value, "0.3.0");
    EXPECT_STREQ(rows[1].labelKey, "Office");
    EXPECT_EQ(rows[1].value, "~/.kube/config");
    EXPECT_STREQ(rows[2].labelKey, "Speaks");
    EXPECT_EQ(rows[2].value, QStringLiteral("EN · PT · ES"));
}

TEST(AboutLogicTest, FlipLookTurnsOrFadesInPlace) {
    struct Case {
        double progress;
        bool reduceMotion;
        double cardAngle, backAngle, front, back;
    };
    const Case cases[] = {
        {0, false, 0, 180, 1, 0},
        {0.5, false, 90, 180, 0.5, 0.5},
        {1, false, 180, 180, 0, 1},
        {1.08, false, 194.4, 180, 0, 1}, // the spring's overshoot turns on, opacities stay in range
        {-0.05, false, -9, 180, 1, 0},
        {0, true, 0, 0, 1, 0},
        {0.5, true, 0, 0, 0.5, 0.5},
        {1, true, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.progress << (c.reduceMotion ? " reduced" : ""));
        const AboutFlip::Look look = AboutFlip::look(c.progress, c.reduceMotion);
        EXPECT_NEAR(look.cardAngle, c.cardAngle, 1e-9);
        EXPECT_NEAR(look.backAngle, c.backAngle, 1e-9);
        EXPECT_NEAR(look.frontOpacity, c.front, 1e-9);
        EXPECT_NEAR(look.backOpacity, c.back, 1e-9);
    }
}

TEST(AboutLogicTest, BackFaceReadsForwardOnceTurnedWhateverTheMotionSetting) {
    // At rest with the back up, the back face's total turn is a whole turn or none, also
    // when reduce motion changes while it shows.
    for (bool reduceMotion : {false, true}) {
        const AboutFlip::Look look = AboutFlip::look(1, reduceMotion);
        EXPECT_EQ(std::fmod(look.cardAngle + look.backAngle, 360.0), 0.0);
        const QPolygonF corners = AboutFlip::turned({396, 214}, look.cardAngle + look.backAngle, AboutFlip::cardPerspective);
        EXPECT_LT(corners[0].x(), corners[1].x()) << "top left stays on the left";
    }
}

TEST(AboutLogicTest, TurnedCornersInPerspective) {
    const QSizeF size(400, 200);
    // Flat: unchanged.
    const QPolygonF flat = AboutFlip::turned(size, 0, 0.4);
    EXPECT_EQ(flat, QPolygonF({{-200, -100}, {200, -100}, {200, 100}, {-200, 100}}));
    // Half a turn: mirrored left to right, no perspective left.
    const QPolygonF mirrored = AboutFlip::turned(size, 180, 0.4);
    EXPECT_NEAR(mirrored[0].x(), 200, 1e-9);
    EXPECT_NEAR(mirrored[0].y(), -100, 1e-9);
    EXPECT_NEAR(mirrored[1].x(), -200, 1e-9);
    // A quarter turn less 30°: narrower, one edge nearer (taller) than the other.
    const QPolygonF turned = AboutFlip::turned(size, 60, 0.4);
    const double nearHeight = turned[2].y() - turned[1].y();
    const double farHeight = turned[3].y() - turned[0].y();
    EXPECT_GT(nearHeight, 200);
    EXPECT_LT(farHeight, 200);
    EXPECT_LT(turned.boundingRect().width(), 400);
    // A stronger perspective exaggerates the difference.
    const QPolygonF strong = AboutFlip::turned(size, 60, 1.0);
    EXPECT_GT(strong[2].y() - strong[1].y(), nearHeight);
}

TEST(AboutLogicTest, MotionSpringsOrFades) {
    AboutFlip::Motion spring;
    spring.retarget(1, 100.0, false);
    EXPECT_EQ(spring.value(100.0), 0);
    const double early = spring.value(100.1);
    EXPECT_GT(early, 0);
    EXPECT_LT(early, 1);
    EXPECT_FALSE(spring.isSettled(100.1));
    EXPECT_EQ(spring.value(103.0), 1);
    EXPECT_TRUE(spring.isSettled(103.0));

    AboutFlip::Motion fade;
    fade.retarget(1, 100.0, true);
    EXPECT_NEAR(fade.value(100.1), 0.5, 1e-9); // half-way through the 0.2 s ease-in-out
    EXPECT_FALSE(fade.isSettled(100.19));
    EXPECT_TRUE(fade.isSettled(100.2));
    EXPECT_EQ(fade.value(100.2), 1);
}

TEST(AboutLogicTest, RetargetingInFlightStartsFromWhereTheCardIs) {
    AboutFlip::Motion motion;
    motion.retarget(1, 0.0, false);
    const double at = motion.value(0.15);
    motion.retarget(0, 0.15, false);
    EXPECT_NEAR(motion.value(0.15), at, 1e-9); // no jump
    EXPECT_GT(motion.value(0.16), at);        // carried on a moment by its speed, then back
    EXPECT_EQ(motion.value(5.0), 0.0);
    EXPECT_EQ(motion.target(), 0.0);
}
