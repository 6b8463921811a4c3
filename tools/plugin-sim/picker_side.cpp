#include "picker_side.h"

#include "platform/clock.h"
#include "platform/uuid.h"

#include <unistd.h>

namespace pluginsim {

namespace {

// A line longer than this is not an event of the picker's; it is cut there and shown as unparsable.
constexpr std::size_t kLineLimit = 1 << 20;

}  // namespace

std::string freshNonce() { return platform::uuidText(); }

PickerSide::PickerSide(const std::string& parent, Keep keep, PickerOptions options)
    : options_(std::move(options)), directory_(parent, keep), control_(directory_, freshNonce()),
      answers_(control_, options_.answers) {}

std::string PickerSide::start() {
  Json config = {{"nonce", control_.nonce()},
                 {"ownerPath", options_.ownerPath},
                 {"control", control_.path()},
                 {"hostPid", static_cast<long long>(::getpid())}};
  if (options_.diagnostics) config["diagnostics"] = true;
  try {
    directory_.publish("config.json", config.dump());
  } catch (const std::exception& error) {
    return error.what();
  }
  return process_.start({options_.program, "--config", configPath()}, StandardOutput::Capture);
}

std::vector<Answer> PickerSide::readLines() {
  const bool wasOpen = process_.stdoutDescriptor() >= 0;
  process_.drainStdout(pending_);
  // Every line of this read arrived by now; the answers below take time of their own.
  const double received = platform::uptimeSeconds();
  std::vector<Answer> answers;
  const auto answer = [&](const std::string& line) {
    answers.push_back(answers_.onLine(line));
    answers.back().receivedAt = received;
  };
  std::size_t start = 0;
  while (true) {
    const std::size_t end = pending_.find('\n', start);
    if (end == std::string::npos) break;
    answer(pending_.substr(start, std::min(end - start, kLineLimit)));
    start = end + 1;
  }
  pending_.erase(0, start);
  const bool ended = wasOpen && process_.stdoutDescriptor() < 0;
  if (pending_.size() > kLineLimit || (ended && !pending_.empty())) {
    answer(pending_.substr(0, kLineLimit));
    pending_.clear();
  }
  return answers;
}

}  // namespace pluginsim
