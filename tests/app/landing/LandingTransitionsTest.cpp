// The landing's changes in motion, on the kit's manual clock: a high five's bubble
// swap, the playbook's tip change, the copy mark's symbol replace, and the mascot's soft
// shadows; and the card's layout, whose parts never reach one another at the narrowest
// column in any language.
#include "app/landing/CardGrid.h"
#include "app/landing/ClusterCard.h"
#include "app/landing/LandingParts.h"
#include "app/landing/MascotPieces.h"
#include "app/landing/SuitUp.h"
#include "kube/core/l10n/L10n.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/ManualKitClock.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/Motion.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

using namespace std::chrono_literals;

// Exercises landing widgets one at a time, with no landing view around them, by reading back the
// values they report. The motion tests put a widget in a plain host, trigger a change, and look at
// its progress before the manual clock moves, part-way and after it has ended. They switch reduce
// motion on as their last step, since everything before it needs the animation. The layout tests
// build cluster cards at a chosen width and language and inspect the parts the card lists, and the
// shadow test reads pixels from an image. The language is shared by the whole process, so it has
// to be put back afterwards.
struct BubbleSwapTest : test::KitClockFixture {};

TEST_F(BubbleSwapTest, TheNewBubbleComesInWhileTheOldOneLeaves) {
    QWidget host;
    auto* bubble = new HeroBubble(&host);
    // Set without animation, so that a settled bubble is in place for the next quip to push out.
    bubble->setQuip(QStringLiteral("Challenge accepted."), false);
    host.show();

    bubble->setQuip(QStringLiteral("Have you met my pods?"), true);
    EXPECT_EQ(bubble->quip(), "Have you met my pods?");
    EXPECT_EQ(bubble->leavingQuip(), "Challenge accepted.") << "the old bubble leaves as the new one comes";
    // Exactly zero, because only the manual clock moves the animation and it has not advanced
    // since the call.
    EXPECT_EQ(bubble->entry(), 0.0);
    clock().advance(60ms);
    // The mid-way bounds are loose on purpose: they require that the entry has started and not
    // ended, whatever its curve.
    EXPECT_GT(bubble->entry(), 0.05);
    EXPECT_LT(bubble->entry(), 1.0);
    EXPECT_EQ(bubble->leavingQuip(), "Challenge accepted.");
    clock().advance(1000ms);
    EXPECT_EQ(bubble->entry(), 1.0);
    EXPECT_TRUE(bubble->leavingQuip().isEmpty()) << "gone once the new one is in";

    ReduceMotion::setEnabled(true);
    bubble->setQuip(QStringLiteral("Challenge accepted."), true);
    EXPECT_EQ(bubble->entry(), 1.0) << "with reduce motion the swap is immediate";
    EXPECT_TRUE(bubble->leavingQuip().isEmpty());
}

struct TipChangeTest : test::KitClockFixture {};

TEST_F(TipChangeTest, TheOldTipFadesOutWhileTheNewOneMovesInFromTheTrailingEdge) {
    QWidget host;
    host.resize(900, 140);
    auto* card = new PlaybookCard(&host);
    card->setGeometry(0, 0, 900, 140);
    card->showTip(3, false);
    host.show();
    // Delivers the pending show and layout events, so that the title block has its real position
    // before the tip's offset is read against it.
    QCoreApplication::processEvents();

    card->showTip(4, true);
    EXPECT_EQ(card->tipIndex(), 4);
    EXPECT_TRUE(card->showsLeavingTip());
    const qreal start = card->tipOffset();
    const QWidget* block = card->titleLabel()->parentWidget();
    // The offset is added to the block's laid-out x. With the block at x 60 in this 900 wide card,
    // the offset must start at 839 or more; one pixel of slack is allowed.
    EXPECT_GE(block->x() + start, card->width() - 1) << "it starts just past the card's trailing edge";
    clock().advance(80ms);
    EXPECT_GT(card->tipEntry(), 0.05);
    EXPECT_LT(card->tipOffset(), start);
    EXPECT_GT(card->tipOffset(), 0.0);
    EXPECT_TRUE(card->showsLeavingTip());
    card->grab(); // both blocks draw through the card without trouble mid-way
    clock().advance(1500ms);
    EXPECT_EQ(card->tipEntry(), 1.0);
    EXPECT_FALSE(card->showsLeavingTip());
    // The offset must end at exactly zero, or the tip would rest beside the place its layout gave
    // it.
    EXPECT_EQ(card->tipOffset(), 0.0);

    ReduceMotion::setEnabled(true);
    card->showTip(5, true);
    EXPECT_EQ(card->tipEntry(), 1.0) << "with reduce motion the new tip shows at once";
    EXPECT_FALSE(card->showsLeavingTip());
}

struct CopyMarkTest : test::KitClockFixture {};

TEST_F(CopyMarkTest, TheCopyMarkReplacesItsSymbolBothWays) {
    struct Case {
        double progress, oldOpacity, oldScale, newOpacity, newScale;
    };
    // The old symbol's opacity is 1 - p and its scale 1 - p/2; the new one's are p and 0.5 + p/2.
    // At p = 0.5 both are half opaque at scale 0.75, the point where they pass each other.
    for (const Case& c : {Case{0.0, 1.0, 1.0, 0.0, 0.5}, Case{0.5, 0.5, 0.75, 0.5, 0.75}, Case{1.0, 0.0, 0.5, 1.0, 1.0}}) {
        const SuitUpCommandRow::MarkLook look = SuitUpCommandRow::markLook(c.progress);
        EXPECT_DOUBLE_EQ(look.oldOpacity, c.oldOpacity) << c.progress;
        EXPECT_DOUBLE_EQ(look.oldScale, c.oldScale) << c.progress;
        EXPECT_DOUBLE_EQ(look.newOpacity, c.newOpacity) << c.progress;
        EXPECT_DOUBLE_EQ(look.newScale, c.newScale) << c.progress;
    }

    // Has to exist before the first click, since a click copies the command and this desktop's
    // clipboard receives it.
    test::FakeDesktop desktop;
    QWidget host;
    auto* row = new SuitUpCommandRow(SuitUpCommand::all()[4], &host);
    row->resize(420, 50);
    host.show();
    // A row at rest reports a finished replacement, so 0 after the click means that a new one has
    // just begun.
    EXPECT_EQ(row->markReplace(), 1.0);
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(row->markReplace(), 0.0) << "the checkmark replaces the copy symbol";
    clock().advance(50ms);
    EXPECT_GT(row->markReplace(), 0.05);
    EXPECT_LT(row->markReplace(), 1.0);
    clock().advance(1000ms);
    EXPECT_GE(row->markReplace(), 0.999);
    QTest::mouseClick(row, Qt::LeftButton); // copied again: the symbol stays, nothing plays
    EXPECT_GE(row->markReplace(), 0.999);
    // The second click came 1050 ms after the first and restarted the 1.6 s of the copied state,
    // which now ends at 2650 ms. Progress below 1 then shows the replacement back to the copy
    // symbol under way.
    clock().advance(1600ms); // back to the copy symbol
    EXPECT_FALSE(row->isCopied());
    EXPECT_LT(row->markReplace(), 1.0);
    clock().advance(1000ms);
    EXPECT_GE(row->markReplace(), 0.999);

    ReduceMotion::setEnabled(true);
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(row->markReplace(), 1.0) << "with reduce motion the new symbol shows at once";
}

// The alpha of the soft shadow of a 20 × 10 block, at a point of a transparent canvas.
int shadowAlpha(QPointF at, QPointF offset) {
    QImage canvas(60, 40, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so without the fill the alpha read outside the shadow
    // would be arbitrary.
    canvas.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // pixel is read.
        QPainter p(&canvas);
        KitPaint::shadowOf(p, QRectF(20, 15, 20, 10), QColor(0, 0, 0, 77), 2, offset, "test-block", 0,
                           [](QPainter& q, const QRectF& r) { q.fillRect(r, Qt::black); });
    }
    return qAlpha(canvas.pixel(at.toPoint()));
}

TEST(SoftShadowTest, AShadowIsTheShapeBlurredMovedAndAtItsOpacity) {
    // The block spans y 15 to 25, and its shadow, moved by 2, spans 17 to 27. Row 22 is 5 from
    // both shadow edges, too deep for the blur to thin it. An alpha near 77 rather than 255 also
    // shows that the opaque black shape itself is not drawn.
    EXPECT_NEAR(shadowAlpha({30, 22}, {0, 2}), 77, 2) << "inside, the colour's own opacity";
    EXPECT_GT(shadowAlpha({30, 27}, {0, 2}), 10) << "moved 2 down: below the shape, still dark";
    EXPECT_GT(shadowAlpha({30, 28}, {0, 2}), 0) << "and blurred past the moved edge";
    // Row 28 lies just past the shadow's edge at 27, so it must be fainter than the full 77
    // without being empty.
    EXPECT_LT(shadowAlpha({30, 28}, {0, 2}), 60);
    EXPECT_EQ(shadowAlpha({30, 5}, {0, 2}), 0) << "nothing far from the shape";
}

// Cards at the narrowest column the grid gives, in each language: every part of the plate
// stays clear of every other, and a chip shown shows some of its text.
struct CardPartsTest : test::KitClockFixture {
    void TearDown() override {
        // Restored here rather than at the end of the test, so that a failed assertion cannot
        // leave later tests in another language.
        L10n::setLanguage("en", "");
        KitClockFixture::TearDown();
    }
};

// Builds a context that signs in with an exec plugin when one is given and with a token otherwise,
// which decides the label of the authentication chip.
ResolvedContext contextOf(const QString& name, const QString& ns, std::optional<QString> plugin) {
    ResolvedContext c;
    c.name = name;
    c.namespace_ = ns;
    // Longer than a narrow card can show, so that the server line is under pressure in each case.
    c.cluster.server = QStringLiteral("https://kubernetes.example.internal:6443/a/rather/long/path");
    if (plugin) {
        c.user.exec = ExecConfig{};
        c.user.exec->command = *plugin;
    } else {
        c.user.token = QStringLiteral("t");
    }
    return c;
}

TEST_F(CardPartsTest, NothingOnACardReachesAnotherPartAtTheNarrowestColumnInAnyLanguage) {
    const qreal narrowest = CardGrid::minColumnWidth;
    const std::vector<ResolvedContext> contexts = {
        contextOf(QStringLiteral("tolvik-demo-exec"), QStringLiteral("default"),
                  QStringLiteral("/home/someone/.local/bin/tolvik-demo-credential")),
        contextOf(QStringLiteral("prod-eu-west-with-a-very-long-context-name"),
                  QStringLiteral("payments-and-checkout-namespace"), QStringLiteral("gke-gcloud-auth-plugin")),
        contextOf(QStringLiteral("kind-dev"), QStringLiteral("kube-system"), std::nullopt),
    };
    // One status of each kind; the online one has a long version and a four-digit latency to make
    // its text wide.
    const std::vector<ClusterStatus> statuses = {ClusterStatus::checking(), ClusterStatus::online("v1.29.3-gke.1282001", 1234),
                                                 ClusterStatus::unreachable(QStringLiteral("refused"))};
    // Three languages, three contexts, three statuses and two pointer states make 54 cards, each
    // in a fresh host that deletes it at the end of the round.
    for (const char* language : {"en", "es", "pt"}) {
        L10n::setLanguage(language, "");
        for (const ResolvedContext& context : contexts) {
            for (const ClusterStatus& status : statuses) {
                for (bool hovered : {false, true}) {
                    QWidget host;
                    auto* card = new ClusterCard(context, status, std::nullopt, true, false, [] {}, &host);
                    // The card is wider than its column by its right margin, so the margin is
                    // added to keep the plate at the column's full width.
                    card->resize(int(narrowest + ClusterCard::marginRight), card->sizeHint().height());
                    QEvent change(QEvent::LanguageChange);
                    QCoreApplication::sendEvent(card, &change);
                    host.show();
                    // Hovering can bring up parts that are otherwise hidden, such as the star, and
                    // these need room too.
                    if (hovered) QTest::mouseMove(card, card->plateRect().center().toPoint());
                    const std::string where = std::string(language) + " " + context.name.toStdString() + " " +
                                              std::to_string(int(status.state)) + (hovered ? " hovered" : "");
                    const std::vector<ClusterCard::Part> parts = card->parts();
                    const QRectF plate = card->plateRect();
                    for (std::size_t i = 0; i < parts.size(); ++i) {
                        EXPECT_TRUE(plate.contains(parts[i].rect)) << where << ": " << parts[i].name;
                        if (!parts[i].text.isEmpty()) {
                            EXPECT_NE(parts[i].text, QString::fromUtf8("…")) << where << ": " << parts[i].name;
                        }
                        // Starting at i + 1 compares each pair once and no part with itself: four
                        // parts give six checks. Rectangles that only share an edge do not count
                        // as intersecting.
                        for (std::size_t j = i + 1; j < parts.size(); ++j) {
                            EXPECT_FALSE(parts[i].rect.intersects(parts[j].rect))
                                << where << ": " << parts[i].name << " and " << parts[j].name;
                        }
                    }
                }
            }
        }
    }
}

// Row 4 gives the authentication chip its full width first; the namespace chip takes what is
// left, cut at its end, or is left out when that is less than a chip's least width. The
// authentication chip is cut only when the row cannot hold it whole, and a chip that fits
// whole always shows.
TEST_F(CardPartsTest, TheAuthenticationChipKeepsItsFullWidthAndTheNamespaceChipGivesWay) {
    enum class Shown { whole, cut, absent };
    // The first two rows differ only in language: at 280 the same namespace is cut in English and
    // left out in Portuguese.
    const struct {
        const char* name;
        const char* language;
        std::optional<QString> plugin; // none: a token, "token"
        QString ns;
        int width;                     // the card's column
        Shown auth, ns_;
    } cases[] = {
        {"a short label with a long namespace", "en", std::nullopt, QStringLiteral("payments-and-checkout-namespace"), 280,
         Shown::whole, Shown::cut},
        {"a short label, the namespace with less than its least width", "pt", std::nullopt,
         QStringLiteral("payments-and-checkout-namespace"), 280, Shown::whole, Shown::absent},
        {"a short label and a short namespace that do not both fit", "pt", QStringLiteral("/usr/local/bin/aws"),
         QStringLiteral("default"), 280, Shown::whole, Shown::absent},
        {"a long label with a short namespace", "en", QStringLiteral("gke-gcloud-auth-plugin"), QStringLiteral("default"), 280,
         Shown::whole, Shown::absent},
        {"a long label with a short namespace on a wider card", "en", QStringLiteral("gke-gcloud-auth-plugin"),
         QStringLiteral("kube-system"), 340, Shown::whole, Shown::cut},
        {"both long", "en", QStringLiteral("gke-gcloud-auth-plugin"), QStringLiteral("payments-and-checkout-namespace"), 380,
         Shown::whole, Shown::cut},
        {"a room narrower than the label alone", "en", QStringLiteral("tolvik-demo-credential-plugin-for-the-cluster"),
         QStringLiteral("default"), 280, Shown::cut, Shown::absent},
        {"both short and room for both", "en", std::nullopt, QStringLiteral("default"), 280, Shown::whole, Shown::whole},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        L10n::setLanguage(c.language, "");
        const ResolvedContext context = contextOf(QStringLiteral("tolvik-demo"), c.ns, c.plugin);
        QWidget host;
        auto* card = new ClusterCard(context, ClusterStatus::online("v1.30.0", 12), std::nullopt, false, false, [] {}, &host);
        card->resize(c.width + int(ClusterCard::marginRight), card->sizeHint().height());
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(card, &change);
        // An empty optional means that the card listed no such chip, which differs from a chip
        // with empty text.
        std::optional<QString> auth, ns;
        for (const ClusterCard::Part& part : card->parts()) {
            // Part names are C strings; wrapping one in a QByteArray compares the characters and
            // not the pointers.
            if (QByteArray(part.name) == "auth chip") auth = part.text;
            if (QByteArray(part.name) == "namespace chip") ns = part.text;
        }
        // Any text other than the full one counts as cut: "defa…" for "default" is cut, and so
        // would be a wrong word. The ellipsis checks below rule out the wrong word that lacks one.
        const auto shown = [](const std::optional<QString>& text, const QString& full) {
            if (!text) return Shown::absent;
            return *text == full ? Shown::whole : Shown::cut;
        };
        // Asked for while the case's language is set, so that the expected label and the card's
        // come from the same wording.
        const QString authLabel = AuthMethod::detect(context.user).label();
        EXPECT_EQ(shown(auth, authLabel), c.auth) << (auth ? auth->toStdString() : "(none)");
        EXPECT_EQ(shown(ns, c.ns), c.ns_) << (ns ? ns->toStdString() : "(none)");
        if (auth && *auth != authLabel) {
            EXPECT_TRUE(auth->endsWith(QChar(0x2026))) << auth->toStdString();
        }
        if (ns && *ns != c.ns) {
            EXPECT_TRUE(ns->endsWith(QChar(0x2026))) << ns->toStdString();
        }
    }
}

} // namespace
} // namespace tolvik
