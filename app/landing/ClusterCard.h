// ClusterCard: the landing screen's tile for one kubeconfig context.
//
// Shows the provider, the ping, the environment, the server, how the user authenticates,
// the namespace and when the context was last opened; a production context wears a red
// stripe, border and bow tie, the fastest one the LEGENDARY stamp. Hovering lights the
// border and sheen, hops the provider icon, shows the pin star and swaps the last-opened
// line for a "Suit up" pill; the host shows the quip bubble (quip()) while hoverChanged
// says so, and paints the card's shadow (shadowLook()) beneath it.
//
// The last-opened line is told from the kit's clock and drawn again when it changes (the
// next minute, hour, day... of its phrase), not at every frame.
//
// The card is the button its host connects to (clicked: open the cluster); it changes
// nothing itself except through `onTogglePin`, which its pin star calls. The widget is
// the card's plate plus room above and to the right for the bow tie and the stamp, which
// stick out; only the plate takes the pointer.
//
//   auto* card = new ClusterCard(context, status, lastOpened, pinned, legendary, [&] { state.togglePin(context); });
//   connect(card, &QAbstractButton::clicked, [&] { state.openContext(context); });
#pragma once

#include "app/landing/CardLogic.h"
#include "app/state/ClusterStatus.h"
#include "kube/auth/Kubeconfig.h"

#include <QAbstractButton>
#include <QDateTime>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tolvik {

class EnvironmentBadge;
class KitTimer;
class SpringAnimator;
class TickerSubscription;

class ClusterCard : public QAbstractButton {
    Q_OBJECT
public:
    ClusterCard(ResolvedContext context, ClusterStatus status, std::optional<QDateTime> lastOpened, bool isPinned,
                bool isLegendary, std::function<void()> onTogglePin, QWidget* parent = nullptr);
    ~ClusterCard() override;

    [[nodiscard]] const ResolvedContext& context() const { return m_context; }
    [[nodiscard]] const ClusterStatus& status() const { return m_status; }
    [[nodiscard]] const std::optional<QDateTime>& lastOpened() const { return m_lastOpened; }
    [[nodiscard]] bool isPinned() const { return m_pinned; }
    [[nodiscard]] bool isLegendary() const { return m_legendary; }
    [[nodiscard]] bool isProduction() const { return m_production; }
    void setStatus(ClusterStatus status);
    void setLastOpened(std::optional<QDateTime> lastOpened);
    void setPinned(bool pinned);
    void setLegendary(bool legendary);

    [[nodiscard]] bool isHovering() const { return m_hovering; }
    // Hover entries that made the icon hop (none with reduce motion on).
    [[nodiscard]] int hops() const { return m_hops; }
    // The stamp is shown only for a legendary card whose ping answered.
    [[nodiscard]] bool showsStamp() const;
    // The pin star takes clicks while the card is hovered or pinned.
    [[nodiscard]] bool starIsActive() const { return m_hovering || m_pinned; }
    [[nodiscard]] CardLogic::Quip quip() const { return CardLogic::quip(m_context, m_status); }
    [[nodiscard]] QColor flavorTint() const { return m_flavorColor; }

    // The plate in the widget's coordinates, and the pin star on it.
    [[nodiscard]] QRectF plateRect() const;
    [[nodiscard]] QRectF starRect() const;
    static constexpr qreal marginTop = 18, marginRight = 14, cornerRadius = 18;
    // The plate's height for a context (production cards are 4 taller).
    [[nodiscard]] static qreal plateHeight(bool production);

    // What the plate shows, each in its rectangle (widget coordinates), and the text it
    // shows where it is cut to fit: tests check that none reaches another.
    struct Part {
        const char* name;
        QRectF rect;
        QString text = {};
    };
    [[nodiscard]] std::vector<Part> parts() const;

    struct ShadowLook {
        QColor color;
        qreal radius;
        qreal offsetY;
    };
    [[nodiscard]] ShadowLook shadowLook() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

signals:
    void hoverChanged(bool hovering);
    // Something the host paints for the card (its shadow) changed.
    void lookChanged();

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool event(QEvent* e) override;

private:
    struct Layout;
    [[nodiscard]] Layout layout() const;
    void setHovering(bool on);
    void refreshTicker();
    // Arms the redraw for when the last-opened line next changes.
    void scheduleLineChange();
    void retranslate();
    [[nodiscard]] QString toolTipAt(QPointF pos) const;

    ResolvedContext m_context;
    ClusterStatus m_status;
    std::optional<QDateTime> m_lastOpened;
    bool m_pinned;
    bool m_legendary;
    std::function<void()> m_onTogglePin;
    bool m_production;
    QColor m_flavorColor;
    QString m_flavorLabel, m_providerSymbol, m_authSymbol, m_authLabel;

    bool m_hovering = false;
    int m_hops = 0;
    double m_hopStart = -1e9;
    bool m_starPressed = false;
    SpringAnimator* m_hover;      // child
    SpringAnimator* m_stamp;      // child
    TickerSubscription* m_tick;   // child: hop frames and the waiting dots
    EnvironmentBadge* m_envBadge = nullptr; // child, or none without an environment class
    // The card is drawn once into its host's layer: this redraws it when the last-opened
    // line changes as time passes, and m_line is the line it was armed for.
    std::unique_ptr<KitTimer> m_lineChange;
    CardLogic::LastOpened m_line;
};

} // namespace tolvik
