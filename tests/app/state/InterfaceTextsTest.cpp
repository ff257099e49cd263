// Every text the interface shows has its Spanish and Portuguese row: the sources are read
// for the literals handed to the lookup (each must be a key of both tables) and for the
// literals handed to a widget without it (each must be a name that stays as written), and
// the key tables the views look up later are checked through their accessors.
#include "app/common/DetailActions.h"
#include "app/detail/DetailTabs.h"
#include "app/landing/CardLogic.h"
#include "app/landing/PickerLogic.h"
#include "app/onboarding/TourLogic.h"
#include "app/common/WindowStrip.h"
#include "app/state/WhatsNew.h"
#include "app/objectlist/ObjectListColumns.h"
#include "app/objectlist/RowMenu.h"
#include "app/sidebar/SidebarGroups.h"
#include "kube/auth/ClusterFlavor.h"
#include "kube/core/l10n/L10n.h"
#include "kube/core/l10n/L10nTables.h"
#include "tests/app/state/FakeClusterApi.h"
#include "tests/app/state/MarkingWidgets.h"
#include "ui-kit/VisibleText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

using namespace tolvik;
using tolvik::test::object;

namespace {

struct Found {
    std::string text;
    std::string where; // file:line
};

// Appends the UTF-8 form of one code point.
void appendUtf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// The bytes a string literal's body (between the quotes) stands for.
std::string decodeLiteral(std::string_view body) {
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\' || i + 1 == body.size()) {
            out += body[i];
            continue;
        }
        const char e = body[++i];
        switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'u':
        case 'U': {
            const std::size_t digits = e == 'u' ? 4 : 8;
            appendUtf8(out, std::stoul(std::string(body.substr(i + 1, digits)), nullptr, 16));
            i += digits;
            break;
        }
        case 'x': {
            std::size_t end = i + 1;
            while (end < body.size() && std::isxdigit(static_cast<unsigned char>(body[end]))) ++end;
            out += char(std::stoul(std::string(body.substr(i + 1, end - i - 1)), nullptr, 16));
            i = end - 1;
            break;
        }
        default: out += e; break; // \" \\ \' \?
        }
    }
    return out;
}

// One source file with its comments blanked out (line breaks kept, so offsets still give
// line numbers) and its raw string literals emptied; ordinary literals stay as written.
class Source {
public:
    Source(std::string path, std::string text) : m_path(std::move(path)), m_text(std::move(text)) { blankComments(); }

    const std::string& text() const { return m_text; }
    const std::string& path() const { return m_path; }

    std::string where(std::size_t offset) const {
        return m_path + ":" + std::to_string(1 + std::count(m_text.begin(), m_text.begin() + offset, '\n'));
    }

    // The end of the literal or character constant that opens at `at` (one past its closing quote).
    std::size_t skipQuoted(std::size_t at) const {
        const char quote = m_text[at];
        std::size_t i = at + 1;
        while (i < m_text.size() && m_text[i] != quote) i += m_text[i] == '\\' ? 2 : 1;
        return i + 1;
    }

    // A quote at `at` opens a character constant, not a digit separator (1'000).
    bool opensCharacter(std::size_t at) const {
        return m_text[at] == '\'' && !(at > 0 && std::isdigit(static_cast<unsigned char>(m_text[at - 1])));
    }

    // The first argument of the call whose "(" is at `open`: from after the parenthesis to
    // the first comma or closing parenthesis at the call's own depth.
    std::string_view firstArgument(std::size_t open) const { return argument(open, 0); }

    // The argument at `index` (from 0) of the call whose "(" is at `open`; empty when the
    // call has fewer.
    std::string_view argument(std::size_t open, int index) const {
        int depth = 0;
        std::size_t start = open + 1;
        for (std::size_t i = open; i < m_text.size();) {
            const char c = m_text[i];
            if (c == '"' || opensCharacter(i)) {
                i = skipQuoted(i);
                continue;
            }
            if (c == '(' || c == '[' || c == '{') ++depth;
            if (c == ')' || c == ']' || c == '}') {
                if (--depth == 0) return index == 0 ? std::string_view(m_text).substr(start, i - start) : std::string_view();
            }
            if (c == ',' && depth == 1) {
                if (index-- == 0) return std::string_view(m_text).substr(start, i - start);
                start = i + 1;
            }
            ++i;
        }
        return {};
    }

private:
    void blankComments() {
        std::string& s = m_text;
        for (std::size_t i = 0; i < s.size();) {
            if (s.compare(i, 2, "//") == 0) {
                while (i < s.size() && s[i] != '\n') s[i++] = ' ';
            } else if (s.compare(i, 2, "/*") == 0) {
                const std::size_t end = std::min(s.size(), s.find("*/", i + 2) + 2);
                for (; i < end; ++i)
                    if (s[i] != '\n') s[i] = ' ';
            } else if (s[i] == '"' && i > 0 && s[i - 1] == 'R') {
                // R"delim( ... )delim": blanked, so that nothing inside reads as code.
                const std::size_t paren = s.find('(', i);
                const std::string close = ")" + s.substr(i + 1, paren - i - 1) + "\"";
                const std::size_t end = s.find(close, paren) + close.size();
                for (std::size_t j = i + 1; j + 1 < end; ++j)
                    if (s[j] != '\n') s[j] = ' ';
                s[end - 1] = '"';
                s[i + 1] = '"'; // now an empty literal followed by blanks
                for (std::size_t j = i + 2; j < end; ++j)
                    if (s[j] != '\n') s[j] = ' ';
                i = end;
            } else if (s[i] == '"' || opensCharacter(i)) {
                i = skipQuoted(i);
            } else {
                ++i;
            }
        }
    }

    std::string m_path;
    std::string m_text;
};

// The texts of the literals in one argument: adjacent literals join into one text, and
// each run of them is a text of its own (cond ? "a" : "b" gives two). Literals inside a
// nested call or brackets are that call's own (f(x.property("key")) gives none).
std::vector<std::string> literalsIn(std::string_view argument) {
    std::vector<std::string> texts;
    std::optional<std::string> current;
    int depth = 0;
    for (std::size_t i = 0; i < argument.size();) {
        const char c = argument[i];
        if (c == '"' && depth > 0) {
            std::size_t end = i + 1;
            while (end < argument.size() && argument[end] != '"') end += argument[end] == '\\' ? 2 : 1;
            i = end + 1;
            continue;
        }
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ')' || c == ']' || c == '}') --depth;
        if (c == '"') {
            std::size_t end = i + 1;
            while (end < argument.size() && argument[end] != '"') end += argument[end] == '\\' ? 2 : 1;
            current = current.value_or(std::string()) + decodeLiteral(argument.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(c)) && current) {
            // A prefix such as u8 or u before the next literal does not end the run.
            const std::size_t quote = argument.find('"', i);
            const bool prefix = quote != std::string_view::npos &&
                                argument.substr(i, quote - i).find_first_not_of("uUL8") == std::string_view::npos;
            if (!prefix) {
                texts.push_back(*current);
                current.reset();
            }
        }
        ++i;
    }
    if (current) texts.push_back(*current);
    return texts;
}

std::string_view trimmedFront(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    return text;
}

bool isIdentifierChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Offsets of the "(" of every call to one of `names` (not a member or a longer name).
std::vector<std::size_t> callsTo(const std::string& text, std::initializer_list<std::string_view> names) {
    std::vector<std::size_t> opens;
    for (std::string_view name : names) {
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
            if (at > 0 && isIdentifierChar(text[at - 1])) continue;
            std::size_t open = at + name.size();
            while (open < text.size() && std::isspace(static_cast<unsigned char>(text[open]))) ++open;
            if (open < text.size() && text[open] == '(') opens.push_back(open);
        }
    }
    std::sort(opens.begin(), opens.end());
    return opens;
}

std::vector<Source> interfaceSources() {
    std::vector<Source> sources;
    const std::filesystem::path root(TOLVIK_SOURCE_DIR);
    for (const char* folder : {"app", "ui-kit", "ai", "kube"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            const std::filesystem::path& path = entry.path();
            if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h")) continue;
            const std::string relative = std::filesystem::relative(path, root).generic_string();
            // The tables themselves, and the lookup's own definition.
            if (relative.starts_with("kube/core/l10n/") || relative == "ui-kit/L10nText.h") continue;
            std::ifstream in(path, std::ios::binary);
            sources.emplace_back(relative, std::string(std::istreambuf_iterator<char>(in), {}));
        }
    }
    return sources;
}

// The literals handed to the lookup.
std::vector<Found> lookupKeys(const std::vector<Source>& sources) {
    std::vector<Found> keys;
    for (const Source& source : sources) {
        for (std::size_t open : callsTo(source.text(), {"l10n", "l10nCount", "L10n::t", "L10n::view"})) {
            for (std::string& text : literalsIn(source.firstArgument(open)))
                keys.push_back({std::move(text), source.where(open)});
        }
    }
    return keys;
}

// The literals handed straight to a widget, a window or a toast, with no lookup between.
std::vector<Found> directTexts(const std::vector<Source>& sources) {
    std::vector<Found> texts;
    for (const Source& source : sources) {
        const auto opens = callsTo(source.text(), {"setText", "setToolTip", "setPlaceholderText", "setWindowTitle",
                                                   "setAccessibleName", "setTitle", "setInformativeText", "addAction",
                                                   "addButton", "addTab", "setTabText", "showMessage", "info",
                                                   "success", "warning", "error", "QLabel", "QPushButton", "QCheckBox",
                                                   "QAction", "label", "setLabel"});
        for (std::size_t open : opens) {
            std::string_view argument = source.firstArgument(open);
            argument = trimmedFront(argument);
            for (std::string_view wrapper : {"QStringLiteral(", "QString::fromUtf8(", "QLatin1String(", "QString("}) {
                if (argument.starts_with(wrapper)) argument.remove_prefix(wrapper.size());
            }
            argument = trimmedFront(argument);
            if (!argument.starts_with('"') && !argument.starts_with("u\"") && !argument.starts_with("u8\"")) continue;
            const std::vector<std::string> literals = literalsIn(argument);
            if (literals.empty()) continue;
            const std::string& text = literals.front();
            const auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
            if (std::any_of(text.begin(), text.end(), letter))
                texts.push_back({text, source.where(open)});
        }
    }
    return texts;
}

bool inBothTables(const std::string& key) {
    return detail::l10nTable(AppLanguage::es).contains(key) && detail::l10nTable(AppLanguage::pt).contains(key);
}

} // namespace

TEST(InterfaceTexts, EveryLookedUpLiteralHasASpanishAndAPortugueseRow) {
    const std::vector<Found> keys = lookupKeys(interfaceSources());
    // The scan reads the sources at all: a broken path or pattern would pass vacuously.
    ASSERT_GT(keys.size(), 300u);
    for (const Found& key : keys) {
        EXPECT_TRUE(detail::l10nTable(AppLanguage::es).contains(key.text))
            << key.where << ": no Spanish row for \"" << key.text << "\"";
        EXPECT_TRUE(detail::l10nTable(AppLanguage::pt).contains(key.text))
            << key.where << ": no Portuguese row for \"" << key.text << "\"";
    }
}

TEST(InterfaceTexts, NoLiteralReachesTheInterfaceWithoutTheLookup) {
    // Names shown as they are in every language.
    const std::set<std::string, std::less<>> asWritten = {
        "Tolvik",       // the window's title: the product's name
        "TOLVIK KUBE",  // the product's name on the tour and the About card
        "TOLVIK & CO.", // the shop's name on the release-notes ticket
        "v",            // the version pill's prefix ("v0.0.9")
    };
    for (const Found& text : directTexts(interfaceSources())) {
        EXPECT_TRUE(asWritten.contains(text.text)) << text.where << ": \"" << text.text << "\" is shown without l10n()";
    }
}

TEST(InterfaceTexts, TheScanSeesEverySpellingOfALookup) {
    const Source source("probe.cpp", "label->setText(l10n(\"Ready\"));\n"
                                     "auto s = L10n::t(count == 1 ? \"%d key\"   // one\n"
                                     "                             : \"%d keys\", count);\n"
                                     "auto v = L10n::view(\"Run\" \"ning\");\n"
                                     "auto w = tolvik::l10n(u8\"Pen\\u00e9ding\");\n"
                                     "/* l10n(\"commented\") */ x.myl10n(\"other\");\n"
                                     "l->setText(l10n(l->property(\"l10nKey\").toString().toStdString()));\n"
                                     "const char* raw = R\"(l10n(\"raw\"))\";\n");
    const std::vector<Found> keys = lookupKeys({source});
    std::vector<std::string> texts;
    for (const Found& key : keys) texts.push_back(key.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Ready", "%d key", "%d keys", "Run" "ning", "Pen\u00e9ding"}));
    EXPECT_EQ(keys.front().where, "probe.cpp:1");
}

TEST(InterfaceTexts, TheScanSeesLiteralsHandedStraightToAWidget) {
    const Source source("probe.cpp", "a->setToolTip(QStringLiteral(\"Menu\"));\n"
                                     "b->setText(l10n(\"Ready\"));\n"
                                     "c->setText(QStringLiteral(\"·\"));\n"
                                     "toasts.info(\"Saved \" + name);\n"
                                     "new QLabel(QString::fromUtf8(\"Hello\"), this);\n");
    std::vector<std::string> texts;
    for (const Found& found : directTexts({source})) texts.push_back(found.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Menu", "Saved ", "Hello"}));
}

// Keys kept in tables and looked up later, out of the scan's sight.
TEST(InterfaceTexts, KeyTablesHaveBothRows) {
    std::vector<std::string> keys;
    for (DetailTab tab : {DetailTab::overview, DetailTab::related, DetailTab::logs, DetailTab::exec, DetailTab::events})
        keys.emplace_back(DetailTabs::rawValue(tab));
    for (const SidebarGroup& group : sidebarGroups()) keys.emplace_back(group.title);
    for (const ListColumn& column : listColumns(true, true)) keys.emplace_back(column.titleKey);
    for (ResourceKind kind : ResourceKinds::allCases()) {
        for (bool flag : {false, true}) {
            for (const ActionControl& control : DetailActions::controls(ResourceKinds::ref(kind), flag, flag))
                keys.emplace_back(control.helpKey);
        }
    }
    for (std::int64_t count : {1, 2}) keys.emplace_back(DetailActions::replicaLabelKey(count));
    const K8sObject standalone = object(R"({"metadata":{"name":"p"}})");
    const K8sObject owned =
        object(R"({"metadata":{"name":"p","ownerReferences":[{"kind":"ReplicaSet","name":"r","controller":true}]}})");
    for (ResourceKind kind : ResourceKinds::allCases()) {
        for (const K8sObject& o : {standalone, owned}) {
            for (Confirm which : {Confirm::restart, Confirm::deleteObject, Confirm::drain}) {
                const Confirmation texts = DetailActions::confirmation(which, ResourceKinds::ref(kind), o);
                for (std::string_view key : {texts.titleFormat, texts.message, texts.confirmLabel})
                    keys.emplace_back(key);
            }
            for (const RowMenuItem& item : rowMenuItems(ResourceKinds::ref(kind), o))
                if (!item.titleKey.empty()) keys.emplace_back(item.titleKey);
        }
    }
    for (ClusterFlavor flavor : ClusterFlavor::allCases()) keys.emplace_back(CardLogic::flavorQuip(flavor));
    for (const char* key : TourSteps::chapters()) keys.emplace_back(key);
    for (const char* key : TourSteps::greetings()) keys.emplace_back(key);
    for (const TourClusters::Feature& feature : TourClusters::features()) keys.emplace_back(feature.text);
    for (const QString& quip : onboardingQuips()) keys.push_back(quip.toStdString());
    for (const PlaybookTip& tip : PickerLogic::playbookTips()) keys.insert(keys.end(), {tip.title, tip.text});
    for (const WhatsNewEntry& entry : WhatsNewEntry::all()) {
        if (!entry.headline.isEmpty()) keys.push_back(entry.headline.toStdString());
        for (const WhatsNewItem& item : entry.items) keys.push_back(item.text.toStdString());
    }
    for (const std::string& key : keys) EXPECT_TRUE(inBothTables(key)) << "\"" << key << "\"";
}

TEST(InterfaceTexts, WindowStripButtonsSpeakTheLanguage) {
    L10n::setLanguage("es", "");
    QWidget window;
    const WindowStrip strip(&window);
    const std::pair<const WindowButton*, const char*> buttons[] = {{strip.menuButton(), "Menu"},
                                                                  {strip.minimizeButton(), "Minimize"},
                                                                  {strip.zoomButton(), "Maximize"},
                                                                  {strip.closeButton(), "Close"}};
    for (const auto& [button, key] : buttons) {
        EXPECT_TRUE(inBothTables(key)) << key;
        EXPECT_EQ(button->toolTip().toStdString(), L10n::t(key)) << key;
        EXPECT_EQ(button->accessibleName().toStdString(), L10n::t(key)) << key;
    }
    L10n::setLanguage("en", "");
}

// Text from outside the program (names, commands, paths, errors, events, the AI tool's
// replies) is shown as the characters it holds. Qt guesses a label's, a tooltip's, a message
// box's or a static text's format (Qt::AutoText) and renders a text with a tag before its
// first line break as HTML. The sources of the interface keep to these rules, which leave
// no widget where a text's format is guessed, so any setText() lands on plain text:
//   1. A QLabel is never constructed or derived from, except by the kit's PlainLabel (its
//      format is Qt::PlainText from construction); every label is a PlainLabel.
//   2. A text format is only ever set to Qt::PlainText; Qt::RichText only in the files that
//      build their markup themselves from escaped parts; Qt::AutoText nowhere.
//   3. Every QStaticText gets setTextFormat(Qt::PlainText).
//   4. A tooltip's text is fixed (literals, the lookup of literals, empty, or a choice
//      between those) or is handed over as plainToolTip(...) whole.
//   5. Widgets that guess the format with no plain form in the kit are not used.
namespace {

// Where markup is built on purpose, from parts the program escapes itself.
const std::set<std::string, std::less<>> kRichTextFiles = {"ui-kit/MarkdownText.cpp"};
// The kit's plain label, the one place that derives from QLabel.
const std::set<std::string, std::less<>> kLabelKitFiles = {"ui-kit/PlainText.h", "ui-kit/PlainText.cpp"};
// Qt names whose text is guessed or read as HTML, with no plain form in the kit.
constexpr std::string_view kGuessingNames[] = {"QMessageBox",  "QTextEdit",      "QTextBrowser", "QInputDialog",
                                               "QProgressDialog", "QErrorMessage", "QWhatsThis",  "setWhatsThis",
                                               "QFormLayout",  "QWizard",        "QWizardPage",  "QSplashScreen",
                                               "QGraphicsTextItem", "ToolTipRole", "WhatsThisRole", "setHtml"};

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// One past the literal or character constant opening at `at` (a quote after a digit is a
// digit separator and opens nothing).
std::size_t pastQuoted(std::string_view s, std::size_t at) {
    const char quote = s[at];
    std::size_t i = at + 1;
    while (i < s.size() && s[i] != quote) i += s[i] == '\\' ? 2 : 1;
    return std::min(s.size(), i + 1);
}
bool opensQuote(std::string_view s, std::size_t at) {
    return s[at] == '"' || (s[at] == '\'' && !(at > 0 && std::isdigit(static_cast<unsigned char>(s[at - 1]))));
}

// The code with the insides of its literals blanked, so that no text reads as a name.
std::string codeOnly(std::string_view s) {
    std::string out(s);
    for (std::size_t i = 0; i < out.size();) {
        if (!opensQuote(out, i)) {
            ++i;
            continue;
        }
        const std::size_t end = pastQuoted(out, i);
        for (std::size_t j = i + 1; j + 1 < end; ++j)
            if (out[j] != '\n') out[j] = ' ';
        i = end;
    }
    return out;
}

// Calls `visit(offset, depth)` for each character of `s` from `from` on that stands outside
// the literals, with the bracket depth it stands at (a bracket at its own pair's depth), and
// gives the offset of the first visit that returns true (npos when none does).
template <typename Visit>
std::size_t scanCode(std::string_view s, std::size_t from, Visit visit) {
    int depth = 0;
    for (std::size_t i = from; i < s.size();) {
        if (opensQuote(s, i)) {
            i = pastQuoted(s, i);
            continue;
        }
        const char c = s[i];
        if (c == ')' || c == ']' || c == '}') --depth;
        if (visit(i, depth)) return i;
        if (c == '(' || c == '[' || c == '{') ++depth;
        ++i;
    }
    return std::string_view::npos;
}

// The top-level pieces of `s` split at `separator` (outside literals and brackets).
std::vector<std::string_view> topLevelSplit(std::string_view s, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    scanCode(s, 0, [&](std::size_t i, int depth) {
        if (depth == 0 && s[i] == separator) {
            pieces.push_back(s.substr(start, i - start));
            start = i + 1;
        }
        return false;
    });
    pieces.push_back(s.substr(start));
    return pieces;
}

// The inside of `s` when `s` is one call of `name` (or, with an empty name, one parenthesis) whole.
std::optional<std::string_view> wholeCall(std::string_view s, std::string_view name) {
    if (!s.starts_with(name)) return std::nullopt;
    std::size_t open = name.size();
    while (open < s.size() && std::isspace(static_cast<unsigned char>(s[open]))) ++open;
    if (open >= s.size() || s[open] != '(') return std::nullopt;
    const std::size_t close = scanCode(s, open, [&](std::size_t i, int depth) { return i > open && depth == 0; });
    // The call must end where the text does.
    if (close + 1 != s.size()) return std::nullopt;
    return s.substr(open + 1, close - open - 1);
}

bool isLiteralRun(std::string_view s) {
    bool any = false;
    for (std::size_t i = 0; i < s.size();) {
        if (std::isspace(static_cast<unsigned char>(s[i]))) {
            ++i;
        } else if (s[i] == '"') {
            i = pastQuoted(s, i);
            any = true;
        } else if (const std::size_t quote = s.find('"', i);
                   quote != std::string_view::npos && quote > i && quote - i <= 2 &&
                   s.substr(i, quote - i).find_first_not_of("uUL8") == std::string_view::npos) {
            i = quote; // u8"…", u"…"
        } else {
            return false;
        }
    }
    return any;
}

// The position of the ":" that ends the middle of a top-level conditional whose "?" is at
// `question`, or npos.
std::size_t conditionalColon(std::string_view s, std::size_t question) {
    int nested = 0;
    bool scope = false;
    return scanCode(s, question + 1, [&](std::size_t i, int depth) {
        if (depth != 0) return false;
        if (scope) { // the second colon of a scope
            scope = false;
            return false;
        }
        scope = s[i] == ':' && i + 1 < s.size() && s[i + 1] == ':';
        if (s[i] == '?') ++nested;
        return !scope && s[i] == ':' && nested-- == 0;
    });
}

std::size_t topLevelQuestion(std::string_view s) {
    return scanCode(s, 0, [&](std::size_t i, int depth) { return depth == 0 && s[i] == '?'; });
}

// A text the program fixes itself: literals, the lookup of literals, the empty text, or a
// choice between such texts (the condition may be anything).
bool isFixedText(std::string_view s) {
    s = trimmed(s);
    if (s.empty() || s == "{}" || s == "QString{}") return true;
    if (const std::size_t q = topLevelQuestion(s); q != std::string_view::npos) {
        const std::size_t colon = conditionalColon(s, q);
        return colon != std::string_view::npos && isFixedText(s.substr(q + 1, colon - q - 1)) &&
               isFixedText(s.substr(colon + 1));
    }
    if (isLiteralRun(s)) return true;
    for (std::string_view wrapper : {"", "QStringLiteral", "QLatin1String", "QString::fromUtf8", "QString::fromStdString",
                                     "QString", "l10n", "L10n::t", "tr"}) {
        if (const auto inside = wholeCall(s, wrapper)) {
            const std::vector<std::string_view> arguments = topLevelSplit(*inside, ',');
            return std::all_of(arguments.begin(), arguments.end(), [](std::string_view a) { return isFixedText(a); });
        }
    }
    return false;
}

bool isPlainToolTip(std::string_view argument) {
    argument = trimmed(argument);
    return isFixedText(argument) || wholeCall(argument, "plainToolTip").has_value();
}

// The identifier that starts at `at`, or empty.
std::string_view identifierAt(std::string_view s, std::size_t at) {
    std::size_t end = at;
    while (end < s.size() && isIdentifierChar(s[end])) ++end;
    return end > at && !std::isdigit(static_cast<unsigned char>(s[at])) ? s.substr(at, end - at) : std::string_view();
}
std::size_t skipSpaces(std::string_view s, std::size_t at) {
    while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
    return at;
}
// The word that ends right before `at` (spaces skipped), or empty.
std::string_view wordBefore(std::string_view s, std::size_t at) {
    while (at > 0 && std::isspace(static_cast<unsigned char>(s[at - 1]))) --at;
    std::size_t start = at;
    while (start > 0 && isIdentifierChar(s[start - 1])) --start;
    return s.substr(start, at - start);
}

// Offsets of `name` as a whole identifier in `code` (not part of a longer name).
std::vector<std::size_t> tokens(std::string_view code, std::string_view name) {
    std::vector<std::size_t> found;
    for (std::size_t at = code.find(name); at != std::string_view::npos; at = code.find(name, at + 1)) {
        if (at > 0 && isIdentifierChar(code[at - 1])) continue;
        if (at + name.size() < code.size() && isIdentifierChar(code[at + name.size()])) continue;
        found.push_back(at);
    }
    return found;
}

// Whether the type name at `at` (of `length` characters) makes an object there: `new T`,
// a base `public T`, `T(…)`, `T{…}`, `T name(…)`/`T name;`, `make_unique<T>(…)`.
bool constructsAt(std::string_view code, std::size_t at, std::size_t length) {
    const std::string_view before = wordBefore(code, at);
    if (before == "new" || before == "public" || before == "protected" || before == "private") return true;
    std::size_t next = skipSpaces(code, at + length);
    if (next >= code.size()) return false;
    if (code[next] == '(' || code[next] == '{') return true;
    if (code[next] == '>') { // a template argument: make_unique<T>(), make_shared<T>()
        const std::size_t after = skipSpaces(code, next + 1);
        return after < code.size() && code[after] == '(' && wordBefore(code, at - 1).starts_with("make_");
    }
    const std::string_view name = identifierAt(code, next);
    if (name.empty() || name == "const") return false;
    next = skipSpaces(code, next + name.size());
    return next < code.size() && std::string_view("({;=,").find(code[next]) != std::string_view::npos;
}

// Each place where outside text could be shown with a guessed format: "file:line: why".
std::vector<std::string> guessedFormats(const std::vector<Source>& sources) {
    std::vector<std::string> faults;
    for (const Source& source : sources) {
        const std::string& path = source.path();
        if (path.starts_with("kube/")) continue; // no widgets there
        const std::string code = codeOnly(source.text());
        const auto fault = [&](std::size_t at, const std::string& why) { faults.push_back(source.where(at) + ": " + why); };
        if (!kLabelKitFiles.contains(path)) {
            for (std::size_t at : tokens(code, "QLabel"))
                if (constructsAt(code, at, 6)) fault(at, "a QLabel that is not a PlainLabel");
        }
        for (std::size_t open : callsTo(code, {"setTextFormat"})) {
            const std::string_view format = trimmed(source.argument(open, 0));
            const bool rich = format == "Qt::RichText" && kRichTextFiles.contains(path);
            if (format != "Qt::PlainText" && !rich) fault(open, "text format " + std::string(format));
        }
        for (std::size_t at : tokens(code, "AutoText")) fault(at, "the format is guessed (AutoText)");
        if (!kLabelKitFiles.contains(path)) {
            for (std::size_t at : tokens(code, "mightBeRichText")) fault(at, "the format is guessed (mightBeRichText)");
        }
        for (std::size_t at : tokens(code, "QStaticText")) {
            if (!constructsAt(code, at, 11)) continue;
            const std::size_t next = skipSpaces(code, at + 11);
            const std::string_view name = identifierAt(code, next);
            if (name.empty() || code.find(std::string(name) + ".setTextFormat(Qt::PlainText)") == std::string::npos)
                fault(at, "a QStaticText without setTextFormat(Qt::PlainText)");
        }
        for (std::size_t open : callsTo(code, {"setToolTip"})) {
            if (!isPlainToolTip(source.argument(open, 0))) fault(open, "a tooltip not given through plainToolTip()");
        }
        for (std::size_t open : callsTo(code, {"showText", "setTabToolTip", "setItemToolTip"})) {
            if (!isPlainToolTip(source.argument(open, 1))) fault(open, "a tooltip not given through plainToolTip()");
        }
        for (std::string_view name : kGuessingNames) {
            for (std::size_t at : tokens(code, name)) fault(at, std::string(name) + " guesses or reads HTML");
        }
    }
    return faults;
}

} // namespace

namespace {

// A snippet of code for a source scan, and whether the scan must find a fault in it.
struct ScanProbe {
    const char* code;
    bool fault;
};

// Runs `scan` over each probe as the file `path` of app/ and checks its verdict.
template <typename Scan, std::size_t N>
void expectVerdicts(const ScanProbe (&probes)[N], Scan scan, const char* path = "app/probe.cpp") {
    for (const ScanProbe& probe : probes) {
        const std::vector<std::string> faults = scan({Source(path, probe.code)});
        EXPECT_EQ(!faults.empty(), probe.fault) << probe.code << (faults.empty() ? "" : "\n" + faults.front());
    }
}

} // namespace

TEST(InterfaceTexts, OutsideTextCannotBeShownWithAGuessedFormat) {
    const std::vector<Source> sources = interfaceSources();
    // The scan reads the sources at all: the kit's label is where it should be.
    ASSERT_TRUE(std::any_of(sources.begin(), sources.end(), [](const Source& s) { return s.path() == "ui-kit/PlainText.h"; }));
    for (const std::string& fault : guessedFormats(sources)) ADD_FAILURE() << fault;
}

TEST(InterfaceTexts, TheFormatScanFindsEveryWayAroundPlainText) {
    const ScanProbe cases[] = {
        // Labels.
        {"auto* l = new QLabel(parent);", true},
        {"auto* l = new QLabel;", true},
        {"m_a(new QLabel(this)), m_b(0)", true},
        {"class Tag final : public QLabel {", true},
        {"Tag(QWidget* p) : QLabel(p) {}", true},
        {"QLabel probe(\"x\");", true},
        {"QLabel probe;", true},
        {"auto l = std::make_unique<QLabel>();", true},
        {"auto* l = new PlainLabel(parent); QLabel* k = l; k->setText(name);", false},
        {"class QLabel; QList<QLabel*> all = w->findChildren<QLabel*>(); QLabel::staticMetaObject;", false},
        {"const QString s = \"new QLabel(x)\";", false},
        // Formats.
        {"label->setTextFormat(Qt::RichText);", true},
        {"label->setTextFormat(Qt::AutoText);", true},
        {"label->setTextFormat(format);", true},
        {"label->setTextFormat(Qt::PlainText);", false},
        {"if (Qt::mightBeRichText(text)) {}", true},
        {"QStaticText line(shown);", true},
        {"QStaticText line(shown); line.setTextFormat(Qt::PlainText);", false},
        // Tooltips.
        {"b->setToolTip(name);", true},
        {"b->setToolTip(l10n(\"Drain %@\", name));", true},
        {"b->setToolTip(on ? name : QString());", true},
        {"b->setToolTip(plainToolTip(name) + more);", true},
        {"QToolTip::showText(pos, tip, this);", true},
        {"b->setToolTip(plainToolTip(on ? name : QString()));", false},
        {"QToolTip::showText(pos, plainToolTip(tip), this, rect);", false},
        {"b->setToolTip(l10n(\"Close\"));", false},
        {"b->setToolTip(on ? l10n(\"A\") : flag ? QStringLiteral(\"B\") : QString());", false},
        {"b->setToolTip(QString());", false},
        // Widgets that guess with no plain form.
        {"QMessageBox::warning(this, title, error);", true},
        {"auto* box = new QMessageBox(this);", true},
        {"view->setHtml(reply);", true},
        {"return index.data(Qt::ToolTipRole);", true},
        {"auto* edit = new QPlainTextEdit(this);", false},
    };
    expectVerdicts(cases, [](const std::vector<Source>& sources) { return guessedFormats(sources); });
    // Rich text where the markup is built from escaped parts, and the kit's own label.
    EXPECT_TRUE(guessedFormats({Source("ui-kit/MarkdownText.cpp", "label->setTextFormat(Qt::RichText);")}).empty());
    EXPECT_TRUE(guessedFormats({Source("ui-kit/PlainText.cpp", "PlainLabel::PlainLabel(QWidget* p) : QLabel(p) {}")}).empty());
}

// Text from outside the program reaches the screen only marked: every hidden, blank-looking
// or direction-changing character shown as an escape in the mark colour, left to right. The
// kit's marking painters do that (drawVisibleLine(), layOutVisibleText(), VisibleTextLabel and
// the widgets of markingWidgets()); everything else in app/ draws or sets only the program's own
// text. The scan reads app/ for the ways a text gets to the screen around them:
//   1. drawText()/drawStaticText() hand over own text: literals, translations of literals
//      (isFixedText), a count in words of those (l10nCount(n, "…", "…", own…)), a number
//      (QString::number), a choice between own texts, or ownText(…) of a text made there.
//      l10n("Rolled back to %@", annotation) is not own: its argument comes from the cluster.
//      ownText() of a parameter of the function or lambda around it (numbers and times
//      aside), or of a name the lambda captures, is a fault wherever it stands: that text is
//      made by the caller, out of sight. So is ownText() of a variable that carries one: a
//      range-for's variable over it, a local made from it (`const QString shown = name;`, or
//      from a local that carries one), a lambda's too when it reaches that local through [=]
//      or [&]. A local of a number, a truth value or a time carries nothing, nor does what is
//      made from the result of a function of kOwnTextMakers. Only the helpers of
//      kOwnTextTakers may take their parameter to ownText(), each in its own class's
//      definition, and each call of them is checked where it is made.
//   2. setText(x) with x not own is a fault unless the receiver's declared type is a marking
//      widget. The type is found by a search of the file and its paired header: the nearest
//      declaration before the call (`Type* m_x`, `Type m_x`, `QPointer<Type> m_x`, `Type x(`),
//      else an assignment `m_x = new Type`; an unqualified setText() inside `Class::method` is
//      the class's own; `findChild<Type*>(…)->setText` is Type; a range-for's variable has the
//      type it declares (`auto` is one the scan cannot tell). A type it cannot tell is a fault.
//   3. PlainLabel, QLabel, QPushButton, QAction and QTextLayout built with a text that is not own,
//      and addAction, addItem, setItemText, setTabText, setWindowTitle and setPlaceholderText
//      given one, are faults (a layout of outside text comes from layOutVisibleText()).
// Limits: it reads names, not types; a text passed through a variable is judged by the variable's
// name only where rule 2 resolves a receiver; a local is judged by the value it is declared with,
// not by what is assigned to it later; a text reaching a widget through a function of the
// view's own (a factory taking the text) is judged where the factory builds the widget; a macro
// or a template argument list with a comma inside a call's arguments can fool the split.
namespace {

// A text the program makes itself, for drawing or setting: see rule 1 above.
bool isOwnText(std::string_view s) {
    s = trimmed(s);
    if (isFixedText(s)) return true;
    if (const std::size_t q = topLevelQuestion(s); q != std::string_view::npos) {
        const std::size_t colon = conditionalColon(s, q);
        return colon != std::string_view::npos && isOwnText(s.substr(q + 1, colon - q - 1)) && isOwnText(s.substr(colon + 1));
    }
    if (wholeCall(s, "ownText") || wholeCall(s, "tolvik::ownText") || wholeCall(s, "QString::number")) return true;
    for (std::string_view method : {".toUpper()", ".toLower()"}) {
        if (s.ends_with(method)) return isOwnText(s.substr(0, s.size() - method.size()));
    }
    if (const auto inside = wholeCall(s, "l10nCount")) {
        const std::vector<std::string_view> arguments = topLevelSplit(*inside, ',');
        // The count is a number; the two forms must be fixed, the further arguments own.
        if (arguments.size() < 3 || !isFixedText(arguments[1]) || !isFixedText(arguments[2])) return false;
        return std::all_of(arguments.begin() + 3, arguments.end(), [](std::string_view a) { return isOwnText(a); });
    }
    for (std::string_view wrapper : {"", "QStringLiteral", "QString::fromUtf8", "QString::fromStdString", "QString", "l10n",
                                     "L10n::t", "tr"}) {
        if (const auto inside = wholeCall(s, wrapper)) {
            const std::vector<std::string_view> arguments = topLevelSplit(*inside, ',');
            return std::all_of(arguments.begin(), arguments.end(), [](std::string_view a) { return isOwnText(a); });
        }
    }
    return false;
}

// The arguments of the call whose "(" is at `open` in `code` (literals blanked or not).
std::vector<std::string_view> argumentsAt(std::string_view code, std::size_t open) {
    const std::size_t close = scanCode(code, open, [&](std::size_t i, int depth) { return i > open && depth == 0; });
    if (close == std::string_view::npos) return {};
    const std::string_view inside = code.substr(open + 1, close - open - 1);
    if (trimmed(inside).empty()) return {};
    return topLevelSplit(inside, ',');
}

// Whether the name whose call opens at `open` is declared or defined there rather than called
// (`void setText(`, `Label::setText(`).
bool isDeclaredAt(std::string_view code, std::size_t nameAt) {
    std::size_t before = nameAt;
    while (before > 0 && std::isspace(static_cast<unsigned char>(code[before - 1]))) --before;
    const auto typeBefore = [&](std::size_t at) {
        const std::string_view word = wordBefore(code, at);
        return !word.empty() && word != "return" && word != "else" && word != "co_return" && word != "co_await";
    };
    if (before >= 2 && code.substr(before - 2, 2) == "::") {
        // Label::setText( at the start of a line or after a type is a definition; in a body
        // (Base::setText(x)) it is a call.
        std::size_t start = before - 2;
        while (start > 0 && isIdentifierChar(code[start - 1])) --start;
        return start == 0 || code[start - 1] == '\n' || typeBefore(start);
    }
    return typeBefore(nameAt);
}

// The files of app/ by path, and the paired header or source of a file.
using SourceIndex = std::map<std::string, const Source*, std::less<>>;
const Source* pairedSource(const SourceIndex& index, const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::string other = path.substr(0, dot) + (path.ends_with(".cpp") ? ".h" : ".cpp");
    const auto it = index.find(other);
    return it == index.end() ? nullptr : it->second;
}

// The type declared for `name` at the occurrence `at` of it in `code`, or empty: `Type* name`,
// `Type& name`, `Type name`, `QPointer<Type> name` followed by ; = , ) ( { [ or a range-for's :,
// or `name = new Type`.
std::string_view declaredTypeAt(std::string_view code, std::size_t at, std::size_t length) {
    std::size_t next = skipSpaces(code, at + length);
    if (next < code.size() && code[next] == '=' && (next + 1 >= code.size() || code[next + 1] != '=')) {
        const std::size_t value = skipSpaces(code, next + 1);
        if (identifierAt(code, value) == "new") {
            std::size_t type = skipSpaces(code, value + 3);
            std::string_view name = identifierAt(code, type);
            while (code.substr(type + name.size(), 2) == "::") { // a qualified name: its last part
                type += name.size() + 2;
                name = identifierAt(code, type);
            }
            return name;
        }
    }
    // A range-for's variable (`for (QLabel* l : m_labels)`) has a type of its own, auto too.
    const bool rangeFor = next < code.size() && code[next] == ':' && code.compare(next, 2, "::") != 0;
    if (next >= code.size() || (!rangeFor && std::string_view(";=,)({[").find(code[next]) == std::string_view::npos))
        return {};
    std::size_t before = at;
    while (before > 0 && (std::isspace(static_cast<unsigned char>(code[before - 1])) || code[before - 1] == '*' ||
                          code[before - 1] == '&'))
        --before;
    if (before > 0 && code[before - 1] == '>') { // QPointer<Type>, std::unique_ptr<Type>
        const std::size_t open = code.rfind('<', before - 1);
        if (open == std::string_view::npos) return {};
        std::string_view inner = trimmed(code.substr(open + 1, before - 1 - open - 1));
        while (!inner.empty() && (inner.back() == '*' || std::isspace(static_cast<unsigned char>(inner.back()))))
            inner.remove_suffix(1);
        const std::size_t scope = inner.rfind("::");
        return scope == std::string_view::npos ? inner : inner.substr(scope + 2);
    }
    const std::string_view type = wordBefore(code, before);
    if (rangeFor && type == "auto") return type; // a type the scan cannot tell, not an earlier one
    static const std::set<std::string_view> notTypes = {"return", "new",  "delete", "else",  "case",  "auto", "const",
                                                        "co_return", "co_await", "throw", "sizeof", "emit", "using"};
    if (type.empty() || notTypes.contains(type) || std::isdigit(static_cast<unsigned char>(type.front()))) return {};
    return type;
}

// The types declared for `name` in `code` (in order of the declarations), with where each is.
std::vector<std::pair<std::size_t, std::string_view>> declaredTypes(std::string_view code, std::string_view name) {
    std::vector<std::pair<std::size_t, std::string_view>> found;
    for (std::size_t at : tokens(code, name)) {
        if (at > 0 && (code[at - 1] == '.' || (at > 1 && code.substr(at - 2, 2) == "->"))) continue; // a member of another
        if (const std::string_view type = declaredTypeAt(code, at, name.size()); !type.empty()) found.emplace_back(at, type);
    }
    return found;
}

// The type of the variable `name` used at `at` in `code`: the nearest declaration before it,
// else the only type the file and its paired header declare for it; empty when unknown (a
// range-for's `auto` included).
std::string receiverType(const std::string& code, const Source* paired, std::string_view name,
                         std::size_t at) {
    const auto known = [](std::string_view type) { return type == "auto" ? std::string() : std::string(type); };
    const auto here = declaredTypes(code, name);
    for (auto it = here.rbegin(); it != here.rend(); ++it) {
        if (it->first < at) return known(it->second);
    }
    std::set<std::string_view> types;
    for (const auto& [where, type] : here) types.insert(type);
    std::string pairedCode;
    if (paired) {
        pairedCode = codeOnly(paired->text());
        for (const auto& [where, type] : declaredTypes(pairedCode, name)) types.insert(type);
    }
    return types.size() == 1 ? known(*types.begin()) : std::string();
}

// The class whose member function holds `at`: the last `Class::member(` that starts a line before it.
std::string enclosingClass(std::string_view code, std::size_t at) {
    std::string found;
    for (std::size_t line = 0; line < at;) {
        const std::size_t end = std::min(code.find('\n', line), at);
        if (line < code.size() && !std::isspace(static_cast<unsigned char>(code[line]))) {
            const std::string_view text = code.substr(line, end - line);
            const std::size_t paren = text.find('(');
            const std::size_t scope = text.substr(0, paren).rfind("::");
            if (paren != std::string_view::npos && scope != std::string_view::npos) {
                std::size_t start = scope;
                while (start > 0 && isIdentifierChar(text[start - 1])) --start;
                found = std::string(text.substr(start, scope - start));
            }
        }
        if (end == std::string_view::npos || end >= at) break;
        line = end + 1;
    }
    return found;
}

// The declared type of the receiver of the call to a member whose name starts at `nameAt`:
// `x->`, `a.b.x.`, `this->`, nothing (the enclosing class), `findChild<T*>(…)->`; empty when unknown.
std::string callReceiverType(const std::string& code, const Source* paired, std::size_t nameAt) {
    std::size_t end = nameAt;
    while (end > 0 && std::isspace(static_cast<unsigned char>(code[end - 1]))) --end;
    if (end >= 2 && code.compare(end - 2, 2, "->") == 0) end -= 2;
    else if (end >= 1 && code[end - 1] == '.') end -= 1;
    else return enclosingClass(code, nameAt); // unqualified: the class's own member
    while (end > 0 && std::isspace(static_cast<unsigned char>(code[end - 1]))) --end;
    if (end > 0 && code[end - 1] == ')') {
        // findChild<Type*>(…)
        const std::size_t open = code.rfind("findChild<", end);
        if (open == std::string::npos) return {};
        const std::size_t close = code.find('>', open);
        if (close == std::string::npos || close > end) return {};
        std::string_view inner = trimmed(std::string_view(code).substr(open + 10, close - open - 10));
        while (!inner.empty() && (inner.back() == '*' || std::isspace(static_cast<unsigned char>(inner.back())))) inner.remove_suffix(1);
        // The parenthesis closing right before the member must be findChild's own.
        const std::size_t paren = skipSpaces(code, close + 1);
        if (paren >= code.size() || code[paren] != '(') return {};
        const std::size_t closing = scanCode(code, paren, [&](std::size_t i, int depth) { return i > paren && depth == 0; });
        return closing + 1 == end ? std::string(inner) : std::string();
    }
    std::size_t start = end;
    while (start > 0 && isIdentifierChar(code[start - 1])) --start;
    const std::string_view name = std::string_view(code).substr(start, end - start);
    if (name.empty()) return {};
    if (name == "this") return enclosingClass(code, nameAt);
    return receiverType(code, paired, name, start);
}

// Whether a single argument given to a widget's constructor is its text rather than its parent.
bool isTextArgument(const std::string& code, const Source* paired, std::string_view argument,
                    std::size_t at) {
    argument = trimmed(argument);
    if (argument == "this" || argument == "nullptr" || argument == "0" || argument.empty()) return false;
    const std::string_view name = identifierAt(argument, 0);
    if (name.size() == argument.size()) {
        const std::string type = receiverType(code, paired, name, at);
        return type == "QString" || type == "QStringView";
    }
    // A member chain or a call that gives a widget (m_ui->panel, parentWidget()) is a parent;
    // a text is built (literals, +, a translation, an argument list).
    return argument.find('"') != std::string_view::npos || argument.find('+') != std::string_view::npos ||
           argument.find("l10n") != std::string_view::npos || argument.find("QString") != std::string_view::npos ||
           argument.find("text") != std::string_view::npos || argument.find("Text") != std::string_view::npos ||
           argument.find("name") != std::string_view::npos || argument.find("Name") != std::string_view::npos;
}

// The "(" of the constructor arguments when the type name at `at` (of `length`) makes an
// object with arguments: `new T(`, `T(`, `T name(`, `T name{`, `make_unique<T>(`; else npos.
std::size_t constructorArguments(std::string_view code, std::size_t at, std::size_t length) {
    const std::string_view before = wordBefore(code, at);
    if (before == "public" || before == "protected" || before == "private" || before == "class") return std::string_view::npos;
    std::size_t next = skipSpaces(code, at + length);
    if (next >= code.size()) return std::string_view::npos;
    if (code[next] == '(' || code[next] == '{') {
        // Not the class's own constructor's definition (T::T() or a declaration T(…); in its class).
        if (at >= 2 && code.substr(at - 2, 2) == "::") return std::string_view::npos;
        return next;
    }
    if (code[next] == '>') {
        const std::size_t after = skipSpaces(code, next + 1);
        return after < code.size() && code[after] == '(' && wordBefore(code, at - 1).starts_with("make_") ? after
                                                                                                        : std::string_view::npos;
    }
    const std::string_view name = identifierAt(code, next);
    if (name.empty() || name == "const") return std::string_view::npos;
    next = skipSpaces(code, next + name.size());
    return next < code.size() && (code[next] == '(' || code[next] == '{') ? next : std::string_view::npos;
}

// The argument of a draw call that holds its text: drawText(point, text), (rect, flags, text),
// (x, y, text), (rect, flags, text, bounds), (x, y, w, h, flags, text); drawStaticText's last.
std::optional<std::string_view> drawnText(std::string_view name, const std::vector<std::string_view>& arguments) {
    const std::size_t n = arguments.size();
    if (n < 2) return std::nullopt;
    if (name == "drawStaticText") return arguments.back();
    if (n == 2) return arguments[1];
    if (n == 3 || n == 4) return arguments[2];
    if (n >= 6) return arguments[5];
    return std::nullopt;
}

// The few draws whose text the scan cannot judge by its name but that never hand over a text
// from outside as it was written: the file and the drawn argument, each with why. Every entry
// needs a reason as strong as these; a view's new draw of outside text never belongs here.
const std::set<std::pair<std::string_view, std::string_view>> kDrawsOfShownCells = {
    // A row's static text, made only from a shown text (visibleText()) that holds no mark; a row
    // with marks is drawn from its layOutVisibleText() layout.
    {"app/objectlist/ObjectRowDelegate.cpp", "*line.plain"},
    // The terminal's screen: a program's output as the emulator holds it, a run of printable
    // ASCII cells or one cell alone at its own column (nothing can reorder across cells).
    {"app/terminal/TerminalView.cpp", "run.text"},
    {"app/terminal/TerminalView.cpp", "c.text"},
};

// Each draw of a text in `source` that is not own: "file:line: why".
void unmarkedDraws(const Source& source, const std::string& code, std::vector<std::string>& faults) {
    for (std::size_t open : callsTo(code, {"drawText", "drawStaticText"})) {
        const std::string_view name = code.compare(open - 8, 8, "drawText") == 0 ? "drawText" : "drawStaticText";
        if (isDeclaredAt(code, open - name.size())) continue;
        const auto text = drawnText(name, argumentsAt(source.text(), open));
        if (text && kDrawsOfShownCells.contains({source.path(), trimmed(*text)})) continue;
        if (text && !isOwnText(*text))
            faults.push_back(source.where(open) + ": " + std::string(name) + " of " + std::string(trimmed(*text)) +
                             ", which is not the program's own text: draw it with drawVisibleLine() or layOutVisibleText()");
    }
}

// Helpers of app/ that take a text of the program's own from their callers and set it through
// ownText(): every call's text argument is checked where the call is made (as rule 1 judges a
// drawn text), so inside the helper ownText() may take that parameter. Each names its file,
// its class (or the namespace it is called through), its name, the parameter that takes the
// text and that parameter's place in a call. A helper is matched by its class, never by its
// name alone: its definition is `Owner::name(…)` or stands in the owner's class or namespace
// block; a call is one spelled Owner::name(…), one on a receiver of the owner's type or of a
// type the scan cannot tell, or an unqualified one in the owner's own members. A helper whose
// text is drawn, or that is handed a text kept elsewhere, marks it instead.
struct OwnTextTaker {
    std::string_view file;
    std::string_view owner;
    std::string_view function;
    std::string_view parameter;
    std::size_t argument;
};
constexpr OwnTextTaker kOwnTextTakers[] = {
    // The forms' label factory and heading.
    {"app/forms/FormKit.cpp", "FormKit", "label", "text", 0},
    {"app/forms/FormKit.cpp", "FormKit", "setHeading", "text", 1},
    // A tour page's title and an introduction bullet's line.
    {"app/onboarding/TourParts.cpp", "StepHeader", "setTexts", "title", 0},
    {"app/onboarding/TourParts.cpp", "FeatureBulletRow", "setText", "text", 0},
    // A log filter's placeholder.
    {"app/logs/LogWidgets.cpp", "LogFilterField", "setPlaceholder", "text", 0},
    // A filter or a search put back into the field the user types it in: the field's own
    // textChanged brings the text the field holds (and sets nothing), a call a text of ours.
    // They cannot do without: a call (the clear button, a test, a gallery shot) must show its
    // text in the field, a QLineEdit, which shows any text as it holds it; so its setText()
    // needs a text of the program's own, which only the call can vouch for.
    {"app/objectlist/ObjectListView.cpp", "ObjectListView", "setFilterText", "text", 0},
    {"app/landing/LandingView.cpp", "LandingView", "setSearch", "text", 0},
    {"app/logs/PodLogsView.cpp", "PodLogsView", "setFilter", "filter", 0},
    {"app/logs/WorkloadLogsView.cpp", "WorkloadLogsView", "setFilter", "filter", 0},
};

// The opening bracket that pairs with the closing one at `close`, scanning back; npos when none.
std::size_t pairedOpen(std::string_view code, std::size_t close) {
    const char closing = code[close];
    const char opening = closing == ')' ? '(' : closing == ']' ? '[' : '{';
    int depth = 0;
    for (std::size_t i = close + 1; i-- > 0;) {
        if (code[i] == closing) ++depth;
        else if (code[i] == opening && --depth == 0) return i;
    }
    return std::string_view::npos;
}

// Whether a parameter or a local of `type` holds a number, a truth value or a time (no text
// comes through); K8sObject::Timestamp is the model's time.
bool isNumberType(std::string_view type) {
    if (type.find("chrono::") != std::string_view::npos || type.find("time_point") != std::string_view::npos ||
        !tokens(type, "Timestamp").empty())
        return true;
    static const std::set<std::string_view> numbers = {
        "int",    "unsigned", "long",    "short",   "double",  "float",  "qreal",  "bool",   "char",   "size_t",
        "qsizetype", "qint64", "quint64", "qint32", "quint32", "uint",   "int64_t", "uint64_t", "int32_t", "uint32_t"};
    std::string_view rest = trimmed(type);
    for (std::string_view qualifier : {"const ", "std::"}) {
        if (rest.starts_with(qualifier)) rest = trimmed(rest.substr(qualifier.size()));
    }
    while (rest.ends_with('&')) rest = trimmed(rest.substr(0, rest.size() - 1)); // a reference to a number
    if (rest.ends_with("const")) rest = trimmed(rest.substr(0, rest.size() - 5));
    return numbers.contains(rest) || rest == "unsigned int" || rest == "long long";
}

// The names a parameter list declares, but those of numbers: `const QString& text, int n = 0`
// gives text.
std::vector<std::string_view> parameterNames(std::string_view list) {
    std::vector<std::string_view> names;
    for (std::string_view piece : topLevelSplit(list, ',')) {
        const std::size_t defaultValue =
            scanCode(piece, 0, [&](std::size_t i, int depth) { return depth == 0 && piece[i] == '='; });
        if (defaultValue != std::string_view::npos) piece = piece.substr(0, defaultValue);
        piece = trimmed(piece);
        std::size_t start = piece.size();
        while (start > 0 && isIdentifierChar(piece[start - 1])) --start;
        const std::string_view name = piece.substr(start);
        const std::string_view type = trimmed(piece.substr(0, start));
        if (name.empty() || type.empty() || std::isdigit(static_cast<unsigned char>(name.front())) || isNumberType(type))
            continue;
        names.push_back(name);
    }
    return names;
}

// The names a lambda's capture list takes by name: `[this, label, &font, text = m_text]` gives
// label, font and text.
std::vector<std::string_view> captureNames(std::string_view list) {
    std::vector<std::string_view> names;
    for (std::string_view piece : topLevelSplit(list, ',')) {
        piece = trimmed(piece);
        if (const std::size_t equals = piece.find('='); equals != std::string_view::npos) piece = trimmed(piece.substr(0, equals));
        while (!piece.empty() && (piece.front() == '&' || piece.front() == '*')) piece.remove_prefix(1);
        piece = trimmed(piece);
        if (!piece.empty() && piece != "this" && identifierAt(piece, 0).size() == piece.size()) names.push_back(piece);
    }
    return names;
}

// A function's or a lambda's body, from its parameter list (or its captures) to its closing
// brace, with the function's name (empty for a lambda), the names it takes from its caller and
// the class or namespace the function belongs to (`Class::name(…)`, or the `class Class {` or
// `namespace Name {` block around it; empty for a lambda).
struct Body {
    std::size_t from = 0;
    std::size_t close = 0;
    std::string_view function;
    std::vector<std::string_view> takes;
    std::string_view owner;
};

// The body whose "{" is at `brace`, when it is a function's (`Class::name(…) const {`,
// a constructor's member initialisers skipped) or a lambda's (`[…](…) mutable -> T {`).
std::optional<Body> bodyAt(std::string_view code, std::size_t brace) {
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::size_t at = brace;
    for (;;) {
        // Back over specifiers (const, override, mutable, noexcept) and a trailing return type.
        std::size_t i = at;
        while (i > 0 && (isIdentifierChar(code[i - 1]) || space(code[i - 1]) ||
                         std::string_view(":<>*&,-").find(code[i - 1]) != std::string_view::npos))
            --i;
        if (i == 0) return std::nullopt;
        const std::size_t close = i - 1;
        if (code[close] == ']') { // a lambda without a parameter list
            const std::size_t open = pairedOpen(code, close);
            if (open == std::string_view::npos) return std::nullopt;
            return Body{open, 0, {}, captureNames(code.substr(open + 1, close - open - 1))};
        }
        if (code[close] != ')' && code[close] != '}') return std::nullopt;
        const std::size_t open = pairedOpen(code, close);
        if (open == std::string_view::npos) return std::nullopt;
        std::size_t before = open;
        while (before > 0 && space(code[before - 1])) --before;
        if (code[close] == ')' && before > 0 && code[before - 1] == ']') { // a lambda
            const std::size_t captures = pairedOpen(code, before - 1);
            if (captures == std::string_view::npos) return std::nullopt;
            std::vector<std::string_view> takes = parameterNames(code.substr(open + 1, close - open - 1));
            for (std::string_view name : captureNames(code.substr(captures + 1, before - 1 - captures - 1))) takes.push_back(name);
            return Body{captures, 0, {}, std::move(takes)};
        }
        std::size_t start = before;
        while (start > 0 && isIdentifierChar(code[start - 1])) --start;
        const std::string_view name = code.substr(start, before - start);
        static const std::set<std::string_view> statements = {"if",     "for",      "while",    "switch",  "catch",
                                                              "return", "co_return", "sizeof", "decltype", "noexcept"};
        if (name.empty() || statements.contains(name)) return std::nullopt;
        // A member initialiser (": QWidget(parent), m_a{x} {"): the parameters are further back.
        std::size_t lead = start;
        while (lead > 0 && space(code[lead - 1])) --lead;
        const bool colon = lead > 0 && code[lead - 1] == ':' && !(lead > 1 && code[lead - 2] == ':');
        const std::string_view access = colon ? wordBefore(code, lead - 1) : std::string_view();
        const bool accessLabel = access == "public" || access == "protected" || access == "private" ||
                                 access == "slots" || access == "signals" || access == "Q_SLOTS";
        if (lead > 0 && (code[lead - 1] == ',' || (colon && !accessLabel))) {
            at = lead - 1;
            continue;
        }
        if (code[close] != ')') return std::nullopt;
        Body body{open, 0, name, parameterNames(code.substr(open + 1, close - open - 1))};
        if (start >= 2 && code.substr(start - 2, 2) == "::") body.owner = wordBefore(code, start - 2);
        return body;
    }
}

// The name of the class, struct or namespace whose block opens at `brace` (`class Name final :
// public Base {`, `namespace a::Name {`), or empty (an anonymous namespace and any other block).
std::string_view scopeNameAt(std::string_view code, std::size_t brace) {
    std::size_t start = brace;
    while (start > 0 && std::string_view(";{}").find(code[start - 1]) == std::string_view::npos) --start;
    const std::string_view head = code.substr(start, brace - start);
    std::size_t keyword = std::string_view::npos;
    std::size_t length = 0;
    for (std::string_view word : {"class", "struct", "namespace"}) {
        const std::vector<std::size_t> found = tokens(head, word);
        if (!found.empty() && (keyword == std::string_view::npos || found.back() > keyword)) {
            keyword = found.back();
            length = word.size();
        }
    }
    if (keyword == std::string_view::npos) return {};
    std::string_view rest = head.substr(keyword + length);
    // Up to the bases: the name (a macro before it and `final` after it aside).
    const std::size_t bases = scanCode(rest, 0, [&](std::size_t i, int) {
        return rest[i] == ':' && rest.substr(i, 2) != "::" && !(i > 0 && rest[i - 1] == ':');
    });
    rest = trimmed(rest.substr(0, bases));
    if (rest.ends_with("final") && (rest.size() == 5 || !isIdentifierChar(rest[rest.size() - 6])))
        rest = trimmed(rest.substr(0, rest.size() - 5));
    const auto nameChar = [](char c) { return isIdentifierChar(c) || c == ':' || std::isspace(static_cast<unsigned char>(c)); };
    if (!std::all_of(rest.begin(), rest.end(), nameChar)) return {}; // `template <class T> void f() {` and the like
    std::size_t last = rest.size();
    while (last > 0 && isIdentifierChar(rest[last - 1])) --last;
    return rest.substr(last);
}

// Every function's and lambda's body in `code` (literals and comments blanked).
std::vector<Body> bodies(std::string_view code) {
    std::vector<Body> found;
    std::vector<std::pair<std::size_t, std::string_view>> opens; // each open brace, with its class or namespace
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (code[i] == '{') {
            opens.emplace_back(i, scopeNameAt(code, i));
        } else if (code[i] == '}' && !opens.empty()) {
            const std::size_t brace = opens.back().first;
            opens.pop_back();
            if (std::optional<Body> body = bodyAt(code, brace)) {
                body->close = i;
                // A function defined in its class's or namespace's block belongs to the innermost named one.
                for (auto it = opens.rbegin(); !body->function.empty() && body->owner.empty() && it != opens.rend(); ++it)
                    body->owner = it->second;
                found.push_back(std::move(*body));
            }
        }
    }
    return found;
}

// The names `expression` reads as variables of its own: not a member (`a.b`, `a->b`, `A::b`),
// a scope (`A::`) or a called function (`f(`).
std::vector<std::string_view> variablesIn(std::string_view expression) {
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < expression.size();) {
        const std::string_view name = identifierAt(expression, i);
        if (name.empty()) { // punctuation, or a number with its suffix
            ++i;
            while (i < expression.size() && isIdentifierChar(expression[i]) && isIdentifierChar(expression[i - 1])) ++i;
            continue;
        }
        std::size_t before = i;
        while (before > 0 && std::isspace(static_cast<unsigned char>(expression[before - 1]))) --before;
        const auto endsWith = [&](std::size_t end, std::string_view what) {
            return end >= what.size() && expression.substr(end - what.size(), what.size()) == what;
        };
        const bool member = endsWith(before, ".") || endsWith(before, "->") || endsWith(before, "::");
        const std::size_t after = skipSpaces(expression, i + name.size());
        const bool called = after < expression.size() &&
                            (expression[after] == '(' || expression.substr(after, 2) == "::");
        if (!member && !called) names.push_back(name);
        i += name.size();
    }
    return names;
}

// Functions of app/ whose result holds only texts of the program's own, whatever they are given:
// what is made from their result carries nothing of their arguments. Each with why; a function
// that may hand back any part of what it is given never belongs here.
constexpr std::string_view kOwnTextMakers[] = {
    // An object row's menu: fixed actions whose titles are keys of the tables (KeyTablesHaveBothRows
    // looks each one up); the kind and the object only pick which.
    "rowMenuItems",
};

// The variables `expression` reads (see variablesIn()), each once, but for those it only hands
// to a function of kOwnTextMakers.
std::vector<std::string_view> readNames(std::string_view expression) {
    std::vector<std::pair<std::size_t, std::size_t>> handed; // the makers' argument lists
    for (std::string_view maker : kOwnTextMakers) {
        for (std::size_t at : tokens(expression, maker)) {
            const std::size_t open = skipSpaces(expression, at + maker.size());
            if (open >= expression.size() || expression[open] != '(') continue;
            handed.emplace_back(open, scanCode(expression, open, [&](std::size_t i, int depth) { return i > open && depth == 0; }));
        }
    }
    std::vector<std::string_view> names;
    for (std::string_view name : variablesIn(expression)) {
        const std::size_t at = std::size_t(name.data() - expression.data());
        const bool toMaker = std::any_of(handed.begin(), handed.end(), [&](const auto& r) { return r.first < at && at < r.second; });
        if (!toMaker && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

// A local's declaration, with its type and what it starts from: the value of `T name = x;`,
// `T name{x};` or `T name(x);` (empty for `T name;`), or the range of `for (T name : range)`.
struct LocalDeclaration {
    std::string_view type;
    std::string_view value;
};

// The declaration of a local by the name of `length` characters at `at`, if it is one: a type
// (names, scopes, template arguments, *, &, const, auto) that starts a statement or a for's
// parentheses. A parameter, a member and a name used in an expression are none.
std::optional<LocalDeclaration> localDeclarationAt(std::string_view code, std::size_t at, std::size_t length) {
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::size_t i = at;
    for (;;) {
        while (i > 0 && (space(code[i - 1]) || code[i - 1] == '*' || code[i - 1] == '&')) --i;
        if (i >= 2 && code.substr(i - 2, 2) == "->") return std::nullopt;
        if (i > 0 && code[i - 1] == '>') { // template arguments
            int depth = 0;
            std::size_t j = i;
            while (j > 0) {
                --j;
                if (code[j] == '>') ++depth;
                else if (code[j] == '<' && --depth == 0) break;
            }
            if (depth != 0) return std::nullopt;
            i = j;
        } else if (i >= 2 && code.substr(i - 2, 2) == "::") {
            i -= 2;
        } else if (i > 0 && isIdentifierChar(code[i - 1])) {
            while (i > 0 && isIdentifierChar(code[i - 1])) --i;
        } else {
            break;
        }
    }
    const std::string_view type = trimmed(code.substr(i, at - i));
    std::size_t lead = i;
    while (lead > 0 && space(code[lead - 1])) --lead;
    const bool forParentheses = lead > 0 && code[lead - 1] == '(' && wordBefore(code, lead - 1) == "for";
    if (!(lead == 0 || std::string_view(";{}").find(code[lead - 1]) != std::string_view::npos || forParentheses))
        return std::nullopt;
    if (identifierAt(type, 0).empty()) return std::nullopt;
    static const std::set<std::string_view> statements = {"return", "co_return", "co_yield", "co_await", "else",  "case",
                                                          "delete", "throw",     "new",      "goto",     "using", "typedef",
                                                          "do",     "emit",      "Q_EMIT",   "sizeof",   "operator"};
    for (std::size_t k = 0; k < type.size();) {
        const std::string_view word = identifierAt(type, k);
        if (statements.contains(word)) return std::nullopt;
        k += std::max<std::size_t>(1, word.size());
    }
    const std::size_t next = skipSpaces(code, at + length);
    if (next >= code.size()) return std::nullopt;
    // The value ends at the declaration's end: a ; or , of its own, or the bracket around it closing.
    const auto valueFrom = [&](std::size_t from) {
        const std::size_t stop = scanCode(code, from, [&](std::size_t j, int depth) {
            return depth < 0 || (depth == 0 && (code[j] == ';' || code[j] == ','));
        });
        return code.substr(from, (stop == std::string_view::npos ? code.size() : stop) - from);
    };
    const char c = code[next];
    if (c == ':' && code.substr(next, 2) != "::") {
        if (!forParentheses) return std::nullopt;
        return LocalDeclaration{type, valueFrom(next + 1)};
    }
    if (c == '=' && code.substr(next, 2) != "==") return LocalDeclaration{type, valueFrom(next + 1)};
    if (c == '{' || c == '(') {
        const std::size_t close = scanCode(code, next, [&](std::size_t j, int depth) { return j > next && depth == 0; });
        if (close == std::string_view::npos) return std::nullopt;
        return LocalDeclaration{type, code.substr(next + 1, close - next - 1)};
    }
    if (c == ';' || c == ',') return LocalDeclaration{type, {}};
    return std::nullopt;
}

// The end of the scope of a local declared at `at`: the block around it, or for a variable of
// a for's parentheses the for's statement.
std::size_t scopeEnd(std::string_view code, std::size_t at) {
    int depth = 0;
    std::size_t open = std::string_view::npos;
    for (std::size_t i = at; i-- > 0;) {
        const char c = code[i];
        if (c == ')' || c == ']' || c == '}') ++depth;
        else if ((c == '(' || c == '[' || c == '{') && depth-- == 0) {
            open = i;
            break;
        }
    }
    if (open == std::string_view::npos) return code.size();
    const auto closing = [&](std::size_t from) {
        const std::size_t close = scanCode(code, from, [&](std::size_t j, int d) { return j > from && d == 0; });
        return close == std::string_view::npos ? code.size() : close;
    };
    if (code[open] != '(') return closing(open);
    // for (…) statement; or for (…) { … }
    const std::size_t statement = skipSpaces(code, closing(open) + 1);
    if (statement < code.size() && code[statement] == '{') return closing(statement);
    const std::size_t end = scanCode(code, statement, [&](std::size_t j, int d) { return d == 0 && code[j] == ';'; });
    return end == std::string_view::npos ? code.size() : end;
}

// Whether `body` is the definition of a helper of kOwnTextTakers and `name` its text parameter.
bool isOwnTextTaker(const std::string& path, const Body& body, std::string_view name) {
    return std::any_of(std::begin(kOwnTextTakers), std::end(kOwnTextTakers), [&](const OwnTextTaker& taker) {
        return taker.file == path && !body.function.empty() && taker.owner == body.owner &&
               taker.function == body.function && taker.parameter == name;
    });
}

// A text a caller hands over: the body that takes it and the name it takes it by.
struct CallersText {
    const Body* body;
    std::string_view name;
};

// What the variable `name` read at `at` carries from the caller of a body around it: the
// parameter or capture it is, or that the local it is was copied from (`QString shown = name;`,
// `for (const QString& name : names)`, also through a lambda's default capture). None for a
// member, a local of the function's own making, a number, a truth value or a time, and the text
// parameter of an own-text taker.
std::optional<CallersText> callersText(const std::string& path, std::string_view code, const std::vector<Body>& all,
                                       std::string_view name, std::size_t at) {
    // The innermost body around `at` that takes the name: its parameter or its named capture.
    const Body* taking = nullptr;
    for (const Body& body : all) {
        if (at < body.from || at > body.close || std::find(body.takes.begin(), body.takes.end(), name) == body.takes.end())
            continue;
        if (!taking || body.from > taking->from) taking = &body;
    }
    // A local declared after it and still in scope at `at` hides it.
    std::optional<std::pair<std::size_t, LocalDeclaration>> local;
    for (std::size_t d : tokens(code, name)) {
        if (d >= at) break;
        if (taking && d < taking->from) continue;
        if (const auto declaration = localDeclarationAt(code, d, name.size()); declaration && scopeEnd(code, d) >= at)
            local.emplace(d, *declaration);
    }
    if (local) {
        const auto& [d, declaration] = *local;
        if (isNumberType(declaration.type)) return std::nullopt;
        for (std::string_view source : readNames(declaration.value)) {
            if (auto carried = callersText(path, code, all, source, d)) return carried;
        }
        return std::nullopt;
    }
    if (!taking || isOwnTextTaker(path, *taking, name)) return std::nullopt;
    return CallersText{taking, name};
}

// Each ownText() in `source` of a text the enclosing function or lambda takes from its caller,
// or of a local that carries one: ownText() says a text is the program's own where the text is
// made, and a helper's parameter is made by the caller, out of the scan's sight. "file:line: why".
void ownTextOfCallersText(const Source& source, const std::string& code, const std::vector<Body>& all,
                          std::vector<std::string>& faults) {
    for (std::size_t open : callsTo(code, {"ownText"})) {
        if (isDeclaredAt(code, open - 7)) continue;
        const std::vector<std::string_view> arguments = argumentsAt(code, open);
        if (arguments.empty()) continue;
        for (std::string_view name : readNames(arguments[0])) {
            const std::optional<CallersText> taken = callersText(source.path(), code, all, name, open);
            if (!taken) continue;
            const std::string carried = taken->name == name ? std::string() : ", which carries " + std::string(taken->name);
            faults.push_back(source.where(open) + ": ownText() of " + std::string(name) + carried + ", which the " +
                             (taken->body->function.empty() ? std::string("lambda") : std::string(taken->body->function) + "()") +
                             " around it takes from its caller: mark it (drawVisibleLine(), VisibleTextLabel) or "
                             "check it where it is made (an own-text taker)");
        }
    }
}

// The class or namespace of the innermost function around `at`, or empty.
std::string_view ownerAround(const std::vector<Body>& all, std::size_t at) {
    const Body* inner = nullptr;
    for (const Body& body : all) {
        if (!body.function.empty() && body.from <= at && at <= body.close && (!inner || body.from > inner->from)) inner = &body;
    }
    return inner ? inner->owner : std::string_view();
}

// The "(" of each call of `taker` in `code` (see kOwnTextTakers).
std::vector<std::size_t> takerCalls(const std::string& code, const Source* paired, const std::vector<Body>& all,
                                    const OwnTextTaker& taker) {
    std::vector<std::size_t> opens;
    for (std::size_t open : callsTo(code, {taker.function})) {
        std::size_t nameAt = open;
        while (nameAt > 0 && std::isspace(static_cast<unsigned char>(code[nameAt - 1]))) --nameAt;
        nameAt -= taker.function.size();
        std::size_t before = nameAt;
        while (before > 0 && std::isspace(static_cast<unsigned char>(code[before - 1]))) --before;
        // Its definitions and declarations (`QLabel* label(`, `void setText(`) are no calls.
        if ((before > 0 && (code[before - 1] == '*' || code[before - 1] == '&')) || isDeclaredAt(code, nameAt)) continue;
        if (before >= 2 && code.compare(before - 2, 2, "::") == 0) { // the owner's, or another's
            if (wordBefore(code, before - 2) == taker.owner) opens.push_back(open);
            continue;
        }
        const bool member = before > 0 && (code[before - 1] == '.' || (before >= 2 && code.compare(before - 2, 2, "->") == 0));
        if (member) {
            // A receiver of a type the scan cannot tell may be the owner's: its text is checked too.
            const std::string type = callReceiverType(code, paired, nameAt);
            if (type.empty() || type == taker.owner) opens.push_back(open);
        } else if (ownerAround(all, nameAt) == taker.owner) { // in the owner's own members
            opens.push_back(open);
        }
    }
    return opens;
}

// Each place in app/ where a text that is not the program's own could reach the screen unmarked.
std::vector<std::string> unmarkedTexts(const std::vector<Source>& sources) {
    SourceIndex index;
    for (const Source& source : sources) index.emplace(source.path(), &source);
    std::vector<std::string> faults;
    for (const Source& source : sources) {
        if (!source.path().starts_with("app/")) continue;
        const std::string code = codeOnly(source.text());
        const Source* paired = pairedSource(index, source.path());
        const std::string_view text = source.text();
        const std::vector<Body> all = bodies(code);
        const auto fault = [&](std::size_t at, std::string_view argument, const std::string& why) {
            faults.push_back(source.where(at) + ": " + why + " " + std::string(trimmed(argument)));
        };
        unmarkedDraws(source, code, faults);
        for (std::size_t open : callsTo(code, {"setText"})) {
            const std::size_t nameAt = open - 7;
            if (isDeclaredAt(code, nameAt)) continue;
            const std::vector<std::string_view> arguments = argumentsAt(text, open);
            if (arguments.empty() || isOwnText(arguments[0])) continue;
            const std::string type = callReceiverType(code, paired, nameAt);
            if (type == "QMimeData" || type == "QClipboard") continue; // copied, not shown
            if (test::markingWidgets().contains(type)) continue;
            fault(open, arguments[0],
                  "setText on " + (type.empty() ? std::string("a receiver of unknown type") : "a " + type) +
                      ", which is not a marking widget, of");
        }
        for (std::string_view widget : {"PlainLabel", "QLabel", "QPushButton", "QAction", "QTextLayout"}) {
            for (std::size_t at : tokens(code, widget)) {
                const std::size_t open = constructorArguments(code, at, widget.size());
                if (open == std::string_view::npos) continue;
                const std::vector<std::string_view> arguments = argumentsAt(text, open);
                if (arguments.empty()) continue;
                // QAction(icon, text, parent) and QPushButton(icon, text, parent) name the text second.
                const bool icon = arguments.size() == 3 && (widget == "QAction" || widget == "QPushButton");
                const std::string_view argument = arguments[icon ? 1 : 0];
                if (isOwnText(argument)) continue;
                if (arguments.size() == 1 && widget != "QTextLayout" && !isTextArgument(code, paired, argument, at))
                    continue;
                fault(open, argument, "a " + std::string(widget) + " made with a text that is not the program's own:");
            }
        }
        // A helper that takes the program's own text is checked where it is called, and no
        // other helper hands its caller's text to ownText().
        for (const OwnTextTaker& taker : kOwnTextTakers) {
            for (std::size_t open : takerCalls(code, paired, all, taker)) {
                const std::vector<std::string_view> arguments = argumentsAt(text, open);
                if (taker.argument < arguments.size() && !isOwnText(arguments[taker.argument]))
                    fault(open, arguments[taker.argument],
                          std::string(taker.owner) + "::" + std::string(taker.function) +
                              " given a text that is not the program's own:");
            }
        }
        ownTextOfCallersText(source, code, all, faults);
        for (std::size_t open : callsTo(code, {"addAction", "addItem", "setItemText", "setTabText", "setWindowTitle",
                                               "setPlaceholderText"})) {
            std::size_t nameAt = open;
            while (nameAt > 0 && isIdentifierChar(code[nameAt - 1])) --nameAt;
            if (isDeclaredAt(code, nameAt)) continue;
            const std::string_view name = std::string_view(code).substr(nameAt, open - nameAt);
            const std::vector<std::string_view> arguments = argumentsAt(text, open);
            if (arguments.empty()) continue;
            std::size_t which = 0;
            if (name == "setItemText" || name == "setTabText") which = 1;
            // addAction(icon, text, …) and addItem(icon, text, …).
            const auto looksLikeIcon = [](std::string_view a) {
                return a.find("Icon") != std::string_view::npos || a.find("icon") != std::string_view::npos;
            };
            if ((name == "addAction" || name == "addItem") && arguments.size() >= 2 && looksLikeIcon(arguments[0])) which = 1;
            if (which >= arguments.size() || isOwnText(arguments[which])) continue;
            // addAction(action) and addItem(layoutItem) hand over an object, not a text.
            if ((name == "addAction" || name == "addItem") && arguments.size() == 1 &&
                !isTextArgument(code, paired, arguments[0], open))
                continue;
            fault(open, arguments[which], std::string(name) + " with a text that is not the program's own:");
        }
    }
    return faults;
}

// Where `className` is declared (`class Name …{`), with its paired file: its own source.
std::vector<const Source*> classSources(const std::vector<Source>& sources, std::string_view className) {
    SourceIndex index;
    for (const Source& source : sources) index.emplace(source.path(), &source);
    std::vector<const Source*> own;
    for (const Source& source : sources) {
        const std::string code = codeOnly(source.text());
        for (std::size_t at : tokens(code, className)) {
            if (wordBefore(code, at) != "class") continue;
            const std::size_t next = skipSpaces(code, at + className.size());
            if (next >= code.size() || code[next] == ';') continue; // a forward declaration
            own.push_back(&source);
            if (const Source* paired = pairedSource(index, source.path())) own.push_back(paired);
            break;
        }
    }
    return own;
}

} // namespace

// The kit's painters show every text handed to them through visibleText(), the program's
// own texts included: a row of the tables holding a character that shows as a mark (a no-break
// space, a zero-width joiner, a tab) would show as an escape in every place that quotes it.
TEST(InterfaceTexts, NoTranslationHoldsACharacterThatShowsAsAMark) {
    const auto check = [](std::string_view text, const char* what) {
        const QString shown = QString::fromUtf8(text.data(), qsizetype(text.size()));
        for (QStringView line : QStringView(shown).split(QLatin1Char('\n'))) {
            const VisibleText visible = visibleText(line);
            EXPECT_TRUE(visible.marks.isEmpty()) << what << " row \"" << text << "\" shows as \"" << visible.text.toStdString() << "\"";
        }
    };
    ASSERT_FALSE(detail::l10nEnglishKeys().empty());
    for (std::string_view key : detail::l10nEnglishKeys()) check(key, "English");
    for (const detail::L10nRow& row : detail::l10nSpanishRows()) check(row.translation, "Spanish");
    for (const detail::L10nRow& row : detail::l10nPortugueseRows()) check(row.translation, "Portuguese");
}

TEST(InterfaceTexts, OutsideTextReachesTheScreenOnlyThroughAMarkingPainter) {
    const std::vector<Source> sources = interfaceSources();
    ASSERT_TRUE(std::any_of(sources.begin(), sources.end(), [](const Source& s) { return s.path().starts_with("app/"); }));
    for (const std::string& fault : unmarkedTexts(sources)) ADD_FAILURE() << fault;
}

TEST(InterfaceTexts, EveryMarkingWidgetDrawsOnlyMarkedText) {
    const std::vector<Source> sources = interfaceSources();
    for (const std::string& name : test::markingWidgets()) {
        const std::vector<const Source*> own = classSources(sources, name);
        ASSERT_FALSE(own.empty()) << name << " is not a class of app/ or ui-kit/";
        for (const Source* source : own) {
            std::vector<std::string> faults;
            unmarkedDraws(*source, codeOnly(source->text()), faults);
            for (const std::string& fault : faults) ADD_FAILURE() << name << ": " << fault;
        }
    }
}

TEST(InterfaceTexts, TheMarkingScanFindsEveryUnmarkedWayToTheScreen) {
    const ScanProbe cases[] = {
        // Drawing: the text argument by the call's arity.
        {"p.drawText(QPointF(x, y), name);", true},
        {"p.drawText(rect, Qt::AlignCenter, m.elidedText(m_text, Qt::ElideRight, w));", true},
        {"p.drawText(0, y, line);", true},
        {"p.drawText(rect, flags, reason, &bounds);", true},
        {"p.drawText(0, 0, w, h, Qt::AlignLeft, server);", true},
        {"p.drawStaticText(topLeft, *line.plain);", true},
        {"p.drawText(r, Qt::AlignCenter, l10n(\"Rolled back to %@\", annotation));", true},
        {"p.drawText(r, Qt::AlignCenter, l10nCount(n, \"%d pod\", \"%d pods\", name));", true},
        {"p.drawText(QPointF(x, y), ownText(words) + name);", true},
        {"p.drawText(QPointF(x, y), on ? name : l10n(\"None\"));", true},
        {"p.drawText(QPointF(x, y), l10n(\"Suit up\"));", false},
        {"p.drawText(r, Qt::AlignCenter, QStringLiteral(\".\"));", false},
        {"p.drawText(r, Qt::AlignCenter, l10nCount(m_count, \"%d pod\", \"%d pods\"));", false},
        {"p.drawText(r, Qt::AlignCenter, ownText(m_label + QString::fromUtf8(\"…\")));", false},
        {"p.drawText(r, Qt::AlignCenter, QString::number(m_index + 1));", false},
        {"p.drawText(r, Qt::AlignCenter, on ? l10n(\"A\") : ownText(age));", false},
        {"void drawText(QPainter& p, const QString& text);", false},
        // setText: the receiver's declared type.
        {"PlainLabel* m_name;\nvoid A::f() { m_name->setText(name); }", true},
        {"void A::f() { m_title->setText(title); }", true},
        {"auto* l = new PlainLabel(parent);\nl->setText(reason);", true},
        {"void A::f() { m_view->findChild<QLabel*>(QStringLiteral(\"e\"))->setText(*m_error); }", true},
        {"void A::f() { layout->setText(line); }\nQTextLayout* layout;", true},
        {"void Tag::refresh() {\n    setText(m_name);\n}", true},
        {"void A::f() { ui.errorText->setText(error.value_or(QString())); }", true},
        {"VisibleTextLabel* m_name;\nvoid A::f() { m_name->setText(name); }", false},
        {"void A::f() { m_name = new VisibleTextLabel(this); m_name->setText(name); }", false},
        {"QPointer<VisibleTextLabel> m_name;\nvoid A::f() { m_name->setText(name); }", false},
        {"void A::f() { VisibleTextLabel label(this); label.setText(reason); }", false},
        {"void A::f() { m_view->findChild<VisibleTextLabel*>(QStringLiteral(\"e\"))->setText(*m_error); }", false},
        {"class VisibleTextLabel;\nvoid VisibleTextLabel::refresh() {\n    setText(m_name);\n}", false},
        {"void A::f() { m_count->setText(l10nCount(n, \"%d line\", \"%d lines\")); }", false},
        {"void A::f() { m_title->setText(l10n(\"Project Folder\").toUpper()); }", false},
        {"void A::f() { m_filter->setText(ownText(typed)); }", false},
        {"void A::f() { auto* data = new QMimeData(); data->setText(selected); }", false},
        {"void Label::setText(const QString& text) { m_text = text; }", false},
        {"void Label::refresh() { QLabel::setText(m_name); }", true},
        // A range-for's variable has the type it declares, not that of an earlier namesake.
        {"VisibleTextLabel* l;\nvoid A::f() { for (QLabel* l : m_labels) l->setText(name); }", true},
        {"VisibleTextLabel* l;\nvoid A::f() { for (auto* l : m_labels) l->setText(name); }", true},
        {"PlainLabel* l;\nvoid A::f() { for (VisibleTextLabel* l : m_labels) l->setText(name); }", false},
        {"QWidget* name;\nvoid A::f() { for (const QString& name : names) new PlainLabel(name); }", true},
        // ownText() of a text the caller made: a parameter or a lambda's capture.
        {"void Stamp::paint(QPainter& p, QPointF c, const QString& text) {\n    p.drawText(r, 0, ownText(text));\n}", true},
        {"void StepHeader::setTexts(const QString& title) { m_title->setText(ownText(title.toUpper())); }", true},
        {"TabChip::TabChip(const QString& text, QWidget* parent) : QAbstractButton(parent) {\n    setText(ownText(text));\n}", true},
        {"Chip::Chip(const QString& text, QWidget* p)\n    : QWidget(p), m_size(3), m_text(ownText(text)) {}", true},
        {"class Chip : public QWidget {\npublic:\n    Chip(const QString& text) { setText(ownText(text)); }\n};", true},
        {"b->setLabelPainter([label, font](QPainter& p, const QRectF& r) { p.drawText(r, 0, ownText(label)); }, size);", true},
        {"b->setLabelPainter([text = m_text](QPainter& p, const QRectF& r) { p.drawText(r, 0, ownText(text)); }, size);", true},
        {"auto paint = [](QPainter& p, const QString& text) -> void { p.drawText(r, 0, ownText(text)); };", true},
        {"void A::f(const QString& heading) {\n    connect(b, &B::c, this, [&] { m_l->setText(ownText(heading)); });\n}", true},
        {"QLabel* label(const QString& text, QWidget* parent) { l->setText(ownText(text)); }", true},
        {"void A::f(int repeats, const QString& name) { m_l->setText(ownText(QStringLiteral(\"x%1\").arg(repeats))); }", false},
        {"void A::f(const QString& text) { m_l->setText(ownText(m_text)); m_m->setText(ownText(m.text)); }", false},
        {"void A::f(const Row& row) { m_l->setText(ownText(l10n(\"Ready\"))); }", false},
        {"b->setLabelPainter([this](QPainter& p, const QRectF& r) { p.drawText(r, 0, ownText(m_label)); }, size);", false},
        {"void A::f(const QString& text) {\n    if (on) {\n        m_l->setText(ownText(text()));\n    }\n}", false},
        // ... or a variable that carries one: a range-for's over it, a local made from it, also
        // as a lambda reaches it through a default capture.
        {"void A::f(const QStringList& names) {\n    for (const QString& name : names) m_l->setText(ownText(name));\n}", true},
        {"void A::f(const std::vector<Row>& rows) {\n    for (const auto& row : rows) {\n        m_l->setText(ownText(row.title));\n    }\n}", true},
        {"void A::f(const QString& name) {\n    const QString shown = name;\n    m_l->setText(ownText(shown));\n}", true},
        {"void A::f(const QString& name) {\n    QString shown = name;\n    m_l->setText(ownText(shown));\n}", true},
        {"void A::f(const QString& name) {\n    auto shown = name;\n    m_l->setText(ownText(shown));\n}", true},
        {"void A::f(const QString& name) {\n    const QString shown{name};\n    m_l->setText(ownText(shown));\n}", true},
        {"void A::f(const QString& name) {\n    QString shown(name.trimmed());\n    m_l->setText(ownText(shown));\n}", true},
        {"void A::f(const QString& name) {\n    const QString shown = l10n(\"Drain %@\", name);\n    m_l->setText(ownText(shown));\n}", true},
        {"void A::f(const QString& name) {\n    const QString a = name;\n    const QString b = a + QStringLiteral(\"!\");\n    m_l->setText(ownText(b));\n}", true},
        {"void A::f(const QStringList& names) {\n    for (const QString& name : names) {\n        const QString shown = name;\n        m_l->setText(ownText(shown));\n    }\n}", true},
        {"void B::paint(QPainter& p, const KitButton& button) const {\n    const QString title = m.elidedText(button.text(), Qt::ElideRight, w);\n"
         "    p.drawText(r, 0, ownText(title));\n}", true},
        {"void A::f(const QString& name) {\n    const QString shown = name;\n    connect(b, &B::c, this, [=] { m_l->setText(ownText(shown)); });\n}", true},
        {"void A::f(const QString& name) {\n    const QString shown = name;\n    connect(b, &B::c, this, [&, this] { m_l->setText(ownText(shown)); });\n}", true},
        {"void A::f(const QString& name) {\n    const QString shown = l10n(\"Ready\");\n    connect(b, &B::c, this, [shown] { m_l->setText(ownText(shown)); });\n}", true},
        {"void A::f(const QString& title) {\n    if (on) {\n        const QString title = l10n(\"Ready\");\n    }\n    m_l->setText(ownText(title));\n}", true},
        {"void A::f(const QString& name) {\n    const QString shown = tr(\"Ready\");\n    m_l->setText(ownText(shown));\n}", false},
        {"void A::f(const QString& name) {\n    const QString shown = QStringLiteral(\"·\");\n    m_l->setText(ownText(shown));\n}", false},
        {"void A::f(const QString& name) {\n    const QString shown = m_text;\n    m_l->setText(ownText(shown));\n}", false},
        {"void A::f(int count) {\n    const QStringList names = {l10n(\"Pods\"), l10n(\"Nodes\")};\n"
         "    for (const QString& name : names) m_l->setText(ownText(name));\n}", false},
        {"void A::f(const QString& name) {\n    const QString shown = l10n(\"Ready\");\n    connect(b, &B::c, this, [=] { m_l->setText(ownText(shown)); });\n}", false},
        {"void A::f(int repeats) {\n    const auto times = repeats;\n    m_l->setText(ownText(QStringLiteral(\"x%1\").arg(times)));\n}", false},
        {"void A::f(const QString& name) {\n    const qsizetype length = name.size();\n    m_l->setText(ownText(l10n(\"%d long\", length)));\n}", false},
        {"void A::f(const K8sObject& object) {\n    const std::optional<K8sObject::Timestamp> created = object.creationTimestamp();\n"
         "    m_age->setText(ownText(created ? age(*created) : QString()));\n}", false},
        {"void A::f(const QString& title) {\n    if (on) {\n        const QString title = l10n(\"Ready\");\n        m_l->setText(ownText(title));\n    }\n}", false},
        {"void A::f(const QStringList& names) {\n    for (const QString& name : names) m_count += name.size();\n    m_l->setText(ownText(name));\n}", false},
        // What is made from the result of a function of kOwnTextMakers carries none of its arguments.
        {"QMenu* V::menu(const ObjectPtr& object) {\n    for (const RowMenuItem& item : rowMenuItems(m_ref, *object))\n"
         "        m->addAction(ownText(l10n(item.titleKey)));\n}", false},
        {"QMenu* V::menu(const ObjectPtr& object) {\n    for (const Row& row : rowsOf(*object)) m->addAction(ownText(row.title));\n}", true},
        // Widgets made with a text.
        {"auto* l = new PlainLabel(text, parent);", true},
        {"auto* l = new PlainLabel(name);\nconst QString& name = o.name();", true},
        {"QAction* a = new QAction(context, menu);", true},
        {"auto* b = new QPushButton(QIcon(), server, this);", true},
        {"QTextLayout layout(lineText(c), m_font);", true},
        {"auto layout = std::make_shared<QTextLayout>(reason, font);", true},
        {"auto* l = new PlainLabel(m_failure);", false},
        {"auto* l = new PlainLabel(l10n(\"Loading\"), parent);", false},
        {"auto* l = new PlainLabel(this);", false},
        {"auto layout = std::make_shared<QTextLayout>();", false},
        {"PlainLabel::PlainLabel(const QString& text, QWidget* parent) : PlainLabel(parent) {}", false},
        {"class Badge final : public PlainLabel {\npublic:\n    Badge(QWidget* p) : PlainLabel(p) {}\n};", false},
        {"class Badge final : public PlainLabel {\npublic:\n    Badge(const QString& t, QWidget* p) : PlainLabel(t, p) {}\n};", true},
        {"m_title = FormKit::label(l10n(\"Drain %@\", name), font, color, this);", true},
        {"m_note = FormKit::label(QString(), font, color, this);", false},
        // Menus, lists, tabs, windows, fields.
        {"QAction* item = menu->addAction(name);\nconst QString& name = names[i];", true},
        {"menu->addAction(QIcon(pixmap), l10n(\"Open %@\", name), this, slot);", true},
        {"m_picker->setItemText(int(i), m_archive.optionLabel(v));", true},
        {"tabs->setTabText(0, context);", true},
        {"setWindowTitle(contextName);", true},
        {"m_edit->setPlaceholderText(text);", true},
        {"menu->addAction(l10n(\"All namespaces\"));", false},
        {"m_menu->addAction(m_about);\nQAction* m_about;", false},
        {"left->addItem(flexible(8));", false},
        {"m_field->setPlaceholderText(l10n(\"Search\"));", false},
        {"setWindowTitle(QStringLiteral(\"Tolvik\"));", false},
    };
    expectVerdicts(cases, [](const std::vector<Source>& sources) { return unmarkedTexts(sources); });
    // A helper of kOwnTextTakers hands its parameter to ownText() in its own class's or
    // namespace's definition, and each of its calls, by its name there or as called elsewhere,
    // is checked.
    const std::string factory = "namespace FormKit {\n"
                                "QLabel* label(const QString& text, QWidget* parent) { l->setText(ownText(text)); }\n"
                                "QLabel* heading(QWidget* parent) { return label(QString(), parent); }\n";
    EXPECT_TRUE(unmarkedTexts({Source("app/forms/FormKit.cpp", factory + "}\n")}).empty());
    EXPECT_EQ(unmarkedTexts({Source("app/forms/FormKit.cpp", factory + "void f() { label(name, this); }\n}\n")}).size(), 1u);
    EXPECT_EQ(unmarkedTexts({Source("app/x/View.cpp", "void f() { FormKit::setHeading(m_h, name); }")}).size(), 1u);
    EXPECT_TRUE(unmarkedTexts({Source("app/x/View.cpp", "void f() { FormKit::setHeading(m_h, l10n(\"Upload\")); }")}).empty());
    const char* header = "void StepHeader::setTexts(const QString& title, const QString& subtitle) {\n"
                         "    m_title->setText(ownText(title));\n}\n";
    EXPECT_TRUE(unmarkedTexts({Source("app/onboarding/TourParts.cpp", header)}).empty());
    EXPECT_EQ(unmarkedTexts({Source("app/onboarding/TourPages.cpp", "StepHeader* m_header;\nvoid P::f() { m_header->setTexts(name, s); }")}).size(), 1u);
    EXPECT_EQ(unmarkedTexts({Source("app/onboarding/TourPages.cpp", "void P::f() { header()->setTexts(name, s); }")}).size(), 1u)
        << "a receiver of a type the scan cannot tell";
    EXPECT_TRUE(unmarkedTexts({Source("app/onboarding/TourPages.cpp", "StepHeader* m_header;\nvoid P::f() { m_header->setTexts(l10n(\"Hi\"), s); }")}).empty());
    EXPECT_TRUE(unmarkedTexts({Source("app/onboarding/TourPages.cpp", "Model* m_model;\nvoid P::f() { m_model->setTexts(name); }")}).empty())
        << "another class's function of that name";
    // A taker is its class's: in its file another class's setText(), or a free one, is no taker.
    const ScanProbe bulletRow[] = {
        {"void FeatureBulletRow::setText(const QString& text) { m_text->setText(ownText(text)); }", false},
        {"void FeatureBulletRow::setText(const QString& text) {\n    const QString shown = text;\n    m_text->setText(ownText(shown));\n}", false},
        {"class FeatureBulletRow : public QWidget {\npublic:\n    void setText(const QString& text) { m_text->setText(ownText(text)); }\n};", false},
        {"void SearchHint::setText(const QString& text) { m_l->setText(ownText(text)); }", true},
        {"class SearchHint final : public QWidget {\n    void setText(const QString& text) { m_l->setText(ownText(text)); }\n};", true},
        {"void setText(const QString& text) { m_l->setText(ownText(text)); }", true},
    };
    expectVerdicts(bulletRow, [](const std::vector<Source>& sources) { return unmarkedTexts(sources); },
                   "app/onboarding/TourParts.cpp");
    // ... and its calls are those on its class: a receiver of its type, or its own members.
    const auto takerFaults = [](const char* code) {
        std::size_t found = 0;
        for (const std::string& fault : unmarkedTexts({Source("app/onboarding/TourParts.cpp", code)}))
            found += fault.find("FeatureBulletRow::setText given") != std::string::npos;
        return found;
    };
    EXPECT_EQ(takerFaults("FeatureBulletRow* m_row;\nvoid P::f() { m_row->setText(name); }"), 1u);
    EXPECT_EQ(takerFaults("void FeatureBulletRow::refresh() { setText(m_name); }"), 1u);
    EXPECT_EQ(takerFaults("class FeatureBulletRow {\n    void refresh() { setText(m_name); }\n};"), 1u);
    EXPECT_EQ(takerFaults("VisibleTextLabel* m_l;\nvoid FeatureBulletRow::f() { m_l->setText(name); }"), 0u);
    EXPECT_EQ(takerFaults("void VisibleTextLabel::refresh() { setText(m_name); }"), 0u);
    // The receiver's type comes from the paired header too.
    const std::vector<Source> pair = {Source("app/x/View.h", "class View {\n    VisibleTextLabel* m_reason; // child\n};"),
                                      Source("app/x/View.cpp", "void View::f() { m_reason->setText(reason); }")};
    EXPECT_TRUE(unmarkedTexts(pair).empty());
    // A fault names its file and line.
    const std::vector<std::string> faults = unmarkedTexts({Source("app/probe.cpp", "\n\np.drawText(QPointF(), name);")});
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_TRUE(faults.front().starts_with("app/probe.cpp:3: ")) << faults.front();
    // Only app/ is read.
    EXPECT_TRUE(unmarkedTexts({Source("ui-kit/probe.cpp", "p.drawText(QPointF(), name);")}).empty());
}
