#include "app/state/SortedObjectList.h"

#include <QSignalSpy>

#include <algorithm>
#include <random>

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

// ---- against a plain sorted vector, in lists long enough to span many chunks

namespace {

// The list as one vector with the same rules: new objects before the first one that does
// not sort before them, known ones replaced where they stand, rows found again by their
// sort position first and by a scan when a replacement sorts elsewhere.
struct PlainList {
    std::vector<Ptr> items;

    int rowOf(const std::string& name) const {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i]->name == name) return int(i);
        }
        return -1;
    }
    // The row and what was announced: 'i'nserted or 'r'eplaced.
    std::pair<int, char> upsert(const Ptr& object, const List::Less& less) {
        if (const int row = rowOf(object->name); row >= 0) {
            items[std::size_t(row)] = object;
            return {row, 'r'};
        }
        const auto at = std::partition_point(items.begin(), items.end(), [&](const Ptr& e) { return less(*e, *object); });
        const int row = int(at - items.begin());
        items.insert(at, object);
        return {row, 'i'};
    }
    int remove(const std::string& name) {
        const int row = rowOf(name);
        if (row >= 0) items.erase(items.begin() + row);
        return row;
    }
};

struct Op {
    char kind; // 'u'psert or 'd'elete
    std::string name;
    int age = 0;
};

std::vector<std::pair<std::string, std::vector<Op>>> opSequences() {
    std::vector<std::pair<std::string, std::vector<Op>>> out;
    std::mt19937 random(7);
    const auto name = [&](int range) { return "pod-" + std::to_string(random() % unsigned(range)); };
    // Many new names: the list grows across many chunks, splitting as it goes.
    std::vector<Op> growth;
    for (int i = 0; i < 3000; ++i) growth.push_back({'u', name(100000), int(random() % 50)});
    out.emplace_back("growing to thousands of rows", std::move(growth));
    // Few names: most events replace or delete a listed object, and ages tie often.
    std::vector<Op> churn;
    for (int i = 0; i < 3000; ++i) churn.push_back({random() % 3 == 0 ? 'd' : 'u', name(1500), int(random() % 5)});
    out.emplace_back("replacing and deleting among equal ages", std::move(churn));
    // Deleting everything listed, then listing again.
    std::vector<Op> drain;
    for (int i = 0; i < 1200; ++i) drain.push_back({'u', "pod-" + std::to_string(i), i % 7});
    for (int i = 0; i < 1200; ++i) drain.push_back({'d', "pod-" + std::to_string((i * 7) % 1200), 0});
    for (int i = 0; i < 10; ++i) drain.push_back({'u', "pod-" + std::to_string(i), 0});
    out.emplace_back("emptied and filled again", std::move(drain));
    return out;
}

} // namespace

TEST(SortedObjectListTest, RowsAndNoticesMatchAPlainSortedVector) {
    for (const auto& [label, ops] : opSequences()) {
        for (const List::Less& less : {List::Less(byName), List::Less(byAge)}) {
            SCOPED_TRACE(label);
            Fixture f;
            PlainList plain;
            // A first list of 600 already sorted objects, as a list answer gives.
            std::vector<Ptr> first;
            for (int i = 0; i < 600; ++i) first.push_back(item("pod-" + std::to_string(i * 11), i % 3));
            std::stable_sort(first.begin(), first.end(), [&](const Ptr& a, const Ptr& b) { return less(*a, *b); });
            f.list.assign(first);
            plain.items = first;
            for (const Op& op : ops) {
                if (op.kind == 'u') {
                    const Ptr object = item(op.name, op.age);
                    const auto [row, notice] = plain.upsert(object, less);
                    ASSERT_EQ(f.list.upsert(object, less), row) << op.name;
                    QSignalSpy& spy = notice == 'i' ? f.inserted : f.replaced;
                    ASSERT_EQ(spy.takeLast()[0].toInt(), row);
                } else {
                    const int row = plain.remove(op.name);
                    ASSERT_EQ(f.list.remove(op.name, less), row >= 0) << op.name;
                    if (row >= 0) {
                        ASSERT_EQ(f.removed.takeLast()[0].toInt(), row);
                    }
                }
                ASSERT_EQ(f.list.size(), int(plain.items.size()));
            }
            // Every row holds the plain vector's object, read by position and in order.
            std::size_t i = 0;
            for (const Ptr& p : f.list.items()) {
                ASSERT_EQ(p, plain.items[i]);
                ASSERT_EQ(f.list.items()[i], plain.items[i]);
                ++i;
            }
            EXPECT_EQ(i, plain.items.size());
        }
    }
}
