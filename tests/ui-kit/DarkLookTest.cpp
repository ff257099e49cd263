// The kit's drawing of menus and tooltips: a rounded dark panel, the current row lit in
// the accent, visible dividers, destructive items in red.
#include "ui-kit/DarkLook.h"

#include "ui-kit/Brand.h"
#include "ui-kit/KitStyle.h"

#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

bool reddish(const QColor& c) { return c.red() > 150 && c.red() > 2 * c.green() && c.red() > 2 * c.blue(); }

// The pixels of one horizontal band of the image.
int count(const QImage& image, const QRect& band, const std::function<bool(const QColor&)>& test) {
    int n = 0;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x)
            if (test(image.pixelColor(x, y))) ++n;
    return n;
}

struct DarkLookTest : ::testing::Test {
    void SetUp() override { applyDarkLook(*qApp); }
};

TEST_F(DarkLookTest, MenuDrawsRedDestructiveTextAVisibleDividerAndRoundedCorners) {
    QMenu menu;
    menu.addAction(QStringLiteral("Edit YAML"));
    menu.addSeparator();
    QAction* del = menu.addAction(QStringLiteral("Delete"));
    markDestructive(del);
    EXPECT_TRUE(isDestructive(del));
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    EXPECT_TRUE(menu.testAttribute(Qt::WA_TranslucentBackground));
    const QImage image = menu.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const qreal dpr = image.devicePixelRatio();
    auto band = [&](const QRect& r) {
        return QRect(int(r.left() * dpr), int(r.top() * dpr), int(r.width() * dpr), int(r.height() * dpr));
    };
    const QRect editRow = menu.actionGeometry(menu.actions().at(0));
    const QRect divider = menu.actionGeometry(menu.actions().at(1));
    const QRect deleteRow = menu.actionGeometry(del);
    EXPECT_GT(count(image, band(deleteRow), reddish), 10) << "the Delete text is red";
    EXPECT_EQ(count(image, band(editRow), reddish), 0) << "other items are not";
    const QColor panel = image.pixelColor(band(divider).left() + 2, band(divider).top() + 1);
    EXPECT_GT(count(image, band(divider), [&](const QColor& c) { return c.lightness() > panel.lightness() + 20; }),
              divider.width() / 2)
        << "the divider stands out from the panel";
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "the corner is cut round";
    menu.close();
}

TEST_F(DarkLookTest, TheCurrentRowIsLitInTheAccent) {
    QMenu menu;
    QAction* first = menu.addAction(QStringLiteral("All namespaces"));
    menu.addAction(QStringLiteral("default"));
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    menu.setActiveAction(first);
    const QImage image = menu.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const qreal dpr = image.devicePixelRatio();
    const QRect row = menu.actionGeometry(first);
    const QColor lit = image.pixelColor(int((row.left() + 8) * dpr), int(row.center().y() * dpr));
    const QColor accent = Brand::accent();
    EXPECT_NEAR(lit.hueF(), accent.hueF(), 0.05);
    EXPECT_GT(lit.saturationF(), 0.4);
    menu.close();
}

} // namespace
} // namespace tolvik
