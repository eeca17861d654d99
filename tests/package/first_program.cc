// The shortest use of CVelmor, which knows the library only as it is installed.
#include <obrinda/velmor.h>

#include <cstring>

int main() {
  CVelmor plc(nullptr, nullptr, OBRINDA_INVALID_HANDLE);
  plc.LoadConfigFromFile("plcs.ini");
  if (plc.Connect(5000, nullptr, true) != RESULT_OK) return 1;

  const char* names[] = {"App.Main.counter"};
  const int32_t seven = 7;
  const void* data[] = {&seven};
  plc.SyncWriteVarsToPlc(names, 1, data);

  VarValue** values = nullptr;
  uint32_t count = 0;
  auto list = plc.SyncReadVarsFromPlc(names, 1, &values, &count);
  plc.SyncReadVarsFromPlc(list, &values, &count);
  if (count != 1 || std::memcmp(values[0]->data, &seven, sizeof seven) != 0) return 2;
  plc.SyncReadVarsFromPlcReleaseValues(list);

  SymbolListEntry entry;
  plc.GetItem(names[0], &entry);
  return entry.type == TYPE_DINT ? 0 : 3;
}
