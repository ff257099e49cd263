/*
 * Turns UTF-8 literals into the Qt values the app shows: release notes, the running version's text
 * and the quips. The literals of one release pass through entry(), and buildTable() lists the
 * releases in order. all() runs that once and keeps the list, which entryForVersion() searches by
 * exact text. currentVersion() likewise settles its text on first use, from the build's version or
 * a fallback. The table, the version and the quips live in function-local statics, so they need no
 * set-up call, and references to them stay valid until the statics are destroyed at exit.
 */
#include "app/state/WhatsNew.h"

#include "BuildInfo.h"

namespace tolvik {

namespace {

// One item as it is written in the table, before decoding. It is a plain aggregate so that a row
// can be just a pair of braces with two literals. It owns nothing: the pointers refer to string
// literals, which live as long as the program.
struct RawItem {
    // Both fields have the same type, so the compiler accepts a row with icon and text swapped.
    // Keep the icon name first, since entry() passes the two on by position to WhatsNewItem.
    const char* icon;
    const char* text;
};

// Decodes one release from literals to owned Qt strings. The initializer_list is only a view of a
// temporary array that lives until the call's full expression ends, so the items must be converted
// here and the list must not be stored for later. For "0.0.9" it receives two items, reserves two
// places and appends two, in the order written; that order is the one the entry keeps. An empty
// list would give an entry with no items.
WhatsNewEntry entry(const char* version, const char* headline, std::initializer_list<RawItem> items) {
    // The texts hold characters outside ASCII, such as long dashes, ellipses and arrows, so they
    // must be decoded as UTF-8; a Latin-1 conversion would turn each into several wrong
    // characters. The third member starts empty and is filled below.
    WhatsNewEntry e{QString::fromUtf8(version), QString::fromUtf8(headline), {}};
    // Room for the known number of items is taken once, so that the loop does not regrow the list.
    // The cast is there because size() is unsigned while Qt's containers count in the signed
    // qsizetype.
    e.items.reserve(qsizetype(items.size()));
    for (const RawItem& item : items) e.items.push_back({QString::fromUtf8(item.icon), QString::fromUtf8(item.text)});
    return e;
}

// Builds the whole table anew on each call, decoding every string, so it is meant to be reached
// through all(), which keeps the result. A new release is added as the first entry. Its version
// must be written exactly as the build reports it, or entryForVersion(currentVersion()) will not
// find it. The headline and item texts double as translation keys, so rewording one here means
// changing its key in the translation tables too.
QList<WhatsNewEntry> buildTable() {
    // The order is kept by hand, and sorting by text would break it: as text "0.0.9" comes after
    // "0.0.11", because '9' is greater than '1', although 0.0.11 is the later release. Nothing
    // checks for a version listed twice; the lookup would then return the upper entry, while the
    // list would still hold both.
    return {
        entry("0.3.0", "Suit up",
              {
                  {"sparkles", "Suit up — a brand-new home. Tolvik greets you, calls the roll on your clusters as they answer (who showed up, who stood you up) and stamps the fastest one Legendary."},
                  {"bubble.left.and.text.bubble.right.fill", "Clusters talk back — hover a card and it says something in its own voice. On production the joke turns into a warning, and a cluster that didn't answer tells you exactly why."},
                  {"book.closed.fill", "The Playbook — a new play every visit: one short tip about something Tolvik Kube already does that you might not know yet."},
                  {"doc.on.doc.fill", "No clusters yet? The home hands you the one-line command for EKS, GKE, AKS, DigitalOcean, kind or minikube — click to copy."},
                  {"hand.wave.fill", "A new first-run tour — Tolvik gets dressed while you meet your clusters (pinged live) and switch on an AI CLI right there."},
                  {"person.text.rectangle.fill", "About is now Tolvik's business card. Flip it over for the fine print."},
                  {"gift.fill", "What's New is a tailor's ticket now — and you can reopen it anytime from About, with every past release one click away."},
                  {"globe", "All of it in Portuguese and Spanish, and every new animation respects Reduce Motion."},
              }),
        entry("0.2.0", "Follow the graph",
              {
                  {"point.3.connected.trianglepath.dotted", "Follow the graph — every object now has a Related tab: a Deployment's actual pods, the node a pod runs on, the Services in front of it, the ConfigMaps and Secrets it mounts, an Ingress's backends. Click any of them to walk straight there."},
                  {"exclamationmark.triangle.fill", "One screen for what's broken — the new Issues view lists every unhealthy pod and NotReady node across every namespace, with the reason and where it's running. Click one to jump to it."},
                  {"doc.text.magnifyingglass", "Logs for a whole workload — a Deployment, StatefulSet, DaemonSet, Job or Service streams every one of its pods into one view, a color and a name per pod."},
                  {"clock.arrow.circlepath", "See why it died — a restarted container's previous log is one click away, labelled with the exit code and reason that killed it."},
                  {"arrow.counterclockwise.circle", "Restarts in the pod list — a sortable column, dim at zero and orange once it's a real problem."},
                  {"sidebar.right", "The detail pane stays out of the way — it opens when you select something and closes when you don't need it, which also stops any logs or exec session it was holding."},
                  {"clock", "Timestamps and save, in the log viewer — server-side timestamps on demand, and what's on screen written straight to a file."},
                  {"globe", "Fully translated — every screen now speaks Portuguese and Spanish, including everything above."},
              }),
        entry("0.1.0", "Now speaking your language",
              {
                  {"globe", "Portuguese and Spanish, alongside English — switch anytime from About, no relaunch needed."},
                  {"sparkles", "A redesigned cluster picker — flat glass cards with a subtle hover, no more tilt artifacts."},
                  {"info.circle.fill", "A proper About screen — version, language, and a Replay Onboarding button, right in the app."},
                  {"terminal.fill", "Ground laid for local AI — Tolvik Kube now detects a local Claude, Codex, or opencode CLI on your computer, ready for what's next. It only ever suggests; you always confirm before anything touches your cluster."},
              }),
        entry("0.0.11", "Search everywhere, safer secrets",
              {
                  {"magnifyingglass.circle.fill", "Ctrl+K searches everything — every kind, every namespace, all at once. No cluster open? It brings up the picker and focuses the filter instead of doing nothing."},
                  {"eye.slash.fill", "Secrets stay masked — values are hidden by default everywhere they're shown (overview, copy, edit), with an explicit Reveal you control per object."},
                  {"star.fill", "Pin your favorite clusters — they float to the top of the picker so you're not hunting for the same three clusters every time."},
                  {"exclamationmark.triangle.fill", "Know when something's wrong at a glance — Pods and Nodes get a live badge in the sidebar the moment anything goes unhealthy, even while you're looking at something else."},
                  {"clock.arrow.circlepath", "Roll back a Deployment — see its revision history and jump back to any prior rollout, right from the row menu or the detail header."},
                  {"square.stack.3d.up.badge.a", "Four new kinds — PersistentVolumes, StorageClasses, NetworkPolicies and HorizontalPodAutoscalers now browse and watch live like everything else."},
                  {"arrow.triangle.2.circlepath", "Diff before you apply — the YAML editor can show exactly what changed against the original before you commit it."},
                  {"doc.on.doc.fill", "Copy a clean, apply-ready manifest — status and server bookkeeping stripped, ready for `kubectl apply -f` elsewhere."},
                  {"rectangle.expand.vertical", "Opens at a real size — no more launching cramped into the minimum window with an empty detail pane."},
                  {"selection.pin.in.out", "Select across log lines — click and drag now spans multiple lines like a real terminal, not one line at a time."},
              }),
        entry("0.0.10", "Cordon, drain & actions everywhere",
              {
                  {"pause.circle.fill", "Cordon & uncordon a node — stop new pods from scheduling onto it (or allow them again) right from the node's actions. Cordoned nodes wear a badge so you can see it at a glance."},
                  {"arrow.down.to.line.compact", "Drain a node — cordon it and evict its pods in one move, with a live progress sheet. DaemonSet and static/mirror pods stay put, and evictions blocked by a PodDisruptionBudget retry until they're allowed. Exactly like kubectl drain."},
                  {"ellipsis.circle.fill", "Every action, everywhere — hover any row for a full actions menu that mirrors the detail header: forward, scale, edit, restart, cordon, drain, delete. No more hunting for where a command lives."},
                  {"trash", "Delete a pod for real — pods now have an explicit Delete alongside Restart. The confirmation tells you whether a controller will recreate it or it's a standalone pod that's gone for good."},
              }),
        entry("0.0.9", "Never miss a release",
              {
                  {"arrow.down.circle.fill", "Update notices — Tolvik Kube looks for a new version on its own at launch and tells you when one is out; your package manager does the installing."},
                  {"hand.point.up.left.fill", "Or check whenever you like — Check for Updates… sits in the window menu and on the About card, and tells you at once whether a newer release is out."},
              }),
        entry("0.0.8", "Faster, safer, sharper",
              {
                  {"paintbrush.pointed.fill", "Know your environment at a glance — clusters now wear a colored badge from their name (PROD in red, staging, homolog, QA, dev…), on both the picker and the tabs. Long names truncate in the middle so the -prd / -hml suffix stays visible, full name on hover."},
                  {"arrow.up.arrow.down", "Sortable columns — click any header (name, status, CPU, memory, age) to sort, click again to flip. Events default to newest-first, everything else A→Z."},
                  {"rectangle.stack.badge.plus", "Open another cluster without losing the ones you have — the picker is now additive, with a Back-to-workspace button. No more closing every tab and killing your port-forwards just to add one."},
                  {"bolt.fill", "Snappier on big clusters — selecting a heavy object no longer stalls the UI (off-thread JSON highlighting, instant re-selects), detail-pane resizing is smooth, watch updates insert in place instead of re-sorting the whole list, and the picker paces cluster pings instead of firing them all at once."},
                  {"arrow.clockwise.circle.fill", "Long sessions just keep working — when an exec-plugin token (EKS/GKE/AKS) expires mid-session, requests, watches and log streams now refresh the token and retry instead of getting stuck on 401s."},
                  {"lock.shield.fill", "Hardened TLS — the cluster-CA pinning and hostname check that guard every connection are now covered by tests against real certificates (valid, wrong-host, and forged-CA), and client-cert keys live in memory only and are dropped on quit."},
              }),
        entry("0.0.7", "Meet Tolvik Kube",
              {
                  {"shippingbox.fill", "New name — Tolvik is now Tolvik Kube, so it's clear at a glance what it talks to. Same app, same place in your kubeconfig, nothing to reconfigure."},
                  {"checkmark.shield.fill", "Clusters connect from the installed app — the system's default TLS checks were rejecting private cluster CAs before Tolvik Kube's own validation could run, so every cluster showed offline in the installed build. It now pins the cluster CA itself, the way kubectl does."},
                  {"person.badge.key.fill", "Certificate auth works — kubeconfigs that authenticate with a client certificate (k3s, OrbStack, kind, on-prem…) were silently falling back to anonymous and getting 401s. ECDSA and RSA keys in every PEM flavor now build a real mTLS identity."},
              }),
        entry("0.0.6", "Services forward, files fly",
              {
                  {"arrow.left.arrow.right", "Forward service ports — the forward popover on a Service lists every port and resolves it to a ready backing pod, targetPort by number or name, exactly like kubectl port-forward svc/…"},
                  {"folder.fill", "Files on pods — download any file from a container or upload one to it, straight from the detail header. kubectl cp without the terminal, binary-safe, verified end to end."},
                  {"cable.connector", "Attach mode — the Exec tab gains Shell | Attach: hook into the container's main process and see its live stdout, no new shell spawned."},
                  {"checkmark.seal.fill", "Bulletproof exec plumbing — uploads no longer hit the WebSocket fragmentation wall, shell commands with any special characters survive the apiserver's query parsing, and flaky connections retry with end-to-end size verification."},
              }),
        entry("0.0.5", "A real terminal & kubectl edit",
              {
                  {"terminal.fill", "A real terminal — the Exec tab is now a full TTY over the exec WebSocket: colors, vi, top and htop, tab completion and resizing, powered by libvterm."},
                  {"pencil", "Edit YAML & apply — hit the pencil on any object, edit the manifest inline (managedFields hidden, kubectl-style key order) and Apply PUTs it back. Conflicts (409) surface as toasts."},
              }),
        entry("0.0.4", "The power features",
              {
                  {"gauge.with.dots.needle.bottom.50percent", "Live CPU & memory — pods and nodes get usage columns straight from metrics.k8s.io, refreshed every 15s; nodes show a load bar against their capacity."},
                  {"arrow.left.arrow.right", "Port-forward — tunnel any pod port to localhost from the detail header, chips show active tunnels, one click opens the browser. kubectl port-forward, zero terminal."},
                  {"terminal.fill", "Exec — run commands inside a container from a new Exec tab: a lightweight console with container picker and full transcript."},
                  {"puzzlepiece.extension", "Custom Resources — every CRD on the cluster appears in the sidebar (cert-manager, ArgoCD, your own operators…), listed and watched live like any built-in kind."},
              }),
        entry("0.0.3", "Hands on the cluster",
              {
                  {"arrow.clockwise", "Restart a pod — from the detail header or right-click; the pod is deleted and its controller brings up a fresh one. You watch it happen live."},
                  {"plus.forwardslash.minus", "Scale deployments, statefulsets & replicasets — a stepper in the detail pane patches the /scale subresource; the rollout streams into the list."},
                  {"trash", "Delete objects — with an explicit confirmation, and never nodes or namespaces. Conservative on purpose."},
                  {"bell.badge", "Toasts confirm every action — and surface the server's real error message when something is refused (RBAC, protection policies…)."},
              }),
        entry("0.0.2", "A proper front door",
              {
                  {"square.stack.3d.up", "15 resource kinds — StatefulSets, DaemonSets, Jobs, CronJobs, Volume Claims and Events join the sidebar, each with its own live status."},
                  {"bell.badge", "Events everywhere — an Events tab on every object shows what Kubernetes is complaining about (failed probes, image pulls, scheduling), and a cluster-wide Events feed sorts newest first."},
                  {"text.alignleft", "Pod logs, live — a Logs tab in the detail pane streams output as it happens: container picker, follow with auto-scroll, filter and copy. No WebSocket, no weight."},
                  {"circle.grid.2x2", "All namespaces by default — the workspace now lists across the whole cluster, with a namespace menu to scope down. No more empty Pods because everything lived outside `default`."},
                  {"heart.text.square", "Status at a glance — pods show Running 2/2, CrashLoopBackOff, Pending… color-coded; deployments show ready counts, nodes show Ready, services their type."},
                  {"sidebar.left", "Polished workspace — grouped sidebar (Workloads / Network / Config / Cluster), column headers, a filter box, and a detail pane with an identity header and copy-JSON."},
                  {"checkmark.shield.fill", "DigitalOcean clusters connect now — Kubernetes CAs mint multi-decade certs that the system's default TLS checks reject; Tolvik validates them against the cluster's own CA, the way kubectl does."},
                  {"sparkles", "Onboarding — a quick tour of what Tolvik is and the clusters it found in your kubeconfig, first launch only."},
                  {"rectangle.grid.2x2", "Redesigned cluster picker — provider badges (EKS, GKE, AKS, minikube, kind…), auth method at a glance, and search when the list grows."},
                  {"dot.radiowaves.left.and.right", "Live cluster status — every card pings its apiserver and shows reachability, the Kubernetes version and the round-trip latency."},
                  {"clock.arrow.circlepath", "Last opened — cards remember when you last connected."},
                  {"gift.fill", "This What's New screen — release highlights after every update, like the rest of the Pandel family."},
              }),
        entry("0.0.1", "Hello, Tolvik",
              {
                  {"shippingbox.fill", "Native and light — a Kubernetes client for Linux that runs in tens of MB of RAM, where an Electron app would take a gigabyte."},
                  {"rectangle.stack", "Multi-cluster from day one — open clusters as tabs, each with independent live state."},
                  {"key.fill", "Zero-config auth — reads ~/.kube/config and authenticates exactly like kubectl: certs, tokens and exec plugins (EKS / GKE / AKS), with token caching."},
                  {"bolt.fill", "Live, not polled — list once, then a watch stream keeps every grid current."},
                  {"doc.text.magnifyingglass", "9 resource kinds with a syntax-highlighted JSON detail view."},
              }),
    };
}

} // namespace

// Gives every caller the same list by reference, so walking it copies nothing. The reference is
// const, which also keeps a caller's loop from detaching the shared Qt data.
const QList<WhatsNewEntry>& WhatsNewEntry::all() {
    // The table is built on the first call, not at program start, so code that runs during static
    // initialization can already use it. The language makes this initialization happen once even
    // when several threads arrive together: the others wait until the list is complete.
    static const QList<WhatsNewEntry> table = buildTable();
    return table;
}

// Finds a release's notes by a linear scan from the top, which is ample for a table this short.
// The caller gets its own entry, not a pointer into the table; Qt's implicit sharing makes that
// copy a matter of reference counts, and changing it leaves the table as it was.
std::optional<WhatsNewEntry> WhatsNewEntry::entryForVersion(const QString& version) {
    for (const WhatsNewEntry& e : all()) {
        // Whole strings are compared, so "0.0.1" does not stop at "0.0.11" or "0.0.10", which
        // stand above it, but goes on to the last entry. "0.3" and "v0.3.0" match nothing,
        // although a reader might take them for 0.3.0.
        if (e.version == version) return e;
    }
    // Reached when a build's version has no notes, which is an ordinary case and not an error.
    // Callers must test the optional before they use it.
    return std::nullopt;
}

// Kept apart from currentVersion() and given the text as a parameter, so the choice can be made
// for any input, whereas currentVersion() fixes its answer for the life of the process.
QString detail::versionFromBuild(const char* buildVersion) {
    // The null test must come first, since the second test reads the character behind the pointer.
    // The fallback equals the version of the table's first entry, so a build without a version
    // still finds release notes; if only one of the two is changed, that lookup may show older
    // notes or none.
    if (buildVersion == nullptr || *buildVersion == '\0') return QStringLiteral("0.3.0");
    // Passed on as given, with no trimming and no check of its form: "0.3.0 " keeps its trailing
    // space and then matches no entry in the table.
    return QString::fromUtf8(buildVersion);
}

// Serves two users with different needs. The release table matches this text exactly, while the
// Updater, when its options name no version, parses it as dotted numbers. "0.3.0" suits both; a
// suffixed text such as "0.3.0-rc1" would fail in both.
const QString& currentVersion() {
    // Holding the string in a static is what lets the function return a reference; a local string
    // would be gone by the time the caller read it.
    static const QString version = detail::versionFromBuild(build::version);
    return version;
}

// Returns the list itself, for callers that want all the quips; onboardingQuip() picks one from
// it. The list must never become empty, because that function divides by its size.
const QStringList& onboardingQuips() {
    // The first quip contains long dashes and is decoded from UTF-8 at run time; the others are
    // plain ASCII and use QStringLiteral, which lays out the string data at compile time. Order
    // matters only in that an index keeps naming the same quip.
    static const QStringList quips = {
        QString::fromUtf8("It's going to be legen— wait for the pods —dary."),
        QStringLiteral("Challenge accepted."),
        QStringLiteral("Have you met my pods?"),
        QStringLiteral("Whenever I'm sad, I stop being sad and scale up instead."),
        QStringLiteral("New is always better. Except in production."),
        QStringLiteral("Tailored native. Not one gram of Electron."),
        QStringLiteral("Prod is a black-tie event. Dress accordingly."),
        QStringLiteral("True story: I've never once eaten a gigabyte of RAM."),
    };
    return quips;
}

// Accepts any index, negative ones included, so a caller can keep counting up or down without
// knowing how many quips there are. The returned reference points into the static list, not into a
// copy, and so outlives the call.
const QString& onboardingQuip(qsizetype index) {
    const QStringList& quips = onboardingQuips();
    // Taken from the list and not written as a constant, so adding or removing a quip needs no
    // change here. It is signed like the index; an unsigned size would turn a negative index into
    // a huge positive one before the division.
    const qsizetype n = quips.size();
    // In C++ the remainder takes the sign of the dividend, so one % is not enough for negative
    // indexes. With eight quips, index -3 gives -3, then 5 after adding 8, and 5 again, which is
    // the sixth quip. Index 10 gives 2, then 10, and the second % brings it back to 2; without
    // that step it would run past the end. Index -8 gives 0, then 8, then 0. The sum stays between
    // 1 and 15, so it cannot overflow however large the index is.
    return quips[((index % n) + n) % n];
}

} // namespace tolvik
