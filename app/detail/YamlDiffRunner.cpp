/*
 * Runs each diff on the global thread pool and posts its outcome to the main thread, where it is
 * matched against m_standing. Generations start at 1, so 0 can mean that no result is wanted.
 */
#include "app/detail/YamlDiffRunner.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

namespace tolvik {

YamlDiffRunner::YamlDiffRunner(QObject* parent, DiffFunction diff)
    : QObject(parent), m_diff(std::move(diff)) {
    if (!m_diff) {
        m_diff = [](const std::string& a, const std::string& b) { return LineDiff::diff(a, b); };
    }
}

YamlDiffRunner::~YamlDiffRunner() = default;

void YamlDiffRunner::request(std::string oldText, std::string newText) {
    const std::uint64_t generation = m_nextGeneration++;
    m_standing = generation;
    QPointer<YamlDiffRunner> self(this);
    QThreadPool::globalInstance()->start(
        [self, generation, diff = m_diff, oldText = std::move(oldText), newText = std::move(newText)]() {
            std::shared_ptr<const Changes> changes;
            try {
                changes = std::make_shared<const Changes>(diff(oldText, newText));
            } catch (...) {
                // Out of memory: nothing is shown rather than a wrong diff.
            }
            // Back on the main thread; `self` is only read there.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, generation, changes]() {
                if (!self) return;
                // If request 2 follows request 1, m_standing is 2 and the result of 1 is dropped.
                // A failed diff still clears m_standing, ending isComputing().
                if (self->m_standing == generation) {
                    self->m_standing = 0;
                    if (changes) emit self->computed(changes);
                }
                emit self->computationEnded();
            });
        });
}

void YamlDiffRunner::cancel() { m_standing = 0; }

} // namespace tolvik
