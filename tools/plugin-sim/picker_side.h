#pragma once

#include "control_answers.h"
#include "job_dir.h"
#include "worker_process.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pluginsim {

struct PickerOptions {
  std::string program;    // view-picker
  std::string ownerPath;  // the renderer's executable path, as the picker must see it
  bool diagnostics = false;
  AnswerOptions answers;
};

// The plug-in's picker side: a private directory with the picker's configuration and control file,
// the picker as our child (we are its host), and the answers to its event lines.
class PickerSide {
 public:
  // Throws std::runtime_error when the directory or the first control file cannot be written.
  PickerSide(const std::string& parent, Keep keep, PickerOptions options);

  // Writes the configuration and starts `view-picker --config PATH`; an error text, empty on success.
  std::string start();

  // Reads what the picker wrote and answers every complete line (and a last unterminated one once
  // its output has ended).
  std::vector<Answer> readLines();

  WorkerProcess& process() { return process_; }
  ControlAnswers& answers() { return answers_; }
  const std::string& directory() const { return directory_.path(); }
  const std::string& nonce() const { return control_.nonce(); }
  std::string configPath() const { return directory_.file("config.json"); }
  const std::string& controlPath() const { return control_.path(); }
  double controlPublishedAt() const { return control_.publishedAt(); }

 private:
  PickerOptions options_;
  JobDirectory directory_;
  ControlFile control_;
  ControlAnswers answers_;
  WorkerProcess process_;
  std::string pending_;
};

// A fresh nonce for one picker run.
std::string freshNonce();

}  // namespace pluginsim
