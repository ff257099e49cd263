// FormsFixture: a cluster session over the local API server for the action form tests,
// with a toast centre, fake desktop services and a host window for sheets.
//
//   FormsFixture f;  f.cluster.put(sim::test::pod("web-1"));
//   f.open(ResourceKind::pods);  K8sObject pod = f.object("web-1");
#pragma once

#include "app/state/ClusterSession.h"
#include "app/state/K8sClusterApi.h"
#include "kube/core/model/ResourceKind.h"
#include "tests/sim/SimFixtures.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/RunTask.h"
#include "tests/support/SimCluster.h"
#include "ui-kit/Sheet.h"
#include "ui-kit/Toast.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace tolvik::test {

inline sim::ServerOptions formsServerOptions(bool controllers) {
    sim::ServerOptions options;
    options.controllers = controllers;
    return options;
}

struct FormsFixture {
    explicit FormsFixture(bool controllers = false) : cluster(formsServerOptions(controllers)) {
        window.resize(900, 700);
        host = new SheetHost(&window);
    }
    ~FormsFixture() {
        if (session) session->stop();
    }

    // Opens the session on a kind and waits for its first list. `clientClock` drives the
    // client's pauses (the eviction back-off).
    void open(ResourceKind kind, std::size_t expected, std::shared_ptr<Clock> clientClock = Clock::system()) {
        session = std::make_unique<ClusterSession>(cluster.context(), auth, K8sClusterApi::factory(std::move(clientClock)));
        session->select(ResourceKinds::ref(kind));
        ASSERT_TRUE(waitUntil([&] { return !session->isLoading() && session->objects().size() >= expected; }));
    }
    [[nodiscard]] K8sObject object(const std::string& name) const {
        for (const auto& o : session->objects()) {
            if (o->name() == name) return *o;
        }
        throw std::runtime_error("not listed: " + name);
    }
    [[nodiscard]] QString toast() const { return toasts.current() ? toasts.current()->message : QString(); }
    [[nodiscard]] std::optional<ToastCenter::Kind> toastKind() const {
        return toasts.current() ? std::optional(toasts.current()->kind) : std::nullopt;
    }
    // Waits for a toast (any message that differs from none).
    bool waitForToast() {
        return waitUntil([&] { return toasts.current().has_value(); });
    }

    SimCluster cluster;
    AuthResolver auth;
    std::unique_ptr<ClusterSession> session;
    ToastCenter toasts;
    FakeDesktop desktop;
    QWidget window;
    SheetHost* host;  // child of window
};

} // namespace tolvik::test
