// The icon table: every symbol name the code uses resolves to a vendored icon that draws.
#include "kube/core/model/ResourceKind.h"
#include "ui-kit/Symbols.h"

#include <QDirIterator>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace tolvik;

namespace {

// Dotted lower-case literals in the code that are symbol names (settings keys, JSON paths
// and the desktop's settings schemas share the shape and are left out).
QSet<QString> dottedSymbolLiteralsInCode() {
    // At least one dot is required and the first part starts with a letter: "star.fill" matches,
    // while "star" and "1.5" do not.
    static const QRegularExpression literal(QStringLiteral("\"([a-z][a-z0-9]*(?:\\.[a-z0-9]+)+)\""));
    QSet<QString> names;
    for (const char* folder : {"app", "ui-kit", "kube/core"}) {
        QDirIterator it(QStringLiteral(TOLVIK_SOURCE_DIR "/") + QLatin1String(folder),
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith(QLatin1String("ui-kit/Symbols.cpp"))) continue; // the table itself
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) continue;
            const QString text = QString::fromUtf8(f.readAll());
            for (auto m = literal.globalMatch(text); m.hasNext();) {
                const QString name = m.next().captured(1);
                // Any dotted lower-case literal that isn't left out here counts as a symbol name,
                // even a file name, and then fails the lookup in EverySymbolNameInTheCodeResolves.
                // A new family of keys needs its prefix added.
                if (name.startsWith(QLatin1String("tolvik.")) || name.startsWith(QLatin1String("pandelkit")) ||
                    name.startsWith(QLatin1String("metadata.")) || name.startsWith(QLatin1String("status.")) ||
                    name.startsWith(QLatin1String("spec.")) || name.startsWith(QLatin1String("org.")) ||
                    name.contains(QLatin1String("k8s.io")))
                    continue;
                names.insert(name);
            }
        }
    }
    return names;
}

// One pixel that isn't fully transparent is enough. A null pixmap gives an image of size 0 by 0,
// so the loops never run and the answer is false.
bool draws(const QString& name) {
    const QPixmap pm = Symbols::pixmap(name, 24, Qt::white);
    const QImage img = pm.toImage();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 0) return true;
    return false;
}

} // namespace

TEST(Symbols, EveryTableEntryIsAVendoredIconThatDraws) {
    const QStringList names = Symbols::names();
    ASSERT_GT(names.size(), 100);
    for (const QString& name : names) {
        const QString path = Symbols::resourcePath(name);
        EXPECT_TRUE(QFile::exists(path)) << name.toStdString() << " -> " << path.toStdString();
        // Comparing the two booleans checks both directions: a ".fill" name must come from the
        // fill folder, and any other name must not.
        EXPECT_EQ(path.contains(QLatin1String("/fill/")), name.endsWith(QLatin1String(".fill"))) << name.toStdString();
        EXPECT_TRUE(draws(name)) << name.toStdString();
    }
}

TEST(Symbols, EverySymbolNameInTheCodeResolves) {
    QSet<QString> used = dottedSymbolLiteralsInCode();
    // The scan misses names without a dot, so the symbol of each resource kind is added directly.
    for (ResourceKind kind : ResourceKinds::allCases())
        used.insert(QString::fromUtf8(ResourceKinds::symbol(kind).data(), qsizetype(ResourceKinds::symbol(kind).size())));
    // An empty set would let the loop below pass without checking anything.
    ASSERT_GT(used.size(), 10);
    for (const QString& name : used) EXPECT_TRUE(Symbols::contains(name)) << name.toStdString();
}

TEST(Symbols, UnknownNamesDrawTheFallbackAndTintingFollowsTheColour) {
    EXPECT_FALSE(Symbols::contains(QStringLiteral("no.such.symbol")));
    EXPECT_TRUE(draws(QStringLiteral("no.such.symbol")));
    const QImage red = Symbols::pixmap(QStringLiteral("star.fill"), 32, Qt::red).toImage();
    // Pixel 16,16 is the middle of the 32-pixel icon, well inside the filled star, so it carries
    // the pure tint with no blended edge.
    const QColor centre = red.pixelColor(16, 16);
    EXPECT_EQ(centre.red(), 255);
    EXPECT_EQ(centre.green(), 0);
    // A gradient fill paints through the icon's shape only.
    QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and the alpha checks below need a transparent
    // start.
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    QLinearGradient g(0, 0, 1, 0);
    // Coordinates from 0 to 1 now span the painted shape, so the gradient runs across the icon's
    // width instead of a single pixel.
    g.setCoordinateMode(QGradient::ObjectBoundingMode);
    g.setColorAt(0, Qt::blue);
    g.setColorAt(1, Qt::green);
    Symbols::paint(p, QRectF(4, 4, 32, 32), QStringLiteral("star.fill"), QBrush(g));
    p.end();
    // Pixel 1,1 lies outside the target, which starts at 4,4; pixel 20,20 is its centre, 4 + 32 /
    // 2.
    EXPECT_EQ(qAlpha(canvas.pixel(1, 1)), 0);
    EXPECT_GT(qAlpha(canvas.pixel(20, 20)), 200);
}
