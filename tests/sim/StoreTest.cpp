// The store's cached texts: list items lose exactly their top-level type members.
#include "sim/Store.h"

#include <gtest/gtest.h>

using namespace tolvik::sim;

TEST(StoredObjectText, ItemTextDropsOnlyTheTopLevelTypeMembers) {
    // The samples put the two names where a plain text search would go wrong: in nested objects,
    // in strings with escaped quotes, and as the last or sole member, where no stray comma may
    // remain.
    for (const Json& object : {
             Json{{"apiVersion", "v1"}, {"kind", "Pod"}, {"metadata", {{"name", "p"}, {"ownerReferences", Json::array({{{"kind", "ReplicaSet"}, {"apiVersion", "apps/v1"}}})}}}},
             Json{{"apiVersion", "v1"}, {"binaryData", Json::object()}, {"data", {{"kind", "\"kind\":\"x\","}, {"a\\\"b", "c"}}}, {"kind", "ConfigMap"}, {"metadata", {{"name", "c"}}}},
             Json{{"data", Json::object()}, {"kind", "Last"}},
             Json{{"kind", "Only"}},
             Json{{"apiVersion", "example.com/v1"}, {"kind", "Widget"}, {"spec", {{"kind", "nested"}, {"list", Json::array({"apiVersion", "kind"})}}}}}) {
        StoredObject stored(object, 1);
        Json expected = object;
        expected.erase("apiVersion");
        expected.erase("kind");
        // Parsing first means that broken JSON fails the test as well as a missing nested member.
        EXPECT_EQ(Json::parse(stored.itemText()), expected) << stored.itemText();
    }
}
