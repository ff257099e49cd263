// The preferences store: full keys, exact key round-trips, typed reads and removal.
#include "infra/PrefsStore.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using tolvik::PrefsStore;

namespace {

// Each test gets its own temporary folder, so no setting carries over from one test to another.
// Every call of open() or store() makes a new QSettings over the same file, which lets a test look
// at the file through a second object.
class PrefsStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file() const { return dir.filePath(QStringLiteral("prefs.ini")); }
    // QSettings writes pending changes when it is destroyed, so once the last holder of this
    // pointer is gone the values are on disk.
    std::shared_ptr<QSettings> open() const { return std::make_shared<QSettings>(file(), QSettings::IniFormat); }
    PrefsStore store(const QString& ns = QStringLiteral("tolvik")) const { return PrefsStore(ns, open()); }
};

} // namespace

TEST_F(PrefsStoreTest, FullKeyIsNamespacePointKey) {
    // The test keeps its own handle on the settings to see the raw keys under the store.
    auto settings = open();
    PrefsStore prefs(QStringLiteral("tolvik"), settings);
    EXPECT_EQ(prefs.key(QStringLiteral("accentTheme")), QStringLiteral("tolvik.accentTheme"));
    prefs.set(QStringLiteral("accentTheme"), QStringLiteral("sunset"));
    // Plain keys are stored unchanged, so the setting can be written from outside the app.
    EXPECT_EQ(settings->value(QStringLiteral("tolvik.accentTheme")).toString(), QStringLiteral("sunset"));
    EXPECT_EQ(settings->allKeys(), QStringList{QStringLiteral("tolvik.accentTheme")});
}

TEST_F(PrefsStoreTest, EveryKeyRoundTripsExactlyWithoutCollisions) {
    // Each key is a trap for QSettings or its INI format. Slashes separate groups there, and
    // doubled, leading or trailing ones get dropped; backslashes are unsafe in keys; %2F looks
    // like an already encoded slash; Prod and prod differ only in case; General is a section name
    // with a special meaning; the empty key leaves just the namespace and its point.
    const QStringList keys = {
        QStringLiteral("lastOpened.arn:aws:eks:eu-west-1:123456789012:cluster/prod"),
        QStringLiteral("lastOpened.a/b"),
        QStringLiteral("lastOpened.a//b"),
        QStringLiteral("lastOpened.a\\b"),
        QStringLiteral("lastOpened.a%2Fb"),
        QStringLiteral("lastOpened./leading"),
        QStringLiteral("lastOpened.trailing/"),
        QStringLiteral("lastOpened. spaced name "),
        QStringLiteral("lastOpened.x=y;z#w[q]"),
        QStringLiteral("lastOpened.Prod"),
        QStringLiteral("lastOpened.prod"),
        QStringLiteral("lastOpened.gke_proj_europe-west1-b_c1"),
        QStringLiteral("lastOpened.ñandú ☸ 🚀"),
        QStringLiteral("General"),
        QStringLiteral(""),
    };
    {
        PrefsStore prefs = store();
        // All keys are written before the first is read, so two keys that end up as one show
        // themselves: if a//b collapsed into a/b, key 1 would read back as v2.
        for (int i = 0; i < keys.size(); ++i) prefs.set(keys[i], QStringLiteral("v%1").arg(i));
        for (int i = 0; i < keys.size(); ++i)
            EXPECT_EQ(prefs.string(keys[i]), QStringLiteral("v%1").arg(i)) << keys[i].toStdString();
    }
    // A fresh settings object reads the file back: the encoding survives the disk.
    PrefsStore reopened = store();
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ(reopened.string(keys[i]), QStringLiteral("v%1").arg(i)) << keys[i].toStdString();
    // The count rules out stray entries: 15 keys written, 15 stored.
    EXPECT_EQ(open()->allKeys().size(), keys.size());

    // Removing one key removes that key only (no group below it goes with it).
    reopened.remove(QStringLiteral("lastOpened.a"));
    reopened.remove(QStringLiteral("lastOpened.a/b"));
    EXPECT_FALSE(reopened.string(QStringLiteral("lastOpened.a/b")).has_value());
    EXPECT_EQ(reopened.string(QStringLiteral("lastOpened.a//b")), QStringLiteral("v2"));
    // lastOpened.a was never stored, but QSettings would remove everything below a group of that
    // name. 15 - 1 = 14 shows that only a/b went.
    EXPECT_EQ(open()->allKeys().size(), keys.size() - 1);
}

TEST_F(PrefsStoreTest, NamespacesDoNotShareSettings) {
    auto settings = open();
    PrefsStore a(QStringLiteral("tolvik"), settings);
    // The same settings object under another namespace: the full keys are tolvik.accentTheme and
    // pandelkit.accentTheme, so the second read finds nothing and takes its default.
    PrefsStore b(QStringLiteral("pandelkit"), settings);
    a.set(QStringLiteral("accentTheme"), QStringLiteral("ocean"));
    EXPECT_FALSE(b.string(QStringLiteral("accentTheme")).has_value());
    EXPECT_EQ(b.string(QStringLiteral("accentTheme"), QStringLiteral("violet")), QStringLiteral("violet"));
}

TEST_F(PrefsStoreTest, SettingNoTextRemovesTheSetting) {
    PrefsStore prefs = store();
    prefs.set(QStringLiteral("k"), QStringLiteral("x"));
    prefs.set(QStringLiteral("k"), std::optional<QString>());
    EXPECT_FALSE(prefs.string(QStringLiteral("k")).has_value());
    EXPECT_EQ(prefs.string(QStringLiteral("k"), QStringLiteral("def")), QStringLiteral("def"));
    // Seen while prefs is still open: QSettings objects on the same file within one process see
    // each other's changes at once.
    EXPECT_TRUE(open()->allKeys().isEmpty());
    // The empty text is a value, not a removal.
    prefs.set(QStringLiteral("k"), QStringLiteral(""));
    // An empty optional never equals a QString, so this also proves that the key is present.
    EXPECT_EQ(prefs.string(QStringLiteral("k")), QString());
    EXPECT_EQ(prefs.string(QStringLiteral("k"), QStringLiteral("def")), QString());
}

// Typed reads: the default only for a missing key; what a stored value of another kind
// reads as, both in the live settings object and after it was written to disk and read back.
TEST_F(PrefsStoreTest, TypedReadsOfStoredValues) {
    struct Case {
        const char* name;
        std::function<void(PrefsStore&)> write;
        bool asBool;
        int asInt;
        double asDouble;
        std::optional<QString> asString;
    };
    const QString k = QStringLiteral("value");
    // Fractions are cut towards zero as integers, so 2.75 gives 2 and -7.5 gives -7. The word true
    // counts as 1 in lower case only, and text that is no number reads as 0 or false, not as the
    // default. INI files keep values as text, so a bool or number comes back from disk as a string
    // and must still read the same.
    const std::vector<Case> cases = {
        {"bool true", [&](PrefsStore& p) { p.set(k, true); }, true, 1, 1.0, QStringLiteral("true")},
        {"bool false", [&](PrefsStore& p) { p.set(k, false); }, false, 0, 0.0, QStringLiteral("false")},
        {"int 42", [&](PrefsStore& p) { p.set(k, 42); }, true, 42, 42.0, QStringLiteral("42")},
        {"int 0", [&](PrefsStore& p) { p.set(k, 0); }, false, 0, 0.0, QStringLiteral("0")},
        {"double 2.75", [&](PrefsStore& p) { p.set(k, 2.75); }, true, 2, 2.75, QStringLiteral("2.75")},
        {"text true", [&](PrefsStore& p) { p.set(k, QStringLiteral("true")); }, true, 1, 1.0, QStringLiteral("true")},
        {"text abc", [&](PrefsStore& p) { p.set(k, QStringLiteral("abc")); }, false, 0, 0.0, QStringLiteral("abc")},
        {"text TRUE", [&](PrefsStore& p) { p.set(k, QStringLiteral("TRUE")); }, false, 0, 0.0, QStringLiteral("TRUE")},
        {"text -7.5", [&](PrefsStore& p) { p.set(k, QStringLiteral("-7.5")); }, false, -7, -7.5, QStringLiteral("-7.5")},
        {"empty text", [&](PrefsStore& p) { p.set(k, QStringLiteral("")); }, false, 0, 0.0, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            PrefsStore live = store();
            // The previous case left its value in the same file; clearing it first means the reads
            // below see only what this case wrote.
            live.remove(k);
            c.write(live);
            // The defaults are chosen to show up if used by mistake: no case expects 99 or 99.5,
            // and true stands out in the cases that expect false.
            EXPECT_EQ(live.boolValue(k, true), c.asBool);
            EXPECT_EQ(live.intValue(k, 99), c.asInt);
            EXPECT_DOUBLE_EQ(live.doubleValue(k, 99.5), c.asDouble);
            EXPECT_EQ(live.string(k), c.asString);
        }
        // The live store has gone out of scope by now and its QSettings has saved, so these reads
        // work on the written values.
        PrefsStore reread = store();
        EXPECT_EQ(reread.boolValue(k, true), c.asBool);
        EXPECT_EQ(reread.intValue(k, 99), c.asInt);
        EXPECT_DOUBLE_EQ(reread.doubleValue(k, 99.5), c.asDouble);
        EXPECT_EQ(reread.string(k), c.asString);
    }
}

TEST_F(PrefsStoreTest, MissingKeyGivesTheDefault) {
    PrefsStore prefs = store();
    // Asked with both defaults, so a fixed answer for missing keys could not pass.
    EXPECT_TRUE(prefs.boolValue(QStringLiteral("missing"), true));
    EXPECT_FALSE(prefs.boolValue(QStringLiteral("missing"), false));
    EXPECT_EQ(prefs.intValue(QStringLiteral("missing"), -3), -3);
    EXPECT_DOUBLE_EQ(prefs.doubleValue(QStringLiteral("missing"), 0.25), 0.25);
    EXPECT_FALSE(prefs.string(QStringLiteral("missing")).has_value());
}

TEST_F(PrefsStoreTest, CopiesShareTheSettings) {
    PrefsStore a = store();
    // Copied before the write, so b can know the new value only through the settings it shares
    // with a, not from anything taken over in the copy.
    PrefsStore b = a;
    a.set(QStringLiteral("onboarded"), true);
    EXPECT_TRUE(b.boolValue(QStringLiteral("onboarded"), false));
}
