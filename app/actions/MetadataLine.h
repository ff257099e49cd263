// MetadataLine: the detail header's muted line under the object's name: the list kind's
// symbol and label, then "·" and the namespace, then "·" and the age, 6 apart, in the
// system font of size 11 at half white.
//
// The line takes the width its place under the name gives it and places its pieces itself.
// Each text is a LinePiece of its own, shown whole or cut at its end with "…" (the kit's cut,
// measured as drawn), so no piece is cut inside a letter and nothing is drawn past the line.
// When the texts do not fit, the namespace gives way first, down to a few characters, then
// the kind's label; the symbol, the dots and the age keep their width while the line has it.
// The kind's label and the namespace may be the server's text: every character shows, hidden
// ones marked; a cut piece holds its whole shown text in its tooltip.
//
//   line->setTexts(kindLabel, namespaceName, age);   // std::nullopt drops a piece and its dot
#pragma once

#include "ui-kit/VisibleText.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace tolvik {

// One text of the line, painted as shown text, cut at its end with "…" to its width.
class LinePiece final : public QWidget {
    Q_OBJECT
public:
    explicit LinePiece(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    [[nodiscard]] const QString& fullText() const { return m_full; }
    // The width of the whole text as drawn (ceiled).
    [[nodiscard]] int naturalWidth() const { return m_natural; }
    // Cuts the text to `width` (whole when it fits); the width its cut is drawn in (ceiled),
    // which the line gives the piece.
    int fitTo(int width);
    // What the piece shows at its width: the whole shown text, or a start of it and "…".
    [[nodiscard]] const QString& shownText() const { return m_cut.text; }
    [[nodiscard]] bool isCut() const { return m_cut.text != m_shown.text; }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    QString m_full;
    VisibleText m_shown; // m_full as shown
    VisibleText m_cut;   // as it fits the width
    int m_natural = 0;
};

class MetadataLine final : public QWidget {
    Q_OBJECT
public:
    explicit MetadataLine(QWidget* parent = nullptr);

    void setSymbol(const QPixmap& symbol);
    // The kind's label; the namespace and the age when the object has them.
    void setTexts(const QString& kind, const std::optional<QString>& ns, const std::optional<QString>& age);

    // The texts after the symbol as given: label, then "·" and namespace, then "·" and age.
    [[nodiscard]] QStringList texts() const;
    [[nodiscard]] LinePiece* kindPiece() const { return m_kind; }
    [[nodiscard]] LinePiece* namespacePiece() const { return m_namespace; }
    // The pieces shown, symbol first, in their order along the line.
    [[nodiscard]] QList<QWidget*> shownPieces() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

    static constexpr int spacing = 6;
    // The namespace keeps this much (or its whole width) before the kind's label is cut.
    static constexpr int namespaceLeast = 48;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void place();

    QLabel* m_symbol;         // child
    LinePiece* m_kind;        // child
    LinePiece* m_nsDot;       // child
    LinePiece* m_namespace;   // child
    LinePiece* m_ageDot;      // child
    LinePiece* m_age;         // child
};

} // namespace tolvik
