/*
 * Builds the tab's toolbar and menus and keeps one terminal pane that matches the state object.
 * Menu actions and the reconnect button change the state first and then call showPane, which
 * compares the new pane identity with the one on screen and replaces the pane only when they
 * differ. The toolbar labels and the menu checkmarks are refreshed on each of those calls, whether
 * or not the pane changes. The menus are filled once; later passes only update their icons and,
 * for the modes, their titles.
 */
#include "app/terminal/ExecTab.h"

#include "app/common/MenuChip.h"
#include "app/terminal/TerminalPane.h"
#include "ui-kit/Components.h"
#include "ui-kit/DarkLook.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/Symbols.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace tolvik {

namespace {

QStringList containerNamesOf(const K8sObject& pod) {
    QStringList names;
    for (const std::string& name : pod.containerNames()) names.append(QString::fromStdString(name));
    return names;
}

// The line under the toolbar: white at 0.06.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(255, 255, 255, 15)); }
};

// A null icon takes the mark off an action that had one, so refreshMenus can set the icon on every
// action without tracking the previous choice.
QIcon checkmark(bool on) {
    if (!on) return {};
    return QIcon(Symbols::pixmap(QStringLiteral("checkmark"), 12, QColor(255, 255, 255, 220)));
}

} // namespace

// The state is built from m_pod, not from the parameter, which has been moved from by then. This
// works because the class declares m_pod before m_state, so keep that order.
ExecTab::ExecTab(std::shared_ptr<K8sClient> client, K8sObject pod, QWidget* parent)
    : QWidget(parent), m_client(std::move(client)), m_pod(std::move(pod)), m_state(containerNamesOf(m_pod)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolbar = new QWidget(this);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);

    m_containerButton = new MenuChip(MenuChip::containerLook(), toolbar);
    m_containerMenu = new QMenu(this);
    m_containerButton->setMenu(m_containerMenu);

    MenuChip::Look modeLook;
    modeLook.font = KitFonts::system(10, QFont::Normal, FontDesign::monospaced);
    modeLook.chevronSize = 6;
    modeLook.color = QColor::fromRgbF(1, 1, 1, 0.45f);
    modeLook.spacing = 4;
    m_modeButton = new MenuChip(modeLook, toolbar);
    m_modeMenu = new QMenu(this);
    m_modeButton->setMenu(m_modeMenu);

    auto* reconnect = new KitButton(QString(), std::make_shared<PressableStyle>(), toolbar);
    reconnect->setSymbol(QStringLiteral("arrow.clockwise"));
    reconnect->setFont(KitFonts::system(11));
    reconnect->setLabelColor(QColor::fromRgbF(1, 1, 1, 0.6f));
    reconnect->setCursor(Qt::PointingHandCursor);
    m_reconnectButton = reconnect;

    row->addWidget(m_containerButton, 0, Qt::AlignVCenter);
    row->addWidget(m_modeButton, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_reconnectButton, 0, Qt::AlignVCenter);
    // The container names never change after construction, so the visibility is settled once here.
    m_containerButton->setVisible(m_state.showsContainerMenu());

    column->addWidget(toolbar);
    column->addWidget(new Divider(this));

    connect(m_reconnectButton, &QAbstractButton::clicked, this, &ExecTab::reconnect);

    // buildMenus has to run first, because retranslate fills in the titles of the mode actions it
    // creates. showPane comes last, since it creates the pane that starts the session.
    buildMenus();
    retranslate();
    showPane();
}

ExecTab::~ExecTab() = default;

void ExecTab::chooseContainer(const QString& name) {
    m_state.chooseContainer(name);
    showPane();
}

void ExecTab::chooseMode(TerminalMode mode) {
    m_state.chooseMode(mode);
    showPane();
}

void ExecTab::reconnect() {
    m_state.reconnect();
    showPane();
}

// Brings the toolbar and the pane in line with m_state. The first call always builds a pane,
// because m_pane is still null.
void ExecTab::showPane() {
    const QString identity = m_state.paneIdentity();
    const std::optional<QString> current = m_state.currentContainer();
    m_containerButton->setText(current.value_or(QString()));
    m_containerButton->updateGeometry();
    m_modeButton->setText(ExecTabState::toolbarLabel(m_state.mode()));
    m_modeButton->updateGeometry();
    refreshMenus();
    // Choosing the container or mode that is already chosen ends here and keeps the session.
    // Picking the default container by name for the first time does not: the identity gains the
    // name, so a new session starts.
    if (m_pane && identity == m_paneIdentity) return;
    // Read before the delete, because the focused widget may be inside the old pane and goes away
    // with it.
    const bool hadFocus = m_pane && m_pane->isAncestorOf(QApplication::focusWidget());
    delete m_pane; // disconnects the old session
    m_paneIdentity = identity;
    m_pane = new TerminalPane(m_client, m_pod, current, m_state.mode(), this);
    static_cast<QVBoxLayout*>(layout())->addWidget(m_pane, 1);
    setFocusProxy(m_pane); // focusing the tab puts the keyboard in the terminal
    if (hadFocus) m_pane->setFocus();
}

// Must run once only, since a second call would append the same actions again.
void ExecTab::buildMenus() {
    for (const QString& name : m_state.containerNames()) {
        QAction* action = addVisibleTextAction(m_containerMenu, name); // names shown exactly as the pod gives them
        action->setData(name); // its text() writes an "&" as "&&"
        // The name is captured by value, so the action keeps its own copy after the loop ends.
        connect(action, &QAction::triggered, this, [this, name] { chooseContainer(name); });
    }
    for (const TerminalMode mode : kTerminalModes) {
        QAction* action = m_modeMenu->addAction(QString());
        action->setData(rawValue(mode));
        connect(action, &QAction::triggered, this, [this, mode] { chooseMode(mode); });
    }
}

void ExecTab::refreshMenus() {
    const std::optional<QString> current = m_state.currentContainer();
    for (QAction* action : m_containerMenu->actions()) action->setIcon(checkmark(current == action->data().toString()));
    const QList<QAction*> modes = m_modeMenu->actions();
    // Actions are paired with modes by position, which relies on buildMenus adding them in the
    // order of kTerminalModes.
    for (qsizetype i = 0; i < modes.size() && i < qsizetype(std::size(kTerminalModes)); ++i) {
        const TerminalMode mode = kTerminalModes[i];
        modes[i]->setText(ownText(ExecTabState::menuTitle(mode)));
        modes[i]->setIcon(checkmark(m_state.mode() == mode));
    }
}

// The container button is left out because its text is a name from the pod, not a translated
// string. The reconnect button has an empty label, so its accessible name must be set apart.
void ExecTab::retranslate() {
    m_reconnectButton->setToolTip(l10n("Reconnect"));
    m_reconnectButton->setAccessibleName(l10n("Reconnect"));
    m_modeButton->setText(ExecTabState::toolbarLabel(m_state.mode()));
    m_modeButton->updateGeometry();
    refreshMenus();
}

void ExecTab::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(e);
}

} // namespace tolvik
