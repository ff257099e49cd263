// Helpers shared by the kit's tests: a theme set for one test, colour comparison.
#pragma once

#include "ui-kit/Brand.h"

#include <QColor>

#include <cmath>

namespace tolvik::test {

// Sets the stored accent theme for one scope and puts the previous one back.
class ScopedTheme {
public:
    explicit ScopedTheme(AccentTheme theme) : m_previous(Brand::theme()) { Brand::setTheme(theme); }
    ~ScopedTheme() { Brand::setTheme(m_previous); }
    ScopedTheme(const ScopedTheme&) = delete;
    ScopedTheme& operator=(const ScopedTheme&) = delete;

private:
    AccentTheme m_previous;
};

inline bool sameColour(const QColor& a, const QColor& b, double tolerance = 0.006) {
    return std::abs(a.redF() - b.redF()) <= tolerance && std::abs(a.greenF() - b.greenF()) <= tolerance &&
           std::abs(a.blueF() - b.blueF()) <= tolerance && std::abs(a.alphaF() - b.alphaF()) <= tolerance;
}

} // namespace tolvik::test
