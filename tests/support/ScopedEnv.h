// ScopedEnv: sets (or unsets) one environment variable for the life of the object and
// puts the old value back afterwards.
//
//   ScopedEnv home("HOME", QByteArray("/tmp/home"));
//   ScopedEnv noPath("PATH", std::nullopt);
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace tolvik::test {

class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<QByteArray> value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        if (value) qputenv(name, *value);
        else qunsetenv(name);
    }
    ~ScopedEnv() {
        if (m_had) qputenv(m_name, m_old);
        else qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace tolvik::test
