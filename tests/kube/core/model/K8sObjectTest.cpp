// Objects, identity, dates, decoding of list answers and watch lines, key-path reads.
#include "kube/core/model/InternetDate.h"
#include "kube/core/model/Json.h"
#include "kube/core/model/K8sObject.h"
#include "kube/core/model/ObjectDecoding.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tolvik;
using namespace std::chrono;

namespace {

// Goes through both parsing and decoding. It throws instead of asserting because a fatal gtest
// assertion cannot stand in a function that returns a value; the exception fails the calling test.
K8sObject object(const std::string& json) {
    auto decoded = decodeObject(parseJson(json));
    if (!decoded) throw std::runtime_error("no object: " + json);
    return *decoded;
}

} // namespace

TEST(InternetDate, AcceptsOnlyTheStrictForm) {
    // The reference instant for the offset forms below: 14:30 less 2:30 and 07:00 plus 5:00 both
    // come to 12:00 UTC.
    const sys_seconds noon = sys_days(2024y / May / 1) + 12h;
    EXPECT_EQ(parseInternetDateTime("2024-05-01T12:00:00Z"), noon);
    EXPECT_EQ(parseInternetDateTime("2024-05-01T14:30:00+02:30"), noon);
    EXPECT_EQ(parseInternetDateTime("2024-05-01T07:00:00-05:00"), noon);
    EXPECT_EQ(parseInternetDateTime("2024-02-29T00:00:00Z"), sys_days(2024y / February / 29));
    // One second before the epoch is a real result of -1, so failure has to be told apart by an
    // empty optional and not by a negative count.
    EXPECT_EQ(parseInternetDateTime("1969-12-31T23:59:59Z"), sys_seconds(seconds(-1)));
    // Most entries differ from a valid text in one respect. 2023 has no 29 February and April has
    // no 31st, so the day is checked against its month and year. "+024" fills the four places of
    // the year but puts a sign where a digit belongs.
    for (const char* bad : {"2024-05-01T12:00:00.5Z", "2024-05-01T12:00:00", "2024-05-01", "2024-05-01t12:00:00Z",
                            "2024-05-01T12:00:00z", "2024-05-01 12:00:00Z", "2024-05-01T12:00:00+0200", "2023-02-29T00:00:00Z",
                            "2024-13-01T00:00:00Z", "2024-05-01T24:00:00Z", "2024-05-01T12:60:00Z", "2024-05-01T12:00:60Z",
                            "2024-04-31T00:00:00Z", "+024-05-01T12:00:00Z", "2024-05-01T12:00:00+24:00", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(parseInternetDateTime(bad), std::nullopt);
    }
}

TEST(K8sObject, IdentityIsUidElseNamespaceSlashName) {
    EXPECT_EQ(object(R"({"metadata":{"uid":"abc","name":"web","namespace":"prod"}})").id(), "abc");
    // An empty uid counts as no uid, or all objects without one would share the identity "".
    EXPECT_EQ(object(R"({"metadata":{"uid":"","name":"web","namespace":"prod"}})").id(), "prod/web");
    EXPECT_EQ(object(R"({"metadata":{"name":"web","namespace":"prod"}})").id(), "prod/web");
    // Cluster-scoped and empty namespace share an identity.
    EXPECT_EQ(object(R"({"metadata":{"name":"web"}})").id(), "/web");
    EXPECT_EQ(object(R"({"metadata":{"name":"web","namespace":""}})").id(), "/web");
    // Built directly, with an empty object as raw value, so the identity must come from the
    // constructor's arguments and not from the JSON.
    EXPECT_EQ(K8sObject("", "web", std::nullopt, std::nullopt, std::nullopt, AnyCodable::object({})).id(), "/web");
}

TEST(K8sObject, MetadataCopies) {
    const K8sObject obj = object(R"({"metadata":{"uid":"u-1","name":"web","namespace":"prod",
        "creationTimestamp":"2024-05-01T12:00:00Z","resourceVersion":"123"},"spec":{}})");
    EXPECT_EQ(obj.uid(), "u-1");
    EXPECT_EQ(obj.name(), "web");
    EXPECT_EQ(obj.namespaceName(), "prod");
    EXPECT_EQ(obj.creationTimestamp(), sys_days(2024y / May / 1) + 12h);
    EXPECT_EQ(obj.resourceVersion(), "123");
    EXPECT_TRUE(obj.raw().contains("spec"));
    EXPECT_FALSE(obj.raw().contains("kind"));  // nothing is added

    // A date that does not parse costs only the date: the object is still made and its labels can
    // be read.
    const K8sObject fractional = object(R"({"metadata":{"name":"x","creationTimestamp":"2024-05-01T12:00:00.5Z","labels":{"a":"b"}}})");
    EXPECT_EQ(fractional.creationTimestamp(), std::nullopt);
    EXPECT_EQ(fractional.string({"metadata", "labels", "a"}), "b");

    // Members of the wrong type read as absent and do not stop decoding. An absent uid is an empty
    // string, while the other three are empty optionals.
    const K8sObject bare = object(R"({"metadata":{"name":"x","uid":5,"namespace":1,"resourceVersion":2,"creationTimestamp":3}})");
    EXPECT_EQ(bare.uid(), "");
    EXPECT_EQ(bare.namespaceName(), std::nullopt);
    EXPECT_EQ(bare.resourceVersion(), std::nullopt);
    EXPECT_EQ(bare.creationTimestamp(), std::nullopt);
}

TEST(K8sObject, MadeOnlyWithAStringName) {
    // The name is the one member an object cannot do without. A name that is not a string,
    // metadata that is no object, and a top-level array all give no object, without throwing.
    for (const char* json : {R"({"metadata":{"name":5}})", R"({"metadata":"x"})", R"({"spec":{}})", R"({"metadata":{}})", R"([1])"}) {
        SCOPED_TRACE(json);
        EXPECT_EQ(decodeObject(parseJson(json)), std::nullopt);
    }
}

TEST(K8sObject, EqualityIsDeep) {
    const K8sObject a = object(R"({"metadata":{"uid":"u","name":"web"},"status":{"phase":"Running"}})");
    const K8sObject b = object(R"({"metadata":{"uid":"u","name":"web"},"status":{"phase":"Pending"}})");
    // The same content as the first object with its members in another order, which must not
    // affect equality.
    const K8sObject c = object(R"({"status":{"phase":"Running"},"metadata":{"name":"web","uid":"u"}})");
    EXPECT_NE(a, b);
    // Equal identities with unequal contents: the id tells which object it is, equality tells
    // whether its state is the same.
    EXPECT_EQ(a.id(), b.id());
    EXPECT_EQ(a, c);
    const K8sObject memberwise("u", "web", std::nullopt, std::nullopt, std::nullopt, a.rawValue());
    EXPECT_EQ(memberwise, a);
    // The raw tree is the same as in the first object and only the name passed in differs, so
    // equality must look at the stored fields as well as the tree.
    const K8sObject otherName("u", "web2", std::nullopt, std::nullopt, std::nullopt, a.rawValue());
    EXPECT_NE(otherName, a);
}

TEST(K8sObject, CopiesShareAndOutliveTheirSource) {
    std::optional<K8sObject> kept;
    {
        const K8sObject original = object(R"({"metadata":{"name":"a-name-longer-than-fourteen","namespace":"namespace-long-name"}})");
        // The source is destroyed at the end of this block, so the reads after it work only if the
        // copy keeps its text alive by itself.
        kept = original;
    }
    EXPECT_EQ(kept->name(), "a-name-longer-than-fourteen");
    EXPECT_EQ(kept->namespaceName(), "namespace-long-name");
}

TEST(KeyPathReads, WalkOnlyThroughNonEmptyObjects) {
    const K8sObject obj = object(R"({"metadata":{"name":"x"},
        "spec":{"containers":[{"name":"a"}],"n":3.9,"m":-3.9,"t":"3","b":"true","flag":true,"nul":null,"empty":{},
                "list":[1,{"a":1},"s",{}],"huge":1e300}})");
    EXPECT_EQ(obj.value({"spec", "containers", "name"}), nullptr);  // an array in the middle
    EXPECT_EQ(obj.value({"spec", "t", "x"}), nullptr);              // a string in the middle
    EXPECT_EQ(obj.value({"spec", "empty", "x"}), nullptr);
    // Fractions are cut toward zero: 3.9 gives 3 and -3.9 gives -3, where rounding down would give
    // -4.
    EXPECT_EQ(obj.integer({"spec", "n"}), 3);
    EXPECT_EQ(obj.integer({"spec", "m"}), -3);
    EXPECT_EQ(obj.integer({"spec", "t"}), std::nullopt);
    // 1e300 is beyond the range of a 64-bit integer, so the read gives nothing instead of an
    // overflowed number.
    EXPECT_EQ(obj.integer({"spec", "huge"}), std::nullopt);
    EXPECT_EQ(obj.boolean({"spec", "b"}), std::nullopt);
    EXPECT_EQ(obj.boolean({"spec", "flag"}), true);
    // A JSON null that is present is found as a value, unlike a missing key, which gives a null
    // pointer. The typed read below still treats it as no string.
    ASSERT_NE(obj.value({"spec", "nul"}), nullptr);
    EXPECT_TRUE(obj.value({"spec", "nul"})->isNull());
    EXPECT_EQ(obj.string({"spec", "nul"}), std::nullopt);
    // An empty object cannot be walked through but may be the end of a path, so this result is
    // present and empty, not missing.
    ASSERT_TRUE(obj.object({"spec", "empty"}));
    EXPECT_TRUE(obj.object({"spec", "empty"})->empty());
    EXPECT_EQ(obj.object({"spec", "t"}), std::nullopt);
    // Elements that are not objects are left out and the rest keep their order: of 1, {"a":1}, "s"
    // and {} the second and fourth remain.
    const auto objects = obj.objectArray({"spec", "list"});
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].size(), 1u);
    EXPECT_TRUE(objects[1].empty());
    EXPECT_TRUE(obj.objectArray({"spec", "n"}).empty());
    EXPECT_TRUE(obj.objectArray({"nothing"}).empty());
    EXPECT_EQ(obj.string({"metadata", "name"}), "x");
}

TEST(DecodeList, ItemsAndResourceVersion) {
    const ObjectList list = decodeList(R"({"kind":"PodList","metadata":{"resourceVersion":"12345"},"items":[
        {"metadata":{"name":"a","uid":"1"}},
        {"metadata":{"uid":"2"}},
        {"metadata":{"name":"c"}}
    ]})");
    // Three items go in and two come out: the one without a name is dropped alone, and its
    // neighbours close up, so "c" is at index 1.
    ASSERT_EQ(list.items.size(), 2u);
    EXPECT_EQ(list.items[0].name(), "a");
    EXPECT_EQ(list.items[1].name(), "c");
    EXPECT_EQ(list.items[1].uid(), "");
    EXPECT_FALSE(list.items[0].raw().contains("kind"));
    EXPECT_EQ(list.resourceVersion, "12345");

    const ObjectList empty = decodeList(R"({"metadata":{"resourceVersion":"12345"},"items":[]})");
    EXPECT_TRUE(empty.items.empty());
    EXPECT_EQ(empty.resourceVersion, "12345");
}

TEST(DecodeList, OddShapesGiveFewerItemsNeverAnError) {
    struct Case {
        const char* json;
        std::size_t items;
        std::optional<std::string> rv;
    };
    // A number among the items empties the whole list, even though the item before it is well
    // formed; an object without a name costs only itself. Unusable list metadata loses the
    // resource version but not the items, and a 30-digit number does not spoil its item.
    const Case cases[] = {
        {R"([{"metadata":{"name":"a"}}])", 0, std::nullopt},
        {R"({"items":null,"metadata":{"resourceVersion":5}})", 0, std::nullopt},
        {R"({"items":[{"metadata":{"name":"a"}},1]})", 0, std::nullopt},  // not a list of objects
        {R"({"items":{"metadata":{"name":"a"}}})", 0, std::nullopt},
        {R"({"metadata":"x","items":[{"metadata":{"name":"a"}}]})", 1, std::nullopt},
        {R"({"items":[{"metadata":{"name":"a","big":123456789012345678901234567890}}]})", 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const ObjectList list = decodeList(c.json);
        EXPECT_EQ(list.items.size(), c.items);
        EXPECT_EQ(list.resourceVersion, c.rv);
    }
}

TEST(DecodeList, BodiesThatAreNotJsonFail) {
    // "null" and "42" are JSON values yet are refused, while the bare array in the test above
    // gives an empty list. The last two bodies go wrong only after a complete items array, so what
    // was already read must not be returned.
    for (const char* body : {"", "null", "42", "<html>", R"({"items":[{"metadata":{"name":"a"}}]} x)", R"({"items":[], "x": tru})"}) {
        SCOPED_TRACE(body);
        EXPECT_THROW((void)decodeList(body), JsonError);
    }
}

TEST(DecodeList, LargeAnswerUsesItsOwnBuffers) {
    std::string body = R"({"metadata":{"resourceVersion":"9"},"items":[)";
    for (int i = 0; i < 45000; ++i) {
        if (i) body += ',';
        body += R"({"metadata":{"name":"pod-)" + std::to_string(i) + R"(","namespace":"default","labels":{"app":"web"}},"spec":{"nodeName":"node-1"}})";
    }
    body += "]}";
    // Keeps the input above 4 MiB (4,194,304 bytes). Items take roughly 108 bytes each, so 45,000
    // make about 4.8 million; shortening them or lowering the count could fall below the mark.
    ASSERT_GT(body.size(), std::size_t{4} << 20);
    const ObjectList list = decodeList(body);
    ASSERT_EQ(list.items.size(), 45000u);
    EXPECT_EQ(list.items[44999].name(), "pod-44999");
    EXPECT_EQ(list.resourceVersion, "9");
}

TEST(DecodeEvent, TypesObjectsAndSkippedLines) {
    auto added = decodeEvent(R"({"type":"ADDED","object":{"metadata":{"name":"web","resourceVersion":"100"}}})");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->type, WatchEvent::EventType::added);
    ASSERT_TRUE(added->object);
    EXPECT_EQ(added->object->resourceVersion(), "100");

    // The type may come after the object, so decoding cannot depend on the order of members.
    auto objectFirst = decodeEvent(R"({"object":{"metadata":{"name":"web"}},"type":"MODIFIED"})");
    ASSERT_TRUE(objectFirst);
    EXPECT_EQ(objectFirst->type, WatchEvent::EventType::modified);
    EXPECT_TRUE(objectFirst->object);

    // This object has no name, so the event arrives without one; the same holds for the Status
    // object in the error event below.
    auto bookmark = decodeEvent(R"({"type":"BOOKMARK","object":{"kind":"Pod","metadata":{"resourceVersion":"7"}}})");
    ASSERT_TRUE(bookmark);
    EXPECT_EQ(bookmark->type, WatchEvent::EventType::bookmark);
    EXPECT_FALSE(bookmark->object);

    auto error = decodeEvent(R"({"type":"ERROR","object":{"kind":"Status","code":410}})");
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->object);

    auto deleted = decodeEvent(R"({"type":"DELETED","object":"gone"})");
    ASSERT_TRUE(deleted);
    EXPECT_FALSE(deleted->object);

    // Unlike a bad list body, a bad line gives an empty result and no exception. Type names are
    // case-sensitive, unknown ones are refused, and text after the closing brace spoils an
    // otherwise good line.
    for (const char* line : {"", "not json", "[1]", R"({"type":"added","object":{}})", R"({"type":"NEW"})", R"({"object":{}})",
                             R"({"type":5})", R"({"type":"ADDED"} trailing)"}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(decodeEvent(line));
    }
}

TEST(WatchEventType, RawValuesRoundTripExactly) {
    using T = WatchEvent::EventType;
    // The types are listed by hand, so a new one is covered only once it is added here.
    for (T t : {T::added, T::modified, T::deleted, T::bookmark, T::error}) {
        EXPECT_EQ(WatchEvent::eventType(WatchEvent::rawValue(t)), t);
    }
    EXPECT_EQ(WatchEvent::eventType("added"), std::nullopt);
    EXPECT_EQ(WatchEvent::rawValue(T::bookmark), "BOOKMARK");
}

TEST(DecodeList, ThreadsDecodingAtOnceAgree) {
    // The shared key table is filled by several threads at once here: each thread brings
    // keys the others have not seen yet.
    auto body = [](int thread) {
        std::string text = R"({"items":[)";
        for (int i = 0; i < 300; ++i) {
            if (i) text += ',';
            text += R"({"metadata":{"name":"p)" + std::to_string(i) + R"("},"spec":{"key-)" + std::to_string(thread) + "-" +
                    std::to_string(i % 50) + R"(":)" + std::to_string(i) + "}}";
        }
        return text + "]}";
    };
    // Sized before any thread starts, so the outer vector never moves. Each thread appends only to
    // its own element, which is why no lock is needed.
    std::vector<std::vector<ObjectList>> results(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The index is captured by value because the loop changes it while threads run; the rest
        // is by reference and outlives them thanks to the joins below.
        threads.emplace_back([&, t] {
            // The text depends on the round and not on the thread, so all four decode the same
            // body in a given round and their results can be compared. An exception here would end
            // the process, as nothing in the thread catches it.
            for (int round = 0; round < 20; ++round) results[t].push_back(decodeList(body(round % 4)));
        });
    }
    for (auto& t : threads) t.join();
    for (int t = 0; t < 4; ++t) {
        for (int round = 0; round < 20; ++round) {
            const ObjectList& list = results[t][round];
            ASSERT_EQ(list.items.size(), 300u);
            for (int i = 0; i < 300; i += 37) {
                // Rebuilds the key the body gave this item: in round 5, item 74 has "key-1-24"
                // with the value 74. A key mixed up between threads would make the read miss or
                // return another number.
                const std::string key = "key-" + std::to_string(round % 4) + "-" + std::to_string(i % 50);
                EXPECT_EQ(list.items[i].integer({"spec", key}), i);
                // Each thread is compared with the next and the last with the first, which links
                // all four results without checking every pair.
                EXPECT_EQ(list.items[i].rawValue(), results[(t + 1) % 4][round].items[i].rawValue());
            }
        }
    }
}
