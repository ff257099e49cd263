// Toast: the app's single channel for transient feedback.
//
// ToastCenter holds at most one toast. show() replaces the current toast and restarts the
// dismissal: 4.0 s for errors, 2.2 s otherwise, counted on the kit's clock (which keeps
// counting while the computer sleeps); only the newest toast's timer can clear it. The
// root window owns the centre; screens that report take a pointer to it. Messages are
// shown as passed: callers translate them first.
//
// ToastOverlay, attached once with toasts(host, centre), floats the current toast as a
// capsule at the bottom centre of the host (a raised child that follows the host's size),
// springing in from the bottom with a fade; a tap hides it at once. A message may quote a
// name, an annotation or an error: it shows as visibleText() makes it, every character in
// the order written and the marks in their own colour, and a mark never breaks across lines.
//
//   auto* centre = new ToastCenter(rootWindow);
//   toasts(rootWidget, centre);
//   centre->success(QString::fromStdString(L10n::t("Scaled %@ to %d", name, replicas)));
#pragma once

#include "ui-kit/VisibleText.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

namespace tolvik {

class KitTimer;
class SpringAnimator;

class ToastCenter : public QObject {
    Q_OBJECT
public:
    enum class Kind { success, error, info };

    struct Toast {
        QUuid id = QUuid::createUuid();
        QString message;
        Kind kind = Kind::info;
        friend bool operator==(const Toast&, const Toast&) = default;
    };

    explicit ToastCenter(QObject* parent = nullptr);
    ~ToastCenter() override;

    [[nodiscard]] const std::optional<Toast>& current() const { return m_current; }

    // Publishes a new toast and schedules its dismissal, cancelling the previous one.
    void show(const QString& message, Kind kind);
    void success(const QString& message) { show(message, Kind::success); }
    void error(const QString& message) { show(message, Kind::error); }
    void info(const QString& message) { show(message, Kind::info); }
    // Hides the current toast now (a tap); the pending dismissal stays and later finds
    // nothing to clear.
    void clear();

    [[nodiscard]] static std::chrono::milliseconds duration(Kind kind);
    // The kind's symbol name and colour (info: the brand accent, read now).
    [[nodiscard]] static QString symbol(Kind kind);
    [[nodiscard]] static QColor color(Kind kind);

signals:
    void currentChanged();

private:
    void setCurrent(std::optional<Toast> toast);

    std::optional<Toast> m_current;
    std::unique_ptr<KitTimer> m_dismiss;
};

class ToastOverlay : public QWidget {
    Q_OBJECT
public:
    ToastOverlay(QWidget* host, ToastCenter* center);

    // The message as the capsule shows it: at most two lines of shown text no wider than
    // `maxWidth` (but for a mark wider than that, which keeps a line of its own), the second
    // cut with "…" when the text needs more.
    [[nodiscard]] static QList<VisibleText> lines(const QString& message, const QFont& font, qreal maxWidth);
    [[nodiscard]] static QFont messageFont();

    // The shown toast (the last one while it fades out), and how far it is in (0..1).
    [[nodiscard]] const std::optional<ToastCenter::Toast>& shown() const { return m_shown; }
    [[nodiscard]] double appearance() const;
    [[nodiscard]] QRectF capsuleRect() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void centerChanged();
    void relayout();
    void updateMask();

    QPointer<ToastCenter> m_center;
    std::optional<ToastCenter::Toast> m_shown;
    SpringAnimator* m_appear; // child
    SpringAnimator* m_morph;  // child: springs the capsule's width when a toast replaces another
    QList<VisibleText> m_lines;
};

// `view.toasts(_:)`: attaches the overlay to `host`.
ToastOverlay* toasts(QWidget* host, ToastCenter* center);

} // namespace tolvik
