#include "file_watcher.h"

#include <errno.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace platform::x11 {

namespace {

// The folder's events about the name: created, written, touched, replaced or removed; and the
// folder itself going.
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE |
                                        IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The file's own: written or touched, and its last link gone (a rename over it, an unlink).
constexpr std::uint32_t kFileEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

FileWatcher::FileWatcher() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

FileWatcher::~FileWatcher() {
  if (fd_ >= 0) ::close(fd_);
}

std::uint64_t FileWatcher::add(const std::string& path) {
  std::filesystem::path p(path);
  std::string folder = p.parent_path().string();
  Entry entry{path, folder.empty() ? std::string(".") : folder, p.filename().string()};
  std::uint64_t handle = next_++;
  arm(entries_.emplace(handle, std::move(entry)).first->second);
  return handle;
}

void FileWatcher::remove(std::uint64_t handle) {
  auto found = entries_.find(handle);
  if (found == entries_.end()) return;
  int folderWatch = found->second.folderWatch;
  int fileWatch = found->second.fileWatch;
  entries_.erase(found);
  dropWatch(folderWatch);
  dropWatch(fileWatch);
}

// A watch is shared by every entry on the same folder or file (inotify gives one per inode), so
// it goes only with the last of them.
void FileWatcher::dropWatch(int watch) {
  if (watch < 0 || fd_ < 0) return;
  for (const auto& [handle, entry] : entries_) {
    if (entry.folderWatch == watch || entry.fileWatch == watch) return;
  }
  ::inotify_rm_watch(fd_, watch);
}

void FileWatcher::arm(Entry& entry) {
  if (fd_ < 0) return;
  int folderWatch = entry.folderWatch;
  int fileWatch = entry.fileWatch;
  entry.folderWatch = ::inotify_add_watch(fd_, entry.folder.c_str(), kFolderEvents);
  // Missing for now is fine: the folder tells when the name comes back.
  entry.fileWatch = ::inotify_add_watch(fd_, entry.path.c_str(), kFileEvents);
  // A file that was replaced may live on under another name; its watch is of no use any more.
  if (folderWatch != entry.folderWatch) dropWatch(folderWatch);
  if (fileWatch != entry.fileWatch) dropWatch(fileWatch);
}

bool FileWatcher::readEvents() {
  if (fd_ < 0) return false;
  bool relevant = false;
  bool rearm = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (char* at = buffer; at < buffer + n;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      at += sizeof(inotify_event) + event->len;
      if (event->mask & IN_Q_OVERFLOW) {
        relevant = rearm = true;
        continue;
      }
      for (auto& [handle, entry] : entries_) {
        if (event->wd == entry.fileWatch) {
          relevant = true;
          // A file replaced or removed is watched again under its path, whatever it is now.
          if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB)) rearm = true;
        }
        if (event->wd != entry.folderWatch) continue;
        if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
          relevant = rearm = true;
          continue;
        }
        if (event->len == 0 || std::strcmp(event->name, entry.name.c_str()) != 0) continue;
        relevant = true;
        if (event->mask & (IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM)) rearm = true;
      }
    }
  }
  if (rearm) {
    for (auto& [handle, entry] : entries_) arm(entry);
  }
  return relevant;
}

bool FileWatcher::complete() const {
  if (fd_ < 0) return entries_.empty();
  for (const auto& [handle, entry] : entries_) {
    if (entry.folderWatch < 0) return false;
  }
  return true;
}

void FileWatcher::retry() {
  for (auto& [handle, entry] : entries_) {
    if (entry.folderWatch < 0) arm(entry);
  }
}

}  // namespace platform::x11
