// JSONOverview: the Overview tab's JSON of the shown object.
//
// Shows ObjectJSON::overviewText of the object (a Secret's values masked unless
// `revealed`), coloured up to 40,000 user-perceived characters and plain beyond, in a
// JSONTextView. The text is built and coloured on the thread pool; until a result arrives
// the tab shows "Rendering…". A rendering is identified by the object's id and the reveal
// flag: it starts when the view comes on screen and whenever that identity changes while it
// is on screen. A new version of the same object on screen renders in place: the shown text
// stays until the new one replaces it, keeping the reader's scroll position and selection
// (as does the same object's text with its values revealed or masked); the text of another
// object shows with nothing selected.
// A result whose rendering is no longer current (another identity or version, the view left
// the screen, the view is gone) is dropped; the pool job runs to its end on copies of its
// own and touches nothing of the view.
//
//   auto* overview = new JSONOverview(parent);
//   overview->setObject(object, /*revealed=*/!DetailActions::masksSecrets(ref, secretsRevealed));
#pragma once

#include "kube/core/model/K8sObject.h"

#include <QWidget>

#include <optional>
#include <string>

class QLabel;
class QStackedLayout;

namespace tolvik {

class JSONTextView;

class JSONOverview final : public QWidget {
    Q_OBJECT
public:
    explicit JSONOverview(QWidget* parent = nullptr);
    ~JSONOverview() override;

    void setObject(const K8sObject& object, bool revealed);
    [[nodiscard]] const std::optional<K8sObject>& object() const { return m_object; }
    [[nodiscard]] bool revealed() const { return m_revealed; }

    // "Rendering…" is shown until the current rendering arrives.
    [[nodiscard]] bool isRendering() const;
    [[nodiscard]] JSONTextView* textView() const { return m_text; }
    // "id#true" / "id#false": what a rendering is for.
    [[nodiscard]] static std::string identity(const K8sObject& object, bool revealed);
    // The dark glass the tab lays over the backdrop behind its text, so that the keys in the
    // accent colour read also where the backdrop is brightest.
    [[nodiscard]] static QColor readingGlass();

signals:
    // A rendering's result is on screen.
    void rendered();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    // In place: the shown text stays until the result replaces it (no "Rendering…").
    void startRendering(bool inPlace = false);

    std::optional<K8sObject> m_object;
    bool m_revealed = true;
    std::string m_identity;
    std::string m_shownObject; // the id of the object whose text the view shows
    quint64 m_generation = 0; // a result is shown only while its generation is current
    QStackedLayout* m_pages;  // of this widget's layout
    QWidget* m_renderingRow;  // child
    QLabel* m_renderingText;  // child
    JSONTextView* m_text;     // child
};

} // namespace tolvik
