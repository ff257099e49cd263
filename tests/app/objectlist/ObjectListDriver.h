// ObjectListDriver: what the object list tests do as a user would: find a row by name,
// open its menu from the ellipsis button, choose an item, press an alert's button.
//
//   ObjectListDriver list(*view);
//   choose(list.openMenu("web"), "Delete…");
//   press(view->alert(), "Delete");
#pragma once

#include "app/objectlist/ObjectListModel.h"
#include "app/objectlist/ObjectListView.h"
#include "app/objectlist/ObjectRowsView.h"
#include "ui-kit/Components.h"

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

namespace tolvik::test {

struct ObjectListDriver {
    ObjectListView& view;

    [[nodiscard]] ObjectRowsView& rows() const { return *view.rows(); }
    [[nodiscard]] int rowOf(const std::string& name) const {
        for (int row = 0; row < view.model().rowCount(); ++row) {
            if (view.model().objectAt(row)->name() == name) return row;
        }
        return -1;
    }
    [[nodiscard]] QPoint centreOf(const std::string& name) const {
        return rows().visualRect(view.model().index(rowOf(name))).center();
    }
    void click(const std::string& name) const { QTest::mouseClick(rows().viewport(), Qt::LeftButton, {}, centreOf(name)); }
    // Points at the row, clicks its ellipsis button and returns the menu that opened.
    QMenu* openMenu(const std::string& name) const {
        const QRect button = rows().menuButtonRect(rowOf(name));
        QTest::mouseMove(rows().viewport(), button.center());
        QTest::mouseClick(rows().viewport(), Qt::LeftButton, {}, button.center());
        EXPECT_TRUE(rows().showsMenuButton(rowOf(name))) << "kept while its menu is open";
        return view.rowMenu();
    }
};

inline void choose(QMenu* menu, const QString& title) {
    ASSERT_NE(menu, nullptr);
    for (QAction* a : menu->actions()) {
        if (a->text() == title) {
            a->trigger();
            menu->close();
            return;
        }
    }
    ADD_FAILURE() << "no menu item " << title.toStdString();
}

inline void press(ConfirmationSheet* box, const QString& title) {
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(box->confirmButton()), static_cast<QAbstractButton*>(box->cancelButton())}) {
        if (b->text() == title) {
            b->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << title.toStdString();
}

} // namespace tolvik::test
