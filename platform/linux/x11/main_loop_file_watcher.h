#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/directory_watch.h"

namespace platform::x11 {

// The X11 main loop's watch of files (MainLoop::watchFile), over base's directory watch: each file
// through two watches, its folder (the name created, written, replaced by a rename or removed) and
// the file itself as its path resolves now (a symbolic link followed to a file elsewhere, written in
// place). The loop polls descriptor(); its readiness means events wait.
class FileWatcher {
 public:
  FileWatcher();
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  // -1 when the system offers no directory watch; then nothing is ever complete.
  int descriptor() const { return watch_ ? watch_->descriptor() : -1; }
  std::uint64_t add(const std::string& path);
  void remove(std::uint64_t handle);
  // Reads every pending event; true when one may concern a watched file. Watches that went with
  // their file or folder are set up again.
  bool readEvents();
  // Whether every watched path has its folder watched; without that a change may go unseen.
  bool complete() const;
  // Sets up again what could not be set up (a folder that did not exist).
  void retry();

 private:
  struct Entry {
    std::string path;
    std::string folder;
    std::string name;
    int folderWatch = -1;
    int fileWatch = -1;
  };
  void arm(Entry& entry);
  void dropWatch(int watch);

  std::optional<base::DirectoryWatch> watch_;
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, Entry> entries_;
};

}  // namespace platform::x11
