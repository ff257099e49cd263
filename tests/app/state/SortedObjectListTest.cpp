#include "app/state/SortedObjectList.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tolvik;

namespace {

struct Item {
    std::string name;
    int age = 0;
};
using List = SortedObjectList<Item>;
using Ptr = List::Ptr;

Ptr item(std::string name, int age = 0) { return std::make_shared<const Item>(Item{std::move(name), age}); }
bool byName(const Item& a, const Item& b) { return a.name < b.name; }
bool byAge(const Item& a, const Item& b) { return a.age != b.age ? a.age < b.age : a.name < b.name; }

std::vector<std::string> names(const List& list) {
    std::vector<std::string> out;
    for (const auto& p : list.items()) out.push_back(p->name);
    return out;
}

struct Fixture {
    ListChanges changes;
    List list{[](const Item& i) { return i.name; }, &changes};
    QSignalSpy inserted{&changes, &ListChanges::inserted};
    QSignalSpy replaced{&changes, &ListChanges::replaced};
    QSignalSpy removed{&changes, &ListChanges::removed};
    QSignalSpy resorted{&changes, &ListChanges::resorted};
    QSignalSpy reset{&changes, &ListChanges::reset};
};

} // namespace

TEST(SortedObjectListTest, NewObjectsGoToTheirSortedRow) {
    Fixture f;
    f.list.assign({item("b"), item("d")});
    EXPECT_EQ(f.reset.size(), 1);
    EXPECT_EQ(f.list.upsert(item("c"), byName), 1);
    EXPECT_EQ(f.list.upsert(item("a"), byName), 0);
    EXPECT_EQ(f.list.upsert(item("e"), byName), 4);
    EXPECT_EQ(names(f.list), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    ASSERT_EQ(f.inserted.size(), 3);
    EXPECT_EQ(f.inserted[0][0].toInt(), 1);
    EXPECT_EQ(f.inserted[1][0].toInt(), 0);
    EXPECT_EQ(f.inserted[2][0].toInt(), 4);
}

TEST(SortedObjectListTest, KnownObjectsAreReplacedWhereTheyStand) {
    Fixture f;
    f.list.assign({item("a", 1), item("b", 2), item("c", 3)});
    // b's new version would sort last by age; it keeps its row.
    auto newer = item("b", 9);
    EXPECT_EQ(f.list.upsert(newer, byAge), 1);
    EXPECT_EQ(names(f.list), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(f.list.items()[1], newer);
    EXPECT_EQ(f.list.find("b"), newer);
    ASSERT_EQ(f.replaced.size(), 1);
    EXPECT_EQ(f.replaced[0][0].toInt(), 1);
    EXPECT_EQ(f.inserted.size(), 0);
    // The moved-out-of-order row is still found again (replace and remove).
    EXPECT_EQ(f.list.upsert(item("b", 0), byAge), 1);
    EXPECT_TRUE(f.list.remove("b", byAge));
    EXPECT_EQ(names(f.list), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(f.removed[0][0].toInt(), 1);
}

TEST(SortedObjectListTest, RemovingAnUnknownIdentityChangesNothing) {
    Fixture f;
    f.list.assign({item("a"), item("b")});
    EXPECT_FALSE(f.list.remove("zz", byName));
    EXPECT_EQ(f.list.size(), 2);
    EXPECT_EQ(f.removed.size(), 0);
}

TEST(SortedObjectListTest, AssignKeepsOneObjectPerIdentityAndResortAnnounces) {
    Fixture f;
    f.list.assign({item("a", 3), item("b", 1), item("a", 7)});
    EXPECT_EQ(names(f.list), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(f.list.find("a")->age, 3);
    f.list.resort(byAge);
    EXPECT_EQ(names(f.list), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(f.resorted.size(), 1);
    f.list.clear();
    EXPECT_TRUE(f.list.empty());
    EXPECT_FALSE(f.list.contains("a"));
    EXPECT_EQ(f.reset.size(), 2);
}
