// SuitUp: the one-line commands that add a cluster to the kubeconfig, and the row that
// shows one and copies it.
//
// SuitUpCommand::all() is a fixed table of six, one per provider with a command-line
// tool (no entry for Docker Desktop, k3s, Rancher, local or generic clusters). A click on
// a row puts the command on the clipboard exactly as written, placeholders included, and
// shows "Copied. Paste it in your terminal." until 1.6 s after the last click (kit clock).
// A row too narrow for its command cuts it in the middle and carries it whole in its
// tooltip; the copy is always the whole command. When the copy mark changes its symbol
// (to the checkmark and back), the old one shrinks and fades out while the new one grows
// and fades in (snappy spring); with reduce motion on the new one shows at once.
//
//   for (const SuitUpCommand& item : SuitUpCommand::all()) grid->addWidget(new SuitUpCommandRow(item));
#pragma once

#include "kube/auth/ClusterFlavor.h"

#include <QAbstractButton>

#include <array>
#include <memory>

namespace tolvik {

class KitTimer;
class SpringAnimator;

struct SuitUpCommand {
    ClusterFlavor flavor;
    QString command;
    [[nodiscard]] const QString& id() const { return command; }
    [[nodiscard]] static const std::array<SuitUpCommand, 6>& all();
};

class SuitUpCommandRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit SuitUpCommandRow(SuitUpCommand item, QWidget* parent = nullptr);
    ~SuitUpCommandRow() override;

    [[nodiscard]] const SuitUpCommand& item() const { return m_item; }
    [[nodiscard]] bool isCopied() const { return m_copied; }
    static constexpr std::chrono::milliseconds copiedFor{1600};

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    // Whether the row is wide enough to show its whole command (else it is cut in the
    // middle and the tooltip carries it whole).
    [[nodiscard]] bool showsWholeCommand() const;
    // How far the copy mark's new symbol has replaced the old one (1: done).
    [[nodiscard]] double markReplace() const;

    // The copy mark's two symbols at replace progress `progress`.
    struct MarkLook {
        double oldOpacity, oldScale, newOpacity, newScale;
    };
    [[nodiscard]] static MarkLook markLook(double progress);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void copy();
    void setCopied(bool copied);
    void retranslate();

    SuitUpCommand m_item;
    bool m_copied = false;
    std::unique_ptr<KitTimer> m_reset;
    SpringAnimator* m_press; // child
    SpringAnimator* m_mark;  // child: the copy mark's replace
    bool m_markWasCopied = false; // the symbol the replace starts from
};

} // namespace tolvik
