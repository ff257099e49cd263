// The gallery of the detail pane's action forms: the YAML editor in Edit and Diff modes
// and with the line that counts a draft's hidden characters,
// the forward popover with a running forward's chip, the file copy popover, the drain
// sheet while it evicts, while an eviction is refused and when it is done, and the rollout history, each in a window of
// 1360×860 and of 980×640, in English, Spanish and Portuguese. The forms sit where the
// detail pane puts them: the editor in the pane's column on the right, popovers under the
// pane's action bar, sheets over the window.
#include "tests/app/forms/FormsFixture.h"
#include "tests/app/state/FakeClusterApi.h"

#include "app/forms/DrainSheet.h"
#include "app/forms/FileCopyPopover.h"
#include "app/forms/PortForwardControls.h"
#include "app/forms/RolloutHistorySheet.h"
#include "app/detail/YamlDiffRunner.h"
#include "app/detail/YamlDiffView.h"
#include "app/detail/YamlEditor.h"
#include "kube/core/l10n/L10n.h"
#include "sim/Controllers.h"
#include "sim/ws/ChannelServer.h"
#include "tests/support/FreePort.h"
#include "tests/support/Gallery.h"
#include "ui-kit/Aurora.h"
#include "ui-kit/Components.h"
#include "ui-kit/DarkLook.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QVBoxLayout>

using namespace tolvik;
using namespace tolvik::test;

namespace {

struct Shot {
    const char* language;
    QSize size;
};
const std::vector<Shot> kShots{{"en", {1360, 860}}, {"en", {980, 640}}, {"es", {1360, 860}},
                               {"es", {980, 640}},  {"pt", {1360, 860}}, {"pt", {980, 640}}};

QString shotName(const char* screen, const char* state, const Shot& s) {
    return QStringLiteral("%1-%2-%3-%4x%5.png")
        .arg(screen, state, s.language)
        .arg(s.size.width())
        .arg(s.size.height());
}

void useLanguage(const char* language) {
    L10n::setLanguage(language, "");
    QEvent change(QEvent::LanguageChange);
    for (QWidget* w : QApplication::allWidgets()) QCoreApplication::sendEvent(w, &change);
}

struct LanguageReset {
    ~LanguageReset() { L10n::setLanguage("en", ""); }
};

// A window as the workspace draws it: the backdrop, a dim list column on the left and the
// detail pane's column on the right, whose top strip holds the action bar and the chips.
struct Window {
    explicit Window(QSize size) {
        applyDarkLook(*qApp);
        root.resize(size);
        auto* backdrop = new StaticAuroraBackground(&root);
        backdrop->setGeometry(root.rect());
        auto* row = new QHBoxLayout(&root);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        list = new QWidget(&root);
        list->setAutoFillBackground(true);
        QPalette lp = list->palette();
        lp.setColor(QPalette::Window, QColor(0, 0, 0, 70));
        list->setPalette(lp);
        pane = new QWidget(&root);
        pane->setAutoFillBackground(true);
        QPalette pp = pane->palette();
        pp.setColor(QPalette::Window, QColor(20, 20, 26, 200));
        pane->setPalette(pp);
        paneColumn = new QVBoxLayout(pane);
        paneColumn->setContentsMargins(0, 0, 0, 0);
        paneColumn->setSpacing(0);
        header = new QWidget(pane);
        header->setFixedHeight(56);
        headerRow = new QHBoxLayout(header);
        headerRow->setContentsMargins(16, 8, 16, 8);
        paneColumn->addWidget(header);
        row->addWidget(list, 1);
        row->addWidget(pane, 1);
        host = new SheetHost(&root);
        root.show();
    }
    // The window with a popover drawn where it opens for a control at the right end of the
    // pane's action bar, placed inside the window as the popover places itself.
    QImage withPopover(Popover& popover) {
        popover.adjustSize();
        QImage image = root.grab().toImage();
        QPainter p(&image);
        const QRect anchor(root.width() - 16 - 28, header->geometry().top() + 14, 28, 28);
        const QPoint at = Popover::placement(anchor, popover.size(), root.rect().adjusted(8, 8, -8, -8));
        p.drawPixmap(at, popover.grab());
        return image;
    }

    QWidget root;
    QWidget* list;
    QWidget* pane;
    QVBoxLayout* paneColumn;
    QWidget* header;
    QHBoxLayout* headerRow;
    SheetHost* host;
};

void save(QImage image, const QString& name) { EXPECT_TRUE(image.save(galleryPath(name))) << name.toStdString(); }

sim::Json webDeployment() {
    sim::Json d = sim::test::deployment("checkout-api", 3, "registry.example.com/shop/checkout-api:2.14.0");
    d["metadata"]["labels"] = {{"app", "checkout-api"}, {"tier", "backend"}};
    d["spec"]["template"]["spec"]["containers"][0]["ports"] = sim::Json::array({{{"containerPort", 8080}, {"name", "http"}}});
    d["spec"]["template"]["spec"]["containers"][0]["env"] =
        sim::Json::array({{{"name", "LOG_LEVEL"}, {"value", "info"}}, {{"name", "REGION"}, {"value", "eu-west-1"}}});
    return d;
}

} // namespace

TEST(ActionFormsGallery, YamlEditorInEditAndDiffModes) {
    LanguageReset reset;
    FormsFixture f;
    f.cluster.put(webDeployment());
    f.open(ResourceKind::deployments, 1);
    // The caption at both pane widths in every language: whole, or cut at a word.
    const std::vector<Shot> shots{{"en", {1360, 860}}, {"en", {980, 640}}, {"es", {1360, 860}},
                                  {"es", {980, 640}},  {"pt", {1360, 860}}, {"pt", {980, 640}}};
    for (const Shot& shot : shots) {
        Window w(shot.size);
        YamlEditor* editor = YamlEditor::open(*f.session, f.object("checkout-api"), f.toasts, w.pane);
        ASSERT_TRUE(editor);
        w.paneColumn->addWidget(editor, 1);
        useLanguage(shot.language);
        settle();  // widgets added to a shown window, and a grown sheet's place, follow a turn later
        save(w.root.grab().toImage(), shotName("yaml", "edit", shot));
        QString draft = editor->original();
        draft.replace("replicas: 3", "replicas: 5");
        draft.replace("value: info", "value: debug");
        editor->setDraft(draft);
        editor->setShowingDiff(true);
        ASSERT_TRUE(waitUntil([&] { return !editor->diffRunner()->isComputing(); }));
        settle();
        save(w.root.grab().toImage(), shotName("yaml", "diff", shot));
        // A draft holding hidden characters (as pasted): the line above the text counts them.
        editor->setShowingDiff(false);
        draft.replace("value: debug", QString::fromUtf16(u"value: \"debug\u202E\u200B\""));
        editor->setDraft(draft);
        settle();
        save(w.root.grab().toImage(), shotName("yaml", "edit-marked", shot));
        editor->cancel();
    }
}

TEST(ActionFormsGallery, ForwardPopoverWithARunningForward) {
    LanguageReset reset;
    FormsFixture f;
    sim::Json pod = sim::test::pod("checkout-api-7d9f8-x2k4q");
    pod["spec"]["containers"][0]["ports"] = sim::Json::array({{{"containerPort", 8080}}, {{"containerPort", 9090}}});
    f.cluster.put(pod);
    f.open(ResourceKind::pods, 1);
    const K8sObject object = f.object("checkout-api-7d9f8-x2k4q");
    onFreePort([&](quint16 port) {
        f.session->startForward(object, 8080, port);
        return 0;
    });
    for (const Shot& shot : kShots) {
        Window w(shot.size);
        w.headerRow->addStretch(1);
        w.headerRow->addWidget(new ForwardChips(*f.session, object, w.header));
        w.paneColumn->addStretch(1);
        PortForwardPopover pop(*f.session, object, f.toasts);
        pop.setDeleteOnClose(false);
        useLanguage(shot.language);
        settle();
        save(w.withPopover(pop), shotName("forward", "running", shot));
    }
}

TEST(ActionFormsGallery, FileCopyPopover) {
    LanguageReset reset;
    FormsFixture f;
    f.cluster.put(sim::test::pod("checkout-api-7d9f8-x2k4q"));
    f.open(ResourceKind::pods, 1);
    auto fields = std::make_shared<FileCopyFields>();
    fields->downloadPath = "/var/log/checkout/app.log";
    fields->uploadSource = "/home/me/Downloads/feature-flags.production.json";
    fields->uploadDest = "/tmp/feature-flags.production.json";
    // A chosen name that the field shows turned around: below it, marked, with the count.
    auto spoofed = std::make_shared<FileCopyFields>(*fields);
    spoofed->uploadSource = QString::fromUtf16(u"/home/me/Downloads/invoice-\u202efdp.sh");
    spoofed->uploadDest = QString::fromUtf16(u"/tmp/invoice-\u202efdp.sh");
    for (const Shot& shot : kShots) {
        Window w(shot.size);
        w.paneColumn->addStretch(1);
        FileCopyPopover pop(*f.session, f.object("checkout-api-7d9f8-x2k4q"), f.toasts, fields);
        pop.setDeleteOnClose(false);
        useLanguage(shot.language);
        settle();
        save(w.withPopover(pop), shotName("files", "chosen", shot));
        FileCopyPopover marked(*f.session, f.object("checkout-api-7d9f8-x2k4q"), f.toasts, spoofed);
        marked.setDeleteOnClose(false);
        settle();
        save(w.withPopover(marked), shotName("files", "marked", shot));
    }
}

TEST(ActionFormsGallery, DrainSheetEvictingAndDone) {
    LanguageReset reset;
    auto api = std::make_shared<FakeClusterApi>();
    AuthResolver auth;
    ClusterSession session(ResolvedContext{}, auth, factoryOf(api));
    ToastCenter toasts;
    const K8sObject node = test::node("ip-10-0-12-187.eu-west-1.compute.internal", true);
    for (const Shot& shot : kShots) {
        Window w(shot.size);
        w.paneColumn->addStretch(1);
        auto* sheet = new DrainSheet(session, node, toasts);
        w.host->present(sheet);
        useLanguage(shot.language);
        const auto writer = api->drains.back();
        writer.yield({7, 3, QStringLiteral("checkout-api-7d9f8-x2k4q"), 2});
        ASSERT_TRUE(waitUntil([&] { return sheet->progress().has_value(); }));
        settle();
        save(w.root.grab().toImage(), shotName("drain", "evicting", shot));
        writer.yield({7, 3, QStringLiteral("checkout-api-7d9f8-x2k4q"), 2,
                      QStringLiteral("Cannot evict pod as it would violate the pod's disruption budget.")});
        ASSERT_TRUE(waitUntil([&] { return sheet->progress()->refusal.has_value(); }));
        settle();
        save(w.root.grab().toImage(), shotName("drain", "refused", shot));
        writer.yield({7, 7, std::nullopt, 2});
        writer.finish();
        ASSERT_TRUE(waitUntil([&] { return sheet->phase() == DrainSheet::Phase::drained; }));
        settle();
        save(w.root.grab().toImage(), shotName("drain", "done", shot));
    }
    session.stop();
}

TEST(ActionFormsGallery, RolloutHistory) {
    LanguageReset reset;
    FormsFixture f(/*controllers=*/true);
    f.cluster->create(webDeployment());
    f.cluster->controllers()->settle();
    for (const char* image : {"registry.example.com/shop/checkout-api:2.15.0", "registry.example.com/shop/checkout-api:2.15.1"}) {
        f.cluster->modify("apps/v1", "Deployment", "default", "checkout-api", [image](sim::Json& d) {
            d["spec"]["template"]["spec"]["containers"][0]["image"] = image;
            d["metadata"]["generation"] = d["metadata"].value("generation", 1) + 1;
        });
        f.cluster->controllers()->settle();
    }
    f.open(ResourceKind::deployments, 1);
    for (const Shot& shot : kShots) {
        Window w(shot.size);
        w.paneColumn->addStretch(1);
        auto* sheet = new RolloutHistorySheet(*f.session, f.object("checkout-api"), f.toasts);
        bool loaded = false;
        QObject::connect(sheet, &RolloutHistorySheet::loaded, [&] { loaded = true; });
        w.host->present(sheet);
        ASSERT_TRUE(waitUntil([&] { return loaded; }));
        useLanguage(shot.language);
        settle();
        save(w.root.grab().toImage(), shotName("rollout", "history", shot));
        sheet->rollbackButton(1)->click();
        ASSERT_TRUE(sheet->confirmation());
        settle();
        save(w.root.grab().toImage(), shotName("rollout", "confirm", shot));
        sheet->confirmation()->cancel();
    }
}
