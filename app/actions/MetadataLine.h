// MetadataLine: the detail header's muted line under the object's name: the list kind's
// symbol and label, then "·" and the namespace, then "·" and the age, 6 apart, in the
// system font of size 11 at half white.
//
// The line takes the width its place under the name gives it and places its pieces itself.
// Each text is an ElidedLine of its own, shown whole or cut at its end with "…" (the kit's cut,
// measured as drawn), so no piece is cut inside a letter and nothing is drawn past the line.
// When the texts do not fit, the namespace gives way first, down to its first few characters
// and "…" (the piece's least), then the kind's label, down to its own least; only then does
// the namespace go on giving way. So neither shows a bare "…" while the other shows more than
// its first characters. The symbol, the dots and the age keep their width while the line has it.
// The kind's label and the namespace may be the server's text: every character shows, hidden
// ones marked; a cut piece holds its whole shown text in its tooltip.
//
//   line->setTexts(kindLabel, namespaceName, age);   // std::nullopt drops a piece and its dot
#pragma once

#include "ui-kit/ElidedLine.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace tolvik {

class MetadataLine final : public QWidget {
    Q_OBJECT
public:
    explicit MetadataLine(QWidget* parent = nullptr);

    void setSymbol(const QPixmap& symbol);
    // The kind's label; the namespace and the age when the object has them.
    void setTexts(const QString& kind, const std::optional<QString>& ns, const std::optional<QString>& age);

    // The texts after the symbol as given: label, then "·" and namespace, then "·" and age.
    [[nodiscard]] QStringList texts() const;
    [[nodiscard]] ElidedLine* kindPiece() const { return m_kind; }
    [[nodiscard]] ElidedLine* namespacePiece() const { return m_namespace; }
    // The pieces shown, symbol first, in their order along the line.
    [[nodiscard]] QList<QWidget*> shownPieces() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

    static constexpr int spacing = 6;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void place();

    QLabel* m_symbol;         // child
    ElidedLine* m_kind;       // child
    ElidedLine* m_nsDot;      // child
    ElidedLine* m_namespace;  // child
    ElidedLine* m_ageDot;     // child
    ElidedLine* m_age;        // child
};

} // namespace tolvik
