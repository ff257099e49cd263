// YamlDiffRunner: the YAML editor's line diff, computed off the main thread, newest only.
//
// request() starts a computation on the thread pool for a pair of texts; only the result
// of the newest request still standing is delivered (computed), on the main thread. A
// request overtaken by another, or withdrawn by cancel() (the editor left its Diff mode),
// runs to its end in the background and its result is dropped. Owned by its editor
// (a child QObject); results after its destruction go nowhere.
//
//   connect(runner, &YamlDiffRunner::computed, view, &YamlDiffView::setChanges);
//   runner->request(original, draft);
#pragma once

#include "kube/core/model/LineDiff.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvik {

class YamlDiffRunner final : public QObject {
    Q_OBJECT
public:
    using Changes = std::vector<LineDiff::LineChange>;
    // The computation; LineDiff::diff unless a test replaces it. Runs on a pool thread.
    using DiffFunction = std::function<Changes(const std::string& oldText, const std::string& newText)>;

    explicit YamlDiffRunner(QObject* parent = nullptr, DiffFunction diff = {});
    ~YamlDiffRunner() override;

    // Withdraws the standing request, if any, and starts this one.
    void request(std::string oldText, std::string newText);
    // Withdraws the standing request: its result will be dropped.
    void cancel();
    [[nodiscard]] bool isComputing() const { return m_standing != 0; }

signals:
    // The newest standing request's result.
    void computed(const std::shared_ptr<const YamlDiffRunner::Changes>& changes);
    // Every computation, delivered or dropped, once it has ended (for tests and waiting).
    void computationEnded();

private:
    std::uint64_t m_nextGeneration = 1;
    std::uint64_t m_standing = 0;  // the generation whose result is wanted; 0: none
    DiffFunction m_diff;
};

} // namespace tolvik
