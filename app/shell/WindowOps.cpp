#include "app/shell/WindowOps.h"

#include <QWidget>
#include <QWindow>

namespace tolvik {

namespace {
WindowOps*& overridden() {
    static WindowOps* ops = nullptr;
    return ops;
}
} // namespace

DoubleClickAction doubleClickAction(const std::optional<QString>& setting) {
    if (setting == QStringLiteral("Minimize")) return DoubleClickAction::minimize;
    if (setting == QStringLiteral("None")) return DoubleClickAction::none;
    return DoubleClickAction::zoom;
}

WindowOps::~WindowOps() = default;

void WindowOps::startMove(QWidget* window) {
    if (QWindow* handle = window ? window->windowHandle() : nullptr) handle->startSystemMove();
}

void WindowOps::startResize(QWidget* window, Qt::Edges edges) {
    if (QWindow* handle = window ? window->windowHandle() : nullptr) handle->startSystemResize(edges);
}

void WindowOps::minimize(QWidget* window) {
    if (window) window->showMinimized();
}

void WindowOps::toggleZoom(QWidget* window) {
    if (!window) return;
    if (window->isMaximized()) window->showNormal();
    else window->showMaximized();
}

void WindowOps::close(QWidget* window) {
    if (window) window->close();
}

std::optional<QString> WindowOps::doubleClickSetting() const {
    return std::nullopt;
}

void WindowOps::performDoubleClickAction(QWidget* window) {
    if (!window) return;
    switch (doubleClickAction(doubleClickSetting())) {
    case DoubleClickAction::zoom: toggleZoom(window); break;
    case DoubleClickAction::minimize: minimize(window); break;
    case DoubleClickAction::none: break;
    }
}

WindowOps& WindowOps::current() {
    static WindowOps real;
    return overridden() ? *overridden() : real;
}

WindowOps::Override::Override(WindowOps& ops) : m_previous(overridden()) {
    overridden() = &ops;
}

WindowOps::Override::~Override() {
    overridden() = m_previous;
}

} // namespace tolvik
