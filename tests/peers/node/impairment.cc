#include "tests/peers/node/impairment.h"

namespace obrinda::peers::v3 {

void Impairer::Set(const Impairment& impairment) {
  impairment_ = impairment;
  random_.seed(impairment.seed);
}

bool Impairer::Admit(OctetView neighbour, OctetView packet, bool of_channel,
                     NodeClock::time_point now) {
  if (!of_channel && !impairment_.everything) return true;
  const auto hold = [&](NodeClock::time_point due, bool awaits_next) {
    held_.push_back({Octets(neighbour.begin(), neighbour.end()),
                     Octets(packet.begin(), packet.end()), due, awaits_next});
  };
  if (Hits(impairment_.dropped)) {
    ++counts_.dropped;
    return false;
  }
  if (Hits(impairment_.duplicated)) {
    ++counts_.duplicated;
    hold(now, false);
  }
  if (const bool reordered = Hits(impairment_.reordered); reordered || Hits(impairment_.delayed)) {
    ++(reordered ? counts_.reordered : counts_.delayed);
    hold(now + impairment_.delay, reordered);
    return false;
  }
  for (Held& held : held_) {
    if (held.awaits_next) held.due = now;
  }
  return true;
}

std::optional<Impairer::Held> Impairer::TakeDue(NodeClock::time_point now) {
  const auto first = std::ranges::min_element(held_, {}, &Held::due);
  if (first == held_.end() || first->due > now) return std::nullopt;
  Held due = std::move(*first);
  held_.erase(first);
  return due;
}

NodeClock::time_point Impairer::next_due() const {
  if (held_.empty()) return NodeClock::time_point::max();
  return std::ranges::min_element(held_, {}, &Held::due)->due;
}

}  // namespace obrinda::peers::v3
