#include "main_loop_file_watcher.h"

#include <filesystem>

#include "base/system_error.h"

namespace platform::x11 {

namespace {

using base::Change;

// The folder's events about the name: created, written, touched, replaced or removed; and the
// folder itself going.
constexpr Change kFolderEvents = Change::Created | Change::Modified | Change::Closed | Change::Attributes |
                                 Change::Deleted | Change::MovedOut | Change::MovedIn | Change::SelfDeleted |
                                 Change::SelfMoved;
// The file's own: written or touched, and its last link gone (a rename over it, an unlink).
constexpr Change kFileEvents =
    Change::Modified | Change::Closed | Change::Attributes | Change::SelfDeleted | Change::SelfMoved;
// A watch that went, or its object: set up again under the path.
constexpr Change kGone = Change::Ended | Change::SelfDeleted | Change::SelfMoved;

// The watch's id, or -1 when the path cannot be watched (for now).
int watchOrNone(base::DirectoryWatch& watch, const std::string& path, Change changes, base::WatchTarget target) {
  try {
    return watch.add(path, changes, target);
  } catch (const base::SystemError&) {
    return -1;
  }
}

}  // namespace

FileWatcher::FileWatcher() {
  try {
    watch_.emplace();
  } catch (const base::SystemError&) {
    // No directory watch on this system: descriptor() is -1.
  }
}

FileWatcher::~FileWatcher() = default;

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

// A watch is shared by every entry on the same folder or file (the directory watch gives one per
// inode), so it goes only with the last of them.
void FileWatcher::dropWatch(int watch) {
  if (watch < 0 || !watch_) return;
  for (const auto& [handle, entry] : entries_) {
    if (entry.folderWatch == watch || entry.fileWatch == watch) return;
  }
  try {
    watch_->remove(watch);
  } catch (const base::SystemError&) {
    // The watch is of no use either way.
  }
}

void FileWatcher::arm(Entry& entry) {
  if (!watch_) return;
  int folderWatch = entry.folderWatch;
  int fileWatch = entry.fileWatch;
  entry.folderWatch = watchOrNone(*watch_, entry.folder, kFolderEvents, base::WatchTarget::DirectoryOnly);
  // Missing for now is fine: the folder tells when the name comes back.
  entry.fileWatch = watchOrNone(*watch_, entry.path, kFileEvents, base::WatchTarget::Anything);
  // A file that was replaced may live on under another name; its watch is of no use any more.
  if (folderWatch != entry.folderWatch) dropWatch(folderWatch);
  if (fileWatch != entry.fileWatch) dropWatch(fileWatch);
}

bool FileWatcher::readEvents() {
  if (!watch_) return false;
  std::vector<base::WatchEvent> events;
  try {
    events = watch_->read();
  } catch (const base::SystemError&) {
    // What was lost may concern any file: as after an overflow, everything is looked at again.
    events.push_back(base::WatchEvent{-1, Change::Overflow, ""});
  }
  bool relevant = false;
  bool rearm = false;
  for (const base::WatchEvent& event : events) {
    if (base::any(event.changes, Change::Overflow)) {
      relevant = rearm = true;
      continue;
    }
    for (auto& [handle, entry] : entries_) {
      if (event.watch == entry.fileWatch) {
        relevant = true;
        // A file replaced or removed is watched again under its path, whatever it is now.
        if (base::any(event.changes, kGone | Change::Attributes)) rearm = true;
      }
      if (event.watch != entry.folderWatch) continue;
      if (base::any(event.changes, kGone)) {
        relevant = rearm = true;
        continue;
      }
      if (event.name.empty() || event.name != entry.name) continue;
      relevant = true;
      if (base::any(event.changes, Change::Created | Change::MovedIn | Change::Deleted | Change::MovedOut)) rearm = true;
    }
  }
  if (rearm) {
    for (auto& [handle, entry] : entries_) arm(entry);
  }
  return relevant;
}

bool FileWatcher::complete() const {
  if (!watch_) return entries_.empty();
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
