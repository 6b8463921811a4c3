#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace base {

// What a watch asks for and what its events report, as a set of bits. The entry changes concern
// the names inside a watched folder; the others the watched object itself.
enum class Change : std::uint32_t {
  Nothing = 0,  // not "None", which Xlib defines as a macro
  Created = 1u << 0,     // an entry appeared
  Deleted = 1u << 1,     // an entry was removed
  MovedIn = 1u << 2,     // an entry was renamed into the folder (or within it: its new name)
  MovedOut = 1u << 3,    // an entry was renamed away (or within the folder: its old name)
  Modified = 1u << 4,    // written
  Closed = 1u << 5,      // closed after writing
  Attributes = 1u << 6,  // mode, owner, link count or times changed
  SelfDeleted = 1u << 7,  // the watched object itself was removed
  SelfMoved = 1u << 8,    // the watched object itself was renamed
  // Only ever reported:
  Ended = 1u << 9,      // the watch is gone: its object went, or it was removed
  Overflow = 1u << 10,  // events were lost: anything watched may have changed
};

constexpr Change operator|(Change a, Change b) {
  return static_cast<Change>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr Change operator&(Change a, Change b) {
  return static_cast<Change>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
// Whether `set` holds any of `flags`.
constexpr bool any(Change set, Change flags) { return (set & flags) != Change::Nothing; }

// Only: the path must name a directory, or the watch is refused.
enum class WatchTarget { Anything, DirectoryOnly };

struct WatchEvent {
  int watch = -1;  // the id add() answered; -1 with Overflow
  Change changes = Change::Nothing;
  // The entry inside a watched folder the change is about; empty when it is about the watched
  // object itself. A system that cannot name entries reports a folder's changed contents as
  // Modified on the folder, without a name.
  std::string name;
};

// Folders and files watched through one descriptor that is readable whenever events wait (inotify
// on Linux; a kqueue with EVFILT_VNODE on macOS). Every watch has an id; a path whose object is
// already watched may answer the same id again. One thread may add or remove watches while another
// reads the events.
class DirectoryWatch {
 public:
  // Throws SystemError when the system has no watch to give.
  DirectoryWatch();
  ~DirectoryWatch();
  DirectoryWatch(DirectoryWatch&&) noexcept;
  DirectoryWatch& operator=(DirectoryWatch&&) noexcept;
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;

  // For poll: readable when events wait.
  [[nodiscard]] int descriptor() const;

  // Watches the object the path resolves to now (a final symbolic link followed); answers its id.
  // Throws SystemError, with ENOENT for a path that leads nowhere.
  int add(const std::string& path, Change changes, WatchTarget target = WatchTarget::Anything);
  // Watches an open directory itself, wherever it is moved or whatever now stands at its old path.
  int add(int openDirectory, Change changes);
  // Ends a watch; one that has already ended is no fault. Throws SystemError otherwise.
  void remove(int watch);

  // Every event waiting now, without blocking. Throws SystemError when they cannot be read.
  std::vector<WatchEvent> read();
  // Forgets every event waiting now; answers whether there was one. It touches no state of the
  // object, so that several threads may drain one watch at once.
  bool drain() const;

 private:
  struct Backend;
  std::unique_ptr<Backend> backend_;
};

}  // namespace base
