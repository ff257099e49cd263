// ElidedCaption: a one-line caption that shows its text whole when it fits and otherwise
// cut after the last word that fits, followed by "…" (a word of signs alone, such as "·" or
// "&", never ends the cut text); nothing when not even the first word fits. The full text
// is its tooltip while it is cut. It asks for its whole text's width and accepts any
// narrower one.
//
//   auto* caption = new ElidedCaption(parent);
//   caption->setFullText(l10n("YAML · status & managedFields are server-owned"));
#pragma once

#include "ui-kit/PlainText.h"

#include <QFontMetricsF>

namespace tolvik {

// `text` whole when it fits in `width`, else its longest run of whole words that fits with
// "…" after it; the empty text when not even the first word fits.
[[nodiscard]] QString elideAtWord(const QString& text, const QFontMetricsF& metrics, qreal width);

class ElidedCaption final : public PlainLabel {
public:
    explicit ElidedCaption(QWidget* parent = nullptr);
    void setFullText(const QString& text);
    [[nodiscard]] const QString& fullText() const { return m_full; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void refresh();
    QString m_full;
};

} // namespace tolvik
