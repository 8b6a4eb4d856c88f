/*
 * Runs scripts in a window's page for lines read from standard input and prints one JSON line back
 * for each. Reading starts once the backend reports that it has started, on a detached thread, so
 * blocking on input does not hold up the started callback. That thread takes the next line only
 * after the previous reply is printed, which keeps replies in request order.
 */
#include "window_driver.hpp"

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include "velmorrane/base/json.hpp"

namespace velmorrane::testing {

void drive_from_stdin(shell::WindowBackend& backend) {
  if (const char* log = std::getenv("VELMORRANE_TEST_MENU_LOG"); log != nullptr && *log != '\0') {
    backend.set_on_context_menu(
        [path = std::string(log)](const std::string& label, const std::vector<std::string>& actions) {
          std::ofstream out(path, std::ios::app);
          out << to_compact_json(Json{{"window", label}, {"actions", actions}}) << std::endl;
        });
  }
  backend.set_on_started([&backend] {
    std::thread([&backend] {
      std::cout << "{\"ready\":true}" << std::endl;
      std::string line;
      while (std::getline(std::cin, line)) {
        auto request = parse_json(line);
        Json reply = Json::object();
        if (!request || !request->is_object() || !request->contains("script")) {
          reply["err"] = "bad driver request";
        } else {
          std::mutex m;
          std::condition_variable cv;
          std::optional<Result<std::string>> result;
          // The callback reaches m, cv and result by reference on this thread's stack, so the loop
          // must not go on before it has run; the wait below ensures that.
          backend.evaluate_script(request->value("window", "main"), (*request)["script"].get<std::string>(),
                                  [&](Result<std::string> r) {
                                    std::lock_guard lock(m);
                                    result.emplace(std::move(r));
                                    cv.notify_all();
                                  });
          std::unique_lock lock(m);
          cv.wait(lock, [&] { return result.has_value(); });
          if (*result) {
            // A result that does not parse as JSON is passed on as a plain string.
            auto value = parse_json(**result, DuplicateKeys::LastWins);
            reply["ok"] = value ? *value : Json(**result);
          } else {
            reply["err"] = result->error();
          }
        }
        std::cout << to_compact_json(reply) << std::endl;
      }
      backend.exit(0);
    }).detach();
  });
}

}  // namespace velmorrane::testing
