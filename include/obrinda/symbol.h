/* A controller's symbols and the values of its variables, as every interface hands them out.
   Compiles as C. */
#ifndef OBRINDA_SYMBOL_H_
#define OBRINDA_SYMBOL_H_

#include "obrinda/base.h"

#ifdef __cplusplus
#define OBRINDA_ZEROED = {}
#else
#define OBRINDA_ZEROED
#endif

/* The low 16 bits of a type code: the elementary type. */
enum {
  TYPE_BOOL = 0,
  TYPE_SINT = 1,
  TYPE_USINT = 2,
  TYPE_BYTE = 3,
  TYPE_INT = 4,
  TYPE_UINT = 5,
  TYPE_WORD = 6,
  TYPE_DINT = 7,
  TYPE_UDINT = 8,
  TYPE_DWORD = 9,
  TYPE_REAL = 10,
  TYPE_LREAL = 11,
  TYPE_TIME = 12,
  TYPE_STRING = 13,
  TYPE_DATE = 15,
  TYPE_TOD = 16,
  TYPE_DT = 17,
  TYPE_OTHER = 19,
  TYPE_LINT = 20,
  TYPE_ULINT = 21,
  TYPE_LTIME = 22,
  TYPE_WSTRING = 23,
  TYPE_LWORD = 24
};

/* The high 16 bits of a type code: what is made of the elementary type. */
enum {
  TYPE_CLASS_DATA = 0x10000,
  TYPE_CLASS_ARRAY = 0x20000,
  TYPE_CLASS_POINTER = 0x40000,
  TYPE_CLASS_ENUM = 0x80000
};

/* One variable of the controller. The texts belong to whoever handed the record out. */
typedef struct SymbolListEntry {
  const char* name OBRINDA_ZEROED;
  /* A type code; from the SymARTI functions, an index into the type list. */
  uint32_t type OBRINDA_ZEROED;
  const char* type_name OBRINDA_ZEROED;
  uint16_t area OBRINDA_ZEROED;
  uint32_t offset OBRINDA_ZEROED;
  uint32_t size OBRINDA_ZEROED;     /* In bytes; 0 for a bit of a V2 controller. */
  char access[2] OBRINDA_ZEROED;    /* "r", "w", "b" for both, or "n" for neither. */
  uint8_t swap_unit OBRINDA_ZEROED; /* V2: the width of the elements whose bytes are swapped. */
} SymbolListEntry;

/* One value that was read. It lies at any address, so copy the data out with memcpy. */
typedef struct __attribute__((packed)) VarValue {
  uint32_t word;                /* Passed on from the device; most leave it 0. */
  uint8_t valid;                /* 1 when the data may be used. */
  __extension__ uint8_t data[]; /* The symbol's size in bytes, laid out as on the controller. */
} VarValue;

#undef OBRINDA_ZEROED

#endif /* OBRINDA_SYMBOL_H_ */
