// A log backend that remembers what it is given, and loggers to attach it to.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/cm/instance.h"
#include "components/cmplog/cmplog.h"
#include "support/text.h"

namespace obrinda::test {

using Lines = std::vector<std::string>;

// Declare it before the runtime. It fails the test when it is given the handle of another logger.
struct Recorder : InstanceBase {
  Recorder() : InstanceBase(InstanceHead(this)) {}

  void* Interface(uint32_t id) {
    if (id == kInterfaceBase) return base;
    return id == kInterfaceLogBackend ? &backend : nullptr;
  }

  ResultCode AttachTo(Handle logger, uint32_t class_id = 900) {
    return LogRegisterInterface(logger, class_id, &backend);
  }

  struct Attachment {
    Recorder* recorder;
    Handle logger;
  };

  static Handle Open(InstanceBase* instance, uint32_t, Handle logger) {
    return std::make_unique<Attachment>(Attachment{static_cast<Recorder*>(instance), logger})
        .release();
  }

  static ResultCode Close(Handle handle) {
    const std::unique_ptr<Attachment> attachment(static_cast<Attachment*>(handle));
    attachment->recorder->closed.push_back(attachment->logger);
    return ERR_OK;
  }

  static Handle Write(Handle handle, Handle logger, const LogEntry* entry, ResultCode* result) {
    const auto [self, opened_for] = *static_cast<Attachment*>(handle);
    EXPECT_EQ(opened_for, logger);
    *result = self->on_write();
    if (*result == ERR_OK) self->lines.emplace_back(entry->text);
    return handle;
  }

  LogBackendInterface backend{this, Open, Close, Write};
  std::function<ResultCode()> on_write = [] { return ERR_OK; };
  Lines lines;
  std::vector<Handle> closed;
};

inline Handle MakeLogger(const char* name, uint32_t type, int32_t max_entries = 100) {
  LogOptions options{.enable = 1, .type = type, .filter = ~0U, .max_entries = max_entries};
  CopyText(options.name, name);
  return LogCreate(&options, nullptr);
}

inline ResultCode Say(Handle logger, const std::string& text, uint32_t log_class = kLogInfo) {
  return LogAdd(logger, ComponentId::kCmpLog, log_class, ERR_OK, 0, "%s", text.c_str());
}

// One entry for each character.
inline void SayEach(Handle logger, std::string_view characters) {
  for (const char c : characters) Say(logger, {c});
}

inline std::string Joined(const Lines& lines) {
  std::string joined;
  for (const std::string& line : lines) joined += line;
  return joined;
}

}  // namespace obrinda::test
