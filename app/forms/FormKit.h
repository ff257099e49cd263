// FormKit: the small widgets the action forms of the detail pane share: symbol buttons,
// styled labels, headings and mode chips, in the pane's dark look.
//
//   auto* start = new FormIconButton("play.fill", 9, FormKit::white(0.7));
//   auto* hint = FormKit::label(l10n("Cancel"), KitFonts::system(11), FormKit::white(0.55));
#pragma once

#include "ui-kit/Components.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/VisibleText.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>

class QLineEdit;

namespace tolvik {

// A plain symbol button (no plate): the symbol in `color`, its ink about as tall as the point
// size, a third as bright while disabled. Without a symbol it shows its text alone.
class FormIconButton final : public KitButton {
    Q_OBJECT
public:
    FormIconButton(const QString& symbol, qreal pointSize, const QColor& color, QWidget* parent = nullptr);
    void setColor(const QColor& color);

protected:
    void changeEvent(QEvent* e) override;

private:
    QColor m_color;
};

// A capsule chip that shows whether it is selected (the YAML editor's Edit and Diff); its
// text shows every character (visibleText()).
class ModeChip final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ModeChip(const QString& text, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

namespace FormKit {

[[nodiscard]] QColor white(double opacity);
// A label in that font and colour (one line unless told otherwise). `text` is the program's
// own (a translation, a count; see ownText()): a text from outside goes to a VisibleTextLabel
// or an ElidedLabel.
[[nodiscard]] QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
// The text colour of a label or an ElidedLabel (the palette's WindowText).
void setColor(QWidget* label, const QColor& color);
// The popovers' section heading: 10 points, semibold, secondary, upper case; its text is a
// translation.
[[nodiscard]] QLabel* heading(QWidget* parent = nullptr);
void setHeading(QLabel* heading, const QString& text);
// A rounded-border text field in the pane's look; monospaced when asked.
[[nodiscard]] QLineEdit* field(bool monospaced, QWidget* parent = nullptr);
// A one-line label that shows a text from outside the program (a name, an image) with
// every character visible (visibleText(): marked escapes in their own colour, left to
// right in the order written), cut at the end to its width; the whole shown text is its
// tooltip. Long names in titles.
class ElidedLabel;

} // namespace FormKit

class FormKit::ElidedLabel final : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    void setFullText(const QString& text);
    // The text as given.
    [[nodiscard]] const QString& fullText() const { return m_full; }
    // The text as shown whole (visibleText()).
    [[nodiscard]] const QString& shownText() const { return m_shown.text; }
    // Where a text too long for the width is cut (at the end by default) and how a shorter
    // one is aligned (left by default).
    void setElideMode(Qt::TextElideMode mode);
    void setAlignment(Qt::Alignment alignment);
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString m_full;
    VisibleText m_shown;
    Qt::TextElideMode m_elide = Qt::ElideRight;
    Qt::Alignment m_alignment = Qt::AlignLeft;
};

} // namespace tolvik
