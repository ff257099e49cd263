// ApplyManifestFixture: the apply-manifest sheet's tests share a session (over the local
// API server, or over an in-memory cluster for the view alone), a toast centre, fake
// desktop services and a window with a sheet host.
//
//   ApplySimFixture f;  auto* sheet = f.present();
//   f.type(sheet, "apiVersion: v1\nkind: ConfigMap\n…");  f.confirm(sheet);
#pragma once

#include "app/apply/ApplyManifestSheet.h"
#include "app/apply/ApplyManifestState.h"
#include "app/forms/FormKit.h"
#include "app/state/ClusterSession.h"
#include "app/state/K8sClusterApi.h"
#include "tests/app/state/FakeClusterApi.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/RunTask.h"
#include "tests/support/SimCluster.h"
#include "ui-kit/DarkLook.h"
#include "ui-kit/Components.h"
#include "ui-kit/Sheet.h"
#include "ui-kit/ExactTextEdit.h"
#include "ui-kit/Toast.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace tolvik::test {

// A ConfigMap document; `ns` empty: none in the document.
inline std::string configMapDoc(const std::string& name, const std::string& ns = {}) {
    std::string doc = "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: " + name + "\n";
    if (!ns.empty()) doc += "  namespace: " + ns + "\n";
    return doc + "data:\n  key: value\n";
}

struct ApplySheetFixture {
    ApplySheetFixture() {
        applyDarkLook(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        window.resize(1360, 860);
        host = new SheetHost(&window);
    }
    virtual ~ApplySheetFixture() { tearDown(); }
    // The sheets go before the session they observe, and the session before its cluster.
    void tearDown() {
        delete host;
        host = nullptr;
        if (session) session->stop();
        session.reset();
    }

    ApplyManifestSheet* present() {
        auto* sheet = new ApplyManifestSheet(*session, toasts);
        host->present(sheet);
        window.show();
        return sheet;
    }
    // Replaces the editor's text as the user does: everything selected, then the text pasted.
    static void type(ApplyManifestSheet* sheet, const std::string& text) { paste(sheet, QString::fromStdString(text)); }
    static void paste(ApplyManifestSheet* sheet, const QString& text) {
        sheet->editor()->selectAll();
        if (text.isEmpty()) {
            QTest::keyClick(sheet->editor(), Qt::Key_Delete);
            return;
        }
        QGuiApplication::clipboard()->setText(text);
        sheet->editor()->paste();
    }
    // Presses "Apply"; the confirmation it opened, or null.
    static ConfirmationSheet* openConfirmation(ApplyManifestSheet* sheet) {
        sheet->applyButton()->click();
        ConfirmationSheet* box = sheet->confirmation();
        return box && box->isVisible() ? box : nullptr;
    }
    // Presses the confirmation's confirming button, or its Cancel.
    static bool press(ConfirmationSheet* box, bool confirm) {
        if (!box) return false;
        (confirm ? box->confirmButton() : box->cancelButton())->click();
        return true;
    }
    // "Apply", then the confirmation's "Apply".
    static bool confirm(ApplyManifestSheet* sheet) {
        return press(openConfirmation(sheet), true);
    }

    [[nodiscard]] QString toast() const { return toasts.current() ? toasts.current()->message : QString(); }
    bool waitForToast() {
        return waitUntil([&] { return toasts.current().has_value(); });
    }

    AuthResolver auth;
    std::unique_ptr<ClusterSession> session;
    ToastCenter toasts;
    FakeDesktop desktop;
    QWidget window;
    SheetHost* host;  // child of window
};

// Over the local API server (controllers off, so objects stay as created).
struct ApplySimFixture : ApplySheetFixture {
    ApplySimFixture() {
        session = std::make_unique<ClusterSession>(cluster.context(), auth, K8sClusterApi::factory());
    }
    ~ApplySimFixture() override { tearDown(); }
    // The paths of the create requests, in the order they were sent.
    [[nodiscard]] std::vector<std::string> posts() const {
        std::vector<std::string> paths;
        for (const auto& r : cluster.requestsTo("POST", "/")) paths.push_back(r.path);
        return paths;
    }

    SimCluster cluster;
};

// Over an in-memory cluster that records its creates.
struct ApplyFakeFixture : ApplySheetFixture {
    ApplyFakeFixture() {
        ResolvedContext context;
        context.name = QStringLiteral("kind-dev");
        session = std::make_unique<ClusterSession>(context, auth, factoryOf(api));
    }

    std::shared_ptr<FakeClusterApi> api = std::make_shared<FakeClusterApi>();
};

} // namespace tolvik::test
