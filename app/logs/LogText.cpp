#include "app/logs/LogText.h"

namespace tolvik {

LogUpdatePlan planLogUpdate(const QList<LogTextLine>& rendered, const QList<LogTextLine>& next) {
    const qsizetype old = rendered.size();
    if (next.size() < old) return {LogUpdatePlan::Kind::renderAll, 0};
    // Lists that share their storage are equal as far as the old one goes.
    if (rendered.constData() != next.constData()) {
        for (qsizetype i = 0; i < old; ++i) {
            if (!(rendered[i] == next[i])) return {LogUpdatePlan::Kind::renderAll, 0};
        }
    }
    if (next.size() == old) return {LogUpdatePlan::Kind::unchanged, old};
    return {LogUpdatePlan::Kind::append, old};
}

namespace LogText {

qsizetype displayLength(const LogTextLine& line) noexcept {
    return (line.prefix ? line.prefix->size() + 2 : 0) + line.text.size();
}

QString displayText(const LogTextLine& line) {
    if (!line.prefix) return line.text;
    return *line.prefix + QStringLiteral("  ") + line.text;
}

QString plainText(const QList<LogTextLine>& lines, qsizetype from) {
    qsizetype size = 0;
    for (qsizetype i = from; i < lines.size(); ++i) size += displayLength(lines[i]) + (breakBefore(i) ? 1 : 0);
    QString out;
    out.reserve(size);
    for (qsizetype i = from; i < lines.size(); ++i) {
        if (breakBefore(i)) out += QLatin1Char('\n');
        const LogTextLine& line = lines[i];
        if (line.prefix) {
            out += *line.prefix;
            out += QLatin1String("  ");
        }
        out += line.text;
    }
    return out;
}

const std::array<QColor, 6>& podTintPalette() {
    static const std::array<QColor, 6> palette = {
        QColor::fromRgbF(0.45f, 0.75f, 1.0f), QColor::fromRgbF(0.6f, 0.85f, 0.55f), QColor::fromRgbF(0.95f, 0.7f, 0.4f),
        QColor::fromRgbF(0.8f, 0.62f, 0.98f), QColor::fromRgbF(0.4f, 0.85f, 0.85f), QColor::fromRgbF(0.98f, 0.62f, 0.72f),
    };
    return palette;
}

QColor podTint(qsizetype podIndex) {
    const auto& palette = podTintPalette();
    return palette[std::size_t(podIndex % qsizetype(palette.size()))];
}

} // namespace LogText

} // namespace tolvik
