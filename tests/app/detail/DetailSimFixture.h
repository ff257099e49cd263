// DetailSimFixture: a session over the local API server (controllers off, so objects stay as
// stored), a toast centre and fake desktop services, for the detail pane's tests.
#pragma once

#include "app/state/ClusterSession.h"
#include "app/state/K8sClusterApi.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/RunTask.h"
#include "tests/support/SimCluster.h"
#include "ui-kit/DarkLook.h"
#include "ui-kit/Toast.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace tolvik::test {

struct DetailSimFixture : ::testing::Test {
    static sim::ServerOptions options() {
        sim::ServerOptions o;
        o.controllers = false;
        return o;
    }
    static void SetUpTestSuite() { applyDarkLook(*qobject_cast<QApplication*>(QCoreApplication::instance())); }

    SimCluster cluster{options()};
    AuthResolver auth;
    ClusterSession session{cluster.context(), auth, K8sClusterApi::factory()};
    ToastCenter toasts;
    FakeDesktop desktop;

    // Lists the kind and waits for `count` objects (at least one when count is 0).
    void list(ResourceKind kind, std::size_t count = 0) {
        session.select(ResourceKinds::ref(kind));
        ASSERT_TRUE(waitUntil([&] {
            return !session.isLoading() && (count ? session.objects().size() == count : !session.objects().empty());
        }));
        settle();
    }

    void selectNamed(const std::string& name) {
        for (const auto& o : session.objects()) {
            if (o->name() != name) continue;
            session.setSelectedObjectID(o->id());
            settle(); // the pane follows on the next turn of the event loop
            return;
        }
        FAIL() << "not listed: " << name;
    }
};

} // namespace tolvik::test
