/* The address of a node of a V3 network. Compiles as C. */
#ifndef OBRINDA_PEER_ADDRESS_H_
#define OBRINDA_PEER_ADDRESS_H_

#include <stdint.h>

enum { PEER_ADDRESS_ABSOLUTE = 0, PEER_ADDRESS_RELATIVE = 1 };

typedef struct PeerAddress {
  int32_t type;
  int32_t level;         /* Of a relative address. */
  uint32_t word_count;   /* At most 15. */
  const uint16_t* words; /* The caller's. In memory each has its high byte first. */
} PeerAddress;

#endif /* OBRINDA_PEER_ADDRESS_H_ */
