/* Handles and result codes, shared by every interface of the library. Compiles as C. */
#ifndef OBRINDA_BASE_H_
#define OBRINDA_BASE_H_

#include <stddef.h>
#include <stdint.h>

#define OBRINDA_API __attribute__((visibility("default")))

/* Stands for an object of the library. All ones, not NULL, is the invalid handle. */
typedef void* ObrindaHandle;
#ifdef __cplusplus
#define OBRINDA_INVALID_HANDLE (reinterpret_cast<ObrindaHandle>(~uintptr_t{0}))
#else
#define OBRINDA_INVALID_HANDLE ((ObrindaHandle) ~(uintptr_t)0)
#endif

/* The answer of a component. A function that takes a pointer for it accepts NULL. */
typedef int32_t ResultCode;

enum {
  ERR_OK = 0,
  ERR_FAILED = 1,    /* Failed, or not found. */
  ERR_PARAMETER = 2, /* Bad argument or invalid handle. */
  ERR_NOT_INITIALISED = 3,
  ERR_GATEWAY_VERSION = 4,
  ERR_TIMEOUT = 5,
  ERR_EXHAUSTED = 6, /* A resource is busy or used up. */
  ERR_PENDING = 10,  /* Call again. */
  ERR_NO_FREE_ENTRY = 11,
  ERR_NOT_IMPLEMENTED = 12,
  ERR_OVERFLOW = 14,    /* A number does not fit 32 bits. */
  ERR_BUFFER_SIZE = 15, /* Buffer too small or name too long. */
  ERR_NO_OBJECT = 16,
  ERR_NO_MEMORY = 17,
  ERR_DUPLICATE = 18,
  ERR_INVALID_POOL = 20,
  ERR_NO_MORE_ENTRIES = 21,
  ERR_UNCHANGED = 22,
  ERR_NOT_SUPPORTED = 24,
  ERR_NO_ACCESS = 25,
  ERR_LIMIT_REACHED = 26,
  ERR_SIGNATURE_MISMATCH = 30,
  ERR_VERSION_MISMATCH = 31,
  ERR_EXCEPTION_HANDLED = 36,
  ERR_CONNECT_FAILED = 256,
  ERR_CONNECTION_CLOSED = 257,
  ERR_BAD_ADDRESS = 262,
  ERR_GATEWAY_REPLY = 449, /* A gateway's reply has the wrong length. */
  ERR_NO_CONNECTION = 456  /* No such gateway connection. */
};

#endif /* OBRINDA_BASE_H_ */
