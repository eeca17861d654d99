// The host's read list and write job as reads and writes of CVelmor. Used by the host's thread
// alone, which never calls the host while it has the online access.
#pragma once

#include <vector>

#include "host/symbol_table.h"
#include "obrinda/comdrv.h"

namespace obrinda::host {

// The items that the controller knows, with their symbols.
class CComDrvRequestList : Pinned {
 protected:
  struct Entry {
    void* item;
    Symbol symbol;
  };

  CComDrvRequestList(const ComDrvMainParams& host, CVelmor& plc, const ComDrvSymbolTable& symbols)
      : host_(host), plc_(plc), symbols_(symbols) {}
  ~CComDrvRequestList() = default;

  // Item by item, in the generation that BeginLookUp notes. A Fill in between leaves the list
  // stale, so that it is built again before it is used.
  void BeginLookUp();
  std::optional<Symbol> LookUpItem(void* item);
  void SetEntries(std::vector<Entry> entries);
  uint32_t count() const { return static_cast<uint32_t>(entries_.size()); }
  // Under the online access: whether the controller is there with the symbols that were looked up.
  bool IsCurrent() const { return symbols_.valid() && symbols_.generation() == generation_; }

  const ComDrvMainParams& host_;
  CVelmor& plc_;
  const ComDrvSymbolTable& symbols_;
  std::vector<Entry> entries_;
  std::vector<const char*> names_;  // Those of entries_.

 private:
  ComDrvSymbolTable::Generation generation_ = 0;
};

class CComDrvReadList : CComDrvRequestList {
 public:
  CComDrvReadList(const ComDrvMainParams& host, CVelmor& plc, const ComDrvSymbolTable& symbols)
      : CComDrvRequestList(host, plc, symbols) {}
  ~CComDrvReadList() { ReleaseHandle(); }

  // Unknown items are delivered as failed at once, and again after each reconnect.
  void Set(const ComDrvReadList& list);
  // Delivers every known item, and answers a CVelmorResult.
  int Run();
  void ReleaseHandle();

 private:
  void Build();
  bool NeedsBuilding();
  int Read(VarValue*** values);
  void DeliverFailure(void* item) const;

  std::vector<void*> items_;  // Also the unknown ones, which the next project may have.
  VarListHandle handle_ = 0;
};

class CComDrvWriteList : CComDrvRequestList {
 public:
  CComDrvWriteList(const ComDrvMainParams& host, CVelmor& plc, const ComDrvSymbolTable& symbols)
      : CComDrvRequestList(host, plc, symbols) {}

  // Reports the items that it refuses, and answers the number of the others.
  uint32_t Set(const ComDrvWriteJob& job);
  // Reports those, and answers a CVelmorResult: RESULT_OK also for a job that had to be dropped.
  int Run();

 private:
  bool Accepts(void* item, const Symbol& symbol) const;

  std::vector<const void*> data_;  // Those of entries_.
};

}  // namespace obrinda::host
