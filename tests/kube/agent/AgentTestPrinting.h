// Readable gtest output for the agent's values.
#pragma once

#include "kube/agent/AIAction.h"
#include "kube/agent/AIAgentSession.h"

#include <ostream>

namespace tolvik {

inline void PrintTo(const AIAction& a, std::ostream* os) {
    switch (a.kind()) {
    case AIAction::Kind::editFile:
        *os << "editFile(path: \"" << a.path().toStdString() << "\", content: \"" << a.content().toStdString()
            << "\", reason: \"" << a.reason().toStdString() << "\")";
        return;
    case AIAction::Kind::runCommand:
        *os << "runCommand(command: \"" << a.command().toStdString() << "\", reason: \"" << a.reason().toStdString() << "\")";
        return;
    case AIAction::Kind::done: *os << "done(yaml: \"" << a.yaml().toStdString() << "\")"; return;
    }
}

inline void PrintTo(const AIAgentSession::TurnResult& r, std::ostream* os) {
    switch (r.kind) {
    case AIAgentSession::TurnResult::Kind::action:
        *os << "action(";
        if (r.proposedAction) PrintTo(*r.proposedAction, os);
        *os << ")";
        return;
    case AIAgentSession::TurnResult::Kind::rawText: *os << "rawText(\"" << r.text.toStdString() << "\")"; return;
    case AIAgentSession::TurnResult::Kind::failed: *os << "failed(\"" << r.text.toStdString() << "\")"; return;
    }
}

} // namespace tolvik
