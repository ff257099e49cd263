/*
 * Keeps an in-memory log for each container and answers log requests from it. A log comes into
 * being in logOf, already seeded, when a request or a direct call first names the container. serve
 * checks the request against the pod, cuts the backlog to the asked range, and either sends it
 * whole or registers a follower on a stream. New lines, whether appended by a caller or made by
 * the log's timer, pass through deliver, which feeds listeners and followers. Pod events from the
 * store reach onChange, which ends streams, moves the current run to the previous one on a restart
 * and drops logs of deleted pods.
 */
#include "sim/Logs.h"

#include "sim/Json.h"
#include "sim/Resources.h"

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <charconv>

namespace tolvik::sim {

// One client that is following a log. The log shares ownership of it, while the stream's close
// callback holds only a weak pointer.
struct LogService::Follower {
    StreamPtr stream;
    bool timestamps = false;
    std::size_t limitBytes = 0;
    // Bytes written so far, with the backlog from serve included, so that limitBytes covers the
    // whole response.
    std::size_t sent = 0;
    // Set instead of erasing the entry at once, so a stream that closes while deliver walks the
    // followers does not invalidate that loop.
    bool dead = false;
};

// The two runs of one container. The map holds it by unique_ptr because the timer callback keeps
// its raw address, which must not move.
struct LogService::ContainerLog {
    std::string ns, pod, container, image;
    // Lines are kept in ascending time order; serve relies on it when it looks for the first line
    // to show.
    std::vector<LogLine> current;
    std::vector<LogLine> previous;
    std::vector<std::shared_ptr<Follower>> followers;
    std::unique_ptr<QTimer> generator;
    // Selects the content of the next generated line, and carries on across restarts.
    std::uint64_t counter = 0;
    // Last restart count seen, or -1 before a pod status was looked at; onChange detects no
    // restart while it is -1.
    std::int64_t restarts = -1;
};

namespace {

// Has millisecond resolution only, so lines added within the same millisecond carry equal times.
std::int64_t nowNanos() {
    return QDateTime::currentMSecsSinceEpoch() * 1000000LL;
}

// Puts the fraction between the seconds and the 'Z', without trailing zeros: 5 ms is 5000000 ns,
// padded to "005000000" and trimmed to ".005". A whole second gets no fraction at all.
std::string rfc3339Nano(std::int64_t nanos) {
    std::int64_t seconds = nanos / 1000000000LL;
    std::int64_t frac = nanos % 1000000000LL;
    std::string base = rfc3339(seconds);
    base.pop_back();  // 'Z'
    if (frac != 0) {
        std::string f = std::to_string(frac);
        // Left padding keeps the place value; without it 5 ms would read as half a second.
        f = std::string(9 - f.size(), '0') + f;
        while (!f.empty() && f.back() == '0') f.pop_back();
        base += "." + f;
    }
    return base + "Z";
}

// Matches anywhere in the image text, so a registry prefix or a tag makes no difference.
bool isWebServer(const std::string& image) {
    return image.find("nginx") != std::string::npos || image.find("httpd") != std::string::npos ||
           image.find("traefik") != std::string::npos;
}

// The text depends only on the image, n and the time. The path changes with each line and the
// status code after every six, so the pairs repeat after 36 lines. For n = 20 the path is
// "/healthz" (20 % 6 = 2) and the code 201 (20 / 6 = 3).
std::string generatedLine(const std::string& image, std::uint64_t n, std::int64_t nanos) {
    static const char* paths[] = {"/", "/api/items", "/healthz", "/api/orders/42", "/static/app.js", "/metrics"};
    static const int codes[] = {200, 200, 200, 201, 304, 404};
    const char* path = paths[n % 6];
    int code = codes[(n / 6) % 6];
    if (isWebServer(image)) {
        QDateTime t = QDateTime::fromMSecsSinceEpoch(nanos / 1000000, Qt::UTC);
        // The C locale keeps the month name English whatever the machine's own locale is.
        std::string when = QLocale::c().toString(t, QStringLiteral("dd/MMM/yyyy:HH:mm:ss")).toStdString();
        return "10.244.0." + std::to_string(1 + n % 30) + " - - [" + when + " +0000] \"GET " + path +
               " HTTP/1.1\" " + std::to_string(code) + " " + std::to_string(120 + (n * 37) % 900) +
               " \"-\" \"Mozilla/5.0\"";
    }
    static const char* levels[] = {"INFO", "INFO", "INFO", "DEBUG", "WARN", "INFO"};
    return std::string("level=") + levels[n % 6] + " msg=\"request handled\" method=GET path=" + path +
           " status=" + std::to_string(code) + " duration=" + std::to_string(3 + (n * 7) % 90) + "ms";
}

std::vector<std::string> seedLines(const std::string& container, const std::string& image) {
    if (isWebServer(image)) {
        return {"/docker-entrypoint.sh: Configuration complete; ready for start up",
                "2024/05/01 12:00:00 [notice] 1#1: using the \"epoll\" event method",
                "2024/05/01 12:00:00 [notice] 1#1: start worker processes"};
    }
    return {"level=INFO msg=\"starting " + container + "\" image=" + image,
            "level=INFO msg=\"loaded configuration\" source=/etc/" + container + "/config.yaml",
            "level=INFO msg=\"listening\" addr=:8080"};
}

// Looks through all three status lists because the caller does not know which kind of container
// the name belongs to. The result points into `pod` and is valid only as long as that is; nullptr
// means no status was reported.
const Json* containerStatus(const Json& pod, const std::string& container) {
    for (const char* list : {"containerStatuses", "initContainerStatuses", "ephemeralContainerStatuses"})
        if (const Json* statuses = at(pod, {"status", list}); statuses && statuses->is_array())
            for (const auto& s : *statuses)
                if (str(s, {"name"}) == container) return &s;
    return nullptr;
}

std::string waitingMessage(const std::string& reason) {
    if (reason == "ImagePullBackOff" || reason == "ErrImagePull") return "trying and failing to pull image";
    if (reason.empty()) return "ContainerCreating";
    return reason;
}

// A missing parameter and an unparsable one both give nullopt, so serve treats "tailLines=abc" as
// if it had not been sent.
std::optional<std::int64_t> number(const std::optional<std::string>& text) {
    return text ? parseInteger(*text) : std::nullopt;
}

} // namespace

LogService::LogService(Store& store) : m_store(store), m_context(std::make_unique<QObject>()) {
    // The callback captures this, so the destructor has to unsubscribe before anything else is
    // torn down.
    m_subscription = m_store.subscribe([this](const ChangeEvent& e) { onChange(e); });
}

LogService::~LogService() {
    m_store.unsubscribe(m_subscription);
    for (auto& [key, log] : m_logs)
        for (auto& f : log->followers) {
            // The close callbacks are detached and the followers marked dead, as the streams may
            // outlive the service.
            f->dead = true;
            if (f->stream) f->stream->onClosed(nullptr);
        }
}

// A follower that was finished at its byte limit still counts until its stream reports the close.
std::size_t LogService::activeFollowers() const {
    std::size_t n = 0;
    for (const auto& [key, log] : m_logs)
        for (const auto& f : log->followers)
            if (!f->dead) ++n;
    return n;
}

// Finds or creates the log. The reference stays valid until the pod's deletion erases the entry.
LogService::ContainerLog& LogService::logOf(const std::string& ns, const std::string& pod,
                                            const std::string& container, const std::string& image) {
    std::string key = ns + "/" + pod + "/" + container;
    auto it = m_logs.find(key);
    if (it != m_logs.end()) {
        // setLines and append know no image, so a log they created gets its image from the first
        // later caller that has one.
        if (it->second->image.empty()) it->second->image = image;
        return *it->second;
    }
    auto log = std::make_unique<ContainerLog>();
    log->ns = ns;
    log->pod = pod;
    log->container = container;
    log->image = image;
    std::int64_t now = nowNanos();
    auto seeds = seedLines(container, image.empty() ? container : image);
    // Three seeds land 3, 2 and 1 seconds before now, and the five generated lines follow from 1
    // second down to 200 ms before now, so the times never go backwards.
    for (std::size_t i = 0; i < seeds.size(); ++i)
        log->current.push_back({now - static_cast<std::int64_t>(seeds.size() - i) * 1000000000LL, seeds[i]});
    for (int i = 0; i < 5; ++i) {
        std::int64_t t = now - (5 - i) * 200000000LL;
        log->current.push_back({t, generatedLine(image, log->counter++, t)});
    }
    log->previous = {{now - 60000000000LL, "level=INFO msg=\"starting " + container + "\""},
                     {now - 59000000000LL, "level=ERROR msg=\"fatal: connection refused\" target=db:5432"},
                     {now - 59000000000LL + 1000, "panic: cannot continue without database"}};
    auto& ref = *log;
    m_logs.emplace(key, std::move(log));
    return ref;
}

// Touches only the chosen run; a log created here keeps the seeded lines of the other one.
// Followers and listeners are not told about the replacement.
void LogService::setLines(const std::string& ns, const std::string& pod, const std::string& container,
                          std::vector<std::string> lines, bool previous) {
    ContainerLog& log = logOf(ns, pod, container, {});
    auto& target = previous ? log.previous : log.current;
    target.clear();
    std::int64_t now = nowNanos();
    // Spaces the lines one microsecond apart and ends just before now, so their order shows in the
    // times and a later append sorts after them.
    for (std::size_t i = 0; i < lines.size(); ++i)
        target.push_back({now - static_cast<std::int64_t>(lines.size() - i) * 1000, std::move(lines[i])});
}

void LogService::append(const std::string& ns, const std::string& pod, const std::string& container,
                        const std::string& text) {
    ContainerLog& log = logOf(ns, pod, container, {});
    // A local copy goes to deliver, not a reference into `current`, which a listener that appends
    // to the same log could reallocate.
    LogLine line{nowNanos(), text};
    log.current.push_back(line);
    deliver(log, line);
}

void LogService::appendGenerated(const std::string& ns, const std::string& pod, const std::string& container,
                                 const std::string& image) {
    ContainerLog& log = logOf(ns, pod, container, image);
    std::int64_t t = nowNanos();
    // Uses the image stored in the log, which may be an earlier one than the argument.
    LogLine line{t, generatedLine(log.image, log.counter++, t)};
    log.current.push_back(line);
    deliver(log, line);
}

// The key is matched as text on delivery, so a listener can be added before the container has a
// log. Ids count up from 1 and are not reused.
int LogService::addListener(const std::string& ns, const std::string& pod, const std::string& container,
                            std::function<void(const std::string&)> listener) {
    int id = m_nextListener++;
    m_listeners[id] = {ns + "/" + pod + "/" + container, std::move(listener)};
    return id;
}

void LogService::removeListener(int id) {
    m_listeners.erase(id);
}

void LogService::deliver(ContainerLog& log, const LogLine& line) {
    std::string key = log.ns + "/" + log.pod + "/" + log.container;
    // The callbacks are copied out first, so a listener may add or remove listeners without
    // disturbing the loop. One that is removed during the round is still called in it.
    std::vector<std::function<void(const std::string&)>> listeners;
    for (const auto& [id, entry] : m_listeners)
        if (entry.first == key) listeners.push_back(entry.second);
    for (const auto& l : listeners) l(line.text);
    for (auto& f : log.followers) {
        if (f->dead) continue;
        std::string text = f->timestamps ? rfc3339Nano(line.timeNanos) + " " + line.text + "\n" : line.text + "\n";
        // The last line is cut to fit: with a limit of 10 and 8 bytes sent, a 5-byte line is
        // reduced to 2 bytes, and the stream is then finished.
        if (f->limitBytes > 0) {
            if (f->sent >= f->limitBytes) continue;
            if (f->sent + text.size() > f->limitBytes) text.resize(f->limitBytes - f->sent);
        }
        f->sent += text.size();
        f->stream->write(text);
        f->stream->flush();
        if (f->limitBytes > 0 && f->sent >= f->limitBytes) f->stream->finish();
    }
}

void LogService::serve(const HttpRequest& request, const ResponderPtr& responder, const ObjectPtr& podObject) {
    const Json& pod = podObject->json();
    std::string podName = podObject->name();
    std::string ns = podObject->namespaceName();
    // Only regular containers count towards the single-container default below. `images` also
    // serves as the set of valid names for all three lists.
    std::vector<std::string> names, initNames;
    std::map<std::string, std::string> images;
    for (const char* list : {"containers", "initContainers", "ephemeralContainers"})
        if (const Json* cs = at(pod, {"spec", list}); cs && cs->is_array())
            for (const auto& c : *cs) {
                std::string n = str(c, {"name"});
                (std::string(list) == "containers" ? names : initNames).push_back(n);
                images[n] = str(c, {"image"});
            }
    std::string container = request.queryValue("container").value_or("");
    // The choice falls to the query, then to the pod's annotation, then to the only regular
    // container. A name from the annotation is checked below just like one from the query.
    if (container.empty()) {
        std::string preferred = str(pod, {"metadata", "annotations", "kubectl.kubernetes.io/default-container"});
        if (!preferred.empty()) {
            container = preferred;
        } else if (names.size() == 1) {
            container = names[0];
        } else {
            std::string list;
            for (const auto& n : names) list += (list.empty() ? "" : " ") + n;
            std::string message = "a container name must be specified for pod " + podName + ", choose one of: [" +
                                  list + "]";
            if (!initNames.empty()) {
                std::string inits;
                for (const auto& n : initNames) inits += (inits.empty() ? "" : " ") + n;
                message += " or one of the init containers: [" + inits + "]";
            }
            throw ApiError::badRequest(message);
        }
    }
    if (!images.count(container)) {
        throw ApiError::badRequest("container " + container + " is not valid for pod " + podName);
    }
    bool previous = request.queryFlag("previous");
    // A previous run gains no more lines, so follow is ignored for it.
    bool follow = request.queryFlag("follow") && !previous;
    bool timestamps = request.queryFlag("timestamps");
    const Json* status = containerStatus(pod, container);
    std::int64_t restarts = status ? integer(*status, {"restartCount"}) : 0;
    std::string waiting = status ? str(*status, {"state", "waiting", "reason"}) : std::string();
    bool ranBefore = status && at(*status, {"lastState", "terminated"});
    // The previous log needs a sign of an earlier run: a restart count above 0 or a recorded
    // termination. The current log is refused while the container waits for its first start, but a
    // container waiting between crashes can still be read.
    if (previous) {
        if (restarts == 0 && !ranBefore) {
            throw ApiError::badRequest("previous terminated container \"" + container + "\" in pod \"" + podName +
                                       "\" not found");
        }
    } else if (!status || (at(*status, {"state", "waiting"}) && !ranBefore)) {
        throw ApiError::badRequest("container \"" + container + "\" in pod \"" + podName +
                                   "\" is waiting to start: " + waitingMessage(waiting));
    }
    ContainerLog& log = logOf(ns, podName, container, images[container]);
    // The first read sets the baseline that onChange compares later restart counts with.
    if (log.restarts < 0) log.restarts = restarts;
    const auto& source = previous ? log.previous : log.current;

    // When both sinceSeconds and sinceTime are given, the later moment wins.
    std::int64_t since = 0;
    if (auto s = number(request.queryValue("sinceSeconds")); s && *s > 0) since = nowNanos() - *s * 1000000000LL;
    if (auto t = request.queryValue("sinceTime"); t && !t->empty()) {
        if (auto secs = parseRfc3339(*t)) since = std::max<std::int64_t>(since, *secs * 1000000000LL);
    }
    std::size_t first = 0;
    while (first < source.size() && source[first].timeNanos < since) ++first;
    // The tail counts within what the time filter left. With 10 lines and first = 4, a tail of 3
    // moves first to 7, while a tail of 8 exceeds the 6 available and changes nothing. A tail of 0
    // gives an empty backlog.
    if (auto tail = number(request.queryValue("tailLines")); tail && *tail >= 0) {
        std::size_t available = source.size() - first;
        if (static_cast<std::size_t>(*tail) < available) first = source.size() - static_cast<std::size_t>(*tail);
    }
    std::size_t limitBytes = 0;
    if (auto l = number(request.queryValue("limitBytes")); l && *l > 0) limitBytes = static_cast<std::size_t>(*l);
    std::string body;
    for (std::size_t i = first; i < source.size(); ++i) {
        if (timestamps) body += rfc3339Nano(source[i].timeNanos) + " ";
        body += source[i].text;
        body += "\n";
    }
    bool running = status && at(*status, {"state", "running"});
    // Once the backlog alone uses up the limit there is nothing left to stream, so the request
    // ends as a plain response, possibly in the middle of a line.
    if (limitBytes > 0 && body.size() >= limitBytes) {
        body.resize(limitBytes);
        follow = false;
    }
    // Following needs a running container in a pod that is not being deleted; otherwise the
    // backlog is the complete answer.
    if (!follow || !running || at(pod, {"metadata", "deletionTimestamp"})) {
        responder->send(200, "text/plain", std::move(body));
        return;
    }
    auto follower = std::make_shared<Follower>();
    follower->timestamps = timestamps;
    follower->limitBytes = limitBytes;
    follower->sent = body.size();
    follower->stream = responder->startStream(200, "text/plain");
    if (!body.empty()) {
        follower->stream->write(body);
        follower->stream->flush();
    }
    // The follower owns the stream and the stream owns this callback, so a shared pointer here
    // would keep both alive for good.
    std::weak_ptr<Follower> weak = follower;
    follower->stream->onClosed([weak] {
        if (auto f = weak.lock()) f->dead = true;
    });
    // Dead followers are cleared out here, outside any delivery, before the new one joins.
    log.followers.erase(std::remove_if(log.followers.begin(), log.followers.end(),
                                       [](const auto& f) { return f->dead; }),
                        log.followers.end());
    log.followers.push_back(follower);
    // The timer is made once per log and reused. With an interval of 0 none is created, and only
    // appended lines reach the followers.
    if (!log.generator && m_interval.count() > 0) {
        log.generator = std::make_unique<QTimer>();
        log.generator->setTimerType(Qt::PreciseTimer);  // a steady rate: 50 ms gives 20 lines a second
        // The raw pointer holds because the log owns the timer that uses it. m_context as receiver
        // cuts the connection when the service is destroyed.
        ContainerLog* target = &log;
        QObject::connect(log.generator.get(), &QTimer::timeout, m_context.get(), [this, target] {
            bool anyone = std::any_of(target->followers.begin(), target->followers.end(),
                                      [](const auto& f) { return !f->dead; });
            // With nobody left the timer stops itself, and the next follow request starts it
            // again.
            if (!anyone) {
                target->followers.clear();
                target->generator->stop();
                return;
            }
            std::int64_t t = nowNanos();
            LogLine line{t, generatedLine(target->image, target->counter++, t)};
            target->current.push_back(line);
            // Dropping 1000 lines at a time (5001 become 4001) keeps the costly erase at the front
            // rare.
            if (target->current.size() > 5000) target->current.erase(target->current.begin(), target->current.begin() + 1000);
            deliver(*target, line);
        });
    }
    // A changed interval takes effect here, when a stopped timer is started, and not on one
    // already running.
    if (log.generator && !log.generator->isActive()) log.generator->start(m_interval);
}

void LogService::onChange(const ChangeEvent& event) {
    if (event.collection != "pods") return;
    const std::string& ns = event.object->namespaceName();
    const std::string& pod = event.object->name();
    std::string prefix = ns + "/" + pod + "/";
    bool gone = event.type == ChangeType::Deleted;
    // The map is sorted, so the pod's containers lie next to each other from the prefix on. The
    // closing slash keeps "web-1" from also matching "web-10".
    for (auto it = m_logs.lower_bound(prefix); it != m_logs.end() && it->first.rfind(prefix, 0) == 0;) {
        ContainerLog& log = *it->second;
        bool restarted = false;
        if (!gone) {
            const Json* status = containerStatus(event.object->json(), log.container);
            std::int64_t restarts = status ? integer(*status, {"restartCount"}) : 0;
            // Only a rise above a known count is a restart; the first count seen merely becomes
            // the baseline.
            if (log.restarts >= 0 && restarts > log.restarts) restarted = true;
            if (status) log.restarts = restarts;
            // Another pod with the same name (a new uid) starts a new log.
            if (event.previous && str(event.previous->json(), {"metadata", "uid"}) !=
                                      str(event.object->json(), {"metadata", "uid"}))
                gone = true;
        }
        if (gone || restarted) {
            // The list is emptied before the streams are finished, so nothing that runs during
            // finish finds these followers in the log.
            auto followers = log.followers;
            log.followers.clear();
            for (auto& f : followers)
                if (!f->dead) f->stream->finish();
            if (log.generator) log.generator->stop();
            // The finished run replaces the older previous one, and the new run starts without
            // seeded lines.
            if (restarted) {
                log.previous = log.current;
                log.current.clear();
            }
        }
        // Erasing also destroys the log's timer, and with it the callback that holds the log's
        // address.
        if (event.type == ChangeType::Deleted) it = m_logs.erase(it);
        else ++it;
    }
}

} // namespace tolvik::sim
