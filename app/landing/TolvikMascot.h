// TolvikMascot: the persona drawn as the application icon in an outfit, which twirls its
// bow tie and hops each time the host's high-five count changes.
//
// The host owns the count and passes it in (setBoops); the mascot never changes it. The
// widget is the mascot's square plus room for its green glow and hop, and lets every
// click through to whatever holds it. With reduce motion on no twirl or hop plays, and
// outfit changes only fade. The icon is read once per process from the application's
// resources (":/AppIcon.png", else ":/AppIcon.svg"); without one the brand's LogoMark
// stands in.
//
//   auto* mascot = new TolvikMascot(128, TolvikMascot::Outfit::suited, button);
//   mascot->setBoops(++boops);
#pragma once

#include "app/landing/MascotPieces.h"

#include <QImage>
#include <QWidget>

#include <optional>

namespace tolvik {

class SpringAnimator;
class TickerSubscription;

class TolvikMascot : public QWidget {
    Q_OBJECT
public:
    enum class Outfit { casual = 0, suited = 1, legendary = 2 };
    // The outfit of a raw value; none outside 0 to 2.
    [[nodiscard]] static std::optional<Outfit> outfitFromRaw(int raw);

    TolvikMascot(qreal size, Outfit outfit, QWidget* parent = nullptr);

    [[nodiscard]] qreal mascotSize() const { return m_size; }
    [[nodiscard]] int boops() const { return m_boops; }
    [[nodiscard]] Outfit outfit() const { return m_outfit; }
    // Every change plays the twirl (when a bow tie is worn) and the hop, unless reduce
    // motion is on.
    void setBoops(int boops);
    // `animated`: the bow tie scales in and the glasses drop from 0.75 × size above while
    // fading in (only fading with reduce motion on); otherwise they appear at once.
    void setOutfit(Outfit outfit, bool animated);
    // Whether a twirl or hop is under way.
    [[nodiscard]] bool isPlaying() const;

    // Room around the mascot's square for the glow and the hop.
    [[nodiscard]] qreal margin() const { return m_size / 5.0 + 8; }
    [[nodiscard]] QSize sizeHint() const override;

    // The application icon, read once per process; none when the resources hold none.
    [[nodiscard]] static const std::optional<QImage>& appIcon();

    // Draws a mascot of `size` centred on `centre` at the given motion values;
    // `bowTie`/`glasses` are each piece's presence from 0 (absent) to 1.
    static void paint(QPainter& p, QPointF centre, qreal size, double bowTie, double glasses, Twirl twirl, Hop hop,
                      bool fadeOnly);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    [[nodiscard]] double elapsed() const;

    qreal m_size;
    Outfit m_outfit;
    int m_boops = 0;
    double m_playStart = -1e9;
    bool m_fadeOnly = false;
    SpringAnimator* m_bowTie;   // child
    SpringAnimator* m_glasses;  // child
    TickerSubscription* m_tick; // child
};

} // namespace tolvik
