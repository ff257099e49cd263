#include "ui-kit/DarkLook.h"

#include "ui-kit/Brand.h"
#include "ui-kit/KitStyle.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace tolvik {

void applyDarkLook(QApplication& app) {
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QColor window(22, 22, 28);
    const QColor base(28, 28, 34);
    const QColor text(235, 235, 240);
    const QColor muted(150, 150, 160);
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(34, 34, 42));
    p.setColor(QPalette::ToolTipBase, QColor(44, 44, 52));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, muted);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(44, 44, 52));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, QColor(70, 70, 80));
    p.setColor(QPalette::Midlight, QColor(56, 56, 66));
    p.setColor(QPalette::Mid, QColor(40, 40, 48));
    p.setColor(QPalette::Dark, QColor(16, 16, 20));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, Brand::accent());
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, Brand::accent().lighter(130));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(110, 110, 120));
    app.setPalette(p);
    app.setFont(KitFonts::style(TextStyle::body));
}

} // namespace tolvik
