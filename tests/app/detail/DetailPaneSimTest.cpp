// The detail pane driven offscreen over a session on the local API server: following the
// selection, tabs and hosted views, requested actions, confirmations, the action tasks and
// their toasts, Secret masking, the copies, and the cluster's text in the Overview shown
// with every character in its order.
#include "app/actions/ActionBar.h"
#include "app/apply/ApplyManifestState.h"
#include "app/actions/DetailHeader.h"
#include "app/actions/MetadataLine.h"
#include "app/detail/DetailPane.h"
#include "app/detail/JSONOverview.h"
#include "app/detail/JSONTextView.h"
#include "app/common/PaneControls.h"
#include "app/forms/ScalePopover.h"
#include "kube/core/l10n/L10n.h"
#include "kube/core/model/Json.h"
#include "kube/core/model/K8sYAML.h"
#include "tests/app/detail/DetailSimFixture.h"
#include "tests/app/workspace/WorkspaceFixtures.h"
#include "tests/support/ClusterTextCases.h"
#include "tests/support/DrawnGlyphs.h"
#include "tests/support/Gallery.h"
#include "tests/support/MarkPlate.h"
#include "tests/support/PaintedInk.h"
#include "tests/support/PaintedText.h"
#include "tests/support/SecretSpellingCases.h"
#include "tests/support/ShownText.h"
#include "ui-kit/Components.h"
#include "ui-kit/L10nText.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;

namespace {

sim::Json meta(const std::string& name, const std::string& ns = "default") {
    sim::Json m = {{"name", name}};
    if (!ns.empty()) m["namespace"] = ns;
    return m;
}

sim::Json simPod(const std::string& name, bool owned = true) {
    sim::Json pod = {{"apiVersion", "v1"},
                     {"kind", "Pod"},
                     {"metadata", meta(name)},
                     {"spec",
                      {{"containers",
                        sim::Json::array({{{"name", "app"},
                                           {"image", "nginx"},
                                           {"ports", sim::Json::array({{{"containerPort", 8080}}, {{"containerPort", 9090}}})}}})}}},
                     {"status", {{"phase", "Running"}}}};
    if (owned) {
        pod["metadata"]["ownerReferences"] =
            sim::Json::array({{{"apiVersion", "apps/v1"}, {"kind", "ReplicaSet"}, {"name", "web-rs"}, {"uid", "rs-1"}, {"controller", true}}});
    }
    return pod;
}

sim::Json workload(const std::string& kind, const std::string& name, sim::Json replicas) {
    return {{"apiVersion", "apps/v1"},
            {"kind", kind},
            {"metadata", meta(name)},
            {"spec",
             {{"replicas", replicas},
              {"selector", {{"matchLabels", {{"app", name}}}}},
              {"template",
               {{"metadata", {{"labels", {{"app", name}}}}},
                {"spec", {{"containers", sim::Json::array({{{"name", "app"}, {"image", "nginx"}}})}}}}}}}};
}

sim::Json secret(const std::string& name, const std::string& value) {
    return {{"apiVersion", "v1"}, {"kind", "Secret"}, {"metadata", meta(name)}, {"type", "Opaque"},
            {"data", {{"password", value}}}};
}

sim::Json node(const std::string& name) {
    return {{"apiVersion", "v1"},
            {"kind", "Node"},
            {"metadata", meta(name, "")},
            {"status", {{"conditions", sim::Json::array({{{"type", "Ready"}, {"status", "True"}}})}}}};
}

sim::Json hostileConfigMap(const std::string& name, const QString& value) {
    const std::string v = value.toStdString();
    return {{"apiVersion", "v1"},
            {"kind", "ConfigMap"},
            {"metadata", {{"name", name}, {"namespace", "default"}, {"annotations", {{"note", v}}}}},
            {"data", {{"script", v}}}};
}

// Each position of the block's text (its own override left out) lies to the right of the
// one before on its line: nothing is shown reversed. Returns the positions out of order.
std::string outOfOrder(const QTextBlock& block) {
    std::string out;
    const QTextLayout* layout = block.layout();
    const qsizetype first = block.text().startsWith(QChar(0x202D)) ? 1 : 0;
    int previousLine = -1;
    qreal previous = 0;
    for (qsizetype i = first; i < block.text().size(); ++i) {
        const QTextLine line = layout->lineForTextPosition(int(i));
        const qreal x = line.cursorToX(int(i));
        if (line.lineNumber() == previousLine && x <= previous) out += std::to_string(i) + " ";
        previousLine = line.lineNumber();
        previous = x;
    }
    return out;
}

struct DetailPaneSimTest : DetailSimFixture {
    QWidget window;
    DetailPane* pane = nullptr;
    std::vector<DetailPane::FormRequest> forms;

    void TearDown() override {
        delete pane;
        session.stop();
        settle();
    }

    void openPane() {
        window.resize(560, 800);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        pane = new DetailPane(session, toasts, &window);
        layout->addWidget(pane);
        pane->setFormOpener([this](const DetailPane::FormRequest& r) { forms.push_back(r); });
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void press(DetailAction action) {
        KitButton* button = pane->actionBar()->button(action);
        ASSERT_NE(button, nullptr);
        button->click();
    }

    bool toastReads(const QString& text) {
        return waitUntil([&] { return toasts.current() && toasts.current()->message == text; });
    }

    QString overviewText() {
        EXPECT_TRUE(waitUntil([&] { return !pane->overview()->isRendering(); }));
        return pane->overview()->textView()->shownText();
    }

    QStringList chipTexts() const {
        QStringList out;
        for (TabChip* chip : pane->tabChips()) out << chip->text();
        return out;
    }
    int selectedChips() const {
        int n = 0;
        for (TabChip* chip : pane->tabChips()) n += chip->isSelected();
        return n;
    }
};

TEST_F(DetailPaneSimTest, FollowsTheSelectionAndCloses) {
    cluster.server().put(simPod("web-0"));
    cluster.server().put(simPod("web-1"));
    list(ResourceKind::pods, 2);
    selectNamed("web-0");
    openPane();

    EXPECT_FALSE(pane->showsEmptyState());
    EXPECT_EQ(pane->header()->nameLabel()->text(), "web-0");
    EXPECT_EQ(pane->header()->symbol(), QString::fromStdString(session.selectedRef().symbol));
    EXPECT_EQ(pane->header()->metadataTexts().mid(0, 3), (QStringList{"Pods", "·", "default"}));
    EXPECT_EQ(chipTexts(), (QStringList{"Overview", "Related", "Logs", "Exec", "Events"}));
    EXPECT_EQ(selectedChips(), 1);
    // The Overview JSON leaves managed fields out and escapes slashes.
    const QString json = overviewText();
    EXPECT_TRUE(json.contains("\"name\" : \"web-0\""));
    EXPECT_FALSE(json.contains("managedFields"));
    EXPECT_TRUE(json.contains("\"apiVersion\" : \"apps\\/v1\""));

    // A new version of the shown object reaches the header, and the JSON in place.
    cluster.server().modify("v1", "Pod", "default", "web-0", [](sim::Json& p) { p["status"]["phase"] = "Failed"; });
    ASSERT_TRUE(waitUntil([&] { return pane->header()->statusPill()->text() == "Failed"; }));
    EXPECT_EQ(pane->header()->statusPill()->tone(), ObjectSummary::Tone::bad);
    ASSERT_TRUE(waitUntil([&] { return pane->overview()->textView()->shownText().contains("\"phase\" : \"Failed\""); }));
    EXPECT_FALSE(pane->overview()->isRendering());

    // Another object renders afresh.
    selectNamed("web-1");
    EXPECT_EQ(pane->header()->nameLabel()->text(), "web-1");
    EXPECT_TRUE(overviewText().contains("\"name\" : \"web-1\""));

    // A selection the list does not hold shows the empty state with its own close button.
    session.setSelectedObjectID(std::string("nope"));
    settle();
    EXPECT_TRUE(pane->showsEmptyState());
    EXPECT_TRUE(session.detailOpen());
    pane->emptyStateCloseButton()->click();
    EXPECT_FALSE(session.selectedObjectID().has_value());
    EXPECT_FALSE(session.detailOpen());

    // Removing the shown object clears the selection through the watch.
    selectNamed("web-0");
    EXPECT_FALSE(pane->showsEmptyState());
    cluster.server().remove("v1", "Pod", "default", "web-0");
    ASSERT_TRUE(waitUntil([&] { return pane->showsEmptyState(); }));
    EXPECT_FALSE(session.detailOpen());
}

TEST_F(DetailPaneSimTest, TabViewsComeFromFactoriesPerObjectAndKind) {
    cluster.server().put(simPod("web-0"));
    cluster.server().put(workload("Deployment", "api", 2));
    list(ResourceKind::pods, 1);
    selectNamed("web-0");
    openPane();
    std::vector<std::string> built;
    pane->setTabViewFactory(TabContent::exec, [&](ClusterSession& s, const K8sObject& o) {
        EXPECT_EQ(&s, &session);
        built.push_back(std::string(o.name()));
        auto* view = new QLabel(QStringLiteral("exec"));
        view->setObjectName(QStringLiteral("exec-view"));
        return view;
    });

    pane->tabChips()[3]->click();
    EXPECT_EQ(pane->tab(), DetailTab::exec);
    ASSERT_NE(pane->tabView(), nullptr);
    EXPECT_EQ(pane->tabView()->objectName(), "exec-view");
    EXPECT_EQ(built, std::vector<std::string>{"web-0"});

    // A deployment picked elsewhere (the list of its kind loads first): the Overview shows
    // and no chip is selected, the Exec tab staying chosen.
    const std::string podId = session.selectedObjectID().value();
    session.select(ResourceKinds::ref(ResourceKind::deployments));
    ASSERT_TRUE(waitUntil([&] { return !session.isLoading() && session.objects().size() == 1; }));
    selectNamed("api");
    EXPECT_EQ(pane->tab(), DetailTab::exec);
    EXPECT_EQ(pane->tabView(), nullptr);
    EXPECT_EQ(chipTexts(), (QStringList{"Overview", "Related", "Logs", "Events"}));
    EXPECT_EQ(selectedChips(), 0);
    EXPECT_TRUE(overviewText().contains("\"name\" : \"api\""));

    // Back to the pod: its Exec view returns, built afresh.
    session.select(ResourceKinds::ref(ResourceKind::pods));
    ASSERT_TRUE(waitUntil([&] { return !session.isLoading() && session.objects().size() == 1; }));
    session.setSelectedObjectID(podId);
    settle();
    ASSERT_NE(pane->tabView(), nullptr);
    EXPECT_EQ(built, (std::vector<std::string>{"web-0", "web-0"}));
    EXPECT_EQ(selectedChips(), 1);

    // Events offers only Overview: no tab bar.
    cluster.server().put({{"apiVersion", "v1"}, {"kind", "Event"}, {"metadata", meta("e1")}, {"reason", "Pulled"}});
    list(ResourceKind::events, 1);
    selectNamed("e1");
    EXPECT_EQ(chipTexts(), QStringList{"Overview"});
    EXPECT_FALSE(pane->tabChips()[0]->isVisibleTo(pane));
}

TEST_F(DetailPaneSimTest, RequestedScaleOpensThePopoverKeepsAPresetAboveTheRangeAndIsCleared) {
    cluster.server().put(workload("StatefulSet", "db", 150));
    list(ResourceKind::statefulSets, 1);
    selectNamed("db");
    session.setRequestedAction(RequestedAction::scale);
    openPane();

    ASSERT_TRUE(waitUntil([&] { return pane->scalePopover() != nullptr && !session.requestedAction().has_value(); }));
    ScalePopover* popover = pane->scalePopover();
    EXPECT_TRUE(popover->isVisible());
    EXPECT_EQ(pane->scaleTarget(), 150);
    EXPECT_EQ(popover->countLabel()->text(), "150 replicas");

    QPointer<ScalePopover> open = popover;
    popover->applyButton()->click();
    EXPECT_TRUE(open.isNull() || !open->isVisible()); // closed before the cluster answers
    ASSERT_TRUE(toastReads("Scaled db to 150"));
    EXPECT_EQ((*cluster.server().get("apps/v1", "StatefulSet", "default", "db"))["spec"]["replicas"], 150);

    // Stepping from the preset comes down into the stepper's range.
    press(DetailAction::scale);
    ASSERT_NE(pane->scalePopover(), nullptr);
    pane->scalePopover()->stepDown();
    EXPECT_EQ(pane->scaleTarget(), 100);
    pane->scalePopover()->stepDown();
    EXPECT_EQ(pane->scalePopover()->countLabel()->text(), "99 replicas");
}

TEST_F(DetailPaneSimTest, SecretValuesStayMaskedUntilRevealedObjectByObject) {
    cluster.server().put(secret("db-creds", "c2VjcmV0"));
    cluster.server().put(secret("api-key", "YXBpa2V5"));
    list(ResourceKind::secrets, 2);
    selectNamed("db-creds");
    openPane();
    const QString mask = QString::fromUtf8(K8sYAML::kSecretMask.data(), qsizetype(K8sYAML::kSecretMask.size()));

    EXPECT_TRUE(overviewText().contains("\"password\" : \"" + mask + "\""));
    press(DetailAction::copyJSON);
    EXPECT_TRUE(desktop.clipboard.contains(mask));
    EXPECT_FALSE(desktop.clipboard.contains("c2VjcmV0"));
    EXPECT_EQ(toasts.current()->message, "JSON copied");
    press(DetailAction::copyYAML);
    // YAML writes non-ASCII characters escaped.
    EXPECT_TRUE(desktop.clipboard.contains(R"(password: "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022")"));
    EXPECT_FALSE(desktop.clipboard.contains("resourceVersion"));
    EXPECT_EQ(toasts.current()->message, "Apply-ready YAML copied");

    // Edit on hidden values only reveals them.
    press(DetailAction::edit);
    EXPECT_TRUE(pane->secretsRevealed());
    EXPECT_TRUE(forms.empty());
    EXPECT_EQ(pane->actionBar()->button(DetailAction::reveal)->symbol(), "eye.slash");
    EXPECT_EQ(pane->actionBar()->button(DetailAction::edit)->toolTip(), "Edit YAML & apply");
    EXPECT_TRUE(overviewText().contains("\"password\" : \"c2VjcmV0\""));
    press(DetailAction::copyJSON);
    EXPECT_TRUE(desktop.clipboard.contains("c2VjcmV0"));
    press(DetailAction::edit);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].form, DetailPane::Form::edit);

    // Another Secret starts masked.
    selectNamed("api-key");
    EXPECT_FALSE(pane->secretsRevealed());
    EXPECT_TRUE(overviewText().contains("\"password\" : \"" + mask + "\""));

    // Hide again after a reveal.
    press(DetailAction::reveal);
    EXPECT_TRUE(overviewText().contains("YXBpa2V5"));
    press(DetailAction::reveal);
    EXPECT_TRUE(overviewText().contains(mask));
}

// `kubectl apply` keeps the manifest it applied, values and all, in an annotation.
TEST_F(DetailPaneSimTest, SecretValuesInTheLastAppliedAnnotationStayMaskedUntilRevealed) {
    sim::Json applied = secret("stripe", "dG9rZW4=");
    applied["stringData"] = {{"stripe-key", "sk_live_4eC39HqLyjWDarjtT1zdp7dc"}};
    sim::Json stored = secret("stripe", "dG9rZW4=");
    stored["metadata"]["annotations"] = {{"kubectl.kubernetes.io/last-applied-configuration", applied.dump() + "\n"}};
    cluster.server().put(stored);
    list(ResourceKind::secrets, 1);
    selectNamed("stripe");
    openPane();

    const auto holdsValues = [](const QString& text) { return text.contains("dG9rZW4=") || text.contains("sk_live_4eC39HqLyjWDarjtT1zdp7dc"); };
    const QString hidden = overviewText();
    EXPECT_TRUE(hidden.contains("last-applied-configuration"));
    EXPECT_TRUE(hidden.contains("stripe-key"));
    EXPECT_FALSE(holdsValues(hidden)) << hidden.toStdString();
    press(DetailAction::copyJSON);
    EXPECT_TRUE(desktop.clipboard.contains("last-applied-configuration"));
    EXPECT_FALSE(holdsValues(desktop.clipboard)) << desktop.clipboard.toStdString();

    press(DetailAction::reveal);
    EXPECT_TRUE(overviewText().contains("sk_live_4eC39HqLyjWDarjtT1zdp7dc"));
    press(DetailAction::copyJSON);
    EXPECT_TRUE(desktop.clipboard.contains("sk_live_4eC39HqLyjWDarjtT1zdp7dc"));
    EXPECT_TRUE(desktop.clipboard.contains("dG9rZW4="));
}

// Wherever an annotation keeps a Secret's values, and in whatever shape, they stay hidden
// until revealed; an annotation without them shows as stored.
TEST_F(DetailPaneSimTest, SecretValuesInAnyAnnotationStayMaskedUntilRevealed) {
    const std::string value = "c2stbGl2ZS05ZjJr";  // sk-live-9f2k
    sim::Json manifest = secret("vault", value);
    manifest["stringData"] = {{"api-key", "sk-live-9f2k"}};
    const sim::Json listed = {{"apiVersion", "v1"}, {"kind", "List"}, {"items", sim::Json::array({manifest})}};
    struct Shape {
        const char* what;
        std::string key;
        std::string annotation;
    };
    const Shape shapes[] = {
        {"kubectl's copy", std::string(K8sYAML::kLastAppliedAnnotation), manifest.dump() + "\n"},
        {"a List", std::string(K8sYAML::kLastAppliedAnnotation), listed.dump()},
        {"an array of manifests", "deploy.example/manifests", sim::Json::array({manifest}).dump()},
        {"values written as text", "deploy.example/state", R"({"kind":"Secret","stringData":"api-key: sk-live-9f2k"})"},
        {"another tool's YAML copy", "deploy.example/original", "kind: Secret\nstringData:\n  api-key: sk-live-9f2k\n"},
        {"the value alone", "deploy.example/hint", "key is sk-live-9f2k"},
    };
    const std::string plain = "deployed by ci, build 42";
    const auto holdsValue = [&](const QString& text) {
        return text.contains(QString::fromStdString(value)) || text.contains("sk-live-9f2k");
    };
    const auto nameOf = [](std::size_t i) { return "vault-" + std::to_string(i); };
    for (std::size_t i = 0; i < std::size(shapes); ++i) {
        sim::Json stored = secret(nameOf(i), value);
        stored["metadata"]["annotations"] = {{shapes[i].key, shapes[i].annotation}, {"deploy.example/note", plain}};
        cluster.server().put(stored);
    }
    list(ResourceKind::secrets, std::size(shapes));
    openPane();
    for (std::size_t i = 0; i < std::size(shapes); ++i) {
        const Shape& shape = shapes[i];
        SCOPED_TRACE(shape.what);
        selectNamed(nameOf(i));
        ASSERT_FALSE(pane->secretsRevealed());

        const QString hidden = overviewText();
        EXPECT_FALSE(holdsValue(hidden)) << hidden.toStdString();
        EXPECT_TRUE(hidden.contains(QString::fromStdString(plain)));
        press(DetailAction::copyJSON);
        EXPECT_FALSE(holdsValue(desktop.clipboard)) << desktop.clipboard.toStdString();
        const AnyCodable copied = parseJson(desktop.clipboard.toStdString());
        EXPECT_EQ((*(*copied["metadata"])["annotations"])["deploy.example/note"]->asString(), plain);
        press(DetailAction::copyYAML);
        EXPECT_FALSE(holdsValue(desktop.clipboard)) << desktop.clipboard.toStdString();
        EXPECT_TRUE(desktop.clipboard.contains(QString::fromStdString(plain)));

        press(DetailAction::reveal);
        press(DetailAction::copyJSON);
        const AnyCodable revealed = parseJson(desktop.clipboard.toStdString());
        EXPECT_EQ((*(*revealed["metadata"])["annotations"])[shape.key]->asString(), shape.annotation);
        EXPECT_TRUE(holdsValue(overviewText()));
    }
}

// Other writers spell the values otherwise (Go's and Python's escapes, JSON held as text in
// kubectl's copy, a PEM without its last line break, a YAML block under another key).
TEST_F(DetailPaneSimTest, SecretValuesInEverySpellingStayMaskedUntilRevealed) {
    const std::vector<SecretSpellingCase>& cases = secretSpellingCases();
    const std::string mask(K8sYAML::kSecretMask);
    // How the Overview and Copy JSON write a text.
    const auto written = [](const std::string& text) {
        const std::string quoted = writeJson(AnyCodable::array({AnyCodable(text)}));
        return QString::fromStdString(quoted.substr(2, quoted.size() - 4));
    };
    const auto nameOf = [](std::size_t i) { return "vault-" + std::to_string(i); };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        sim::Json stored = {{"apiVersion", "v1"}, {"kind", "Secret"}, {"metadata", meta(nameOf(i))}, {"type", "Opaque"},
                            {"data", sim::Json::parse(secretSpellingData())}};
        stored["metadata"]["annotations"] = {{cases[i].key, cases[i].annotation}};
        cluster.server().put(stored);
    }
    list(ResourceKind::secrets, cases.size());
    openPane();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const SecretSpellingCase& c = cases[i];
        SCOPED_TRACE(c.what);
        selectNamed(nameOf(i));
        ASSERT_FALSE(pane->secretsRevealed());
        const std::string hidden = c.shows.empty() ? c.annotation : mask;

        const QString overview = overviewText();
        press(DetailAction::copyJSON);
        const QString json = desktop.clipboard;
        for (const std::string& spelling : c.shows) {
            EXPECT_FALSE(overview.contains(written(spelling))) << overview.toStdString();
            EXPECT_FALSE(json.contains(written(spelling))) << json.toStdString();
        }
        EXPECT_TRUE(overview.contains(written(hidden)));
        EXPECT_EQ((*(*parseJson(json.toStdString())["metadata"])["annotations"])[c.key]->asString(), hidden);
        press(DetailAction::copyYAML);
        const yaml::Node yamlCopy = K8sYAML::body(desktop.clipboard.toStdString());
        const yaml::Node* copied = yamlCopy.find("metadata")->find("annotations")->find(c.key);
        if (c.key == K8sYAML::kLastAppliedAnnotation) {
            EXPECT_EQ(copied, nullptr);  // the apply-ready copy leaves it out
        } else {
            ASSERT_NE(copied, nullptr);
            EXPECT_EQ(copied->text, hidden);
        }

        press(DetailAction::reveal);
        EXPECT_TRUE(overviewText().contains(written(c.annotation)));
        press(DetailAction::copyJSON);
        EXPECT_EQ((*(*parseJson(desktop.clipboard.toStdString())["metadata"])["annotations"])[c.key]->asString(), c.annotation);
        if (c.key != K8sYAML::kLastAppliedAnnotation) {
            press(DetailAction::copyYAML);
            EXPECT_EQ(K8sYAML::body(desktop.clipboard.toStdString()).find("metadata")->find("annotations")->find(c.key)->text, c.annotation);
        }
    }
}

// Objects read from a list carry no apiVersion or kind: both copies name them, and the
// apply-ready copies apply through the apply path.
TEST_F(DetailPaneSimTest, CopiesOfListedObjectsNameTheirKindAndTheYAMLApplies) {
    cluster.server().put({{"apiVersion", "v1"}, {"kind", "ConfigMap"}, {"metadata", meta("app-config")}, {"data", {{"mode", "fast"}}}});
    cluster.server().put(workload("Deployment", "web", 2));
    list(ResourceKind::configMaps, 1);
    ASSERT_EQ(session.objects()[0]->rawValue()["kind"], nullptr);  // as listed
    selectNamed("app-config");
    openPane();
    press(DetailAction::copyJSON);
    const AnyCodable json = parseJson(desktop.clipboard.toStdString());
    ASSERT_NE(json["apiVersion"], nullptr) << desktop.clipboard.toStdString();
    ASSERT_NE(json["kind"], nullptr);
    EXPECT_EQ(json["apiVersion"]->stringValue(), "v1");
    EXPECT_EQ(json["kind"]->stringValue(), "ConfigMap");
    press(DetailAction::copyYAML);
    const QString configYaml = desktop.clipboard;
    EXPECT_TRUE(configYaml.startsWith("apiVersion: v1\nkind: ConfigMap\nmetadata:\n")) << configYaml.toStdString();

    list(ResourceKind::deployments, 1);
    selectNamed("web");
    press(DetailAction::copyYAML);
    const QString deploymentYaml = desktop.clipboard;
    EXPECT_TRUE(deploymentYaml.startsWith("apiVersion: apps/v1\nkind: Deployment\nmetadata:\n")) << deploymentYaml.toStdString();

    ASSERT_TRUE(cluster.server().remove("v1", "ConfigMap", "default", "app-config"));
    ASSERT_TRUE(cluster.server().remove("apps/v1", "Deployment", "default", "web"));
    ApplyManifestState apply(session, toasts);
    apply.setDraft(configYaml + "---\n" + deploymentYaml);
    ASSERT_TRUE(apply.parse().canApply()) << apply.parse().error.value_or("").toStdString();
    apply.applyAll();
    ASSERT_TRUE(waitUntil([&] { return !apply.applying(); }));
    EXPECT_EQ(toasts.current()->message, "Applied 2 objects");
    const auto config = cluster.server().get("v1", "ConfigMap", "default", "app-config");
    ASSERT_TRUE(config);
    EXPECT_EQ((*config)["data"]["mode"], "fast");
    const auto deployment = cluster.server().get("apps/v1", "Deployment", "default", "web");
    ASSERT_TRUE(deployment);
    EXPECT_EQ((*deployment)["spec"]["replicas"], 2);
}

TEST_F(DetailPaneSimTest, RestartAndDeleteAskFirstThenReport) {
    cluster.server().put(simPod("web-0"));
    cluster.server().put(simPod("solo", false));
    list(ResourceKind::pods, 2);
    selectNamed("web-0");
    openPane();

    press(DetailAction::restart);
    QPointer<ConfirmationSheet> box = pane->confirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->title(), "Restart web-0?");
    EXPECT_EQ(box->message(), "The pod is deleted and its controller schedules a replacement.");
    EXPECT_EQ(box->confirmButton()->text(), "Restart");
    EXPECT_EQ(box->cancelButton()->text(), "Cancel");
    // Cancel sends nothing.
    box->cancelButton()->click();
    settle();
    EXPECT_TRUE(box.isNull() || !box->isVisible());
    EXPECT_TRUE(cluster.requestsTo("DELETE", "/api/v1").empty());

    press(DetailAction::restart);
    pane->confirmation()->confirmButton()->click();
    ASSERT_TRUE(toastReads("Restarted web-0"));
    EXPECT_FALSE(cluster.server().get("v1", "Pod", "default", "web-0").has_value());

    ASSERT_TRUE(waitUntil([&] { return session.objects().size() == 1; }));
    selectNamed("solo");
    press(DetailAction::deleteObject);
    EXPECT_EQ(pane->confirmation()->title(), "Delete solo?");
    EXPECT_EQ(pane->confirmation()->message(), "This standalone pod has no controller — it will be gone for good.");
    EXPECT_EQ(pane->confirmation()->confirmButton()->text(), "Delete");
    pane->confirmation()->confirmButton()->click();
    ASSERT_TRUE(toastReads("Deleted solo"));
}

// A restart deletes the pod: only a controlling owner brings another in its place, so the
// restart of a pod without one says what its delete says, in each language.
TEST_F(DetailPaneSimTest, TheRestartOfAPodWithoutAControllerSaysItIsGoneForGood) {
    cluster.server().put(simPod("owned"));
    cluster.server().put(simPod("bare-restart", false));
    list(ResourceKind::pods, 2);
    selectNamed("owned");
    openPane();
    struct Case {
        const char* pod;
        const char* message;
    } cases[] = {
        {"bare-restart", "This standalone pod has no controller — it will be gone for good."},
        {"owned", "The pod is deleted and its controller schedules a replacement."},
    };
    for (const char* language : {"en", "es"}) {
        L10n::setLanguage(language, "");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(language) + " " + c.pod);
            selectNamed(c.pod);
            press(DetailAction::restart);
            QPointer<ConfirmationSheet> box = pane->confirmation();
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->message(), QString::fromStdString(L10n::t(c.message)));
            box->cancelButton()->click();
            settle();
        }
    }
    L10n::setLanguage("en", "");
    EXPECT_TRUE(cluster.requestsTo("DELETE", "/api/v1").empty());
}

// A name is drawn as the characters it holds where the header and the restart and delete
// confirmations show it: the interface font draws no x between figures as "×", no "->" as
// an arrow and no "!=" as one sign, so the name read off the screen is the object's; an
// Arabic name is still drawn with its letters joined.
TEST_F(DetailPaneSimTest, TheHeaderAndTheConfirmationsDrawNamesCharacterByCharacter) {
    const std::string arabic = "\u0633\u0644\u0633\u0644\u0629-\u0627\u0644\u0637\u0644\u0628\u0627\u062a";
    struct Case {
        std::string ns, name;
    };
    const std::vector<Case> cases = {{"a->b", "orders-api-784f68bddd-9x28f"}, {"default", "x != y"}, {arabic, arabic}};
    for (const Case& c : cases) {
        sim::Json pod = simPod(c.name);
        pod["metadata"]["namespace"] = c.ns;
        cluster.server().put(pod);
    }
    list(ResourceKind::pods, cases.size());
    openPane();
    auto isArabic = [](QChar ch) { return ch.script() == QChar::Script_Arabic; };
    // Every painted text of `widget` drawn character by character but Arabic letters; the
    // number of Arabic letters drawn in a joined form.
    auto joinedLetters = [&](QWidget* widget, const std::string& where) {
        qsizetype joined = 0;
        QString painted;
        for (const auto& [text, font] : paintedTextItems(widget)) {
            if (text == QString(QChar(0x202D))) continue; // the kit's own override of a right-to-left line
            painted += text;
            for (const qsizetype at : charactersDrawnOtherwise(text, font)) {
                if (isArabic(text.at(at))) ++joined;
                else ADD_FAILURE() << where << ": " << text.toStdString() << " draws character " << at << " otherwise";
            }
        }
        return std::pair(joined, painted);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromStdString(c.name);
        const qsizetype arabicLetters = std::count_if(name.begin(), name.end(), isArabic);
        selectNamed(c.name);
        const auto [headerJoined, header] = joinedLetters(pane->header(), "header");
        EXPECT_TRUE(header.contains(name)) << header.toStdString();
        EXPECT_GE(headerJoined, 2 * arabicLetters * 3 / 4); // the name and its namespace
        for (const DetailAction action : {DetailAction::restart, DetailAction::deleteObject}) {
            press(action);
            QPointer<ConfirmationSheet> box = pane->confirmation();
            ASSERT_NE(box, nullptr);
            const auto [joined, painted] = joinedLetters(box, "confirmation");
            EXPECT_TRUE(painted.contains(name)) << painted.toStdString();
            EXPECT_GE(joined, arabicLetters * 3 / 4);
            box->cancelButton()->click();
            settle();
        }
    }
}

TEST_F(DetailPaneSimTest, CordonTogglesAndTheBarFollowsTheNode) {
    cluster.server().put(node("node-1"));
    list(ResourceKind::nodes, 1);
    selectNamed("node-1");
    openPane();
    EXPECT_EQ(pane->header()->metadataTexts().first(), "Nodes");
    EXPECT_FALSE(pane->header()->metadataTexts().contains("default"));

    EXPECT_EQ(pane->actionBar()->button(DetailAction::cordon)->symbol(), "pause.circle");
    press(DetailAction::cordon);
    ASSERT_TRUE(toastReads("Cordoned node-1"));
    ASSERT_TRUE(waitUntil([&] { return pane->actionBar()->button(DetailAction::cordon)->symbol() == "play.circle"; }));
    EXPECT_EQ(pane->actionBar()->button(DetailAction::cordon)->toolTip(), "Uncordon — allow scheduling again");
    press(DetailAction::cordon);
    ASSERT_TRUE(toastReads("Uncordoned node-1"));
    EXPECT_EQ((*cluster.server().get("v1", "Node", "", "node-1"))["spec"]["unschedulable"], false);

    // Drain asks, then hands the node to the drain form.
    press(DetailAction::drain);
    EXPECT_EQ(pane->confirmation()->title(), "Drain node-1?");
    EXPECT_EQ(pane->confirmation()->confirmButton()->text(), "Drain");
    pane->confirmation()->confirmButton()->click();
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].form, DetailPane::Form::drain);
    EXPECT_EQ(forms[0].object.name(), "node-1");
}

TEST_F(DetailPaneSimTest, TasksOutliveThePaneAndReportFailuresUnchanged) {
    cluster.server().put(workload("Deployment", "web", 1));
    list(ResourceKind::deployments, 1);
    selectNamed("web");
    openPane();

    cluster.server().faults().script({"PATCH", "/apis/apps/v1/namespaces/default/deployments/web/scale"},
                                     {{.status = 403, .body = "forbidden"}});
    press(DetailAction::scale);
    pane->scalePopover()->stepUp();
    pane->scalePopover()->apply();
    ASSERT_TRUE(toastReads("apiserver returned 403: forbidden"));
    EXPECT_EQ(pane->scaleTarget(), 2);

    // Closing the pane does not stop a task under way.
    press(DetailAction::scale);
    pane->scalePopover()->apply();
    delete pane;
    pane = nullptr;
    ASSERT_TRUE(toastReads("Scaled web to 1"));
}

TEST_F(DetailPaneSimTest, TheOverviewShowsTheVersionTheHeaderShows) {
    sim::Json web = workload("Deployment", "web", 3);
    web["status"] = {{"readyReplicas", 2}};
    cluster.server().put(web);
    list(ResourceKind::deployments, 1);
    selectNamed("web");
    openPane();
    EXPECT_EQ(pane->header()->statusPill()->text(), "2/3");
    EXPECT_TRUE(overviewText().contains("\"replicas\" : 3"));
    // Header and JSON agree once both show the version the session holds.
    const auto agree = [&](const QString& pill, const QString& json) {
        return waitUntil([&] {
            const auto shown = session.selectedObject();
            const QString text = pane->overview()->textView()->shownText();
            return shown && pane->header()->statusPill()->text() == pill && text.contains(json) &&
                   text.contains(QStringLiteral("\"resourceVersion\" : \"%1\"")
                                     .arg(QString::fromUtf8(shown->resourceVersion().value_or("").data())));
        });
    };

    // The user's own scale. (A selection kept across a new version is covered by the
    // overview's own tests: here the status grows lines too.)
    press(DetailAction::scale);
    pane->scalePopover()->stepUp();
    pane->scalePopover()->stepUp();
    pane->scalePopover()->apply();
    ASSERT_TRUE(toastReads("Scaled web to 5"));
    EXPECT_TRUE(agree("2/5", "\"replicas\" : 5"));

    // A label change made elsewhere.
    cluster.server().modify("apps/v1", "Deployment", "default", "web",
                            [](sim::Json& d) { d["metadata"]["labels"] = {{"tier", "front"}}; });
    EXPECT_TRUE(agree("2/5", "\"tier\" : \"front\""));
}

// Objects read from a list carry no apiVersion and kind; the object's first watch event adds
// them above every other line. The reader's selection and the line at the top of the view
// stay on the text they were on.
TEST_F(DetailPaneSimTest, AWatchUpdateKeepsTheReadersTextSelectedAndInView) {
    sim::Json web = workload("Deployment", "web", 3);
    for (int i = 100; i < 180; ++i) web["metadata"]["labels"]["label-" + std::to_string(i)] = "v";
    cluster.server().put(web);
    list(ResourceKind::deployments, 1);
    selectNamed("web");
    openPane();
    ASSERT_FALSE(overviewText().contains("\"kind\""));
    JSONTextView& text = *pane->overview()->textView();
    const auto select = [&](const QString& what) {
        const int at = int(text.shownText().indexOf(what));
        QTextCursor cursor = text.textCursor();
        cursor.setPosition(at);
        cursor.setPosition(at + int(what.size()), QTextCursor::KeepAnchor);
        text.setTextCursor(cursor);
    };
    // The text of the line at the top of the view.
    const auto topLine = [&] { return text.cursorForPosition(QPoint(text.viewport()->width() / 2, 1)).block().text(); };
    select("label-150");
    text.verticalScrollBar()->setValue(text.verticalScrollBar()->value() + 12);
    settle();
    const QString top = topLine();
    ASSERT_TRUE(top.contains("label-")) << top.toStdString();

    cluster.server().modify("apps/v1", "Deployment", "default", "web", [](sim::Json& d) { d["spec"]["replicas"] = 4; });
    ASSERT_TRUE(waitUntil([&] {
        return text.shownText().contains("\"kind\" : \"Deployment\"") && text.shownText().contains("\"replicas\" : 4");
    }));
    settle();
    EXPECT_EQ(text.selectedText().toStdString(), "label-150");
    EXPECT_EQ(topLine().toStdString(), top.toStdString());
}

TEST_F(DetailPaneSimTest, FormsOfOtherViewsAreRequestedWithTheirPresets) {
    cluster.server().put(simPod("web-0"));
    cluster.server().put({{"apiVersion", "v1"}, {"kind", "Service"}, {"metadata", meta("front")},
                          {"spec", {{"ports", sim::Json::array({{{"port", 80}}})}}}});
    list(ResourceKind::pods, 1);
    selectNamed("web-0");
    session.setRequestedAction(RequestedAction::forward);
    openPane();
    ASSERT_TRUE(waitUntil([&] { return !session.requestedAction().has_value(); }));
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].form, DetailPane::Form::forward);
    EXPECT_EQ(forms[0].remotePort, "8080");
    EXPECT_EQ(forms[0].localPort, "8080");
    EXPECT_EQ(forms[0].anchor, pane->actionBar()->button(DetailAction::forward));

    // A request for the object already shown is handled at once, and cleared.
    session.setRequestedAction(RequestedAction::files);
    ASSERT_EQ(forms.size(), 2u);
    EXPECT_EQ(forms[1].form, DetailPane::Form::files);
    ASSERT_TRUE(waitUntil([&] { return !session.requestedAction().has_value(); }));
    EXPECT_EQ(forms.size(), 2u);

    list(ResourceKind::services, 2);
    selectNamed("front");
    press(DetailAction::forward);
    ASSERT_EQ(forms.size(), 3u);
    EXPECT_EQ(forms[2].remotePort, "");

    // A request while nothing is selected waits.
    session.setSelectedObjectID(std::nullopt);
    session.setRequestedAction(RequestedAction::edit);
    settle();
    EXPECT_EQ(session.requestedAction(), RequestedAction::edit);
    EXPECT_EQ(forms.size(), 3u);
}

TEST_F(DetailPaneSimTest, TextsFollowALanguageSwitch) {
    cluster.server().put(simPod("web-0"));
    list(ResourceKind::pods, 1);
    selectNamed("web-0");
    openPane();
    L10n::setLanguage("pt", "");
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(pane, &change);
    const QString help = pane->actionBar()->button(DetailAction::copyJSON)->toolTip();
    const QString close = pane->actionBar()->closeButton()->toolTip();
    const QString kind = pane->header()->metadataTexts().first();
    const QString translated = QString::fromStdString(L10n::t("Copy JSON"));
    L10n::setLanguage("en", "");
    EXPECT_EQ(help, translated);
    EXPECT_NE(help, "Copy JSON");
    EXPECT_NE(close, "Close the detail pane");
    EXPECT_EQ(pane->header()->nameLabel()->text(), "web-0"); // names stay as they are
    EXPECT_FALSE(kind.isEmpty());
    QCoreApplication::sendEvent(pane, &change);
    EXPECT_EQ(pane->actionBar()->button(DetailAction::copyJSON)->toolTip(), "Copy JSON");
}

// The Overview JSON shows the cluster's text as it is: a value stored through the local API
// server (an annotation, a ConfigMap's script) shows every character that hides or turns
// text around as a marked escape, every line left to right in the order written, in the
// JSON's colours; a copy gives the text itself.
TEST_F(DetailPaneSimTest, OverviewValuesShowEveryCharacterInTheOrderWritten) {
    const auto& cases = clusterTextCases();
    for (std::size_t i = 0; i < cases.size(); ++i) cluster.server().put(hostileConfigMap("cm-" + std::to_string(i), cases[i].text));
    list(ResourceKind::configMaps, cases.size());
    openPane();
    static const QRegularExpression escape(QStringLiteral("\u27E8U\\+[0-9A-F]{4,6}\u27E9"));
    const QColor markColour = visibleMarkFormat().foreground().color();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ClusterTextCase& c = cases[i];
        SCOPED_TRACE(c.name);
        selectNamed("cm-" + std::to_string(i));
        JSONTextView& view = *pane->overview()->textView();
        ASSERT_TRUE(waitUntil([&] { return !pane->overview()->isRendering() && view.text().contains(QString::fromStdString("cm-" + std::to_string(i))); }));
        settle();
        for (const QString& key : {QStringLiteral("note"), QStringLiteral("script")}) {
            SCOPED_TRACE(key.toStdString());
            const QString shownLine = QStringLiteral("\"%1\" : \"%2\"").arg(key, c.shown);
            const qsizetype at = view.shownText().indexOf(shownLine);
            ASSERT_GE(at, 0) << view.shownText().toStdString();
            // The escapes in the marks' colour, the rest in the JSON's.
            for (auto it = escape.globalMatch(c.shown); it.hasNext();) {
                const qsizetype pos = at + key.size() + 6 + it.next().capturedStart();
                EXPECT_EQ(view.colourAt(pos), markColour) << pos;
            }
            EXPECT_NE(view.colourAt(at), markColour);
            EXPECT_NE(view.colourAt(at + shownLine.size() - 1), markColour);
            // Laid out left to right in the order written.
            const QTextBlock block = view.document()->findBlock(int(at));
            view.document()->documentLayout()->blockBoundingRect(block);
            EXPECT_EQ(outOfOrder(block), "");
            // A copy of the line gives the JSON as written.
            QTextCursor cursor(view.document());
            cursor.setPosition(int(at));
            cursor.setPosition(int(at + shownLine.size()), QTextCursor::KeepAnchor);
            view.setTextCursor(cursor);
            view.copy();
            EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("\"%1\" : \"%2\"").arg(key, c.text));
        }
        // What is painted holds nothing that hides or turns text around.
        for (const QString& s : withoutOwnOverrides(paintedTexts(&view))) EXPECT_EQ(unmarkedHidden(s), "") << s.toStdString();
    }
}

// An object's name and namespace in the header show every character as the object list
// does: hidden and blank-looking ones as escapes on the mark's plate, the text left to right
// in the order written; a name that spells an escape out shows it in the text's own look.
TEST_F(DetailPaneSimTest, TheHeaderShowsEveryCharacterOfTheNameAndTheNamespace) {
    const auto& cases = clusterNameCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        sim::Json cm = hostileConfigMap("cm", QStringLiteral("x"));
        cm["metadata"]["name"] = cases[i].text.toStdString();
        cm["metadata"]["namespace"] = cases[i].text.toStdString();
        cluster.server().put(cm);
    }
    list(ResourceKind::configMaps, cases.size());
    openPane();
    for (const ClusterTextCase& c : cases) {
        SCOPED_TRACE(c.name);
        selectNamed(c.text.toStdString());
        NameLabel* name = pane->header()->nameLabel();
        ASSERT_EQ(name->text(), c.text);
        EXPECT_EQ(name->lines(name->width()), QStringList{c.shown});
        EXPECT_EQ(paintedShown(name), c.shown);
        EXPECT_EQ(showsMarkPlate(pictureOf(name)), c.text != c.shown);
        // The namespace beside the kind, likewise.
        EXPECT_EQ(pane->header()->metadataTexts().value(2), c.text);
        QWidget* ns = pane->header()->namespaceLabel();
        ASSERT_TRUE(ns->isVisible());
        EXPECT_EQ(paintedShown(ns), c.shown);
        EXPECT_EQ(showsMarkPlate(pictureOf(ns)), c.text != c.shown);
    }
}

// A custom kind's label comes from the server's discovery: the kind line shows every
// character of it, hidden and blank-looking ones as escapes in the mark colour, in the order
// written; a label that spells an escape out shows it in the text's own colour.
TEST_F(DetailPaneSimTest, TheHeaderShowsEveryCharacterOfACustomKindsLabel) {
    const auto& cases = clusterNameCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string group = "g" + std::to_string(i) + ".example.com";
        cluster.server().put(simCrd(group, cases[i].text.toStdString(), "widgets"));
        cluster.server().put({{"apiVersion", group + "/v1"}, {"kind", cases[i].text.toStdString()}, {"metadata", meta("w")}});
    }
    session.loadCustomResources();
    ASSERT_TRUE(waitUntil([&] { return session.customResources().size() == cases.size(); }));
    openPane();
    for (const ClusterTextCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& kinds = session.customResources();
        const auto ref = std::find_if(kinds.begin(), kinds.end(), [&](const ResourceRef& r) { return QString::fromStdString(r.label) == c.text; });
        ASSERT_NE(ref, kinds.end());
        session.select(*ref);
        ASSERT_TRUE(waitUntil([&] { return !session.isLoading() && session.objects().size() == 1; }));
        selectNamed("w");
        ASSERT_EQ(pane->header()->metadataTexts().value(0), c.text);
        QWidget* kind = pane->header()->kindLabel();
        EXPECT_EQ(paintedShown(kind), c.shown);
        EXPECT_EQ(inkMismatch(paintedInk(kind), c.text), "");
        EXPECT_EQ(showsMarkPlate(pictureOf(kind)), c.text != c.shown);
    }
}

// A name too long for two lines is cut, and keeps the marks of what is left; its tooltip is
// the whole name as shown.
TEST_F(DetailPaneSimTest, ACutNameKeepsItsMarksAndShowsItWholeInItsTooltip) {
    const QString name = QString::fromUtf16(u"payments-\u200breconciler-west-ab\u202ecd") + QString(60, QLatin1Char('x'));
    sim::Json cm = hostileConfigMap("cm", QStringLiteral("x"));
    cm["metadata"]["name"] = name.toStdString();
    cluster.server().put(cm);
    list(ResourceKind::configMaps, 1);
    openPane();
    selectNamed(name.toStdString());
    NameLabel* label = pane->header()->nameLabel();
    ASSERT_TRUE(label->isCut());
    const QString shown = visibleText(name).text;
    EXPECT_EQ(shownToolTip(label), shown);
    const QStringList lines = label->lines(label->width());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QString::fromUtf16(u"payments-⟨U+200B⟩reconciler-west-"));
    EXPECT_TRUE(lines[1].startsWith(QString::fromUtf16(u"ab⟨U+202E⟩cd"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QString::fromUtf16(u"…"))) << lines[1].toStdString();
    EXPECT_EQ(paintedShown(label), lines.join(QString()));
    EXPECT_TRUE(showsMarkPlate(pictureOf(label)));
    EXPECT_TRUE(saveGalleryShot(*pane, QStringLiteral("detail-header-marked-cut.png")));
}

} // namespace
