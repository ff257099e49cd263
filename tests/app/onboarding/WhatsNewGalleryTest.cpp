// The What's New sheet in the gallery: the installed release at the top, scrolled down to
// the tally and its stamp, with the archive open, another release picked (and in the
// middle of its swap), after high fives, and a release the table lacks; in English,
// Spanish and Portuguese, at the window's default and minimum sizes.
#include "app/onboarding/WhatsNewView.h"

#include "app/onboarding/WhatsNewParts.h"
#include "kube/core/l10n/L10n.h"
#include "tests/support/Gallery.h"
#include "tests/support/ManualKitClock.h"
#include "ui-kit/Aurora.h"
#include "ui-kit/Brand.h"
#include "ui-kit/DarkLook.h"
#include "ui-kit/Motion.h"
#include "ui-kit/PandelKit.h"
#include "ui-kit/Sheet.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

using namespace std::chrono_literals;

// Renders the sheet over its backdrop and saves a picture of each state; the checks cover only
// that the pictures were saved. A test builds a Window, switches the language if needed, settles
// the animations by advancing the manual clock, and then shoots. File names carry the state, the
// language and the size, so that shots do not overwrite each other. The fixture fixes the clock,
// look, accent and motion before a window is built, and puts the shared language back afterwards.
WhatsNewEntry tableEntry(const char* version) { return *WhatsNewEntry::entryForVersion(QString::fromUtf8(version)); }

// The sheet over the window's backdrop, as the root view presents it.
struct Window {
    // Held by value: as their Qt parent, it deletes the backdrop and the host when the Window goes
    // out of scope.
    QWidget root;
    SheetHost* host;
    WhatsNewView* view;
    Window(const WhatsNewEntry& entry, QSize size) {
        root.resize(size);
        auto* backdrop = new AuroraBackground(1.0, &root);
        backdrop->setGeometry(QRect(QPoint(0, 0), size));
        host = new SheetHost(&root);
        view = new WhatsNewView(entry);
        // Shown before present(), so the sheet makes its entrance in a window that is already on
        // screen.
        root.show();
        host->present(view);
    }
};

struct WhatsNewGalleryTest : test::KitClockFixture {
    QTemporaryDir dir;
    // The preferences live in a file of the test's own. The directory must be declared first: this
    // initialiser uses its path, and members are destroyed in reverse order, so the settings are
    // gone before the directory is removed.
    std::shared_ptr<QSettings> settings = std::make_shared<QSettings>(dir.filePath("s.ini"), QSettings::IniFormat);
    PrefsStore prefs{QStringLiteral("tolvik"), settings};

    void SetUp() override {
        KitClockFixture::SetUp();
        // A fixed start time, so that anything drawn from the clock begins at the same point in
        // each run.
        clock().setReferenceSeconds(800'000'004.0);
        applyDarkLook(*qApp);
        PandelKit::configure(prefs, std::nullopt, QStringLiteral("shippingbox.fill"), AccentTheme::violet);
        // Motion has to be on, or the swap and the high five would have no midway frame to catch.
        ReduceMotion::setEnabled(false);
    }
    void TearDown() override {
        // The language is shared by the whole process, so a test that ends in Spanish or
        // Portuguese would otherwise pass it on to the next.
        L10n::setLanguage("en", "");
        KitClockFixture::TearDown();
    }

    // The clock goes first, as ending the animations can post layout and paint events. Several
    // rounds follow because handling one event may post another.
    void settle() {
        clock().advance(2500ms); // every entrance has played
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    // Handles pending events but leaves the clock alone, so a picture can be taken in the middle
    // of an animation.
    void shoot(Window& w, const QString& name) {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        EXPECT_TRUE(test::saveGalleryShot(w.root, name)) << name.toStdString();
    }
    // The fraction applies to the scroll range, not to the content's height: with a maximum of
    // 1000, 0.55 gives 550. The range must be laid out already, so callers settle first.
    static void scrollTo(Window& w, double fraction) {
        QScrollBar* bar = w.view->scrollArea()->verticalScrollBar();
        bar->setValue(int(bar->maximum() * fraction));
    }
    void language(Window& w, const char* lang) {
        L10n::setLanguage(lang, "");
        QEvent change(QEvent::LanguageChange);
        // A widget learns of a new language through this event, so it is sent by hand to the view.
        // sendEvent() returns after delivery, which is why the event can live on the stack.
        QCoreApplication::sendEvent(w.view, &change);
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
};

const QSize kLarge(1360, 860), kSmall(980, 640);

QString size(QSize s) { return QStringLiteral("%1x%2").arg(s.width()).arg(s.height()); }

TEST_F(WhatsNewGalleryTest, TheInstalledReleaseInEachLanguage) {
    for (QSize s : {kLarge, kSmall}) {
        for (const char* lang : {"en", "es", "pt"}) {
            Window w(tableEntry("0.3.0"), s);
            language(w, lang);
            settle();
            shoot(w, QStringLiteral("whatsnew-current-%1-%2.png").arg(QLatin1String(lang), size(s)));
            scrollTo(w, 1.0);
            // Settles again after scrolling, so that whatever the new position sets in motion has
            // finished before the shot.
            settle();
            shoot(w, QStringLiteral("whatsnew-current-bottom-%1-%2.png").arg(QLatin1String(lang), size(s)));
        }
    }
}

TEST_F(WhatsNewGalleryTest, TheArchiveOpen) {
    for (QSize s : {kLarge, kSmall}) {
        Window w(tableEntry("0.3.0"), s);
        settle();
        QComboBox* picker = w.view->archivePicker();
        picker->showPopup();
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        // The list's window() is the pop-up's own top-level widget, which a grab of the root does
        // not include.
        QWidget* popup = picker->view()->window();
        // The pop-up is a window of its own, kept inside the small offscreen screen: lay it
        // over the picture where a desktop opens it, its current row over the button.
        QImage image = w.root.grab().toImage();
        {
            QPainter p(&image);
            const QPoint at = picker->mapTo(&w.root, QPoint(0, 0)) + QPoint(0, -4);
            p.drawPixmap(at, popup->grab());
        }
        // Saved directly and not through shoot(), since the picture is put together from two
        // grabs.
        EXPECT_TRUE(image.save(test::galleryPath(QStringLiteral("whatsnew-archive-open-en-%1.png").arg(size(s)))));
        picker->hidePopup();
    }
}

TEST_F(WhatsNewGalleryTest, AnotherReleasePickedAndItsSwap) {
    for (QSize s : {kLarge, kSmall}) {
        Window w(tableEntry("0.3.0"), s);
        settle();
        QComboBox* picker = w.view->archivePicker();
        // Searches the item data, which holds the bare version, because the visible label may
        // carry more than that.
        const int index = picker->findData(QStringLiteral("0.0.2"));
        picker->setCurrentIndex(index);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
        // user, so the signal is sent here to act out the pick.
        emit picker->activated(index);
        // Stops 300 ms into the swap; shoot() does not move the clock, so this very frame is
        // saved.
        clock().advance(300ms);
        shoot(w, QStringLiteral("whatsnew-swap-midway-en-%1.png").arg(size(s)));
        settle();
        shoot(w, QStringLiteral("whatsnew-picked-0.0.2-en-%1.png").arg(size(s)));
        scrollTo(w, 0.55);
        settle();
        shoot(w, QStringLiteral("whatsnew-picked-0.0.2-scrolled-en-%1.png").arg(size(s)));
    }
}

TEST_F(WhatsNewGalleryTest, ThePlatformNotesOfOlderReleasesInEachLanguage) {
    // The releases whose notes speak of updates, TLS checks and the platform.
    for (const char* version : {"0.0.9", "0.0.8", "0.0.7", "0.0.1"}) {
        for (const char* lang : {"en", "es", "pt"}) {
            // A fresh window for each pair opens on 0.3.0 and reaches the older release through
            // the picker, so no scroll position or pick carries over.
            Window w(tableEntry("0.3.0"), kLarge);
            language(w, lang);
            settle();
            QComboBox* picker = w.view->archivePicker();
            const int index = picker->findData(QString::fromUtf8(version));
            picker->setCurrentIndex(index);
            emit picker->activated(index);
            settle();
            scrollTo(w, 0.3);
            settle();
            shoot(w, QStringLiteral("whatsnew-picked-%1-%2-%3.png").arg(QLatin1String(version), QLatin1String(lang), size(kLarge)));
        }
    }
}

TEST_F(WhatsNewGalleryTest, AfterHighFivesAndAReleaseTheTableLacks) {
    {
        Window w(tableEntry("0.3.0"), kLarge);
        settle();
        for (int i = 0; i < 4; ++i) w.view->highFive(); // the longest quip
        // The four high fives came with no time between them; 80 ms later the animation is still
        // under way.
        clock().advance(80ms);
        shoot(w, QStringLiteral("whatsnew-highfive-midway-en-%1.png").arg(size(kLarge)));
        settle();
        shoot(w, QStringLiteral("whatsnew-highfive-en-%1.png").arg(size(kLarge)));
        // The language changes with the quip already showing, and the clock is not advanced before
        // the shot.
        language(w, "es");
        shoot(w, QStringLiteral("whatsnew-highfive-es-%1.png").arg(size(kLarge)));
    }
    {
        // The table has no such version, so the sheet must show this headline and these two items
        // as given.
        const WhatsNewEntry next{QStringLiteral("0.4.0-rc1"), QStringLiteral("Suit up"),
                                 {{QStringLiteral("sparkles"), QStringLiteral("Portuguese and Spanish, alongside English — switch anytime from About, no relaunch needed.")},
                                  {QStringLiteral("person.text.rectangle.fill"), QStringLiteral("About is now Tolvik's business card. Flip it over for the fine print.")}}};
        Window w(next, kSmall);
        language(w, "pt");
        settle();
        shoot(w, QStringLiteral("whatsnew-unlisted-pt-%1.png").arg(size(kSmall)));
    }
}

} // namespace
} // namespace tolvik
