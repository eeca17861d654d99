// An event as its provider holds it.
#pragma once

#include <atomic>

#include "components/cmpeventmgr/cmpeventmgr.h"
#include "support/scope.h"

namespace obrinda {

// Created in a start hook and deleted in an exit hook. Any thread may post at any time: outside the
// event's life nothing happens.
class ProvidedEvent : Pinned {
 public:
  constexpr ProvidedEvent(uint32_t event_id, ComponentId provider)
      : event_id_(event_id), provider_(provider) {}

  void Create() {
    const Handle event = EventCreate(event_id_, provider_, nullptr);
    event_ = IsValid(event) ? event : nullptr;
  }

  void Delete() {
    if (const Handle event = event_.exchange(nullptr)) EventDelete(event);
  }

  void Post(uint16_t parameter_id, uint16_t version, void* parameter) const {
    if (event_ == nullptr) return;
    // Not by handle: were the event deleted just now, its address could be another event's.
    EventParameter posted{event_id_, provider_, parameter_id, version, parameter};
    EventPostByEvent(event_id_, provider_, &posted);
  }

 private:
  uint32_t event_id_;
  ComponentId provider_;
  std::atomic<Handle> event_ = nullptr;
};

}  // namespace obrinda
