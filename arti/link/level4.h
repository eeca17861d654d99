// "Level 4": one frame each way, for a transport that loses nothing.
#pragma once

#include "arti/driver/driver.h"

namespace obrinda::arti {

class ARTIDriverL4 : public ARTIDriver {
 public:
  bool Exchange(const ARTIRequest& request, ByteVector* reply) final;

 protected:
  explicit ARTIDriverL4(const Target& target);

 private:
  bool SendRequest(const ARTIRequest& request);
  bool ReceiveReply(ByteOrder order, ByteVector* reply);
};

}  // namespace obrinda::arti
