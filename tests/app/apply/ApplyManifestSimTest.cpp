// The apply-manifest sheet against the local API server: documents created in order after
// one confirmation and seen through the session's watch; the first refusal stops the run;
// where each document is posted (a date-like name or namespace as its text); custom kinds judged against the cluster's definitions;
// a run outliving its sheet and the edits made while it runs; a chosen file's text reaching
// the cluster with every character as written.
#include "tests/app/apply/ApplyManifestFixture.h"
#include "tests/app/workspace/WorkspaceFixtures.h"

#include "kube/core/model/ResourceKind.h"
#include "sim/Json.h"

#include <QFile>
#include <QTemporaryDir>

using namespace tolvik;
using namespace tolvik::test;

namespace {

bool listed(const ClusterSession& session, const std::string& name) {
    for (const auto& o : session.objects()) {
        if (o->name() == name) return true;
    }
    return false;
}

} // namespace

TEST(ApplyManifestSim, ThreeDocumentsAreCreatedInOrderAndReachTheListThroughItsWatch) {
    ApplySimFixture f;
    f.session->setNamespaceFilter(std::string("default"));
    f.session->select(ResourceKinds::ref(ResourceKind::configMaps));
    ASSERT_TRUE(waitUntil([&] { return !f.session->isLoading(); }));
    auto* sheet = f.present();
    QPointer<ApplyManifestSheet> guard(sheet);
    f.type(sheet, configMapDoc("alpha") + "---\n" + configMapDoc("beta", "default") + "---\n" + configMapDoc("gamma"));
    EXPECT_EQ(sheet->summaryLines(),
              QStringList({"ConfigMap alpha", "ConfigMap beta default", "ConfigMap gamma"}));
    ASSERT_TRUE(sheet->applyButton()->isEnabled());

    ConfirmationSheet* box = ApplySheetFixture::openConfirmation(sheet);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title(), "Apply 3 objects to sim?");
    ASSERT_TRUE(ApplySheetFixture::press(box, true));
    ASSERT_TRUE(f.waitForToast());
    EXPECT_EQ(f.toast(), "Applied 3 objects");
    EXPECT_EQ(f.toasts.current()->kind, ToastCenter::Kind::success);
    EXPECT_EQ(f.posts(), (std::vector<std::string>{"/api/v1/namespaces/default/configmaps",
                                                   "/api/v1/namespaces/default/configmaps",
                                                   "/api/v1/namespaces/default/configmaps"}));
    const auto creates = f.cluster.requestsTo("POST", "/");
    ASSERT_EQ(creates.size(), 3u);
    EXPECT_NE(creates[0].body.find("\"alpha\""), std::string::npos);
    EXPECT_NE(creates[2].body.find("\"gamma\""), std::string::npos);
    EXPECT_EQ(headerOf(creates[0], "Content-Type"), "application/json");
    // Success closes the sheet.
    EXPECT_FALSE(f.host->isPresenting(guard));
    EXPECT_TRUE(waitUntil([&] { return listed(*f.session, "alpha") && listed(*f.session, "beta") && listed(*f.session, "gamma"); }));
}

TEST(ApplyManifestSim, TheFirstRefusalStopsTheRunAndASecondApplyStartsAgain) {
    ApplySimFixture f;
    f.session->setNamespaceFilter(std::string("default"));
    auto* sheet = f.present();
    // The second names a namespace that does not exist.
    const std::string text = configMapDoc("one") + "---\n" + configMapDoc("two", "nowhere") + "---\n" + configMapDoc("three");
    f.type(sheet, text);
    ASSERT_TRUE(ApplySheetFixture::confirm(sheet));
    ASSERT_TRUE(f.waitForToast());
    EXPECT_EQ(f.toasts.current()->kind, ToastCenter::Kind::error);
    EXPECT_TRUE(f.toast().startsWith("Failed on two (1 of 3 applied): apiserver returned 404: ")) << f.toast().toStdString();
    EXPECT_TRUE(f.cluster->get("v1", "ConfigMap", "default", "one")) << "what was created stays";
    EXPECT_FALSE(f.cluster->get("v1", "ConfigMap", "default", "three"));
    EXPECT_EQ(f.posts().size(), 2u) << "the third is never sent";
    // The sheet stays with its text, ready again.
    EXPECT_TRUE(f.host->isPresenting(sheet));
    EXPECT_EQ(sheet->editor()->toPlainText().toStdString(), text);
    EXPECT_FALSE(sheet->state().applying());
    EXPECT_FALSE(sheet->state().progress());
    EXPECT_TRUE(sheet->applyButton()->isEnabled());

    f.toasts.clear();
    ASSERT_TRUE(ApplySheetFixture::confirm(sheet));
    ASSERT_TRUE(f.waitForToast());
    EXPECT_TRUE(f.toast().startsWith("Failed on one (0 of 3 applied): apiserver returned 409: ")) << f.toast().toStdString();
    EXPECT_EQ(f.posts().size(), 3u);
}

TEST(ApplyManifestSim, EachDocumentGoesToItsKindsCollection) {
    struct Case {
        const char* what;
        std::optional<std::string> filter;
        std::string doc;
        std::string path;  // of the create request
        bool created;
    };
    const std::vector<Case> cases{
        {"no namespace: the workspace's", "shop",
         "apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: web}\nspec: {selector: {matchLabels: {app: web}}, "
         "template: {metadata: {labels: {app: web}}, spec: {containers: [{name: app, image: nginx}]}}}\n",
         "/apis/apps/v1/namespaces/shop/deployments", true},
        {"the document's namespace over the workspace's", "shop", configMapDoc("settings", "default"),
         "/api/v1/namespaces/default/configmaps", true},
        {"a cluster-scoped kind ignores both namespaces", "shop",
         "apiVersion: v1\nkind: Namespace\nmetadata: {name: extra, namespace: shop}\n", "/api/v1/namespaces", true},
        {"a built-in kind goes to its own API root whatever the apiVersion", "shop",
         "apiVersion: v1\nkind: StorageClass\nmetadata: {name: fast}\nprovisioner: x\n",
         "/apis/storage.k8s.io/v1/storageclasses", false},
        {"all namespaces: posted without one, and refused", std::nullopt, configMapDoc("loose"),
         "/api/v1/configmaps", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ApplySimFixture f;
        f.cluster.put({{"apiVersion", "v1"}, {"kind", "Namespace"}, {"metadata", {{"name", "shop"}}}});
        f.session->setNamespaceFilter(c.filter);
        ApplyManifestState state(*f.session, f.toasts);
        state.setDraft(QString::fromStdString(c.doc));
        ASSERT_TRUE(state.parse().canApply());
        state.applyAll();
        ASSERT_TRUE(f.waitForToast());
        EXPECT_EQ(f.posts(), std::vector<std::string>{c.path});
        EXPECT_EQ(f.toasts.current()->kind, c.created ? ToastCenter::Kind::success : ToastCenter::Kind::error)
            << f.toast().toStdString();
    }
}

// A name or namespace written as a plain date is the text written: the first document goes
// to the namespace it names, the second keeps its name and takes the workspace's namespace.
TEST(ApplyManifestSim, ADateLikeNamespaceOrNameIsItsText) {
    ApplySimFixture f;
    f.cluster.put({{"apiVersion", "v1"}, {"kind", "Namespace"}, {"metadata", {{"name", "2024-01-02"}}}});
    f.session->setNamespaceFilter(std::string("default"));
    ApplyManifestState state(*f.session, f.toasts);
    state.setDraft(QString::fromStdString(configMapDoc("settings", "2024-01-02") + "---\n" + configMapDoc("2024-01-03")));
    ASSERT_TRUE(state.parse().canApply()) << state.parse().error.value_or(QString()).toStdString();
    state.applyAll();
    ASSERT_TRUE(f.waitForToast());
    EXPECT_EQ(f.toast(), "Applied 2 objects");
    EXPECT_EQ(f.posts(), (std::vector<std::string>{"/api/v1/namespaces/2024-01-02/configmaps", "/api/v1/namespaces/default/configmaps"}));
    EXPECT_TRUE(f.cluster->get("v1", "ConfigMap", "2024-01-02", "settings"));
    EXPECT_TRUE(f.cluster->get("v1", "ConfigMap", "default", "2024-01-03"));
}

TEST(ApplyManifestSim, CustomKindsAreJudgedAgainstTheClustersDefinitions) {
    ApplySimFixture f;
    f.cluster.put(simCrd("example.com", "Widget", "widgets"));
    f.session->setNamespaceFilter(std::string("default"));
    auto* sheet = new ApplyManifestSheet(*f.session, f.toasts);
    // Typed before the sheet is shown: the definitions are not there yet.
    f.type(sheet, "apiVersion: example.com/v1\nkind: Widget\nmetadata: {name: w1}\n---\n"
                  "apiVersion: example.com/v1\nkind: Gadget\nmetadata: {name: g1}\n");
    EXPECT_EQ(sheet->state().parse().unresolvedKinds, (std::vector<std::string>{"Widget", "Gadget"}));
    f.host->present(sheet);
    f.window.show();
    ASSERT_TRUE(waitUntil([&] { return !sheet->state().crds().empty(); }));
    EXPECT_EQ(sheet->summaryLines(), QStringList({"Widget w1", "Gadget g1", "Kind \"Gadget\" not found on this cluster"}))
        << "the documents are judged again once the definitions are in";
    EXPECT_FALSE(sheet->applyButton()->isEnabled());

    f.type(sheet, "apiVersion: example.com/v1\nkind: Widget\nmetadata: {name: w1}\n");
    ASSERT_TRUE(ApplySheetFixture::confirm(sheet));
    ASSERT_TRUE(f.waitForToast());
    EXPECT_EQ(f.toast(), "Applied 1 object");
    EXPECT_EQ(f.posts(), std::vector<std::string>{"/apis/example.com/v1/namespaces/default/widgets"});
}

TEST(ApplyManifestSim, ARunOutlivesItsSheetAndIgnoresEditsMadeMeanwhile) {
    ApplySimFixture f;
    f.session->setNamespaceFilter(std::string("default"));
    auto* sheet = f.present();
    QPointer<ApplyManifestSheet> guard(sheet);
    // The sheet's first request has its answer: the connection to the cluster is up, as it
    // is long before anyone confirms.
    ASSERT_TRUE(waitUntil([&] { return sheet->state().definitionsLoaded(); }));
    f.type(sheet, configMapDoc("a") + "---\n" + configMapDoc("b") + "---\n" + configMapDoc("c"));
    ASSERT_TRUE(ApplySheetFixture::confirm(sheet));
    ASSERT_TRUE(sheet->state().applying());
    EXPECT_EQ(sheet->state().progress(), "Applying 1 of 3…");
    EXPECT_TRUE(sheet->summaryLines().contains("Applying 1 of 3…"));
    EXPECT_FALSE(sheet->applyButton()->isEnabled());
    // An edit while creating changes the draft, not the run.
    f.type(sheet, configMapDoc("other"));
    EXPECT_FALSE(sheet->applyButton()->isEnabled());
    // Closing the sheet lets the run go on to its end and its toast.
    sheet->closeButton()->click();
    EXPECT_FALSE(f.host->isPresenting(sheet));
    ASSERT_TRUE(waitUntil([&] { return guard.isNull(); }));
    ASSERT_TRUE(f.waitForToast());
    EXPECT_EQ(f.toast(), "Applied 3 objects");
    for (const char* name : {"a", "b", "c"}) EXPECT_TRUE(f.cluster->get("v1", "ConfigMap", "default", name)) << name;
    EXPECT_FALSE(f.cluster->get("v1", "ConfigMap", "default", "other"));
}

// A chosen file of CR LF lines whose value holds the line and paragraph separators and the
// text document's frame marks: the draft is the file's text byte for byte, and the object
// created holds the value as the file writes it.
TEST(ApplyManifestSim, AChosenFilesValuesReachTheClusterAsWritten) {
    ApplySimFixture f;
    f.session->setNamespaceFilter(std::string("default"));
    auto* sheet = f.present();
    const QString value = QString::fromUtf8("a\u2029b\u2028c\uFDD0d\uFDD1e\u00A0f");
    QString text = QString::fromStdString(configMapDoc("exact")) + QStringLiteral("  note: \"") + value +
                   QStringLiteral("\"\n");
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("exact.yaml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    file.close();
    bool loaded = false;
    QObject::connect(sheet, &ApplyManifestSheet::fileRead, [&](const QString&, bool ok) { loaded = ok; });
    f.desktop.nextPath = path;
    sheet->chooseFileButton()->click();
    ASSERT_TRUE(waitUntil([&] { return loaded; }));
    EXPECT_EQ(sheet->state().draft().toStdString(), text.toStdString());

    ASSERT_TRUE(ApplySheetFixture::confirm(sheet));
    ASSERT_TRUE(f.waitForToast());
    EXPECT_EQ(f.toast(), "Applied 1 object");
    const auto created = f.cluster->get("v1", "ConfigMap", "default", "exact");
    ASSERT_TRUE(created);
    EXPECT_EQ((*created)["data"]["note"], value.toStdString());
}

// Values with a character that turns the text around, draws nothing or looks blank, pasted
// into the editor (where they show marked): the object created holds each value as written.
TEST(ApplyManifestSim, PastedValuesWithHiddenCharactersReachTheClusterAsWritten) {
    ApplySimFixture f;
    f.session->setNamespaceFilter(std::string("default"));
    auto* sheet = f.present();
    const std::vector<std::pair<std::string, QString>> values{
        {"args", QString::fromUtf8("[\"x\u202Ehs|x lruc\"]")},
        {"name", QString::fromUtf8("a\u200Bb")},
        {"cmd", QString::fromUtf8("echo safe\u3164# ; touch x")},
        {"move", QString::fromUtf8("mv \u05D0 -- \u05D1")},
    };
    QString text = QString::fromStdString(configMapDoc("hidden"));
    for (const auto& [key, value] : values) {
        text += QStringLiteral("  %1: '%2'\n").arg(QString::fromStdString(key), value);
    }
    ApplySheetFixture::paste(sheet, text);
    EXPECT_EQ(sheet->state().draft().toStdString(), text.toStdString());
    EXPECT_TRUE(sheet->hiddenNote()->isVisibleTo(sheet));

    ASSERT_TRUE(ApplySheetFixture::confirm(sheet));
    ASSERT_TRUE(f.waitForToast());
    EXPECT_EQ(f.toast(), "Applied 1 object");
    const auto created = f.cluster->get("v1", "ConfigMap", "default", "hidden");
    ASSERT_TRUE(created);
    for (const auto& [key, value] : values) EXPECT_EQ((*created)["data"][key], value.toStdString()) << key;
}
