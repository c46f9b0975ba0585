// tavu-demo-server: a studio server for trying TaVu on one machine. Listens on 127.0.0.1 only.
//   tavu-demo-server [--port N] [--user NAME] [--password TEXT]
// Sign-in hands out bearer tokens; today's appointments are seeded around the current time
// (before, during and after it) and new ones can be booked.
#include "demo_schedule.h"
#include "schedule_entry.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using Clock = std::chrono::system_clock;

// The start is held here as well as in the map key that orders the appointments. Both are set from
// the same value when an entry is added, and neither is changed afterwards.
struct Appointment {
    std::string id, client, notes;
    Clock::time_point start, end;
};

// Gives local wall-clock time, so the same instant reads differently when the machine's time zone
// changes. "%H:%M" needs five characters and the terminator, which the buffer of 8 holds.
std::string clockText(Clock::time_point time) {
    const std::time_t seconds = Clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[8];
    std::strftime(text, sizeof text, "%H:%M", &local);
    return text;
}

long long epochMs(Clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// "张晓雯" -> "张*": the first character and a star.
std::string maskedName(const std::string& name) {
    // An empty name stays empty instead of becoming a lone star.
    if (name.empty())
        return name;
    // In UTF-8, every byte after a character's first has the top bits 10, which the mask 0xC0
    // tests. For "张晓雯", the first character is the bytes E5 BC A0, so `first` goes from 1 to 3 and
    // stops at E6, the lead byte of the next. Cutting at a fixed one byte would leave broken UTF-8
    // in the JSON.
    std::size_t first = 1;
    while (first < name.size() && (static_cast<unsigned char>(name[first]) & 0xC0) == 0x80)
        ++first;
    return name.substr(0, first) + "*";
}

// Holds the whole state of the server in memory: sign-ins, appointments, clients and notes. The
// request handlers call it from several threads, so each public method takes the lock itself and
// returns copies, never references into the containers. A null JSON result means that the input
// was refused or nothing was found, and the handlers turn it into an error status.
class Studio {
  public:
    Studio(std::string user, std::string password)
        : user_(std::move(user)), password_(std::move(password)) {
        const auto minute = std::chrono::minutes(1);
        const auto now = tavu::demo::seedingTime(Clock::now(), 150 * minute, 230 * minute);
        // On the ten minutes, so the times read naturally.
        const auto base = std::chrono::time_point_cast<std::chrono::minutes>(now);
        // Rounds down to a multiple of ten minutes since the epoch: 14:37 UTC loses 7 minutes and
        // becomes 14:30. Since this takes off at most nine whole minutes, a session that ends at
        // +10 has not yet ended at the seeding time, and one that starts at +60 is still to come.
        const auto aligned =
            base -
            minute *
                (std::chrono::duration_cast<std::chrono::minutes>(base.time_since_epoch()).count() %
                 10);
        // Offsets in minutes from the aligned time. With 14:30, {-40, 10} runs from 13:50 to
        // 14:40. The rows need not be in time order, because the map sorts them by start, but the
        // ids follow the rows: the last one here gets 1004 although it is the earliest session.
        const struct {
            int from, to;
            const char* client;
            const char* notes;
        } seeds[] = {
            // Two sessions over (the later one's record still to write), one under way, one to
            // come: what the widgets list first is the one under way and the next.
            {-150, -100, "张晓雯", "初次访谈：睡眠问题持续两个月，建立咨询目标。"},
            {-40, 10, "李明轩", "第三次会谈：工作压力与情绪调节练习。"},
            {60, 110, "王雨桐", "家庭沟通议题，回顾上次作业。"},
            {-210, -160, "赵思远", "学业焦虑，继续认知重构练习。"},
        };
        int number = 1001;
        for (const auto& seed : seeds)
            add(std::to_string(number++), seed.client, aligned + minute * seed.from,
                aligned + minute * seed.to, seed.notes);
    }

    std::optional<std::string> signIn(const std::string& user, const std::string& password) {
        if (user != user_ || password != password_)
            return std::nullopt;
        // Builds 32 hexadecimal digits, four random bits each, so 128 bits in all. This happens
        // before the lock is taken, which is then held only for the insertion. Signing in again
        // adds another token and leaves earlier ones valid.
        std::random_device random;
        std::string token;
        static constexpr char kHex[] = "0123456789abcdef";
        for (int i = 0; i < 32; ++i)
            token += kHex[random() % 16];
        const std::lock_guard lock(mutex_);
        tokens_.insert(token);
        return token;
    }
    // Ends only the sign-in that this token belongs to. Erasing a token that is not in the set
    // does nothing.
    void signOut(const std::string& token) {
        const std::lock_guard lock(mutex_);
        tokens_.erase(token);
    }
    bool authorized(const httplib::Request& request) {
        const std::string header = request.get_header_value("Authorization");
        if (!header.starts_with("Bearer "))
            return false;
        const std::lock_guard lock(mutex_);
        // The 7 is the length of "Bearer " with its space, so what is looked up is the bare token
        // as signIn() returned it.
        return tokens_.contains(header.substr(7));
    }

    // The schedule snapshot of `date` (only today has appointments).
    json snapshot(const std::string& date, bool masked) {
        const std::lock_guard lock(mutex_);
        json sessions = json::array();
        for (const auto& [start, appointment] : appointments_) {
            // Dates are compared as text, so `date` must be written just as localDateText() writes
            // it; any other form gives an empty list, not an error. Bookings made for other days
            // are found here too.
            if (tavu::localDateText(appointment.start) != date)
                continue;
            sessions.push_back(
                {{"start", clockText(appointment.start)},
                 {"end", clockText(appointment.end)},
                 {"name", masked ? maskedName(appointment.client) : appointment.client},
                 {"id", appointment.id},
                 {"startEpoch", epochMs(appointment.start)},
                 {"endEpoch", epochMs(appointment.end)}});
        }
        // Counted before the sessions are moved into the result below, as the moved-from array
        // could no longer be relied on for its size.
        const auto count = static_cast<int>(sessions.size());
        return {{"loggedIn", true},
                {"date", date},
                {"count", count},
                {"sessions", std::move(sessions)}};
    }

    // A booking on `date` ("YYYY-MM-DD"; today when empty) at `time` ("HH:MM"). Null when a
    // value is unusable; an empty object when the slot overlaps a session and `overlap` (the
    // user's choice to book over it) is not given.
    json book(const std::string& client, const std::string& date, const std::string& time,
              int minutes, bool overlap) {
        int hour = 0, minute = 0, year = 0, month = 0, day = 0;
        if (client.empty() || std::sscanf(time.c_str(), "%d:%d", &hour, &minute) != 2 || hour < 0 ||
            hour > 23 || minute < 0 || minute > 59 || minutes <= 0 || minutes > 600)
            return nullptr;
        // Starts from the current local date, so an empty `date` leaves year, month and day at
        // today and only the time is replaced.
        const std::time_t seconds = Clock::to_time_t(Clock::now());
        std::tm local{};
        localtime_r(&seconds, &local);
        if (!date.empty()) {
            if (std::sscanf(date.c_str(), "%4d-%2d-%2d", &year, &month, &day) != 3 || month < 1 ||
                month > 12 || day < 1 || day > 31)
                return nullptr;
            // tm counts years from 1900 and months from 0: "2026-03-05" gives 126, 2 and 5.
            local.tm_year = year - 1900;
            local.tm_mon = month - 1;
            local.tm_mday = day;
        }
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_sec = 0;
        // A negative value lets mktime work out whether daylight saving applies on the booked day,
        // rather than carry over today's setting.
        local.tm_isdst = -1;
        const auto start = Clock::from_time_t(std::mktime(&local));
        const auto end = start + std::chrono::minutes(minutes);
        // Held from the overlap check through the insertion, so that two requests at once cannot
        // both find the same slot free.
        const std::lock_guard lock(mutex_);
        if (!overlap)
            for (const auto& [begins, appointment] : appointments_)
                if (begins < end && start < appointment.end)
                    return json::object();
        // Continues the seeds' numbering: with four seeds stored, the first booking gets 1005. The
        // ids stay unique only because appointments are never removed; deleting one would make the
        // size repeat an earlier number.
        const std::string id = std::to_string(1001 + appointments_.size());
        appointments_.emplace(start, Appointment{id, client, "", start, end});
        return {{"id", id},
                {"client", client},
                {"date", tavu::localDateText(start)},
                {"start", clockText(start)},
                {"end", clockText(end)}};
    }

    json record(const std::string& id) {
        const std::lock_guard lock(mutex_);
        // The map is keyed by start, not by id, so this walks the entries until one matches.
        for (const auto& [start, appointment] : appointments_)
            if (appointment.id == id)
                return {{"id", id},
                        {"client", appointment.client},
                        {"date", tavu::localDateText(start)},
                        {"start", clockText(appointment.start)},
                        {"end", clockText(appointment.end)},
                        {"notes", appointment.notes}};
        return nullptr;
    }

    json addClient(const std::string& name, const std::string& phone) {
        if (name.empty())
            return nullptr;
        const std::lock_guard lock(mutex_);
        clients_.push_back(
            {{"id", "C-" + std::to_string(clients_.size() + 1)}, {"name", name}, {"phone", phone}});
        // The copy is made before the lock is released, so a later push_back that moves the
        // vector's storage cannot affect it.
        return clients_.back();
    }

    json addNote(const std::string& text) {
        if (text.empty())
            return nullptr;
        const std::lock_guard lock(mutex_);
        notes_.push_back({{"id", "N-" + std::to_string(notes_.size() + 1)},
                          {"text", text},
                          {"time", clockText(Clock::now())}});
        return notes_.back();
    }

  private:
    // Takes no lock: only the constructor calls it, before another thread can reach the object.
    void add(std::string id, std::string client, Clock::time_point start, Clock::time_point end,
             std::string notes) {
        appointments_.emplace(
            start, Appointment{std::move(id), std::move(client), std::move(notes), start, end});
    }

    // Guards the tokens, appointments, clients and notes. The user name and password are set in
    // the constructor and only read after that, so signIn() compares them without it.
    std::mutex mutex_;
    std::string user_, password_;
    std::set<std::string> tokens_;
    // Iterating gives the sessions in order of start, which snapshot() relies on for its list. A
    // multimap, because a booking made with `overlap` may start at the same instant as another.
    std::multimap<Clock::time_point, Appointment> appointments_;
    std::vector<json> clients_, notes_;
};

void reply(httplib::Response& response, int status, const json& body) {
    response.status = status;
    response.set_content(body.dump(), "application/json; charset=utf-8");
}

json bodyOf(const httplib::Request& request) {
    // With exceptions turned off by the last argument, malformed JSON gives a discarded value,
    // which is not an object. It ends up as an empty object, as do arrays and plain values, so
    // handlers can look up keys without checking first.
    json body = json::parse(request.body, nullptr, false);
    return body.is_object() ? body : json::object();
}

// A missing key and a value of another type both read as empty text, which the studio's own checks
// for empty fields then refuse.
std::string text(const json& body, const char* key) {
    const auto found = body.find(key);
    return found != body.end() && found->is_string() ? found->get<std::string>() : "";
}

} // namespace

int main(int argc, char** argv) {
    int port = 8787;
    std::string user = "demo";
    std::string password = "tavu-demo";
    // Options are read in pairs. An unknown option is skipped along with its value, and a last
    // option without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--port")
            port = std::atoi(argv[i + 1]);
        else if (option == "--user")
            user = argv[i + 1];
        else if (option == "--password")
            password = argv[i + 1];
    }
    // Declared before the server, whose handlers refer to it, so it is destroyed after them.
    Studio studio(user, password);
    httplib::Server server;
    server.set_default_headers({{"Access-Control-Allow-Origin", "*"},
                                {"Access-Control-Allow-Headers", "Authorization, Content-Type"},
                                {"Access-Control-Allow-Methods", "GET, POST, OPTIONS"}});
    // Browsers send this preflight request without the Authorization header, so it must be
    // answered without a token check.
    server.Options(R"(.*)", [](const httplib::Request&, httplib::Response& response) {
        response.status = 204;
    });
    // Wraps a handler so that it runs only for a request with a valid token; otherwise the reply
    // is 401 and the handler is never called. The handler is copied into the returned function,
    // while the studio is shared by reference.
    const auto guarded = [&studio](auto handler) {
        return [&studio, handler](const httplib::Request& request, httplib::Response& response) {
            if (!studio.authorized(request))
                return reply(response, 401, {{"error", "登录已失效，请重新登录"}});
            handler(request, response);
        };
    };

    server.Get("/api/health", [](const httplib::Request&, httplib::Response& response) {
        reply(response, 200, {{"ok", true}});
    });
    // The studio's help page, which the app opens in the browser.
    server.Get("/help", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<!doctype html><html lang=\"zh-CN\"><meta charset=\"utf-8\">"
                             "<title>朗序使用帮助</title><h1>朗序使用帮助</h1>"
                             "<p>演示工作室：用户名 demo，密码 tavu-demo。</p></html>",
                             "text/html; charset=utf-8");
    });
    server.Post(
        "/api/auth/login", [&](const httplib::Request& request, httplib::Response& response) {
            const json body = bodyOf(request);
            if (const auto token = studio.signIn(text(body, "username"), text(body, "password")))
                return reply(response, 200, {{"token", *token}, {"counselor", "王老师"}});
            reply(response, 401, {{"error", "用户名或密码不正确"}});
        });
    server.Post("/api/auth/logout",
                guarded([&](const httplib::Request& request, httplib::Response& response) {
                    // Cutting off 7 characters cannot run past the end here, because the guard has
                    // already found the "Bearer " prefix.
                    studio.signOut(request.get_header_value("Authorization").substr(7));
                    reply(response, 200, {{"ok", true}});
                }));
    server.Get("/api/counselor/widget",
               guarded([&](const httplib::Request& request, httplib::Response& response) {
                   if (!request.has_param("date"))
                       return reply(response, 400, {{"error", "请提供日期"}});
                   reply(response, 200,
                         studio.snapshot(request.get_param_value("date"),
                                         request.get_param_value("mask") == "1"));
               }));
    server.Get("/api/appointments",
               guarded([&](const httplib::Request& request, httplib::Response& response) {
                   const std::string date = request.has_param("date")
                                                ? request.get_param_value("date")
                                                : tavu::localDateText(Clock::now());
                   reply(response, 200, studio.snapshot(date, false));
               }));
    server.Post("/api/appointments",
                guarded([&](const httplib::Request& request, httplib::Response& response) {
                    const json body = bodyOf(request);
                    const auto minutes = body.value("minutes", 50);
                    const auto overlap = body.find("overlap");
                    // Only a JSON true allows booking over a session; the text "true" or the
                    // number 1 counts as not given.
                    const json created = studio.book(
                        text(body, "client"), text(body, "date"), text(body, "start"), minutes,
                        overlap != body.end() && overlap->is_boolean() && overlap->get<bool>());
                    // Null has to be tested first, because empty() is also true for null, and
                    // unusable input would then be answered as a conflict with 409.
                    if (created.is_null())
                        return reply(response, 400, {{"error", "请填写来访者和有效的时间"}});
                    if (created.empty())
                        return reply(response, 409, {{"error", "该时段已有预约，请另选时间"}});
                    reply(response, 201, created);
                }));
    server.Post("/api/clients",
                guarded([&](const httplib::Request& request, httplib::Response& response) {
                    const json body = bodyOf(request);
                    const json created = studio.addClient(text(body, "name"), text(body, "phone"));
                    if (created.is_null())
                        return reply(response, 400, {{"error", "请填写姓名"}});
                    reply(response, 201, created);
                }));
    server.Post("/api/notes",
                guarded([&](const httplib::Request& request, httplib::Response& response) {
                    const json created = studio.addNote(text(bodyOf(request), "text"));
                    if (created.is_null())
                        return reply(response, 400, {{"error", "请填写内容"}});
                    reply(response, 201, created);
                }));
    // The pattern must match the whole path, and its one group is the id, read below as
    // matches[1].
    server.Get(R"(/api/records/([A-Za-z0-9_-]{1,100}))",
               guarded([&](const httplib::Request& request, httplib::Response& response) {
                   const json record = studio.record(request.matches[1]);
                   if (record.is_null())
                       return reply(response, 404, {{"error", "没有这条记录"}});
                   reply(response, 200, record);
               }));

    // One line per request: method, target and status (never a header, so never a token).
    server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
        std::printf("%s %s %d\n", request.method.c_str(), request.target.c_str(), response.status);
        std::fflush(stdout);
    });

    // Binding apart from listening lets a port already in use be reported before the address is
    // printed as ready.
    if (!server.bind_to_port("127.0.0.1", port)) {
        std::fprintf(stderr, "tavu-demo-server: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("tavu-demo-server: http://127.0.0.1:%d (user %s)\n", port, user.c_str());
    std::fflush(stdout);
    // Blocks here, serving requests, until the server stops.
    return server.listen_after_bind() ? 0 : 1;
}
