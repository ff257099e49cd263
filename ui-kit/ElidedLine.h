// ElidedLine: one line of a text that may come from outside the program (a kind's label, a
// namespace), every character visible as visibleText() shows it, drawn whole when it fits
// its width and otherwise cut at its end with "…" (elidedVisibleText(): measured as drawn,
// never inside a character or a mark). A cut line holds its whole shown text in its tooltip.
//
// In a layout it asks for its whole width and accepts any down to its least: its first
// leastCharacters characters and "…", so a row that gives way still shows which text it was.
// A parent that places it by hand cuts it with fitTo() and gives it the width that returns,
// which keeps that cut.
//
//   auto* title = new ElidedLine(KitFonts::system(13, QFont::DemiBold), QColor(255, 255, 255, 230), toolbar);
//   title->setFullText(kindLabel);
#pragma once

#include "ui-kit/VisibleText.h"

#include <QColor>
#include <QWidget>

namespace tolvik {

class ElidedLine final : public QWidget {
    Q_OBJECT
public:
    ElidedLine(const QFont& font, const QColor& color, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    // The text as given.
    [[nodiscard]] const QString& fullText() const { return m_full; }
    // The width of the whole text as drawn, and of its least (its first leastCharacters
    // characters and "…", or the whole when that is no wider), ceiled.
    [[nodiscard]] int naturalWidth() const { return m_natural; }
    [[nodiscard]] int leastWidth() const { return m_least; }
    // Cuts the text to `width` (whole when it fits); the width its cut is drawn in (ceiled).
    int fitTo(int width);
    // What the line shows at its width: the whole shown text, or a start of it and "…".
    [[nodiscard]] const QString& shownText() const { return m_cut.text; }
    [[nodiscard]] bool isCut() const { return m_cut.text != m_shown.text; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

    // The characters a cut keeps before its "…" at the least.
    static constexpr int leastCharacters = 3;

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    QString m_full;
    QColor m_color;
    VisibleText m_shown; // m_full as shown
    VisibleText m_cut;   // as it fits the width
    int m_natural = 0;
    int m_least = 0;
    int m_fitted = -1;  // the width the last fitTo() returned
};

} // namespace tolvik
