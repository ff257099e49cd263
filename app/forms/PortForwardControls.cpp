/*
 * Builds the popover that starts port forwards and the strip of chips that shows and stops the
 * running ones. A row, or the pair of manual fields, checks the typed ports and ends in
 * startPodForward() or startServiceForward(), which close the popover, ask the session and report
 * through a toast. The popover does not tell the chips of a start: ForwardChips listens to
 * forwardsChanged, filters the session's records by object and rebuilds when its share of them
 * differs. Session and toast centre may go first, so both are held in QPointers and tested before
 * use.
 */
#include "app/forms/PortForwardControls.h"

#include "app/forms/FormKit.h"
#include "app/forms/PortForwardLogic.h"
#include "app/state/ClusterSession.h"
#include "ui-kit/Brand.h"
#include "ui-kit/Desktop.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/Toast.h"
#include "ui-kit/VisibleTextLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tolvik {

namespace {

QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The pixmap is rendered for the parent's pixel ratio as it is at this call, or for 1.0 without a
// parent.
QLabel* symbolLabel(const QString& symbol, int size, const QColor& color, QWidget* parent) {
    auto* l = new PlainLabel(parent);
    l->setPixmap(Symbols::pixmap(symbol, size, color, parent ? parent->devicePixelRatioF() : 1.0));
    l->setFixedSize(size, size);
    return l;
}

QLineEdit* portField(QWidget* parent) {
    QLineEdit* f = FormKit::field(/*monospaced=*/true, parent);
    f->setFixedWidth(56);
    return f;
}

// Parameters come by value because a coroutine keeps them in its frame across the wait, where
// references to the caller's objects could dangle. The popover is not among them, so it may be
// destroyed while the forward is starting.
QCoro::Task<void> forwardService(QPointer<ClusterSession> session, QPointer<ToastCenter> toasts, K8sObject service,
                                 ServicePort port, std::int64_t localPort) {
    // Name and port number are copied out first: service and port are moved into the session call
    // below, and the success toast still needs both.
    const QString name = text(service.name());
    const std::int64_t servicePort = port.port;
    try {
        if (!session) co_return;
        co_await session->forwardService(std::move(service), std::move(port), localPort);
    } catch (...) {
        // A cancellation ends quietly, other errors become a toast. Either way the coroutine
        // returns here, so the success toast follows only a wait that ended without an exception.
        const std::exception_ptr error = std::current_exception();
        if (!isCancellation(error) && toasts) toasts->error(QString::fromStdString(describe(error)));
        co_return;
    }
    if (toasts) toasts->success(l10n("Forwarding localhost:%d → %@:%d", localPort, name, servicePort));
}

// A chip's ports: "localhost:18080 → :8080" whole when it has the room, else the local part
// and "…" ("localhost:18080…"), never narrower than that; the whole text is then the
// chip's tooltip.
class ChipPorts final : public QWidget {
public:
    ChipPorts(const ActiveForward& forward, QWidget* parent)
        : QWidget(parent), m_whole(ForwardRules::chipText(forward)), m_short(ForwardRules::chipLocalText(forward) + QString::fromUtf8("…")) {
        setFont(KitFonts::system(10, QFont::Normal, FontDesign::monospaced));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // The threshold is the width sizeHint() asks for, so ports given their hint show uncut; one
    // pixel less switches to the short text.
    [[nodiscard]] bool isWhole() const { return width() >= wholeWidth(); }
    [[nodiscard]] QString shownText() const { return isWhole() ? m_whole : m_short; }
    [[nodiscard]] const QString& wholeText() const { return m_whole; }
    [[nodiscard]] QSize sizeHint() const override { return {wholeWidth(), lineHeight()}; }
    [[nodiscard]] QSize minimumSizeHint() const override {
        // The text width is rounded up and one pixel added, so a fractional advance is not
        // clipped: 93.2 becomes 95. Through the chip's layout this becomes the floor that
        // ForwardChips::place() respects.
        return {int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_short))) + 1, lineHeight()};
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        // The chip tells the whole text when its ports are cut.
        if (QWidget* chip = parentWidget()) chip->setToolTip(plainToolTip(isWhole() ? QString() : m_whole));
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(FormKit::white(0.7));
        p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter, ownText(shownText())); // ports: numbers of ours
    }

private:
    [[nodiscard]] int wholeWidth() const { return int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_whole))) + 1; }
    [[nodiscard]] int lineHeight() const { return int(std::ceil(QFontMetricsF(font()).height())); }
    QString m_whole;
    QString m_short;
};

// One running forward: its ports, open in the browser, stop.
class ForwardChip final : public QWidget {
public:
    ForwardChip(ClusterSession& session, const ActiveForward& forward, QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 4, 8, 4);
        row->setSpacing(5);
        row->addWidget(symbolLabel(QStringLiteral("arrow.left.arrow.right"), 10, Brand::accent(), this));
        m_text = new ChipPorts(forward, this);
        row->addWidget(m_text, 1);
        m_open = new FormIconButton(QStringLiteral("globe"), 9, FormKit::white(0.5), this);
        m_stop = new FormIconButton(QStringLiteral("xmark"), 8, FormKit::white(0.5), this);
        row->addWidget(m_open);
        row->addWidget(m_stop);
        const QUrl url = ForwardRules::browserUrl(forward);
        // The URL and the id are copied out of the record, so the click handlers do not depend on
        // the caller's ActiveForward staying alive. The session is captured weakly for the same
        // reason.
        const QUuid id = forward.id;
        connect(m_open, &QAbstractButton::clicked, this, [url] { DesktopServices::current().openUrl(url); });
        QPointer<ClusterSession> guard(&session);
        connect(m_stop, &QAbstractButton::clicked, this, [guard, id] {
            if (guard) guard->stopForward(id);
        });
        retranslate();
    }
    void retranslate() {
        m_open->setToolTip(l10n("Open in browser"));
        // The button shows an icon without text, so the tooltip doubles as the name a screen
        // reader reads.
        m_open->setAccessibleName(m_open->toolTip());
        m_stop->setToolTip(l10n("Stop forwarding"));
        m_stop->setAccessibleName(m_stop->toolTip());
    }
    [[nodiscard]] FormIconButton* openButton() const { return m_open; }
    [[nodiscard]] FormIconButton* stopButton() const { return m_stop; }
    [[nodiscard]] QString shownText() const { return m_text->shownText(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The outline is inset by half a pixel so that the 0.5 wide stroke, centred on it, stays
        // inside the widget.
        const QPainterPath capsule = KitPaint::capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        QColor fill = Brand::accent();
        fill.setAlphaF(0.12);
        p.fillPath(capsule, fill);
        QColor stroke = Brand::accent();
        stroke.setAlphaF(0.3);
        p.setPen(QPen(stroke, 0.5));
        p.drawPath(capsule);
    }

private:
    ChipPorts* m_text;
    FormIconButton* m_open;
    FormIconButton* m_stop;
};

} // namespace

// ---- ForwardRow

ForwardRow::ForwardRow(const QString& label, std::int64_t defaultLocal, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // A Service port's name is the cluster's text: every character shows.
    m_label = new VisibleTextLabel(label, KitFonts::system(11, QFont::Normal, FontDesign::monospaced), FormKit::white(0.9), this);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(symbolLabel(QStringLiteral("arrow.right"), 10, FormKit::white(0.5), this));
    m_local = portField(this);
    // The popover passes a row's own port as the default, so the row for 8080 proposes local port
    // 8080.
    m_local->setText(QString::number(defaultLocal));
    row->addWidget(m_local);
    m_start = new FormIconButton(QStringLiteral("play.fill"), 9, FormKit::white(0.8), this);
    row->addWidget(m_start);
    connect(m_start, &QAbstractButton::clicked, this, &ForwardRow::startIfValid);
    retranslate();
}

QString ForwardRow::label() const { return m_label->text(); }

// A text such as "", "0" or "70000" emits nothing and raises no message, unlike the manual row,
// which answers with a toast. A valid port goes by startRequested to the popover's lambda, which
// adds the remote port.
void ForwardRow::startIfValid() {
    if (const std::optional<int> port = ForwardRules::validPort(m_local->text())) emit startRequested(*port);
}

void ForwardRow::retranslate() {
    m_local->setPlaceholderText(l10n("local"));
    m_start->setToolTip(l10n("Start forwarding"));
    m_start->setAccessibleName(m_start->toolTip());
}

void ForwardRow::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(e);
}

// ---- PortForwardPopover

PortForwardPopover::PortForwardPopover(ClusterSession& session, K8sObject object, ToastCenter& toasts, QWidget* parent)
    : Popover(parent), m_session(&session), m_toasts(&toasts), m_object(std::move(object)) {
    setFixedWidth(270);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    auto* name = new FormKit::ElidedLabel(this);
    name->setFont(KitFonts::system(11, QFont::Medium));
    FormKit::setColor(name, FormKit::white(0.55));
    name->setFullText(text(m_object.name()));
    column->addWidget(name);

    // The form's kind is read once, from the session's selection and not from the object, so the
    // object passed in must be of the selected kind. A later change of selection does not alter a
    // popover already built.
    m_service = session.selectedRef().builtin == ResourceKind::services;
    if (m_service) {
        const std::vector<ServicePort> ports = m_object.servicePorts();
        if (ports.empty()) {
            // Made without text; the retranslate() call that ends the constructor fills it in.
            m_empty = FormKit::label(QString(), KitFonts::system(11), FormKit::white(0.55), this);
            m_empty->setWordWrap(true);
            column->addWidget(m_empty);
        }
        for (const ServicePort& port : ports) {
            auto* row = new ForwardRow(ForwardRules::serviceRowLabel(port), port.port, this);
            // The lambda copies the port, because the vector it comes from ends with this
            // constructor.
            connect(row, &ForwardRow::startRequested, this, [this, port](int local) { startServiceForward(port, local); });
            m_rows.push_back(row);
            column->addWidget(row);
        }
    } else {
        for (std::int64_t port : ForwardRules::podRowPorts(m_object)) {
            auto* row = new ForwardRow(QString::number(port), port, this);
            connect(row, &ForwardRow::startRequested, this, [this, port](int local) { startPodForward(port, local); });
            m_rows.push_back(row);
            column->addWidget(row);
        }
        auto* manual = new QHBoxLayout();
        manual->setSpacing(6);
        m_remote = portField(this);
        m_localManual = portField(this);
        // Declaration order counts here, while the rows above are sorted: ports declared as 8080,
        // 80 give rows 80 and 8080, but both fields start at 8080. Without a declared port the
        // fields are empty and show their placeholders.
        const QString first = ForwardRules::firstDeclaredPort(m_object);
        m_remote->setText(ownText(first)); // a port number
        m_localManual->setText(ownText(first));
        auto* start = new FormIconButton(QStringLiteral("play.fill"), 9, FormKit::white(0.8), this);
        manual->addWidget(m_remote);
        manual->addWidget(symbolLabel(QStringLiteral("arrow.right"), 10, FormKit::white(0.5), this));
        manual->addWidget(m_localManual);
        manual->addStretch(1);
        manual->addWidget(start);
        column->addLayout(manual);
        connect(start, &QAbstractButton::clicked, this, &PortForwardPopover::startManualForward);
    }
    retranslate();
}

// Shared end of the pod rows and the manual row; both ports have passed their checks or come from
// the object. Members are read after close(), so closing must not destroy the popover at once.
void PortForwardPopover::startPodForward(std::int64_t remotePort, std::int64_t localPort) {
    close();
    if (!m_session) return;
    try {
        m_session->startForward(m_object, remotePort, localPort);
    } catch (...) {
        // An exception from startForward() ends here with its text, so the success toast below is
        // reached only when the call returned normally.
        if (m_toasts) m_toasts->error(QString::fromStdString(describe(std::current_exception())));
        return;
    }
    if (m_toasts) m_toasts->success(l10n("Forwarding localhost:%d → %@:%d", localPort, text(m_object.name()), remotePort));
}

void PortForwardPopover::startServiceForward(const ServicePort& port, std::int64_t localPort) {
    // The task started next is discarded and runs on by itself. It has its own copies of the
    // object and port and weak pointers to session and toasts, so nothing in it refers back to the
    // popover.
    close();
    (void)forwardService(m_session, m_toasts, m_object, port, localPort);
}

void PortForwardPopover::startManualForward() {
    if (!m_remote) return;  // a Service has no manual row
    const std::optional<int> remote = ForwardRules::validPort(m_remote->text());
    // The local field is read only once the remote one is valid, so two bad fields still give a
    // single toast. The popover stays open for a correction, since closing is left to
    // startPodForward().
    const std::optional<int> local = remote ? ForwardRules::validPort(m_localManual->text()) : std::nullopt;
    if (!remote || !local) {
        if (m_toasts) m_toasts->error(l10n("Invalid port"));
        return;
    }
    startPodForward(*remote, *local);
}

// The null tests follow the form built: a Service form has no manual fields, and the empty notice
// exists only for a Service without ports. The rows renew their texts in their own changeEvent().
void PortForwardPopover::retranslate() {
    if (m_empty) m_empty->setText(l10n("No ports declared on this service."));
    if (m_remote) m_remote->setPlaceholderText(l10n("port"));
    if (m_localManual) m_localManual->setPlaceholderText(l10n("local"));
}

void PortForwardPopover::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) retranslate();
    Popover::changeEvent(e);
}

// ---- ForwardChips

ForwardChips::ForwardChips(ClusterSession& session, K8sObject object, QWidget* parent)
    : QWidget(parent), m_session(&session), m_object(std::move(object)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets a parent layout ask for the height at a given width, since wrapping chips make a narrow
    // strip taller.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(&session, &ClusterSession::forwardsChanged, this, &ForwardChips::rebuild);
    // Forwards already running when the strip is built get their chips here, without waiting for
    // the next signal.
    rebuild();
}

// Flows the chips left to right, and serves both measuring and moving so that the two cannot
// disagree. Two chips of hint 120 by 22 in a width of 200: the first takes x 0 to 120, the second
// would start at 126 and end at 246, so it goes to y = 22 + 6 = 28, and the height returned is 50.
// No chips give 0.
qreal ForwardChips::place(int width, bool move) const {
    int x = 0, y = 0, lineHeight = 0;
    for (QWidget* c : m_chips) {
        const QSize hint = c->sizeHint();
        const int least = c->minimumSizeHint().width();
        // The test x > 0 keeps a chip wider than the line from leaving an empty line above itself.
        if (x > 0 && x + hint.width() > width) { // the next line
            x = 0;
            y += lineHeight + kSpacing;
            lineHeight = 0;
        }
        // A chip is cut to the room left but not below its minimum. With hint 120 and minimum 90,
        // a line of 100 gives 100, and a line of 80 gives 90, which runs past the edge.
        const int w = std::max(least, std::min(hint.width(), width - x));
        if (move) c->setGeometry(x, y, w, hint.height());
        x += w + kSpacing;
        lineHeight = std::max(lineHeight, hint.height());
    }
    return y + lineHeight;
}

// The preferred size is one unwrapped line: chips of 120 and 100 ask for 120 + 6 + 100 = 226.
QSize ForwardChips::sizeHint() const {
    int w = 0, h = 0;
    for (QWidget* c : m_chips) {
        w += (w > 0 ? kSpacing : 0) + c->sizeHint().width();
        h = std::max(h, c->sizeHint().height());
    }
    return {w, h};
}

// As chips can stand one to a line, the narrowest useful width is the largest single minimum, not
// their sum. The height is that of one line; heightForWidth() gives the wrapped height.
QSize ForwardChips::minimumSizeHint() const {
    int w = 0, h = 0;
    for (QWidget* c : m_chips) {
        w = std::max(w, c->minimumSizeHint().width());
        h = std::max(h, c->sizeHint().height());
    }
    return {w, h};
}

// Measures without moving a chip, so a layout may ask for several widths in turn.
int ForwardChips::heightForWidth(int width) const { return int(place(width, false)); }

void ForwardChips::resizeEvent(QResizeEvent*) { place(width(), true); }

void ForwardChips::setObject(K8sObject object) {
    m_object = std::move(object);
    rebuild();
}

// An index out of range throws std::out_of_range; a negative one becomes a huge unsigned value and
// throws too.
QWidget* ForwardChips::chip(int index) const { return m_chips.at(std::size_t(index)); }

// The cast relies on rebuild() putting nothing but ForwardChip objects into m_chips.
QString ForwardChips::chipText(int index) const { return static_cast<ForwardChip*>(chip(index))->shownText(); }

void ForwardChips::rebuild() {
    QList<ActiveForward> mine;
    // With the session gone the list stays empty, which removes the chips and hides the strip.
    if (m_session) {
        for (const ActiveForward& f : m_session->forwards()) {
            if (ForwardRules::belongsTo(f, m_object)) mine.push_back(f);
        }
    }
    // Unchanged records keep their widgets, so a watch update or another object's forward does not
    // recreate the chips. The first call without forwards ends here as well: two empty lists match
    // and the strip hides.
    if (mine == m_shown && m_chips.size() == std::size_t(mine.size())) {
        setVisible(!mine.isEmpty());
        return;
    }
    for (QWidget* c : m_chips) delete c;
    m_chips.clear();
    m_shown = mine;
    for (const ActiveForward& f : m_shown) {
        // Dereferencing the session holds because m_shown has entries only when the session was
        // found alive above.
        auto* c = new ForwardChip(*m_session, f, this);
        // Qt leaves a child hidden when it is added to a parent that is already visible, so it is
        // shown explicitly.
        c->show();
        m_chips.push_back(c);
    }
    // The parent layout learns of the new hints, and the chips are placed at once, because an
    // unchanged width would bring no resizeEvent() to do it.
    updateGeometry();
    place(width(), true);
    setVisible(!m_shown.isEmpty());
}

void ForwardChips::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) {
        // ForwardChip has no changeEvent() of its own, so its button texts are renewed from here.
        for (QWidget* c : m_chips) static_cast<ForwardChip*>(c)->retranslate();
    }
    QWidget::changeEvent(e);
}

} // namespace tolvik
