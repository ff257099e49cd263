// The kit's drawing of menus and tooltips: a rounded dark panel, the current row lit in
// the accent, visible dividers, destructive items in red, titles without their mnemonic's "&".
#include "ui-kit/DarkLook.h"

#include "tests/support/PaintedText.h"
#include "ui-kit/Brand.h"
#include "ui-kit/KitStyle.h"

#include <QApplication>
#include <QComboBox>
#include <QAbstractItemView>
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

// A title as Qt writes it, as the kit paints it: the "&" of a mnemonic never shows, "&&" shows
// one "&", and a name added through addVisibleTextAction() shows every character it holds.
TEST_F(DarkLookTest, TitlesShowNoMnemonicMarkAndEveryAmpersandOfAName) {
    const struct Case {
        const char* name;
        QString written;
        bool fromOutside; // added through addVisibleTextAction()
        QString painted;
    } cases[] = {
        {"a mnemonic first", QStringLiteral("&Copy"), false, QStringLiteral("Copy")},
        {"a mnemonic inside", QStringLiteral("Cu&t"), false, QStringLiteral("Cut")},
        {"with its shortcut", QStringLiteral("&Copiar\tCtrl+C"), false, QStringLiteral("CopiarCtrl+C")},
        {"an ampersand written twice", QStringLiteral("Copy && Paste"), false, QStringLiteral("Copy & Paste")},
        {"a lone ampersand at the end", QStringLiteral("Save&"), false, QStringLiteral("Save")},
        {"a name", QStringLiteral("R&D&&ops&"), true, QStringLiteral("R&D&&ops&")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMenu menu;
        if (c.fromOutside) addVisibleTextAction(&menu, c.written);
        else menu.addAction(c.written);
        menu.adjustSize();
        EXPECT_EQ(test::paintedTexts(&menu).join(QString()).toStdString(), c.painted.toStdString());
    }
}

// A pop-up list's rows are drawn as menu items; Qt hands them over with every "&" written
// twice, so a row shows each "&" it holds.
TEST_F(DarkLookTest, APopUpListShowsEveryAmpersandOfItsRows) {
    QComboBox box;
    box.addItem(QStringLiteral("R&D &&ops&"));
    box.show();
    box.view()->setMinimumWidth(box.view()->sizeHintForColumn(0)); // as wide as its row, as the app's lists are
    box.showPopup();
    QWidget* popup = box.view()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    EXPECT_TRUE(test::paintedTexts(popup).join(QString()).contains(QStringLiteral("R&D &&ops&")))
        << test::paintedTexts(popup).join(QStringLiteral("|")).toStdString();
    box.hidePopup();
}

// The mnemonic is underlined, as Qt's menus on Linux draw it: "&Copy" paints what "Copy"
// paints and a thin line under the "C".
TEST_F(DarkLookTest, TheMnemonicIsUnderlined) {
    QMenu marked, plain;
    marked.addAction(QStringLiteral("&Copy"));
    plain.addAction(QStringLiteral("Copy"));
    marked.adjustSize();
    plain.adjustSize();
    ASSERT_EQ(marked.size(), plain.size());
    const QImage a = test::pictureOf(&marked), b = test::pictureOf(&plain);
    QRect differs;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) differs |= QRect(x, y, 1, 1);
    ASSERT_FALSE(differs.isEmpty()) << "no underline";
    EXPECT_LE(differs.height(), 2);
    EXPECT_LE(differs.width(), QFontMetrics(marked.font()).horizontalAdvance(QLatin1Char('C')) + 1);
    const QRect row = marked.actionGeometry(marked.actions().at(0));
    EXPECT_GT(differs.top(), row.center().y()) << "under the text";
}

} // namespace
} // namespace tolvik
