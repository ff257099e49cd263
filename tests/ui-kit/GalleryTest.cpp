// The kit gallery: renders every piece offscreen into PNGs under build/test/gallery/ so a
// reviewer can look at them. No pixel asserts: a picture is written and is not empty.
#include "kube/core/l10n/L10n.h"
#include "tests/support/ManualKitClock.h"
#include "ui-kit/Aurora.h"
#include "ui-kit/Brand.h"
#include "ui-kit/Components.h"
#include "ui-kit/GlassCard.h"
#include "ui-kit/JSONHighlighter.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/LogoMark.h"
#include "ui-kit/MarkdownText.h"
#include "ui-kit/PandelKit.h"
#include "ui-kit/SearchHighlight.h"
#include "ui-kit/Skeleton.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/Toast.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QSvgRenderer>
#include <QTextLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace std::chrono_literals;

namespace {

// Creates the output directory, parents included, on each call, so any test can run alone or
// first. mkpath also succeeds when the directory is already there. TOLVIK_GALLERY_DIR must be a
// string literal, because it is joined to "/" at compile time.
QString galleryPath(const QString& name) {
    QDir().mkpath(QStringLiteral(TOLVIK_GALLERY_DIR));
    return QStringLiteral(TOLVIK_GALLERY_DIR "/") + name;
}

// Writes what the widget and its children paint now, so a caller moves the clock to the wanted
// moment first. The ASSERT macros need a function returning void and leave only this helper: after
// a failed save the test is marked as failed but its body goes on.
void save(QWidget& w, const QString& name) {
    const QImage img = w.grab().toImage();
    ASSERT_FALSE(img.isNull());
    ASSERT_TRUE(img.save(galleryPath(name)));
}

QLabel* label(const QString& text, const QFont& font, const QColor& colour = QColor(255, 255, 255, 224)) {
    auto* l = new QLabel(text);
    l->setFont(font);
    // HexArgb keeps the alpha in the colour text (#AARRGGBB). The default name format would drop
    // it and every label would turn opaque.
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name(QColor::HexArgb)));
    return l;
}

// Paints an attributed text line by line (what the detail pane and the palette do).
class AttributedView : public QWidget {
public:
    AttributedView(AttributedText text, QFont font) : m_text(std::move(text)), m_font(std::move(font)) {
        setAttribute(Qt::WA_TranslucentBackground);
        // QTextLayout breaks lines only at line separators; same length, so runs still fit.
        m_text.text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        const QFontMetricsF fm(m_font);
        setMinimumHeight(int(fm.lineSpacing() * (m_text.text.count(QLatin1Char('\n')) + 1)) + 4);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Used for characters whose format sets no foreground; the coloured runs override it.
        p.setPen(QColor(255, 255, 255, 217));
        QTextLayout layout(m_text.text, m_font);
        QTextOption opt;
        // Without wrapping, the line breaks of the text are the only ones, so the indentation of
        // pretty-printed JSON stays true. A line wider than the widget is clipped, not folded.
        opt.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(opt);
        layout.setFormats(m_text.formats());
        layout.beginLayout();
        qreal y = 0;
        // createLine hands out one line per pass and an invalid one when the text is used up,
        // which ends the loop.
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            // The width comes first: it is what fits text into the line, and height() below is
            // read from the result.
            line.setLineWidth(width());
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        layout.draw(&p, QPointF(2, 2));
    }

private:
    AttributedText m_text;
    QFont m_font;
};

// A black window behind translucent content (a style sheet would reach every child).
void paintBlack(QWidget& w) {
    QPalette palette = w.palette();
    palette.setColor(QPalette::Window, Qt::black);
    w.setPalette(palette);
    // The palette alone paints nothing in a child widget. Children inherit the black Window colour
    // too, but do not fill themselves with it unless they set this flag, so translucent pieces
    // stay translucent.
    w.setAutoFillBackground(true);
}

class GalleryTest : public test::KitClockFixture {
protected:
    // Runs before each GalleryTest test, so every one starts from the violet accent and the same
    // reference time whatever the test before it did. The base set-up goes first, and the clock is
    // used only after it.
    void SetUp() override {
        KitClockFixture::SetUp();
        clock().setReferenceSeconds(800'000'004.0);
        // The application's brand (its symbol, violet), in a store of the gallery's own.
        static QTemporaryDir dir;
        // The directory is static, so it outlives each settings object that writes into it and is
        // removed when the process ends. Every test opens the same ini file through a new
        // QSettings.
        auto settings = std::make_shared<QSettings>(dir.filePath(QStringLiteral("gallery.ini")), QSettings::IniFormat);
        PandelKit::configure(PrefsStore(QStringLiteral("tolvik"), settings), std::nullopt,
                             QStringLiteral("shippingbox.fill"), AccentTheme::violet);
    }
};

// The landing-like sheet: animated backdrop with the hero pieces over it.
std::unique_ptr<QWidget> kitSheet(QSize size, bool animated) {
    // Only the root is owned by the pointer. The other widgets become its descendants, by their
    // parent argument or when a layout takes them in, and are deleted with it.
    auto root = std::make_unique<QWidget>();
    root->setFixedSize(size);
    // Created before the other children because Qt stacks later siblings on top; made last, it
    // would cover the sheet.
    QWidget* backdrop = animated ? static_cast<QWidget*>(new AuroraBackground(1.0, root.get()))
                                 : static_cast<QWidget*>(new StaticAuroraBackground(root.get()));
    // The backdrop is in no layout, so it gets its geometry once by hand. That is enough because
    // the root has a fixed size.
    backdrop->setGeometry(root->rect());
    if (!animated) paintBlack(*root); // the static backdrop is drawn at 0.55 over the window
    auto* column = new QVBoxLayout(root.get());
    column->setContentsMargins(40, 28, 40, 24);
    column->setSpacing(12);

    auto* hero = new QHBoxLayout;
    hero->setSpacing(16);
    hero->addWidget(new LogoMark(64));
    auto* titles = new QVBoxLayout;
    titles->addWidget(new ShimmerText(QStringLiteral("Tolvik"), 34, QFont::Bold, int(FontDesign::rounded)));
    titles->addWidget(label(QStringLiteral("Every cluster of your kubeconfig, one click away."),
                            KitFonts::style(TextStyle::title3), QColor(255, 255, 255, 170)));
    hero->addLayout(titles);
    hero->addStretch(1);
    column->addWidget(cascade(new QWidget, 0, 18)); // an empty cascade still lays out
    column->addLayout(hero);

    // The buttons are made without a parent. They get one when this row joins the column, whose
    // layout already belongs to the root.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto* primary = new KitButton(QStringLiteral("Add a cluster"), std::make_shared<GradientButtonStyle>());
    primary->setSymbol(QStringLiteral("plus"));
    buttons->addWidget(primary);
    auto* pressable = new KitButton(QStringLiteral("Reload"), std::make_shared<PressableStyle>());
    pressable->setSymbol(QStringLiteral("arrow.clockwise"));
    buttons->addWidget(pressable);
    auto* copy = new KitButton(QStringLiteral("Copy"), std::make_shared<PressableStyle>());
    copy->setSymbol(QStringLiteral("doc.on.doc"));
    buttons->addWidget(copy);
    buttons->addStretch(1);
    column->addLayout(buttons);

    auto* cards = new QHBoxLayout;
    cards->setSpacing(8);
    const struct {
        const char* name;
        const char* version;
        SystemColor colour;
    } clusters[] = {{"prod-eu-west", "v1.29.4 · 38 ms", SystemColor::green},
                    {"staging", "v1.30.1 · 112 ms", SystemColor::orange},
                    {"kind-local", "unreachable", SystemColor::red}};
    // One card per cluster: a status dot and the name on the first line, the version text below.
    // The strings go through fromUtf8 because the version texts hold a middle dot outside ASCII.
    for (const auto& c : clusters) {
        auto* content = new QWidget;
        auto* v = new QVBoxLayout(content);
        v->setContentsMargins(0, 0, 0, 0);
        auto* line = new QHBoxLayout;
        line->addWidget(new StatusDot(systemColor(c.colour), 7));
        line->addWidget(label(QString::fromUtf8(c.name), KitFonts::style(TextStyle::headline)));
        line->addStretch(1);
        v->addLayout(line);
        v->addWidget(label(QString::fromUtf8(c.version), KitFonts::system(12, QFont::Normal, FontDesign::monospaced),
                           QColor(255, 255, 255, 150)));
        // Arguments after the content: padding of 16 on each side, interactive, left aligned,
        // filling the offered width. Interactive matters here, since the hover test picks its card
        // from this sheet.
        cards->addWidget(new GlassCard(content, 16, true, Qt::AlignLeft, true));
    }
    column->addLayout(cards);

    auto* lower = new QHBoxLayout;
    lower->setSpacing(18);
    auto* loading = new QWidget;
    auto* lv = new QVBoxLayout(loading);
    // The padding is set on the content because the glass plate is exactly as large as what it
    // wraps. The three boxes of this row follow the same pattern.
    lv->setContentsMargins(14, 12, 14, 12);
    lv->addWidget(label(QStringLiteral("Loading pods…"), KitFonts::style(TextStyle::caption), QColor(255, 255, 255, 140)));
    lv->addWidget(new SkeletonList(4, {220, 140, 180}));
    // Equal stretch factors share the row between the three boxes.
    lower->addWidget(liquidGlass(loading, 14), 1);

    // The sample is compact on purpose: prettyPrint adds the line breaks and sorts the keys, so
    // "owner" comes first inside "spec". It holds strings, an integer, an exponent number, a
    // boolean and a null, so each token colour shows up.
    const QString json = JSONHighlighter::prettyPrint(QStringLiteral(
        R"({"kind":"Pod","metadata":{"name":"web-7d9f","labels":{"app":"web"}},"spec":{"replicas":3,"paused":false,"ratio":-1.5e+3,"owner":null}})"));
    auto* jsonBox = new QWidget;
    auto* jv = new QVBoxLayout(jsonBox);
    jv->setContentsMargins(14, 12, 14, 12);
    // No key or literal colour is passed, so both come from the current theme.
    jv->addWidget(new AttributedView(JSONHighlighter::highlight(json),
                                     KitFonts::system(12, QFont::Normal, FontDesign::monospaced)));
    lower->addWidget(liquidGlass(jsonBox, 14), 1);

    auto* md = new QWidget;
    auto* mv = new QVBoxLayout(md);
    mv->setContentsMargins(14, 12, 14, 12);
    // Covers a heading, bold text, inline code, a numbered list, a link and a fenced block in one
    // sample.
    mv->addWidget(new MarkdownText(QStringLiteral(
        "## Release notes\nTolvik now **pings** every context and shows `latency`.\n\n1. Pin clusters\n2. Search "
        "with [docs](https://kubernetes.io)\n\n```\nkubectl get pods -A\n```")));
    // Takes up the spare height, so the text stays at the top of its box.
    mv->addStretch(1);
    lower->addWidget(liquidGlass(md, 14), 1);
    // This row alone has a stretch factor in the column, so it absorbs the height left over when
    // the sheet size changes.
    column->addLayout(lower, 1);

    auto* search = new QWidget;
    auto* sv = new QHBoxLayout(search);
    sv->setContentsMargins(14, 8, 14, 8);
    // Matching ignores letter case, so three places light up: at 0, 10 and 27, the last being the
    // "Web" of "Web-UI".
    sv->addWidget(new AttributedView(SearchHighlight::attributed(QStringLiteral("web-api · webhook-server · Web-UI"),
                                                                 QStringLiteral("web")),
                                     KitFonts::style(TextStyle::body)));
    // 0.0042 seconds is shown as "4.2ms".
    sv->addWidget(label(SearchHighlight::elapsed(0.0042), KitFonts::style(TextStyle::caption), QColor(255, 255, 255, 140)));
    column->addWidget(liquidGlass(search, 10));
    return root;
}

} // namespace

TEST_F(GalleryTest, KitSheetAtWindowAndMinimumSize) {
    // Builds a new sheet for each size, since a sheet's size is fixed when it is made. The files
    // are kit-1360x860.png and kit-980x640.png.
    for (const QSize size : {QSize(1360, 860), QSize(980, 640)}) {
        auto sheet = kitSheet(size, true);
        sheet->show();
        clock().advance(4000ms); // entrances played, sweeps under way
        save(*sheet, QStringLiteral("kit-%1x%2.png").arg(size.width()).arg(size.height()));
    }
}

// The light of a hovered card lies over its content too.
TEST_F(GalleryTest, HoveredGlassCard) {
    auto sheet = kitSheet(QSize(1360, 860), true);
    sheet->show();
    clock().advance(4000ms);
    // value(0) yields null for an empty list, so a sheet without cards fails at the assertion
    // below instead of reading past the list.
    GlassCard* card = sheet->findChildren<GlassCard*>().value(0);
    ASSERT_NE(card, nullptr);
    // The position is in the card's coordinates, which include the room for the shadow around the
    // plate. Adding the shadow margins puts the pointer 70 right and 26 down inside the plate
    // itself.
    QTest::mouseMove(card, QPoint(GlassCard::shadowLeft + 70, GlassCard::shadowTop + 26));
    clock().advance(2000ms);
    // Checked before saving; otherwise a card at rest would be saved under the hover name.
    ASSERT_TRUE(card->isHovered());
    save(*sheet, QStringLiteral("kit-glass-hover-1360x860.png"));
}

// Same content, size and clock time as the large animated sheet, so the two pictures can be
// compared for the background alone.
TEST_F(GalleryTest, StaticBackdropSheet) {
    auto sheet = kitSheet(QSize(1360, 860), false);
    sheet->show();
    clock().advance(4000ms);
    save(*sheet, QStringLiteral("kit-static-1360x860.png"));
}

TEST_F(GalleryTest, ThemesSideBySide) {
    QWidget root;
    root.setStyleSheet(QStringLiteral("background: #0b0b12;"));
    auto* grid = new QGridLayout(&root);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(10);
    root.show();
    QList<QImage> rows;
    for (AccentTheme theme : AccentTheme::allCases()) {
        // The theme is shared state. It is set before the row's widgets are built and stays in
        // force until the row has been grabbed.
        Brand::setTheme(theme);
        QWidget line;
        line.setStyleSheet(QStringLiteral("background: #0b0b12;"));
        auto* h = new QHBoxLayout(&line);
        h->setSpacing(14);
        h->addWidget(new LogoMark(40));
        h->addWidget(label(theme.label(), KitFonts::style(TextStyle::headline)));
        for (const QColor& c : theme.palette()) {
            auto* sw = new QLabel;
            sw->setFixedSize(28, 28);
            sw->setStyleSheet(QStringLiteral("background: %1; border-radius: 6px;").arg(c.name()));
            h->addWidget(sw);
        }
        h->addWidget(new KitButton(QStringLiteral("Apply"), std::make_shared<GradientButtonStyle>()));
        h->addWidget(new ShimmerText(QStringLiteral("Shimmer"), 20, QFont::Bold, int(FontDesign::rounded)));
        h->addStretch(1);
        line.resize(900, 80);
        line.show();
        // The row is kept as an image because its widget is destroyed at the end of the pass, and
        // the next pass changes the theme.
        rows.append(line.grab().toImage());
    }
    // Puts back the accent the fixture configures, so the last theme of the loop does not leak
    // into later code.
    Brand::setTheme(AccentTheme::violet);
    // Not filled first, because the 900 x 80 rows cover every pixel: row i starts at 80 * i, so
    // the third begins at 160.
    QImage sheet(900, 80 * int(rows.size()), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&sheet);
    for (int i = 0; i < rows.size(); ++i) p.drawImage(0, 80 * i, rows.at(i));
    // Painting has to be finished before the image is saved.
    p.end();
    ASSERT_TRUE(sheet.save(galleryPath(QStringLiteral("themes.png"))));
}

TEST_F(GalleryTest, ToastsInEachLanguage) {
    struct Case {
        const char* language;
        ToastCenter::Kind kind;
    };
    // Error descriptions are English in every language; the other texts are translated.
    const Case cases[] = {{"en", ToastCenter::Kind::success}, {"es", ToastCenter::Kind::success},
                          {"pt", ToastCenter::Kind::info}, {"es", ToastCenter::Kind::error}};
    // The 4 is the number of cases above, each with a strip 140 high, 560 in all. A further case
    // needs a larger factor, or its strip falls outside the image.
    QImage sheet(980, 4 * 140, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&sheet);
    int i = 0;
    for (const Case& c : cases) {
        // Has to precede the L10n::t calls below, which look up their text in the language set at
        // that moment.
        L10n::setLanguage(c.language, "en");
        QWidget host;
        host.resize(980, 140);
        auto* backdrop = new StaticAuroraBackground(&host);
        backdrop->setGeometry(host.rect());
        paintBlack(host);
        ToastCenter centre;
        toasts(&host, &centre);
        host.show();
        QString message;
        // Picks the text by kind, and for a success by language as well: English shows the scaling
        // message with two arguments, Spanish the deletion. The error text skips L10n and stays
        // English although its case sets Spanish.
        if (c.kind == ToastCenter::Kind::success && std::string_view(c.language) == "en")
            message = QString::fromStdString(L10n::t("Scaled %@ to %d", "deployment/web", 3));
        else if (c.kind == ToastCenter::Kind::success)
            message = QString::fromStdString(L10n::t("Deleted %@", "pod/web-7d9f-x2k"));
        else if (c.kind == ToastCenter::Kind::error)
            message = QStringLiteral("apiserver returned 403: deployments.apps \"web\" is forbidden: User "
                                     "\"dev\" cannot patch resource \"deployments/scale\" in API group \"apps\" in the "
                                     "namespace \"prod\"");
        else
            message = QString::fromStdString(L10n::t("Your unsaved YAML was copied to the clipboard."));
        centre.show(message, c.kind);
        // The strip is grabbed 1500 ms after the toast was raised, not at the first moment of its
        // entrance.
        clock().advance(1500ms);
        p.drawImage(0, 140 * i++, host.grab().toImage());
    }
    // The language is shared by the whole process; without this, later tests would run in Spanish,
    // the last case's language.
    L10n::setLanguage("en", "en");
    p.end();
    ASSERT_TRUE(sheet.save(galleryPath(QStringLiteral("toasts-en-es-pt-error.png"))));
}

TEST_F(GalleryTest, EverySymbol) {
    // Sorted by name, so a symbol is easy to find and its cell does not depend on the order in
    // which names() lists it.
    const QStringList names = [] {
        QStringList n = Symbols::names();
        n.sort();
        return n;
    }();
    const int cols = 6, cellW = 226, cellH = 34;
    // The row count is rounded up: 13 names in 6 columns give (13 + 5) / 6 = 3 rows, so the height
    // is 3 * 34 + 16 = 118. The 16 is a margin of 8 above and below.
    QImage sheet(cols * cellW, int((names.size() + cols - 1) / cols) * cellH + 16, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(14, 14, 22));
    QPainter p(&sheet);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(KitFonts::system(10));
    for (int i = 0; i < names.size(); ++i) {
        // The remainder picks the column and the quotient the row. Index 7 lands in column 1, row
        // 1, so its cell starts at x = 8 + 226 = 234 and y = 8 + 34 = 42.
        const QRectF cell(8 + (i % cols) * cellW, 8 + (i / cols) * cellH, cellW - 8, cellH);
        Symbols::paint(p, QRectF(cell.left(), cell.top() + 5, 20, 20), names.at(i), QBrush(Qt::white));
        p.setPen(QColor(255, 255, 255, 170));
        // The name starts 28 from the cell's left edge, 8 past the symbol. That leaves 218 - 28 =
        // 190, and names are shortened to 186 in the middle, so both ends stay readable and no
        // name runs into the next cell.
        p.drawText(cell.adjusted(28, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(p.font()).elidedText(names.at(i), Qt::ElideMiddle, cellW - 40));
    }
    p.end();
    ASSERT_TRUE(sheet.save(galleryPath(QStringLiteral("symbols.png"))));
}

// A plain TEST without the fixture: it needs neither the clock nor the kit's configuration, only
// the SVG in the source tree.
TEST(Gallery, AppIcon) {
    QSvgRenderer renderer(QStringLiteral(TOLVIK_SOURCE_DIR "/resources/AppIcon.svg"));
    ASSERT_TRUE(renderer.isValid());
    QImage icon(256, 256, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared first; whatever the icon leaves
    // unpainted stays transparent.
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    // Without a target rectangle the drawing is scaled to the painter's whole area, here 256 x
    // 256.
    renderer.render(&p);
    p.end();
    ASSERT_TRUE(icon.save(galleryPath(QStringLiteral("app-icon.png"))));
}
