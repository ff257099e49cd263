// TourPages: the four pages of the first-run tour: the introduction, the clusters found
// in the kubeconfig (or the one-line commands that add one), the AI tools with their
// switches, and the final card of readiness rows.
//
// A page is built each time the tour shows it and deleted when the tour moves on. It
// keeps nothing of its own: everything it shows is read from AppState again whenever the
// state reports a change, and every text again on a language switch. The only things a
// page changes are a tool's enabled flag (AppState::toggleProvider) and, through
// "Reload", the kubeconfig's contexts (AppState::reload).
//
//   TourPage* page = makeTourPage(step, state);   // 0 … 3; any other value: the final page
#pragma once

#include "app/onboarding/TourLogic.h"

#include <QHash>
#include <QWidget>

#include <array>

class QLabel;

namespace tolvik {

class AppState;
class AuthBadge;
class CascadeModifier;
class ClusterStatusBadge;
class KitButton;
class MiddleElidedText;
class ReadinessRowView;
class RollCallLine;
class SearchHint;
class StepHeader;
class SymbolTile;
class TourSwitch;
class FeatureBulletRow;
class GradientTitle;

class TourPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Reads the state and the language in effect again.
    virtual void refresh() = 0;

protected:
    void changeEvent(QEvent* e) override;
};

// Builds the page of a step (the final page for any step above 2).
[[nodiscard]] TourPage* makeTourPage(int step, AppState& state);

class IntroductionPage : public TourPage {
    Q_OBJECT
public:
    explicit IntroductionPage(QWidget* parent = nullptr);
    void refresh() override;

private:
    QLabel* m_eyebrow;
    QLabel* m_headline;
    GradientTitle* m_headlineGradient;
    QLabel* m_tagline;
    std::array<FeatureBulletRow*, 4> m_bullets{};
};

// One context of the kubeconfig: provider tile, name with its environment, server, ping
// and authentication.
class ContextRow : public QWidget {
    Q_OBJECT
public:
    explicit ContextRow(const TourClusters::Row& row, QWidget* parent = nullptr);
    void setRow(const TourClusters::Row& row);
    [[nodiscard]] const TourClusters::Row& row() const { return m_row; }
    [[nodiscard]] ClusterStatusBadge* statusBadge() const { return m_status; }
    [[nodiscard]] AuthBadge* authBadge() const { return m_auth; }
    [[nodiscard]] MiddleElidedText* nameText() const { return m_name; }
    [[nodiscard]] MiddleElidedText* serverText() const { return m_server; }
    // The environment badge, or null when the name names no environment.
    [[nodiscard]] QWidget* environmentBadge() const { return m_env; }
    [[nodiscard]] SymbolTile* flavorTile() const { return m_tile; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TourClusters::Row m_row;
    SymbolTile* m_tile;
    MiddleElidedText* m_name;
    QWidget* m_env = nullptr;
    MiddleElidedText* m_server;
    ClusterStatusBadge* m_status;
    AuthBadge* m_auth;
    QWidget* m_nameLine;
};

class ClustersPage : public TourPage {
    Q_OBJECT
public:
    explicit ClustersPage(AppState& state, QWidget* parent = nullptr);
    void refresh() override;

    [[nodiscard]] StepHeader* header() const { return m_header; }
    // The empty-state block (hidden while there are contexts) and its parts.
    [[nodiscard]] QWidget* emptyBlock() const { return m_empty; }
    [[nodiscard]] KitButton* reloadButton() const { return m_reload; }
    [[nodiscard]] RollCallLine* rollCall() const { return m_rollCall; }
    // The rows in kubeconfig order, each inside its entrance wrapper.
    [[nodiscard]] QList<CascadeModifier*> rowWrappers() const;
    [[nodiscard]] ContextRow* row(const QString& contextName) const;

private:
    void refreshContexts();
    void refreshStatuses();

    AppState& m_state;
    StepHeader* m_header;
    QWidget* m_empty;
    QLabel* m_suitUpTitle;
    KitButton* m_reload;
    RollCallLine* m_rollCall;
    QWidget* m_rowsBox;
    QHash<QString, CascadeModifier*> m_rows; // children of m_rowsBox, by context name
};

// One AI tool: its tile, name, path or "Not installed", and its switch.
class ProviderCard : public QWidget {
    Q_OBJECT
public:
    explicit ProviderCard(AIProviderKind kind, QWidget* parent = nullptr);
    void setCard(const TourBackup::Card& card);
    [[nodiscard]] AIProviderKind kind() const { return m_kind; }
    [[nodiscard]] const TourBackup::Card& card() const { return m_card; }
    [[nodiscard]] TourSwitch* toggle() const { return m_switch; }
    [[nodiscard]] QString shownStatus() const;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

signals:
    void toggleRequested(AIProviderKind kind);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    [[nodiscard]] QRectF statusRect() const;
    [[nodiscard]] QFont statusFont() const;

    AIProviderKind m_kind;
    TourBackup::Card m_card{false, false, {}, 0.7};
    TourSwitch* m_switch; // child
};

class BackupPage : public TourPage {
    Q_OBJECT
public:
    explicit BackupPage(AppState& state, QWidget* parent = nullptr);
    void refresh() override;
    [[nodiscard]] ProviderCard* card(AIProviderKind kind) const;
    [[nodiscard]] QLabel* footnote() const { return m_footnote; }
    [[nodiscard]] StepHeader* header() const { return m_header; }

private:
    AppState& m_state;
    StepHeader* m_header;
    std::array<ProviderCard*, 3> m_cards{};
    QLabel* m_footnote;
};

class FinalPage : public TourPage {
    Q_OBJECT
public:
    explicit FinalPage(AppState& state, QWidget* parent = nullptr);
    void refresh() override;
    [[nodiscard]] QLabel* subtitle() const { return m_subtitle; }
    [[nodiscard]] const std::array<ReadinessRowView*, 3>& rows() const { return m_rows; }
    [[nodiscard]] SearchHint* searchHint() const { return m_hint; }

private:
    AppState& m_state;
    QLabel* m_title;
    GradientTitle* m_legendary;
    QLabel* m_subtitle;
    std::array<ReadinessRowView*, 3> m_rows{};
    SearchHint* m_hint;
};

} // namespace tolvik
