// The insides of the stand-in controller: its state, and what a service is given.
#pragma once

#include <map>
#include <set>

#include "tests/peers/v3/controller.h"
#include "tests/peers/v3/image.h"

namespace obrinda::peers::v3 {

enum Result : uint16_t {
  kOk = 0,
  kFailed = 1,
  kBadParameter = 2,
  kTooLarge = 15,
  kNoSuchObject = 16,
  kDuplicate = 18,
  kProjectChanged = 20,
  kNoRights = 25,
  kMoreFollow = 27,
};

// Thrown by a service to answer with nothing but this result.
struct Refusal {
  uint16_t result;
};

// What clients hold by handle. Each kind counts from a number of its own, so that a handle which
// has lapsed can be told from one that was never given out.
template <typename T, uint32_t kFirst>
class Handles {
 public:
  uint32_t Add(const Channel& channel, T value) {
    entries_.emplace(next_, Entry{channel.id, std::move(value)});
    return next_++;
  }
  T& At(uint32_t handle, uint16_t when_lapsed = kNoSuchObject) {
    const auto found = entries_.find(handle);
    if (found != entries_.end()) return found->second.value;
    if (handle >= kFirst && handle < next_) throw Refusal{when_lapsed};
    throw Malformed("the handle or session " + HexNumber(handle) + " was never given out");
  }
  T Take(uint32_t handle) {
    T value = std::move(At(handle));
    entries_.erase(handle);
    return value;
  }
  bool Drop(uint32_t handle) { return entries_.erase(handle) != 0; }
  // Those of one channel, or all.
  void Lapse(std::optional<uint32_t> channel) {
    std::erase_if(entries_, [channel](const auto& entry) {
      return !channel || entry.second.channel == *channel;
    });
  }
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    uint32_t channel;
    T value;
  };
  std::map<uint32_t, Entry> entries_;
  uint32_t next_ = kFirst;
};

struct ListEntry {
  Place place;
  uint32_t id = 0;
  uint16_t error = kOk;        // of the definition
  std::optional<Octets> sent;  // the value that the client has
};

struct List {
  uint32_t generation = 0;
  uint32_t flags = 0;
  std::vector<ListEntry> entries;
};

struct Transfer {
  std::string path;
  bool writing = false;
  Octets content;
  size_t size = 0;  // announced by a writer
  size_t read = 0;
};

struct DirectoryItem {
  std::string name;
  bool directory = false;
  uint32_t size = 0;
};

// What a test has ordered for a variable.
struct Blemish {
  Place place;
  uint32_t quality = 0;
  uint16_t result = kOk;
};

struct State {
  Image image;
  uint32_t generation = 1;  // of the project
  std::vector<Blemish> blemishes;
  uint32_t next_variable_id = 0x100;

  std::map<std::string, Octets> files;
  std::set<std::string> directories;

  Handles<std::string, 0x11000001> sessions;              // the user
  Handles<std::string, 0x22000001> application_sessions;  // the application
  Handles<List, 0x33000001> lists;
  Handles<Transfer, 0x44000001> transfers;
  Handles<std::vector<DirectoryItem>, 0x55000001> listings;  // what is still to come
};

// One request on its way. A service reads all of it before it changes anything.
struct Call {
  State& state;
  const Options& options;
  const Channel& channel;
  RequestReader in;
  ReplyWriter& out;

  // Whether the reply so far leaves room for so many bytes more.
  bool Fits(size_t more) const { return out.size() + more <= channel.buffer_size; }
};

inline constexpr size_t kResultTagSize = 4;

struct ServiceRow {
  Service service;
  void (*serve)(Call&);
  // Writes the reply that says no.
  void (*refuse)(ReplyWriter&, uint16_t result);
};

template <uint32_t kTag>
void RefuseWith(ReplyWriter& out, uint16_t result) {
  out.U16Tag(kTag, result);
}

template <uint32_t kParent, uint32_t kTag>
void RefuseInside(ReplyWriter& out, uint16_t result) {
  out.Open(kParent).U16Tag(kTag, result);
}

std::span<const ServiceRow> SessionServices();
std::span<const ServiceRow> SymbolServices();
std::span<const ServiceRow> ListServices();
std::span<const ServiceRow> FileServices();

// The 16 bytes of an area entry, which a definition by address must bring back.
Octets AreaSeal(const State& state, uint32_t interface);

}  // namespace obrinda::peers::v3
