// Qt's standard context menu (the one the Overview's text, the log text and every text field
// open) in the app's language: the language in effect at start and after a change at run time puts Qt's
// own catalogue in effect, a menu opened afterwards reads in that language, no item shows
// the "&" of its mnemonic, and without a catalogue the menu reads in English. The
// catalogues come with qt6-translations-l10n, which tools/setup installs.
#include "app/detail/JSONOverview.h"
#include "app/detail/JSONTextView.h"
#include "app/logs/LogTextView.h"
#include "app/state/LanguageSettings.h"
#include "app/state/QtTranslations.h"

#include "kube/core/l10n/L10n.h"
#include "kube/core/model/Json.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/PaintedText.h"
#include "tests/support/RunTask.h"
#include "ui-kit/DarkLook.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

// The menu a right click in the middle of `target` opens.
QMenu* openContextMenu(QWidget* target) {
    const QPoint at = target->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QCoreApplication::sendEvent(target, &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Each item's title, without the shortcut after its tab.
QStringList titles(const QMenu& menu) {
    QStringList out;
    for (const QAction* action : menu.actions()) {
        if (!action->isSeparator()) out << action->text().section(QLatin1Char('\t'), 0, 0);
    }
    return out;
}

// The titles `catalogue` (none: Qt's English) gives the English titles of `context`.
QStringList titlesIn(const QTranslator* catalogue, const char* context, const std::vector<const char*>& english) {
    QStringList out;
    for (const char* source : english) {
        const QString text = catalogue ? catalogue->translate(context, source) : QString();
        out << (text.isEmpty() ? QString::fromUtf8(source) : text);
    }
    return out;
}

struct StandardMenuTest : ::testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<LanguageSettings> language;
    JSONOverview overview;
    LogTextView log;
    QLineEdit field;

    void SetUp() override {
        applyDarkLook(*qApp);
        overview.resize(420, 300);
        overview.show();
        QSignalSpy rendered(&overview, &JSONOverview::rendered);
        overview.setObject(*K8sObject::fromJson(parseJson(R"({"metadata":{"name":"web","uid":"1"}})")), true);
        ASSERT_TRUE(test::waitUntil([&] { return rendered.count() > 0; }));
        log.resize(420, 200);
        log.show();
        log.setLines({{QStringLiteral("web"), QStringLiteral("GET /healthz 200"), std::nullopt},
                      {std::nullopt, QStringLiteral("ready"), std::nullopt}},
                     false);
        field.setText(QStringLiteral("web"));
        field.show();
    }
    void TearDown() override {
        if (language) language->setLanguage(AppLanguage::en);
        L10n::setLanguage("en", "");
        useQtTranslations(AppLanguage::en);
    }
    // The app starting with `stored` as its language setting on a system preferring Portuguese.
    void start(const char* stored) {
        auto settings = std::make_shared<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
        settings->setValue(QStringLiteral("tolvik.language"), QString::fromUtf8(stored));
        language = std::make_unique<LanguageSettings>(settings, [] { return QStringList{QStringLiteral("pt-BR")}; });
    }

    // The Overview's, the log's and the field's menus read `expected` (the read-only texts'
    // titles, then the field's) and paint no "&".
    void expectMenus(const QStringList& readOnlyTitles, const QStringList& fieldTitles) {
        const std::tuple<const char*, QWidget*, QStringList> targets[] = {
            {"overview", overview.textView()->viewport(), readOnlyTitles},
            {"log", log.viewport(), readOnlyTitles},
            {"field", &field, fieldTitles}};
        for (const auto& [name, target, expected] : targets) {
            SCOPED_TRACE(name);
            QMenu* menu = openContextMenu(target);
            ASSERT_NE(menu, nullptr);
            EXPECT_EQ(titles(*menu).join(QStringLiteral(" | ")).toStdString(), expected.join(QStringLiteral(" | ")).toStdString());
            const QString painted = test::paintedTexts(menu).join(QString());
            EXPECT_FALSE(painted.contains(QLatin1Char('&'))) << painted.toStdString();
            for (QString title : expected) EXPECT_TRUE(painted.contains(title.remove(QLatin1Char('&')))) << painted.toStdString();
            menu->close();
            test::settle();
        }
    }
};

const std::vector<const char*> kOverviewItems = {"&Copy", "Select All"};
const std::vector<const char*> kFieldItems = {"&Undo", "&Redo", "Cu&t", "&Copy", "&Paste", "Delete", "Select All"};

TEST_F(StandardMenuTest, ReadsInTheAppsLanguageAtStartAndAfterEachChange) {
    const struct Step {
        const char* language;  // "start:<stored>" starts the app, otherwise the setting is changed
        const char* catalogue; // Qt's catalogue of the language; none for English
    } steps[] = {
        {"start:system", "qtbase_pt_BR"}, // the system's Portuguese
        {"es", "qtbase_es"},
        {"en", nullptr},
        {"pt", "qtbase_pt_BR"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.language);
        const QString name = QString::fromUtf8(step.language);
        if (name.startsWith(QLatin1String("start:"))) {
            start(name.mid(6).toUtf8().constData());
        } else {
            language->setLanguage(*AppLanguage::fromRawValue(name.toStdString()));
        }
        QTranslator catalogue;
        if (step.catalogue) {
            ASSERT_TRUE(catalogue.load(QString::fromUtf8(step.catalogue), qtTranslationsFolder()))
                << step.catalogue << " is missing: tools/setup installs qt6-translations-l10n";
            ASSERT_NE(catalogue.translate("QWidgetTextControl", "&Copy"), QString());
        }
        const QTranslator* in = step.catalogue ? &catalogue : nullptr;
        expectMenus(titlesIn(in, "QWidgetTextControl", kOverviewItems), titlesIn(in, "QLineEdit", kFieldItems));
    }
}

TEST_F(StandardMenuTest, WithoutQtsCatalogueReadsInEnglish) {
    start("pt");
    const QTemporaryDir empty;
    EXPECT_FALSE(useQtTranslations(AppLanguage::pt, empty.path()));
    expectMenus(titlesIn(nullptr, "", kOverviewItems), titlesIn(nullptr, "", kFieldItems));
}

// The log text's menu acts on the log: Copy, offered only with a selection, puts on the
// clipboard what the copy shortcut puts there; Select All selects every line.
TEST_F(StandardMenuTest, TheLogsMenuCopiesItsSelectionAndSelectsAll) {
    test::FakeDesktop desktop;
    const auto action = [](QMenu* menu, int index) {
        QList<QAction*> items;
        for (QAction* a : menu->actions()) {
            if (!a->isSeparator()) items << a;
        }
        return items.value(index);
    };
    QMenu* menu = openContextMenu(log.viewport());
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(action(menu, 1), nullptr);
    EXPECT_FALSE(action(menu, 0)->isEnabled()); // nothing selected
    EXPECT_TRUE(action(menu, 1)->isEnabled());
    action(menu, 1)->trigger();
    menu->close();
    test::settle();
    EXPECT_EQ(log.selectedText(), QStringLiteral("web  GET /healthz 200\nready"));

    menu = openContextMenu(log.viewport());
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(action(menu, 0)->isEnabled());
    action(menu, 0)->trigger();
    menu->close();
    test::settle();
    EXPECT_EQ(desktop.clipboard, log.selectedText());

    // The same as the copy shortcut.
    desktop.clipboard.clear();
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QCoreApplication::sendEvent(&log, &copy);
    EXPECT_EQ(desktop.clipboard, QStringLiteral("web  GET /healthz 200\nready"));
}

} // namespace
} // namespace tolvik
