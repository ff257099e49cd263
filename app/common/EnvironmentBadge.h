// EnvironmentBadge: the small capsule that names a context's environment class ("PROD").
//
// The code is the same in every language; the tooltip ("%@ environment") is localised and
// follows a language switch. The badge keeps its ideal size: neighbours truncate, it never
// does. A context without a class gets no badge (the caller leaves it out).
//
//   if (auto env = ClusterEnvironment::detect(name)) row->addWidget(new EnvironmentBadge(*env, true));
#pragma once

#include "app/common/ClusterEnvironment.h"

#include <QWidget>

namespace tolvik {

class EnvironmentBadge : public QWidget {
    Q_OBJECT
public:
    EnvironmentBadge(ClusterEnvironment env, bool compact, QWidget* parent = nullptr);

    [[nodiscard]] ClusterEnvironment env() const { return m_env; }
    // "PROD", "STG", "HML", "QA", "UAT", "DEV", "SBX".
    [[nodiscard]] static QString code(ClusterEnvironment env);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* e) override;

private:
    [[nodiscard]] QFont codeFont() const;
    void retranslate();

    ClusterEnvironment m_env;
    bool m_compact;
};

} // namespace tolvik
