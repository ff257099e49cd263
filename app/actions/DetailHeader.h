// DetailHeader: the top block of the detail pane: the object's name (two lines at most),
// a muted line with the list kind's symbol and label, the namespace and the age (each whole
// or cut at its end: MetadataLine), the action bar at the right, and below them the status
// pill and the slot for the object's running port-forward chips. The name, the namespace and a custom kind's label are the server's
// text: every character shows, hidden ones marked.
//
// The action bar keeps its icons' size and spacing at every width. When the pane is too
// narrow to leave the name readable beside it, or to show the name and the line under it
// there as fully as under a bar above them, the bar moves above the name, still at the
// right edge, and the name takes the whole width: a wider header never shows less.
//
// Holds nothing of its own: setObject() shows the values it is given. The kind comes from
// the list (the session's selected reference), never from the object.
//
//   header->setObject(object, session.selectedRef(), object.summary(session.selectedRef()), now);
#pragma once

#include "kube/core/model/K8sObject.h"
#include "kube/core/model/ObjectSummary.h"
#include "kube/core/model/ResourceKind.h"

#include <QWidget>

#include <chrono>
#include <optional>

class QBoxLayout;
class QHBoxLayout;

namespace tolvik {

class ActionBar;
class ElidedLine;
class MetadataLine;
class NameLabel;
class StatusPill;

class DetailHeader final : public QWidget {
    Q_OBJECT
public:
    explicit DetailHeader(QWidget* parent = nullptr);

    void setObject(const K8sObject& object, const ResourceRef& ref, const ObjectSummary& summary,
                   std::chrono::system_clock::time_point now);
    // Re-reads the kind's label (a language change) for the last object shown.
    void retranslate();
    // Puts `chips` after the pill, or in a row of their own below it when both do not fit
    // the width (replacing what was there; null: nothing).
    void setForwardChips(QWidget* chips);

    [[nodiscard]] ActionBar* actionBar() const { return m_bar; }
    [[nodiscard]] NameLabel* nameLabel() const { return m_name; }
    [[nodiscard]] StatusPill* statusPill() const { return m_pill; }
    [[nodiscard]] MetadataLine* metadataLine() const { return m_meta; }
    [[nodiscard]] ElidedLine* kindLabel() const;
    [[nodiscard]] ElidedLine* namespaceLabel() const;
    // The texts of the metadata line after the symbol: label, then "·" and namespace, then "·" and age.
    [[nodiscard]] QStringList metadataTexts() const;
    [[nodiscard]] QString symbol() const { return m_symbolName; }
    // Whether the bar stands above the name (a pane too narrow for both in one row).
    [[nodiscard]] bool barAboveName() const;

    // The width the name keeps beside the bar before the bar moves above it.
    static constexpr int nameRoom = 120;

protected:
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeBar();
    void placeChips();

    QBoxLayout* m_titleRow; // name block and bar
    NameLabel* m_name;      // child
    MetadataLine* m_meta;   // child
    ActionBar* m_bar;       // child
    StatusPill* m_pill;     // child
    QHBoxLayout* m_status;  // of the status row
    QWidget* m_chips = nullptr; // child, from setForwardChips
    QString m_symbolName;
    std::optional<ResourceRef> m_ref;
    std::optional<QString> m_namespaceText; // of the object shown
    std::optional<QString> m_ageText;
};

} // namespace tolvik
