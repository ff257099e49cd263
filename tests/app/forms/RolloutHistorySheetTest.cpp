// The rollout history sheet against the local API server (its Deployment controller keeps
// the revisions): rows newest first, roll back after confirmation, a revision without a
// pod template, and a failed load.
#include "tests/app/forms/FormsFixture.h"

#include "app/forms/RolloutHistorySheet.h"
#include "kube/core/l10n/L10n.h"
#include "sim/Controllers.h"
#include "app/forms/FormKit.h"
#include "tests/app/state/FakeClusterApi.h"
#include "tests/support/ClusterTextCases.h"
#include "tests/support/MarkPlate.h"
#include "tests/support/PaintedText.h"
#include "tests/support/ShownText.h"
#include "ui-kit/Components.h"

#include <QPushButton>

using namespace tolvik;
using namespace tolvik::test;

namespace {

// A Deployment "web" with two revisions: nginx:1.25 (1), then nginx:1.26 (2, current).
struct HistoryFixture : FormsFixture {
    // The first settle() lets the Deployment controller record nginx:1.25 as revision 1 before the
    // image changes. With one settle() after both steps, the controller could see nothing but
    // nginx:1.26 and there would be no older row to roll back to.
    HistoryFixture() : FormsFixture(/*controllers=*/true) {
        cluster->create(sim::test::deployment("web", 1, "nginx:1.25"));
        cluster->controllers()->settle();
        cluster->modify("apps/v1", "Deployment", "default", "web", [](sim::Json& d) {
            d["spec"]["template"]["spec"]["containers"][0]["image"] = "nginx:1.26";
            // The callback edits the raw JSON, so it raises metadata.generation itself, as a real
            // API server does for a change of spec. A missing generation counts as 1 and becomes
            // 2.
            d["metadata"]["generation"] = d["metadata"].value("generation", 1) + 1;
        });
        cluster->controllers()->settle();
        open(ResourceKind::deployments, 1);
        window.show();
    }
    // Presents the sheet and returns once it has emitted loaded, which also comes after a load
    // that failed. The signal is connected before present(), so an early emission is not missed.
    // The wait is an EXPECT, so a timeout is recorded but the caller still gets the sheet.
    RolloutHistorySheet* present() {
        auto* sheet = new RolloutHistorySheet(*session, object("web"), toasts);
        bool loaded = false;
        QObject::connect(sheet, &RolloutHistorySheet::loaded, [&loaded] { loaded = true; });
        host->present(sheet);
        EXPECT_TRUE(waitUntil([&] { return loaded; }));
        return sheet;
    }
    // Reads the image from the cluster's stored Deployment, not from the sheet, so a test sees
    // what was really written. The result of get() is dereferenced at once: "web" has to exist.
    [[nodiscard]] std::string image() {
        return (*cluster->get("apps/v1", "Deployment", "default", "web"))["spec"]["template"]["spec"]["containers"][0]["image"];
    }
};

// Picks a button by its visible text, so each click also checks the label. Returns null when
// neither button carries that text. The casts give both elements the one type that a braced list
// in a range-for must have.
QAbstractButton* buttonNamed(ConfirmationSheet* box, const QString& text) {
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(box->confirmButton()), static_cast<QAbstractButton*>(box->cancelButton())}) {
        if (b->text() == text) return b;
    }
    return nullptr;
}

} // namespace

TEST(RolloutHistorySheet, RevisionsAreListedNewestFirstWithTheCurrentOneMarked) {
    HistoryFixture f;
    // Built by hand and not through present(), which returns after the load: the loading text has
    // to be read between presenting the sheet and the wait.
    auto* sheet = new RolloutHistorySheet(*f.session, f.object("web"), f.toasts);
    bool loaded = false;
    QObject::connect(sheet, &RolloutHistorySheet::loaded, [&] { loaded = true; });
    f.host->present(sheet);
    EXPECT_EQ(sheet->statusText(), "Loading revisions…");
    ASSERT_TRUE(waitUntil([&] { return loaded; }));
    // An ASSERT, because the lines below index rows 0 and 1 directly.
    ASSERT_EQ(sheet->rows().size(), 2u);
    EXPECT_EQ(sheet->rows()[0].revision, "2");
    EXPECT_EQ(sheet->rows()[0].image, "nginx:1.26");
    EXPECT_TRUE(sheet->rows()[0].current);
    EXPECT_EQ(sheet->rows()[1].revision, "1");
    EXPECT_EQ(sheet->rows()[1].image, "nginx:1.25");
    // The current row has no button at all, so the call gives null. That differs from a roll back
    // in progress, where the button exists but is disabled.
    EXPECT_FALSE(sheet->rollbackButton(0)) << "the current revision cannot be rolled back to";
    ASSERT_TRUE(sheet->rollbackButton(1));
    EXPECT_EQ(sheet->rollbackButton(1)->text(), "Rollback");
}

TEST(RolloutHistorySheet, ARollBackAfterConfirmationRestoresTheRevisionAndCloses) {
    HistoryFixture f;
    RolloutHistorySheet* sheet = f.present();
    // A QPointer turns null when its object is destroyed, which the raw pointer cannot tell. It is
    // what shows at the end that the sheet was deleted and not merely hidden.
    const QPointer<RolloutHistorySheet> guard(sheet);

    // Cancel in the confirmation changes nothing.
    sheet->rollbackButton(1)->click();
    ASSERT_TRUE(sheet->confirmation());
    EXPECT_EQ(sheet->confirmation()->title(), "Roll back to revision 1?");
    buttonNamed(sheet->confirmation(), "Cancel")->click();
    // Pending work gets its chance to run before the checks, so a roll back started by mistake
    // would show up in the image.
    settle();
    EXPECT_FALSE(sheet->isRollingBack());
    EXPECT_EQ(f.image(), "nginx:1.26");

    // The same row is used again, which also shows that a cancelled confirmation leaves the sheet
    // ready for another try.
    sheet->rollbackButton(1)->click();
    buttonNamed(sheet->confirmation(), "Roll Back")->click();
    // Checked straight after the click with no wait between: the busy state and the disabled
    // button have to be set within the click itself, before the server answers.
    EXPECT_TRUE(sheet->isRollingBack());
    EXPECT_FALSE(sheet->rollbackButton(1)->isEnabled()) << "no second roll back while one runs";
    // The toast marks the end of the roll back, so the image and the host's count are read after
    // it. From here on the sheet may be deleted at any moment and must not be used through the raw
    // pointer.
    ASSERT_TRUE(f.waitForToast());
    EXPECT_EQ(f.toast(), "Rolled back web to revision 1");
    EXPECT_EQ(f.toastKind(), ToastCenter::Kind::success);
    EXPECT_EQ(f.image(), "nginx:1.25");
    EXPECT_EQ(f.host->count(), 0) << "success closes the sheet";
    settle();
    // The host has already let go of the sheet when the toast shows, but the object itself may be
    // destroyed a little later, hence the settle() before this check.
    EXPECT_TRUE(guard.isNull());
}

// Over a scripted cluster: the Deployment's own ReplicaSets, one of them without a template.
TEST(RolloutHistorySheet, ARevisionWithoutAPodTemplateIsAnErrorAndTheSheetStays) {
    auto api = std::make_shared<FakeClusterApi>();
    // The uid and the selector tie in with the ReplicaSets below: their owner reference names
    // "dep-1" as controller and their label app=web matches the selector, so both belong to this
    // Deployment.
    const K8sObject web = test::object(R"({"metadata":{"uid":"dep-1","name":"web","namespace":"default"},
        "spec":{"selector":{"matchLabels":{"app":"web"}}}})");
    // Builds a ReplicaSet whose name doubles as its uid. The revision goes into the annotation as
    // a string, and spec is pasted in as raw JSON, so "{}" gives a spec with no template.
    auto replicaSet = [](const std::string& name, const std::string& revision, const std::string& spec) {
        return test::object(R"({"metadata":{"uid":")" + name + R"(","name":")" + name + R"(","namespace":"default",
            "labels":{"app":"web"},"annotations":{"deployment.kubernetes.io/revision":")" + revision + R"("},
            "ownerReferences":[{"uid":"dep-1","controller":true,"kind":"Deployment","name":"web"}]},
            "spec":)" + spec + "}");
    };
    api->objects[ResourceKinds::ref(ResourceKind::replicaSets).id()] = {
        replicaSet("web-2", "2", R"({"template":{"spec":{"containers":[{"image":"nginx:1.26"}]}}})"),
        replicaSet("web-bare", "1", "{}"),
    };
    AuthResolver auth;
    ClusterSession session(ResolvedContext{}, auth, factoryOf(api));
    session.select(ResourceKinds::ref(ResourceKind::deployments));
    // Locals are destroyed in reverse order, so the window and the host under it go before the
    // toasts and the session that the sheet was given. Keep both declared above the window.
    ToastCenter toasts;
    QWidget window;
    window.resize(900, 700);
    auto* host = new SheetHost(&window);
    window.show();
    auto* sheet = new RolloutHistorySheet(session, web, toasts);
    bool loaded = false;
    QObject::connect(sheet, &RolloutHistorySheet::loaded, [&] { loaded = true; });
    host->present(sheet);
    ASSERT_TRUE(waitUntil([&] { return loaded; }));
    ASSERT_EQ(sheet->rows().size(), 2u);
    // With no template there is no image to read, so the row shows a dash and stays in the list.
    EXPECT_EQ(sheet->rows()[1].image, "—");
    // The row still offers its button and the confirmation still opens. The missing template is
    // reported after the user confirms.
    sheet->rollbackButton(1)->click();
    buttonNamed(sheet->confirmation(), "Roll Back")->click();
    // Waits for any toast and not for an error in particular, so a wrong success message fails in
    // the next checks instead of timing out here.
    ASSERT_TRUE(waitUntil([&] { return toasts.current().has_value(); }));
    EXPECT_EQ(toasts.current()->kind, ToastCenter::Kind::error);
    EXPECT_EQ(toasts.current()->message, "ReplicaSet 'web-bare' has no pod template to roll back to.");
    EXPECT_EQ(host->count(), 1) << "the sheet stays open";
    // After a failure the sheet leaves its busy state and the button works again, so the user can
    // try once more or close the sheet.
    EXPECT_FALSE(sheet->isRollingBack());
    EXPECT_TRUE(sheet->rollbackButton(1)->isEnabled());
    // Searches the fake's action log by prefix, so an entry that starts with "rollback" fails the
    // test whatever revision or name follows.
    EXPECT_TRUE(std::none_of(api->actions.begin(), api->actions.end(),
                             [](const std::string& a) { return a.starts_with("rollback"); }))
        << "nothing was sent";
    session.stop();
}

TEST(RolloutHistorySheet, AFailedLoadShowsItsErrorInPlaceOfTheList) {
    HistoryFixture f;
    // Scripted after the fixture's own setup and before present(), so that the request which loads
    // the sheet's ReplicaSets is the one that gets the 500.
    f.cluster->faults().script({"GET", "/apis/apps/v1/namespaces/default/replicasets"}, {{.status = 500, .body = "boom"}});
    RolloutHistorySheet* sheet = f.present();
    // The text is put together from the status and the body: 500 and "boom" give "apiserver
    // returned 500: boom". The same text stands in the status line, where the list would be.
    EXPECT_EQ(sheet->error(), "apiserver returned 500: boom");
    EXPECT_EQ(sheet->statusText(), "apiserver returned 500: boom");
    EXPECT_TRUE(sheet->rows().empty());
    // A failed load is told in the sheet alone, unlike a failed roll back, which raises a toast.
    EXPECT_FALSE(f.toasts.current());
}

TEST(RolloutHistorySheet, ADeploymentWithoutSelectorHasNoHistoryAndTextsFollowTheLanguage) {
    FormsFixture f;
    // The object has no spec, so there is no selector to find ReplicaSets with. The sheet must
    // still emit loaded and say that there is no history, rather than wait forever.
    f.cluster.put({{"apiVersion", "apps/v1"}, {"kind", "Deployment"}, {"metadata", {{"name", "odd"}, {"namespace", "default"}}}});
    f.open(ResourceKind::deployments, 1);
    f.window.show();
    auto* sheet = new RolloutHistorySheet(*f.session, f.object("odd"), f.toasts);
    bool loaded = false;
    QObject::connect(sheet, &RolloutHistorySheet::loaded, [&] { loaded = true; });
    f.host->present(sheet);
    ASSERT_TRUE(waitUntil([&] { return loaded; }));
    EXPECT_EQ(sheet->statusText(), "No revision history found.");
    L10n::setLanguage("es", "");
    // Setting the language does not by itself retext this sheet in the test; the event does.
    // sendEvent() delivers it before returning, so the texts can be read on the next line.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(sheet, &change);
    // Compared with the English text and not with a Spanish one, so the translation can be
    // reworded without touching this test.
    EXPECT_NE(sheet->statusText(), "No revision history found.");
    EXPECT_NE(sheet->closeButton()->text(), "Close");
    // The language is shared by the whole process, so it goes back to English for later tests.
    // Sending the event again also checks that the sheet can switch back.
    L10n::setLanguage("en", "");
    QCoreApplication::sendEvent(sheet, &change);
    EXPECT_EQ(sheet->closeButton()->text(), "Close");
}

// A revision's image line is the cluster's text: every character shows, hidden and
// blank-looking ones as escapes on the mark's plate, in the order written; an image that
// spells an escape out shows it in the text's own look.
TEST(RolloutHistorySheet, ImageLinesShowEveryCharacter) {
    HistoryFixture f;
    // One cluster serves all the cases, so each case adds a change of image on top of the earlier
    // ones, and the list can hold rows from previous rounds.
    for (const ClusterTextCase& c : clusterNameCases()) {
        SCOPED_TRACE(c.name);
        f.cluster->modify("apps/v1", "Deployment", "default", "web", [&](sim::Json& d) {
            d["spec"]["template"]["spec"]["containers"][0]["image"] = c.text.toStdString();
            d["metadata"]["generation"] = d["metadata"].value("generation", 1) + 1;
        });
        f.cluster->controllers()->settle();
        RolloutHistorySheet* sheet = f.present();
        FormKit::ElidedLabel* image = nullptr;
        // The label is found by its full, unescaped text and not by its row, because rows from
        // earlier cases may be present. If several labels match, the last one is taken.
        for (auto* label : sheet->findChildren<FormKit::ElidedLabel*>()) {
            if (label->fullText() == c.text) image = label;
        }
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->shownText(), c.shown);
        EXPECT_EQ(paintedShown(image), c.shown);
        // The plate is expected exactly when the shown text differs from the raw one. A plain
        // name, or one that spells out an escape in ordinary characters, is shown unchanged and so
        // has no plate.
        EXPECT_EQ(showsMarkPlate(pictureOf(image)), c.text != c.shown);
        EXPECT_EQ(shownToolTip(image), c.shown);
        // Taken down before the next round, so that sheets do not pile up on the host.
        f.host->dismiss(sheet);
    }
}
