/* The symbolic layer over the V2 runtime interface: a V2 controller's variables by name. Compiles
   as C. Call RuntimeStart first.

   Unless more is said, a function answers 1, or 0 with the reason in the channel's last error.
   Any thread may call any function, but a channel serves one exchange at a time: while a list of it
   is being read or written, every other read, write, load and project check is refused with
   SYMARTI_BUSY. Channels that don't share a link never wait for each other. Times are in
   milliseconds. */
#ifndef OBRINDA_SYMARTI_H_
#define OBRINDA_SYMARTI_H_

#include "obrinda/arti.h"
#include "obrinda/symbol.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A last error is one of these or an ARTIErrorCode. */
typedef int32_t SymARTIErrorCode;

enum {
  SYMARTI_BAD_PARAMETER = -501, /* Also a list of another channel. */
  SYMARTI_NO_ENTRY = -502,      /* The layer has no room for another channel. */
  SYMARTI_NO_SYMBOLS = -503,    /* Also a channel that was not opened through this layer. */
  SYMARTI_NO_TYPES = -504,
  SYMARTI_EOT = -505, /* Past the last symbol. */
  SYMARTI_UNKNOWN_SYMBOL = -506,
  SYMARTI_BLOCK_TOO_SMALL = -507, /* For the list or one of its values to be read. */
  SYMARTI_VALUE_TOO_LARGE = -508, /* For one write message. */
  SYMARTI_BUSY = -509,
  SYMARTI_WRITE_INCONSISTENT = -510, /* The write needs more than one message. */
  SYMARTI_SWAP_ERROR = -511,         /* A length is no multiple of its element size. */
  SYMARTI_PARSE_ERROR = -512,
  SYMARTI_SYMBOLS_CHANGED = -513,
  SYMARTI_SORT_ERROR = -514,
  SYMARTI_NO_PROJECT = -515,
  SYMARTI_READ_INCONSISTENT = -517, /* The read needs more than one message. */
  SYMARTI_READ_FAILED = -518,
  SYMARTI_WRITE_FAILED = -519,
  SYMARTI_WRITE_MODE = -520 /* The sizes of a write are not those of the list's definition. */
};

/* In place of a channel: what a failed open answers, and whose last error says why. */
enum { SYMARTI_BAD_COMM = -1 };

/* The controller's project, compared with that of the loaded symbols. */
enum {
  SYMARTI_SDD_FAILED = 0,
  SYMARTI_SDD_SAME = 1,
  SYMARTI_SDD_CHANGED = 2,
  SYMARTI_SDD_NOPROJECT = 3
};

/* Special mode: a channel takes on a changed project's id instead of reporting the change. */
enum { SYMARTI_MODE_ADOPT_PROJECT = 1 };

/* List flags: what a list can be used for. */
enum { SYMARTI_LIST_READ = 1, SYMARTI_LIST_WRITE = 2 };

/* Message flags: fail rather than use more than one message. */
enum { CF_READ_CONSISTENCE = 1, CF_WRITE_CONSISTENCE = 2 };

/* Type classes. TYPE_NONE stands for a record of the symbol file that is no type. */
enum {
  SYMARTI_CLASS_STRING = 8,
  SYMARTI_CLASS_ARRAY = 9,
  SYMARTI_CLASS_STRUCT = 11,
  TYPE_NONE = 24
};

/* The type id of a direct address, and of a record of the symbol file that is no variable. */
#define SYMARTI_NO_TYPE_ID 0xFFFFFFFFU

typedef struct SymArrayBounds {
  int32_t lower;
  int32_t upper;
} SymArrayBounds;

typedef struct SymArrayDetails {
  uint32_t element_type;
  uint32_t dimension_count;
  const SymArrayBounds* bounds;
} SymArrayDetails;

typedef struct SymStructMember {
  const char* name;
  uint32_t type;
} SymStructMember;

typedef struct SymStructDetails {
  uint32_t member_count;
  const SymStructMember* members;
} SymStructDetails;

typedef struct TypeListEntry {
  uint32_t type_class;
  uint32_t size;
  const char* name; /* NULL for TYPE_NONE. */
  /* SymArrayDetails or SymStructDetails; a uint32_t for the classes 13 and 23; else NULL. */
  const void* details;
} TypeListEntry;

/* A size below the symbol's writes only that many leading bytes. */
typedef struct SymWritePair {
  const void* value;
  uint32_t size;
} SymWritePair;

typedef struct SymOutputPair {
  const SymbolListEntry* symbol;
  VarValue* value;
} SymOutputPair;

typedef struct SymVarList SymVarList;

/* Channels and settings */

OBRINDA_API int32_t SymARTIGetVersion(void);
OBRINDA_API const char* SymARTIGetVersionString(void);
OBRINDA_API SymARTIErrorCode SymARTIGetLastError(int32_t channel);
OBRINDA_API void SymARTISetLastError(int32_t channel, SymARTIErrorCode error);

/* Answer the channel, or SYMARTI_BAD_COMM; at most 200 are open at a time. All channels that log
   share one logger: the last that was given with `logging`, else one of the name "SymARTI". */
OBRINDA_API int32_t SymARTIOpenChannelLogged(const ARTIDriverDesc* driver, int32_t reserved,
                                             int32_t buffer_size, uint16_t hw_type,
                                             uint16_t hw_version, ObrindaHandle logger,
                                             uint8_t logging);
OBRINDA_API int32_t SymARTIOpenChannelExt(const ARTIDriverDesc* driver, int32_t reserved,
                                          int32_t buffer_size, uint16_t hw_type,
                                          uint16_t hw_version);
OBRINDA_API int32_t SymARTIOpenChannel(const ARTIDriverDesc* driver, int32_t reserved,
                                       int32_t buffer_size);
/* Frees the symbols. The channel's lists are then good for nothing but to be deleted. */
OBRINDA_API int32_t SymARTICloseChannel(int32_t channel);

/* Answer as their ARTI namesakes. */
OBRINDA_API int32_t SymARTIGetCommBufferSize(int32_t channel);
OBRINDA_API int32_t SymARTISetCommBufferSize(int32_t channel, int32_t size);

/* Where all channels keep copies of their symbol files, with a separator at the end; NULL for
   nowhere. Answers the layer's copy of the text, which is good until the next call. */
OBRINDA_API const char* SymARTISetSymbolFilePath(const char* directory);
/* For the channels that are opened afterwards. */
OBRINDA_API void SymARTISetSpecialMode(int32_t mode);
/* With 1, as at first, the project is checked before every block that is read or written. */
OBRINDA_API int32_t SymARTISetIdentityCheck(int32_t channel, uint8_t check);

/* Services: the ARTI requests and their readers */

OBRINDA_API int32_t SymARTILogin(int32_t channel, uint32_t flags, uint32_t timeout);
OBRINDA_API int32_t SymARTILoginResult(int32_t channel);
OBRINDA_API int32_t SymARTILoginResultEx(int32_t channel, int32_t* buffer_size);
OBRINDA_API int32_t SymARTILogout(int32_t channel, uint32_t flags, uint32_t timeout);
OBRINDA_API int32_t SymARTILogoutResult(int32_t channel);
OBRINDA_API int32_t SymARTIGetPLCState(int32_t channel, uint32_t flags, uint32_t timeout);
OBRINDA_API int32_t SymARTIGetPLCStateResult(int32_t channel, uint8_t* state);
OBRINDA_API int32_t SymARTIDownloadFile(int32_t channel, uint32_t flags, uint32_t timeout,
                                        const char* local_name, const char* plc_name,
                                        ObrindaHandle event);
OBRINDA_API int32_t SymARTIDownloadFileResult(int32_t channel);
/* Answers as ARTIStopTransfer. */
OBRINDA_API int32_t SymARTIStopDownloadFile(int32_t channel);
/* Answers the state of ARTIGetTransferState, or 0 with the last error. */
OBRINDA_API int32_t SymARTIGetDownloadState(int32_t channel, int32_t* percent, int32_t* total);

/* Symbols. Records and texts are the channel's, until the next load, SymARTIDeleteSymbols or the
   close. They are sorted by name without case, and followed by the direct addresses that lists have
   named since. */

/* From the local copy when that is of the controller's project, else from the controller. The
   outputs may be NULL. A load that fails leaves no symbols. */
OBRINDA_API int32_t SymARTILoadSymbols(int32_t channel, uint8_t motorola, uint32_t timeout,
                                       int32_t reserved, const SymbolListEntry** symbols,
                                       uint32_t* count);
/* The same, naming the file on the controller. */
OBRINDA_API int32_t SymARTILoadSymbolsFromFile(int32_t channel, uint8_t motorola, uint32_t timeout,
                                               int32_t reserved, const SymbolListEntry** symbols,
                                               uint32_t* count, const char* plc_file);
/* Without asking the controller. A file that can't be read leaves the last error as it is. */
OBRINDA_API int32_t SymARTILoadSymbolsOfflineFromFile(int32_t channel, uint8_t motorola,
                                                      uint32_t timeout, int32_t reserved,
                                                      const SymbolListEntry** symbols,
                                                      uint32_t* count, const char* local_file);
OBRINDA_API int32_t SymARTILoadSDD(int32_t channel, uint8_t motorola, uint32_t timeout);
OBRINDA_API int32_t SymARTIGetSymbols(int32_t channel, const SymbolListEntry** symbols,
                                      uint32_t* count);
OBRINDA_API int32_t SymARTIDeleteSymbols(int32_t channel);

/* Both answer a SYMARTI_SDD value. The second loads the symbols of a changed project, and counts
   a missing one as a failure. */
OBRINDA_API int32_t SymARTIGetState(int32_t channel, uint32_t timeout);
OBRINDA_API int32_t SymARTIUpdateSDD(int32_t channel, uint32_t timeout);

/* These answer 0 or NULL when there is none. */
OBRINDA_API uint32_t SymARTIGetSDBProjectID(int32_t channel);
OBRINDA_API uint32_t SymARTIGetNumOfSymbols(int32_t channel);
OBRINDA_API const SymbolListEntry* SymARTIGetSymbolDescByIndex(int32_t channel, uint32_t index);
OBRINDA_API uint32_t SymARTIGetNumOfTypes(int32_t channel);
OBRINDA_API const TypeListEntry* SymARTIGetTypeInfo(int32_t channel, uint32_t type_id);

/* Moves the browse position to that symbol and answers its index, or -1. */
OBRINDA_API int32_t SymARTISetBrowseEntry(int32_t channel, const char* name);
/* Moves the position on by one and answers the name there, or NULL. */
OBRINDA_API const char* SymARTIGetNextSymbol(int32_t channel);
OBRINDA_API const SymbolListEntry* SymARTIGetSymbolDesc(int32_t channel);

/* Variable lists. A definition answers a list that the caller must delete, or NULL. A name is a
   symbol's, or a direct address such as "%MW3" or "%QX2.15". A list that is defined with pairs is
   written with pairs of the same sizes. The short forms read and write, without message flags. */

OBRINDA_API SymVarList* SymARTIDefineVarListExtMP(int32_t channel, uint32_t timeout,
                                                  const char* const* names, uint32_t count,
                                                  const SymWritePair* pairs, uint32_t list_flags,
                                                  uint32_t message_flags);
OBRINDA_API SymVarList* SymARTIDefineVarListMP(int32_t channel, uint32_t timeout,
                                               const char* const* names, uint32_t count,
                                               uint32_t list_flags, uint32_t message_flags);
OBRINDA_API SymVarList* SymARTIDefineVarListExt(int32_t channel, uint32_t timeout,
                                                const char* const* names, uint32_t count,
                                                const SymWritePair* pairs);
OBRINDA_API SymVarList* SymARTIDefineVarList(int32_t channel, uint32_t timeout,
                                             const char* const* names, uint32_t count);
OBRINDA_API SymVarList* SymARTIDefineVarListByIndexExtMP(int32_t channel, const uint32_t* indices,
                                                         uint32_t count, const SymWritePair* pairs,
                                                         uint32_t list_flags,
                                                         uint32_t message_flags);
OBRINDA_API SymVarList* SymARTIDefineVarListByIndexMP(int32_t channel, const uint32_t* indices,
                                                      uint32_t count, uint32_t list_flags,
                                                      uint32_t message_flags);
OBRINDA_API SymVarList* SymARTIDefineVarListByIndexExt(int32_t channel, const uint32_t* indices,
                                                       uint32_t count, const SymWritePair* pairs);
OBRINDA_API SymVarList* SymARTIDefineVarListByIndex(int32_t channel, const uint32_t* indices,
                                                    uint32_t count);
/* Also after the close, with the number that the channel had. No other thread may be using it. */
OBRINDA_API int32_t SymARTIDeleteVarList(int32_t channel, SymVarList* list);
OBRINDA_API uint32_t SymARTIGetNumOfVars(int32_t channel, SymVarList* list);
/* In between, no other thread changes the list's values. */
OBRINDA_API void SymARTIEnterVarListAccess(int32_t channel, SymVarList* list);
OBRINDA_API void SymARTILeaveVarListAccess(int32_t channel, SymVarList* list);

/* Reading. The values and the pairs are the list's, and in the host's byte order unless they are
   strings or structures. A read that fails leaves none of them valid. */

/* Send the first block. With asynchronous request flags, go on once ARTIGetState shows a reply. */
OBRINDA_API int32_t SymARTISendVarListMP(int32_t channel, uint32_t flags, uint32_t timeout,
                                         SymVarList* list, uint32_t message_flags);
OBRINDA_API int32_t SymARTISendVarList(int32_t channel, uint32_t flags, uint32_t timeout,
                                       SymVarList* list);
/* Takes the reply to that block, and reads all the others. */
OBRINDA_API int32_t SymARTIUpdateVarListBlocks(int32_t channel, uint32_t timeout, SymVarList* list);
/* Takes a reply that is still outstanding. The count is that of the complete values. */
OBRINDA_API int32_t SymARTIGetValues(int32_t channel, SymVarList* list, VarValue*** values,
                                     uint32_t* count);
/* All three steps in one. */
OBRINDA_API int32_t SymARTIUpdateVarListMP(int32_t channel, uint32_t timeout, SymVarList* list,
                                           VarValue*** values, uint32_t* count,
                                           uint32_t message_flags);
OBRINDA_API int32_t SymARTIUpdateVarList(int32_t channel, uint32_t timeout, SymVarList* list,
                                         VarValue*** values, uint32_t* count);
OBRINDA_API int32_t SymARTIUpdateVarListExt(int32_t channel, uint32_t timeout, SymVarList* list,
                                            const SymOutputPair** pairs, uint32_t* count);

/* Writing. Each value has its symbol's size, or one byte for a bit, and is copied. The short forms
   ask for CF_WRITE_CONSISTENCE. */

/* Send the first block. */
OBRINDA_API int32_t SymARTISendWriteVarListMP(int32_t channel, uint32_t flags, uint32_t timeout,
                                              SymVarList* list, const void* const* values,
                                              uint32_t message_flags);
OBRINDA_API int32_t SymARTISendWriteVarList(int32_t channel, uint32_t flags, uint32_t timeout,
                                            SymVarList* list, const void* const* values);
/* Takes the reply to that block, and writes all the others. */
OBRINDA_API int32_t SymARTIUpdateWriteVarListBlocks(int32_t channel, uint32_t timeout,
                                                    SymVarList* list);
/* Whether the controller took all of the channel's last write, which is finished first if need be
   and then forgotten. */
OBRINDA_API int32_t SymARTIWriteResult(int32_t channel);

/* These answer 1 only when the controller took every block. */
OBRINDA_API int32_t SymARTIWriteVarListMP(int32_t channel, int32_t ignored, uint32_t timeout,
                                          SymVarList* list, const void* const* values,
                                          uint32_t message_flags);
OBRINDA_API int32_t SymARTIWriteVarList(int32_t channel, int32_t ignored, uint32_t timeout,
                                        SymVarList* list, const void* const* values);
OBRINDA_API int32_t SymARTIWriteVarListExtMP(int32_t channel, int32_t ignored, uint32_t timeout,
                                             SymVarList* list, const SymWritePair* pairs,
                                             uint32_t message_flags);
OBRINDA_API int32_t SymARTIWriteVarListExt(int32_t channel, int32_t ignored, uint32_t timeout,
                                           SymVarList* list, const SymWritePair* pairs);
OBRINDA_API int32_t SymARTIWriteVarsMP(int32_t channel, int32_t ignored, uint32_t timeout,
                                       const char* const* names, uint32_t count,
                                       const void* const* values, uint32_t message_flags);
OBRINDA_API int32_t SymARTIWriteVars(int32_t channel, int32_t ignored, uint32_t timeout,
                                     const char* const* names, uint32_t count,
                                     const void* const* values);
OBRINDA_API int32_t SymARTIWriteVarsExtMP(int32_t channel, int32_t ignored, uint32_t timeout,
                                          const char* const* names, uint32_t count,
                                          const SymWritePair* pairs, uint32_t message_flags);
OBRINDA_API int32_t SymARTIWriteVarsExt(int32_t channel, int32_t ignored, uint32_t timeout,
                                        const char* const* names, uint32_t count,
                                        const SymWritePair* pairs);

#ifdef __cplusplus
}
#endif

#endif /* OBRINDA_SYMARTI_H_ */
