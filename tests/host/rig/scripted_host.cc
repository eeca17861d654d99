/*
 * Runs the given main function on a thread of its own and answers its callbacks. Other threads
 * leave a read list, write jobs and flags under mutex_, and the callbacks pick them up from there,
 * while what the driver reports goes into seen_ and the items. Breaches of the calling rules are
 * collected as complaints and do not stop the run. A status report ends a pass, which also settles
 * the write job taken during it.
 */
#include "tests/host/rig/scripted_host.h"

#include <utility>

namespace obrinda::test {

ScriptedHost::ScriptedHost(Main main, Script script) : script_(std::move(script)) {
  // The first read list is in place before the thread starts, so the driver's first request
  // already finds it.
  if (!script_.items.empty()) Read(script_.items);
  thread_ = std::thread([this, main] { Run(main); });
}

// A list that the driver has not fetched yet is replaced. Map nodes never move, so item pointers
// handed out earlier stay good, and a name that is read again keeps its last value and its count
// of failures.
void ScriptedHost::Read(const std::vector<std::string>& names) {
  const std::lock_guard guard(mutex_);
  next_read_list_.emplace();
  for (const std::string& name : names) {
    next_read_list_->push_back(&items_.try_emplace(name, Item{this, name}).first->second);
  }
  news_.notify_all();
}

// The job gets items of its own, so writing a name does not change what Value returns for it. The
// future is taken under the lock, because afterwards the host's thread may move the job out of the
// queue.
std::future<ScriptedHost::WriteResults> ScriptedHost::Write(
    const std::vector<Assignment>& assignments) {
  const std::lock_guard guard(mutex_);
  Job& job = jobs_.emplace_back();
  for (const auto& [name, value] : assignments) job.items.push_back({this, name, value});
  news_.notify_all();
  return job.done.get_future();
}

void ScriptedHost::SetFlags(uint32_t flags) {
  const std::lock_guard guard(mutex_);
  // With COMDRV_END set, SetFlags(0) still leaves COMDRV_END, so a script cannot undo a Stop.
  flags_ = flags | (flags_ & COMDRV_END);
  news_.notify_all();
}

// May be called again, as the destructor does: the thread is then no longer joinable and the
// stored answer is returned. Run stores the answer before its thread ends, so it is there after
// the join.
int ScriptedHost::Stop() {
  SetFlags(COMDRV_END);
  if (thread_.joinable()) thread_.join();
  return *seen().answer;
}

ScriptedHost::Seen ScriptedHost::seen() const {
  const std::lock_guard guard(mutex_);
  return seen_;
}

// The name must have been in a read list, since at() throws for an unknown one.
std::optional<Octets> ScriptedHost::Value(const std::string& name) const {
  const std::lock_guard guard(mutex_);
  return items_.at(name).value;
}

int ScriptedHost::Failures(const std::string& name) const {
  const std::lock_guard guard(mutex_);
  return items_.at(name).failures;
}

void ScriptedHost::Run(Main main) {
  // Has to come before main is called, because HostOf compares each callback's thread with it.
  thread_id_ = std::this_thread::get_id();
  const ComDrvMainParams params{
      .handle = this,
      .log_name = script_.log_name.c_str(),
      .parameters = script_.parameters.c_str(),
      .get_flags = [](void* host) { return HostOf(host).GetFlags(); },
      .report_status =
          [](void* host, int state, int error) {
            HostOf(host).ReportStatus({state, error});
          },
      .get_read_list = [](void* host, ComDrvReadList* list) -> int {
        return HostOf(host).GetReadList(*list);
      },
      .deliver_value =
          [](void* item, const void* data, uint32_t size, int validity) {
            ItemOf(item).host->Deliver(ItemOf(item), static_cast<const uint8_t*>(data), size,
                                       validity);
          },
      .get_write_job = [](void* host, ComDrvWriteJob* job) -> int {
        return HostOf(host).GetWriteJob(*job);
      },
      .write_done = [](void* item,
                       int result) { ItemOf(item).host->WriteDone(ItemOf(item), result); },
      .item_name = [](void* item) { return ItemOf(item).host->Name(ItemOf(item)); },
      .write_hook_b = [](void* item) { ItemOf(item).hooks += 'B'; },
      .item_size = [](void* item) -> uint32_t {
        ItemOf(item).hooks += 'S';
        return ItemOf(item).value->size();
      },
      .wait = [](void* host, uint32_t) { HostOf(host).Wait(); },
      .report_run_state = [](void* host, int state) { HostOf(host).ReportRunState(state); },
      .write_hook_a = [](void* item) { ItemOf(item).hooks += 'A'; },
  };
  const int answer = main(&params);
  const std::lock_guard guard(mutex_);
  Expect(seen_.status == Status{COMDRV_ENDED, 0}, "the end was not reported");
  Expect((flags_ & COMDRV_END) != 0, "comdrv_main returned unasked");
  // Stored last, so a test that waits for the answer also finds the complaints from the two checks
  // above.
  seen_.answer = answer;
}

ScriptedHost& ScriptedHost::HostOf(void* handle) {
  auto& host = *static_cast<ScriptedHost*>(handle);
  host.Expect(std::this_thread::get_id() == host.thread_id_, "a callback on another thread");
  return host;
}

ScriptedHost::Item& ScriptedHost::ItemOf(void* item) {
  // Called only for its check of the thread.
  HostOf(static_cast<Item*>(item)->host);
  return *static_cast<Item*>(item);
}

void ScriptedHost::Expect(bool condition, const char* otherwise) {
  if (!condition) complaints_.Add(std::string("host: ") + otherwise);
}

uint32_t ScriptedHost::GetFlags() const {
  const std::lock_guard guard(mutex_);
  return flags_;
}

void ScriptedHost::ReportStatus(Status status) {
  Expect((status.state == COMDRV_ERROR) == (status.error != 0), "state and error disagree");
  {
    const std::lock_guard guard(mutex_);
    seen_.status = status;
    ++seen_.passes;
    if (status.error != 0) {
      ++seen_.errors;
      seen_.last_error = status.error;
    }
  }
  // The lock is released by now, since on_status may call Write or SetFlags, which take the same
  // mutex. The job is finished first, so the callback already finds the future of its write ready.
  if (job_) FinishJob();
  if (script_.on_status) script_.on_status(*this, status);
}

void ScriptedHost::ReportRunState(int run_state) {
  const std::lock_guard guard(mutex_);
  // The first report always passes, as an empty optional differs from any number. After that, a
  // state equal to the one before is a complaint.
  Expect(std::exchange(seen_.run_state, run_state) != run_state, "the same run state again");
}

bool ScriptedHost::GetReadList(ComDrvReadList& list) {
  const std::lock_guard guard(mutex_);
  if (!next_read_list_) return false;
  // The driver gets a pointer into read_list_, which stays valid until a later call takes the next
  // list.
  read_list_ = *std::exchange(next_read_list_, std::nullopt);
  list = {read_list_.data(), static_cast<uint32_t>(read_list_.size())};
  return true;
}

const char* ScriptedHost::Name(const Item& item) {
  if (script_.on_name) script_.on_name(*this, item.name);
  return item.name.c_str();
}

void ScriptedHost::WriteDone(Item& item, int result) {
  item.results.push_back(result);
  if (script_.on_write_done) script_.on_write_done(*this, item.name, result);
}

void ScriptedHost::Deliver(Item& item, const uint8_t* data, uint32_t size, int validity) {
  std::optional<Octets> value;
  if (validity == COMDRV_ITEM_OK) {
    Expect(size != 0, "a valid value without bytes");
    value.emplace(data, data + size);
    // Runs without the lock, so that the script may call the host. The new value is not stored
    // yet, and Value still gives the previous one.
    if (script_.on_value) script_.on_value(*this, item.name, *value);
  } else {
    Expect(validity == COMDRV_ITEM_FAILED && data == nullptr && size == 0, "a failure with data");
  }
  const std::lock_guard guard(mutex_);
  if (!value) ++item.failures;
  item.value = std::move(value);
}

bool ScriptedHost::GetWriteJob(ComDrvWriteJob& job) {
  const std::lock_guard guard(mutex_);
  if (jobs_.empty()) return false;
  // The job is moved to its final place before pointers to its items are collected. They hold
  // until FinishJob destroys it.
  job_ = std::move(jobs_.front());
  jobs_.pop_front();
  for (Item& item : job_->items) {
    job_->pointers.push_back(&item);
    job_->data.push_back(item.value->data());
  }
  job = {job_->pointers.data(), job_->data.data(), static_cast<uint32_t>(job_->items.size())};
  return true;
}

void ScriptedHost::FinishJob() {
  WriteResults results;
  for (const Item& item : job_->items) {
    Expect(item.results.size() == 1, "not exactly one write-done");
    results.push_back(item.results.empty() ? 0 : item.results.front());
    // An item may fail without any hook having been called. Otherwise the letters must read "ABS":
    // hook A, hook B, then the one question for the size.
    const bool refused_at_once = item.hooks.empty() && results.back() == COMDRV_ITEM_FAILED;
    Expect(refused_at_once || item.hooks == "ABS", "the write hooks are out of order");
  }
  job_->done.set_value(std::move(results));
  job_.reset();
}

void ScriptedHost::Wait() {
  std::unique_lock lock(mutex_);
  // The driver's own pause is ignored in favour of the script's. The condition is tested before
  // sleeping, so an order given just before this call is not missed, and a pause of zero returns
  // at once.
  news_.wait_for(lock, script_.pause, [this] {
    return (flags_ & COMDRV_END) != 0 || next_read_list_ || !jobs_.empty();
  });
}

}  // namespace obrinda::test
