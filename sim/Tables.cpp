/*
 * Renders API objects as the columns and rows of a meta.k8s.io/v1 Table, the form kubectl requests
 * for printing. makeTable builds the whole reply: columnDefinitions gives the header for a
 * resource type, and tableRow asks cellsFor for the cells of each object. Those two hold parallel
 * lists matched by position alone, so a column added, moved or dropped in one needs the same
 * change in the other. The helpers before them each turn one part of an object into the text of a
 * cell. Ages are measured against the clock during the call, so the same object renders
 * differently later.
 */
#include "sim/Tables.h"

#include "sim/Resources.h"
#include "sim/Selectors.h"

#include <QDateTime>

#include <algorithm>

namespace tolvik::sim {

namespace {

// The pointers are not owned; the callers pass string literals and defs copies the text into JSON.
// Priority 0 shows in plain kubectl output, a higher one only with -o wide.
struct Column {
    const char* name;
    const char* type;  // "string", "integer"
    int priority;
};

Json defs(std::initializer_list<Column> columns) {
    Json out = Json::array();
    for (const auto& c : columns) {
        Json d = {{"name", c.name}, {"type", c.type}, {"format", ""}, {"description", ""}, {"priority", c.priority}};
        // Comparing two const char* would compare addresses, hence the std::string. The format
        // "name" marks the column that identifies the object; other columns built here keep an
        // empty format.
        if (std::string(c.name) == "Name") d["format"] = "name";
        out.push_back(d);
    }
    return out;
}

std::int64_t nowSeconds() {
    return QDateTime::currentSecsSinceEpoch();
}

// The default path gives the time since creation. A timestamp that can't be parsed yields
// "<unknown>", not an age counted from the epoch.
std::string ageOf(const Json& object, std::initializer_list<std::string_view> path = {"metadata", "creationTimestamp"}) {
    auto ts = parseRfc3339(str(object, path));
    if (!ts) return "<unknown>";
    return humanDuration(nowSeconds() - *ts);
}

std::string joinStrings(const std::vector<std::string>& parts, const char* sep = ",") {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += sep;
        out += p;
    }
    return out;
}

// Used only where the column should show a placeholder. Other cells stay blank when they have no
// value, such as an ingress address or the volume of an unbound claim.
std::string orNone(const std::string& s) {
    return s.empty() ? "<none>" : s;
}

// Names and images are collected in one pass, so the nth entry of both strings belongs to the same
// container. Init containers are not included. A null podSpec, or containers that are not an
// array, gives two empty strings.
std::pair<std::string, std::string> containersAndImages(const Json* podSpec) {
    std::vector<std::string> names, images;
    if (podSpec)
        if (const Json* cs = at(*podSpec, {"containers"}); cs && cs->is_array())
            for (const auto& c : *cs) {
                names.push_back(str(c, {"name"}));
                images.push_back(str(c, {"image"}));
            }
    return {joinStrings(names), joinStrings(images)};
}

// For workloads, whose spec.selector is a metav1.LabelSelector object. A Service selector is a
// plain label map, so cellsFor passes that one to formatLabels.
std::string selectorText(const Json& object) {
    const Json* s = at(object, {"spec", "selector"});
    return s ? formatSelector(*s) : "<none>";
}

// Uses kubectl's abbreviations: ReadWriteOnce and ReadOnlyMany together give "RWO,ROX". A mode
// outside the four known ones adds nothing to the cell.
std::string accessModes(const Json* modes) {
    std::vector<std::string> out;
    if (modes && modes->is_array())
        for (const auto& m : *modes) {
            std::string v = m.is_string() ? m.get<std::string>() : "";
            if (v == "ReadWriteOnce") out.push_back("RWO");
            else if (v == "ReadOnlyMany") out.push_back("ROX");
            else if (v == "ReadWriteMany") out.push_back("RWX");
            else if (v == "ReadWriteOncePod") out.push_back("RWOP");
        }
    return joinStrings(out);
}

// Status starts as the pod's phase, and the later blocks may overwrite it. The order of the blocks
// therefore decides which text wins, with the deletion mark last and strongest.
Json podCells(const Json& pod) {
    const Json* statuses = at(pod, {"status", "containerStatuses"});
    const Json* containers = at(pod, {"spec", "containers"});
    std::size_t total = containers && containers->is_array() ? containers->size() : 0;
    std::size_t ready = 0;
    std::int64_t restarts = 0;
    std::string lastRestart;
    std::string reason = str(pod, {"status", "phase"});
    if (!str(pod, {"status", "reason"}).empty()) reason = str(pod, {"status", "reason"});
    // Init containers first, then the main containers, as the server's printer does.
    if (const Json* inits = at(pod, {"status", "initContainerStatuses"}); inits && inits->is_array()) {
        for (std::size_t i = 0; i < inits->size(); ++i) {
            const Json& s = (*inits)[i];
            restarts += integer(s, {"restartCount"});
            std::string waiting = str(s, {"state", "waiting", "reason"});
            // Exit code 0 means this init container is done, so the search moves on to the next.
            // The first one that is not done sets the text and ends the loop.
            if (at(s, {"state", "terminated"}) && integer(s, {"state", "terminated", "exitCode"}) == 0) continue;
            if (!waiting.empty() && waiting != "PodInitializing") {
                reason = "Init:" + waiting;
                break;
            }
            if (at(s, {"state", "terminated"})) {
                reason = "Init:Error";
                break;
            }
            // Here i equals the number of init containers already finished. With three of them,
            // the first exited with 0 and the second running, i is 1 and the text is "Init:1/3".
            reason = "Init:" + std::to_string(i) + "/" + std::to_string(inits->size());
            break;
        }
    }
    bool hasRunning = false;
    if (statuses && statuses->is_array()) {
        // Walked backwards so that the first container in the list has the last word when several
        // carry a reason.
        for (auto it = statuses->rbegin(); it != statuses->rend(); ++it) {
            const Json& s = *it;
            restarts += integer(s, {"restartCount"});
            std::string finished = str(s, {"lastState", "terminated", "finishedAt"});
            // Comparing as text finds the latest time because RFC 3339 timestamps of one layout in
            // UTC sort chronologically.
            if (!finished.empty() && finished > lastRestart) lastRestart = finished;
            std::string waiting = str(s, {"state", "waiting", "reason"});
            std::string terminated = str(s, {"state", "terminated", "reason"});
            if (!waiting.empty()) {
                reason = waiting;
            } else if (!terminated.empty()) {
                reason = terminated;
            } else if (at(s, {"state", "terminated"})) {
                // Terminated without a reason: a non-zero signal is shown first, otherwise the
                // exit code. Signal 9 gives "Signal:9", and exit code 2 without a signal gives
                // "ExitCode:2".
                std::int64_t sig = integer(s, {"state", "terminated", "signal"});
                reason = sig ? "Signal:" + std::to_string(sig)
                             : "ExitCode:" + std::to_string(integer(s, {"state", "terminated", "exitCode"}));
            } else if (boolean(s, {"ready"}) && at(s, {"state", "running"})) {
                // Counts only a container that is both ready and running; one with a waiting or
                // terminated state never gets this far.
                hasRunning = true;
                ++ready;
            }
        }
        // One container may have finished while another still serves. The pod is then shown as
        // running, not as completed.
        if (reason == "Completed" && hasRunning) reason = "Running";
    }
    // A deletionTimestamp means that deletion was requested but the object still exists, so it
    // overrides what the containers report. With the reason NodeLost the text is "Unknown"
    // instead.
    if (at(pod, {"metadata", "deletionTimestamp"})) {
        reason = str(pod, {"status", "reason"}) == "NodeLost" ? "Unknown" : "Terminating";
    }
    Json restartsCell = std::to_string(restarts);
    // Adds the time since the latest recorded termination: 3 restarts, the last one 300 seconds
    // ago, give "3 (5m ago)". Without a usable finishedAt the bare count remains.
    if (restarts > 0 && !lastRestart.empty()) {
        if (auto ts = parseRfc3339(lastRestart))
            restartsCell = std::to_string(restarts) + " (" + humanDuration(nowSeconds() - *ts) + " ago)";
    }
    std::string gates = "<none>";
    if (const Json* rg = at(pod, {"spec", "readinessGates"}); rg && rg->is_array() && !rg->empty()) {
        // Counts gates whose condition type has status "True" in the pod's conditions. Two gates
        // with one of them met give "1/2"; a gate without a matching condition counts as not met.
        std::size_t trueCount = 0;
        for (const auto& g : *rg) {
            std::string t = str(g, {"conditionType"});
            if (const Json* conds = at(pod, {"status", "conditions"}); conds && conds->is_array())
                for (const auto& c : *conds)
                    if (str(c, {"type"}) == t && str(c, {"status"}) == "True") ++trueCount;
        }
        gates = std::to_string(trueCount) + "/" + std::to_string(rg->size());
    }
    // The order must follow the Pod entry in columnDefinitions. The last four cells belong to its
    // priority 1 columns.
    return Json::array({str(pod, {"metadata", "name"}), std::to_string(ready) + "/" + std::to_string(total), reason,
                        restartsCell, ageOf(pod), orNone(str(pod, {"status", "podIP"})),
                        orNone(str(pod, {"spec", "nodeName"})), orNone(str(pod, {"status", "nominatedNodeName"})),
                        gates});
}

// Only status "True" reads as Ready; both "False" and "Unknown" read as NotReady. "Unknown" in the
// cell means that the node has no Ready condition at all. A cordoned healthy node gives
// "Ready,SchedulingDisabled".
std::string nodeStatus(const Json& node) {
    std::vector<std::string> parts;
    std::string ready = "Unknown";
    if (const Json* conds = at(node, {"status", "conditions"}); conds && conds->is_array())
        for (const auto& c : *conds)
            if (str(c, {"type"}) == "Ready") ready = str(c, {"status"}) == "True" ? "Ready" : "NotReady";
    parts.push_back(ready);
    if (boolean(node, {"spec", "unschedulable"})) parts.push_back("SchedulingDisabled");
    return joinStrings(parts);
}

// Roles come from label keys or from one label's value. The key
// "node-role.kubernetes.io/control-plane" gives "control-plane", and "kubernetes.io/role" gives
// its value. A key with nothing after the prefix is ignored. Sorting makes the text independent of
// which label form supplied a role.
std::string nodeRoles(const Json& node) {
    std::vector<std::string> roles;
    if (const Json* labels = at(node, {"metadata", "labels"}); labels && labels->is_object())
        for (auto it = labels->begin(); it != labels->end(); ++it) {
            const std::string prefix = "node-role.kubernetes.io/";
            if (it.key().rfind(prefix, 0) == 0 && it.key().size() > prefix.size())
                roles.push_back(it.key().substr(prefix.size()));
            else if (it.key() == "kubernetes.io/role" && it->is_string())
                roles.push_back(it->get<std::string>());
        }
    std::sort(roles.begin(), roles.end());
    return roles.empty() ? "<none>" : joinStrings(roles);
}

// Returns the first address of the requested type, so a dual-stack node shows just one.
std::string nodeAddress(const Json& node, const char* type) {
    if (const Json* addrs = at(node, {"status", "addresses"}); addrs && addrs->is_array())
        for (const auto& a : *addrs)
            if (str(a, {"type"}) == type) return str(a, {"address"});
    return "<none>";
}

// Port 80 with nodePort 30080 gives "80:30080/TCP"; without a nodePort it is "80/TCP". TCP is the
// API's default protocol.
std::string servicePorts(const Json& svc) {
    std::vector<std::string> parts;
    if (const Json* ports = at(svc, {"spec", "ports"}); ports && ports->is_array())
        for (const auto& p : *ports) {
            std::string s = std::to_string(integer(p, {"port"}));
            if (integer(p, {"nodePort"})) s += ":" + std::to_string(integer(p, {"nodePort"}));
            s += "/" + str(p, {"protocol"}, "TCP");
            parts.push_back(s);
        }
    return parts.empty() ? "<none>" : joinStrings(parts);
}

std::string externalIp(const Json& svc) {
    std::string type = str(svc, {"spec", "type"}, "ClusterIP");
    std::vector<std::string> ips;
    if (const Json* ext = at(svc, {"spec", "externalIPs"}); ext && ext->is_array())
        for (const auto& e : *ext)
            if (e.is_string()) ips.push_back(e.get<std::string>());
    if (type == "ExternalName") return str(svc, {"spec", "externalName"});
    if (type == "LoadBalancer") {
        if (const Json* ing = at(svc, {"status", "loadBalancer", "ingress"}); ing && ing->is_array())
            for (const auto& i : *ing) {
                std::string v = str(i, {"ip"});
                // Some load balancers publish a hostname instead of an IP; the IP is preferred
                // when both are present.
                if (v.empty()) v = str(i, {"hostname"});
                if (!v.empty()) ips.push_back(v);
            }
        return ips.empty() ? "<pending>" : joinStrings(ips);
    }
    return ips.empty() ? "<none>" : joinStrings(ips);
}

// The Status column as the 1.32 printer derives it: by condition type in a fixed order of
// precedence, not by the order of the conditions (a finished Job lists SuccessCriteriaMet first).
std::string jobStatus(const Json& job) {
    // A condition counts only while its status is "True"; one that is present with "False" is
    // treated as absent.
    auto has = [&](std::string_view type) {
        if (const Json* conds = at(job, {"status", "conditions"}); conds && conds->is_array())
            for (const auto& c : *conds)
                if (str(c, {"type"}) == type && str(c, {"status"}) == "True") return true;
        return false;
    };
    if (has("Complete")) return "Complete";
    if (has("Failed")) return "Failed";
    // Checked after Complete and Failed, so a finished job that is being deleted still shows its
    // outcome.
    if (at(job, {"metadata", "deletionTimestamp"})) return "Terminating";
    // The controllers set no Suspended condition; the spec stands in for it.
    if (has("Suspended") || boolean(job, {"spec", "suspend"})) return "Suspended";
    if (has("FailureTarget")) return "FailureTarget";
    if (has("SuccessCriteriaMet")) return "SuccessCriteriaMet";
    return "Running";
}

// At most three entries, then "+ N more...", as kubectl's printers shorten lists.
std::string firstThree(const std::vector<std::string>& items, const std::string& none) {
    // The min keeps the end iterator within short lists. Five items a to e give "a,b,c + 2
    // more...". The text in none is used when the joined result is empty.
    std::vector<std::string> shown(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, items.size())));
    std::string text = joinStrings(shown);
    if (items.size() > 3) return text + " + " + std::to_string(items.size() - 3) + " more...";
    return text.empty() ? none : text;
}

// The ready addresses of an Endpoints object, with each port ("<none>" without subsets).
std::string endpointsText(const Json& endpoints) {
    const Json* subsets = at(endpoints, {"subsets"});
    if (!subsets || !subsets->is_array() || subsets->empty()) return "<none>";
    std::vector<std::string> list;
    for (const auto& subset : *subsets) {
        const Json* addresses = at(subset, {"addresses"});
        if (!addresses || !addresses->is_array()) continue;
        const Json* ports = at(subset, {"ports"});
        // Without ports the bare addresses are listed.
        if (!ports || !ports->is_array() || ports->empty()) {
            for (const auto& a : *addresses) list.push_back(str(a, {"ip"}));
            continue;
        }
        // Ports form the outer loop, so all addresses of one port come together. Addresses a and b
        // with ports 80 and 443 give "a:80,b:80,a:443 + 1 more...".
        for (const auto& port : *ports)
            for (const auto& a : *addresses) {
                std::string ip = str(a, {"ip"});
                // An IPv6 address contains colons itself and needs brackets to keep the port
                // apart.
                if (ip.find(':') != std::string::npos) ip = "[" + ip + "]";
                list.push_back(ip + ":" + std::to_string(integer(port, {"port"})));
            }
    }
    return firstThree(list, "");
}

// A job that has not started gives an empty cell. Without a completionTime the duration runs up to
// now and keeps growing from one call to the next.
std::string jobDuration(const Json& job) {
    auto start = parseRfc3339(str(job, {"status", "startTime"}));
    if (!start) return "";
    auto end = parseRfc3339(str(job, {"status", "completionTime"}));
    return humanDuration((end ? *end : nowSeconds()) - *start);
}

// A rule without a host applies to every host and shows as "*", as does an ingress without rules.
// Up to four hosts are listed in full; six give the first four and " + 2 more...".
std::string ingressHosts(const Json& ing) {
    std::vector<std::string> hosts;
    if (const Json* rules = at(ing, {"spec", "rules"}); rules && rules->is_array())
        for (const auto& r : *rules) {
            std::string h = str(r, {"host"});
            hosts.push_back(h.empty() ? "*" : h);
        }
    if (hosts.empty()) return "*";
    if (hosts.size() > 4) {
        std::vector<std::string> first(hosts.begin(), hosts.begin() + 4);
        return joinStrings(first) + " + " + std::to_string(hosts.size() - 4) + " more...";
    }
    return joinStrings(hosts);
}

// Stays empty until a load balancer has reported an address, unlike externalIp, which says
// "<pending>".
std::string ingressAddress(const Json& ing) {
    std::vector<std::string> out;
    if (const Json* list = at(ing, {"status", "loadBalancer", "ingress"}); list && list->is_array())
        for (const auto& i : *list) {
            std::string v = str(i, {"ip"});
            if (v.empty()) v = str(i, {"hostname"});
            if (!v.empty()) out.push_back(v);
        }
    return joinStrings(out);
}

std::string hpaTargets(const Json& hpa) {
    std::vector<std::string> parts;
    const Json* metrics = at(hpa, {"spec", "metrics"});
    const Json* current = at(hpa, {"status", "currentMetrics"});
    if (metrics && metrics->is_array()) {
        for (std::size_t i = 0; i < metrics->size(); ++i) {
            const Json& m = (*metrics)[i];
            if (str(m, {"type"}) != "Resource") continue;
            std::string name = str(m, {"resource", "name"});
            std::string target;
            // A target is given either as a utilization percentage or as an absolute averageValue.
            // A utilization wins when present, and the current value below is chosen by the same
            // rule.
            if (const Json* u = at(m, {"resource", "target", "averageUtilization"}))
                target = std::to_string(u->get<std::int64_t>()) + "%";
            else
                target = str(m, {"resource", "target", "averageValue"});
            // Stays "<unknown>" until the status lists a current metric of the same name. Entries
            // are matched by name, as the two arrays need not have the same order or length.
            std::string now = "<unknown>";
            if (current && current->is_array())
                for (const auto& c : *current)
                    if (str(c, {"resource", "name"}) == name) {
                        if (const Json* u = at(c, {"resource", "current", "averageUtilization"}))
                            now = std::to_string(u->get<std::int64_t>()) + "%";
                        else
                            now = str(c, {"resource", "current", "averageValue"}, now);
                    }
            parts.push_back(name + ": " + now + "/" + target);
        }
    }
    return parts.empty() ? "<none>" : joinStrings(parts, ", ");
}

// For fields that accept a number or a percentage, so 2 and "50%" both print as written. An absent
// field gives "N/A".
std::string intOrString(const Json* v) {
    if (!v) return "N/A";
    if (v->is_string()) return v->get<std::string>();
    if (v->is_number_integer()) return std::to_string(v->get<std::int64_t>());
    return "N/A";
}

// The simple JSONPath forms printer columns use: .a.b, .a[0].b and .a[?(@.k=="v")].b.
std::string evaluateJsonPath(const Json& object, const std::string& path) {
    // The cursor node descends one path segment per turn. For
    // .status.conditions[?(@.type=="Ready")].status it goes to status, then conditions, picks the
    // element whose type is Ready and reads that element's status. A path that can't be followed
    // yields an empty string, so a bad column leaves a blank cell and does not fail the table.
    const Json* node = &object;
    std::size_t i = 0;
    // Strings are returned without quotes and null as empty. Other values are returned as JSON
    // text, so 3 gives "3" and an object gives its whole dump.
    auto done = [&]() -> std::string {
        if (!node || node->is_null()) return "";
        if (node->is_string()) return node->get<std::string>();
        return node->dump();
    };
    while (i < path.size() && node) {
        if (path[i] == '.') {
            ++i;
            std::size_t end = path.find_first_of(".[", i);
            if (end == std::string::npos) end = path.size();
            std::string key = path.substr(i, end - i);
            i = end;
            // Nothing between two separators, as in ".[0]", so the cursor stays where it is.
            if (key.empty()) continue;
            // contains must come first, because operator[] on a const object requires the key to
            // exist.
            if (!node->is_object() || !node->contains(key)) return "";
            node = &(*node)[key];
        } else if (path[i] == '[') {
            std::size_t end = path.find(']', i);
            if (end == std::string::npos) return "";
            std::string inner = path.substr(i + 1, end - i - 1);
            i = end + 1;
            if (!node->is_array()) return "";
            if (inner.rfind("?(@.", 0) == 0) {
                auto eq = inner.find("==");
                if (eq == std::string::npos) return "";
                // Skips the four characters ?(@. and takes the key up to the ==. What follows
                // loses its closing parenthesis and then its quotes: "Ready") becomes Ready. Only
                // elements whose member is a string can match.
                std::string key = inner.substr(4, eq - 4);
                std::string value = inner.substr(eq + 2);
                if (!value.empty() && value.back() == ')') value.pop_back();
                if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) value = value.substr(1, value.size() - 2);
                const Json* found = nullptr;
                for (const auto& e : *node)
                    if (e.is_object() && e.contains(key) && e[key].is_string() && e[key].get<std::string>() == value) {
                        found = &e;
                        break;
                    }
                // Without a match this is null, which ends the loop and makes done return an empty
                // string.
                node = found;
            } else {
                auto index = parseInteger(inner);
                // Negative and too large indexes are rejected before the cast to an unsigned type.
                if (!index || *index < 0 || static_cast<std::size_t>(*index) >= node->size()) return "";
                node = &(*node)[static_cast<std::size_t>(*index)];
            }
        } else {
            return "";
        }
    }
    return done();
}

} // namespace

// Shows fewer units as the span grows. 119 gives "119s", 125 gives "2m5s", 600 gives "10m", 12600
// gives "3h30m", 50 hours give "2d2h" and 800 days give "2y70d". A second unit of zero is dropped,
// so 120 gives "2m". A year counts as 365 days.
std::string humanDuration(std::int64_t seconds) {
    // One second into the future is tolerated and shown as "0s", since two clocks may differ
    // slightly. Anything beyond that is "<invalid>".
    if (seconds < -1) return "<invalid>";
    if (seconds < 0) return "0s";
    if (seconds < 120) return std::to_string(seconds) + "s";
    std::int64_t minutes = seconds / 60;
    if (minutes < 10) {
        std::int64_t s = seconds % 60;
        return s == 0 ? std::to_string(minutes) + "m" : std::to_string(minutes) + "m" + std::to_string(s) + "s";
    }
    if (minutes < 180) return std::to_string(minutes) + "m";
    std::int64_t hours = seconds / 3600;
    if (hours < 8) {
        std::int64_t m = minutes % 60;
        return m == 0 ? std::to_string(hours) + "h" : std::to_string(hours) + "h" + std::to_string(m) + "m";
    }
    if (hours < 48) return std::to_string(hours) + "h";
    if (hours < 24 * 8) {
        std::int64_t h = hours % 24;
        return h == 0 ? std::to_string(hours / 24) + "d" : std::to_string(hours / 24) + "d" + std::to_string(h) + "h";
    }
    if (hours < 24 * 365 * 2) return std::to_string(hours / 24) + "d";
    if (hours < 24 * 365 * 8) {
        std::int64_t dy = (hours / 24) % 365;
        return dy == 0 ? std::to_string(hours / 24 / 365) + "y"
                       : std::to_string(hours / 24 / 365) + "y" + std::to_string(dy) + "d";
    }
    return std::to_string(hours / 24 / 365) + "y";
}

// Each list must keep the length and order of the cells that cellsFor returns for the same kind.
Json columnDefinitions(const ResourceType& type) {
    // Handled before the kind is looked at, so a custom resource whose kind happens to be Pod is
    // not given the built-in Pod columns.
    if (type.custom) {
        Json out = defs({{"Name", "string", 0}});
        bool hasAge = false;
        for (const auto& c : type.printerColumns) {
            std::string name = str(c, {"name"});
            if (name == "Age") hasAge = true;
            std::string colType = str(c, {"type"}, "string");
            // cellsFor has already turned the timestamp of such a column into a duration like
            // "5m", so the column has to be declared as text.
            if (colType == "date") colType = "string";
            out.push_back({{"name", name},
                           {"type", colType},
                           {"format", str(c, {"format"})},
                           {"description", str(c, {"description"})},
                           {"priority", integer(c, {"priority"})}});
        }
        // A definition without printer columns gets an Age column, and cellsFor adds the age cell
        // under the same condition. Once columns are declared, Age appears only if it is among
        // them.
        if (type.printerColumns.empty() && !hasAge) out.push_back(defs({{"Age", "date", 0}})[0]);
        return out;
    }
    const std::string& k = type.kind;
    if (k == "Pod")
        return defs({{"Name", "string", 0}, {"Ready", "string", 0}, {"Status", "string", 0}, {"Restarts", "string", 0},
                     {"Age", "string", 0}, {"IP", "string", 1}, {"Node", "string", 1}, {"Nominated Node", "string", 1},
                     {"Readiness Gates", "string", 1}});
    if (k == "Deployment")
        return defs({{"Name", "string", 0}, {"Ready", "string", 0}, {"Up-to-date", "integer", 0},
                     {"Available", "integer", 0}, {"Age", "string", 0}, {"Containers", "string", 1},
                     {"Images", "string", 1}, {"Selector", "string", 1}});
    if (k == "ReplicaSet")
        return defs({{"Name", "string", 0}, {"Desired", "integer", 0}, {"Current", "integer", 0},
                     {"Ready", "integer", 0}, {"Age", "string", 0}, {"Containers", "string", 1},
                     {"Images", "string", 1}, {"Selector", "string", 1}});
    if (k == "StatefulSet")
        return defs({{"Name", "string", 0}, {"Ready", "string", 0}, {"Age", "string", 0},
                     {"Containers", "string", 1}, {"Images", "string", 1}});
    if (k == "DaemonSet")
        return defs({{"Name", "string", 0}, {"Desired", "integer", 0}, {"Current", "integer", 0},
                     {"Ready", "integer", 0}, {"Up-to-date", "integer", 0}, {"Available", "integer", 0},
                     {"Node Selector", "string", 0}, {"Age", "string", 0}, {"Containers", "string", 1},
                     {"Images", "string", 1}, {"Selector", "string", 1}});
    if (k == "Job")
        return defs({{"Name", "string", 0}, {"Status", "string", 0}, {"Completions", "string", 0},
                     {"Duration", "string", 0}, {"Age", "string", 0}, {"Containers", "string", 1},
                     {"Images", "string", 1}, {"Selector", "string", 1}});
    if (k == "CronJob")
        return defs({{"Name", "string", 0}, {"Schedule", "string", 0}, {"Timezone", "string", 0},
                     {"Suspend", "boolean", 0}, {"Active", "integer", 0}, {"Last Schedule", "string", 0},
                     {"Age", "string", 0}, {"Containers", "string", 1}, {"Images", "string", 1},
                     {"Selector", "string", 1}});
    if (k == "Service")
        return defs({{"Name", "string", 0}, {"Type", "string", 0}, {"Cluster-IP", "string", 0},
                     {"External-IP", "string", 0}, {"Port(s)", "string", 0}, {"Age", "string", 0},
                     {"Selector", "string", 1}});
    if (k == "Ingress")
        return defs({{"Name", "string", 0}, {"Class", "string", 0}, {"Hosts", "string", 0}, {"Address", "string", 0},
                     {"Ports", "string", 0}, {"Age", "string", 0}});
    if (k == "ConfigMap") return defs({{"Name", "string", 0}, {"Data", "string", 0}, {"Age", "string", 0}});
    if (k == "Secret")
        return defs({{"Name", "string", 0}, {"Type", "string", 0}, {"Data", "string", 0}, {"Age", "string", 0}});
    if (k == "PersistentVolumeClaim")
        return defs({{"Name", "string", 0}, {"Status", "string", 0}, {"Volume", "string", 0},
                     {"Capacity", "string", 0}, {"Access Modes", "string", 0}, {"StorageClass", "string", 0},
                     {"VolumeAttributesClass", "string", 0}, {"Age", "string", 0}, {"VolumeMode", "string", 1}});
    if (k == "PersistentVolume")
        return defs({{"Name", "string", 0}, {"Capacity", "string", 0}, {"Access Modes", "string", 0},
                     {"Reclaim Policy", "string", 0}, {"Status", "string", 0}, {"Claim", "string", 0},
                     {"StorageClass", "string", 0}, {"VolumeAttributesClass", "string", 0}, {"Reason", "string", 0},
                     {"Age", "string", 0}, {"VolumeMode", "string", 1}});
    if (k == "StorageClass")
        return defs({{"Name", "string", 0}, {"Provisioner", "string", 0}, {"ReclaimPolicy", "string", 0},
                     {"VolumeBindingMode", "string", 0}, {"AllowVolumeExpansion", "string", 0},
                     {"Age", "string", 0}});
    if (k == "NetworkPolicy") return defs({{"Name", "string", 0}, {"Pod-Selector", "string", 0}, {"Age", "string", 0}});
    if (k == "HorizontalPodAutoscaler")
        return defs({{"Name", "string", 0}, {"Reference", "string", 0}, {"Targets", "string", 0},
                     {"MinPods", "string", 0}, {"MaxPods", "integer", 0}, {"Replicas", "integer", 0},
                     {"Age", "string", 0}});
    if (k == "Node")
        return defs({{"Name", "string", 0}, {"Status", "string", 0}, {"Roles", "string", 0}, {"Age", "string", 0},
                     {"Version", "string", 0}, {"Internal-IP", "string", 1}, {"External-IP", "string", 1},
                     {"OS-Image", "string", 1}, {"Kernel-Version", "string", 1}, {"Container-Runtime", "string", 1}});
    if (k == "Namespace") return defs({{"Name", "string", 0}, {"Status", "string", 0}, {"Age", "string", 0}});
    if (k == "Event")
        return defs({{"Last Seen", "string", 0}, {"Type", "string", 0}, {"Reason", "string", 0},
                     {"Object", "string", 0}, {"Subobject", "string", 1}, {"Source", "string", 1},
                     {"Message", "string", 0}, {"First Seen", "string", 1}, {"Count", "string", 1},
                     {"Name", "string", 1}});
    if (k == "PodDisruptionBudget")
        return defs({{"Name", "string", 0}, {"Min Available", "string", 0}, {"Max Unavailable", "string", 0},
                     {"Allowed Disruptions", "integer", 0}, {"Age", "string", 0}});
    if (k == "ServiceAccount") return defs({{"Name", "string", 0}, {"Secrets", "string", 0}, {"Age", "string", 0}});
    if (k == "Endpoints") return defs({{"Name", "string", 0}, {"Endpoints", "string", 0}, {"Age", "string", 0}});
    if (k == "EndpointSlice")
        return defs({{"Name", "string", 0}, {"AddressType", "string", 0}, {"Ports", "string", 0},
                     {"Endpoints", "string", 0}, {"Age", "string", 0}});
    if (k == "CustomResourceDefinition") return defs({{"Name", "string", 0}, {"Created At", "date", 0}});
    // Kinds without a list of their own get name and age, matching the final return of cellsFor.
    return defs({{"Name", "string", 0}, {"Age", "string", 0}});
}

namespace {
// Returns one row's cells in the order columnDefinitions declares for this type. The braced lists
// become JSON arrays, and numbers stay numbers unless they are formatted into text.
Json cellsFor(const ResourceType& type, const Json& o) {
    std::string name = str(o, {"metadata", "name"});
    if (type.custom) {
        // Json::array is spelled out because braces around a single value may be read as a copy of
        // that value and not as an array of one.
        Json cells = Json::array({name});
        for (const auto& c : type.printerColumns) {
            std::string value = evaluateJsonPath(o, str(c, {"jsonPath"}));
            if (str(c, {"type"}) == "date") {
                // A value that doesn't parse as a timestamp is left as it is, so a blank stays
                // blank.
                if (auto ts = parseRfc3339(value)) value = humanDuration(nowSeconds() - *ts);
            }
            cells.push_back(value);
        }
        if (type.printerColumns.empty()) cells.push_back(ageOf(o));
        return cells;
    }
    const std::string& k = type.kind;
    if (k == "Pod") return podCells(o);
    if (k == "Deployment") {
        auto [cs, is] = containersAndImages(at(o, {"spec", "template", "spec"}));
        // Ready is "ready/desired", so 2 ready of 3 give "2/3". The desired count falls back to 1,
        // the API's default when spec.replicas is unset.
        return {name,
                std::to_string(integer(o, {"status", "readyReplicas"})) + "/" +
                    std::to_string(integer(o, {"spec", "replicas"}, 1)),
                integer(o, {"status", "updatedReplicas"}), integer(o, {"status", "availableReplicas"}), ageOf(o), cs,
                is, selectorText(o)};
    }
    if (k == "ReplicaSet") {
        auto [cs, is] = containersAndImages(at(o, {"spec", "template", "spec"}));
        return {name, integer(o, {"spec", "replicas"}, 1), integer(o, {"status", "replicas"}),
                integer(o, {"status", "readyReplicas"}), ageOf(o), cs, is, selectorText(o)};
    }
    if (k == "StatefulSet") {
        auto [cs, is] = containersAndImages(at(o, {"spec", "template", "spec"}));
        return {name,
                std::to_string(integer(o, {"status", "readyReplicas"})) + "/" +
                    std::to_string(integer(o, {"spec", "replicas"}, 1)),
                ageOf(o), cs, is};
    }
    if (k == "DaemonSet") {
        auto [cs, is] = containersAndImages(at(o, {"spec", "template", "spec"}));
        // A nodeSelector is a plain label map, so formatLabels prints it, while the set's own
        // selector goes through selectorText.
        std::string nodeSelector = formatLabels(at(o, {"spec", "template", "spec", "nodeSelector"}));
        return {name,
                integer(o, {"status", "desiredNumberScheduled"}),
                integer(o, {"status", "currentNumberScheduled"}),
                integer(o, {"status", "numberReady"}),
                integer(o, {"status", "updatedNumberScheduled"}),
                integer(o, {"status", "numberAvailable"}),
                orNone(nodeSelector),
                ageOf(o),
                cs,
                is,
                selectorText(o)};
    }
    if (k == "Job") {
        auto [cs, is] = containersAndImages(at(o, {"spec", "template", "spec"}));
        // Succeeded pods over wanted completions, with 1 as the fallback: a fresh job without
        // completions shows "0/1".
        std::string completions = std::to_string(integer(o, {"status", "succeeded"})) + "/" +
                                  std::to_string(integer(o, {"spec", "completions"}, 1));
        return {name, jobStatus(o), completions, jobDuration(o), ageOf(o), cs, is, selectorText(o)};
    }
    if (k == "CronJob") {
        // The pod spec lies two templates deep here, inside the job template's own pod template.
        auto [cs, is] = containersAndImages(at(o, {"spec", "jobTemplate", "spec", "template", "spec"}));
        const Json* active = at(o, {"status", "active"});
        std::string last = "<none>";
        if (auto ts = parseRfc3339(str(o, {"status", "lastScheduleTime"}))) last = humanDuration(nowSeconds() - *ts);
        return {name,
                str(o, {"spec", "schedule"}),
                orNone(str(o, {"spec", "timeZone"})),
                boolean(o, {"spec", "suspend"}) ? "True" : "False",
                active && active->is_array() ? static_cast<std::int64_t>(active->size()) : 0,
                last,
                ageOf(o),
                cs,
                is,
                orNone(formatLabels(at(o, {"spec", "jobTemplate", "spec", "selector", "matchLabels"})))};
    }
    if (k == "Service") {
        return {name,
                str(o, {"spec", "type"}, "ClusterIP"),
                orNone(str(o, {"spec", "clusterIP"})),
                externalIp(o),
                servicePorts(o),
                ageOf(o),
                orNone(formatLabels(at(o, {"spec", "selector"})))};
    }
    if (k == "Ingress") {
        // The presence check has to come first: operator[] on a const object requires the key to
        // exist. An empty tls list counts as no TLS and leaves port 80 alone.
        bool tls = at(o, {"spec", "tls"}) && !o["spec"]["tls"].empty();
        return {name, orNone(str(o, {"spec", "ingressClassName"})), ingressHosts(o), ingressAddress(o),
                tls ? "80, 443" : "80", ageOf(o)};
    }
    if (k == "ConfigMap") {
        // Keys of both maps count: two in data and one in binaryData give 3.
        std::size_t n = 0;
        for (const char* f : {"data", "binaryData"})
            if (const Json* d = at(o, {f}); d && d->is_object()) n += d->size();
        return {name, static_cast<std::int64_t>(n), ageOf(o)};
    }
    if (k == "Secret") {
        const Json* d = at(o, {"data"});
        return {name, str(o, {"type"}), d && d->is_object() ? static_cast<std::int64_t>(d->size()) : 0, ageOf(o)};
    }
    if (k == "PersistentVolumeClaim") {
        std::string phase = str(o, {"status", "phase"});
        // The phase doesn't change when deletion is requested, so a claim held back by a finalizer
        // would otherwise still show as Bound.
        if (at(o, {"metadata", "deletionTimestamp"})) phase = "Terminating";
        return {name,
                phase,
                str(o, {"spec", "volumeName"}),
                str(o, {"status", "capacity", "storage"}),
                accessModes(at(o, {"status", "accessModes"})),
                orNone(str(o, {"spec", "storageClassName"})),
                "<unset>",
                ageOf(o),
                str(o, {"spec", "volumeMode"}, "Filesystem")};
    }
    if (k == "PersistentVolume") {
        std::string claim;
        // A volume without a claimRef leaves the cell blank; with one it reads "namespace/name".
        if (at(o, {"spec", "claimRef"}))
            claim = str(o, {"spec", "claimRef", "namespace"}) + "/" + str(o, {"spec", "claimRef", "name"});
        std::string phase = str(o, {"status", "phase"});
        if (at(o, {"metadata", "deletionTimestamp"})) phase = "Terminating";
        return {name,
                str(o, {"spec", "capacity", "storage"}),
                accessModes(at(o, {"spec", "accessModes"})),
                str(o, {"spec", "persistentVolumeReclaimPolicy"}),
                phase,
                claim,
                str(o, {"spec", "storageClassName"}),
                "<unset>",
                str(o, {"status", "reason"}),
                ageOf(o),
                str(o, {"spec", "volumeMode"}, "Filesystem")};
    }
    if (k == "StorageClass") {
        std::string display = name;
        // Annotation values are strings, hence the comparison with "true" and not a boolean. The
        // mark changes only the displayed cell; the object's name is untouched.
        if (str(o, {"metadata", "annotations", "storageclass.kubernetes.io/is-default-class"}) == "true")
            display += " (default)";
        return {display, str(o, {"provisioner"}), str(o, {"reclaimPolicy"}, "Delete"),
                str(o, {"volumeBindingMode"}, "Immediate"), boolean(o, {"allowVolumeExpansion"}) ? "true" : "false",
                ageOf(o)};
    }
    if (k == "NetworkPolicy") {
        const Json* sel = at(o, {"spec", "podSelector"});
        std::string text = sel ? formatSelector(*sel) : "<none>";
        return {name, text, ageOf(o)};
    }
    if (k == "HorizontalPodAutoscaler") {
        // The target is shown as "Kind/name", for instance "Deployment/web". Below, minReplicas
        // falls back to 1, the API's default.
        std::string ref = str(o, {"spec", "scaleTargetRef", "kind"}) + "/" + str(o, {"spec", "scaleTargetRef", "name"});
        return {name,
                ref,
                hpaTargets(o),
                std::to_string(integer(o, {"spec", "minReplicas"}, 1)),
                integer(o, {"spec", "maxReplicas"}),
                integer(o, {"status", "currentReplicas"}),
                ageOf(o)};
    }
    if (k == "Node") {
        return {name,
                nodeStatus(o),
                nodeRoles(o),
                ageOf(o),
                str(o, {"status", "nodeInfo", "kubeletVersion"}),
                nodeAddress(o, "InternalIP"),
                nodeAddress(o, "ExternalIP"),
                str(o, {"status", "nodeInfo", "osImage"}),
                str(o, {"status", "nodeInfo", "kernelVersion"}),
                str(o, {"status", "nodeInfo", "containerRuntimeVersion"})};
    }
    if (k == "Namespace") {
        return {name, str(o, {"status", "phase"}, "Active"), ageOf(o)};
    }
    if (k == "Event") {
        std::string last = str(o, {"lastTimestamp"});
        // Events written through the newer events API may carry only eventTime, so that is tried
        // next and the creation time last.
        if (last.empty()) last = str(o, {"eventTime"});
        if (last.empty()) last = str(o, {"metadata", "creationTimestamp"});
        std::string first = str(o, {"firstTimestamp"});
        // An event without a firstTimestamp is treated as having happened once, so First Seen and
        // Last Seen show the same age.
        if (first.empty()) first = last;
        auto lastTs = parseRfc3339(last);
        auto firstTs = parseRfc3339(first);
        std::string kindName = str(o, {"involvedObject", "kind"});
        // Gives the "pod/web-0" form that kubectl uses. The lambda takes unsigned char because
        // tolower is undefined for negative values other than EOF.
        std::transform(kindName.begin(), kindName.end(), kindName.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string source = str(o, {"source", "component"});
        if (source.empty()) source = str(o, {"reportingComponent"});
        // With a host the cell reads like "kubelet, n1".
        if (!str(o, {"source", "host"}).empty()) source += ", " + str(o, {"source", "host"});
        return {lastTs ? humanDuration(nowSeconds() - *lastTs) : "<unknown>",
                str(o, {"type"}),
                str(o, {"reason"}),
                kindName + "/" + str(o, {"involvedObject", "name"}),
                str(o, {"involvedObject", "fieldPath"}),
                source,
                str(o, {"message"}),
                firstTs ? humanDuration(nowSeconds() - *firstTs) : "<unknown>",
                std::to_string(integer(o, {"count"}, 1)),
                name};
    }
    if (k == "PodDisruptionBudget") {
        // A budget sets one of the two limits, and the other one shows as "N/A".
        return {name, intOrString(at(o, {"spec", "minAvailable"})), intOrString(at(o, {"spec", "maxUnavailable"})),
                integer(o, {"status", "disruptionsAllowed"}), ageOf(o)};
    }
    if (k == "ServiceAccount") {
        const Json* s = at(o, {"secrets"});
        return {name, std::to_string(s && s->is_array() ? s->size() : 0), ageOf(o)};
    }
    // The raw creation timestamp, not an age, since this column is declared as a date.
    if (k == "CustomResourceDefinition") return {name, str(o, {"metadata", "creationTimestamp"})};
    if (k == "Endpoints") return {name, endpointsText(o), ageOf(o)};
    if (k == "EndpointSlice") {
        std::vector<std::string> ports, addresses;
        if (const Json* list = at(o, {"ports"}); list && list->is_array())
            for (const auto& p : *list) {
                // A port is shown by number, otherwise by name, and otherwise as "*", since a
                // slice port without a number stands for all ports.
                const Json* number = at(p, {"port"});
                ports.push_back(number && number->is_number_integer() ? std::to_string(number->get<std::int64_t>())
                                : !str(p, {"name"}).empty()            ? str(p, {"name"})
                                                                       : std::string("*"));
            }
        // Addresses of all endpoints are flattened into one list before shortening, so the "more"
        // count is in addresses, not endpoints. Readiness is not considered.
        if (const Json* list = at(o, {"endpoints"}); list && list->is_array())
            for (const auto& e : *list)
                if (const Json* addrs = at(e, {"addresses"}); addrs && addrs->is_array())
                    for (const auto& a : *addrs) addresses.push_back(a.is_string() ? a.get<std::string>() : "");
        return {name, str(o, {"addressType"}), firstThree(ports, "<unset>"), firstThree(addresses, "<unset>"), ageOf(o)};
    }
    return {name, ageOf(o)};
}
} // namespace

// The object part of a row depends on includeObject: the whole object, just its metadata wrapped
// as a PartialObjectMetadata, or no object member for any other setting. The cells are built from
// the full object in each case.
Json tableRow(const ResourceType& type, const Json& object, const TableOptions& options) {
    Json row = {{"cells", cellsFor(type, object)}};
    if (options.includeObject == TableObject::Object) {
        row["object"] = object;
    } else if (options.includeObject == TableObject::Metadata) {
        row["object"] = {{"kind", "PartialObjectMetadata"},
                         {"apiVersion", "meta.k8s.io/v1"},
                         {"metadata", object.value("metadata", Json::object())}};
    }
    return row;
}

Json makeTable(const ResourceType& type, const std::vector<ObjectPtr>& objects, const TableOptions& options,
               const std::string& resourceVersion, const std::string& continueToken) {
    Json table = {{"kind", "Table"}, {"apiVersion", "meta.k8s.io/v1"}};
    Json meta = {{"resourceVersion", resourceVersion}};
    // Set only when there is a further page, as clients take the presence of a token to mean that
    // more can be fetched.
    if (!continueToken.empty()) meta["continue"] = continueToken;
    table["metadata"] = meta;
    table["columnDefinitions"] = columnDefinitions(type);
    Json rows = Json::array();
    for (const auto& o : objects) {
        // Stored objects are immutable and shared, so the kind is filled in on a copy. A row may
        // embed the object, and a client needs kind and apiVersion to decode it. Both are set
        // together, and only when kind is missing.
        Json object = o->json();
        if (object.is_object() && !object.contains("kind")) {
            object["kind"] = type.kind;
            object["apiVersion"] = type.apiVersion();
        }
        rows.push_back(tableRow(type, object, options));
    }
    table["rows"] = std::move(rows);
    return table;
}

} // namespace tolvik::sim
