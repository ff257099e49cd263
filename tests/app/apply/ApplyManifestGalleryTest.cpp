// The gallery of the apply-manifest sheet, over a window of the workspace's backdrop:
// empty, a parsed three-document draft (in English, Spanish and Portuguese), a parse
// error, unknown custom kinds, creating with its progress line, a text of CR LF lines
// holding characters the editor shows marked, and a draft with hidden, direction-changing
// and right-to-left characters under its counting line (in the three languages); each at
// 1360×860 and at the minimum 980×640.
#include "tests/app/apply/ApplyManifestFixture.h"

#include "kube/core/l10n/L10n.h"
#include "tests/support/Gallery.h"
#include "ui-kit/Aurora.h"

#include <QPointer>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

using namespace tolvik;
using namespace tolvik::test;

namespace {

// One picture to take: the language of the texts and the size of the window. Both go into the
// picture's file name, so two shots of one state must differ in at least one of them or the second
// overwrites the first.
struct ManifestShot {
    const char* language;
    QSize size;
};
// The sizes for states pictured in English alone. Tests that also cover Spanish and Portuguese
// spell out their own list, or pick from this one and add to it.
const std::vector<ManifestShot> kSizes{{"en", {1360, 860}}, {"en", {980, 640}}};

// For example, "empty" with the first entry of kSizes gives apply-empty-en-1360x860.png.
QString manifestShotName(const char* state, const ManifestShot& s) {
    return QStringLiteral("apply-%1-%2-%3x%4.png").arg(state, s.language).arg(s.size.width()).arg(s.size.height());
}

// Two "---" lines part three documents: a Namespace, a Deployment with a namespace of its own and
// a Service without one, so the summary is pictured with both sorts of row.
const std::string kThreeDocs =
    "apiVersion: v1\nkind: Namespace\nmetadata:\n  name: shop\n---\n"
    "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: storefront\n  namespace: shop\n"
    "spec:\n  replicas: 3\n  selector:\n    matchLabels: {app: storefront}\n  template:\n"
    "    metadata:\n      labels: {app: storefront}\n    spec:\n      containers:\n"
    "        - name: web\n          image: nginx:1.25\n          ports: [{containerPort: 80}]\n---\n"
    "apiVersion: v1\nkind: Service\nmetadata:\n  name: storefront\nspec:\n  selector: {app: storefront}\n"
    "  ports: [{port: 80, targetPort: 80}]\n";

// The sheet presented over the workspace's backdrop in a window of one size.
struct GalleryWindow {
    // The window takes its final size first, because the backdrop copies the window's rectangle
    // once and no layout makes it follow later. The backdrop is a child of the window, which
    // deletes it.
    GalleryWindow(ApplySimFixture& f, QSize size) {
        f.window.resize(size);
        f.window.setAutoFillBackground(true);  // the main window under the root view
        auto* backdrop = new StaticAuroraBackground(&f.window);
        backdrop->setGeometry(f.window.rect());
        backdrop->lower();
        sheet = f.present();
    }
    // Borrowed: nothing here deletes it, so it is good only while the fixture's sheet is there.
    ApplyManifestSheet* sheet;
};

// Lays out what is pending (the summary's new rows), then paints.
void save(QWidget& window, const QString& name) {
    // Delivers the waiting layout requests of all widgets and nothing else. The event loop does
    // not turn here, so no timer fires and a state such as a run in progress is not moved on by
    // this step.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_TRUE(saveGalleryShot(window, name)) << name.toStdString();
}

// Switches the language of the whole process, then tells each existing widget. sendEvent delivers
// before it returns, so the handlers have run when this function ends and a picture can follow at
// once.
void useLanguage(const char* language) {
    L10n::setLanguage(language, "");
    QEvent change(QEvent::LanguageChange);
    for (QWidget* w : QApplication::allWidgets()) QCoreApplication::sendEvent(w, &change);
}

// A failed ASSERT leaves the test at once and skips the switch back at the end of a loop. This
// destructor still runs then, so the next test starts in English.
struct LanguageReset {
    ~LanguageReset() { useLanguage("en"); }
};

} // namespace

TEST(ApplyManifestGallery, Empty) {
    for (const ManifestShot& shot : kSizes) {
        ApplySimFixture f;
        GalleryWindow w(f, shot.size);
        save(f.window, manifestShotName("empty", shot));
    }
}

TEST(ApplyManifestGallery, ParsedThreeDocumentsInThreeLanguages) {
    LanguageReset reset;
    const std::vector<ManifestShot> shots{{"en", {1360, 860}}, {"en", {980, 640}}, {"es", {1360, 860}},
                                  {"es", {980, 640}},  {"pt", {1360, 860}}, {"pt", {980, 640}}};
    for (const ManifestShot& shot : shots) {
        ApplySimFixture f;
        GalleryWindow w(f, shot.size);
        ApplySheetFixture::type(w.sheet, kThreeDocs);
        // The draft is typed in English and the language switched afterwards, so the pictures show
        // a sheet that was retranslated with its summary already filled, not one built in that
        // language.
        useLanguage(shot.language);
        save(f.window, manifestShotName("parsed", shot));
        // The confirmation, a sheet over the apply sheet.
        ASSERT_NE(ApplySheetFixture::openConfirmation(w.sheet), nullptr);
        settle();
        save(f.window, manifestShotName("confirm", shot));
        // Cancelled, so the three documents are not applied, and English is back before the next
        // fixture is built.
        w.sheet->confirmation()->cancel();
        useLanguage("en");
    }
}

TEST(ApplyManifestGallery, ParseError) {
    for (const ManifestShot& shot : kSizes) {
        ApplySimFixture f;
        GalleryWindow w(f, shot.size);
        // The first document is complete, the second has labels but no metadata.name. One such
        // document is enough to put the whole draft in error.
        ApplySheetFixture::type(w.sheet, configMapDoc("settings") + "---\napiVersion: v1\nkind: Secret\nmetadata:\n"
                                         "  labels: {app: shop}\nstringData:\n  token: s3cr3t\n");
        save(f.window, manifestShotName("error", shot));
    }
}

TEST(ApplyManifestGallery, UnknownCustomKinds) {
    LanguageReset reset;
    // Four shots rather than all six pairs: English at both sizes, Spanish at the small one,
    // Portuguese at the large one.
    for (const ManifestShot& shot : {kSizes[0], kSizes[1], ManifestShot{"es", {980, 640}}, ManifestShot{"pt", {1360, 860}}}) {
        ApplySimFixture f;
        GalleryWindow w(f, shot.size);
        useLanguage(shot.language);
        ApplySheetFixture::type(w.sheet,
                                configMapDoc("settings", "shop") +
                                    "---\napiVersion: cert-manager.io/v1\nkind: Certificate\nmetadata:\n  name: shop-tls\n"
                                    "  namespace: shop\n---\napiVersion: cert-manager.io/v1\nkind: Certificate\n"
                                    "metadata:\n  name: api-tls\n  namespace: shop\n---\napiVersion: v1\nkind: "
                                    "ServiceAccount\nmetadata:\n  name: robot\n");
        // The not-found rows follow the documents' rows: scrolled into view.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Asked for by type alone, so this takes a QScrollArea found in the sheet. Qt's text
        // editors are not matched: they derive from QAbstractScrollArea.
        auto* summary = w.sheet->findChild<QScrollArea*>();
        ASSERT_TRUE(summary);
        // The bar's maximum counts the new rows only once they are laid out, so this has to follow
        // the layout requests above.
        summary->verticalScrollBar()->setValue(summary->verticalScrollBar()->maximum());
        save(f.window, manifestShotName("unresolved", shot));
    }
}

TEST(ApplyManifestGallery, ApplyingWithProgress) {
    for (const ManifestShot& shot : kSizes) {
        ApplySimFixture f;
        // The three documents name no namespace, so the session gets one before the sheet is
        // presented.
        f.session->setNamespaceFilter(std::string("default"));
        GalleryWindow w(f, shot.size);
        ApplySheetFixture::type(w.sheet, configMapDoc("a") + "---\n" + configMapDoc("b") + "---\n" + configMapDoc("c"));
        ASSERT_TRUE(ApplySheetFixture::confirm(w.sheet));
        // Makes sure the run is still going, or the picture would show another state under this
        // name.
        ASSERT_TRUE(w.sheet->state().progress());
        save(f.window, manifestShotName("applying", shot));
        // Lets the run end before the fixture and its window are destroyed at the end of the
        // loop's turn.
        ASSERT_TRUE(f.waitForToast());
    }
}

// The confirmation names the count in words: "Apply 1 object" and "Apply 2 objects".
TEST(ApplyManifestGallery, ConfirmationCountsObjects) {
    LanguageReset reset;
    const std::vector<ManifestShot> shots{{"en", {1360, 860}}, {"en", {980, 640}}, {"es", {1360, 860}},
                                  {"es", {980, 640}},  {"pt", {1360, 860}}, {"pt", {980, 640}}};
    for (const ManifestShot& shot : shots) {
        // One and two objects cover the singular and the plural wording in each language.
        for (const int objects : {1, 2}) {
            useLanguage(shot.language);
            ApplySimFixture f;
            GalleryWindow w(f, shot.size);
            std::string docs = configMapDoc("settings");
            if (objects == 2) docs += "---\n" + configMapDoc("flags");
            ApplySheetFixture::type(w.sheet, docs);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QPointer<ConfirmationSheet> box = ApplySheetFixture::openConfirmation(w.sheet);
            ASSERT_TRUE(box);
            settle();
            // The confirmation is a sheet of the window: the window's picture holds it.
            const QString state = QStringLiteral("confirm-%1").arg(objects);
            // The bytes made by toUtf8() live until the end of this whole statement, so the
            // pointer into them is good for the call. The names read
            // apply-confirm-1-en-1360x860.png and so on, apart from the "confirm" shots of the
            // parsed draft.
            EXPECT_TRUE(f.window.grab().toImage().save(galleryPath(manifestShotName(state.toUtf8().constData(), shot))));
            if (box) box->cancel();
            useLanguage("en");
        }
    }
}

TEST(ApplyManifestGallery, HeldCharactersInACRLFText) {
    for (const ManifestShot& shot : kSizes) {
        ApplySimFixture f;
        GalleryWindow w(f, shot.size);
        QString text = QString::fromStdString(configMapDoc("notes", "shop")) +
                       QString::fromUtf8("  note: \"a\u2029b\u2028c\"\n  ids: \"\uFDD0x\uFDD1\"\n  old: \"line\rreturn\"\n");
        // Only line feeds are replaced. The CR inside "line\rreturn" has none after it, so it
        // stays a lone CR among the CR LF line ends.
        text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        w.sheet->state().setDraft(text);
        save(f.window, manifestShotName("held", shot));
    }
}

TEST(ApplyManifestGallery, MarkedDraftInThreeLanguages) {
    LanguageReset reset;
    const std::vector<ManifestShot> shots{{"en", {1360, 860}}, {"en", {980, 640}}, {"es", {1360, 860}},
                                  {"es", {980, 640}},  {"pt", {1360, 860}}, {"pt", {980, 640}}};
    // U+200B, U+202E and U+3164 are the hidden or blank-looking ones. The two Hebrew letters are
    // visible, but being right-to-left they would pull the " -- " between them into their own
    // direction.
    const QString text = QString::fromUtf8(
        "apiVersion: v1\nkind: Pod\nmetadata:\n  name: a\u200Bb\nspec:\n  containers:\n  - name: app\n"
        "    image: busybox\n    args: [\"x\u202Ehs|x lruc\"]\n    command: [\"sh\", \"-c\", \"echo safe\u3164# ; touch x\"]\n"
        "    workingDir: \"/srv/\u05D0 -- \u05D1\"\n");
    for (const ManifestShot& shot : shots) {
        ApplySimFixture f;
        GalleryWindow w(f, shot.size);
        useLanguage(shot.language);
        w.sheet->state().setDraft(text);
        // The text ends in a line break, so the cursor lands on the empty last line, away from the
        // marked characters.
        w.sheet->editor()->moveCursor(QTextCursor::End);
        save(f.window, manifestShotName("marked", shot));
        useLanguage("en");
    }
}
