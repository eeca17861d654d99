// A host that runs comdrv_main on a thread of its own, does what a test tells it, and notes what
// the driver does against the rules. It needs nothing of the library but the function, and its
// memory doesn't grow however long it runs.
//
//   ScriptedHost host(comdrv_main, {.parameters = site.Parameters(), .items = {"App.Main.a"}});
//   EXPECT_TRUE(Eventually([&] { return host.Shows<int32_t>("App.Main.a", 7); }));
//   EXPECT_EQ(host.Stop(), COMDRV_WORKING);
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "obrinda/comdrv.h"
#include "tests/peers/common/complaints.h"
#include "tests/peers/common/packing.h"

namespace obrinda::test {

using peers::Octets;

template <typename T>
Octets BytesOf(T value) {
  const auto bytes = peers::Pack(value, std::endian::little);
  return {bytes.begin(), bytes.end()};
}

// For any thread; Stop is for one, and not the host's own.
class ScriptedHost {
 public:
  using Main = decltype(&comdrv_main);

  struct Status {
    int state = COMDRV_STARTING;
    int error = 0;

    bool operator==(const Status&) const = default;
  };

  struct Script {
    std::string parameters;
    std::vector<std::string> items;  // the first read list
    std::string log_name = "host";
    // In place of the pause that the driver asks for between two passes.
    std::chrono::milliseconds pause{5};
    // Both run on the host's thread and may call the host: for each valid value, and for each
    // status, which ends a pass.
    std::function<void(ScriptedHost&, const std::string& name, const Octets& value)> on_value;
    std::function<void(ScriptedHost&, Status)> on_status;
    // Whenever the driver asks for an item's name, on the host's thread.
    std::function<void(ScriptedHost&, const std::string& name)> on_name;
    // Whenever the driver reports a write done, on the host's thread.
    std::function<void(ScriptedHost&, const std::string& name, int result)> on_write_done;
  };

  struct Assignment {
    std::string name;
    Octets value;
  };
  // One write-done for each assignment.
  using WriteResults = std::vector<int>;

  // What the driver has reported so far.
  struct Seen {
    Status status;
    int passes = 0;
    int errors = 0;  // of the passes
    int last_error = 0;
    std::optional<int> run_state;
    std::optional<int> answer;  // of comdrv_main, once it has returned
  };

  ScriptedHost(Main main, Script script);
  ~ScriptedHost() { Stop(); }

  void Read(const std::vector<std::string>& names);
  // The future is ready at the end of the pass that took the job.
  std::future<WriteResults> Write(const std::vector<Assignment>& assignments);
  // COMDRV_END stays, once it was set.
  void SetFlags(uint32_t flags);
  // Sets COMDRV_END, and waits for the answer of comdrv_main.
  int Stop();

  Seen seen() const;
  // Empty unless the item's last delivery was valid.
  std::optional<Octets> Value(const std::string& name) const;
  template <typename T>
  bool Shows(const std::string& name, T value) const {
    return Value(name) == BytesOf(value);
  }
  // How often the item was delivered as failed.
  int Failures(const std::string& name) const;
  std::vector<std::string> complaints() const { return complaints_.List(); }

 private:
  struct Item {
    ScriptedHost* host = nullptr;
    std::string name;
    std::optional<Octets> value;
    int failures = 0;
    // Of an item in a job.
    std::string hooks;
    WriteResults results;
  };

  struct Job {
    std::vector<Item> items;
    std::vector<void*> pointers;
    std::vector<const void*> data;
    std::promise<WriteResults> done;
  };

  void Run(Main main);
  // Every callback begins with one of these.
  static ScriptedHost& HostOf(void* handle);
  static Item& ItemOf(void* item);
  void Expect(bool condition, const char* otherwise);

  uint32_t GetFlags() const;
  void ReportStatus(Status status);
  void ReportRunState(int run_state);
  bool GetReadList(ComDrvReadList& list);
  const char* Name(const Item& item);
  void WriteDone(Item& item, int result);
  void Deliver(Item& item, const uint8_t* data, uint32_t size, int validity);
  bool GetWriteJob(ComDrvWriteJob& job);
  void FinishJob();
  void Wait();

  const Script script_;
  peers::Complaints complaints_;

  // The host's thread alone.
  std::thread::id thread_id_;
  std::vector<void*> read_list_;
  std::optional<Job> job_;

  mutable std::mutex mutex_;
  std::condition_variable news_;
  uint32_t flags_ = 0;
  std::map<std::string, Item> items_;
  std::optional<std::vector<void*>> next_read_list_;
  std::deque<Job> jobs_;
  Seen seen_;

  std::thread thread_;
};

}  // namespace obrinda::test
