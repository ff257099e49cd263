// Which commands of the AI assistant run without asking: a read-only command word, options
// that only change what is shown, and paths (as written, through links and patterns) that
// stay inside the project folder.
#include "app/apply/AIGenerateState.h"
#include "app/apply/UnaskedCommand.h"

#include "tests/support/ScopedEnv.h"
#include "tests/support/TestScripts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;

namespace {

// tmp/app (the project folder): deploy.yaml, a.yaml, k8s/{a,b}.yaml, links pointing in
// (inlink → k8s) and out (secrets → a file outside, outdir → the outside folder, dangling);
// tmp/outside/secret, a sibling tmp/app-old, and a home folder with credentials.
struct Project {
    QTemporaryDir tmp;
    QString root = tmp.path();
    QString app = root + "/app";
    QString outside = root + "/outside";
    QString home = root + "/home";
    ScopedEnv homeEnv{"HOME", home.toUtf8()};

    Project() {
        QDir(root).mkpath("app/k8s");
        QDir(root).mkpath("app-old");
        QDir(root).mkpath("outside");
        QDir(root).mkpath("home/.kube");
        QDir(root).mkpath("home/.ssh");
        writeFile(app + "/deploy.yaml", "image: nginx\n");
        writeFile(app + "/a.yaml", "a: 1\n");
        writeFile(app + "/k8s/a.yaml", "image: a\n");
        writeFile(app + "/k8s/b.yaml", "image: b\n");
        writeFile(outside + "/secret", "token\n");
        writeFile(root + "/app-old/x.yaml", "old\n");
        writeFile(home + "/.kube/config", "token: t\n");
        writeFile(home + "/.ssh/id_ed25519", "key\n");
        QFile::link(app + "/k8s", app + "/inlink");
        QFile::link(outside + "/secret", app + "/secrets");
        QFile::link(outside, app + "/outdir");
        QFile::link(outside + "/gone", app + "/dangling");
    }
    // "%F" stands for the project folder, "%O" for the outside folder.
    [[nodiscard]] QString fill(QString command) const {
        return command.replace("%F", app).replace("%O", outside);
    }
};

struct Case {
    const char* command;
    bool unasked;
};

void expectCases(const Project& p, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        const QString command = p.fill(QString::fromUtf8(c.command));
        SCOPED_TRACE(command.toStdString());
        EXPECT_EQ(AIGenerateState::runsUnasked(AIAction::runCommand(command, ""), p.app), c.unasked);
    }
}

} // namespace

TEST(AIGenerateUnaskedTest, OrdinaryLooksAtTheProjectRunUnasked) {
    Project p;
    expectCases(p, {
        {"ls", true},
        {"  ls -la ", true},
        {"ls -l -a -h -1 -t -S -d k8s", true},
        {"cat deploy.yaml", true},
        {"cat -n deploy.yaml", true},
        {"cat \"deploy.yaml\" 'a.yaml'", true},
        {"cat ./k8s/a.yaml", true},
        {"cat k8s/../deploy.yaml", true},
        {"cat %F/deploy.yaml", true},
        {"cat missing.yaml", true},
        {"cat inlink/a.yaml", true}, // a link that stays inside
        {"cat -- deploy.yaml", true},
        {"grep -n image k8s/*.yaml", true},
        {"grep -rn image", true}, // the project folder itself
        {"grep -r image .", true},
        {"grep -n -i -l -c -v -w -E -F -H -h -r image deploy.yaml", true},
        {"grep -A 3 -B2 -C 1 image deploy.yaml", true},
        {"grep -n \"image: nginx\" deploy.yaml", true},
        {"grep -rn 'apps/v1' k8s", true}, // the pattern is no path
        {"head -n 5 deploy.yaml", true},
        {"head -n5 deploy.yaml", true},
        {"head -20 deploy.yaml", true},
        {"tail -n +3 deploy.yaml", true},
        {"tail -c 100 deploy.yaml", true},
        {"wc -l *.yaml", true},
        {"wc -lwcm k8s/*", true},
        {"tree", true},
        {"tree -L 2 -a -d -f", true},
        {"tree -aL 2 k8s", true},
        {"file -b deploy.yaml", true},
        {"stat -L deploy.yaml", true},
        {"cd k8s", true},
        {"pwd", true},
        {"echo hello world", true},
        {"echo k8s/*", true},
        {"which -a kubectl", true},
        {"type ls", true},
    });
}

TEST(AIGenerateUnaskedTest, OptionsThatDoMoreThanShowAsk) {
    Project p;
    expectCases(p, {
        {"tree -o %O/victim", false},
        {"tree -o deploy.yaml", false}, // writes, even inside
        {"tree -ao deploy.yaml", false},
        {"tree \"-o\" deploy.yaml", false},
        {"tree -- deploy.yaml", false}, // tree reads no "--"
        {"file -C -m magic", false},
        {"tail -f deploy.yaml", false},
        {"tail -F deploy.yaml", false},
        {"ls -R", false},
        {"ls --all", false},
        {"grep --include=*.yaml image .", false},
        {"grep -R image .", false}, // follows every link
        {"grep -f patterns deploy.yaml", false},
        {"grep -e image deploy.yaml", false},
        {"cat -v deploy.yaml", false},
        {"head -n abc deploy.yaml", false},
        {"head -n", false},
        {"grep -A x image deploy.yaml", false},
        {"cat deploy.yaml -A", false}, // options after operands count too
        {"echo --", false},
        {"printenv", false},
        {"printenv HOME", false},
    });
}

TEST(AIGenerateUnaskedTest, PathsOutsideTheFolderAsk) {
    Project p;
    expectCases(p, {
        {"cat ~/.kube/config", false},
        {"cat ~/.ssh/id_ed25519", false},
        {"ls ~", false},
        {"cat ~root/.bashrc", false},
        {"cat ~+/deploy.yaml", false},
        {"cat x=~/.ssh/id_ed25519", false},
        {"cat /dev/zero", false},
        {"grep -r x /", false},
        {"grep -n x /etc/*", false},
        {"cat %O/secret", false},
        {"cat %F-old/x.yaml", false}, // a sibling whose name begins with the folder's
        {"cat ../outside/secret", false},
        {"cat k8s/../../outside/secret", false},
        {"cat missing/../../outside/secret", false},
        {"cd ..", false},
        {"ls -la ..", false},
        {"stat /etc/passwd", false},
        {"cat secrets", false},        // a link to a file outside
        {"cat outdir/secret", false},  // through a linked folder
        {"ls outdir", false},
        {"ls outdir/..", false},       // ".." after a link goes up from its target
        {"cat dangling", false},
        {"cat *", false},              // the pattern matches the outside link
        {"ls */", false},
        {"cat ../*", false},
        {"cat .*/secret", false},      // ".*" can match ".."
        {"echo /etc/*", false},        // the shell lists the folder even for echo
        {"grep -n image *", false},
        {"cat \\/etc/passwd", false},
        {"cat '/etc/passwd'", false},
        {"cat   deploy.yaml\tsecrets", false}, // the shell splits at the tab too
    });
}

TEST(AIGenerateUnaskedTest, ShellFormsTheReadingDoesNotModelAsk) {
    Project p;
    expectCases(p, {
        {"cat {deploy.yaml,/etc/passwd}", false},
        {"cat [d]eploy.yaml", false},
        {"ls **/x", false},
        {"cat =ls", false},
        {"cat deploy.yaml # note", false},
        {"cat !x", false},
        {"ls ^x", false},
        {"cat \"deploy.yaml", false},
        {"cat deploy.yaml\\", false},
        {"cat \"$(id)\"", false},
        {"cat <(id)", false},
        {"cat < /etc/shadow", false},
        {"ls =(id)", false},
        {"ls *(e:'id':)", false},
        {"echo (hi)", false},
        {"ls | wc -l", false},
        {"ls\nrm -rf k8s", false},
        {"rm -rf k8s", false},
    });
    EXPECT_FALSE(AIGenerateState::runsUnasked(AIAction::editFile("k8s/a.yaml", "a: 1", ""), p.app));
    EXPECT_FALSE(AIGenerateState::runsUnasked(AIAction::done("kind: Pod"), p.app));
}

TEST(AIGenerateUnaskedTest, APatternMatchThatReadsAsAnOptionAsks) {
    QTemporaryDir tmp;
    writeFile(tmp.filePath("deploy.yaml"), "x\n");
    EXPECT_TRUE(staysInFolder("tree *", tmp.path()));
    writeFile(tmp.filePath("-o"), "x\n"); // "tree *" would become "tree -o deploy.yaml"
    EXPECT_FALSE(staysInFolder("tree *", tmp.path()));
    EXPECT_TRUE(staysInFolder("cat *.yaml", tmp.path()));
}

TEST(AIGenerateUnaskedTest, EveryReadOnlyWordButPrintenvRunsUnaskedAlone) {
    Project p;
    for (const QString& word : AIAction::readOnlyCommandWords()) {
        SCOPED_TRACE(word.toStdString());
        EXPECT_EQ(staysInFolder(word, p.app), word != "printenv");
    }
}

TEST(AIGenerateUnaskedTest, AFolderThatCannotBeResolvedAsksForEverything) {
    Project p;
    EXPECT_FALSE(staysInFolder("ls", p.root + "/no-such-folder"));
    EXPECT_FALSE(staysInFolder("ls", p.app + "/deploy.yaml"));
    // Reached through a link, the folder is the same folder.
    QFile::link(p.app, p.root + "/app-link");
    EXPECT_TRUE(staysInFolder("cat deploy.yaml k8s/a.yaml", p.root + "/app-link"));
    EXPECT_TRUE(staysInFolder("cat " + p.app + "/deploy.yaml", p.root + "/app-link"));
}
